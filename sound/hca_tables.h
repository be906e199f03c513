#pragma once
// The constant tables of the HCA decoder: how scale factors and resolutions turn into
// dequantisation steps, how many bits a spectral code takes and what it means, and the
// rotations of the inverse transform.

#include <array>
#include <cstdint>

namespace sound::hca {

// Bits read for one spectral code, per resolution 0 to 15.
extern const uint8_t bit_width[16];
// Resolution of a line from x = ((r + i) >> 8) - ((f * 5) >> 1) + 1, for x = 0 to 56.
extern const uint8_t resolution_of[57];
// For resolutions 0 to 7: of the bits read, how many the code really takes ...
extern const uint8_t code_length[8][16];
// ... and the quantised value it stands for.
extern const float code_value[8][16];

struct tables {
    std::array<float, 64> amplitude;   // of a scale factor: sqrt(128) * 2^((f - 63) * 53 / 128)
    std::array<float, 16> step;        // of a resolution
    float rotation_cos[7][64];         // Rc and Rs of the seven rotation passes
    float rotation_sin[7][64];
};

// Built once, on first use.
const tables &get_tables();

} // namespace sound::hca
