// The per-frame behaviour of a moving unit: pick a destination (way point, place in formation
// or a point behind the target), turn and change speed toward it within the type's limits,
// keep inside the height band above the terrain, find targets and fire.

#include "game/missile.h"
#include "game/plane.h"
#include "game/unit.h"
#include "game/world.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace game {

namespace {

using zuk_math::quat;
using zuk_math::vec3;

// Below this height above the terrain (objects included) a vehicle counts as a ground vehicle.
constexpr float ground_test = 5.0f;
// Where a follower goes when it starts too far from its leader, in the leader's frame.
const vec3 default_formation_offset{0, 0, -15};
constexpr float search_radius = 10000.0f;
// The chase point behind a target, in the target's frame.
const vec3 chase_offset{0, 0, -20};
// A minimum speed below this lets the vehicle stop.
constexpr float stop_speed = 0.01f;
constexpr float angle_tolerance = 0.001f;   // degrees
constexpr float level_tolerance = 1e-12f;   // squared horizontal length of a direction
constexpr float vertical_tolerance = 1e-6f;
// A destination closer than this gives no direction to turn to.
constexpr float min_direction_length = 1e-6f;
constexpr float radians_per_degree = 0.017453292f;
constexpr float infinity = std::numeric_limits<float>::infinity();

float height_at(const world &w, const vec3 &p) { return w.phys_world.get_height(p.x, p.z, true); }

// Whether a follower must already slow to its leader's speed: the time it needs to brake
// exceeds the time it needs to reach its place. Written without dividing, so a deceleration or
// a closing speed of 0 means "never brakes in time" and "never arrives" instead of a NaN.
bool must_match_leader(float cur, float leader_speed, float dist, float accel_step, float decel)
{
    if (cur <= leader_speed)
        return false;
    float closing = accel_step + cur;
    if (closing <= 0)
        return false;  // never arrives: no braking time is longer
    if (decel <= 0)
        return true;   // never slows down: any arrival time is shorter
    return (cur - leader_speed) * closing > dist * decel;
}

} // namespace

