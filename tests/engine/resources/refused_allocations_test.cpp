// A zip archive opened and read inside a load with each allocation refused in turn, as a
// mission's archive is read: the load fails, every byte and every opened entry is given back.

#include "engine/memory/load_budget.h"
#include "engine/resources/zip_resources_provider.h"
#include "tests/engine/resources/provider_listing.h"
#include "tests/support/capture_log.h"
#include "tests/support/fail_injection.h"
#include "tests/support/memory_provider.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

TEST(zip_provider, every_refused_allocation_fails_the_load_and_gives_everything_back)
{
    const std::string folder = KESTRUNE_TEST_DATA;
    const std::string zip = test_support::read_file(folder + "/info.zip");
    ASSERT_FALSE(zip.empty());
    const char *const names[] = {"stored.txt", "deflated.txt", "folder/inner.txt"};
    test_support::capture_log log;
    const auto result = test_support::fail_each_allocation([&] {
        return zuk_memory::run_load("info.zip", zip.size(), [&] {
            zuk_resources::zip_resources_provider archive;
            if (!archive.open_archive(test_support::make_memory_resource(zip))) {
                EXPECT_EQ(archive.get_resources_count(), 0);
                return false;
            }
            for (const char *name : names) {
                const std::string text = resources_test::as_text(zuk_resources::read_resource_data(archive.access(name)));
                if (text != test_support::read_file(folder + "/zip_src/" + name))
                    return false;
            }
            return true;
        });
    });
    EXPECT_GT(result.tried, 10u);
}
