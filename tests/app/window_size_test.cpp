#include "app/window_size.h"

#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

TEST(window_size, sizes_no_window_can_have_fall_back_with_one_line)
{
    const struct {
        const char *value;
        int expected;
        bool logged;
    } cases[] = {
        {"562", 562, false},  {"1", 1, false},          {"32767", 32767, false}, {"32768", 562, true},
        {"0", 562, true},     {"-5", 562, true},        {"", 562, true},         {"tall", 562, true},
        {"99999999999", 562, true}, {"-99999999999", 562, true},
    };
    for (const auto &c : cases) {
        test_support::temp_dir dir;
        config::storage store(dir.write("cfg", std::string("screen_height=") + c.value + "\n"));
        test_support::capture_log log;
        EXPECT_EQ(app::window_size(store, "screen_height", 562), c.expected) << c.value;
        const std::string line =
            c.logged ? std::string("configuration: screen_height=") + c.value + " is no window size; using 562\n" : "";
        EXPECT_EQ(log.text(), line);
    }
}
