// Peers and servers from anyone, on real TCP over 127.0.0.1: nothing one side sends grows
// what the other keeps, or the work one of its updates does, without bound, and the honest
// peers beside a hostile one keep being served.

#include "game/net_protocol.h"
#include "net/game/peer_limits.h"
#include "platform/clock.h"
#include "tests/net/game/game_peers.h"
#include "tests/net/loopback.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

using net_test::pump;
using net_test::raw_peer;
using net_test::server_thread;

namespace {

std::vector<uint8_t> bytes(const std::string &text) { return net_test::text_bytes(text); }

// The && stops at a failed connect, so start runs only on a connected client and one false covers
// both failures.
bool join_and_start(game::network_client &c, const server_thread &s)
{
    return c.connect("127.0.0.1", s.port()) && c.start();
}

// Counts by whole first word, not by substring, so an argument that happens to hold the word adds
// nothing to the count.
size_t count_starting(const std::vector<std::string> &texts, const std::string &word)
{
    return static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [&](const std::string &t) {
        return game::first_word(t) == word;
    }));
}

// Counts occurrences of the piece, not lines: a line holding it twice counts twice. The search
// resumes one character after each hit, so overlapping hits count too; "aa" in "aaa" gives 2.
size_t count_lines(const std::string &log, const std::string &piece)
{
    size_t n = 0;
    for (size_t at = log.find(piece); at != std::string::npos; at = log.find(piece, at + 1))
        ++n;
    return n;
}

// A marker a peer sends last: once the server has queued it, everything before it was handled.
bool server_took_marker(server_thread &server, const std::string &marker)
{
    // The received messages belong to the server's thread, so they are searched inside with,
    // between two frames, and only the resulting bool is carried out.
    bool seen = false;
    server.with([&](game::network_server &s) {
        seen = std::any_of(s.messages_received.begin(), s.messages_received.end(),
                           [&](const std::string &m) { return m.find(marker) != std::string::npos; });
    });
    return seen;
}

bool wait_for_marker(server_thread &server, const std::string &marker, int ms = 10000)
{
    return net_test::wait_for([&] { return server_took_marker(server, marker); }, ms);
}

} // namespace

// Variables that outlived their plane would show up twice here: in the peak of allocated memory,
// and as data sent to a client that joins afterwards.
TEST(hostile_peers, cached_variables_go_with_their_plane)
{
    server_thread server(0);
    raw_peer evil;
    const uint32_t base = evil.join_and_start(server.port());
    ASSERT_NE(base, 0u);
    const std::string values = "blob{" + std::string(8000, 'x') + "}";
    // Created after the handshake, so the peak covers the flood alone.
    test_support::alloc_meter meter;
    // Add a plane, give it 8 KB of variables, remove it: 400 times over.
    for (uint32_t batch = 0; batch < 20; ++batch) {
        // One batch of 20 planes holds about 160 KB of variables. Building all 400 at once would
        // take about 3.2 MB for the test's own buffers, more than the bound checked below.
        std::vector<std::vector<uint8_t>> payloads;
        for (uint32_t i = 0; i < 20; ++i) {
            // Ids run from base + 1 to base + 400 without reuse, so a record left behind could not
            // be hidden by the next plane overwriting it.
            const std::string id = std::to_string(base + 1 + batch * 20 + i);
            payloads.push_back(bytes("add_plane 1 " + id + " f16 evil 0"));
            payloads.push_back(bytes("game_data 1 " + id + " " + values));
            payloads.push_back(bytes("remove_plane " + id));
        }
        ASSERT_TRUE(evil.send_all(payloads));
    }
    // Goes over the same connection after the batches, so finding it in the server's queue means
    // that the last remove_plane was handled as well.
    ASSERT_TRUE(evil.send(std::string("message plane_take_damage 1 7")));
    ASSERT_TRUE(wait_for_marker(server, "plane_take_damage 1 7"));
    // Kept then: the one record of a plane at a time, not all 400 (3.2 MB).
    RecordProperty("peak_bytes", std::to_string(meter.peak()));
    EXPECT_LT(meter.peak(), 1000000u);

    // A client joining later is told of no plane and no variables, and stays.
    game::network_client late;
    ASSERT_TRUE(join_and_start(late, server));
    // A condition that never holds makes pump a plain 300 ms wait, long enough for anything kept
    // by mistake to reach the late client. Its false result is expected and ignored.
    pump({&late}, [] { return false; }, 300);
    EXPECT_TRUE(late.is_connected());
    EXPECT_TRUE(late.planes.received.empty());
    EXPECT_TRUE(late.game_data_received.empty());
}

