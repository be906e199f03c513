/*
 * Checks that text becomes a four-float vector with missing numbers set to zero, and that the
 * result does not depend on the program's global locale.
 */
#include "engine/formats/parse_vec4.h"

#include <gtest/gtest.h>

#include <locale>

using zuk_formats::parse_vec4;
using zuk_math::vec4;

// Blanks and commas both separate, and a run of them counts once, so ",,7" puts 7 in x. Reading
// ends at the first text that is no number: "1.5, x, 3" loses the 3 too.
TEST(parse_vec4, reads_up_to_four_numbers_and_zero_fills)
{
    struct { const char *text; vec4 value; } cases[] = {
        {"", {0, 0, 0, 0}},
        {"1,2,3,4", {1, 2, 3, 4}},
        {"  0.5 , -2.25,1e2  ", {0.5f, -2.25f, 100, 0}},
        {"1 2", {1, 2, 0, 0}},
        {"1 2 3 4 5", {1, 2, 3, 4}},
        {"1.5, x, 3", {1.5f, 0, 0, 0}},
        {"abc", {0, 0, 0, 0}},
        {",,7", {7, 0, 0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_vec4(c.text), c.value) << '"' << c.text << '"';
}

namespace {

// A locale that writes and reads decimals with a comma, as many user locales do.
struct comma_decimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

} // namespace

TEST(parse_vec4, ignores_the_global_locale)
{
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new comma_decimal));
    vec4 v = parse_vec4("0.5,1.25 2.5");
    // Restored before the check, so later tests do not inherit the comma.
    std::locale::global(previous);
    EXPECT_EQ(v, vec4(0.5f, 1.25f, 2.5f, 0));
}
