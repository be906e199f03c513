// The plane's per-frame step: render feed, target list, gun, standard missile and special
// weapon, reload and animation timers, then the controls are remembered for the next frame.

#include "game/plane.h"

#include "game/missile.h"
#include "game/plane_targets.h"
#include "game/world.h"

#include "platform/random.h"
#include "renderer/aircraft_anims.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

using zuk_math::quat;
using zuk_math::vec3;
namespace anims = renderer::aircraft_anims;

// The nose guns and the MGP pod both use this interval, each with its own timer; a timer must go
// past it, not just reach it, before a round leaves.
constexpr int32_t gun_interval_ms = 150;  // one round per gun bone at most this often
constexpr int32_t missile_bay_open_ms = 3000;
// A little below 1, so that rounding in the relative time cannot leave a finished animation
// counted as moving.
constexpr float anim_done = 0.999f;

// Whether the model's animation is still short of its end; false when the model lacks it.
bool anim_moving(const plane &p, uint32_t anim)
{
    if (p.render.empty() || !anims::has(p.render->model, 0, anim))
        return false;
    return p.render->model.get_relative_anim_time(0, anim) < anim_done;
}

// A rail holds the milliseconds left of its reload. The countdown may overshoot below zero, so
// zero and anything under it mean ready.
bool rail_ready(int32_t rail) { return rail < 1; }

// The first ready rail, -1 when both reload.
int ready_rail(const int32_t (&rails)[2])
{
    // Rail 0 wins when both are ready. Callers that index with the result must rule out -1 first.
    if (rail_ready(rails[0]))
        return 0;
    return rail_ready(rails[1]) ? 1 : -1;
}

// With one weapon left only the rail nearer to ready reloads; with none nothing does.
void count_down_rails(int32_t (&rails)[2], int32_t left, int dt)
{
    if (left == 1) {
        // If either rail is ready already, the last weapon has its place and the other rail stays
        // frozen. With {300, 200} and a dt of 16 only rail 1 moves, giving {300, 184}; a tie goes
        // to rail 0.
        if (rails[0] > 0 && rails[1] > 0)
            rails[rails[1] < rails[0] ? 1 : 0] -= dt;
    } else if (left > 1) {
        for (int32_t &rail : rails)
            if (rail > 0)
                rail -= dt;
    }
}

// Mount points take up a world position and rotation of the model's bone; the offset carries
// them from the render model's place to the physics position.
struct mount_pose {
    vec3 pos;
    quat rot;
};

mount_pose bone_pose(plane &p, int32_t bone, const vec3 &render_offset)
{
    // Without a model, or with a bone index outside it, the weapon starts at the plane's physics
    // position with a default rotation.
    if (p.render.empty() || bone < 0 || bone >= p.render->model.get_bones_count())
        return {p.phys->pos, quat()};
    return {p.render->model.get_bone_pos(bone) + render_offset, p.render->model.get_bone_rot(bone)};
}

// Shows or hides the weapon model on a mount; an index the model lacks is passed over.
void set_mount_visible(std::vector<renderer::aircraft::mount> &mounts, size_t idx, bool visible)
{
    if (idx < mounts.size())
        mounts[idx].visible = visible;
}

// Advances a mount index with wrap-around; `count` must be above 0.
int32_t next_mount(int32_t idx, size_t count)
{
    // Widened to 64 bits so that adding one to the largest index cannot overflow. With a count of
    // 2 the index goes 0, 1, 0; an index below -1 restarts at 0.
    const int64_t next = static_cast<int64_t>(idx) + 1;
    return static_cast<int32_t>(next < 0 ? 0 : next % static_cast<int64_t>(count));
}

// Values worked out once per update and handed to the weapon steps. The shared pointer to the
// plane lets new missiles, bombs and rounds record who fired them.
struct update_context {
    std::shared_ptr<plane> self;
    vec3 forward;
    vec3 render_offset;
    bool missile_pressed = false;
};

