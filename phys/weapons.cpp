/*
 * Looks up weapon constants in one shared table and flies a missile with them. load_params copies
 * them into the missile in metres, radians and milliseconds, so update never reads the table.
 * While no_accel_time lasts, update only applies gravity; afterwards it steers the nose toward
 * target_dir and lays the whole velocity along it. Without load_params, or with a name the table
 * lacks, speed_max is 0 and the powered missile stands still.
 */
#include "phys/weapons.h"

#include "containers/text_params.h"
#include "engine/math/scalar.h"

#include <algorithm>
#include <cmath>

namespace phys {

namespace {

constexpr float kmh_to_ms = 0.2777778f;
constexpr float deg_to_rad = 0.017453292f;

// Into [-pi, pi).
float wrap_angle(float d)
{
    using zuk_math::pi;
    // fmod keeps the sign of its first argument, hence the two cases below: 350 degrees becomes
    // 530, leaves 170 and ends as -10.
    float r = std::fmod(d + pi, 2 * pi);
    return r < 0 ? r + pi : r - pi;
}

} // namespace

const text_params &get_arms_params()
{
    static const text_params params("Arms/ArmsParam.txt");
    return params;
}

float get_arms_param(const std::string &weapon, const char *key)
{
    const text_params &params = get_arms_params();
    auto found = params.floats.find("." + weapon + ".action." + key);
    return found == params.floats.end() ? 0.0f : found->second;
}

void missile::load_params(const std::string &name)
{
    no_accel_time = static_cast<int>(get_arms_param(name, "noAcceleTime") * 1000);
    accel = get_arms_param(name, "accele") * kmh_to_ms;
    speed_init = get_arms_param(name, "speedInit") * kmh_to_ms;
    speed_max = get_arms_param(name, "speedMax") * kmh_to_ms;
    gravity = get_arms_param(name, "gravity");
    rot_ang_max = get_arms_param(name, "rotAngMax") * deg_to_rad;
    rot_ang_max_hi = get_arms_param(name, "rotAngMaxHi") * deg_to_rad;
    rot_ang_max_low = get_arms_param(name, "rotAngMaxLow") * deg_to_rad;
}

void missile::update(int dt)
{
    const float s = static_cast<float>(dt) * 0.001f;
    // A step is not split: with 10 ms left and dt 16 all of it is free fall, the count ends at -6
    // and ignition waits for the next update.
    if (no_accel_time > 0) {
        // free fall after launch
        no_accel_time -= dt;
        vel.y -= gravity * s;
    } else {
        if (!started) {
            vel += rot.rotate(zuk_math::vec3(0, 0, speed_init));
            started = true;
        }
        zuk_math::vec3 d = target_dir;
        if (!(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z)))
            d = {};
        d.normalize(); // shorter than 1e-6: (1, 0, 0)

        const zuk_math::vec3 euler = rot.get_euler();
        const float p = euler.x, y = euler.y;
        const float ground = d.x * d.x + d.z * d.z;
        const float ty = ground > 1e-12f ? std::atan2(d.x, d.z) : y;
        // Negated because positive pitch turns the nose down.
        const float tp = std::fabs(d.y) > 1e-6f ? -std::atan2(d.y, std::sqrt(ground)) : 0.0f;
        float dy = ty - y;
        float dp = tp - p;
        // At 60 degrees per second and dt 50 each axis turns at most 3 degrees; a limit of 0 lets
        // the nose take the target's direction at once.
        if (rot_ang_max > 1e-6f) {
            const float step = rot_ang_max * s;
            dy = std::clamp(wrap_angle(dy), -step, step);
            dp = std::clamp(wrap_angle(dp), -step, step);
        }

        // yaw about the vertical axis, then pitch about the lateral one, no roll
        const float P = p + dp, Y = y + dy;
        const float sp = std::sin(P * 0.5f), cp = std::cos(P * 0.5f);
        const float sy = std::sin(Y * 0.5f), cy = std::cos(Y * 0.5f);
        rot = zuk_math::quat(cy * sp, sy * cp, -sy * sp, cy * cp);
        // Uses the length of the old velocity, so speed gained in the fall carries over into the
        // new direction.
        const float speed = std::min(speed_max, vel.length() + accel * s);
        vel = rot.rotate(zuk_math::vec3(0, 0, speed));
    }
    pos += vel * s;
}

} // namespace phys
