// What changes what another side holds (announcements, removals, hits, variables) is never
// lost on the way while the server takes it: budgets and full connections drop only state
// packets, whatever a hostile peer spends and however slowly the server runs. Real TCP over
// 127.0.0.1.

#include "game/net_protocol.h"
#include "platform/clock.h"
#include "tests/net/game/game_peers.h"
#include "tests/net/loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <set>
#include <string>
#include <thread>
#include <vector>

using net_test::pump;
using net_test::raw_peer;
using net_test::server_thread;

namespace {

std::vector<uint8_t> bytes(const std::string &text) { return net_test::text_bytes(text); }

bool in_block(uint32_t net_id, uint32_t base) { return net_id >= base && net_id - base < game::net_id_block; }

std::set<uint32_t> server_planes(server_thread &server, uint32_t base)
{
    std::set<uint32_t> ids;
    server.with([&](game::network_server &s) {
        for (const auto &e : s.planes.entries) {
            if (in_block(e.net_id, base))
                ids.insert(e.net_id);
        }
        for (const auto &i : s.planes.received) {
            if (in_block(i.net_id, base))
                ids.insert(i.net_id);
        }
    });
    return ids;
}

std::set<uint32_t> client_planes(const game::network_client &c, uint32_t base)
{
    std::set<uint32_t> ids;
    for (const auto &e : c.planes.entries) {
        if (in_block(e.net_id, base))
            ids.insert(e.net_id);
    }
    for (const auto &i : c.planes.received) {
        if (in_block(i.net_id, base))
            ids.insert(i.net_id);
    }
    return ids;
}

std::set<uint32_t> client_missiles(const game::network_client &c)
{
    std::set<uint32_t> ids;
    for (const auto &e : c.missiles.entries)
        ids.insert(e.info.net_id);
    for (const auto &i : c.missiles.received)
        ids.insert(i.net_id);
    return ids;
}

bool join_and_start(game::network_client &c, const server_thread &s)
{
    return c.connect("127.0.0.1", s.port()) && c.start();
}

std::vector<uint8_t> plane_state(uint32_t net_id, uint32_t time)
{
    std::vector<uint8_t> packet;
    game::net_plane{}.write(packet);
    game::net_packet_header{game::plane_packet_kind, time, net_id}.write(packet);
    return packet;
}

std::vector<uint8_t> missile_state(uint32_t net_id, uint32_t time)
{
    std::vector<uint8_t> packet;
    game::net_missile{}.write(packet);
    game::net_packet_header{game::missile_packet_kind, time, net_id}.write(packet);
    return packet;
}

size_t count_events(const game::network_client &c, const std::string &piece)
{
    return static_cast<size_t>(std::count_if(c.messages_received.begin(), c.messages_received.end(),
                                             [&](const std::string &m) { return m.find(piece) != std::string::npos; }));
}

} // namespace

// A peer spends what it may have relayed, removes its plane and adds its full count: a
// dropped removal would leave a ghost that each honest client counts against that peer's cap,
// and leaves over.
TEST(lasting_messages, a_removal_is_never_dropped_after_a_peer_spends_its_budget)
{
    for (const int frame_ms : {1, 30}) {
        SCOPED_TRACE(frame_ms);
        server_thread server(8, {}, frame_ms);
        game::network_client honest;
        ASSERT_TRUE(join_and_start(honest, server));
        raw_peer evil;
        const uint32_t base = evil.join_and_start(server.port());
        ASSERT_NE(base, 0u);
        ASSERT_TRUE(evil.send("add_plane 1 " + std::to_string(base) + " f16 evil 0"));
        ASSERT_TRUE(pump({&honest}, [&] { return client_planes(honest, base).size() == 1; }));

        std::vector<std::vector<uint8_t>> payloads;
        const std::string values = "blob{" + std::string(8000, 'x') + "}";
        for (int i = 0; i < 40; ++i)
            payloads.push_back(bytes("game_data 1 " + std::to_string(base) + " " + values));
        for (uint32_t t = 0; t < 2000; ++t)
            payloads.push_back(plane_state(base, t));
        for (int i = 0; i < 200; ++i)
            payloads.push_back(bytes("message explosion 1 2 3 4"));
        payloads.push_back(bytes("remove_plane " + std::to_string(base)));
        for (uint32_t i = 1; i <= 16; ++i)
            payloads.push_back(bytes("add_plane 1 " + std::to_string(base + i) + " f16 evil 0"));
        ASSERT_TRUE(evil.send_all(payloads));

        // The honest client holds what the server holds, and stays.
        ASSERT_TRUE(pump({&honest}, [&] { return !server_planes(server, base).count(base); }, 10000));
        pump({&honest}, [] { return false; }, 2500);
        ASSERT_TRUE(honest.is_connected()) << honest.get_error();
        EXPECT_EQ(client_planes(honest, base), server_planes(server, base));
        EXPECT_FALSE(client_planes(honest, base).count(base));

        // And nothing of the peer stays once it has gone.
        evil.close();
        ASSERT_TRUE(pump({&honest}, [&] { return client_planes(honest, base).empty(); }));
        EXPECT_TRUE(server_planes(server, base).empty());
        EXPECT_TRUE(honest.is_connected());
    }
}

