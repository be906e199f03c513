/*
 * Gives the matrix code homogeneous vectors and plane rows: xyz() takes the first three components
 * back out without dividing by w. Arithmetic treats w like the others, and the binary operators
 * reuse the compound ones on a by-value copy.
 */
#pragma once
// Four-component float vector.

#include "engine/math/vec3.h"

namespace zuk_math {

struct vec4 {
    float x = 0, y = 0, z = 0, w = 0;

    vec4() = default;
    vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // With w_ = 1, v is a point that a translation moves; with 0, a direction it leaves alone.
    vec4(const vec3 &v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    vec3 xyz() const { return {x, y, z}; }

    // A process-wide (0, 0, 0, 0), reset on every call: stands in for an element out of range.
    static vec4 &zero();

    vec4 operator-() const { return {-x, -y, -z, -w}; }
    vec4 &operator+=(const vec4 &v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
    vec4 &operator-=(const vec4 &v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
    vec4 &operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    bool operator==(const vec4 &) const = default;
};

inline vec4 operator+(vec4 a, const vec4 &b) { return a += b; }
inline vec4 operator-(vec4 a, const vec4 &b) { return a -= b; }
inline vec4 operator*(vec4 a, float s) { return a *= s; }
inline vec4 operator*(float s, vec4 a) { return a *= s; }
inline float dot(const vec4 &a, const vec4 &b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

} // namespace zuk_math