TEST(hostile_peers, explosions_of_one_peer_are_capped)
{
    test_support::capture_log log;
    server_thread server(0);
    game::network_client honest;
    ASSERT_TRUE(join_and_start(honest, server));
    raw_peer evil;
    ASSERT_NE(evil.join_and_start(server.port()), 0u);
    // The 3000 explosions and the marker leave in one write and in this order, so the marker
    // arriving at the honest client shows that the flood before it was dealt with.
    std::vector<std::vector<uint8_t>> flood(3000, bytes("message explosion 10 20 30 40.000000"));
    flood.push_back(bytes("message plane_take_damage 1 9"));
    ASSERT_TRUE(evil.send_all(flood));

    const auto has_marker = [&] {
        return std::any_of(honest.messages_received.begin(), honest.messages_received.end(),
                           [](const std::string &m) { return m.find("plane_take_damage 1 9") != std::string::npos; });
    };
    ASSERT_TRUE(pump({&honest}, has_marker));
    // Read from default limits, which are also what the server runs with here, since it was given
    // none of its own.
    const size_t alive = game::network_server::limits{}.explosions.alive;
    const size_t per_second = game::network_server::limits{}.explosions.per_second;
    const auto relayed = std::count_if(honest.messages_received.begin(), honest.messages_received.end(),
                                       [](const std::string &m) { return m.find("explosion") != std::string::npos; });
    // The lower bound shows that the cap still lets a second's allowance through; the upper one
    // that 3000 sent explosions do not become 3000 relayed ones.
    EXPECT_GE(static_cast<size_t>(relayed), per_second);
    EXPECT_LE(static_cast<size_t>(relayed), alive);
    server.with([&](game::network_server &s) {
        const auto kept = std::count_if(s.messages_received.begin(), s.messages_received.end(),
                                        [](const std::string &m) { return m.find("explosion") != std::string::npos; });
        // An explosion is either both queued for the host and relayed, or neither; different
        // counts would mean that the host and its clients see different explosions.
        EXPECT_EQ(kept, relayed);
    });
    // The refusals are logged a few times a second, then counted.
    ASSERT_TRUE(net_test::wait_for([&] { return log.contains("more from this peer"); }, 3000));
    // Twice the rate leaves room for a flood whose handling stretches over more than one second.
    EXPECT_LE(count_lines(log.text(), "explosion dropped"), 2u * game::peer_log::lines_per_second);
}

TEST(hostile_peers, a_client_starts_once_and_one_update_takes_a_bounded_share_of_its_messages)
{
    server_thread server(0);
    std::vector<std::shared_ptr<game::net_plane>> host_planes;
    // The planes are created inside with because the server's tables are in use by its own thread.
    // The shared pointers are kept outside so that the planes live until the end of the test.
    server.with([&](game::network_server &s) {
        for (int i = 0; i < 16; ++i)
            host_planes.push_back(s.create_plane("f14d", "host", 0));
    });
    platform::sleep_ms(100);  // announced by a send cycle
    raw_peer evil;
    ASSERT_NE(evil.join_and_start(server.port()), 0u);
    // Collects for the full 300 ms, which takes in the answer to the one legitimate start and
    // empties the stream, so that what is read after the flood can only be a reply to later
    // messages.
    const auto first = evil.receive_for(300);
    EXPECT_EQ(count_starting(first, "add_plane"), 16u);

    // Starts alone, and whole synchronisations before each.
    std::vector<std::vector<uint8_t>> flood(3000, bytes("start"));
    for (int i = 0; i < 500; ++i) {
        for (const char *word : {"sync_time", "sync", "start"})
            flood.push_back(bytes(word));
    }
    ASSERT_TRUE(evil.send_all(flood));
    const auto after = evil.receive_for(1500);
    // A second start that was honoured would bring the 16 planes again, so a single add_plane here
    // is already a failure; likewise a single time for a repeated sync.
    EXPECT_EQ(count_starting(after, "add_plane"), 0u);
    EXPECT_EQ(count_starting(after, "time"), 0u);

    // Its neighbours are served all along.
    game::network_client honest;
    ASSERT_TRUE(join_and_start(honest, server));
    // Holds the planes the client makes from the announcements, so none is released while the
    // others are still arriving.
    std::vector<std::shared_ptr<game::net_plane>> held;
    ASSERT_TRUE(pump({&honest}, [&] {
        game::net_plane_info info;
        while (honest.pop_new_plane(info))
            held.push_back(honest.add_plane(info));
        return held.size() == 16;
    }));
    // Locals are destroyed in reverse order, so without this the planes would be released on the
    // test's thread while the server's is still running. Clearing the vector inside with releases
    // them between frames.
    server.with([&](game::network_server &) { host_planes.clear(); });
}

