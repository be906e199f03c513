// The game's client and server on real TCP over 127.0.0.1.

#include "game/net_protocol.h"
#include "platform/clock.h"
#include "tests/net/game/game_peers.h"
#include "tests/net/loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

using net_test::pump;
using net_test::raw_peer;
using net_test::server_thread;

namespace {

// Success here means the whole handshake went through: a server that answers but refuses the
// client gives false as well.
bool connect(game::network_client &c, const server_thread &s)
{
    return c.connect("127.0.0.1", s.port());
}

// Looks in the table of taken planes, so a test has to run take_planes first; an announcement
// still waiting in the queue does not count.
bool has_plane(const game::network_client &c, unsigned net_id)
{
    return std::any_of(c.planes.entries.begin(), c.planes.entries.end(),
                       [&](const game::net_plane_entry &e) { return e.net_id == net_id; });
}

// The && keeps start from being called on a client that failed to connect.
bool join_and_start(game::network_client &c, const server_thread &s)
{
    return connect(c, s) && c.start();
}

// Takes every announced plane into the table as the world would.
void take_planes(game::network_client &c, std::vector<std::shared_ptr<game::net_plane>> &held)
{
    // The returned pointers go into held, which plays the world's part as an owner for the rest of
    // the test.
    game::net_plane_info info;
    while (c.pop_new_plane(info))
        held.push_back(c.add_plane(info));
}

// The listener's accept does not wait for a connection that has not come yet.
bool accept_one(tavo::tcp_socket &listener, tavo::tcp_socket &peer)
{
    // Tried again for up to 5000 ms. When it fails, the fake servers skip their part, so their
    // threads still end and can be joined.
    return net_test::wait_for([&] { return listener.accept(peer); }, 5000);
}

} // namespace

// The limit counts the host as one player: 2 lets one client in, 3 lets two in, and 1 lets none
// in. A limit of 0 turns the check off.
TEST(game_endpoints, admission_follows_the_player_limit)
{
    struct sample {
        int limit;
        std::vector<bool> joins;  // one client after the other, all staying
    };
    for (const auto &s : {sample{0, {true, true, true}}, sample{1, {false}}, sample{2, {true, false}},
                          sample{3, {true, true, false}}}) {
        SCOPED_TRACE(s.limit);
        server_thread server(s.limit);
        // The clients are kept here until the sample ends, because a client destroyed after its
        // turn would no longer occupy a place for the next one to run into.
        std::vector<std::unique_ptr<game::network_client>> clients;
        for (size_t i = 0; i < s.joins.size(); ++i) {
            clients.push_back(std::make_unique<game::network_client>());
            EXPECT_EQ(connect(*clients.back(), server), s.joins[i]) << "client " << i;
            if (!s.joins[i]) {
                // The client expects a description as the first message. A refusal in its place is
                // reported with this general error, the same one the_client_checks_the_description
                // gets for max_players_limit.
                EXPECT_EQ(clients.back()->get_error(), "Invalid server response");
            }
        }
    }
}

// With a limit of 3 there is room for two clients. One place is taken first, so the two raw peers
// are both greeted while a single place is left, and the decision falls when they send "connect".
TEST(game_endpoints, the_limit_is_checked_again_at_connect)
{
    server_thread server(3);
    game::network_client first;
    ASSERT_TRUE(connect(first, server));
    // Both are greeted while one client has joined; only the first to ask gets in.
    raw_peer early, late;
    ASSERT_TRUE(early.connect(server.port()));
    ASSERT_TRUE(late.connect(server.port()));
    for (raw_peer *peer : {&early, &late}) {
        const auto greeting = peer->receive();
        ASSERT_TRUE(greeting);
        // rfind with position 0 is a prefix test: it can match at the start of the text and
        // nowhere else.
        EXPECT_EQ(greeting->rfind("Kestrune server", 0), 0u);
    }
    ASSERT_TRUE(early.send(std::string("connect")));
    const auto joined = early.receive();
    ASSERT_TRUE(joined);
    // The second client to join gets id 2 and the base 2 x 4194303 = 8388606, from which it
    // numbers its own objects.
    EXPECT_EQ(*joined, "connected 2 8388606");
    ASSERT_TRUE(late.send(std::string("connect")));
    // The refusal is sent as a message before the connection is closed, so the peer can still read
    // the reason.
    EXPECT_EQ(late.receive(), std::optional<std::string>("max_players_limit"));
    EXPECT_TRUE(late.closed_by_server());
}

