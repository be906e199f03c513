/*
 * Checks the bookkeeping between the game and the network, with the test playing both sides and no
 * connection involved. Creating a plane or missile locally draws an id from one shared counter,
 * stores a shared record in a table and queues an announcement in `to_send`. Adding one that came
 * from elsewhere stores it under the id it brought and queues nothing. Incoming items are pushed
 * straight into the `received` queues and taken out with the pop calls.
 */
#include "game/network_interface.h"

#include <gtest/gtest.h>

TEST(network_interface, local_planes_count_up_from_the_starting_id_and_are_announced)
{
    struct sample {
        uint32_t start;
        unsigned first;
    };
    // The last rows' blocks pass the largest int: ids stay unsigned end to end.
    for (const sample s : {sample{0, 0}, sample{4194304, 4194304}, sample{2147483647u, 2147483647u},
                           sample{4290771968u, 4290771968u}}) {
        game::network_interface net;
        net.client_id = 3;
        // The first plane takes this value and the second the next one: from 2147483647 the second
        // id is 2147483648, which a signed 32-bit int cannot hold.
        net.next_net_id = s.start;
        auto a = net.create_plane("f14d", "pilot", 2);
        auto b = net.create_plane("su27", "", 0);
        ASSERT_EQ(net.planes.entries.size(), 2u);
        EXPECT_EQ(net.planes.entries[0].net_id, s.first);
        EXPECT_EQ(net.planes.entries[1].net_id, s.first + 1);
        EXPECT_EQ(net.planes.entries[0].client_id, 3);
        EXPECT_EQ(net.planes.entries[0].name, "f14d");
        EXPECT_EQ(net.planes.entries[0].player_name, "pilot");
        EXPECT_EQ(net.planes.entries[0].colour, 2);
        // The table shares the caller's record instead of copying it, so a change made through `a`
        // is seen through the table too.
        EXPECT_EQ(net.planes.entries[0].record, a);
        EXPECT_EQ(net.planes.entries[0].last_time, 0u);
        EXPECT_TRUE(a->local);
        EXPECT_EQ(a->rot[3], 1.0f);
        ASSERT_EQ(net.planes.to_send.size(), 2u);
        EXPECT_EQ(net.planes.to_send[0].net_id, s.first);
        EXPECT_EQ(net.planes.to_send[1].name, "su27");
        EXPECT_EQ(net.find_plane(s.first + 1), b);
        EXPECT_EQ(net.get_plane_net_id(b), s.first + 1);
    }
}

TEST(network_interface, remote_planes_are_not_queued)
{
    game::network_interface net;
    game::net_plane_info info;
    info.client_id = 5;
    info.net_id = 20971520;
    info.name = "mig29";
    auto record = net.add_plane(info);
    EXPECT_FALSE(record->local);
    EXPECT_TRUE(net.planes.to_send.empty());
    ASSERT_EQ(net.planes.entries.size(), 1u);
    EXPECT_EQ(net.planes.entries[0].client_id, 5);
    EXPECT_EQ(net.find_plane(20971520), record);
    // The id came with the info, so the local counter must not move.
    EXPECT_EQ(net.next_net_id, 0u);
}

TEST(network_interface, lookups_take_the_first_entry_and_miss_cleanly)
{
    game::network_interface net;
    game::net_plane_info info;
    info.net_id = 9;
    auto first = net.add_plane(info);
    // A repeated id is not rejected. Lookup by id stops at the first entry, while lookup by record
    // compares pointers and so still finds the second.
    auto second = net.add_plane(info);
    EXPECT_EQ(net.find_plane(9), first);
    EXPECT_EQ(net.get_plane_net_id(second), 9u);
    EXPECT_EQ(net.find_plane(10), nullptr);
    EXPECT_EQ(net.get_plane_net_id(nullptr), game::no_net_id);
    EXPECT_EQ(net.get_plane_net_id(std::make_shared<game::net_plane>()), game::no_net_id);
}

TEST(network_interface, reference_counts_tell_who_let_go)
{
    game::network_interface net;
    auto record = net.create_plane("f14d", "", 0);
    // One reference is `record`, the other the table entry; the announcement queue holds none, or
    // the count would be 3.
    EXPECT_EQ(record.use_count(), 2);
    // A weak pointer watches the record without adding to the counts checked here.
    std::weak_ptr<game::net_plane> watch = record;
    record.reset();  // the world dropped its object: the table holds the last reference
    EXPECT_EQ(net.planes.entries[0].record.use_count(), 1);
    net.planes.entries.clear();
    EXPECT_TRUE(watch.expired());
}

