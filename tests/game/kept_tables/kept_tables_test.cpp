// A program-wide table read from a file that gives no entries is kept like any other: callers
// that ask again, one per mission object, are not each handed a fresh read and parse.

#include "game/data_tables.h"

#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Many types and no object: parsed, it still gives an empty list.
std::string objects_without_objects(int types)
{
    std::string xml = "<objects>";
    for (int i = 0; i < types; ++i)
        xml += "<type id=\"t" + std::to_string(i) + "\" hp=\"10\"><speed max=\"50\"/><weapon id=\"w\" model=\"m\"/></type>";
    return xml + "</objects>";
}

} // namespace

// One test: the tables live as long as the process, and this is the first that asks for them.
TEST(kept_tables, a_table_read_empty_is_read_once_and_a_missing_file_is_looked_for_again)
{
    test_support::memory_provider files;
    zuk_resources::set_resources_provider(&files);

    // Absent: nothing was read, so the next call looks again.
    EXPECT_TRUE(game::get_objects_info().empty());
    EXPECT_TRUE(game::get_difficulties().empty());

    files.add("objects.xml", objects_without_objects(4000));
    files.add("difficulty.xml", "<difficulty></difficulty>");
    const int opened = files.get_access_count();
    // As a mission asks, once per object it places.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(game::find_object_info("o" + std::to_string(i)), nullptr);
        EXPECT_TRUE(game::get_difficulties().empty());
    }
    EXPECT_EQ(files.get_access_count() - opened, 2) << "each file opened once";

    // What was read stands for the run, whatever the files hold later.
    files.add("objects.xml", "<objects><type id=\"t\"/><group name=\"g\"><object id=\"o1\" type=\"t\"/></group></objects>");
    files.add("difficulty.xml", "<difficulty><easy name=\"Easy\"/></difficulty>");
    EXPECT_EQ(game::find_object_info("o1"), nullptr);
    EXPECT_TRUE(game::get_objects_info().empty());
    EXPECT_TRUE(game::get_difficulties().empty());
    EXPECT_EQ(files.get_access_count() - opened, 2);

    zuk_resources::set_resources_provider(nullptr);
}
