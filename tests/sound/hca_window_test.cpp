#include "sound/hca_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

std::string seven_digits(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
    return text;
}

} // namespace

TEST(hca_window, reproduces_the_known_values_of_the_format)
{
    const auto &w = sound::hca_window();
    const struct {
        int index;
        const char *text;
    } known[] = {{0, "0.0006905338"}, {1, "0.001976235"}, {2, "0.003673865"},
                 {63, "0.6988376"},   {64, "-0.7152804"}, {127, "-0.9999998"}};
    for (const auto &k : known)
        EXPECT_EQ(seven_digits(w[k.index]), k.text) << "W[" << k.index << "]";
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
    for (int i = 0; i < 128; ++i)
        EXPECT_NEAR(double(w[i]) * w[i] + double(w[127 - i]) * w[127 - i], 1.0, 2e-7) << i;
}
