// The HUD feed of the player's plane: alert sounds, flight data, weapon state, reload gauges,
// the bomb mark and the marks of missiles, targets, allies and counter-measure zones.

#include "game/plane.h"

#include "game/angle_2d.h"
#include "game/world.h"

#include "engine/math/scalar.h"
#include "renderer/gui/hud.h"

#include <cmath>

namespace game {

// The angle between two directions in radians, from 0 to pi: (1, 0) against (0, 1) has a dot
// product of 0 and gives pi/2. Neither vector has to be of unit length.
float angle_2d(zuk_math::vec2 a, zuk_math::vec2 b)
{
    // A vector too short to have a direction counts as (1, 0), which avoids a division by zero.
    auto unit = [](zuk_math::vec2 v) {
        const float len = std::sqrt(v.x * v.x + v.y * v.y);
        return len < 1e-6f ? zuk_math::vec2{1, 0} : zuk_math::vec2{v.x / len, v.y / len};
    };
    a = unit(a);
    b = unit(b);
    const float d = a.x * b.x + a.y * b.y;
    // Rounding can carry the dot product of unit vectors just past 1.
    return std::acos(std::fmin(std::fmax(d, -1.0f), 1.0f));
}

namespace {

using zuk_math::vec3;

constexpr float near_missile_dist = 1000;
constexpr float gun_reticle_dist = 1500;
constexpr float bomb_mark_size = 80;
constexpr float aim_dist = 1000;
constexpr int gauge_layer_base = 406;
constexpr int gauge_element_alt = 417;
constexpr int gauge_element = 422;

// 1 when ready, less while the rail reloads; a weapon without a reload time is always ready.
float gauge_value(int32_t rail, int reload)
{
    if (reload <= 0)
        return 1;
    // A rail with 1500 ms left of a 6000 ms reload shows 0.75.
    return 1 - static_cast<float>(rail) / static_cast<float>(reload);
}

// Only the current target counts; locks on later entries do not. The empty test has to come first
// because front() needs an element.
bool first_locked(const plane &p) { return !p.targets.empty() && p.targets.front().locks > 0; }

void update_bomb_mark(plane &p, world &w, gui::hud &h, const vec3 &forward)
{
    vec3 mark;
    bool on_hud = true;
    // A locked "GPB" is marked on its target. In every other case the mark is the point where a
    // bomb released now would come down.
    if (p.special.id == "GPB" && first_locked(p)) {
        if (auto target = p.targets.front().target.lock()) {
            mark = target->get_pos();
            h.ground_mark.color = gui::color_red;
        } else {
            // The target is gone: the HUD keeps its last mark.
            on_hud = false;
        }
    } else {
        const vec3 pos = p.phys->pos;
        // The bomb starts with the plane's own velocity plus its launch speed along the nose.
        const vec3 v = p.phys->vel + forward * p.special.speed_init;
        const float ground = w.get_height(pos.x, pos.z, false);
        const float g = p.special.gravity;
        // The term under the root when solving height + v.y * t - g * t * t / 2 = 0 for the fall
        // time. With g 10, a height of 500 and level flight it is 10000, so t is 10 s, and 200 m/s
        // of forward speed puts the mark 2000 m ahead. The ground is taken as level at the height
        // below the plane.
        const float under = 2 * g * (pos.y - ground) + v.y * v.y;
        // Without gravity, or when the bomb could never come down to the ground, the mark
        // stays under the plane.
        const float t = g > 0 && under >= 0 ? (std::sqrt(under) + v.y) / g : 0.0f;
        mark = {pos.x + v.x * t, ground, pos.z + v.z * t};
        h.ground_mark.color = gui::color_green;
    }
    if (on_hud) {
        h.ground_mark.position = mark;
        h.ground_mark.size = bomb_mark_size;
        h.show_marks = true;
    }
    // The newest bomb keeps the mark computed in this frame; clearing the flag stops later frames
    // from moving it along with the plane.
    if (!p.dropped_bombs.empty() && p.dropped_bombs.back().mark_pending) {
        p.dropped_bombs.back().mark = mark;
        p.dropped_bombs.back().mark_pending = false;
    }
}

void update_launchers(const plane &p, gui::hud &h)
{
    const weapon_information &weapon = p.special;
    auto &slots = h.missile_slots;
    const bool rail0 = p.special_launchers[0] <= 0;
    const bool rail1 = p.special_launchers[1] <= 0;
    // One slot stands for each rail, and rail 0 goes first: slot 1 gets its lock flag only while
    // rail 0 reloads. With a lock, 800 ms left on rail 0 and rail 1 ready, the slots become
    // {false, false} and {true, true}.
    if (weapon.lock_count == 1 || weapon.id == "GPB") {
        const bool locked = first_locked(p);
        if (!slots.empty())
            slots[0] = {locked && rail0, rail0};
        if (slots.size() > 1)
            slots[1] = {locked && !rail0 && rail1, rail1};
    } else if (weapon.lock_count > 1) {
        // One target may hold several locks, so slots are filled from the sum over the list, not
        // from the number of targets.
        int64_t total = 0;
        for (const auto &e : p.targets)
            total += e.locks;
        // All slots depend on rail 0 here. With a lock count of 4, 2 locks, 3 rounds and rail 0
        // ready, slots 0 and 1 are {true, true}, slot 2 is {false, true} and slot 3 is {false,
        // false}.
        for (int32_t i = 0; i < weapon.lock_count && static_cast<size_t>(i) < slots.size(); ++i)
            slots[static_cast<size_t>(i)] = {i < total && rail0, rail0 && i < p.specials};
    }
}

void change_weapon(plane &p, world &w, gui::hud &h)
{
    const char *cue = p.special_selected ? "HUD_WEP_CHANGE" : "HUD_WEP_CHANGE_NORMAL";
    if (w.sound_world && w.sound_common.has(cue))
        w.sound_world->play_2d(1.0f, w.sound_common.get(cue, 0), false);
    h.slot_layer_alt = gauge_element_alt;
    h.slot_layer = gauge_element;
    if (p.special_selected) {
        const weapon_information &weapon = p.special;
        h.set_weapon(weapon.id.c_str(), 1);
        const bool single = weapon.id == "MGP" || weapon.id == "ECM";
        // At least two slots, one per rail, even for a lock count of 1; a lock count of 4 gives
        // four.
        h.missile_slots.resize(single ? 1 : static_cast<size_t>(std::max(weapon.lock_count, 2)));
        if (weapon.id == "SAAM")
            h.set_saam(std::acos(std::fmin(std::fmax(weapon.lock_cos, -1.0f), 1.0f)), true);
    } else {
        h.set_weapon(p.missile.id.c_str(), 0);
        // With no slots left, update_launchers writes nothing while the standard missile is
        // selected.
        h.missile_slots.clear();
        h.set_saam(0, false);
        h.special_mark = false;
    }
}

void update_gauges(const plane &p, gui::hud &h)
{
    const int layer = h.weapon_mode + gauge_layer_base;
    if (!p.special_selected) {
        h.aircraft.set_value(layer, 0, gauge_value(p.missile_launchers[0], p.missile.reload));
        h.aircraft.set_value(layer, 1, gauge_value(p.missile_launchers[1], p.missile.reload));
        return;
    }
    const weapon_information &weapon = p.special;
    if (weapon.lock_count > 1) {
        // The gauges share rail 0's reload, and those beyond the remaining rounds stay empty: half
        // reloaded with 2 rounds and a lock count of 4 gives 0.5, 0.5, 0, 0.
        const float value = gauge_value(p.special_launchers[0], weapon.reload);
        for (int32_t i = 0; i < weapon.lock_count; ++i)
            h.aircraft.set_value(layer, i, i < p.specials ? value : 0.0f);
        return;
    }
    h.aircraft.set_value(layer, 0, gauge_value(p.special_launchers[0], weapon.reload));
    h.aircraft.set_value(layer, 1, gauge_value(p.special_launchers[1], weapon.reload));
}

void add_marks(plane &p, world &w, gui::hud &h)
{
    h.targets.clear();
    for (const auto &m : w.missiles)
        if (m && m->phys)
            h.add_missile(m->phys->rot.get_euler().y, m->phys->pos);

    for (size_t i = 0; i < p.targets.size(); ++i) {
        const auto o = p.targets[i].target.lock();
        if (!o)
            continue;
        const bool ground = o->is_targetable(false, true);
        const bool locked = p.targets[i].locks > 0;
        // Air targets use 0 and 1, ground targets 3 and 4, the higher one when locked; the allies
        // added below use 2 for air and 5 for ground.
        const int state = ground ? (locked ? 4 : 3) : (locked ? 1 : 0);
        // Rank 2 goes to the entry that a short press of the change-target button would swap to
        // the front.
        const int rank = i == 0 ? 1 : (i == 1 ? 2 : 0);
        h.add_target(o->get_name(), o->get_player_name(), o->get_pos(), o->get_rot().get_euler().y, state, rank,
                     o->is_target());
    }

    if (!p.targets.empty() && !p.targets.front().target.expired()) {
        const vec3 d = p.targets.front().target.lock()->get_pos() - p.phys->pos;
        const float len = d.length();
        h.target_dir = len < 1e-6f ? vec3{1, 0, 0} : d / len;
        h.has_target_dir = true;
    } else {
        h.target_dir = vec3();
        h.has_target_dir = false;
    }

    // Gives null instead of throwing when no shared pointer owns the plane; the unit loop below
    // then adds nothing.
    const auto self = p.weak_from_this().lock();
    h.jammers.clear();
    for (const auto &other : w.planes) {
        if (!other)
            continue;
        // Neither side nor hit points matter here, so the player's own active counter-measure is
        // listed too.
        if (other->special.id == "ECM" && other->ecm_time > 0)
            h.jammers.push_back(other->get_pos());
        if (other != self && w.is_ally_fn && w.is_ally_fn(self, other) && other->hp > 0)
            h.add_target(other->get_name(), other->get_player_name(), other->get_pos(),
                         other->get_rot().get_euler().y, 2, 0, other->is_target());
    }
    for (const auto &u : w.units) {
        if (!u || u->hp <= 0 || !self || !u->is_ally(self, w))
            continue;
        h.add_target(u->get_name(), u->get_player_name(), u->get_pos(), u->get_rot().get_euler().y,
                     u->is_targetable(false, true) ? 5 : 2, 0, u->is_target());
    }
}

} // namespace

void plane::update_hud(world &w, gui::hud &h)
{
    if (!phys)
        return;
    bool near = false;
    // Each vector runs from a missile to this plane, so its length is the missile's distance.
    for (const vec3 &v : incoming)
        near = near || v.length() < near_missile_dist;
    const bool locked = first_locked(*this);
    // The two missile alerts exclude each other: with missiles at 3000 and 800, only the near one
    // sounds. The alerts are updated before the return for a dead plane, so they can still be
    // switched off after its death.
    set_alert_sound(w, !incoming.empty() && !near, "HUD_MSL_ALERT");
    set_alert_sound(w, near, "HUD_MSL_ALERT_NEAR");
    set_alert_sound(w, !special_selected && locked, "HUD_MSL_LOCK_ON");
    set_alert_sound(w, special_selected && special.lock_count == 1 && locked, "HUD_SP_LOCK_ON");

    // The flag still holds the previous update's value, so this runs once when the plane is back
    // alive; it must stay ahead of the assignment below.
    if (hp > 0 && h.hidden)
        for (auto &slot : h.missile_slots)
            slot = {false, true};
    h.hidden = hp <= 0;
    if (hp <= 0)
        return;

    const vec3 forward = phys->rot.rotate(vec3::forward());
    h.aim_point = phys->pos + forward * aim_dist;
    h.position = phys->pos;
    h.angles = phys->rot.get_euler();
    h.afterburner = phys->boost_timer >= phys->params.boost_time;
    // A mission may place the plane anywhere: the readouts saturate instead of overflowing.
    h.speed = static_cast<int32_t>(zuk_math::truncate_within(phys->vel.length() * 3.6f, INT32_MIN, INT32_MAX));
    h.altitude = static_cast<int32_t>(zuk_math::truncate_within(phys->pos.y, INT32_MIN, INT32_MAX));
    h.jammed = jammed;
    h.external_view = !render.empty() && render->cockpit_view != 0;
    h.alerts.clear();
    for (const vec3 &v : incoming)
        h.alerts.push_back(-angle_2d({v.x, v.z}, {forward.x, forward.z}));

    if (special.id == "SAAM") {
        h.saam_locked = locked;
        // Solid only while the lock holds and the last launched missile still exists.
        h.saam_solid = locked && !guided_missile.expired();
    } else if (special.id == "MGP") {
        h.special_mark = special_selected && controls.missile;
    } else if (special_selected && (special.id == "UGB" || special.id == "GPB")) {
        update_bomb_mark(*this, w, h, forward);
    }
    // Rebuilt after update_bomb_mark, so a bomb dropped since the last update already has its
    // mark.
    h.ring_marks.clear();
    for (const auto &b : dropped_bombs)
        h.add_ring_mark(bomb_mark_size, b.mark);

    // Runs before change_weapon, so the slots may still have the previous weapon's count; the size
    // checks inside cover that.
    update_launchers(*this, h);
    h.ammo = special_selected ? specials : missiles;
    h.gun_range = controls.mgun || (!targets.empty() && targets.front().dist < gun_reticle_dist);

    // The HUD's mode lags behind the plane's selection until this call, so the cue and the slot
    // resize happen on a switch and not in every frame.
    if (special_selected != (h.weapon_mode != 0))
        change_weapon(*this, w, h);
    update_gauges(*this, h);
    add_marks(*this, w, h);
}

} // namespace game
