#pragma once
// Float helpers. min/max follow fminf/fmaxf: a NaN operand yields the other one.

#include <cmath>

namespace zuk_math {

constexpr float pi = 3.14159265358979f;

inline float abs(float x) { return static_cast<float>(std::fabs(static_cast<double>(x))); }
inline float acos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
inline float tan(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
inline float min(float a, float b) { return std::fmin(a, b); }
inline float max(float a, float b) { return std::fmax(a, b); }
inline float clamp(float x, float lo, float hi) { return max(lo, min(x, hi)); }

// Truncated toward zero and kept within [low, high] (whole numbers within +-2^63); NaN gives
// 0. For values from anywhere that an integer must hold: the conversion stays defined.
inline long long truncate_within(double x, double low, double high)
{
    if (std::isnan(x))
        return 0;
    if (x >= high)
        return static_cast<long long>(high);
    if (x <= low)
        return static_cast<long long>(low);
    return static_cast<long long>(x);
}

} // namespace zuk_math
