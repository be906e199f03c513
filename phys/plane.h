#pragma once
// One aircraft's physical state and its arcade flight model, driven by the served game's
// per-aircraft parameter file "Player/Behavior/param_p_<name>.bin".

#include "phys/object.h"

#include "engine/math/vec3.h"

#include <string>

namespace phys {

// Speeds in km/h, rates in degrees per second. Comments give the file values (0..182) each
// field receives; fields named `stored_*` are kept for other readers.
struct plane_params {
    // Zeroes the block, then reads the file (4 bytes skipped, then up to 183 little-endian
    // floats; absent values stay 0) and computes the speed-curve reciprocals. False when the
    // file cannot be read (the block stays zero).
    bool load(const std::string &resource_name);

    float hit_points = 0;             // 126: the aircraft's maximum hit points
    float max_speed = 0;              // 127
    float cruise_speed = 0;           // 128
    float stored_129 = 0;             // 129
    float stall_speed = 0;            // 130
    float min_speed = 0;              // 131
    float thrust = 0;                 // 117
    float brake_drag = 0;             // 118
    float boost_time = 0;             // 119: seconds of throttle above 0.3 before the boost acts
    float stored_120_121[2] = {};     // 120, 121
    float boost_factor = 0;           // 122
    float stored_123_125[3] = {};     // 123..125
    float stored_132_134[3] = {};     // 132..134
    float stall_turn = 0;             // 103
    float pitch_positive_factor = 0;  // 104
    float pitch_response = 0;         // 83
    float yaw_response = 0;           // 84
    float roll_response = 0;          // 85
    float stored_92_101[10] = {};     // 92..101
    float stored_105_113[9] = {};     // 105..113
    // 60..69: ten airspeed knots; then 1 / (knot[i+1] - knot[i]), 0 where the knots do not increase
    float speed_curve[19] = {};
    float stored_70_79[10] = {};      // 70..79
    zuk_math::vec3 rate_table[10];    // 0..29: maximum (pitch, yaw, roll) rates, one per knot
    zuk_math::vec3 bank_table[10];    // 30..59: x turns the pitch, y the yaw from bank
    float stored_179_182[4] = {};     // 179..182
    float stored_170_178[9] = {};     // 170..178
    float stored_168 = 0;             // 168
};

class plane : public object {
public:
    // Rates and boost timer to 0; velocity along the nose at the cruise speed.
    void reset_state();
    // One flight-model step of `dt` milliseconds.
    void update(int dt);

    float boost_timer = 0;  // seconds the throttle has been above 0.3, up to params.boost_time
    float pitch_rate = 0;   // degrees per second
    float yaw_rate = 0;
    float roll_rate = 0;
    // In the plane's frame, set by the game: the gun/nose point and a wing tip.
    zuk_math::vec3 collision_point;
    zuk_math::vec3 wing_point;
    // Controls, set by the game every frame.
    float pitch = 0;     // -1..1
    float yaw = 0;       // -1..1
    float roll = 0;      // -1..1
    float throttle = 0;  // 0..1
    float brake = 0;     // 0..1
    plane_params params;
};

} // namespace phys
