#include "renderer/world.h"

#include "containers/custom_locations.h"
#include "containers/shared_textures.h"
#include "engine/log/log.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace renderer {

namespace {

// Drops, in place and keeping the order of the rest, every handle the world alone still
// holds; `leaving` sees each one, in list order, before it is released. Handles move by
// exchange, so a kept one's count is only read: every missile passes here every frame.
template <typename T, typename visit>
void drop_released(std::vector<zuk_scene::proxy<T>> &list, visit leaving)
{
    // The ones leaving are taken out first, so that whatever `leaving` does cannot disturb the walk.
    std::vector<zuk_scene::proxy<T>> gone;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        // Slots from `kept` to i are empty.
        if (list[i].get_count() > 1) {
            if (kept != i)
                list[kept].swap(list[i]);
            ++kept;
        } else {
            gone.emplace_back().swap(list[i]);
        }
    }
    list.resize(kept);
    for (zuk_scene::proxy<T> &handle : gone) {
        if (!handle.empty())
            leaving(*handle);
        handle.free();
    }
}

template <typename T>
void drop_released(std::vector<zuk_scene::proxy<T>> &list)
{
    drop_released(list, [](T &) {});
}

// A hint that the line holding `p` is wanted soon.
inline void prefetch(const void *p) { __builtin_prefetch(p); }

// What the walk reads of a missile's block runs from the trail to the model's position, over
// two or three lines.
void prefetch_block(const missile &m)
{
    prefetch(&m.trail);
    prefetch(&m.trail_active);
    prefetch(&m.model.position.z);
}

// The ends of the trail's lists that its update reads and writes.
void prefetch_tails(const missile &m)
{
    const missile_trail &t = m.trail;
    if (!m.trail_active || t.points.size() < 2 || t.puffs.empty())
        return;
    prefetch(&t.points.end()[-2]);
    prefetch(&t.points.back().direction);
    prefetch(&t.puffs.back());
}

// A new record in its default state with a copy of the model's meshes and pose; its block
// from `pool` when one is given.
template <typename T> zuk_scene::proxy<T> placed_copy(const fhm_mesh &model, const zuk_memory::ordered_pool *pool = nullptr)
{
    zuk_scene::proxy<T> made;
    made.create(pool);
    made->model.meshes = model.meshes;
    made->model.position = model.position;
    made->model.rotation = model.rotation;
    return made;
}

} // namespace

world::~world()
{
    player.free();
}

void world::set_location(const char *name)
{
    location.release();
    clouds.release();
    clear_shared_textures();

    explosions.clear();
    own_alive = own_this_second = 0;
    missiles.clear();
    models.clear();

    const std::string n = name ? name : "";
    location.load(n.c_str());
    location_name = n;
    if (is_custom_location(n))
        location_name = "def";
    else if (!n.empty() && n != "def")
        clouds.load(n.c_str(), location.params);

    // A custom pack lends the "def" environment; the player must not keep the textures of
    // the location just released.
    if (!player.empty())
        player->set_reflection(location.ibl, location.reflection);
}

aircraft_proxy world::add_aircraft(const char *name, int color, bool is_player)
{
    aircraft_proxy plane;
    plane.create();
    plane->load(name, is_player);
    plane->set_color(color, is_player);
    plane->set_reflection(location.ibl, location.reflection);
    if (is_player)
        player = plane;
    aircrafts.push_back(plane);
    return plane;
}

void world::update(int dt)
{
    location.update(dt);

    // Only `player` and its entry in `aircrafts` are left: the game let go of its plane.
    if (!player.empty() && player.get_count() == 2)
        player.free();

    // A released object still gets this update before it goes.
    for (object_proxy &o : objects)
        if (!o.empty())
            o->model.update(static_cast<uint32_t>(dt));
    drop_released(objects);

    drop_released(aircrafts);
    for (aircraft_proxy &a : aircrafts)
        a->update(static_cast<uint32_t>(dt));

    drop_released(missiles, [this](missile &m) { on_missile_removed(m.trail); });
    // With a few thousand missiles their blocks and trails have left the cache since the last
    // frame: ask for a block some missiles ahead, and for the trail ends it points to once it
    // has come.
    constexpr size_t block_ahead = 8, tails_ahead = 4;
    for (size_t i = 0; i < missiles.size(); ++i) {
        if (i + block_ahead < missiles.size())
            prefetch_block(*missiles[i + block_ahead]);
        if (i + tails_ahead < missiles.size())
            prefetch_tails(*missiles[i + tails_ahead]);
        missile &m = *missiles[i];
        if (m.trail_active)
            m.trail.update(m.model.position, dt);
    }

    std::erase_if(explosions, [](const explosion &e) { return e.age > explosion_life; });
    own_alive = own_this_second = 0;
    for (explosion &e : explosions) {
        e.age += static_cast<float>(dt) * 0.001f;
        if (e.own) {
            ++own_alive;
            if (e.age < 1.0f)
                ++own_this_second;
        }
    }
    since_dropped_line += static_cast<float>(dt) * 0.001f;
}

void world::on_missile_removed(const missile_trail &) {}

bool world::add_explosion(const zuk_math::vec3 &position, float radius, bool own)
{
    const explosion_limits &cap = explosions_of_one_side;
    if (own && (own_alive >= cap.alive || own_this_second >= cap.per_second)) {
        ++dropped;
        if (!dropped_line_written || since_dropped_line >= 1.0f) {
            zuk_log::log_printf("renderer: %lu explosions dropped: more than %lu a second or %lu at once\n", dropped,
                                static_cast<unsigned long>(cap.per_second), static_cast<unsigned long>(cap.alive));
            dropped = 0;
            dropped_line_written = true;
            since_dropped_line = 0;
        }
        return false;
    }
    explosions.emplace_back(position, radius).own = own;
    if (own) {
        ++own_alive;
        ++own_this_second;
    }
    return true;
}

object_proxy world::add_object(const char *model_id)
{
    object_proxy o;
    if (!model_id)
        o.create();
    else
        o = placed_copy<object>(*models.get(model_id));
    objects.push_back(o);
    return o;
}

object_proxy world::add_bomb(const fhm_mesh &model)
{
    objects.push_back(placed_copy<object>(model));
    return objects.back();
}

missile_proxy world::add_missile(const fhm_mesh &model)
{
    missiles.push_back(placed_copy<missile>(model, &missile_blocks));
    return missiles.back();
}

} // namespace renderer
