#pragma once
// Missiles, bombs and gun bullets, with their constants from "Arms/ArmsParam.txt".

#include "phys/object.h"

#include "engine/math/vec3.h"

#include <string>

class text_params;

namespace phys {

// Falls freely for a while after launch, then ignites, turns toward `target_dir` at a limited
// rate and accelerates up to its top speed.
class missile : public object {
public:
    // Constants of weapon `name` from the weapon parameters; an absent key gives 0.
    void load_params(const std::string &name);
    // One step of `dt` milliseconds.
    void update(int dt);

    int no_accel_time = 0;      // milliseconds of free fall left
    float gravity = 0;          // m/s2, during free fall
    float accel = 0;            // m/s2
    float speed_init = 0;       // m/s, added along the nose at ignition
    float speed_max = 0;        // m/s
    bool started = false;       // ignition done
    float rot_ang_max = 0;      // radians per second
    float rot_ang_max_low = 0;  // radians per second (kept for the game)
    float rot_ang_max_hi = 0;   // radians per second (kept for the game)
    zuk_math::vec3 target_dir;  // where the game wants it to fly
};

// Falls under its own gravity.
class bomb : public object {
public:
    float gravity = 0;  // m/s2
};

// A gun bullet on its ballistic path.
struct bullet {
    zuk_math::vec3 pos;
    zuk_math::vec3 vel;  // m/s
    int time_ms = 0;     // milliseconds of flight left
};

// The weapon parameters of "Arms/ArmsParam.txt", read once through the current resources
// provider on first use.
const text_params &get_arms_params();
// Their float "." + weapon + ".action." + key, 0 when absent.
float get_arms_param(const std::string &weapon, const char *key);

} // namespace phys