TEST(hostile_peers, a_missile_of_a_plane_the_sender_never_announced_is_refused)
{
    server_thread server(0);
    game::network_client honest;
    ASSERT_TRUE(join_and_start(honest, server));
    raw_peer evil;
    const uint32_t base = evil.join_and_start(server.port());
    ASSERT_NE(base, 0u);
    // Lies inside the sender's own id block, so the refusal can only come from the plane not
    // having been announced, not from an id out of range.
    const std::string plane = std::to_string(base + 5);
    std::vector<std::vector<uint8_t>> payloads;
    for (uint32_t i = 0; i < 2000; ++i)
        payloads.push_back(bytes("add_missile 1 " + plane + " " + std::to_string(base + 100 + i) + " 0"));
    // Once the plane is announced its missile goes through.
    payloads.push_back(bytes("add_plane 1 " + plane + " f16 evil 0"));
    // Uses base + 6, apart from the refused ids base + 100 to base + 2099, so the id that arrives
    // tells which missile got through.
    payloads.push_back(bytes("add_missile 1 " + plane + " " + std::to_string(base + 6) + " 0"));
    ASSERT_TRUE(evil.send_all(payloads));

    std::vector<game::net_missile_info> got;
    ASSERT_TRUE(pump({&honest}, [&] {
        game::net_missile_info info;
        while (honest.pop_new_missile(info))
            got.push_back(info);
        return !got.empty();
    }));
    // The wait above ends at the first missile; these 200 ms more give a wrongly relayed one time
    // to arrive before the count is checked.
    pump({&honest}, [] { return false; }, 200);
    game::net_missile_info info;
    while (honest.pop_new_missile(info))
        got.push_back(info);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].net_id, base + 6);
    // The server's thread moves announced missiles from received into entries at its own pace, so
    // only the sum of both is stable.
    server.with([&](game::network_server &s) { EXPECT_EQ(s.missiles.entries.size() + s.missiles.received.size(), 1u); });
}

