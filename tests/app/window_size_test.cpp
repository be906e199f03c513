#include "app/window_size.h"

#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

// A size read from the file that is not wholly a number from the smallest window to 32767 is
// dropped at read with one line naming the key, and the window takes the fallback; so does a
// size the store came to hold later (a resize stored while the program ran).
TEST(window_size, sizes_no_window_can_have_fall_back_with_one_line)
{
    const struct {
        const char *value;
        int expected;
    } cases[] = {
        {"562", 562},  {"360", 360}, {"+400", 400}, {"32767", 32767}, {"359", 562},  {"1", 562},
        {"32768", 562}, {"0", 562},  {"-5", 562},   {"", 562},        {"tall", 562}, {"1e3", 562},
        {"7x7", 562},  {" 600", 562}, {"600 ", 562}, {"99999999999", 562}, {"-99999999999", 562},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        test_support::temp_dir dir;
        test_support::capture_log log;
        config::storage store(dir.write("cfg", std::string("screen_height=") + c.value + "\n"));
        EXPECT_EQ(app::window_size(store, "screen_height", 562), c.expected);
        const std::string line =
            c.expected == 562 && std::string(c.value) != "562"
                ? "configuration: " + dir.path() + "/cfg: dropped the line of key \"screen_height\": not a number "
                                                   "from 360 to 32767\n"
                : "";
        EXPECT_EQ(log.text(), line);
    }
    test_support::temp_dir dir;
    config::storage store(dir.write("cfg", "screen_width=1000\n"));
    ASSERT_TRUE(store.set("screen_width", "639"));
    test_support::capture_log log;
    EXPECT_EQ(app::window_size(store, "screen_width", 1000), 1000);
    EXPECT_EQ(log.text(), "configuration: screen_width=639 is no window size; using 1000\n");
}
