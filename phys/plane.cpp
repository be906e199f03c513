#include "phys/plane.h"

#include "engine/memory/memory_reader.h"
#include "engine/resources/resources_provider.h"

#include <algorithm>
#include <cmath>

namespace phys {

namespace {

constexpr int value_count = 183;
// Degrees to radians as the flight model has always used it (not pi / 180).
constexpr float deg = 0.017453333f;
constexpr float kmh_to_ms = 0.2777778f;

bool finite(const zuk_math::vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite(const zuk_math::quat &q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

float finite_or_zero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

void copy(float *to, const float *values, int first, int count)
{
    std::copy(values + first, values + first + count, to);
}

// Turns by `angle` about an axis of the plane's own frame.
void turn(zuk_math::quat &rot, const zuk_math::vec3 &axis, float angle)
{
    rot = rot * zuk_math::quat::from_axis_angle(axis, angle);
}

// Moves `rate` toward `target` by at most `step`.
float approach(float rate, float target, float step)
{
    if (target - rate > step)
        return rate + step;
    if (rate - target > step)
        return rate - step;
    return target;
}

} // namespace

bool plane_params::load(const std::string &resource_name)
{
    *this = plane_params();
    float v[value_count] = {};
    zuk_memory::tmp_buffer_ref file = zuk_resources::read_resource(resource_name.c_str());
    if (!file.empty()) {
        zuk_memory::memory_reader reader(file.get_data(), file.get_size());
        reader.skip(4);
        for (float &value : v)
            value = finite_or_zero(reader.read_float()); // past the end: 0
    }

    hit_points = v[126];
    max_speed = v[127];
    cruise_speed = v[128];
    stored_129 = v[129];
    stall_speed = v[130];
    min_speed = v[131];
    thrust = v[117];
    brake_drag = v[118];
    boost_time = v[119];
    copy(stored_120_121, v, 120, 2);
    boost_factor = v[122];
    copy(stored_123_125, v, 123, 3);
    copy(stored_132_134, v, 132, 3);
    stall_turn = v[103];
    pitch_positive_factor = v[104];
    pitch_response = v[83];
    yaw_response = v[84];
    roll_response = v[85];
    copy(stored_92_101, v, 92, 10);
    copy(stored_105_113, v, 105, 9);
    copy(speed_curve, v, 60, 10);
    copy(stored_70_79, v, 70, 10);
    for (int i = 0; i < 10; ++i) {
        rate_table[i] = {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
        bank_table[i] = {v[30 + 3 * i], v[30 + 3 * i + 1], v[30 + 3 * i + 2]};
    }
    copy(stored_179_182, v, 179, 4);
    copy(stored_170_178, v, 170, 9);
    stored_168 = v[168];

    for (int i = 0; i < 9; ++i) {
        float gap = speed_curve[i + 1] - speed_curve[i];
        // a gap too small to invert would turn the curve lookup into infinities
        speed_curve[10 + i] = gap > 0 ? finite_or_zero(1.0f / gap) : 0.0f;
    }
    return !file.empty();
}

void plane::reset_state()
{
    boost_timer = 0;
    pitch_rate = yaw_rate = roll_rate = 0;
    vel = rot.rotate(zuk_math::vec3(0, 0, 1)) * (params.cruise_speed * kmh_to_ms);
    if (!finite(vel))
        vel = {};
}

void plane::update(int dt)
{
    // The state before the step: a step that would leave a non-finite value (absurd parameter
    // or control values) is undone rather than let NaN or infinity into the world.
    const zuk_math::vec3 old_pos = pos, old_vel = vel;
    const zuk_math::quat old_rot = rot;
    const float old_rates[3] = {pitch_rate, yaw_rate, roll_rate};
    const float old_boost = boost_timer;

    const plane_params &p = params;
    const float s = static_cast<float>(dt) * 0.001f;
    const float c_pitch = finite_or_zero(pitch), c_yaw = finite_or_zero(yaw), c_roll = finite_or_zero(roll);
    const float c_throttle = finite_or_zero(throttle), c_brake = finite_or_zero(brake);

    // 1. km/h from here on
    vel *= 3.6f;
    const float speed = vel.length();

    // 2. position on the speed curve
    const float *knot = p.speed_curve;
    const float *reciprocal = p.speed_curve + 10;
    float k = 0;
    if (speed < knot[0]) {
        k = 0;
    } else if (speed >= knot[9]) {
        k = 10;
    } else {
        for (int i = 8; i >= 0; --i) {
            if (speed >= knot[i]) {
                k = static_cast<float>(i) + (speed - knot[i]) * reciprocal[i];
                break;
            }
        }
    }
    if (!std::isfinite(k))
        k = 0;
    k = std::clamp(k, 0.0f, 10.0f);
    const int index = static_cast<int>(std::floor(k));
    const float f = k - static_cast<float>(index);
    auto curve = [&](const zuk_math::vec3 *table) {
        if (index >= 9)
            return table[9];
        return table[index] * (1 - f) + table[index + 1] * f;
    };

    // 3, 4. rates toward their targets, or back to 0 while the control is idle
    const zuk_math::vec3 r_max = curve(p.rate_table);
    if (std::fabs(c_roll) > 0.001f)
        roll_rate = approach(roll_rate, c_roll * r_max.z, p.roll_response * std::fabs(c_roll) * s * 100);
    else
        roll_rate = approach(roll_rate, 0, p.roll_response * s * 40);
    if (std::fabs(c_yaw) > 0.001f)
        yaw_rate = approach(yaw_rate, -(c_yaw * r_max.y), p.yaw_response * std::fabs(c_yaw) * s * 50);
    else
        yaw_rate = approach(yaw_rate, 0, p.yaw_response * s * 10);
    if (std::fabs(c_pitch) > 0.001f)
        pitch_rate = approach(pitch_rate, c_pitch * r_max.x, p.pitch_response * std::fabs(c_pitch) * s * 100);
    else
        pitch_rate = approach(pitch_rate, 0, p.pitch_response * s * 40);

    // 5. axes before this step's turns
    const zuk_math::vec3 forward = rot.rotate(zuk_math::vec3(0, 0, 1));
    const zuk_math::vec3 up = rot.rotate(zuk_math::vec3(0, 1, 0));
    const float right_y = rot.rotate(zuk_math::vec3(1, 0, 0)).y;
    const zuk_math::vec3 axis_forward(0, 0, 1), axis_up(0, 1, 0), axis_right(1, 0, 0);

    // 6-8. roll, yaw, pitch
    turn(rot, axis_forward, roll_rate * s * deg * 0.7f);
    turn(rot, axis_up, yaw_rate * s * deg * 0.12f);
    turn(rot, axis_right, ((1 - std::fabs(up.y)) * 0.05f + 0.13f) * pitch_rate * s * deg * (c_brake * 0.5f + 1) *
                              (pitch_rate < 0 ? 1.0f : p.pitch_positive_factor));

    // 9. a banked plane drops its nose and turns
    const zuk_math::vec3 bank = curve(p.bank_table);
    turn(rot, axis_right, -(1 - up.y) * s * deg * bank.x * 0.5f);
    turn(rot, axis_up, -right_y * s * deg * bank.y * 0.5f);

    // 10. stall
    if (speed < p.stall_speed) {
        float a = p.stall_turn * s * deg * 10;
        turn(rot, axis_right, a * up.y);
        turn(rot, axis_up, -a * right_y);
    }

    // 11. with throttle and brake idle, hold the cruise speed
    float t_eff = c_throttle;
    float k_eff = c_brake;
    if (c_throttle < 0.01f && c_brake < 0.01f) {
        if (speed < p.cruise_speed)
            t_eff = std::min((p.cruise_speed - speed) * 0.1f, 0.5f);
        else if (speed > p.cruise_speed)
            k_eff = std::min((speed - p.cruise_speed) * 0.1f, 0.1f);
    }

    // 12. boost after the throttle has been held long enough
    if (c_throttle > 0.3f) {
        boost_timer += s;
        if (boost_timer >= p.boost_time) {
            boost_timer = p.boost_time;
            t_eff = p.boost_factor * t_eff;
        }
    } else if (boost_timer > 0) {
        boost_timer = std::max(boost_timer - s, 0.0f);
    }

    // 13. the velocity follows the nose
    vel += (forward * speed - vel) * std::min(s * 5, 1.0f);

    // 14. thrust and brake drag along the nose
    float b = p.thrust * t_eff * s * 50 -
              p.brake_drag * k_eff * std::min(forward.y + 1.01f, 1.0f) * s * speed * 0.04f;
    vel += forward * b;
    const float speed2 = vel.length();

    // 15. gravity (9.8 m/s2 in km/h per second) against lift along the plane's up axis
    const float g = s * 35.28f;
    vel.y -= g;
    vel += up * g;

    // 16. speed limits, both against the speed before gravity
    if (p.min_speed > speed2) {
        if (speed2 > 0)
            vel *= p.min_speed / speed2;
        else
            vel = forward * p.min_speed; // no direction to scale: along the nose
    }
    if (speed2 > p.max_speed && speed2 > 0)
        vel *= p.max_speed / speed2;

    // 17. back to m/s, and move
    vel *= kmh_to_ms;
    pos += vel * s;

    if (!finite(pos) || !finite(vel) || !finite(rot) || !std::isfinite(pitch_rate) || !std::isfinite(yaw_rate) ||
        !std::isfinite(roll_rate) || !std::isfinite(boost_timer)) {
        pos = finite(old_pos) ? old_pos : zuk_math::vec3();
        vel = finite(old_vel) ? old_vel : zuk_math::vec3();
        rot = finite(old_rot) ? old_rot : zuk_math::quat();
        pitch_rate = finite_or_zero(old_rates[0]);
        yaw_rate = finite_or_zero(old_rates[1]);
        roll_rate = finite_or_zero(old_rates[2]);
        boost_timer = finite_or_zero(old_boost);
    }
}

} // namespace phys