TEST(hostile_peers, relays_of_one_sender_are_budgeted_and_a_slow_neighbour_stays)
{
    server_thread server(0);
    raw_peer slow;  // reads 64 KB a second, an honest client on a poor line
    ASSERT_NE(slow.join_and_start(server.port()), 0u);
    game::network_client honest;
    ASSERT_TRUE(join_and_start(honest, server));
    raw_peer evil;
    const uint32_t base = evil.join_and_start(server.port());
    ASSERT_NE(base, 0u);
    ASSERT_TRUE(evil.send("add_plane 1 " + std::to_string(base) + " f16 evil 0"));
    // Gives the server time to take the plane before states for it arrive.
    platform::sleep_ms(100);

    std::atomic<bool> stop{false};
    // Sends batches of 500 plane states until told to stop. It ends by itself when a write fails,
    // so the join below does not wait on a closed connection. While it runs, evil is used by this
    // thread alone.
    std::thread flooder([&] {
        std::vector<uint8_t> state;
        game::net_plane{}.write(state);
        for (uint32_t t = 1; !stop; ++t) {
            std::vector<std::vector<uint8_t>> batch;
            for (uint32_t i = 0; i < 500; ++i) {
                game::net_packet_header{game::plane_packet_kind, 0, base}.write(state);
                batch.push_back(state);
            }
            if (!evil.send_all(batch))
                return;
        }
    });
    const auto start = std::chrono::steady_clock::now();
    auto got = slow.receive_for(4000, 65536);
    // The time really spent is measured, because on a loaded machine the read may take longer than
    // the 4 seconds asked for, and the server's budget grows with it.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The honest client's word still reaches the slow one.
    honest.send_message("marker");
    pump({&honest}, [] { return false; }, 100);
    // Reads without a rate limit, to work through what has piled up, and stops at the marker; that
    // is why the marker is expected as the last message.
    const auto rest = slow.receive_for(5000, 0, [](const std::string &m) { return m == "message marker"; });
    // The thread is stopped and joined before the first ASSERT after its start. A failing ASSERT
    // returns from the test, and destroying a std::thread that is still joinable ends the whole
    // program.
    stop = true;
    flooder.join();
    evil.close();
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), "message marker");

    size_t relayed = 0;
    for (const auto &m : got)
        relayed += m.size();
    const size_t budget = game::network_server::limits{}.relay_bytes_per_second;
    // The extra 1.5 seconds allow for bytes relayed before the clock started and for a burst at
    // the start: over 4 measured seconds up to 5.5 budgets may arrive.
    EXPECT_LE(static_cast<double>(relayed), static_cast<double>(budget) * (seconds + 1.5));
    EXPECT_GT(relayed, budget);  // the flood did get through, as much as its budget
}

TEST(hostile_peers, lines_one_peer_causes_are_rate_limited)
{
    test_support::capture_log log;
    server_thread server(0);
    raw_peer evil;
    const uint32_t base = evil.join_and_start(server.port());
    ASSERT_NE(base, 0u);
    std::vector<std::vector<uint8_t>> payloads;
    // Two kinds of offence, 2000 of each, write different lines; they are counted apart below,
    // each against the same limit.
    for (int i = 0; i < 2000; ++i) {
        payloads.push_back(bytes("no_such_command " + std::to_string(i)));
        payloads.push_back(bytes("add_plane 1 5 f16 evil 0"));  // outside its block
    }
    payloads.push_back(bytes("message plane_take_damage 1 11"));
    ASSERT_TRUE(evil.send_all(payloads));
    ASSERT_TRUE(wait_for_marker(server, "plane_take_damage 1 11"));
    ASSERT_TRUE(net_test::wait_for([&] { return log.contains("more from this peer"); }, 3000));
    // One copy of the log is taken after the summary line has appeared, so all the checks below
    // look at the same text.
    const std::string text = log.text();
    EXPECT_LE(count_lines(text, "server received"), 2u * game::peer_log::lines_per_second);
    EXPECT_LE(count_lines(text, "refused"), 2u * game::peer_log::lines_per_second);
    EXPECT_NE(text.find("client "), std::string::npos);
}

// A server that answers the handshake and the clock synchronisation, then sends what a test
// gives it, with the description's player limit.
class raw_server {
public:
    explicit raw_server(int max_players) : max_players(max_players) { port = net_test::listen_loopback(listener, false); }
    // Setting done ends the serving loop after at most one more receive of 100 ms. The thread is
    // joinable only if serve was called, so a server that never served is destroyed without
    // waiting.
    ~raw_server()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }
    // Starts the thread that serves a single client, and is called once per server: assigning to a
    // std::thread that is still running ends the program. The payloads are moved into the thread
    // and go out only in answer to start, when the client has finished its handshake and clock
    // synchronisation.
    void serve(std::vector<std::vector<uint8_t>> payloads)
    {
        thread = std::thread([this, payloads = std::move(payloads)] {
            raw_peer peer;
            if (!peer.accept(listener))
                return;
            peer.send("Kestrune server version 2 server_name s game_mode ff location island players 1 max_players " +
                      std::to_string(max_players) + " end");
            while (!done) {
                // The short timeout is what lets the loop look at done about ten times a second
                // while the client is silent.
                const auto m = peer.receive(100);
                if (!m)
                    continue;
                // Makes the client number 2 with the id base 8388606, which is 2 * 4194303. The
                // scenarios below rely on both: they leave out owner 2 and treat 8388606 as the
                // client's own id.
                if (*m == "connect")
                    peer.send(std::string("connected 2 8388606"));
                else if (*m == "sync_time")
                    peer.send(std::string("ready"));
                else if (*m == "sync")
                    peer.send(std::string("time 1000"));
                else if (*m == "start")
                    peer.send_all(payloads);
            }
        });
    }

    tavo::tcp_socket listener;
    uint16_t port = 0;

