// The configuration file's load with each of its allocations refused in turn: the store
// starts empty, never with part of the file, and nothing it read stays held.

#include "config/storage.h"

#include "tests/support/capture_log.h"
#include "tests/support/fail_injection.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

TEST(config_storage, every_refused_allocation_leaves_an_empty_store)
{
    test_support::capture_log log;
    test_support::temp_dir dir;
    const std::string path = dir.write("cfg", "dvta_path=/games/d/\r\nwidth=1280\nheight=720\nfullscreen=1\n"
                                              "a=1\na=2\nplain\n=v\nlong_key_for_the_heap=a value past the small-string buffer\n");
    const std::map<std::string, std::string> whole = config::storage(path).get_all();
    ASSERT_EQ(whole.size(), 8u);
    const auto result = test_support::fail_each_allocation([&] {
        const config::storage store(path);
        const std::map<std::string, std::string> read = store.get_all();
        EXPECT_TRUE(read == whole || read.empty());
        return read == whole;
    });
    EXPECT_GT(result.tried, 10u);
}
