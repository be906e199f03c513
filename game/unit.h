#pragma once
// Mission units: scenery that cannot be hit (unit), static targets (unit_object) and moving
// ground or air vehicles (unit_vehicle) with their weapons. The world creates them from the
// objects.xml entries; missions drive them through the script. Game thread only.

#include "game/data_tables.h"
#include "game/object.h"
#include "game/shared_list.h"
#include "game/weapon_information.h"

#include "containers/fhm_mesh.h"
#include "renderer/world.h"

#include <memory>
#include <string>
#include <vector>

namespace game {

// Who a unit sides with, as the mission script names it.
enum unit_align : int32_t { align_target = 0, align_enemy = 1, align_ally = 2, align_neutral = 3 };
// Which objects a vehicle may pick as its target by itself.
enum target_search_mode : int32_t { search_all = 0, search_player = 1, search_none = 2 };

// The way points a vehicle has still to reach: the path it shares with every vehicle sent
// along it, and how far along it this vehicle is. On a loop a reached point comes again last.
class vehicle_path {
public:
    vehicle_path() = default;
    vehicle_path(shared_list<zuk_math::vec3> points, bool loop);

    bool empty() const { return remaining == 0; }
    size_t size() const { return remaining; }
    // The destination; the path must not be empty.
    const zuk_math::vec3 &front() const { return points[next]; }
    // The destination is reached: the next point becomes it.
    void pop_front();

private:
    shared_list<zuk_math::vec3> points;
    size_t next = 0;
    size_t remaining = 0;
    bool loop = false;
};

class unit : public object {
public:
    unit() = default;

    zuk_math::vec3 get_pos() const override;       // render position minus the model offset
    zuk_math::quat get_rot() const override;       // the render object's rotation
    std::wstring get_name() const override;
    bool is_target() const override;                // align "target"
    bool is_ally(const std::shared_ptr<object> &other, world &w) const override;  // "ally" or "neutral"
    // Lowers the hit points; at 0 a visible unit explodes and is hidden, once in its life.
    void take_damage(int damage, world &w, bool local) override;

    // Also shows or hides the render object; a unit that exploded is never shown again.
    virtual void set_active(bool is_active);
    virtual void set_path(const shared_list<zuk_math::vec3> &points, bool loop);
    virtual void set_follow(const std::shared_ptr<object> &leader);
    virtual void set_target(const std::shared_ptr<object> &target);
    virtual void set_target_search(int mode);
    virtual void set_align(int value);
    virtual void set_name(const std::wstring &value);
    // Render position = point + model offset; nothing without a render object.
    virtual void set_pos(const zuk_math::vec3 &point);
    // Rotation about the vertical axis, in degrees.
    virtual void set_yaw(float degrees);
    // Speeds in km/h; only vehicles move.
    virtual void set_speed(float kmh);
    virtual void set_speed_limit(float kmh);
    virtual bool get_active() const;
    virtual int get_align() const;
    // Whether the two units are on the same side.
    virtual bool is_ally_unit(const std::shared_ptr<unit> &other) const;
    // A render object of the served model id, placed `offset` above the unit's position.
    virtual void set_model(const char *model_id, float offset, renderer::world &render_world);
    // Once a frame while active (a vehicle's body comes with the vehicle behaviour).
    virtual void update(int dt, world &w);

    bool active = true;
    renderer::object_proxy render;   // may be empty
    zuk_math::vec3 model_offset;     // only its vertical part is ever set
    int32_t align = align_target;
    std::wstring name;
    bool exploded = false;
};

// A static unit that can be hit.
class unit_object : public unit {
public:
    bool is_targetable(bool air, bool ground) const override;  // alive and `ground`
};

// One weapon of a vehicle, in the order of its type's weapon list.
struct unit_weapon {
    weapon_information info;
    // "w_" + the weapon's model name, shared by every unit of the type; null without a
    // world to draw in.
    std::shared_ptr<const fhm_mesh> model;
    int32_t reload = 0;  // ms; may fire at 0 or less
};

// The weapons a vehicle of `type` starts with: one per (id, model) of its list, in order, with
// its model from `models` when given.
std::vector<unit_weapon> make_weapons(const object_info &type, model_cache *models);

class unit_vehicle : public unit {
public:
    // From an objects.xml type: starts active, on no path, with no leader or target; one
    // weapon per (id, model) of the type, without a model.
    explicit unit_vehicle(const object_info &type);
    // The same with the type's weapons already made, models included: the world makes them
    // once per type.
    unit_vehicle(const object_info &type, std::vector<unit_weapon> weapons);

    zuk_math::vec3 get_vel() const override;
    bool is_targetable(bool air, bool ground) const override;
    float get_hit_radius() const override;
    void set_path(const shared_list<zuk_math::vec3> &points, bool loop) override;
    void set_follow(const std::shared_ptr<object> &leader) override;
    void set_target(const std::shared_ptr<object> &target) override;
    void set_target_search(int mode) override;
    // Clamped to the type's speed range and the speed limit; direction kept (+x from rest).
    void set_speed(float kmh) override;
    void set_speed_limit(float kmh) override;
    // The per-frame behaviour; its body comes with the vehicle behaviour and is empty so far.
    void update(int dt, world &w) override;

    vehicle_path path;                  // remaining way points; the first is the destination
    bool ground = true;                 // decided again on the first update
    std::weak_ptr<object> target;
    int32_t target_search = search_all;
    std::weak_ptr<object> follow;
    bool first_update = true;
    zuk_math::vec3 velocity;            // m/s
    zuk_math::vec3 formation_offset;    // in the leader's frame
    object_info type;
    float speed_limit = 9000;           // m/s
    int32_t kind = 0;                   // 1 air-to-air, 2 air-to-ground, 3 multirole, 0 none
    std::vector<unit_weapon> weapons;
};

// The vehicle kind of an objects.xml "ai" value (exact comparison).
int vehicle_kind(const std::string &ai);

} // namespace game