private:
    int max_players;
    // Written by the destroying thread and read by the serving one, hence atomic.
    std::atomic<bool> done{false};
    std::thread thread;
};

TEST(hostile_server, the_client_keeps_within_its_caps)
{
    auto plane = [](uint32_t owner, uint32_t id) {
        return bytes("add_plane " + std::to_string(owner) + " " + std::to_string(id) + " f16 x 0");
    };
    auto missile = [](uint32_t owner, uint32_t id) {
        // Each missile names plane 4194303 whoever its owner is, even where that plane is not
        // announced. The scenarios thus expect the client to judge a missile by its owner, id and
        // number, not by its plane.
        return bytes("add_missile " + std::to_string(owner) + " 4194303 " + std::to_string(id) + " 0");
    };
    struct scenario {
        const char *name;
        std::vector<std::vector<uint8_t>> payloads;
        bool stays;
    };
    std::vector<scenario> scenarios;
    {
        // Three peers besides this one fill a limit of 4, each with its 16 planes and 256 missiles.
        scenario full{"every cap reached, none passed", {}, true};
        // Owner 2 is the client itself. Planes take the first 16 ids of each owner's block and
        // missiles start 100 further on, so no two ids meet: 48 planes and 768 missiles in all.
        for (uint32_t owner : {0u, 1u, 3u}) {
            for (uint32_t i = 0; i < 16; ++i)
                full.payloads.push_back(plane(owner, owner * 4194303 + i));
            for (uint32_t i = 0; i < 256; ++i)
                full.payloads.push_back(missile(owner, owner * 4194303 + 100 + i));
        }
        scenarios.push_back(std::move(full));
        scenario planes{"a 17th plane of one peer", {}, false};
        for (uint32_t i = 0; i < 17; ++i)
            planes.payloads.push_back(plane(1, 4194303 + i));
        scenarios.push_back(std::move(planes));
        scenario missiles{"a 257th missile of one peer", {}, false};
        for (uint32_t i = 0; i < 257; ++i)
            missiles.payloads.push_back(missile(1, 4194303 + i));
        scenarios.push_back(std::move(missiles));
        // Owners 0, 1 and 3 together with the client make up the limit of 4, so the plane of owner
        // 4 is the first announcement to pass it.
        scenarios.push_back({"a fourth peer in a game of four", {plane(0, 1), plane(1, 4194303), plane(3, 12582909),
                                                                 plane(4, 16777212)},
                             false});
        scenarios.push_back({"a plane's id announced twice", {plane(1, 4194303), plane(1, 4194303)}, false});
        scenarios.push_back({"the same id from another owner", {plane(1, 4194303), plane(3, 4194303)}, false});
        scenarios.push_back({"a missile's id announced twice", {missile(1, 5), missile(1, 5)}, false});
        // The id belongs to the client's own first plane, so accepting it from owner 1 would give
        // two planes the same id.
        scenarios.push_back({"an id of its own", {plane(1, 8388606)}, false});
        scenario back{"removed, then announced again", {}, true};
        // 40 rounds are more than the cap of 16, so the client stays only if each removal frees
        // both the id and the place counted against the owner.
        for (int i = 0; i < 40; ++i) {
            back.payloads.push_back(plane(1, 4194303));
            back.payloads.push_back(bytes("remove_plane 4194303"));
        }
        scenarios.push_back(std::move(back));
    }
    for (auto &s : scenarios) {
        SCOPED_TRACE(s.name);
        raw_server server(4);
        ASSERT_NE(server.port, 0);
        s.payloads.push_back(bytes("message marker"));
        server.serve(s.payloads);
        game::network_client c;
        ASSERT_TRUE(c.connect("127.0.0.1", server.port));
        ASSERT_TRUE(c.start());
        // The plane of its own, made when its game starts.
        auto own = c.create_plane("f14d", "me", 0);
        EXPECT_EQ(c.planes.entries.back().net_id, 8388606u);
        c.planes.to_send.clear();
        // Ends on either outcome, the marker or a disconnection, so a false result means only that
        // neither came in time. Which of the two it was is checked next.
        const bool marker = pump({&c}, [&] { return !c.is_connected() || !c.messages_received.empty(); });
        ASSERT_TRUE(marker);
        EXPECT_EQ(c.is_connected(), s.stays);
        if (!s.stays) {
            EXPECT_EQ(c.get_error(), "Invalid server response");
        }
        // Whatever it kept stays within the caps.
        std::map<int, std::pair<size_t, size_t>> owners;
        for (const auto &i : c.planes.received)
            ++owners[i.client_id].first;
        for (const auto &i : c.missiles.received)
            ++owners[i.client_id].second;
        // At most three owners: the limit of 4 less the client itself.
        EXPECT_LE(owners.size(), 3u);
        for (const auto &[owner, counts] : owners) {
            EXPECT_LE(counts.first, 16u) << owner;
            EXPECT_LE(counts.second, 256u) << owner;
        }
    }
}