// A limit of 2 leaves room for one client. The bases go up by 4194303 per joined client and are
// not handed out again when a client leaves.
TEST(game_endpoints, a_client_that_leaves_frees_its_place_and_bases_keep_counting)
{
    server_thread server(2);
    game::network_client first, second, third;
    ASSERT_TRUE(connect(first, server));
    EXPECT_EQ(static_cast<unsigned>(first.next_net_id), 4194303u);
    EXPECT_EQ(first.get_server_info().game_mode, "ff");
    EXPECT_EQ(first.get_server_info().location, "island");
    EXPECT_FALSE(connect(first, server));  // already connected: refused at once
    EXPECT_TRUE(first.is_connected());
    // The only place is held by first. This refused attempt must not use up a base, which the
    // value checked for the probe below confirms.
    EXPECT_FALSE(connect(second, server));
    first.disconnect();
    // The server learns of the disconnect in one of its own later rounds, so the first probes may
    // still be refused. Each try uses a new client, and the loop ends with the first one let in.
    ASSERT_TRUE(net_test::wait_for([&] {
        game::network_client probe;
        const bool free = connect(probe, server);
        if (free) {
            // The second base, not the first again: ids that the departed client gave out cannot
            // clash with those of its successor.
            EXPECT_EQ(static_cast<unsigned>(probe.next_net_id), 8388606u);
        }
        return free;
    }));
}

// The error text tells two cases apart: a connection that opens but brings no description, and a
// connection that cannot be opened at all.
TEST(game_endpoints, connect_reports_a_server_that_is_not_there_or_not_a_server)
{
    game::network_client c;
    tavo::tcp_socket listener;
    const uint16_t port = net_test::listen_loopback(listener, true);
    ASSERT_NE(port, 0);
    c.connect_attempts = 3;
    EXPECT_FALSE(c.connect("127.0.0.1", port));  // accepted by the system, never answered
    EXPECT_EQ(c.get_error(), "Connection timed out");
    // With the listener gone nobody holds the port, so the same call now fails while connecting
    // and not while waiting for an answer.
    listener.close();
    EXPECT_FALSE(c.connect("127.0.0.1", port));
    EXPECT_EQ(c.get_error(), "Unable to connect");
    EXPECT_FALSE(c.connect("not an address", port));
    EXPECT_EQ(c.get_error(), "Unable to connect");
    // A null host must be refused with a plain false.
    EXPECT_FALSE(c.connect(nullptr, port));
}

// Version 2 is the one the client accepts. A higher number asks the player to update, a lower one
// does not, and the other rows carry the right version so that the mode, the location or the
// missing description is what fails.
TEST(game_endpoints, the_client_checks_the_description)
{
    struct sample {
        const char *description;
        const char *error;
    };
    for (const sample s : {
             sample{"Kestrune server version 3 game_mode ff location island end", "Incompatible server version, please update"},
             sample{"Kestrune server version 1 game_mode ff location island end", "Incompatible server version"},
             sample{"Kestrune server version 2 game_mode ctf location island end", "Invalid server response"},
             sample{"Kestrune server version 2 game_mode dm location ../../x end", "Invalid server response"},
             sample{"max_players_limit", "Invalid server response"},
         }) {
        SCOPED_TRACE(s.description);
        tavo::tcp_socket listener;
        const uint16_t port = net_test::listen_loopback(listener, false);
        ASSERT_NE(port, 0);
        // The fake server needs its own thread because connect blocks the test's thread until it
        // has an answer.
        std::thread fake([&] {
            tavo::tcp_socket peer;
            if (accept_one(listener, peer)) {
                net_test::send_all(peer, net_test::frame(net_test::text_bytes(s.description)));
                // Waits for the client to send or close, for 3000 ms at most, before the socket
                // goes out of scope.
                peer.wait_readable(3000);
            }
        });
        game::network_client c;
        EXPECT_FALSE(c.connect("127.0.0.1", port));
        EXPECT_EQ(c.get_error(), s.error);
        EXPECT_FALSE(c.is_connected());
        // The checks above are EXPECT and not ASSERT so that this join is reached: destroying a
        // thread that is still joinable ends the program.
        fake.join();
    }
}