// With the counter at 100 the plane gets 100, the first missile 101 and the second 102, so a plane
// and a missile created here never share an id.
TEST(network_interface, missiles_share_the_id_counter_and_name_their_plane)
{
    game::network_interface net;
    net.client_id = 1;
    net.next_net_id = 100;
    auto plane = net.create_plane("f14d", "", 0);
    auto missile = net.create_missile(plane, true);
    EXPECT_TRUE(missile->local);
    EXPECT_EQ(missile->target_net_id, game::no_net_id);
    ASSERT_EQ(net.missiles.entries.size(), 1u);
    // This reference is read before the next `create_missile` adds an entry, which can move the
    // stored elements.
    const auto &info = net.missiles.entries[0].info;
    EXPECT_EQ(info.client_id, 1);
    EXPECT_EQ(info.plane_net_id, 100u);
    EXPECT_EQ(info.net_id, 101u);
    EXPECT_TRUE(info.special);
    ASSERT_EQ(net.missiles.to_send.size(), 1u);
    EXPECT_EQ(net.missiles.to_send[0].net_id, 101u);

    // A launching plane that has left the table announces as the unsigned form of -1.
    net.planes.entries.clear();
    net.create_missile(plane, false);
    EXPECT_EQ(net.missiles.to_send.back().plane_net_id, 4294967295u);
    EXPECT_EQ(net.missiles.to_send.back().net_id, 102u);

    game::net_missile_info remote;
    remote.net_id = 7;
    auto remote_record = net.add_missile(remote);
    EXPECT_FALSE(remote_record->local);
    // Still the two local missiles: the remote one entered the table without being announced.
    EXPECT_EQ(net.missiles.to_send.size(), 2u);
    EXPECT_EQ(net.missiles.entries.back().record, remote_record);
}

TEST(network_interface, queues_are_first_in_first_out)
{
    game::network_interface net;
    game::net_plane_info plane;
    game::net_missile_info missile;
    game::net_game_data data;
    EXPECT_FALSE(net.pop_new_plane(plane));
    EXPECT_FALSE(net.pop_new_missile(missile));
    EXPECT_FALSE(net.pop_game_data(data));

    // Ids 4 and 5 go into all three queues, so the pops below must give 4 before 5 in each.
    for (unsigned id : {4u, 5u}) {
        plane.net_id = id;
        net.planes.received.push_back(plane);
        missile.net_id = id;
        net.missiles.received.push_back(missile);
        data.net_id = id;
        net.game_data_received.push_back(data);
    }
    for (unsigned id : {4u, 5u}) {
        ASSERT_TRUE(net.pop_new_plane(plane));
        EXPECT_EQ(plane.net_id, id);
        ASSERT_TRUE(net.pop_new_missile(missile));
        EXPECT_EQ(missile.net_id, id);
        ASSERT_TRUE(net.pop_game_data(data));
        EXPECT_EQ(data.net_id, id);
    }
    // A pop removes what it returns, so after two pops the queues report empty again.
    EXPECT_FALSE(net.pop_new_plane(plane));
    EXPECT_FALSE(net.pop_new_missile(missile));
    EXPECT_FALSE(net.pop_game_data(data));

    net.send_message("explosion 1 2 3");
    net.send_message("respawn 0");
    ASSERT_EQ(net.messages_to_send.size(), 2u);
    EXPECT_EQ(net.messages_to_send.front(), "explosion 1 2 3");
}

TEST(network_interface, game_data_copies_the_values_and_the_changed_flag)
{
    game::network_interface net;
    net.client_id = 2;
    net.next_net_id = 8388608;
    auto plane = net.create_plane("f14d", "", 0);
    game::var_list vars;
    vars.set("score", "3");
    net.queue_game_data(vars, plane);
    vars.changed = false;
    vars.set("team", "1");
    // Cleared again after `set`, so that the second packet is queued with the flag down while
    // holding both values.
    vars.changed = false;
    net.queue_game_data(vars, plane);
    // A plane that was never registered does not stop the packet: it is queued with the no-plane
    // id.
    net.queue_game_data(vars, std::make_shared<game::net_plane>());

    ASSERT_EQ(net.game_data_to_send.size(), 3u);
    const auto &first = net.game_data_to_send[0];
    EXPECT_EQ(first.client_id, 2);
    EXPECT_EQ(first.net_id, 8388608u);
    EXPECT_TRUE(first.changed);
    ASSERT_EQ(first.values.size(), 1u);  // a copy: later sets do not reach it
    EXPECT_FALSE(net.game_data_to_send[1].changed);
    EXPECT_EQ(net.game_data_to_send[1].values.size(), 2u);
    EXPECT_EQ(net.game_data_to_send[2].net_id, 4294967295u);
}
