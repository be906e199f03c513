// Guidance and the proximity fuse of missiles in flight.

#include "game/missile.h"

#include "game/world.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace game {

namespace {

const zuk_math::vec3 forward{0, 0, 1};
const zuk_math::vec3 up{0, 1, 0};

// Above this height over the ground (objects included) a "LAGM" dives at its target; nearer
// than `lagm_level_range` to it, it no longer flies level.
constexpr float lagm_dive_height = 50;
constexpr float lagm_level_range = 500;
// Farther than this (in the x-z plane) a "_4AGM" keeps the climb of its heading.
constexpr float agm4_far = 50;
// A pass this close to the target's centre detonates whatever its hit radius.
constexpr float direct_pass = 5.0f;

// The target's entry in the world's planes, to tell it that a missile homes on it.
void report_incoming(world &w, const object *target, const zuk_math::vec3 &aim)
{
    if (plane *p = w.plane_at(target))
        p->incoming.push_back(aim);
}

bool is_player(const world &w, const std::shared_ptr<object> &o)
{
    const std::shared_ptr<plane> player = w.get_player();
    return o && player && static_cast<const object *>(player.get()) == o.get();
}

} // namespace

int missile_kind_of(const char *weapon_id)
{
    if (!weapon_id)
        return missile_plain;
    if (std::strcmp(weapon_id, "SAAM") == 0)
        return missile_saam;
    if (std::strcmp(weapon_id, "_4AGM") == 0)
        return missile_4agm;
    if (std::strcmp(weapon_id, "LAGM") == 0)
        return missile_lagm;
    return missile_plain;
}

int missile_pieces(int dt)
{
    if (dt <= missile_piece_ms)
        return 1;
    return std::min(missile_pieces_max, (dt - 1) / missile_piece_ms + 1);
}

int missile_piece(int dt, int pieces, int i)
{
    return dt / pieces + (i < dt % pieces ? 1 : 0);
}

void fly_missiles(world &w, int piece, int behind)
{
    for (const auto &p : w.planes)
        p->incoming.clear();
    std::vector<std::shared_ptr<phys::missile>> in_flight;
    for (size_t i = 0; i < w.missiles.size(); ++i) {
        missile &m = *w.missiles[i];
        if (!m.phys || m.time_left <= 0)
            continue;
        m.update_guidance(piece, w, behind);
        if (!m.is_remote())
            in_flight.push_back(m.phys);
    }
    // Only those still in flight: one that struck earlier in the frame stays where it struck.
    w.phys_world.update_missiles(piece, in_flight, [&w](const std::shared_ptr<phys::object> &body,
                                                        const std::shared_ptr<phys::object> &) {
        w.on_missile_collision(body);
    });
    for (size_t i = 0; i < w.missiles.size(); ++i) {
        missile &m = *w.missiles[i];
        if (m.time_left > 0)
            m.update(piece, w, behind);
    }
}

void missile::update_guidance(int dt, world &w, int behind)
{
    // Nothing below lets go of the target.
    object *const t = target.get_held();
    if (!phys || !t)
        return;
    const zuk_math::vec3 &pos = phys->pos;
    const zuk_math::vec3 target_pos = t->get_pos() - t->get_vel() * (static_cast<float>(behind) * 0.001f);
    // A remote missile flies where its owner's peer says; it only tells its target.
    if (is_remote()) {
        report_incoming(w, t, target_pos - pos);
        return;
    }

    const zuk_math::vec3 heading = phys->rot.rotate(forward);
    const zuk_math::vec3 lead = (t->get_vel() - phys->vel) * (static_cast<float>(dt) * 0.001f);
    zuk_math::vec3 aim = target_pos - pos + lead;
    zuk_math::vec3 direction;

    switch (kind) {
    case missile_lagm: {
        const float ground = w.get_height(pos.x, pos.z, true);
        if (pos.y - ground > lagm_dive_height) {
            direction = (aim.normalized() - up).normalized();
        } else {
            if (aim.length() > lagm_level_range)
                aim.y = 0;
            direction = aim.normalized();
        }
        phys->target_dir = direction;
        return;
    }
    case missile_4agm:
        if (std::sqrt(aim.x * aim.x + aim.z * aim.z) > agm4_far)
            aim.y = heading.y;
        phys->target_dir = aim.normalized();
        return;
    case missile_saam: {
        // A semi-active missile needs its launcher alive.
        const std::shared_ptr<object> launcher = owner.lock();
        if (!launcher || launcher->hp <= 0) {
            target.reset();
            return;
        }
        break;
    }
    default:
        break;
    }

    const zuk_math::vec3 n = aim.normalized();
    if (zuk_math::dot(n, heading) <= homing_cos && t->is_targetable(true, true)) {
        // Out of the cone: a live target is lost. A destroyed one is still chased.
        target.reset();
        if (kind == missile_saam && is_player(w, owner.lock()))
            w.popup_miss();
        return;
    }
    phys->target_dir = n;
    report_incoming(w, t, aim);
}

void missile::update(int dt, world &w, int behind)
{
    if (!phys)
        return;
    if (!render.empty()) {
        render->model.position = phys->pos;
        render->model.rotation = phys->rot;
        render->trail_active = phys->started;
    }
    // A missile that has already struck the ground this frame does not go off again.
    const bool spent = time_left <= 0;
    if (time_left > 0)
        time_left -= dt;

    const object *const held = target.get_held();
    if (spent || is_remote() || !held)
        return;

    const zuk_math::vec3 p = phys->pos;
    const zuk_math::vec3 step = phys->vel * (static_cast<float>(dt) * 0.001f);
    const zuk_math::vec3 target_pos = held->get_pos() - held->get_vel() * (static_cast<float>(behind) * 0.001f);
    const float r = held->get_hit_radius();
    // The nearest point of this step's path to the target; a missile at rest is its own path.
    const float step_sq = step.length_sq();
    float along = step_sq > 0 ? zuk_math::dot(target_pos - p, step) / step_sq : 0.0f;
    along = std::max(std::min(along, 1.0f), 0.0f);
    const bool hit = r * r >= (target_pos - (p + step * along)).length_sq() || (target_pos - p).length() < direct_pass;
    if (!hit)
        return;

    // The damage may take the target's last holder: a counted handle from here on.
    const std::shared_ptr<object> t = target.lock();
    time_left = 0;
    w.spawn_explosion(p, radius * 0.5f, true);
    const bool was_alive = t->hp > 0;
    const std::shared_ptr<object> shooter = owner.lock();
    const int amount = whole_damage(damage);
    // The blast takes the target along when it reaches it; a target beyond it is struck
    // directly, even when the blast caught someone else.
    const bool in_blast = (target_pos - p).length() <= radius;
    w.area_damage(p, radius, amount, shooter);
    if (!in_blast && was_alive)
        w.damage(t, amount, shooter);
    if (was_alive && is_player(w, shooter))
        w.popup_hit(t->hp <= 0);
}

} // namespace game