TEST(hostile_server, its_explosions_and_unknown_commands_are_capped_and_its_lines_limited)
{
    test_support::capture_log log;
    raw_server server(4);
    std::vector<std::vector<uint8_t>> payloads(4000, bytes("message explosion 1 2 3 4.000000"));
    for (int i = 0; i < 3000; ++i)
        payloads.push_back(bytes("what " + std::to_string(i)));
    payloads.push_back(bytes("message marker"));
    server.serve(payloads);
    game::network_client c;
    ASSERT_TRUE(c.connect("127.0.0.1", server.port));
    ASSERT_TRUE(c.start());
    // The queued text is what follows the word "message", with its leading space. Looking at the
    // last entry rather than at any lets the explosions queued before it pass.
    ASSERT_TRUE(pump({&c}, [&] { return !c.messages_received.empty() && c.messages_received.back() == " marker"; }));
    EXPECT_TRUE(c.is_connected());
    // Four peers' worth, a second's (the burst comes within one): the server relays each
    // peer's within that peer's cap.
    const auto caps = game::network_client::limits{}.explosions;
    // The 1 taken off is the marker; the rest are explosions. The factor 4 is the player limit
    // this server announced.
    EXPECT_EQ(c.messages_received.size() - 1, caps.per_second * 4);
    ASSERT_TRUE(net_test::wait_for(
        [&] {
            // Unlike the server under test, the client has no thread of its own, so the wait has
            // to pump it for its summary line to be written.
            pump({&c}, [] { return true; });
            return log.contains("more from this peer");
        },
        3000));
    const std::string text = log.text();
    EXPECT_LE(count_lines(text, "client received"), 2u * game::peer_log::lines_per_second);
    EXPECT_LE(count_lines(text, "explosion dropped"), 2u * game::peer_log::lines_per_second);
}