// An honest client heavy on missiles: its states pass its budget, so some are dropped, but
// every announcement, removal and hit reaches the other peer, with the server at full speed
// and with its frames 30 ms apart as on a loaded machine.
TEST(lasting_messages, every_announcement_and_hit_of_a_heavy_sender_reaches_the_other_peer)
{
    for (const int frame_ms : {1, 30}) {
        SCOPED_TRACE(frame_ms);
        server_thread server(8, {}, frame_ms);
        game::network_client receiver;
        ASSERT_TRUE(join_and_start(receiver, server));
        raw_peer heavy;
        const uint32_t base = heavy.join_and_start(server.port());
        ASSERT_NE(base, 0u);
        const uint32_t plane = base;
        ASSERT_TRUE(heavy.send("add_plane 1 " + std::to_string(plane) + " f16 heavy 0"));

        // 25 send cycles a second for 3 s: the plane and 40 missiles each cycle, two missiles
        // launched and the two oldest gone, and a hit on the receiver's side every 0.75 cycle.
        std::deque<uint32_t> alive;
        uint32_t next = base + 1;
        size_t hits = 0;
        const uint32_t began = platform::milliseconds();
        for (uint32_t cycle = 0; cycle < 75; ++cycle) {
            std::vector<std::vector<uint8_t>> payloads;
            for (int i = 0; i < 2; ++i) {
                payloads.push_back(bytes("add_missile 1 " + std::to_string(plane) + " " + std::to_string(next) + " 0"));
                alive.push_back(next++);
            }
            while (alive.size() > 40) {
                payloads.push_back(bytes("remove_missile " + std::to_string(alive.front())));
                alive.pop_front();
            }
            payloads.push_back(plane_state(plane, cycle * 40));
            for (uint32_t id : alive)
                payloads.push_back(missile_state(id, cycle * 40));
            for (; hits * 3 < (cycle + 1) * 4 && hits < 100; ++hits)
                payloads.push_back(bytes("message plane_take_damage 7 " + std::to_string(hits + 1)));
            ASSERT_TRUE(heavy.send_all(payloads));
            pump({&receiver}, [&] { return platform::milliseconds() - began >= (cycle + 1) * 40; }, 1000);
        }
        ASSERT_EQ(hits, 100u);
        ASSERT_TRUE(pump({&receiver},
                         [&] { return count_events(receiver, "plane_take_damage") == hits; }, 10000));
        pump({&receiver}, [] { return false; }, 300);
        EXPECT_TRUE(receiver.is_connected());
        EXPECT_EQ(count_events(receiver, "plane_take_damage"), 100u);
        EXPECT_EQ(client_missiles(receiver), std::set<uint32_t>(alive.begin(), alive.end()));
        EXPECT_EQ(client_planes(receiver, base), std::set<uint32_t>{plane});
    }
}

namespace {

// Joined and started raw peers, each with one plane of its own (its id base).
std::vector<uint32_t> join_peers(std::vector<raw_peer> &peers, const server_thread &server)
{
    std::vector<uint32_t> bases;
    for (auto &p : peers) {
        const uint32_t base = p.join_and_start(server.port());
        if (base == 0 || !p.send("add_plane 1 " + std::to_string(base) + " f16 peer 0"))
            return {};
        bases.push_back(base);
    }
    return bases;
}

} // namespace

