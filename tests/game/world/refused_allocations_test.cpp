// A mission started with each allocation of its load refused in turn: the mission comes up
// empty, nothing the load half-built stays in the world, and ending it gives back every byte.

#include "tests/game/world/mission_fixture.h"
#include "tests/support/capture_log.h"
#include "tests/support/fail_injection.h"

#include <gtest/gtest.h>

namespace world_test {
namespace {

TEST_F(mission_test, every_refused_allocation_of_the_load_leaves_an_empty_mission)
{
    archives.add("missions/test.zip",
                 mission_zip(R"(<mission><player x="0" y="2000" z="5000" yaw="90"/>)"
                             R"(<path name="loop" loop="yes"><point x="0" y="0" z="0"/><point x="1" y="0" z="0"/></path>)"
                             R"(<object id="hangar" name="depot" active="1" x="3000" y="0" z="0">)"
                             R"(<attribute align="target"/></object>)"
                             R"(<zone name="field" active="1" x="0" y="0" z="0" radius="100"/></mission>)",
                             "function init() end"));
    test_support::capture_log log;
    const auto result = test_support::fail_each_allocation(
        [&] {
            const size_t planes = world->planes.size(), units = world->units.size();
            mode.start("kstr", 0, "missions/test.zip");
            const bool whole = mode.player && mode.objects.size() == 1;
            if (!whole) {
                EXPECT_TRUE(mode.objects.empty());
                EXPECT_EQ(world->planes.size(), planes);
                EXPECT_EQ(world->units.size(), units);
            }
            mode.end();
            // The render world lets go of what the game dropped at its next update.
            render_world->update(0);
            return whole;
        },
        // The player's aircraft and the objects' models are loads of their own; the world keeps
        // what a mission placed until the next mission replaces it.
        test_support::fail_injection_limits{
            .every_up_to = 1500, .samples = 300, .may_succeed_refused = true, .held_until_next = true});
    EXPECT_GT(result.tried, 20u);
}

} // namespace
} // namespace world_test