// Follows one plane through its life: announced, moved, given a missile and variables, told to a
// late client, and finally let go. Later steps build on the state left by earlier ones, so their
// order matters.
TEST(game_endpoints, two_clients_exchange_planes_missiles_events_and_variables)
{
    server_thread server(0);
    game::network_client a, b;
    ASSERT_TRUE(join_and_start(a, server) && join_and_start(b, server));

    std::vector<std::shared_ptr<game::net_plane>> held_b;
    auto plane = a.create_plane("f14d", "alice", 3);
    // create_plane has just put the new plane at the end of a's table, which is where its id can
    // be read.
    const unsigned plane_id = a.planes.entries.back().net_id;
    plane->pos[0] = 500;
    plane->vel[0] = 0;
    plane->rot[1] = 0.5f;
    // The plane must be taken into b's table before find_plane can return it, so take_planes comes
    // first in each round. 0.5 is exact in a float, which makes the comparison with == sound.
    ASSERT_TRUE(pump({&a, &b}, [&] {
        take_planes(b, held_b);
        auto r = b.find_plane(plane_id);
        return r && r->rot[1] == 0.5f;
    }));
    ASSERT_EQ(b.planes.entries.size(), 1u);
    EXPECT_EQ(b.planes.entries[0].client_id, a.client_id);
    EXPECT_EQ(b.planes.entries[0].name, "f14d");
    EXPECT_EQ(b.planes.entries[0].colour, 3);
    // The same plane is local to its creator and remote at everyone else.
    EXPECT_FALSE(b.find_plane(plane_id)->local);

    // A missile, an event, and the plane's variables.
    auto missile = a.create_missile(plane, true);
    a.send_message("plane_take_damage " + std::to_string(plane_id) + " 60");
    game::var_list vars;
    vars.set_int("score", 7);
    a.queue_game_data(vars, plane);
    game::net_missile_info missile_info;
    game::net_game_data data;
    bool got_missile = false, got_data = false;
    // The condition runs many times and a pop removes what it returns, so each success is
    // remembered in a flag. The missile and the variables may arrive in different rounds, and once
    // a flag is set the || stops further pops from overwriting the result.
    ASSERT_TRUE(pump({&a, &b}, [&] {
        got_missile = got_missile || b.pop_new_missile(missile_info);
        got_data = got_data || b.pop_game_data(data);
        return got_missile && got_data && !b.messages_received.empty();
    }));
    EXPECT_EQ(missile_info.plane_net_id, plane_id);
    EXPECT_TRUE(missile_info.special);
    EXPECT_EQ(data.net_id, plane_id);
    EXPECT_EQ(data.values, vars.values);
    // The stored event begins with a space, which belongs to the text that handlers get to see.
    EXPECT_EQ(b.messages_received.front(), " plane_take_damage " + std::to_string(plane_id) + " 60");
    server.with([&](game::network_server &s) {
        // An ASSERT inside a lambda leaves only the lambda; here it protects the front() call
        // below from an empty queue.
        ASSERT_EQ(s.messages_received.size(), 1u);
        EXPECT_EQ(s.messages_received.front(), b.messages_received.front());
    });

    // A third client that starts later is told of the plane and its variables.
    game::network_client c;
    ASSERT_TRUE(join_and_start(c, server));
    game::net_game_data cached;
    // a sent the variables before c existed, so what c receives must come from a copy the server
    // kept.
    ASSERT_TRUE(pump({&a, &b, &c}, [&] { return c.pop_game_data(cached); }));
    EXPECT_EQ(cached.values, vars.values);
    // held_b serves for c as well: the list does nothing but keep pointers alive.
    take_planes(c, held_b);
    EXPECT_TRUE(has_plane(c, plane_id));

    // The world lets the plane go: every other peer hears of it.
    plane.reset();
    // held_b still owns pointers to the copies, yet the entries must leave both tables: removal
    // follows the owner's message, not the receivers' references.
    ASSERT_TRUE(pump({&a, &b, &c}, [&] { return !has_plane(b, plane_id) && !has_plane(c, plane_id); }));

    // A lost client's missile goes at the others too.
    b.add_missile(missile_info);
    // missile is still held at this point, so its entry at b disappears because of the disconnect
    // and not because its owner let it go.
    a.disconnect();
    ASSERT_TRUE(pump({&b, &c}, [&] { return b.missiles.entries.empty(); }));
    (void)missile;
}

