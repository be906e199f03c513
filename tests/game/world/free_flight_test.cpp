// Free flight over the synthetic location: the start, the hand-over of the controls, the
// respawn countdown and the client rule.

#include "game/free_flight.h"
#include "tests/game/world/world_fixture.h"

#include <gtest/gtest.h>

namespace world_test {

namespace {

class free_flight_test : public served_world {
protected:
    // Built without a world, which exists only after the base SetUp; ending the mode before the
    // base TearDown keeps it from outliving that world.
    game::free_flight mode{nullptr};
    void SetUp() override
    {
        served_world::SetUp();
        mode.world = world.get();
    }
    void TearDown() override
    {
        mode.end();
        served_world::TearDown();
    }
};

TEST_F(free_flight_test, without_a_plane_nothing_runs)
{
    // Without an aircraft id the mode gets no plane. The plane added next is a probe: its raised
    // changed flag would be taken over if update stepped the world.
    mode.start(nullptr, 0, "msks");
    const auto other = bare_plane({0, 3000, 0});
    other->net_vars.set_int("score", 1);
    mode.update(16, {});
    // The world was not stepped: the flag was not taken over.
    EXPECT_TRUE(other->net_vars.changed);
    EXPECT_FALSE(world->vars_changed);
}

TEST_F(free_flight_test, start_places_the_player_above_the_ground)
{
    mode.start("kstr", 1, "msks");
    ASSERT_TRUE(mode.plane);
    EXPECT_EQ(world->get_player(), mode.plane);
    float highest = 0;
    // Ten samples at x = -300 run from z = 2000 to 2000 + 9 * 222.22223, about 4000, so the start
    // clears the highest ground ahead and not just the ground below it. Since highest begins at 0,
    // ground below zero still gives a height of 100.
    for (int i = 0; i < 10; ++i)
        highest = std::max(highest, world->get_height(-300, 2000 + static_cast<float>(i) * 222.22223f, true));
    EXPECT_FLOAT_EQ(mode.start_pos.y, std::max(100.0f, highest + 100));
    EXPECT_FLOAT_EQ(mode.start_pos.x, -300);
    EXPECT_FLOAT_EQ(mode.start_pos.z, 2000);
    EXPECT_FLOAT_EQ(mode.plane->get_pos().y, mode.start_pos.y);
    EXPECT_TRUE(world->is_ally_fn && world->is_ally_fn(mode.plane, mode.plane));

    // A new aircraft keeps the old one's place.
    mode.plane->phys->pos = {10, 2000, 30};
    mode.set_plane("ksts", 0);
    EXPECT_FLOAT_EQ(mode.plane->get_pos().x, 10);
    EXPECT_FLOAT_EQ(mode.plane->get_pos().y, 2000);

    // The controls reach the plane and turn it.
    game::plane_controls controls;
    controls.roll = 1;
    controls.throttle = 1;
    mode.update(16, controls);
    EXPECT_FLOAT_EQ(mode.plane->controls.roll, 1);
    EXPECT_FLOAT_EQ(mode.plane->phys->roll, 1);

    mode.end();
    EXPECT_FALSE(mode.plane);
    // The ally rule is installed by start, so end has to take it out of the world again.
    EXPECT_FALSE(world->is_ally_fn);
}

TEST_F(free_flight_test, a_dead_plane_returns_to_the_start_after_2000_ms)
{
    struct scenario {
        const char *name;
        std::unique_ptr<game::network_interface> net;
        bool respawns;
    };
    scenario scenarios[3];
    scenarios[0] = {"offline", nullptr, true};
    scenarios[1] = {"server", std::make_unique<server_net>(), true};
    // The plain interface takes the client's part: a client must not bring the plane back by
    // itself.
    scenarios[2] = {"client", std::make_unique<game::network_interface>(), false};
    for (scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        world->net = s.net.get();
        mode.start("kstr", 0, "msks");
        const auto p = mode.plane;
        // The second death shows that the countdown is armed afresh after a respawn.
        for (int death = 0; death < 2; ++death) {
            SCOPED_TRACE(death);
            p->phys->pos = {500, 3000, 500};
            p->hp = 0;
            game::plane_controls controls;
            controls.pitch = 0.5f;
            int elapsed = 0;
            // Found dead in the first frame; back once 2000 ms more have run down.
            for (; elapsed <= 2000 + 16 && p->hp <= 0; elapsed += 16)
                mode.update(16, controls);
            EXPECT_FLOAT_EQ(p->controls.pitch, 0.5f);
            if (!s.respawns) {
                EXPECT_EQ(p->hp, 0);
                // This leaves only the loop over deaths, so the mode is still ended and the net
                // pointer cleared below.
                break;
            }
            EXPECT_EQ(p->hp, p->max_hp);
            // The first frame finds the plane dead, then 2000 / 16 = 125 frames run the delay
            // down: 126 * 16 = 2016. The loop allows one frame more, so a late respawn shows up as
            // 2032.
            EXPECT_EQ(elapsed, 2000 + 16);
            EXPECT_FLOAT_EQ(p->get_pos().y, mode.start_pos.y);
            EXPECT_LE(p->local_vars.get_int("respawn_time"), 0);
        }
        mode.end();
        // The world holds a plain pointer, and the interfaces die with this test's array, before
        // the world does.
        world->net = nullptr;
    }
}

} // namespace

} // namespace world_test