// Many peers spend all they may at once, some in 8 KB messages, some in a stream of tiny
// ones and states: what waits for an honest receiver is bounded by dropping states, the
// receiver takes what comes, and it is kept and served.
TEST(receivers, an_honest_receiver_is_kept_while_many_peers_spend_their_caps)
{
    server_thread server(0);
    game::network_client receiver;
    ASSERT_TRUE(join_and_start(receiver, server));
    std::vector<raw_peer> bursting(200), streaming(8);
    const auto burst_bases = join_peers(bursting, server);
    const auto stream_bases = join_peers(streaming, server);
    ASSERT_EQ(burst_bases.size(), bursting.size());
    ASSERT_EQ(stream_bases.size(), streaming.size());
    ASSERT_TRUE(pump({&receiver}, [&] { return receiver.planes.received.size() == 208; }));

    std::atomic<bool> stop{false};
    std::thread senders([&] {
        const auto big = bytes("message blob " + std::string(8000, 'x'));
        for (auto &p : bursting)
            p.send_all({big, big, big, big, big});
        while (!stop) {
            for (size_t i = 0; i < streaming.size(); ++i) {
                std::vector<std::vector<uint8_t>> batch;
                for (uint32_t t = 0; t < 200; ++t) {
                    batch.push_back(bytes("message a"));
                    batch.push_back(plane_state(stream_bases[i], t));
                }
                if (!streaming[i].send_all(batch))
                    return;
            }
        }
    });
    pump({&receiver}, [] { return false; }, 3000);
    stop = true;
    senders.join();
    EXPECT_TRUE(receiver.is_connected()) << receiver.get_error();

    // An honest neighbour's word still comes through.
    game::network_client neighbour;
    // The server may still be working through the flood: under ThreadSanitizer on a loaded
    // machine one of its updates then takes seconds, and the join needs several of them.
    neighbour.connect_attempts = 600;
    neighbour.sync_time_limit_ms = 60000;
    ASSERT_TRUE(join_and_start(neighbour, server)) << neighbour.get_error();
    neighbour.send_message("marker");
    EXPECT_TRUE(pump({&receiver, &neighbour}, [&] { return count_events(receiver, "marker") == 1; }, 60000));
    EXPECT_TRUE(receiver.is_connected());
    EXPECT_GE(count_events(receiver, "blob"), bursting.size());
}

// 32 peers with 16 planes each, and 8 KB of variables for every plane: a newcomer is sent all
// of it, in pieces as it takes them, and stays.
TEST(receivers, a_newcomer_is_sent_a_full_cache_and_stays)
{
    game::network_server::limits caps;
    caps.lasting_bytes_per_second = size_t(1) << 30;  // the cache fills at once
    caps.lasting_total_per_second = size_t(1) << 30;
    server_thread server(0, caps);
    game::network_client watcher;
    ASSERT_TRUE(join_and_start(watcher, server));
    std::vector<raw_peer> peers(32);
    const std::string values = "blob{" + std::string(8000, 'x') + "}";
    for (auto &p : peers) {
        const uint32_t base = p.join_and_start(server.port());
        ASSERT_NE(base, 0u);
        for (uint32_t i = 0; i < 16; ++i) {
            ASSERT_TRUE(p.send("add_plane 1 " + std::to_string(base + i) + " f16 peer 0"));
            ASSERT_TRUE(p.send("game_data 1 " + std::to_string(base + i) + " " + values));
        }
    }
    ASSERT_TRUE(pump({&watcher}, [&] { return watcher.game_data_received.size() == 512; }, 20000));

    game::network_client newcomer;
    ASSERT_TRUE(join_and_start(newcomer, server));
    EXPECT_TRUE(pump({&newcomer},
                     [&] { return newcomer.planes.received.size() == 512 && newcomer.game_data_received.size() == 512; },
                     20000));
    EXPECT_TRUE(newcomer.is_connected()) << newcomer.get_error();
    std::set<uint32_t> with_data;
    for (const auto &d : newcomer.game_data_received)
        with_data.insert(d.net_id);
    EXPECT_EQ(with_data.size(), 512u);
}