// A client that has joined but not started could be told of a plane twice, once by the running
// announcements and once by the catch-up at start. One entry at the end shows that it was told
// once.
TEST(game_endpoints, a_client_that_starts_late_hears_of_each_plane_once)
{
    server_thread server(0);
    game::network_client a, b;
    ASSERT_TRUE(join_and_start(a, server));
    ASSERT_TRUE(connect(b, server));
    auto plane = a.create_plane("f14d", "alice", 0);
    const unsigned plane_id = a.planes.entries.back().net_id;
    // The plane is announced while b sits in the menu, joined but not started.
    ASSERT_TRUE(pump({&a, &b}, [&] {
        // The server belongs to its own thread, so the lookup goes through with() and its lock,
        // and the answer is carried out in a local variable.
        bool known = false;
        server.with([&](game::network_server &s) { known = s.find_plane(plane_id) != nullptr; });
        return known;
    }));
    // The condition is never met, so pump runs its full 200 ms and returns false, which is
    // expected and ignored.
    pump({&a, &b}, [] { return false; }, 200);  // a few send cycles more
    ASSERT_TRUE(b.start());
    std::vector<std::shared_ptr<game::net_plane>> held;
    ASSERT_TRUE(pump({&a, &b}, [&] {
        take_planes(b, held);
        return has_plane(b, plane_id);
    }));
    // Gives a second announcement time to arrive; without this wait the count below could be taken
    // too early to notice it.
    pump({&a, &b}, [] { return false; }, 200);  // a few send cycles more
    take_planes(b, held);
    EXPECT_EQ(b.planes.entries.size(), 1u);
}

TEST(game_endpoints, a_started_client_gets_the_host_planes_and_their_state)
{
    server_thread server(0);
    std::shared_ptr<game::net_plane> host_plane;
    // The plane is shared with the server thread, so it is created and changed under the lock.
    server.with([&](game::network_server &s) {
        host_plane = s.create_plane("su27", "host", 0);
        host_plane->pos[1] = 1000;
    });
    game::network_client c;
    ASSERT_TRUE(connect(c, server));
    ASSERT_TRUE(c.start());
    std::vector<std::shared_ptr<game::net_plane>> held;
    ASSERT_TRUE(pump({&c}, [&] {
        take_planes(c, held);
        // The host's first plane has net id 0, and its client id is 0 as well, so neither can be
        // used to mean "none".
        auto r = c.find_plane(0);
        // The entry appears before its state does. A height above 999 shows that a state packet
        // was applied, without asking for exactly 1000.
        return r && r->pos[1] > 999;
    }));
    EXPECT_EQ(c.planes.entries[0].client_id, 0);
    // Letting go is also done under the lock, since the server thread works with the same plane.
    server.with([&](game::network_server &) { host_plane.reset(); });
    ASSERT_TRUE(pump({&c}, [&] { return c.planes.entries.empty(); }));
}