// A server that claims 1000 players: the client keeps no more than any server holds in all.
TEST(hostile_server, the_client_keeps_within_the_totals_whatever_the_player_limit)
{
    struct scenario {
        const char *name;
        uint32_t owners;
        uint32_t planes;    // each
        uint32_t missiles;  // each
        bool stays;
    };
    const size_t plane_total = game::state_totals::planes;
    const size_t missile_total = game::state_totals::missiles;
    // Owners times planes gives 32 * 16 = 512 and 33 * 16 = 528; owners times missiles 16 * 256 =
    // 4096 and 17 * 256 = 4352. No owner passes its own 16 planes or 256 missiles, so only the
    // totals can cause a refusal.
    for (const scenario &s : {
             scenario{"planes up to the total", 32, 16, 0, true},
             scenario{"one plane past it", 33, 16, 0, false},
             scenario{"missiles up to the total", 16, 1, 256, true},
             scenario{"one missile past it", 17, 1, 256, false},
         }) {
        SCOPED_TRACE(s.name);
        std::vector<std::vector<uint8_t>> payloads;
        for (uint32_t owner = 1; owner <= s.owners; ++owner) {
            // Within an owner's block planes take base to base + 15 and missiles start at base +
            // 100, so a refusal cannot come from a repeated id.
            const uint32_t base = owner * game::net_id_block + 10;
            for (uint32_t i = 0; i < s.planes; ++i)
                payloads.push_back(bytes("add_plane " + std::to_string(owner) + " " + std::to_string(base + i) + " f16 x 0"));
            for (uint32_t i = 0; i < s.missiles; ++i)
                payloads.push_back(bytes("add_missile " + std::to_string(owner) + " " + std::to_string(base) + " " +
                                         std::to_string(base + 100 + i) + " 0"));
        }
        payloads.push_back(bytes("message marker"));
        raw_server server(1000);
        server.serve(payloads);
        game::network_client c;
        ASSERT_TRUE(c.connect("127.0.0.1", server.port));
        ASSERT_TRUE(c.start());
        ASSERT_TRUE(pump({&c}, [&] { return !c.is_connected() || !c.messages_received.empty(); }, 10000));
        EXPECT_EQ(c.is_connected(), s.stays);
        // Checked in the refused runs too: the announcement that passes the total must not have
        // been stored before the client gave up.
        EXPECT_LE(c.planes.received.size(), plane_total);
        EXPECT_LE(c.missiles.received.size(), missile_total);
        if (s.stays) {
            EXPECT_EQ(c.planes.received.size(), size_t(s.owners) * s.planes);
            EXPECT_EQ(c.missiles.received.size(), size_t(s.owners) * s.missiles);
        } else {
            EXPECT_EQ(c.get_error(), "Invalid server response");
        }
    }
}

// Many peers at their caps: the server holds no more than its totals, refusing the rest
// without dropping anyone, and its honest client holds the same.
TEST(hostile_peers, the_server_holds_within_its_totals)
{
    server_thread server(0);
    game::network_client honest;
    ASSERT_TRUE(join_and_start(honest, server));
    // 40 peers offer 40 * 16 = 640 planes and the first 20 of them 20 * 256 = 5120 missiles, more
    // than the 512 and 4096 that the test above takes as the totals.
    std::vector<raw_peer> peers(40);
    for (size_t n = 0; n < peers.size(); ++n) {
        const uint32_t base = peers[n].join_and_start(server.port());
        ASSERT_NE(base, 0u);
        std::vector<std::vector<uint8_t>> payloads;
        for (uint32_t i = 0; i < 16; ++i)
            payloads.push_back(bytes("add_plane 1 " + std::to_string(base + i) + " f16 peer 0"));
        // The condition on n lets only the first 20 peers send missiles. They name the peer's
        // first plane, announced earlier in the same write, as a missile of an unannounced plane
        // would be refused.
        for (uint32_t i = 0; n < 20 && i < 256; ++i)
            payloads.push_back(bytes("add_missile 1 " + std::to_string(base) + " " + std::to_string(base + 100 + i) + " 0"));
        ASSERT_TRUE(peers[n].send_all(payloads));
    }
    const size_t plane_total = game::state_totals::planes;
    const size_t missile_total = game::state_totals::missiles;
    ASSERT_TRUE(pump({&honest},
                     [&] {
                         return honest.planes.received.size() == plane_total &&
                                honest.missiles.received.size() == missile_total;
                     },
                     20000));
    // The totals have been reached; this further half second would bring in anything relayed
    // beyond them.
    pump({&honest}, [] { return false; }, 500);
    EXPECT_TRUE(honest.is_connected()) << honest.get_error();
    EXPECT_EQ(honest.planes.received.size(), plane_total);
    EXPECT_EQ(honest.missiles.received.size(), missile_total);
    server.with([&](game::network_server &s) {
        EXPECT_EQ(s.planes.entries.size() + s.planes.received.size(), plane_total);
        EXPECT_EQ(s.missiles.entries.size() + s.missiles.received.size(), missile_total);
    });
    // Having announcements refused must not cost a peer its connection. By now the server has had
    // ample time to close one, so 1 ms for each is enough.
    for (auto &p : peers)
        EXPECT_FALSE(p.closed_by_server(1));
}
