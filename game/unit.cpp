/*
 * Gives mission units their state and the setters that scripts and the world call. A base unit
 * keeps no position of its own: it reads and writes its render object, so without one it stands at
 * the default position and drops any position or yaw it is given. Orders that only vehicles can
 * follow have empty bodies in the base class. The vehicle versions store path, leader, target and
 * speed, which the per-frame update later turns into movement.
 */
#include "game/unit.h"

#include "game/world.h"

#include "engine/log/log.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace game {

namespace {

constexpr float kmh_to_ms = 0.2777778f;

} // namespace

zuk_math::vec3 unit::get_pos() const { return render.empty() ? zuk_math::vec3() : render->model.position - model_offset; }

zuk_math::quat unit::get_rot() const { return render.empty() ? zuk_math::quat() : render->model.rotation; }

std::wstring unit::get_name() const { return name; }

bool unit::is_target() const { return align == align_target; }

// Both arguments are ignored: the answer depends on this unit's side alone. A vehicle's target
// search asks it about planes, so ally and neutral vehicles pick none by themselves.
bool unit::is_ally(const std::shared_ptr<object> &, world &) const { return align == align_ally || align == align_neutral; }

void unit::take_damage(int damage, world &w, bool)
{
    // A unit hidden by set_active(false) loses hit points too, but reaching 0 then sets off no
    // explosion and leaves exploded false.
    hp = reduce_hp(hp, damage);
    // The visible flag marks a unit that has not yet blown up.
    if (hp <= 0 && !render.empty() && render->visible) {
        w.spawn_explosion(get_pos(), 30, true);
        render->visible = false;
        exploded = true;
    }
}

void unit::set_active(bool is_active)
{
    active = is_active;
    // A unit that blew up stays hidden: shown again, it would blow up again at its next hit.
    if (!render.empty())
        render->visible = is_active && !exploded;
}

void unit::set_path(const shared_list<zuk_math::vec3> &, bool) {}
void unit::set_follow(const std::shared_ptr<object> &) {}
void unit::set_target(const std::shared_ptr<object> &) {}
void unit::set_target_search(int) {}
void unit::set_align(int value) { align = value; }
void unit::set_name(const std::wstring &value) { name = value; }

void unit::set_pos(const zuk_math::vec3 &point)
{
    if (!render.empty())
        render->model.position = point + model_offset;
}

void unit::set_yaw(float degrees)
{
    if (render.empty())
        return;
    // A quaternion takes half the angle, in radians: 90 degrees gives h = 0.785, so y and w are
    // both 0.707. Pitch and roll are overwritten with none.
    const float h = degrees / 57.295776f * 0.5f;
    render->model.rotation = zuk_math::quat(0, std::sin(h), 0, std::cos(h));
}

void unit::set_speed(float) {}
void unit::set_speed_limit(float) {}
bool unit::get_active() const { return active; }
int unit::get_align() const { return align; }

bool unit::is_ally_unit(const std::shared_ptr<unit> &other) const
{
    if (!other)
        return false;
    if (align == align_neutral || other->align == align_neutral)
        return true;
    // Target and enemy count as one side; only ally against either of them is hostile.
    if (align != other->align && (align == align_ally || other->align == align_ally))
        return false;
    return true;
}

void unit::set_model(const char *model_id, float offset, renderer::world &render_world)
{
    if (!model_id) {
        zuk_log::log_printf("unit: no model id\n");
        return;
    }
    renderer::object_proxy made = render_world.add_object(model_id);
    if (made.get() != render.get())
        render = made;
    // The render position is not adjusted to the new offset, so set_pos has to follow for the unit
    // to stand where intended.
    model_offset.y = offset;
    if (!render.empty())
        render->visible = active && !exploded;
}

void unit::update(int, world &) {}

bool unit_object::is_targetable(bool, bool ground) const { return hp > 0 && ground; }