// The first tick after start makes up for real time that passed without steps; the ticks after it
// add just what they are given.
TEST(game_endpoints, the_client_clock_keeps_up_with_the_server_while_the_game_loads)
{
    server_thread server(0);
    game::network_client c;
    ASSERT_TRUE(join_and_start(c, server));
    const uint32_t synced = c.clock;
    // The game loads between synchronising and its first step; the server's clock runs on.
    platform::sleep_ms(300);
    c.tick(16);
    // The tick was passed 16, but 300 ms were slept, so the clock must have moved by the real
    // time.
    EXPECT_GE(c.clock - synced, 300u);
    // From then on the clock goes by game steps.
    const uint32_t first = c.clock;
    c.tick(16);
    EXPECT_EQ(c.clock, first + 16);
}

// The peer joins properly and then sends packets it has no right to send. Each stage checks that
// the two ordinary clients still see each other's planes and that nothing false reached them.
TEST(game_endpoints, hostile_peer_cannot_spoof_poison_or_hold_the_others)
{
    server_thread server(0);
    game::network_client a, b;
    ASSERT_TRUE(join_and_start(a, server) && join_and_start(b, server));
    std::vector<std::shared_ptr<game::net_plane>> held_b;
    auto plane = a.create_plane("f14d", "alice", 0);
    const unsigned plane_id = a.planes.entries.back().net_id;
    ASSERT_TRUE(pump({&a, &b}, [&] {
        take_planes(b, held_b);
        return has_plane(b, plane_id);
    }));

    raw_peer evil;
    const uint32_t base = evil.join(server.port());
    ASSERT_NE(base, 0u);
    const std::string own = std::to_string(base);
    // The row with the folder name uses the base itself, so base + 1 is still free for the one
    // plane that is to be accepted.
    const std::string nan_plane_id = std::to_string(base + 1);

    // Spoofed ids, a name that climbs folders, the server's own events, bad numbers.
    std::vector<uint8_t> nan_state;
    // The packet names the peer's own plane, so the position that is not a number is the one
    // reason to refuse it.
    game::net_plane state;
    state.pos[0] = std::numeric_limits<float>::quiet_NaN();
    state.write(nan_state);
    game::net_packet_header{0x80, 0, base + 1}.write(nan_state);
    // The reverse case: the numbers are fine, but the id belongs to a's plane.
    std::vector<uint8_t> spoofed_state;
    game::net_plane{}.write(spoofed_state);
    game::net_packet_header{0x80, 0, plane_id}.write(spoofed_state);
    // One of these rows may pass, the first add_plane for base + 1. The row after it repeats the
    // id under the name "twice", so the name found at b later tells which of the two counted.
    const std::vector<std::vector<uint8_t>> hostile = {
        {},
        {0x00, 0xff, 0x80},
        {0x81},
        net_test::text_bytes("add_plane 1 5 f16 evil 0"),
        net_test::text_bytes("add_plane 1 " + own + " ../../etc evil 0"),
        net_test::text_bytes("add_plane 1 " + nan_plane_id + " f16 evil 0"),
        net_test::text_bytes("add_plane 1 " + nan_plane_id + " f16 twice 0"),
        nan_state,
        spoofed_state,
        net_test::text_bytes("remove_plane " + std::to_string(plane_id)),
        net_test::text_bytes("game_data 1 " + std::to_string(plane_id) + " score{999}"),
        net_test::text_bytes("add_missile 1 " + std::to_string(plane_id) + " " + own + " 0"),
        net_test::text_bytes("message plane_set_hp " + std::to_string(plane_id) + " 0"),
        net_test::text_bytes("message respawn " + std::to_string(plane_id) + " 0 0 0 0 0 0 1"),
        net_test::text_bytes("message plane_take_damage " + std::to_string(plane_id) + " nan"),
        net_test::text_bytes("message plane_take_damage " + std::to_string(plane_id) + " 1.5"),
        net_test::text_bytes("message explosion nan 0 0 10"),
        net_test::text_bytes("\x1b[2Jgarbage"),
    };
    for (const auto &payload : hostile)
        ASSERT_TRUE(evil.send(payload));
    // TCP keeps the order of the packets, so once this event has arrived the server has dealt with
    // all those before it. It also shows that the peer was not dropped for them.
    ASSERT_TRUE(evil.send(std::string("message plane_take_damage " + std::to_string(plane_id) + " 5")));

    // The last, honest event arrives; nothing before it went through but the one plane.
    ASSERT_TRUE(pump({&a, &b}, [&] {
        take_planes(b, held_b);
        return !a.messages_received.empty() && b.planes.entries.size() >= 2;
    }));
    // Several refused rows were events too. A single one at a means that they were stopped at the
    // server.
    EXPECT_EQ(a.messages_received.size(), 1u);
    EXPECT_TRUE(has_plane(b, plane_id));
    ASSERT_EQ(b.planes.entries.size(), 2u);
    EXPECT_EQ(b.planes.entries[1].net_id, base + 1);
    EXPECT_EQ(b.planes.entries[1].player_name, "evil");
    EXPECT_TRUE(b.missiles.received.empty());
    EXPECT_TRUE(b.game_data_received.empty());
    server.with([&](game::network_server &s) {
        EXPECT_EQ(s.messages_received.size(), 1u);
        // A plane may still wait in the queue or be in the table already, so both are added: a's
        // plane and the one accepted from the peer.
        EXPECT_EQ(s.planes.received.size() + s.planes.entries.size(), 2u);
    });

    // Silence in the middle of a clock synchronisation holds nobody.
    ASSERT_TRUE(evil.send(std::string("sync_time")));
    std::optional<std::string> answer;
    // Messages relayed in the meantime are skipped. An empty answer, after a timeout or a closed
    // connection, also ends the loop and fails the check below.
    do
        answer = evil.receive();
    while (answer && *answer != "ready");
    ASSERT_TRUE(answer);
    plane->pos[2] = 42;
    // The peer now owes the server a "sync" that it does not send. The new position must still
    // travel from a through the server to b.
    ASSERT_TRUE(pump({&a, &b}, [&] { return b.find_plane(plane_id)->pos[2] == 42; }));

    // A flood of connections: the honest clients are still served.
    std::vector<raw_peer> flood(200);
    for (auto &peer : flood)
        peer.connect(server.port());
    // A new value, so that the 42 already delivered cannot satisfy the check.
    plane->pos[2] = 43;
    ASSERT_TRUE(pump({&a, &b}, [&] { return b.find_plane(plane_id)->pos[2] == 43; }));
    for (auto &peer : flood)
        peer.close();

    // Past the plane cap the peer is dropped, and its plane goes at the others at once.
    for (uint32_t i = 2; i < 2 + 16; ++i)
        ASSERT_TRUE(evil.send("add_plane 1 " + std::to_string(base + i) + " f16 evil 0"));
    EXPECT_TRUE(evil.closed_by_server());
    ASSERT_TRUE(pump({&a, &b}, [&] {
        // Planes announced before the drop may still reach b. They are taken like the others and
        // must then disappear again until a's plane is the only one left.
        take_planes(b, held_b);
        return b.planes.entries.size() == 1;
    }));
    EXPECT_TRUE(has_plane(b, plane_id));
    server.with([&](game::network_server &s) {
        for (const auto &e : s.planes.entries)
            EXPECT_NE(e.player_name, "evil");
        // An announcement that nobody has taken yet must go with its owner too, or the world would
        // later add a plane without a client.
        for (const auto &i : s.planes.received)
            EXPECT_NE(i.player_name, "evil");
    });
}

