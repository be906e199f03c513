/*
 * Checks the conversions between float and 16-bit half: float_to_half() against a table of exact,
 * truncated and out-of-range values, the handling of NaN, and a round trip through half_to_float()
 * for the 65536 half patterns except the NaNs.
 */
#include "containers/half_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

struct half_case {
    float value;
    uint16_t half;
};

TEST(half_float, converts_exact_values_and_truncates)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Two rows tell truncation from rounding to nearest: 0x1.fffffep0 would round up to 0x4000 but
    // must give 0x3fff, and 65505 would round down to 65504 but must become infinity.
    const half_case cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {0.5f, 0x3800},
        {65504.0f, 0x7bff},
        {0x1p-14f, 0x0400},          // smallest normal
        {0x1p-24f, 0x0001},          // smallest subnormal
        {0x1.ff8p-15f, 0x03ff},      // largest subnormal
        {-0x1p-24f, 0x8001},
        {0x1p-25f, 0x0000},          // below the smallest subnormal
        {0x1.0001p-24f, 0x0001},     // subnormals truncate
        {1.0f + 0x1p-11f, 0x3c00},   // dropped bits never round up
        {0x1.fffffep0f, 0x3fff},
        {65505.0f, 0x7c00},          // above 65504: infinity
        {1e10f, 0x7c00},
        {-1e10f, 0xfc00},
        {inf, 0x7c00},
        {-inf, 0xfc00},
        {0x1p-149f, 0x0000},         // float subnormals
    };
    for (const half_case &c : cases)
        EXPECT_EQ(float_to_half(c.value), c.half) << c.value;
}

TEST(half_float, nan_stays_nan_with_its_sign)
{
    const uint16_t h = float_to_half(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(h & 0x7c00, 0x7c00);
    EXPECT_NE(h & 0x03ff, 0);
    // A signalling NaN whose payload sits only in the dropped bits is still a NaN.
    const uint16_t low = float_to_half(-std::bit_cast<float>(0x7f800001u));
    EXPECT_EQ(low & 0xfc00, 0xfc00);
    EXPECT_NE(low & 0x03ff, 0);
    EXPECT_TRUE(std::isnan(half_to_float(0x7e00)));
}

TEST(half_float, every_half_converts_to_float_and_back_exactly)
{
    // The counter has 32 bits, since a 16-bit one would wrap from 0xffff to 0 and never end the
    // loop.
    for (uint32_t h = 0; h <= 0xffff; ++h) {
        const float f = half_to_float(static_cast<uint16_t>(h));
        // A NaN's payload need not survive the trip, so NaNs are left out here; the test above
        // covers them.
        if (std::isnan(f))
            continue;
        ASSERT_EQ(float_to_half(f), h) << std::hex << h;
    }
    EXPECT_EQ(half_to_float(0x0001), 0x1p-24f);
    EXPECT_EQ(half_to_float(0x7bff), 65504.0f);
    EXPECT_EQ(half_to_float(0xfc00), -std::numeric_limits<float>::infinity());
    const uint16_t three[3] = {0x3c00, 0xc000, 0x0001};
    float out[3];
    half3_to_float3(three, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -2.0f);
    EXPECT_EQ(out[2], 0x1p-24f);
}

} // namespace
