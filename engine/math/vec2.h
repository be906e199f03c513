/*
 * Adds, subtracts and scales float pairs, with the binary operators built on the compound ones.
 */
#pragma once
// Two-component float vector: points on the 2-D virtual screen.

namespace zuk_math {

struct vec2 {
    float x = 0, y = 0;

    vec2() = default;
    vec2(float x_, float y_) : x(x_), y(y_) {}

    vec2 &operator+=(const vec2 &v) { x += v.x; y += v.y; return *this; }
    vec2 &operator-=(const vec2 &v) { x -= v.x; y -= v.y; return *this; }
    vec2 &operator*=(float s) { x *= s; y *= s; return *this; }
    // Exact comparison without tolerance: a NaN component makes a vector unequal even to itself.
    bool operator==(const vec2 &) const = default;
};

inline vec2 operator+(vec2 a, const vec2 &b) { return a += b; }
inline vec2 operator-(vec2 a, const vec2 &b) { return a -= b; }
inline vec2 operator*(vec2 a, float s) { return a *= s; }

} // namespace zuk_math
