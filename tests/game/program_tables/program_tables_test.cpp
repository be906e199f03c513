// The program-wide tables: read through the current provider on first use and kept, and the
// files the program ships in data/ serve what the game reads from them.

#include "game/data_tables.h"
#include "game/weapon_information.h"
#include "phys/weapons.h"

#include "tests/support/memory_provider.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every test here runs on the same tables; the provider outlives them all.
test_support::memory_provider &files()
{
    // Created on first use and alive until the program ends. Files added by one test stay there
    // for the tests after it.
    static test_support::memory_provider provider;
    return provider;
}

void ship(const char *name)
{
    // Takes the real file from data/. Each test ships what it reads, so it also works when run
    // alone.
    files().add(name, test_support::read_program_data(name));
}

class program_tables : public ::testing::Test {
protected:
    void SetUp() override { zuk_resources::set_resources_provider(&files()); }
    // Takes the provider away again but not the tables: what has been read stays in memory for the
    // following tests.
    void TearDown() override { zuk_resources::set_resources_provider(nullptr); }
};

} // namespace

// First in the file: in a run of the whole binary nothing has asked for the lists yet.
TEST_F(program_tables, lists_are_looked_for_again_while_their_files_are_missing)
{
    // Asking while the files are missing is the point: an empty result must not be kept, or the
    // lists would remain empty after the files arrive.
    EXPECT_TRUE(game::get_difficulties().empty());
    EXPECT_TRUE(game::get_objects_info().empty());
    ship("difficulty.xml");
    ship("objects.xml");
    EXPECT_FALSE(game::get_difficulties().empty());
    EXPECT_FALSE(game::get_objects_info().empty());
}

TEST_F(program_tables, shipped_difficulty_levels)
{
    ship("difficulty.xml");
    const auto &levels = game::get_difficulties();
    ASSERT_FALSE(levels.empty());
    const auto hard = std::find_if(levels.begin(), levels.end(), [](const game::difficulty &d) { return d.id == "hard"; });
    ASSERT_NE(hard, levels.end()) << "the configuration's default level";
    for (const game::difficulty &level : levels) {
        SCOPED_TRACE(level.id);
        EXPECT_FALSE(level.name.empty());
        EXPECT_GT(level.ammo_factor, 0);
        // A missing damage value would read as no damage at all.
        EXPECT_GT(level.dmg_take, 0);
        EXPECT_GT(level.dmg_inflict, 0);
    }
}

TEST_F(program_tables, shipped_objects)
{
    ship("objects.xml");
    const auto &objects = game::get_objects_info();
    ASSERT_FALSE(objects.empty());
    // No single entry has to be both; across the whole file there must be at least one object that
    // moves and one that stands still, each with hit points.
    bool vehicle = false, still_target = false;
    for (const game::object_entry &o : objects) {
        SCOPED_TRACE(o.id);
        EXPECT_FALSE(o.id.empty());
        EXPECT_FALSE(o.model.empty());
        vehicle |= o.info.speed.max > 0 && o.info.hp > 0;
        still_target |= o.info.speed.max == 0 && o.info.hp > 0;
    }
    EXPECT_TRUE(vehicle);
    EXPECT_TRUE(still_target);
}

TEST_F(program_tables, shipped_aircraft)
{
    ship("aircrafts.xml");
    EXPECT_FALSE(game::get_aircraft_ids({"fighter", "multirole"}).empty()) << "the bots draw from these";
    for (const char *role : {"attacker", "bomber"})
        EXPECT_FALSE(game::get_aircraft_ids({role}).empty()) << role;
    for (const std::string &id : game::get_aircraft_ids({"fighter", "multirole", "attacker", "bomber"})) {
        SCOPED_TRACE(id);
        const game::aircraft_desc &desc = game::get_aircraft_desc(id.c_str());
        EXPECT_FALSE(desc.name.empty());
        EXPECT_FALSE(desc.short_name.empty());
        EXPECT_FALSE(desc.missile.id.empty());
        EXPECT_GT(desc.missile.count, 0);
        // An aircraft without specials would pass the loop below without a single check.
        ASSERT_FALSE(desc.specials.empty());
        for (const game::aircraft_weapon &w : desc.specials)
            EXPECT_GT(w.count, 0) << w.id;
    }
}

TEST_F(program_tables, tables_are_kept_once_read)
{
    ship("difficulty.xml");
    ship("aircrafts.xml");
    // This first call makes sure the table has been read before the file is replaced.
    const size_t aircraft = game::get_aircraft_table().descs.size();
    // A valid file without any aircraft, so reading it again would bring the count down to 0.
    files().add("aircrafts.xml", "<aircrafts/>");
    EXPECT_EQ(game::get_aircraft_table().descs.size(), aircraft) << "read once, whatever the file does later";
    // An unknown id and a null one both give a description with an empty name, so callers need no
    // check before the call.
    EXPECT_EQ(game::get_aircraft_desc("no such id").name, L"");
    EXPECT_EQ(game::get_aircraft_desc(nullptr).name, L"");
    EXPECT_EQ(game::get_aircraft_ids({"nobody"}), std::vector<std::string>{});

    const std::string difficulty = game::get_difficulties().front().id;
    // Holds no levels. If it were read again, the list would no longer start with the same id.
    files().add("difficulty.xml", "<difficulty><other/></difficulty>");
    EXPECT_EQ(game::get_difficulties().front().id, difficulty) << "kept once it has levels";
}

TEST_F(program_tables, one_weapon_table_for_the_whole_program)
{
    // Compares addresses, not contents: two equal copies would fail, because a change to one would
    // not reach the other.
    EXPECT_EQ(&game::get_arms_params(), &phys::get_arms_params());
}