void place_missile(missile &m, const mount_pose &pose, const phys::plane &body)
{
    if (!m.phys)
        return;
    m.phys->pos = pose.pos;
    m.phys->rot = pose.rot;
    // The missile inherits the plane's velocity, and its wanted direction starts along the mount's
    // forward axis.
    m.phys->vel = body.vel;
    m.phys->target_dir = pose.rot.rotate(vec3::forward());
}

// The conjugate undoes the plane's rotation, turning a world point into an offset from the plane
// along its own axes, as the launch sounds use it.
vec3 in_plane_frame(const plane &p, const vec3 &point) { return p.phys->rot.conjugate().rotate(point - p.phys->pos); }

// The caller must have checked that a rail is ready and that the model has missile mounts, and
// must have sized the mount timers: the rail index, the wrap-around and the mount lookup below
// rely on it.
void launch_missile(plane &p, world &w, const update_context &c)
{
    const int rail = ready_rail(p.missile_launchers);
    p.missile_launchers[rail] = p.missile.reload;
    auto m = w.add_plane_missile(c.self, nullptr);
    if (!m)
        return;
    m->owner = c.self;

    auto &mounts = p.render->missile_mounts;
    // Mounts take turns independently of the rails: the rail decides when the plane may fire
    // again, the mount only where the missile appears and when its model is shown again.
    p.missile_mount_idx = next_mount(p.missile_mount_idx, mounts.size());
    const size_t idx = static_cast<size_t>(p.missile_mount_idx);
    if (idx < p.missile_mount_times.size())
        p.missile_mount_times[idx] = p.missile.reload;
    set_mount_visible(mounts, idx, false);
    place_missile(*m, bone_pose(p, mounts[idx].bone, c.render_offset), *p.phys);

    // Without a lock the missile gets no target here and leaves unguided, even if the target list
    // has a current entry.
    if (!p.targets.empty() && p.targets.front().locks > 0)
        m->target = p.targets.front().target;
    --p.missiles;

    const vec3 offset = m->phys ? m->phys->rot.conjugate().rotate(m->phys->pos - p.phys->pos) : vec3();
    p.play_sound(w, platform::rand15() % 3, offset, "SHOT_MSL");
}

// Next special mount for a new weapon; the plane's position when the model has no mounts.
mount_pose next_special_mount(plane &p, const update_context &c)
{
    if (p.render.empty() || p.render->special_mounts.empty())
        return {p.phys->pos, quat()};
    auto &list = p.render->special_mounts;
    // The timers must match the mount list before one is indexed. Timers added here start at zero
    // and run out on the next countdown with a dt above 0.
    p.special_mount_times.resize(list.size(), 0);
    p.special_mount_idx = next_mount(p.special_mount_idx, list.size());
    const size_t idx = static_cast<size_t>(p.special_mount_idx);
    p.special_mount_times[idx] = p.special.reload;
    list[idx].visible = false;
    return bone_pose(p, list[idx].bone, c.render_offset);
}

void drop_bomb(plane &p, world &w, const update_context &c)
{
    const int rail = ready_rail(p.special_launchers);
    if (rail >= 0)
        p.special_launchers[rail] = p.special.reload;
    auto b = w.add_plane_bomb(c.self);
    if (!b)
        return;
    b->owner = c.self;
    const mount_pose pose = next_special_mount(p, c);
    if (!b->phys)
        return;
    b->phys->pos = pose.pos;
    b->phys->rot = pose.rot;
    b->phys->vel = p.phys->vel;

    bool guided = false;
    std::shared_ptr<object> target;
    // A target is taken only for a locked GPB. The list holds weak references, so a target that is
    // already gone gives null and the bomb drops as an unguided one.
    if (p.special.id == "GPB" && !p.targets.empty() && p.targets.front().locks > 0)
        target = p.targets.front().target.lock();
    if (target) {
        const vec3 pos = p.phys->pos;
        const float height = pos.y - w.get_height(pos.x, pos.z, false);
        const float g = p.special.gravity;
        // Without gravity, or from below the ground, there is no fall time to aim with: the
        // bomb leaves as an unguided one.
        if (g > 0 && height > 0) {
            // Time to fall the height from level flight, the same as sqrt(2 * height / g): with g
            // = 10 and height = 500 it is sqrt(10000) / 10 = 10.
            const float t = std::sqrt(2 * g * height) / g;
            const vec3 d = target->get_pos() + target->get_vel() * t - pos;
            // The direction is flattened because the fall time assumes no vertical speed at
            // release. A target straight above or below has no level direction, so a fixed axis
            // stands in and avoids a division by zero.
            vec3 level{d.x, 0, d.z};
            const float level_len = level.length();
            level = level_len < 1e-6f ? vec3{1, 0, 0} : level / level_len;
            b->phys->vel = level * (d.length() / t);
            guided = true;
        }
    }
    // An unguided bomb keeps the plane's velocity, set above, and gains the weapon's initial speed
    // along the plane's own z axis.
    if (!guided)
        b->phys->vel += p.phys->rot.rotate(vec3{0, 0, p.special.speed_init});

    p.play_sound(w, 0, in_plane_frame(p, b->phys->pos), "UGB");
    p.dropped_bombs.push_back({b, vec3(), true});
    --p.specials;
}

