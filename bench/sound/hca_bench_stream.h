#pragma once
// The stream the HCA benchmarks decode: 60 seconds of 44.1 kHz stereo in 1 KiB blocks of
// random but well-formed content (delta-coded scale factors falling over the spectrum,
// random codes filling the blocks, about 350 kbit/s), the same bytes on every call.

#include "tests/sound/hca_stream.h"

#include <cstdint>
#include <random>
#include <string>

namespace hca_bench {

constexpr uint32_t sample_rate = 44100;
constexpr double seconds = 60.0;
constexpr uint32_t blocks = uint32_t(seconds * sample_rate / 1024) + 1;

// The first `count` blocks of the stream, with a header that says so.
inline std::string stream_bytes(uint32_t count = blocks)
{
    std::mt19937 random(2024);
    std::string data;
    for (uint32_t k = 0; k < count; ++k)
        data += hca_test::random_block(random, 2, 128, 0x400);
    return hca_test::stream(hca_test::fmt(2, sample_rate, count) + hca_test::dec(0x400, 127), data);
}

} // namespace hca_bench
