#pragma once
// Three-component float vector; +Y up, +Z forward, +X right.

namespace zuk_math {

struct vec3 {
    float x = 0, y = 0, z = 0;

    vec3() = default;
    vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    float length() const;
    float length_sq() const { return x * x + y * y + z * z; }
    // Divides by the length; a vector shorter than 1e-6 becomes (1, 0, 0).
    void normalize();
    vec3 normalized() const;
    // Component-wise absolute value, in place.
    void abs();

    // Angle in radians between the directions of a and b (a zero vector counts as (1, 0, 0)).
    static float angle(const vec3 &a, const vec3 &b);

    static const vec3 &forward(); // (0, 0, 1)
    static const vec3 &up();      // (0, 1, 0)
    static const vec3 &right();   // (1, 0, 0)

    vec3 operator-() const { return {-x, -y, -z}; }
    vec3 &operator+=(const vec3 &v) { x += v.x; y += v.y; z += v.z; return *this; }
    vec3 &operator-=(const vec3 &v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    vec3 &operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    vec3 &operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    bool operator==(const vec3 &) const = default;
};

inline vec3 operator+(vec3 a, const vec3 &b) { return a += b; }
inline vec3 operator-(vec3 a, const vec3 &b) { return a -= b; }
inline vec3 operator*(vec3 a, float s) { return a *= s; }
inline vec3 operator*(float s, vec3 a) { return a *= s; }
inline vec3 operator/(vec3 a, float s) { return a /= s; }

inline float dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace zuk_math
