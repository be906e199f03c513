/*
 * Pins down a small text key/value list: writing an existing key overwrites its pair in place and
 * raises the changed flag, which stays up until the caller lowers it. Integers are stored as
 * decimal text and parsed back leniently, so bad or oversized text gives 0 or a clamped value and
 * not an error.
 */
#include "game/var_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

TEST(var_list, set_replaces_the_first_pair_and_marks_changed_every_time)
{
    game::var_list vars;
    vars.set("score", "1");
    vars.set("team", "0");
    EXPECT_TRUE(vars.changed);
    vars.changed = false;
    vars.set("score", "1");  // the same value still counts as a change
    EXPECT_TRUE(vars.changed);
    vars.changed = false;
    vars.set("score", "7");
    EXPECT_TRUE(vars.changed);
    // Three writes to score and one to team leave two pairs: a rewrite keeps score at index 0 and
    // does not append it after team.
    ASSERT_EQ(vars.values.size(), 2u);
    EXPECT_EQ(vars.values[0], (std::pair<std::string, std::string>("score", "7")));
    EXPECT_EQ(vars.values[1], (std::pair<std::string, std::string>("team", "0")));
}

TEST(var_list, set_int_writes_decimal_text)
{
    game::var_list vars;
    vars.set_int("respawn_time", -2500);
    // INT_MIN has no positive counterpart in int, so a conversion that negates before printing
    // would overflow here.
    vars.set_int("score", INT_MIN);
    EXPECT_EQ(vars.values[0].second, "-2500");
    EXPECT_EQ(vars.get_int("respawn_time"), -2500);
    EXPECT_EQ(vars.get_int("score"), INT_MIN);
}

TEST(var_list, get_int_reads_like_a_text_stream)
{
    struct sample {
        const char *text;
        int expected;
    };
    const sample samples[] = {
        {"42", 42},
        {"12abc", 12},        // digits then letters: the digits count
        {"abc12", 0},         // a letter first: no number
        {"", 0},
        {"-", 0},
        {"+", 0},
        {"  -7", -7},         // a stream skips leading white space
        {"+5", 5},
        {"3.9", 3},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},  // beyond the range saturates
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
    };
    for (const auto &s : samples) {
        game::var_list vars;
        vars.set("v", s.text);
        EXPECT_EQ(vars.get_int("v"), s.expected) << '"' << s.text << '"';
    }
    game::var_list vars;
    // An absent key reads as 0, just like text without a number, so get_int alone cannot tell the
    // two apart.
    EXPECT_EQ(vars.get_int("missing"), 0);
}
