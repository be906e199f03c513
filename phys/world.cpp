#include "phys/world.h"

#include "phys/remove_unreferenced.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace phys {

namespace {

// The box spanned by two points.
zuk_math::aabb span(const zuk_math::vec3 &a, const zuk_math::vec3 &b)
{
    zuk_math::vec3 half = (b - a) * 0.5f;
    half.abs();
    return zuk_math::aabb((a + b) * 0.5f, half);
}

// The callback gets a reference of its own (a temporary made from the list's pointer), so
// the body lives through the call even when the callback drops it from the list.
void report(const hit_callback &on_hit, const std::shared_ptr<object> &body)
{
    if (on_hit)
        on_hit(body, std::shared_ptr<object>());
}

} // namespace

const world::placed_object *world::placed(int id) const
{
    if (id < 0 || static_cast<size_t>(id) >= objects.size())
        return nullptr;
    const placed_object &o = objects[static_cast<size_t>(id)];
    if (o.mesh < 0 || static_cast<size_t>(o.mesh) >= meshes.size())
        return nullptr;
    return &o;
}

zuk_math::vec3 world::to_object_frame(const placed_object &o, const zuk_math::vec3 &p)
{
    float dx = p.x - o.pos.x;
    float dz = p.z - o.pos.z;
    return {o.cosine * dx - o.sine * dz, p.y - o.pos.y, o.sine * dx + o.cosine * dz};
}

// Terrain: 16 x 16 tiles of m x m cells, cell = quad_size / subfrags units, centred on the
// origin. Tile numbers come from data (a custom pack may give 0 or absurd ones) and the height
// blocks may be short, so every lookup is checked against what is there.
float world::get_height(float x, float z, bool with_objects) const
{
    if (heights.empty() || quad_size <= 0 || quad_frags <= 0 || subfrags <= 0)
        return 0;
    const int64_t cell = quad_size / subfrags;
    const int64_t m = int64_t(quad_frags) * subfrags;
    if (cell <= 0)
        return 0;
    const uint64_t row = static_cast<uint64_t>(m) + 1;
    if (row > (uint64_t(1) << 26))
        return 0; // no height file holds a row that long; keeps the index sums below in range
    const float half = static_cast<float>(int64_t(quad_size) * quad_frags * 8);

    const float gx = x + half;
    const float gz = z + half;
    constexpr float limit = 4.0e18f; // well inside int64
    if (!(std::fabs(gx) < limit && std::fabs(gz) < limit))
        return 0; // NaN, infinite or far outside
    const int64_t cx = static_cast<int64_t>(gx) / cell;
    const int64_t cz = static_cast<int64_t>(gz) / cell;
    if (cx < 0 || cz < 0 || cx + 1 >= 16 * m || cz + 1 >= 16 * m)
        return 0;

    const uint64_t block = tile_table[static_cast<size_t>((cz / m) * 16 + cx / m)];
    const uint64_t i = static_cast<uint64_t>(cx % m);
    const uint64_t j = static_cast<uint64_t>(cz % m);
    const uint64_t base = block * row * row + j * row + i;
    if (base + row + 1 >= heights.size())
        return 0;
    const float fx = gx / static_cast<float>(cell) - static_cast<float>(cx);
    const float fz = gz / static_cast<float>(cell) - static_cast<float>(cz);
    const float h00 = heights[base], h10 = heights[base + 1];
    const float h01 = heights[base + row], h11 = heights[base + row + 1];
    float h = (h00 * (1 - fx) + h10 * fx) * (1 - fz) + (h01 * (1 - fx) + h11 * fx) * fz;

    if (!with_objects || objects.empty() || !(std::fabs(x) < 2.0e9f && std::fabs(z) < 2.0e9f))
        return h;
    if (!quadtree.get_objects_at(static_cast<int>(x), static_cast<int>(z)))
        return h;
    // the tree's shared result list: nothing below asks the tree again while it is read
    for (int id : zuk_math::quadtree::point_result()) {
        const placed_object *o = placed(id);
        float fraction = 1;
        if (o && meshes[o->mesh].trace(to_object_frame(*o, {x, 16000, z}), to_object_frame(*o, {x, 0, z}), fraction))
            h = std::max(h, (1 - fraction) * 16000);
    }
    return h;
}

