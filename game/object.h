#pragma once
// Everything in a match that can be aimed at or damaged: the aircraft and the mission units.
// Objects are made by the world and always held through shared pointers made for their
// concrete class; missiles, weapons and scripts hold weak references. Game thread only.

#include "engine/math/quat.h"
#include "engine/math/vec3.h"

#include <cstdint>
#include <memory>
#include <string>

namespace game {

class world;

class object {
public:
    virtual ~object() = default;

    virtual zuk_math::vec3 get_pos() const;                // (0, 0, 0)
    virtual zuk_math::vec3 get_vel() const;                // (0, 0, 0)
    virtual zuk_math::quat get_rot() const;                // identity
    virtual std::wstring get_player_name() const;          // empty
    virtual std::wstring get_name() const;                 // empty
    // A mission target.
    virtual bool is_target() const;
    // Whether a weapon with these target flags may aim at it.
    virtual bool is_targetable(bool air, bool ground) const;
    // True when `other` must not attack or damage this object.
    virtual bool is_ally(const std::shared_ptr<object> &other, world &w) const;
    // Lowers the hit points, never below 0. `local`: the hit was decided on this machine.
    virtual void take_damage(int damage, world &w, bool local);
    virtual float get_hit_radius() const;                  // 0

    int32_t hp = 0;      // 0 or less: destroyed
    int32_t max_hp = 0;  // restored on respawn (planes), set at creation (units)
};

// Hit points after `damage`: never negative, never wrapping; a damage below 1 takes nothing.
int32_t reduce_hp(int32_t hp, int damage);

} // namespace game
