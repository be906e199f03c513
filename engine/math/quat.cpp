/*
 * Builds rotations from two vectors or from an axis and angle, then composes, applies, blends and
 * decomposes them. The code works on half angles, with w as the cosine and x, y, z as the axis
 * times the sine, and counts on unit quaternions as input.
 */
#include "engine/math/quat.h"

#include "engine/math/scalar.h"

#include <cmath>

namespace zuk_math {

quat::quat(const vec3 &a, const vec3 &b)
{
    float l = std::sqrt(a.length_sq() * b.length_sq());
    if (l < 1e-4f)
        return;
    float c = clamp(dot(a, b) / l, -1.0f, 1.0f);
    float ww = std::sqrt((c + 1) * 0.5f);
    if (ww < 1e-6f) {
        // Opposite vectors: any axis perpendicular to a serves; avoid dividing by w = 0.
        vec3 other = zuk_math::abs(a.x) < 0.9f * a.length() ? vec3::right() : vec3::up();
        vec3 axis = cross(a, other).normalized();
        *this = {axis.x, axis.y, axis.z, 0};
        return;
    }
    // cross(a, b) has length l * 2 * sin(half) * cos(half), so this leaves axis * sin(half); (1,
    // 0, 0) to (0, 1, 0) gives z = w = 0.707.
    vec3 v = cross(a, b) / (2 * l * ww);
    *this = {v.x, v.y, v.z, ww};
}

quat quat::from_axis_angle(const vec3 &axis, float angle)
{
    vec3 v = axis.normalized() * std::sin(angle * 0.5f);
    return {v.x, v.y, v.z, std::cos(angle * 0.5f)};
}

quat operator*(const quat &q, const quat &r)
{
    return {q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y,
            q.w * r.y - q.x * r.z + q.y * r.w + q.z * r.x,
            q.w * r.z + q.x * r.y - q.y * r.x + q.z * r.w,
            q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z};
}

vec3 quat::rotate(const vec3 &v) const
{
    vec3 u{x, y, z};
    // Equals q * v * conjugate(q) for a unit quaternion, without the two full products.
    return v + 2.0f * cross(u, cross(u, v) + w * v);
}

quat quat::slerp(const quat &from, const quat &to, float t)
{
    float c = dot(from, to);
    float w1, w2;
    if (c < 0) {
        // The shorter arc goes to -to.
        if (c + 1 > 0.001f) {
            float a = zuk_math::acos(-c);
            float s = std::sin(a);
            w1 = std::sin((1 - t) * a) / s;
            w2 = -std::sin(t * a) / s;
        } else {
            w1 = 1 - t;
            w2 = -t;
        }
    } else if (1 - c > 0.001f) {
        float a = zuk_math::acos(c);
        float s = std::sin(a);
        w1 = std::sin((1 - t) * a) / s;
        w2 = std::sin(t * a) / s;
    } else {
        // Nearly equal rotations make sin(a) vanish, so linear weights replace the division.
        w1 = 1 - t;
        w2 = t;
    }
    return {from.x * w1 + to.x * w2, from.y * w1 + to.y * w2, from.z * w1 + to.z * w2, from.w * w1 + to.w * w2};
}

vec3 quat::get_euler() const
{
    // Rounding can carry the sine past 1, where asin gives NaN.
    float s = clamp(2 * (w * x - y * z), -1.0f, 1.0f);
    float pitch = std::asin(s);
    constexpr float half_pi = 1.5707964f;
    // At a quarter turn of pitch, yaw and roll share an axis: roll becomes 0 and yaw takes their
    // difference, or their sum at -90 degrees.
    if (pitch >= half_pi)
        return {pitch, std::atan2(2 * (x * y - w * z), 1 - 2 * y * y - 2 * z * z), 0};
    if (pitch <= -half_pi)
        return {pitch, -std::atan2(2 * (x * y - w * z), 1 - 2 * y * y - 2 * z * z), 0};
    return {pitch, std::atan2(2 * (w * y + x * z), 1 - 2 * x * x - 2 * y * y),
            std::atan2(2 * (w * z + x * y), 1 - 2 * x * x - 2 * z * z)};
}

} // namespace zuk_math