std::shared_ptr<plane> world::add_plane(const std::string &name, bool add)
{
    auto p = std::make_shared<plane>();
    p->params.load("Player/Behavior/param_p_" + name + ".bin");
    p->reset_state();
    get_arms_params(); // the weapon parameters are read now, not in the middle of a fight
    if (add)
        planes.push_back(p);
    return p;
}

std::shared_ptr<missile> world::add_missile(const std::string &name, bool add)
{
    auto m = std::allocate_shared<missile>(zuk_memory::pool_allocator<missile>(missile_blocks));
    m->load_params(name);
    if (add)
        missiles.push_back(m);
    return m;
}

std::shared_ptr<bomb> world::add_bomb(const std::string &name)
{
    auto b = std::make_shared<bomb>();
    b->gravity = get_arms_param(name, "gravity");
    bombs.push_back(b);
    return b;
}

bool world::plane_hits_object(const plane &p, const zuk_math::vec3 &centre) const
{
    float reach = 1.5f * std::max(p.wing_point.length(), p.collision_point.length());
    if (!quadtree.get_objects_in(zuk_math::aabb(centre, {reach, reach, reach}), found))
        return false;
    const zuk_math::vec3 nose = centre + p.rot.rotate(p.collision_point);
    const zuk_math::vec3 wing = centre + p.rot.rotate(p.wing_point);
    const zuk_math::vec3 other_wing =
        centre + p.rot.rotate(zuk_math::vec3(-p.wing_point.x, p.wing_point.y, p.wing_point.z));
    for (int id : found) {
        const placed_object *placed_at = placed(id);
        if (!placed_at)
            continue;
        const placed_object &o = *placed_at;
        const collision_mesh &mesh = meshes[o.mesh];
        zuk_math::vec3 start = to_object_frame(o, p.pos);
        zuk_math::vec3 a = to_object_frame(o, nose);
        zuk_math::vec3 w = to_object_frame(o, wing);
        zuk_math::vec3 w2 = to_object_frame(o, other_wing);
        if (mesh.test_segment(start, a) || mesh.test_segment(w, w2) || mesh.test_segment(w2, w))
            return true;
    }
    return false;
}

void world::update_planes(int dt, const hit_callback &on_hit)
{
    planes.erase(remove_unreferenced(planes.begin(), planes.end()), planes.end());
    const float s = static_cast<float>(dt) * 0.001f;
    // By index, and through the list's own pointer: a callback may add bodies to the list
    // (moving its elements) or drop some, so nothing taken from the list outlives the call,
    // which gets its own reference to the body.
    for (size_t i = 0; i < planes.size(); ++i) {
        if (!planes[i])
            continue; // put there by a callback
        plane &p = *planes[i];
        p.update(dt);
        const zuk_math::vec3 centre = p.pos + p.vel * s;
        bool hit = get_height(centre.x, centre.z, false) + 5 > centre.y || plane_hits_object(p, centre);
        if (hit) {
            p.vel = {};
            report(on_hit, planes[i]);
        }
    }
}

bool world::weapon_hits_object(const zuk_math::vec3 &from, const zuk_math::vec3 &to, float &fraction) const
{
    if (!quadtree.get_objects_in(span(from, to), found))
        return false;
    // Anywhere on the step, not only where it ends: a long step would pass through a wall.
    bool hit = false;
    for (int id : found) {
        const placed_object *placed_at = placed(id);
        if (!placed_at)
            continue;
        const placed_object &o = *placed_at;
        float crossing = 1;
        if (meshes[o.mesh].trace(to_object_frame(o, from), to_object_frame(o, to), crossing)) {
            fraction = std::min(fraction, crossing);
            hit = true;
        }
    }
    return hit;
}