void unit_vehicle::update(int dt, world &w)
{
    if (hp <= 0)
        return;

    const vec3 pos = get_pos();
    const quat rot = get_rot();

    if (first_update) {
        first_update = false;
        if (auto leader = follow.lock()) {
            vec3 d = pos - leader->get_pos();
            formation_offset = d.length() < type.formation_radius ? leader->get_rot().conjugate().rotate(d)
                                                                  : default_formation_offset;
        }
        ground = pos.y - height_at(w, pos) < ground_test;
        if (!ground) {
            if (type.speed.min > stop_speed)
                velocity = rot.rotate(vec3{0, 0, type.speed.cruise});
            model_offset = vec3{};
        }
        return;
    }

    const float s = dt * 0.001f;

    // Target check, and a search of its own when there is none.
    std::shared_ptr<object> tgt = target.lock();
    if (!tgt && kind > 0 && target_search != search_none) {
        const bool air = kind == 1 || kind == 3;
        const bool grd = kind == 2 || kind == 3;
        float best = search_radius;
        auto consider = [&](const std::shared_ptr<object> &candidate) {
            if (!candidate->is_targetable(air, grd))
                return;
            float dist = (candidate->get_pos() - pos).length();
            if (dist < best) {
                best = dist;
                tgt = candidate;
            }
        };
        // Only what can be within the radius, in the order of the full walk, while the grid can tell.
        static std::vector<uint32_t> near;  // reused: the game thread's only
        const size_t plane_count = w.planes.size();
        if (w.target_index.covers(plane_count, w.units.size()) &&
            w.target_index.nearby_within(pos, search_radius, near)) {
            for (const uint32_t rank : near) {
                if (rank < plane_count) {
                    const auto &p = w.planes[rank];
                    if (p && !is_ally(p, w))
                        consider(p);
                } else if (target_search != search_player) {
                    const auto &u = w.units[rank - plane_count];
                    if (u && !is_ally_unit(u))
                        consider(u);
                }
            }
        } else {
            for (const auto &p : w.planes)
                if (p && !is_ally(p, w))
                    consider(p);
            if (target_search != search_player)
                for (const auto &u : w.units)
                    if (u && !is_ally_unit(u))
                        consider(u);
        }
        if (tgt)
            target = tgt;
    }
    if (tgt && tgt->hp <= 0) {
        target.reset();
        tgt.reset();
    }

    // Destination.
    const std::shared_ptr<object> leader = follow.lock();
    const bool is_free = path.empty() && !leader;
    bool has_destination = false;
    vec3 d;
    if (path.empty()) {
        if (leader) {
            has_destination = true;
            d = leader->get_pos() + leader->get_rot().rotate(formation_offset) - (pos + velocity * s);
        }
    } else {
        has_destination = true;
        d = path.front() - pos;
        if (d.length() < velocity.length() * s * type.target_radius) {
            path.pop_front();
            if (path.empty())
                has_destination = false;
            else
                d = path.front() - pos;
        }
    }

    // Chase and fire.
    if (tgt) {
        const vec3 aim = tgt->get_pos() + tgt->get_rot().rotate(chase_offset) - (pos + velocity * s);
        if (is_free) {
            d = aim;
            has_destination = true;
        }
        const float aim_dist = aim.length();
        for (auto &weapon : weapons) {
            if (weapon.reload > 0) {
                weapon.reload -= dt;
                continue;
            }
            if (aim_dist > weapon.info.lock_range)
                continue;
            weapon.reload = weapon.info.reload;
            auto m = w.add_unit_missile(weapon.info.id.c_str(), weapon.model.get(), nullptr);
            if (!m)
                continue;
            if (m->phys) {
                m->phys->pos = pos;
                m->phys->rot = rot;
                m->phys->vel = velocity;
                m->phys->target_dir = aim;
            }
            m->target = tgt;
        }
    }

    if (has_destination) {
        const float dist = d.length();
        const vec3 forward = rot.rotate(vec3::forward());
        // Standing exactly on the destination gives no direction: keep the nose where it is.
        const vec3 dir = dist > min_direction_length ? d / dist : forward;

        const float level_sq = dir.x * dir.x + dir.z * dir.z;
        const float yaw = level_sq > level_tolerance ? std::atan2(dir.x, dir.z) : rot.get_euler().y;
        float pitch = std::fabs(dir.y) > vertical_tolerance ? -std::atan2(dir.y, std::sqrt(level_sq)) : 0.0f;
        const float roll = leader ? leader->get_rot().get_euler().z : 0.0f;

        // Height band: no diving into the floor of the band nor climbing through its ceiling.
        const float next_height = pos.y + velocity.y * s;
        const float h = height_at(w, pos + velocity * s);
        if (pitch > 0 && h + type.height.min >= next_height)
            pitch = 0;
        if (pitch < 0 && next_height >= h + type.height.max)
            pitch = 0;

        const quat wanted = quat::from_axis_angle(vec3::up(), yaw) * quat::from_axis_angle(vec3::right(), pitch) *
                            quat::from_axis_angle(vec3::forward(), roll);
        quat new_rot = rot;
        const float a = vec3::angle(forward, dir) / radians_per_degree;
        if (std::fabs(a) > angle_tolerance) {
            const float t = std::min(std::max(180.0f / a * type.turn.speed * s, 0.0f), 1.0f);
            new_rot = quat::slerp(rot, wanted, t);
            if (!render.empty())
                render->model.rotation = new_rot;
        }

        // Speed: arrive in one step where the limits allow; a step of 0 has no arrival speed,
        // only the upper bound.
        const float cur = velocity.length();
        float want = s > 0 ? dist / s : infinity;
        if (leader) {
            const float leader_speed = leader->get_vel().length();
            if (must_match_leader(cur, leader_speed, dist, type.speed.accel * s, type.speed.decel))
                want = leader_speed;
        }
        want = std::max(type.speed.min, std::min(want, std::min(type.speed.max, speed_limit)));
        float speed;
        if (want - cur > type.speed.accel * s)
            speed = cur + type.speed.accel * s;
        else if (cur - want > type.speed.decel * s)
            speed = cur - type.speed.decel * s;
        else
            speed = want;
        velocity = new_rot.rotate(vec3{0, 0, speed});
    } else if (type.speed.min < stop_speed && velocity.length_sq() > 0) {
        const float speed = std::max(velocity.length() - type.speed.decel * s, 0.0f);
        velocity = rot.rotate(vec3{0, 0, speed});
    }

    vec3 p = pos + velocity * s;
    const float h = height_at(w, p);
    p.y = std::max(h + type.height.min, std::min(p.y, h + type.height.max));
    set_pos(p);
}

} // namespace game
