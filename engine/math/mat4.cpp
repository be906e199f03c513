/*
 * Builds, combines, inverts and applies 4x4 float matrices. The factories start from an identity,
 * and the two projection setters build a local matrix and multiply it into the current one, so
 * that it acts on points before whatever was there. Everything relies on one layout, element
 * column * 4 + row, and vectors pass through transform, which the two vec3 wrappers call with w 1
 * or 0.
 */
#include "engine/math/mat4.h"

#include "engine/math/scalar.h"

#include <utility>

namespace zuk_math {

mat4::mat4(const quat &q)
{
    // These formulas assume unit length; a half turn about Y (y = 1, the rest 0) gives the
    // diagonal -1, 1, -1.
    float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y + w * z);
    m[2] = 2 * (x * z - w * y);
    m[3] = 0;
    m[4] = 2 * (x * y - w * z);
    m[5] = 1 - 2 * (x * x + z * z);
    m[6] = 2 * (y * z + w * x);
    m[7] = 0;
    m[8] = 2 * (x * z + w * y);
    m[9] = 2 * (y * z - w * x);
    m[10] = 1 - 2 * (x * x + y * y);
    m[11] = 0;
    m[12] = m[13] = m[14] = 0;
    m[15] = 1;
}

mat4 mat4::translation(const vec3 &t)
{
    mat4 r;
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

mat4 mat4::scale(const vec3 &s)
{
    mat4 r;
    r.m[0] = s.x;
    r.m[5] = s.y;
    r.m[10] = s.z;
    return r;
}

mat4 operator*(const mat4 &a, const mat4 &b)
{
    mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Column i of a is taken through b, hence a acts first: translation by (1, 0, 0) times
            // scale by 2 sends the origin to (2, 0, 0).
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i * 4 + k] * b.m[k * 4 + j];
            r.m[i * 4 + j] = sum;
        }
    return r;
}

void mat4::transpose()
{
    // Starting at i + 1 swaps each pair once; a full sweep would swap everything back.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            std::swap(m[i * 4 + j], m[j * 4 + i]);
}

bool mat4::invert()
{
    // Cofactor expansion in double so that near-singular matrices keep their digits.
    double a[16];
    for (int i = 0; i < 16; ++i)
        a[i] = m[i];
    // s0 to s5 are 2x2 minors of elements 0-7, c0 to c5 those of 8-15; the determinant and the
    // inverse share them.
    double s0 = a[0] * a[5] - a[1] * a[4], s1 = a[0] * a[6] - a[2] * a[4];
    double s2 = a[0] * a[7] - a[3] * a[4], s3 = a[1] * a[6] - a[2] * a[5];
    double s4 = a[1] * a[7] - a[3] * a[5], s5 = a[2] * a[7] - a[3] * a[6];
    double c5 = a[10] * a[15] - a[11] * a[14], c4 = a[9] * a[15] - a[11] * a[13];
    double c3 = a[9] * a[14] - a[10] * a[13], c2 = a[8] * a[15] - a[11] * a[12];
    double c1 = a[8] * a[14] - a[10] * a[12], c0 = a[8] * a[13] - a[9] * a[12];
    double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det == 0 || !std::isfinite(det))
        return false;
    double inv = 1.0 / det;
    double r[16] = {
        (a[5] * c5 - a[6] * c4 + a[7] * c3) * inv,   (-a[1] * c5 + a[2] * c4 - a[3] * c3) * inv,
        (a[13] * s5 - a[14] * s4 + a[15] * s3) * inv, (-a[9] * s5 + a[10] * s4 - a[11] * s3) * inv,
        (-a[4] * c5 + a[6] * c2 - a[7] * c1) * inv,  (a[0] * c5 - a[2] * c2 + a[3] * c1) * inv,
        (-a[12] * s5 + a[14] * s2 - a[15] * s1) * inv, (a[8] * s5 - a[10] * s2 + a[11] * s1) * inv,
        (a[4] * c4 - a[5] * c2 + a[7] * c0) * inv,   (-a[0] * c4 + a[1] * c2 - a[3] * c0) * inv,
        (a[12] * s4 - a[13] * s2 + a[15] * s0) * inv, (-a[8] * s4 + a[9] * s2 - a[11] * s0) * inv,
        (-a[4] * c3 + a[5] * c1 - a[6] * c0) * inv,  (a[0] * c3 - a[1] * c1 + a[2] * c0) * inv,
        (-a[12] * s3 + a[13] * s1 - a[14] * s0) * inv, (a[8] * s3 - a[9] * s1 + a[10] * s0) * inv,
    };
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(r[i]);
    return true;
}

void mat4::frustum(float l, float r, float b, float t, float n, float f)
{
    // The comparisons are negated so that NaN arguments also take this branch.
    if (!(n > 0) || !(f > 0) || !(r - l > 0) || !(t - b > 0) || !(f - n > 0)) {
        *this = {};
        return;
    }
    mat4 p;
    p.m[0] = 2 * n / (r - l);
    p.m[5] = 2 * n / (t - b);
    p.m[8] = (r + l) / (r - l);
    p.m[9] = (t + b) / (t - b);
    // With n = 1 and f = 3, z becomes -2z - 3 and w becomes -z: z = -1 lands on -1, z = -3 on 3 /
    // 3 = 1.
    p.m[10] = -(f + n) / (f - n);
    p.m[11] = -1;
    p.m[14] = -2 * f * n / (f - n);
    p.m[15] = 0;
    *this = p * *this;
}

void mat4::ortho(float l, float r, float b, float t, float n, float f)
{
    // Unlike in frustum, abs lets reversed extents through, which flips that axis.
    if (!(abs(r - l) >= 0.01f) || !(abs(t - b) >= 0.01f) || !(abs(f - n) >= 0.01f)) {
        *this = {};
        return;
    }
    mat4 p;
    p.m[0] = 2 / (r - l);
    p.m[5] = 2 / (t - b);
    p.m[10] = -2 / (f - n);
    p.m[12] = -(r + l) / (r - l);
    p.m[13] = -(t + b) / (t - b);
    p.m[14] = -(f + n) / (f - n);
    *this = p * *this;
}

vec4 mat4::transform(const vec4 &v) const
{
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

// The resulting w is dropped, not divided by, so a perspective matrix needs transform and an
// explicit division.
vec3 mat4::transform_point(const vec3 &p) const { return transform(vec4(p, 1)).xyz(); }

vec3 mat4::transform_direction(const vec3 &d) const { return transform(vec4(d, 0)).xyz(); }

} // namespace zuk_math