// A pending connection is one that was accepted but has not sent "connect". Two may wait at once,
// for 300 ms each.
TEST(game_endpoints, pending_connections_are_capped_and_timed)
{
    game::network_server::limits caps;
    caps.pending = 2;
    caps.handshake_ms = 300;
    server_thread server(0, caps);
    raw_peer silent[3];
    for (auto &peer : silent) {
        ASSERT_TRUE(peer.connect(server.port()));
    }
    // Two are greeted; the one past the cap is closed without a greeting.
    int greeted = 0;
    // receive returns nothing both for a closed connection and for silence, so a greeting is what
    // marks a peer as accepted.
    for (auto &peer : silent)
        greeted += peer.receive(1000).has_value() ? 1 : 0;
    EXPECT_EQ(greeted, 2);
    // Silent ones are closed once the handshake time is up.
    EXPECT_TRUE(silent[0].closed_by_server(3000));
    EXPECT_TRUE(silent[1].closed_by_server(3000));
    game::network_client c;
    // Closing the silent peers must free their pending places, or this client would be turned away
    // as well.
    EXPECT_TRUE(connect(c, server));
}

// A server on a loaded machine: its next update comes after the handshake time, with the
// newcomer's "connect" waiting since long before. The newcomer is taken; a silent one is not.
TEST(game_endpoints, a_handshake_waiting_for_a_late_update_is_taken)
{
    // There is no server_thread here: the server acts only when the test calls update, which lets
    // the test choose how late the next update comes.
    game::network_server server;
    server.caps.handshake_ms = 300;
    ASSERT_TRUE(server.open(0, "test", "ff", "island", 0));
    raw_peer newcomer, silent;
    ASSERT_TRUE(newcomer.connect(server.port()));
    ASSERT_TRUE(silent.connect(server.port()));
    std::optional<std::string> greeting, silent_greeting;
    // Updates and short waits take turns, because one long receive would keep the server from
    // running and no greeting would come. It stops after 200 rounds.
    for (int i = 0; i < 200 && (!greeting || !silent_greeting); ++i) {
        server.update();
        if (!greeting)
            greeting = newcomer.receive(10);
        if (!silent_greeting)
            silent_greeting = silent.receive(10);
    }
    ASSERT_TRUE(greeting && silent_greeting);
    ASSERT_TRUE(newcomer.send("connect"));
    // 500 ms is past the 300 ms allowed, while the "connect" has been lying in the socket since
    // the start of the wait.
    platform::sleep_ms(500);
    // This one update has to do both: read what is waiting before judging the time, so that the
    // newcomer is taken, and close the peer that sent nothing.
    server.update();
    const auto answer = newcomer.receive(1000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->rfind("connected ", 0), 0u) << *answer;
    EXPECT_TRUE(silent.closed_by_server(1000));
    server.close();
}

