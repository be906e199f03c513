// The game's XML tables read with each allocation of the load refused in turn: each comes back
// empty, never with part of the file, and nothing it read stays held.

#include "game/data_tables.h"
#include "tests/support/capture_log.h"
#include "tests/support/fail_injection.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Runs three small XML texts through their loaders, one table per case. Each text is served from
// memory under its file name and loaded once undisturbed to confirm its row count. It is then
// loaded again under the allocation-refusing helper, where a load may give that full count or zero
// rows, nothing between.
TEST(data_tables, every_refused_allocation_gives_an_empty_table)
{
    struct table_case {
        const char *name;
        std::string text;
        std::function<size_t(const char *)> rows; // the table read, by its size
        // Rows an undisturbed load gives: for objects.xml 3, the objects t1, t2 and s1 from both
        // groups, with the two type elements not counted.
        size_t whole;
    } cases[] = {
        {"difficulty.xml",
         R"(<difficulty><easy name="Easy" ammo_ammount="2" dmg_take="0.5" dmg_inflict="1.5"/><!-- note -->)"
         R"(<hard name="Hard With A Longer Name" ammo_ammount="1" dmg_take="1" dmg_inflict="1"/><bare/></difficulty>)",
         [](const char *n) { return game::load_difficulties(n).size(); }, 3},
        {"objects.xml",
         R"(<objects><group name="vehicles"><object id="t1" name="Tank &#xE9;" type="tank" model="tank01" y="1.5"/>)"
         R"(<object id="t2" type="tank" hp="999"/></group><type id="tank" hp="300" hit_radius="6" ai="air_to_ground">)"
         R"(<speed min="10" cruise="36" max="100"/><turn speed="30" roll="5"/><weapon id="SAM" model="sam01"/></type>)"
         R"(<type id="still" hp="0x10"/><group name="static"><object id="s1" type="still"/></group></objects>)",
         [](const char *n) { return game::load_objects_info(n).size(); }, 3},
        {"aircrafts.xml",
         R"(<aircrafts><aircraft id="f1" role="fighter" name="Falcon Mk 2"><engine radius="1"/>)"
         R"(<msl id="_MISSILE" model="m1" count="4" external="yes"/><spc id="QAAM" model="q1" count="2"/></aircraft>)"
         R"(<aircraft id="w1" name="Big &#xC9;agle" external="T"/></aircrafts>)",
         [](const char *n) { return game::load_aircraft_table(n).descs.size(); }, 2},
    };
    for (const table_case &c : cases) {
        SCOPED_TRACE(c.name);
        test_support::memory_provider provider;
        provider.add(c.name, c.text);
        zuk_resources::set_resources_provider(&provider);
        test_support::capture_log log;
        // Without this check a loader that always came back empty would pass the loop below, since
        // zero rows are accepted there.
        ASSERT_EQ(c.rows(c.name), c.whole);
        const auto result = test_support::fail_each_allocation([&] {
            const size_t rows = c.rows(c.name);
            EXPECT_TRUE(rows == c.whole || rows == 0) << rows;
            // True only for a full table, so the helper can tell a complete load from an empty
            // one.
            return rows == c.whole;
        });
        // Guards against a run that refused next to nothing and so proved nothing.
        EXPECT_GT(result.tried, 5u);
        // The provider is local to this turn of the loop, so the global pointer is cleared before
        // it is destroyed.
        zuk_resources::set_resources_provider(nullptr);
    }
}