void launch_salvo(plane &p, world &w, const update_context &c)
{
    const weapon_information &weapon = p.special;
    // A weapon with a single lock uses up one rail and can fire again from the other; one with
    // several locks occupies both rails at once, so no new salvo starts until one has reloaded.
    if (weapon.lock_count < 2) {
        const int rail = ready_rail(p.special_launchers);
        if (rail >= 0)
            p.special_launchers[rail] = weapon.reload;
    } else {
        p.special_launchers[0] = p.special_launchers[1] = weapon.reload;
    }
    p.special_mount_times.resize(p.render->special_mounts.size(), 0);

    // Each lock becomes one missile's target, in list order. Locks of 2, 0 and 1 on A, B and C
    // give A, A, C; if four missiles leave, the fourth has no target. The locks are spent here, so
    // the next salvo has to gain its own.
    std::vector<std::weak_ptr<object>> salvo;
    for (auto &entry : p.targets) {
        for (int32_t k = 0; k < entry.locks; ++k)
            salvo.push_back(entry.target);
        entry.locks = 0;
    }

    const int32_t n = std::min(p.specials, weapon.lock_count);
    for (int32_t i = 0; i < n; ++i) {
        auto m = w.add_plane_missile(c.self, nullptr);
        if (!m)
            break;
        m->owner = c.self;
        place_missile(*m, next_special_mount(p, c), *p.phys);
        if (static_cast<size_t>(i) < salvo.size())
            m->target = salvo[static_cast<size_t>(i)];
        // Only the newest SAAM is steered by the plane's lock; the one before it loses its target
        // when another is launched.
        if (weapon.id == "SAAM") {
            if (auto previous = p.guided_missile.lock())
                previous->target.reset();
            p.guided_missile = m;
        }
        // The launch sound is played once per salvo, for its first missile.
        if (i != 0)
            continue;
        const vec3 launch_point = m->phys ? in_plane_frame(p, m->phys->pos) : vec3();
        if (weapon.id == "QAAM")
            p.play_sound(w, platform::rand15() % 3, launch_point, "SHOT_MSL");
        else if (weapon.id == "_4AGM")
            p.play_sound(w, 0, vec3(), "4AGM");
        else if (weapon.id == "LAGM")
            p.play_sound(w, 0, launch_point, "LAGM");
        else
            p.play_sound(w, 0, n > 1 ? vec3() : launch_point, "SAAM");
    }
    p.specials -= n;
}

