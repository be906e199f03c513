// Gun fire, damage, kills, explosions, respawn and the hit callbacks of the physics steps.

#include "game/world.h"

#include "engine/math/scalar.h"
#include "platform/random.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

namespace game {

namespace {

bool same(const object *a, const object *b) { return a && a == b; }

// A damage times a difficulty factor, truncated toward zero; nothing that is not finite,
// never past INT_MAX.
int scale_damage(int amount, float factor)
{
    const double scaled = static_cast<double>(amount) * static_cast<double>(factor);
    if (!std::isfinite(scaled))
        return 0;
    return static_cast<int>(zuk_math::truncate_within(scaled, INT_MIN, INT_MAX));
}

// The default float output of a text stream, locale-independent.
std::ostringstream message_stream()
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

std::string fixed6(float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    return text;
}

// The first entry whose physical body is `body`.
template <typename T>
std::shared_ptr<T> first_with_body(const std::vector<std::shared_ptr<T>> &list, const phys::object *body)
{
    if (!body)
        return {};
    for (const auto &entry : list)
        if (entry->phys.get() == body)
            return entry;
    return {};
}

} // namespace

// A weapon's float damage as applied.
int whole_damage(float damage)
{
    if (!std::isfinite(damage))
        return 0;
    return static_cast<int>(zuk_math::truncate_within(damage, INT_MIN, INT_MAX));
}

void world::fire_gun(const zuk_math::vec3 &muzzle, const zuk_math::vec3 &direction, const std::shared_ptr<plane> &shooter)
{
    zuk_math::vec3 end;
    phys_world.spawn_bullet(muzzle, direction, end);
    // The owner's peer decides what a remote plane's rounds hit.
    if (shooter && shooter->is_remote())
        return;
    const zuk_math::vec3 path = end - muzzle;
    const float path_sq = path.length_sq();
    const bool by_player = shooter && shooter == get_player();
    for (int i = 0;; ++i) {
        const std::shared_ptr<object> o = get_object(i);
        if (!o)
            break;
        if (o->hp <= 0 || o->is_ally(shooter, *this))
            continue;
        const float r = 2.0f * o->get_hit_radius();
        const zuk_math::vec3 pos = o->get_pos();
        float t = path_sq > 0 ? zuk_math::dot(pos - muzzle, path) / path_sq : 0.0f;
        t = std::max(std::min(t, 1.0f), 0.0f);
        if (r * r >= (pos - (muzzle + path * t)).length_sq()) {
            damage(o, gun_damage, shooter);
            if (by_player)
                popup_hit(o->hp <= 0);
        }
    }
}

bool world::damage(const std::shared_ptr<object> &target, int amount, const std::shared_ptr<object> &shooter)
{
    if (!target || target->hp <= 0 || target->is_ally(shooter, *this))
        return false;
    if (!net) {
        const auto player_plane = get_player();
        if (player_plane && same(shooter.get(), player_plane.get()))
            amount = scale_damage(amount, difficulty.dmg_inflict);
        if (player_plane && same(target.get(), player_plane.get()))
            amount = scale_damage(amount, difficulty.dmg_take);
    }
    target->take_damage(amount, *this, true);
    if (target->hp <= 0)
        call_on_kill(shooter, target);
    return true;
}

bool world::area_damage(const zuk_math::vec3 &centre, float radius, int amount, const std::shared_ptr<object> &shooter)
{
    bool any = false;
    // Every missile that strikes asks: while the targets' grid stands, only the objects near
    // the centre are visited (the others lie beyond the radius), not every object of the
    // world. A damage that ends the grid (a kill that respawns, a list that changes) leaves
    // the walk to go on over every object after the last one visited, as without a grid.
    size_t next = 0;
    std::vector<uint32_t> near;
    if (target_index.covers(planes.size(), units.size()) && target_index.nearby(centre, radius, near)) {
        bool whole = true;
        for (const uint32_t rank : near) {
            if (!target_index.covers(planes.size(), units.size())) {
                whole = false;
                break;
            }
            next = size_t(rank) + 1;
            const object *o = rank < planes.size() ? static_cast<const object *>(planes[rank].get())
                                                   : units[rank - planes.size()].get();
            if ((o->get_pos() - centre).length() <= radius && damage(get_object(int(rank)), amount, shooter))
                any = true;
        }
        if (whole)
            return any;
    }
    for (size_t i = next;; ++i) {
        const std::shared_ptr<object> o = i <= size_t(INT_MAX) ? get_object(int(i)) : nullptr;
        if (!o)
            break;
        if ((o->get_pos() - centre).length() <= radius && damage(o, amount, shooter))
            any = true;
    }
    return any;
}

void world::call_on_kill(const std::shared_ptr<object> &killer, const std::shared_ptr<object> &victim)
{
    if (!on_kill_fn)
        return;
    on_kill_fn(killer, victim);
    // The handler may have moved units or planes within the step: the grid is taken again
    // from where everything stands now.
    if (target_index.is_built())
        target_index.build(planes, units);
}

void world::spawn_explosion(const zuk_math::vec3 &position, float radius, bool send)
{
    // Only this machine's own are sent, and the renderer's world holds those to one side's
    // share: one it drops is neither heard nor sent.
    if (render_world && !render_world->add_explosion(position, radius, send))
        return;
    play_sound_at(platform::rand15() % 3 + 2, position, "MISL_HIT");
    if (net && send) {
        std::ostringstream out = message_stream();
        out << "explosion " << position.x << ' ' << position.y << ' ' << position.z << ' ' << fixed6(radius);
        net->send_message(out.str());
    }
}

void world::respawn(const std::shared_ptr<plane> &p, const zuk_math::vec3 &position, const zuk_math::quat &rotation)
{
    if (!p)
        return;
    // The targets' grid no longer says where the planes are.
    target_index.clear();
    if (p->phys) {
        p->phys->pos = position;
        p->phys->rot = rotation;
    }
    p->reset();
    if (net && net->is_server()) {
        std::ostringstream out = message_stream();
        out << "respawn " << net->get_plane_net_id(p->net) << ' ' << position.x << ' '
            << position.y << ' ' << position.z << ' ' << rotation.x << ' ' << rotation.y << ' ' << rotation.z << ' '
            << fixed6(rotation.w);
        net->send_message(out.str());
    }
}

std::shared_ptr<plane> world::find_plane_by_phys(const phys::object *body) const { return first_with_body(planes, body); }

std::shared_ptr<missile> world::find_missile_by_phys(const phys::object *body) const
{
    // The physics reports its strikes in the order of its list, which keeps the order of
    // ours: the search starts after the missile found last, so that a frame of many strikes
    // walks the list about once rather than once per strike. Each missile has a body of its own.
    if (!body)
        return {};
    const size_t count = missiles.size();
    const size_t start = std::min(missile_hint, count);
    for (size_t i = start; i < count; ++i)
        if (missiles[i]->phys.get() == body) {
            missile_hint = i + 1;
            return missiles[i];
        }
    for (size_t i = 0; i < start; ++i)
        if (missiles[i]->phys.get() == body) {
            missile_hint = i + 1;
            return missiles[i];
        }
    return {};
}

std::shared_ptr<bomb> world::find_bomb_by_phys(const phys::object *body) const { return first_with_body(bombs, body); }

void world::on_plane_collision(const std::shared_ptr<phys::object> &body, const std::shared_ptr<phys::object> &other)
{
    // Only the ground and the location's meshes are reported with no other body.
    if (other)
        return;
    const auto p = find_plane_by_phys(body.get());
    if (!p || p->hp <= 0)
        return;
    p->take_damage(crash_damage, *this, true);
    call_on_kill(nullptr, p);
    if (!p->render.empty())
        p->render->set_dead(true);
    play_sound_at(0, p->get_pos(), "PLAYER_CRASH_AIRPLANE");
}

void world::on_missile_collision(const std::shared_ptr<phys::object> &body)
{
    const auto m = find_missile_by_phys(body.get());
    if (!m || m->time_left <= 0 || !m->phys)
        return;
    const zuk_math::vec3 position = m->phys->pos;
    spawn_explosion(position, m->radius * 0.5f, true);
    m->time_left = 0;
    const auto target = m->target.lock();
    const bool target_alive = target && target->hp > 0;
    const auto owner = m->owner.lock();
    const bool hit = area_damage(position, m->radius, whole_damage(m->damage), owner);
    const auto player_plane = get_player();
    if (player_plane && same(owner.get(), player_plane.get()) && target_alive) {
        if (hit)
            popup_hit(target->hp <= 0);
        else
            popup_miss();
    }
}

void world::on_bomb_collision(const std::shared_ptr<phys::object> &body)
{
    const auto b = find_bomb_by_phys(body.get());
    if (!b || b->exploded || !b->phys)
        return;
    const zuk_math::vec3 position = b->phys->pos;
    spawn_explosion(position, b->radius * 0.5f, true);
    b->exploded = true;
    area_damage(position, b->radius, whole_damage(b->damage), b->owner.lock());
}

} // namespace game
