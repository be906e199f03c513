/*
 * Checks the resource helpers outside the archives: name fixing, extension matching, reads through
 * the current provider, a read that fails, and the program folder. The first two run from tables
 * of input and expected result. The provider test swaps a process-wide current provider, so a
 * guard puts the old one back. The failing resource reports through a flag that it was released.
 */
#include "engine/resources/app_path.h"
#include "engine/resources/file_resources_provider.h"
#include "engine/resources/resources_provider.h"
#include "platform/paths.h"
#include "tests/engine/resources/provider_listing.h"
#include "tests/support/capture_log.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace zuk_resources;
using resources_test::as_text;

namespace {

// Restores the current provider after a test that changes it.
struct current_provider_guard {
    // Saved when the guard is constructed, so the guard has to be declared before the test sets
    // its own provider.
    resources_provider *saved = &get_resources_provider();
    ~current_provider_guard() { set_resources_provider(saved); }
};

} // namespace

TEST(resource_names, fix_name_table)
{
    // Backslashes become slashes and runs of slashes collapse to one, a leading or trailing run
    // included; case and dots stay.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"one\\\\two//three", "one/two/three"},
        {"a\\b", "a/b"},
        {"//lead//", "/lead/"},
        {"./x/../y", "./x/../y"}, // no lexical resolution here
        {"MiXeD.Tga", "MiXeD.Tga"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fix_name(c.in), c.out) << c.in;
        EXPECT_EQ(fix_name(std::string(c.in)), c.out) << c.in;
    }
    // The cast gives the call a null char pointer, which has to come back as an empty name.
    EXPECT_EQ(fix_name(static_cast<const char *>(nullptr)), "");
}

TEST(resource_names, check_extension_table)
{
    // Case is ignored on both sides, only the end of the name counts, and a name that is nothing
    // but the extension matches. Null on either side is no match.
    const struct {
        const char *name;
        const char *extension;
        bool result;
    } cases[] = {
        {"TONECURVE.TGA", ".tga", true},
        {"shaders/sky.nsh", ".NSH", true},
        {"a", ".tga", false},
        {".tga", ".tga", true},
        {"image.tga.bak", ".tga", false},
        {"x.tgb", ".tga", false},
        {nullptr, ".tga", false},
        {"x.tga", nullptr, false},
    };
    // A null name is printed as a word because streaming a null char pointer is undefined.
    for (const auto &c : cases)
        EXPECT_EQ(check_extension(c.name, c.extension), c.result) << (c.name ? c.name : "null");
}

TEST(resource_names, read_resource_goes_through_the_current_provider)
{
    // The destructor restores the provider even when a check throws or returns early.
    current_provider_guard guard;
    test_support::memory_provider memory;
    memory.add("shaders/sky.nsh", "sky");
    set_resources_provider(&memory);
    EXPECT_EQ(&get_resources_provider(), &memory);
    EXPECT_EQ(as_text(read_resource("shaders\\sky.nsh")), "sky");
    EXPECT_TRUE(read_resource("missing").empty());
    EXPECT_TRUE(read_resource_data(nullptr).empty());

    // With none set, the default folder provider (working directory) becomes current.
    set_resources_provider(nullptr);
    EXPECT_EQ(&get_resources_provider(), get_default_provider());
    EXPECT_EQ(get_default_provider()->get_folder(), "");
}

namespace {

// A resource whose read fails after filling the buffer with bytes.
class failing_resource : public resource_data {
public:
    explicit failing_resource(bool *released) : released(released) {}
    size_t get_size() override { return 4; }
    bool read_all(void *destination) override
    {
        // The buffer now holds plausible bytes, so a reader that ignored the false result would
        // hand out "junk".
        if (destination)
            std::memcpy(destination, "junk", 4);
        return false;
    }
    bool read_chunk(void *, size_t, size_t) override { return false; }
    void release() override
    {
        *released = true;
        // The flag belongs to the test and is set before the object deletes itself.
        delete this;
    }

private:
    bool *released;
};

} // namespace

TEST(resource_names, failed_read_gives_an_empty_handle_and_releases)
{
    bool released = false;
    // The reader takes over the new resource, so nothing here deletes it.
    EXPECT_TRUE(read_resource_data(new failing_resource(&released)).empty());
    EXPECT_TRUE(released);
}

TEST(resource_names, app_path_is_the_program_folder)
{
    std::string path = zuk_system::get_app_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), '/');
    EXPECT_EQ(path, platform::program_folder());
    EXPECT_EQ(zuk_system::get_app_path(), zuk_system::get_app_path());
}