// Kinds 1 and 3 look for air targets, 2 and 3 for ground targets; 0 turns off the vehicle's own
// search.
int vehicle_kind(const std::string &ai)
{
    if (ai == "air_to_air")
        return 1;
    if (ai == "air_to_ground")
        return 2;
    if (ai == "air_multirole")
        return 3;
    return 0;
}

std::vector<unit_weapon> make_weapons(const object_info &type, model_cache *models)
{
    std::vector<unit_weapon> made;
    for (const auto &[id, model_name] : type.weapons) {
        unit_weapon &weapon = made.emplace_back();
        weapon.info = weapon_information(id, model_name);
        if (models)
            weapon.model = models->get("w_" + model_name);
    }
    return made;
}

unit_vehicle::unit_vehicle(const object_info &type_record) : unit_vehicle(type_record, make_weapons(type_record, nullptr))
{
}

unit_vehicle::unit_vehicle(const object_info &type_record, std::vector<unit_weapon> weapons_made)
    : type(type_record), kind(vehicle_kind(type_record.ai)), weapons(std::move(weapons_made))
{
}

zuk_math::vec3 unit_vehicle::get_vel() const { return velocity; }

// A weapon with both flags set, or neither, passes the side checks. Until the first update
// decides, ground is true even for an aircraft.
bool unit_vehicle::is_targetable(bool air, bool ground_weapon) const
{
    if (hp <= 0 || !active)
        return false;
    // A weapon restricted to one side cannot aim at the other.
    if (ground && air && !ground_weapon)
        return false;
    if (!ground && ground_weapon && !air)
        return false;
    return true;
}

float unit_vehicle::get_hit_radius() const { return type.hit_radius; }

void unit_vehicle::set_path(const shared_list<zuk_math::vec3> &points, bool loop) { path = vehicle_path(points, loop); }

// The count is read from the member, since the parameter has been moved from; points must
// therefore stay declared before remaining.
vehicle_path::vehicle_path(shared_list<zuk_math::vec3> points_, bool loop_)
    : points(std::move(points_)), remaining(points.size()), loop(loop_)
{
}

void vehicle_path::pop_front()
{
    if (remaining == 0)
        return;
    // With three points, next runs 0, 1, 2, 0. On a loop remaining stays 3, so the path never
    // becomes empty.
    next = next + 1 == points.size() ? 0 : next + 1;
    if (!loop)
        --remaining;
}

// Held weakly, so following does not keep the leader alive. The place in formation is worked out
// only on the first update, from a leader set before it.
void unit_vehicle::set_follow(const std::shared_ptr<object> &leader) { follow = leader; }
void unit_vehicle::set_target(const std::shared_ptr<object> &new_target) { target = new_target; }
void unit_vehicle::set_target_search(int mode) { target_search = mode; }

void unit_vehicle::set_speed(float kmh)
{
    if (!std::isfinite(kmh)) {
        zuk_log::log_printf("unit: speed %f is not a number, ignored\n", static_cast<double>(kmh));
        return;
    }
    const float upper = std::min(type.speed.max, speed_limit);
    // The type's minimum is applied last and wins over a lower limit: minimum 50 and limit 40 give
    // 50 m/s.
    const float speed = std::max(type.speed.min, std::min(kmh * kmh_to_ms, upper));
    const float length = velocity.length();
    const zuk_math::vec3 direction = length < 1e-6f ? zuk_math::vec3(1, 0, 0) : velocity * (1.0f / length);
    velocity = direction * speed;
}

void unit_vehicle::set_speed_limit(float kmh)
{
    if (!std::isfinite(kmh)) {
        zuk_log::log_printf("unit: speed limit %f is not a number, ignored\n", static_cast<double>(kmh));
        return;
    }
    speed_limit = kmh * kmh_to_ms;
    const float speed = velocity.length();
    // Converted back because set_speed takes km/h: at 250 m/s, a limit of 720 km/h is stored as
    // 200 m/s and slows the vehicle to that at once.
    set_speed((speed < speed_limit ? speed : speed_limit) / kmh_to_ms);
}

} // namespace game
