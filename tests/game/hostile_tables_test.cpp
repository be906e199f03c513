// The program's XML tables from files the project did not write: each read is a load whose
// peak the meter watches. A list many records name is held once; a file whose document or
// records cannot fit its limit gives an empty table with one line naming it.

#include "game/data_tables.h"

#include "engine/memory/load_budget.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using zuk_memory::load_budget;

class hostile_tables : public testing::Test {
protected:
    void SetUp() override { zuk_resources::set_resources_provider(&files); }
    void TearDown() override { zuk_resources::set_resources_provider(nullptr); }

    // The limit of a load handed `bytes`.
    static uint64_t limit(const std::string &bytes) { return load_budget::default_factor * bytes.size() + load_budget::allowance; }

    test_support::memory_provider files;
    test_support::capture_log log;
};

TEST_F(hostile_tables, objects_of_one_type_share_its_weapon_list)
{
    // 1000 objects of a type with 4000 weapons: one list, not a copy per object.
    std::string text = "<objects><type id=\"t\" hp=\"5\" ai=\"air_to_air\">";
    for (int i = 0; i < 4000; ++i)
        text += "<weapon id=\"w" + std::to_string(i) + "\" model=\"m\"/>";
    text += "</type><group name=\"g\">";
    for (int i = 0; i < 1000; ++i)
        text += "<object id=\"o" + std::to_string(i) + "\" type=\"t\"/>";
    text += "</group></objects>";
    files.add("objects.xml", text);

    test_support::alloc_meter meter;
    const std::vector<game::object_entry> objects = game::load_objects_info("objects.xml");
    const uint64_t peak = meter.peak();

    ASSERT_EQ(objects.size(), 1000u);
    ASSERT_EQ(objects.back().info.weapons.size(), 4000u);
    EXPECT_EQ(objects.back().info.weapons[3999].first, "w3999");
    EXPECT_EQ(&objects.front().info.weapons.get(), &objects.back().info.weapons.get());
    // Copied per object the lists alone would take 1000 x 4000 x two strings.
    EXPECT_LE(peak, 40 * text.size()) << text.size();
    EXPECT_FALSE(log.contains("the load reached")) << log.text();
}

TEST_F(hostile_tables, many_distinct_roles_are_indexed)
{
    // 40,000 aircraft of as many roles: each role found through the index, in file order.
    std::string text = "<aircrafts>";
    for (int i = 0; i < 40000; ++i)
        text += "<aircraft id=\"a" + std::to_string(i) + "\" role=\"r" + std::to_string(i) + "\"/>";
    text += "<aircraft id=\"b\" role=\"r0\"/></aircrafts>";
    files.add("aircrafts.xml", text);

    test_support::alloc_meter meter;
    const game::aircraft_table table = game::load_aircraft_table("aircrafts.xml");
    EXPECT_LE(meter.peak(), limit(text));

    ASSERT_EQ(table.roles.size(), 40000u);
    EXPECT_EQ(table.roles[39999].first, "r39999");
    EXPECT_EQ(table.get_ids("r0"), (std::vector<std::string>{"a0", "b"}));
    EXPECT_EQ(table.get_ids("r39999"), (std::vector<std::string>{"a39999"}));
    EXPECT_TRUE(table.get_ids("r40000").empty());
    EXPECT_EQ(table.roles.size(), 40000u) << "asking for a role creates nothing";
}

// Tiny elements cost a document node and a record each, more than 16 times their bytes: the
// load stops at its limit and the table stays empty.
// A document whose nodes alone pass the limit is weighed and refused before it is built
// (`weighed`): the meter then sees no more than the provider's copy and the read of the file.
struct over_limit_case {
    const char *file;
    std::string (*make)();
    bool (*read_empty)();
    bool weighed;
};

std::string empty_levels(size_t size, const std::string &level)
{
    std::string text = "<difficulty>";
    text.reserve(size + 16);
    while (text.size() < size)
        text += level;
    return text + "</difficulty>";
}

std::string bare_objects()
{
    std::string text = "<objects><group>";
    while (text.size() < (size_t(2) << 20))
        text += "<object/>";
    return text + "</group></objects>";
}

TEST_F(hostile_tables, a_table_past_its_limit_is_left_empty)
{
    const over_limit_case cases[] = {
        // The levels are weighed with the document: a document that would fit is refused for
        // the levels it would make, blanks between its elements or not.
        {"difficulty.xml", [] { return empty_levels(size_t(2) << 20, "<a/>"); },
         [] { return game::load_difficulties("difficulty.xml").empty(); }, true},
        {"difficulty.xml", [] { return empty_levels(size_t(2) << 20, "<a/> "); },
         [] { return game::load_difficulties("difficulty.xml").empty(); }, true},
        {"objects.xml", bare_objects, [] { return game::load_objects_info("objects.xml").empty(); }, false},
    };
    for (const over_limit_case &c : cases) {
        const std::string text = c.make();
        SCOPED_TRACE(std::string(c.file) + ", " + std::to_string(text.size()) + " bytes");
        files.add(c.file, text);
        log.clear();
        test_support::alloc_meter meter;
        EXPECT_TRUE(c.read_empty());
        EXPECT_LE(meter.peak(), limit(text) + text.size()) << "the provider's copy of the file comes on top";
        EXPECT_TRUE(log.contains(std::string(c.file) + ": the load reached its limit of")) << log.text();
        EXPECT_EQ(meter.live(), 0u) << "nothing of the failed load is kept";
        if (c.weighed) {
            EXPECT_LE(meter.peak(), 2 * text.size() + (uint64_t(1) << 20)) << "the provider's copy and the read";
        }
        files.remove(c.file);
    }
}

} // namespace
