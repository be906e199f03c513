#include "sound/hca_window.h"

#include <gtest/gtest.h>

TEST(hca_window, holds_the_values_of_the_format)
{
    const auto &w = sound::hca_window();
    // Six values known to seven digits (within the rounding of the table's six), and values
    // inside the window, where a window fitted to those six alone strays by up to 5 %.
    const struct {
        int index;
        double value;
        double tolerance;
    } known[] = {
        {0, 0.0006905338, 5e-7}, {1, 0.001976235, 5e-7}, {2, 0.003673865, 5e-7},  {63, 0.6988376, 5e-7},
        {64, -0.7152804, 5e-7},  {127, -0.9999998, 5e-7}, {16, 0.0590321, 1e-7}, {32, 0.197569, 1e-7},
        {48, 0.43226, 1e-7},     {80, -0.909806, 1e-7},  {96, -0.982518, 1e-7},  {112, -0.998584, 1e-7},
    };
    for (const auto &k : known)
        EXPECT_NEAR(w[k.index], k.value, k.tolerance) << "W[" << k.index << "]";
}

TEST(hca_window, first_half_rises_and_the_halves_are_power_complementary)
{
    const auto &w = sound::hca_window();
    for (int i = 0; i < 64; ++i) {
        EXPECT_GT(w[i], 0.0f) << i;
        EXPECT_LT(w[64 + i], 0.0f) << i;
        if (i > 0) {
            EXPECT_GT(w[i], w[i - 1]) << i;
            EXPECT_LT(w[64 + i], w[63 + i]) << i;
        }
    }
    // To the six digits the values are given with.
    for (int i = 0; i < 128; ++i)
        EXPECT_NEAR(double(w[i]) * w[i] + double(w[127 - i]) * w[127 - i], 1.0, 2e-6) << i;
}
