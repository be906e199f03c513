/*
 * Supplies the tables for unpacking spectral codes and computes, on first use, those for
 * dequantisation and the inverse transform. Bit widths, code lengths, code values and steps share
 * the resolution as index, so their rows must change together.
 */
#include "sound/hca_tables.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace sound::hca {

const uint8_t bit_width[16] = {0, 2, 3, 3, 4, 4, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12};

const uint8_t resolution_of[57] = {
    14, 14, 14, 14, 14, 14, 13, 13, 13, 13, 13, 13, 12, 12, 12, 12, 12, 12, 11,
    11, 11, 11, 11, 11, 10, 10, 10, 10, 10, 10, 10, 9,  9,  9,  9,  9,  9,  8,
    8,  8,  8,  8,  8,  7,  6,  6,  5,  4,  4,  4,  3,  3,  3,  2,  2,  2,  2,
};

// A code shorter than the bits read fills adjacent entries, one per value of the spare bit: at
// resolution 1, 00 and 01 take one bit and mean 0, while 10 and 11 take two and mean 1 and -1.
const uint8_t code_length[8][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 2, 2, 2, 2, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 2, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4},
    {3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
};

const float code_value[8][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 1, 1, -1, -1, 2, -2, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 1, -1, 2, -2, 3, -3, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 1, 1, -1, -1, 2, 2, -2, -2, 3, 3, -3, -3, 4, -4},
    {0, 0, 1, 1, -1, -1, 2, 2, -2, -2, 3, -3, 4, -4, 5, -5},
    {0, 0, 1, 1, -1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6},
    {0, 0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7},
};

namespace {

tables make_tables()
{
    tables t{};
    for (int f = 0; f < 64; ++f)
        t.amplitude[f] = static_cast<float>(std::sqrt(128.0) * std::exp2((f - 63) * 53.0 / 128.0));

    t.step[0] = 0.0f;
    // Resolution q covers the 2q + 1 values from -q to q, so q = 1 steps by 2/3.
    for (int q = 1; q < 8; ++q)
        t.step[q] = static_cast<float>(2.0 / (2 * q + 1));
    // Here q - 3 equals bit_width[q]: q = 8 reads 5 bits and steps by 2/31.
    for (int q = 8; q < 16; ++q)
        t.step[q] = static_cast<float>(2.0 / ((1 << (q - 3)) - 1));

    // Row p rotates pairs by odd multiples of pi / 2^(p + 3); the sign of the sine follows
    // the parity of the group number's set bits. Row 0 also carries the transform's scale.
    for (int p = 0; p < 7; ++p) {
        // Each butterfly pass grows the norm by sqrt(2), seven by sqrt(128); dividing once, in row
        // 0, keeps the transform orthonormal.
        const double scale = p == 0 ? 1.0 / std::sqrt(128.0) : 1.0;
        for (unsigned k = 0; k < 64; ++k) {
            // For p = 1, k = 3 is angle 1 of group 1: 3 pi / 16, sine positive.
            const unsigned j = k % (1u << p);
            const unsigned g = k >> p;
            const double angle = (2 * j + 1) * std::numbers::pi / double(1u << (p + 3));
            const double sign = std::popcount(g) % 2 ? 1.0 : -1.0;
            t.rotation_cos[p][k] = static_cast<float>(std::cos(angle) * scale);
            t.rotation_sin[p][k] = static_cast<float>(sign * std::sin(angle) * scale);
        }
    }
    return t;
}

} // namespace

const tables &get_tables()
{
    static const tables t = make_tables();
    return t;
}

} // namespace sound::hca
