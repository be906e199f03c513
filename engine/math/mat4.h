#pragma once
// 4x4 float matrix in OpenGL column-major order: elements 0-3 are the first column,
// 12, 13 and 14 the translation. The default is the identity.

#include "engine/math/quat.h"
#include "engine/math/vec3.h"
#include "engine/math/vec4.h"

namespace zuk_math {

struct mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    mat4() = default;
    // The rotation matrix of a unit quaternion.
    explicit mat4(const quat &q);

    static mat4 identity() { return {}; }
    static mat4 translation(const vec3 &t);
    static mat4 scale(const vec3 &s);

    float &operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }

    void transpose();
    // Inverts in place; false (matrix unchanged) when it is singular.
    bool invert();
    // Multiplies in place by the glFrustum projection; degenerate arguments
    // (near or far not above 0, an extent not above 0) leave the identity.
    void frustum(float left, float right, float bottom, float top, float near, float far);
    // Multiplies in place by the glOrtho projection; an extent below 0.01 leaves the identity.
    void ortho(float left, float right, float bottom, float top, float near, float far);

    // The point (w = 1) and the direction (w = 0) mapped by this matrix.
    vec3 transform_point(const vec3 &p) const;
    vec3 transform_direction(const vec3 &d) const;
    vec4 transform(const vec4 &v) const;

    bool operator==(const mat4 &) const = default;
};

// a * b maps a point by a first and then by b (the GL column-vector product b.a).
mat4 operator*(const mat4 &a, const mat4 &b);

} // namespace zuk_math
