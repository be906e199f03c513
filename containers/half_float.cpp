#include "containers/half_float.h"

#include <bit>

uint16_t float_to_half(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7fffffffu;
    const uint32_t exponent = magnitude >> 23;

    // Infinity, or a NaN that keeps its top mantissa bits (and at least the quiet bit).
    const uint32_t special = 0x7c00u | (magnitude > 0x7f800000u ? 0x200u | ((magnitude >> 13) & 0x3ffu) : 0u);
    // Rebias the exponent from 127 to 15 and drop 13 mantissa bits.
    const uint32_t normal = (magnitude - 0x38000000u) >> 13;
    // Below 2^-14: the value in steps of 2^-24, truncated (nothing left past a shift of 24).
    const uint32_t shift = 126u - exponent;
    const uint32_t subnormal = shift < 25u ? ((magnitude & 0x7fffffu) | 0x800000u) >> shift : 0u;

    const uint32_t half = magnitude >= 0x7f800000u   ? special
                          : magnitude > 0x477fe000u ? 0x7c00u // above 65504
                          : magnitude >= 0x38800000u ? normal
                          : exponent != 0u           ? subnormal
                                                     : 0u;
    return static_cast<uint16_t>(sign | half);
}

float half_to_float(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1fu;
    const uint32_t mantissa = half & 0x3ffu;
    if (exponent == 0) {
        // Zero or subnormal: mantissa x 2^-24, exact in a float.
        const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 0x1f)
        return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}

void half3_to_float3(const uint16_t *halves, float *floats)
{
    for (int i = 0; i < 3; ++i)
        floats[i] = half_to_float(halves[i]);
}