// The fake server completes the handshake and then falls silent, so connect succeeds and start is
// the call that has to give up.
TEST(game_endpoints, client_sync_gives_up_on_a_silent_server)
{
    tavo::tcp_socket listener;
    const uint16_t port = net_test::listen_loopback(listener, false);
    ASSERT_NE(port, 0);
    std::thread fake([&] {
        tavo::tcp_socket peer;
        if (!accept_one(listener, peer))
            return;
        net_test::send_all(peer, net_test::frame(net_test::text_bytes(
                                     game::server_description("s", "dm", "island", 0))));
        // Waits for the client's "connect"; the bytes are read but their content is not examined.
        peer.wait_readable(2000);
        uint8_t bytes[64];
        peer.recv(bytes, sizeof bytes);
        // The additional word at the end must not keep the client from reading the id and the
        // base.
        net_test::send_all(peer, net_test::frame(net_test::text_bytes("connected 4 8388606 extra")));
        // The pause is longer than the client's limit of 200 ms and the connection stays open, so
        // the client gives up by its own clock and not because the server closed.
        platform::sleep_ms(1000);  // "sync_time" is never answered
    });
    game::network_client c;
    c.sync_time_limit_ms = 200;
    ASSERT_TRUE(c.connect("127.0.0.1", port));
    EXPECT_EQ(c.client_id, 4);
    EXPECT_EQ(static_cast<unsigned>(c.next_net_id), 8388606u);
    EXPECT_FALSE(c.start());
    EXPECT_EQ(c.get_error(), "Server did not answer");
    // Giving up also closes the connection, so the client is not left half joined.
    EXPECT_FALSE(c.is_connected());
    fake.join();
}
