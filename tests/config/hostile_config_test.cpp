// The configuration file from outside: its read is a load handed the file's size. A file of
// more short keys than the load can hold is refused before the store is built; many lines of
// a few keys are only a few entries.

#include "config/storage.h"

#include "engine/memory/load_budget.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using zuk_memory::load_budget;

// Distinct five-letter keys, one a line, until the text holds `size` bytes.
std::string short_keys(size_t size)
{
    std::string text;
    for (uint32_t i = 0; text.size() < size; ++i) {
        uint32_t n = i;
        for (int k = 0; k < 5; ++k, n /= 26)
            text += char('a' + n % 26);
        text += '\n';
    }
    return text;
}

TEST(hostile_config, more_keys_than_the_load_holds_leave_the_store_empty)
{
    // Each key costs a tree node of about 100 bytes for 6 bytes of file: past 16 times.
    test_support::temp_dir dir;
    const std::string text = short_keys(size_t(8) << 20);
    const std::string path = dir.write("cfg", text);
    test_support::capture_log log;
    test_support::alloc_meter meter;
    {
        config::storage store(path);
        EXPECT_TRUE(store.get_all().empty());
        EXPECT_FALSE(store.is_changed()) << "nothing is written back for a file that was not read";
    }
    EXPECT_LE(meter.peak(), load_budget::default_factor * text.size() + load_budget::allowance);
    EXPECT_TRUE(log.contains("configuration: " + path + " holds more than ")) << log.text();
    EXPECT_TRUE(log.contains("the settings start empty")) << log.text();
}

TEST(hostile_config, repeated_keys_are_weighed_once)
{
    // A million lines of three keys: three entries, the last line of each key winning.
    test_support::temp_dir dir;
    std::string text;
    for (int i = 0; i < 1000000 / 3; ++i)
        text += "a=" + std::to_string(i % 10) + "\nb\nc=x=y\r\n";
    text += "a=last";
    const std::string path = dir.write("cfg", text);
    test_support::capture_log log;
    test_support::alloc_meter meter;
    config::storage store(path);
    EXPECT_EQ(store.get_all(), (std::map<std::string, std::string>{{"a", "last"}, {"b", ""}, {"c", "x=y"}}));
    EXPECT_LE(meter.peak(), 2 * text.size() + load_budget::allowance);
    EXPECT_FALSE(log.contains("configuration:")) << log.text();
}

} // namespace
