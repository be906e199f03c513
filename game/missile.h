#pragma once
// Weapons in flight. A missile is steered before each physics step and fused after it; a
// bomb falls under the physics and explodes through the world's bomb hit callback. Both are
// made by the world's weapon operations and swept once spent. Game thread only.

#include "game/network_interface.h"
#include "game/object.h"

#include "phys/weapons.h"
#include "renderer/world.h"

#include <memory>

namespace game {

class world;

// Guidance kinds, from the weapon id.
enum missile_kind : int { missile_plain = 0, missile_saam = 1, missile_4agm = 2, missile_lagm = 3 };

// A missile's target: a weak handle, with the address it was set to beside it. The per-frame
// paths read a target that someone still holds through the address, without taking and
// dropping a counted handle (two atomic operations) for every missile.
class target_ref {
public:
    target_ref() = default;
    template <typename T> target_ref(const std::shared_ptr<T> &o) : weak(o), held(o.get()) {}
    template <typename T> target_ref(const std::weak_ptr<T> &o) : target_ref(o.lock()) {}

    void reset()
    {
        weak.reset();
        held = nullptr;
    }
    bool expired() const { return weak.expired(); }
    std::shared_ptr<object> lock() const { return weak.lock(); }
    // The target while someone holds it, else null. Valid until its last holder lets go: the
    // world's lists keep planes and units to the next removal sweep.
    object *get_held() const { return weak.expired() ? nullptr : held; }
    operator const std::weak_ptr<object> &() const { return weak; }

private:
    std::weak_ptr<object> weak;
    object *held = nullptr;
};

class missile {
public:
    // Before the physics step: the target direction of the physical missile, and the report
    // to the target's incoming list.
    void update_guidance(int dt, world &w);
    // After the physics step: the render missile follows the physics, the lifetime counts
    // down and the proximity fuse runs.
    void update(int dt, world &w);

    bool is_remote() const { return net && !net->local; }

    // What every frame reads comes first, so that it shares as few cache lines as it can: the
    // removal sweep reads the time left and the network record.
    int time_left = 0;                  // ms; spent at 0 or below
    int kind = missile_plain;
    float homing_cos = 1;
    float radius = 20;                  // blast radius
    std::shared_ptr<net_missile> net;   // empty offline
    std::shared_ptr<phys::missile> phys;
    renderer::missile_proxy render;
    target_ref target;                  // empty or expired: unguided
    float damage = 80;
    std::weak_ptr<object> owner;
};

class bomb {
public:
    std::shared_ptr<phys::bomb> phys;
    renderer::object_proxy render;
    std::weak_ptr<object> owner;
    float radius = 80;
    float damage = 160;
    bool exploded = false;
};

// The guidance kind of a weapon id (exact comparison).
int missile_kind_of(const char *weapon_id);

} // namespace game