void update_mount_timers(plane &p, int dt)
{
    auto &times = p.missile_mount_times;
    for (size_t j = 0; j < times.size(); ++j) {
        // A negative timer has finished. Skipping it means a mount is handled just once, in the
        // update where its timer drops below zero.
        if (times[j] < 0)
            continue;
        times[j] -= dt;
        if (times[j] >= 0 || p.missiles <= 0)
            continue;
        // The last missile shows once: on the other mount when that one already holds it. A
        // model with a single mount has no other mount.
        const size_t other = j == 0 ? 1 : 0;
        // With one missile left and both timers at 5, a dt of 16 shows mount 0, since the other
        // still reads 5; mount 1 then finds mount 0 at -11 and stays hidden.
        const bool other_loaded = other < times.size() && times[other] < 1;
        if (p.missiles == 1 && other_loaded)
            continue;
        if (!p.render.empty())
            set_mount_visible(p.render->missile_mounts, j, true);
    }
    for (size_t j = 0; j < p.special_mount_times.size(); ++j) {
        int32_t &t = p.special_mount_times[j];
        if (t < 0)
            continue;
        t -= dt;
        if (t < 0 && !p.render.empty())
            set_mount_visible(p.render->special_mounts, j, true);
    }
}

// Enemy missiles near an active counter-measure lose their target.
void jam_missiles(plane &p, world &w)
{
    // This depends on the running time and not on the selected weapon, so the effect goes on after
    // a switch back to standard missiles.
    if (p.special.id != "ECM" || p.ecm_time <= 0)
        return;
    const vec3 pos = p.phys->pos;
    for (const auto &m : w.missiles) {
        if (!m || !m->phys)
            continue;
        // A missile whose owner no longer exists cannot be matched to an ally and is jammed like
        // an enemy's.
        const auto owner = m->owner.lock();
        if (owner && p.is_ally(owner, w))
            continue;
        if ((m->phys->pos - pos).length() <= p.special.range)
            m->target.reset();
    }
}

void update_standard_missile(plane &p, world &w, const update_context &c)
{
    lock_current_target(p, p.missile);
    if (c.missile_pressed && p.missiles > 0) {
        // The press is remembered because the launch may have to wait several frames for the
        // animation. A model without that animation launches in this same call.
        p.missile_pending = true;
        p.missile_bay_time = missile_bay_open_ms;
    }
    if (!p.missile_pending || anim_moving(p, anims::id("csim")))
        return;
    // Cleared before the rail check, so a request that finds both rails reloading is dropped and
    // does not fire later by itself.
    p.missile_pending = false;
    const size_t mounts = p.render.empty() ? 0 : p.render->missile_mounts.size();
    p.missile_mount_times.resize(mounts, 0);
    if (ready_rail(p.missile_launchers) >= 0 && mounts > 0)
        launch_missile(p, w, c);
}

void update_special(plane &p, world &w, const update_context &c, int dt)
{
    const weapon_information &weapon = p.special;
    // Taken before any branch runs. Firing needs a ready rail, the weapon itself ready and at
    // least one special left; the gun pod below checks only its remaining count.
    const bool can_fire = ready_rail(p.special_launchers) >= 0 && p.special_ready() && p.specials > 0;
    const bool pressed = c.missile_pressed && can_fire;

    if (weapon.id == "MGP") {
        // The pod fires for as long as the button is held, unlike the other specials, which need a
        // new press.
        if (p.controls.missile && p.specials > 0) {
            p.gun_pod_time += dt;
            if (p.gun_pod_time > gun_interval_ms) {
                // One special pays for a round from every mount together, however many the model
                // has.
                --p.specials;
                p.gun_pod_time %= gun_interval_ms;
                if (!p.render.empty())
                    for (const auto &mount : p.render->special_mounts)
                        w.fire_gun(bone_pose(p, mount.bone, c.render_offset).pos, c.forward, c.self);
            }
        }
    } else if (weapon.id == "ECM") {
        if (pressed) {
            // Both rails are taken, so the counter-measure cannot be started again while they
            // reload. The jamming itself begins with the next update, as that step has already run
            // in this one.
            p.special_launchers[0] = p.special_launchers[1] = weapon.reload;
            p.ecm_time = weapon.reload;
            --p.specials;
            p.play_sound(w, 0, vec3(), "ECM");
        }
    } else if (weapon.id == "LAGM") {
        lock_current_target(p, weapon);
    } else if (weapon.id == "QAAM") {
        update_timed_lock(p, dt, can_fire);
    } else if (weapon.id == "SAAM") {
        // The lock has to be refreshed before the missile in flight is steered: a launch clears
        // all locks, and steering on the cleared value would take the target from the missile just
        // fired.
        lock_current_target(p, weapon);
        if (auto guided = p.guided_missile.lock()) {
            if (p.targets.empty() || p.targets.front().locks < 1)
                guided->target.reset();
            else
                guided->target = p.targets.front().target;
        }
    } else if (weapon.id == "UGB" || weapon.id == "GPB") {
        if (weapon.id == "GPB")
            lock_current_target(p, weapon);
        if (pressed)
            drop_bomb(p, w, c);
        // The records do not keep bombs alive; one is dropped once its bomb is gone.
        std::erase_if(p.dropped_bombs, [](const bomb_record &r) { return r.weapon.expired(); });
    }

    // Runs before the launch, so a lock gained in this update can still be used by a press in the
    // same update.
    if (weapon.lock_count > 1)
        update_multi_lock(p, dt, can_fire);
    if (pressed && weapon.lock_count > 0 && !p.render.empty() && !p.render->special_mounts.empty())
        launch_salvo(p, w, c);
}

} // namespace

