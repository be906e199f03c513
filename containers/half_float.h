#pragma once
// IEEE 754 half precision, as the served game's vertex data stores normals and tangents.

#include <cstdint>

// Truncates (mantissa bits beyond the half's ten are dropped): magnitudes below 2^-14
// become subnormals or zero, finite magnitudes above 65504 infinity; infinities and
// NaNs stay what they are; the sign carries over.
uint16_t float_to_half(float value);
// Exact (every half is a float).
float half_to_float(uint16_t half);
void half3_to_float3(const uint16_t *halves, float *floats);
