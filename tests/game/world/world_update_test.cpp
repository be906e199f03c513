// The world's per-frame step: the network text messages by role, the removal sweeps, remote
// planes and missiles, and the replicated-variable flag.

#include "tests/game/world/world_fixture.h"

#include <gtest/gtest.h>

namespace world_test {

namespace {

using world_update = served_world;

TEST_F(world_update, text_messages_by_role)
{
    struct scenario {
        const char *text;
        bool server;
        int hp_after;
        float y_after;
    };
    // The plane has net id 0, 100 of 100 hit points and stands at y = 500.
    const scenario scenarios[] = {
        {"plane_take_damage 0 30", true, 70, 500},
        {"plane_take_damage 0 30", false, 100, 500},
        {"plane_take_damage 0 1", true, 99, 500},
        {"plane_take_damage 0 0", true, 100, 500},
        {"plane_take_damage 0 -5", true, 100, 500},
        {"plane_take_damage 0 1.5", true, 100, 500},
        {"plane_take_damage 0 abc", true, 100, 500},
        {"plane_take_damage 0 99999999999", true, 100, 500},
        {"plane_take_damage 0", true, 100, 500},
        {"plane_take_damage 7 30", true, 100, 500},
        {"plane_take_damage   0    30  ", true, 70, 500},
        {"plane_set_hp 0 5", false, 5, 500},
        {"plane_set_hp 0 5", true, 100, 500},
        {"plane_set_hp 0 2147483647", false, 100, 500},
        {"plane_set_hp 0 -3", false, 0, 500},
        {"respawn 0 1 2 3 0 0 0 1", false, 100, 2},
        {"respawn 0 1 2 3 0 0 0 1", true, 100, 500},
        {"respawn 0", false, 100, 0},
        {"explosion 1 2 3 4", true, 100, 500},
        {"hello 0 30", true, 100, 500},
        {"", true, 100, 500},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(std::string(s.text) + (s.server ? " at the server" : " at a client"));
        std::unique_ptr<game::network_interface> net =
            s.server ? std::make_unique<server_net>() : std::make_unique<game::network_interface>();
        world->net = net.get();
        world->planes.clear();
        const auto p = bare_plane({0, 500, 0}, 100);
        p->net = net->create_plane("kstr", "", 0);
        net->messages_to_send.clear();
        world->handle_message(s.text);
        EXPECT_EQ(p->hp, s.hp_after);
        EXPECT_FLOAT_EQ(p->get_pos().y, s.y_after);
        world->net = nullptr;
    }
}

TEST_F(world_update, removal_sweeps)
{
    auto kept = bare_plane({0, 3000, 0});
    auto dropped = bare_plane({0, 3000, 100});
    kept->targets.push_back({dropped, 0, 100, 1});
    {
        // The last holder of a unit goes: only the world's list holds it.
        std::weak_ptr<game::unit> gone_unit = world->add_unit("tank");
        ASSERT_FALSE(gone_unit.expired());
        world->update(16);
        EXPECT_TRUE(gone_unit.expired());
    }
    // No plane went: the target stays listed.
    EXPECT_EQ(kept->targets.size(), 1u);

    std::weak_ptr<game::plane> gone = dropped;
    dropped.reset();
    world->update(16);
    EXPECT_TRUE(gone.expired());
    ASSERT_EQ(world->planes.size(), 1u);
    EXPECT_TRUE(kept->targets.empty());

    // A spent missile lives through the frame that spent it and goes in the next one.
    auto m = std::make_shared<game::missile>();
    m->phys = world->phys_world.add_missile("none", true);
    m->phys->pos = {0, 3000, 500};
    m->time_left = 0;
    world->missiles.push_back(m);
    m.reset();
    world->update(16);
    EXPECT_TRUE(world->missiles.empty());
}

TEST_F(world_update, remote_planes_follow_their_records)
{
    game::network_interface net;
    world->net = &net;
    net.planes.received.push_back({1, 4, "kstr", "PILOT", 2});
    // A missile announced for a plane this peer does not know yet is never made.
    net.missiles.received.push_back({1, 5, 9, false});
    world->update(16);
    ASSERT_EQ(world->planes.size(), 1u);
    auto remote = world->planes[0];
    ASSERT_TRUE(remote->is_remote());
    EXPECT_EQ(remote->player_name, L"Pilot");
    net.planes.received.push_back({1, 5, "kstr", "", 0});
    world->update(16);
    EXPECT_TRUE(world->missiles.empty());
    EXPECT_TRUE(net.missiles.entries.empty());

    // The owner reports its gun pod firing, then stops: the button goes with the report.
    remote->net->pos[1] = 3000;
    remote->net->special_firing = true;
    world->update(16);
    EXPECT_TRUE(remote->controls.missile);
    EXPECT_TRUE(remote->special_selected);
    remote->net->special_firing = false;
    world->update(16);
    EXPECT_FALSE(remote->controls.missile);

    // While the plane table holds its record the world keeps it; once the table lets go the
    // world drops it too.
    const std::weak_ptr<game::plane> first = remote;
    remote.reset();
    world->update(16);
    EXPECT_EQ(world->planes.size(), 2u);
    net.planes.entries.erase(net.planes.entries.begin());
    world->update(16);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(world->planes.size(), 1u);
    world->net = nullptr;
}

// The lookups by record, by object and by net id go through indexes: they must follow the
// lists as planes come and go, however the lists were changed.
TEST_F(world_update, lookups_by_record_and_net_id_follow_the_lists)
{
    game::network_interface net;
    world->net = &net;
    std::vector<std::shared_ptr<game::plane>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(world->add_plane("kstr", "", 0, false, nullptr));
    ASSERT_EQ(world->planes.size(), 4u);
    auto expect_all_found = [&] {
        for (size_t i = 0; i < world->planes.size(); ++i) {
            const auto &p = world->planes[i];
            EXPECT_EQ(world->plane_of(p->net), p) << i;
            EXPECT_EQ(world->find_plane(p), p) << i;
            EXPECT_EQ(net.get_plane_net_id(p->net), net.planes.entries[i].net_id) << i;
        }
    };
    expect_all_found();

    // The second plane leaves the world while its record stays in the table.
    const auto left_record = held[1]->net;
    const std::weak_ptr<game::object> left = held[1];
    held.erase(held.begin() + 1);
    world->update(16);
    ASSERT_EQ(world->planes.size(), 3u);
    EXPECT_EQ(world->plane_of(left_record), nullptr);
    EXPECT_EQ(world->find_plane(left), nullptr);
    EXPECT_EQ(net.get_plane_net_id(left_record), net.planes.entries[1].net_id);
    EXPECT_EQ(world->plane_of(nullptr), nullptr);

    // Changed outside the world's calls, at the same length: a record handed to another
    // plane, a plane put in another's place.
    std::swap(world->planes[0]->net, world->planes[2]->net);
    EXPECT_EQ(world->plane_of(world->planes[0]->net), world->planes[0]);
    EXPECT_EQ(world->plane_of(world->planes[2]->net), world->planes[2]);
    const auto stranger = std::make_shared<game::plane>();
    stranger->net = net.create_plane("kstr", "", 0);
    const auto replaced = world->planes[1];
    world->planes[1] = stranger;
    EXPECT_EQ(world->plane_of(stranger->net), stranger);
    EXPECT_EQ(world->find_plane(stranger), stranger);
    EXPECT_EQ(world->plane_of(replaced->net), nullptr);
    EXPECT_EQ(world->find_plane(replaced), nullptr);
    EXPECT_EQ(net.get_plane_net_id(stranger->net), net.planes.entries.back().net_id);

    world->planes[1] = replaced;
    world->net = nullptr;
}

// A local plane tells its peers that its gun pod fires only while it can: peers draw the
// fire from that flag alone, so a pod with nothing left must not raise it.
TEST_F(world_update, the_gun_pod_is_reported_firing_only_with_rounds_left)
{
    struct scenario {
        const char *name;
        const char *special;
        bool selected, held;
        int specials;
        bool reported;
    };
    const scenario scenarios[] = {
        {"selected, trigger held, rounds left", "MGP", true, true, 100, true},
        {"selected, trigger held, none left", "MGP", true, true, 0, false},
        {"selected, trigger free", "MGP", true, false, 100, false},
        {"the missile selected", "MGP", false, true, 100, false},
        {"another special weapon", "SAAM", true, true, 100, false},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        game::network_interface net;
        world->net = &net;
        world->planes.clear();
        const auto p = bare_plane({0, 3000, 0});
        p->net = net.create_plane("kstr", "", 0);
        p->special.id = s.special;
        p->special_selected = s.selected;
        p->specials = s.specials;
        p->controls.missile = s.held;
        world->update(16);
        EXPECT_EQ(p->net->special_firing, s.reported);
        world->net = nullptr;
    }
}

TEST_F(world_update, remote_missiles_keep_targets_whose_net_ids_pass_the_largest_int)
{
    // The planes of the 513th client onward have net ids of 2^31 and above.
    game::network_interface net;
    world->net = &net;
    for (const uint32_t target_id : {8388606u, 2151677439u, 4290771968u}) {
        SCOPED_TRACE(target_id);
        net.planes.received.push_back({600, target_id, "kstr", "", 0});
        net.planes.received.push_back({2, 8388606u + 1, "kstr", "", 0});
        net.missiles.received.push_back({2, 8388606u + 1, 8388606u + 2, false});
        world->update(16);
        ASSERT_EQ(world->missiles.size(), 1u);
        ASSERT_EQ(world->planes.size(), 2u);
        world->missiles[0]->net->target_net_id = target_id;
        world->update(16);
        EXPECT_EQ(world->missiles[0]->target.lock(), world->planes[0]);
        // No target is no target.
        world->missiles[0]->net->target_net_id = game::no_net_id;
        world->update(16);
        EXPECT_EQ(world->missiles[0]->target.lock(), nullptr);
        net.planes.entries.clear();
        net.missiles.entries.clear();
        world->update(16);
        world->update(16);
        EXPECT_TRUE(world->planes.empty());
        EXPECT_TRUE(world->missiles.empty());
    }
    world->net = nullptr;
}

TEST_F(world_update, changed_variables_are_reported_for_one_frame)
{
    const auto p = bare_plane({0, 3000, 0});
    p->net_vars.set_int("score", 1);
    world->update(16);
    EXPECT_TRUE(world->vars_changed);
    EXPECT_FALSE(p->net_vars.changed);
    world->update(16);
    EXPECT_FALSE(world->vars_changed);
}

} // namespace

} // namespace world_test
