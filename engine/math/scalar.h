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

} // namespace zuk_math
