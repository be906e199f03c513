#pragma once
// Rotation quaternion (x, y, z, w); unit length expected, never renormalised here.

#include "engine/math/vec3.h"

namespace zuk_math {

struct quat {
    float x = 0, y = 0, z = 0, w = 1;

    quat() = default;
    quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // The rotation that turns a towards b; identity when either is (nearly) zero,
    // a half turn about an axis perpendicular to a when they are opposite.
    quat(const vec3 &a, const vec3 &b);

    // Rotation by `angle` radians about `axis` (normalised here).
    static quat from_axis_angle(const vec3 &axis, float angle);
    // Spherical interpolation along the shorter arc; the result is not normalised.
    static quat slerp(const quat &from, const quat &to, float t);

    vec3 rotate(const vec3 &v) const;
    // (pitch about X, yaw about Y, roll about Z) in radians.
    vec3 get_euler() const;
    // The inverse rotation of a unit quaternion.
    quat conjugate() const { return {-x, -y, -z, w}; }

    bool operator==(const quat &) const = default;
};

// Hamilton product: applies r first, then q.
quat operator*(const quat &q, const quat &r);
inline float dot(const quat &a, const quat &b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

} // namespace zuk_math