void plane::update(int dt, world &w)
{
    // The steps below use the physics body without checking it again.
    if (!phys)
        return;
    update_context c;
    c.self = weak_from_this().lock();
    c.forward = phys->rot.rotate(vec3::forward());
    c.render_offset = render.empty() ? vec3() : phys->pos - render->model.position;
    // Done before the health check, so a destroyed plane still has its model updated while its
    // weapons and timers stand still.
    update_render(w);
    if (hp <= 0)
        return;

    // Buttons already held when the plane first updates must not count as new presses.
    if (first_frame) {
        first_frame = false;
        prev_controls = controls;
    }
    c.missile_pressed = controls.missile && !prev_controls.missile;

    if (!render.empty()) {
        const float sweep = render->model.get_relative_anim_time(0, anims::id("ngwv"));
        // The wing point slides between the two wingtip positions with the sweep animation: 0
        // gives the forward one, 1 the back one, 0.5 the middle.
        phys->wing_point = render->wingtip_forward + (render->wingtip_back - render->wingtip_forward) * sweep;
    }

    update_targets(w);

    if (controls.change_weapon && !prev_controls.change_weapon && special_ready()) {
        special_selected = !special_selected;
        // Locks belong to the weapon that gained them, so a switch clears them, frees the guided
        // missile from its target and cancels a launch still waiting for its animation.
        for (auto &entry : targets)
            entry.locks = 0;
        if (auto guided = guided_missile.lock())
            guided->target.reset();
        missile_bay_time = 0;
        missile_pending = false;
    }

    if (controls.mgun && !render.empty() && !render->guns.empty() && !anim_moving(*this, anims::id("cnug"))) {
        gun_time += dt;
        if (gun_time > gun_interval_ms) {
            // The remainder carries over to keep the average rate: 140 + 16 = 156 fires and leaves
            // 6. A long step still fires once: 140 + 400 = 540 leaves 90.
            gun_time %= gun_interval_ms;
            for (const auto &gun : render->guns)
                w.fire_gun(bone_pose(*this, gun.bone, c.render_offset).pos, c.forward, c.self);
        }
    }

    // Reloads advance before the weapon step, so a rail that becomes ready in this update can fire
    // in it.
    count_down_rails(missile_launchers, missiles, dt);
    count_down_rails(special_launchers, specials, dt);
    update_mount_timers(*this, dt);
    jam_missiles(*this, w);
    if (missile_bay_time > 0)
        missile_bay_time -= dt;
    if (ecm_time > 0)
        ecm_time -= dt;

    if (!special_selected)
        update_standard_missile(*this, w, c);
    else
        update_special(*this, w, c, dt);

    // Swapping after the weapon step means a missile launched in this update still goes to the old
    // current target; the new one is considered for a lock from the next update.
    update_target_switch(*this, dt);
    // Must stay last: the press checks above compare against the controls of the previous update.
    prev_controls = controls;
}

} // namespace game