bool world::weapon_stops(const zuk_math::vec3 &from, const zuk_math::vec3 &to, float &fraction) const
{
    // The ground: the step's end, and points on the way no farther apart than `ground_probe`
    // (up to `ground_probes`), so that a long step does not pass a crest between its ends.
    const auto below = [&](float t) {
        const zuk_math::vec3 p = from + (to - from) * t;
        return get_height(p.x, p.z, false) + 1 > p.y;
    };
    const float length = (to - from).length();
    const int probes = length < ground_probe * ground_probes ? std::max(1, static_cast<int>(length / ground_probe) + 1)
                                                              : ground_probes;
    float ground = 2;
    for (int i = 1; i <= probes; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(probes);
        if (!below(t))
            continue;
        // Where the way went into the ground: halved down between the last point above it
        // and the first below.
        float above = static_cast<float>(i - 1) / static_cast<float>(probes);
        float under = t;
        if (below(above)) {
            under = above;
        } else {
            for (int k = 0; k < 16; ++k) {
                const float mid = (above + under) * 0.5f;
                (below(mid) ? under : above) = mid;
            }
        }
        ground = under;
        break;
    }
    float object = 2;
    weapon_hits_object(from, to, object);
    fraction = std::min(ground, object);
    return fraction <= 1;
}

void world::update_missiles(int dt, const hit_callback &on_hit)
{
    update_missiles(dt, missiles, on_hit);
}

void world::update_missiles(int dt, std::vector<std::shared_ptr<missile>> &list, const hit_callback &on_hit)
{
    list.erase(remove_unreferenced(list.begin(), list.end()), list.end());
    const float s = static_cast<float>(dt) * 0.001f;
    // as the planes: by index, no reference kept across the callback
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i])
            continue;
        missile &m = *list[i];
        m.update(dt);
        float fraction = 1;
        if (weapon_stops(m.pos, m.pos + m.vel * s, fraction)) {
            // It stops where it strikes, which is where it goes off, whatever the step.
            m.pos += m.vel * (s * fraction);
            m.vel = {};
            report(on_hit, list[i]);
        }
    }
}

void world::update_bombs(int dt, const hit_callback &on_hit)
{
    update_bombs(dt, bombs, on_hit);
}

void world::update_bombs(int dt, std::vector<std::shared_ptr<bomb>> &list, const hit_callback &on_hit)
{
    list.erase(remove_unreferenced(list.begin(), list.end()), list.end());
    const float s = static_cast<float>(dt) * 0.001f;
    // as the planes: by index, no reference kept across the callback
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i])
            continue;
        bomb &b = *list[i];
        b.vel.y -= b.gravity * s;
        b.pos += b.vel * s;
        float fraction = 1;
        if (weapon_stops(b.pos, b.pos + b.vel * s, fraction)) {
            b.pos += b.vel * (s * fraction);
            b.vel = {};
            report(on_hit, list[i]);
        }
    }
}

bool world::spawn_bullet(const zuk_math::vec3 &start, const zuk_math::vec3 &direction, zuk_math::vec3 &point)
{
    bullet b;
    b.pos = start;
    b.vel = direction * 1000.0f;
    b.time_ms = 1500;
    // 1.5 s of flight and the drop 0.5 x 9.8 x 1.5^2, as the single-precision constants
    // 0x3FC00001 and 0x41306669 (a hair above 1.5 and 11.025)
    const zuk_math::vec3 end = start + b.vel * 1.5000001f + zuk_math::vec3(0, -11.025002f, 0);

    float best = 1;
    bool crossed = false;
    if (quadtree.get_objects_in(span(start, end), found)) {
        for (int id : found) {
            const placed_object *o = placed(id);
            float fraction = 1;
            if (o && meshes[o->mesh].trace(to_object_frame(*o, start), to_object_frame(*o, end), fraction)) {
                crossed = true;
                best = std::min(best, fraction);
            }
        }
    }
    if (crossed)
        b.time_ms = static_cast<int>(best * 1500);
    bullets.push_back(b);
    point = start + (end - start) * best;
    return crossed;
}

void world::update_bullets(int dt)
{
    bullets.erase(std::remove_if(bullets.begin(), bullets.end(), [](const bullet &b) { return b.time_ms < 0; }),
                  bullets.end());
    const float s = static_cast<float>(dt) * 0.001f;
    for (bullet &b : bullets) {
        b.time_ms -= dt;
        b.pos += b.vel * s;
        b.vel.y -= 9.8f * s;
    }
}

} // namespace phys
