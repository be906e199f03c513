/*
 * Holds the vec3 operations that need square roots or the scalar helpers, plus shared constant
 * axes built on first use. normalize has a fallback direction, so angle gets unit vectors even
 * from zero input.
 */
#include "engine/math/vec3.h"

#include "engine/math/scalar.h"

#include <cmath>

namespace zuk_math {

float vec3::length() const { return std::sqrt(length_sq()); }

void vec3::normalize()
{
    float l = length();
    // A NaN length fails this test, so NaN components stay NaN.
    if (l < 1e-6f)
        *this = {1, 0, 0};
    else
        *this /= l;
}

vec3 vec3::normalized() const
{
    vec3 v = *this;
    v.normalize();
    return v;
}

void vec3::abs()
{
    x = zuk_math::abs(x);
    y = zuk_math::abs(y);
    z = zuk_math::abs(z);
}

float vec3::angle(const vec3 &a, const vec3 &b)
{
    // Rounding can push the dot of two unit vectors past 1, where acos gives NaN.
    return zuk_math::acos(clamp(dot(a.normalized(), b.normalized()), -1.0f, 1.0f));
}

const vec3 &vec3::forward()
{
    static const vec3 v{0, 0, 1};
    return v;
}

const vec3 &vec3::up()
{
    static const vec3 v{0, 1, 0};
    return v;
}

const vec3 &vec3::right()
{
    static const vec3 v{1, 0, 0};
    return v;
}

} // namespace zuk_math
