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
    // to the target's incoming list. `behind` (ms): the step ends that long before the frame
    // the targets have been moved to, so a target is taken where it was then.
    void update_guidance(int dt, world &w, int behind = 0);
    // After the physics step: the render missile follows the physics, the lifetime counts
    // down and the proximity fuse runs.
    void update(int dt, world &w, int behind = 0);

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

// Missiles fly a frame longer than `missile_piece_ms` in equal pieces no longer than that
// (at most `missile_pieces_max` of them), each guided, stepped and fused, so that where a
// missile goes and what it strikes do not depend on the frame rate. A frame up to that
// long is one piece.
constexpr int missile_piece_ms = 20;
constexpr int missile_pieces_max = 16;
// How many pieces a frame of `dt` ms is flown in (1 for a step of 0 or less).
int missile_pieces(int dt);
// The length of piece `i` of `pieces`: they add up to `dt`, the longer ones first.
int missile_piece(int dt, int pieces, int i);
// Every piece of a frame but its last, which the world update flies with everything else:
// guidance, the physics step and the fuse of the missiles in flight, with the targets taken
// where they were `behind` ms before the frame's end.
void fly_missiles(world &w, int piece, int behind);

} // namespace game
