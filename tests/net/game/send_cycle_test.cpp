/*
 * Checks what goes out in a send cycle and what is done with a state that comes in. Local planes,
 * missiles, messages and variables are put into a network_interface, and build_send_cycle turns
 * them into an ordered list of payloads while emptying the queues. In the other direction, plane
 * packets are applied to table entries against a given clock. Further tests cover the handing out
 * of id blocks, the client's send interval, the cleaning of peer text and the lookup by net id. No
 * connection is opened, so time moves only through the numbers passed in.
 */
#include "net/game/network_client.h"
#include "net/game/network_server.h"
#include "net/game/send_cycle.h"

#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr uint32_t block = game::net_id_block;

std::string text_of(const std::vector<uint8_t> &payload)
{
    return std::string(payload.begin(), payload.end());
}

// Builds a state that is zero in velocity except along x, then replaces the header to set the time
// stamp, which the tests need to control.
std::vector<uint8_t> plane_packet(uint32_t time, float x, float vx)
{
    game::net_plane p;
    p.pos[0] = x;
    p.vel[0] = vx;
    std::vector<uint8_t> packet;
    p.write(packet);
    game::net_packet_header{0x80, time, 1}.write(packet);
    return packet;
}

} // namespace

// The first block belongs to the host, so counting starts one block up. From the last block, the
// next would run past 2^32 and the one after falls inside the host's block, so both are passed
// over and 1026 * block, wrapped, is the answer. With two blocks held, two more candidates overlap
// them and are skipped as well.
TEST(game_send_cycle, id_bases_count_up_and_after_the_wrap_skip_held_blocks)
{
    struct sample {
        uint32_t counter;
        std::vector<uint32_t> held;
        uint32_t expected;
    };
    const uint32_t last = 1023 * block;  // the last block that ends below 2^32
    const uint32_t after_wrap = static_cast<uint32_t>(1025ull * block);  // inside the host's block
    for (const auto &s : {
             sample{0, {}, block},
             sample{block, {}, 2 * block},
             sample{1022 * block, {}, last},
             sample{last, {}, after_wrap + block},
             sample{last, {block, 2 * block}, after_wrap + 3 * block},
         }) {
        SCOPED_TRACE(s.counter);
        EXPECT_EQ(game::next_id_base(s.counter, s.held), s.expected);
    }
}

// A taken position is moved by velocity times the clock minus the stamp: at 10 units a second, a
// stamp of 900 under a clock of 1000 gives 100 + 10 * 0.1 = 101. In the wrapped row, 0 -
// 4294967196 is +100 as a signed number, with the same result. A result that is not finite is
// refused, even if the packet itself held finite numbers.
TEST(game_send_cycle, state_packets_are_taken_in_order_and_moved_on_to_the_clock)
{
    struct sample {
        uint32_t clock;
        uint32_t last_time;
        uint32_t packet_time;
        float vx;
        bool taken;
        float x;
    };
    for (const sample s : {
             sample{1000, 1500, 1600, 0, false, 0},
             sample{1500, 1500, 1500, 0, true, 100},
             // Compared by difference: after the clock's wrap, and with no state yet.
             sample{20, 4294967000u, 10, 0, true, 100},
             sample{4294967000u, 20, 4294967000u, 0, false, 0},
             sample{3000000000u, 0, 3000000000u, 0, true, 100},
             sample{1000, 0, 1100, 10, true, 99},    // stamped ahead: moved back by 0.1 s
             sample{1000, 0, 900, 10, true, 101},
             sample{0, 0, 4294967196u, 10, true, 101},  // the difference is taken signed
             sample{4000000000u, 0, 0, 3e38f, false, 0},  // would run off to infinity
             sample{1000, 0, 1000, std::numeric_limits<float>::quiet_NaN(), false, 0},
         }) {
        SCOPED_TRACE(s.clock);
        game::net_plane_entry e;
        e.record = std::make_shared<game::net_plane>();
        e.last_time = s.last_time;
        EXPECT_EQ(game::apply_plane_packet(e, plane_packet(s.packet_time, 100, s.vx), s.clock), s.taken);
        EXPECT_NEAR(e.record->pos[0], s.x, 1e-3);
        // The entry remembers the packet's own stamp, not the clock it was moved to, and a refused
        // packet leaves it as it was.
        EXPECT_EQ(e.last_time, s.taken ? s.packet_time : s.last_time);
    }
}

// All 100 refusals fall at log time 20000, so three lines are shown and 97 are held back. The
// log's time is separate from the packet stamp and the game clock, which are both 1000 here.
TEST(game_send_cycle, a_state_that_is_not_finite_is_told_within_the_peer_share_of_the_log)
{
    test_support::capture_log captured;
    game::peer_log log{[](int32_t id) { return "client " + std::to_string(id); }};
    game::net_plane_entry e;
    e.record = std::make_shared<game::net_plane>();
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(game::apply_plane_packet(e, plane_packet(1000, std::numeric_limits<float>::quiet_NaN(), 0), 1000,
                                              {&log, 5, 20000}));
    // A full second after the first line, which closes the window and brings out the summary.
    log.tick(21000);
    const std::string text = captured.text();
    size_t lines = 0;
    for (size_t at = text.find("not finite"); at != std::string::npos; at = text.find("not finite", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    EXPECT_NE(text.find("client 5: … 97 more from this peer"), std::string::npos);
}

// Planes are dealt with completely before missiles, then come messages and variables. Planes and
// missiles draw ids from one counter, hence 10, 11 and 12.
TEST(game_send_cycle, a_cycle_announces_then_states_then_removals_events_and_variables)
{
    game::network_interface net;
    EXPECT_TRUE(game::build_send_cycle(net).empty());

    net.next_net_id = 10;
    net.clock = 77;
    auto kept = net.create_plane("f14d", "a", 1);
    auto released = net.create_plane("su27", "b", 0);
    auto missile = net.create_missile(kept, false);
    net.add_plane({4, 99, "f16", "c", 0});  // remote: never sent
    // Dropping the handle is how a local plane is removed. It had not been announced yet, so the
    // cycle both adds and removes it but sends no state for it. The remote plane stays although
    // nothing here holds it.
    released.reset();
    net.send_message("explosion 1 2 3 4");
    game::var_list vars;
    vars.set("score", "3");
    net.queue_game_data(vars, kept);

    const auto cycle = game::build_send_cycle(net);
    ASSERT_EQ(cycle.size(), 8u);
    EXPECT_EQ(text_of(cycle[0]), "add_plane 0 10 f14d a 1");
    EXPECT_EQ(text_of(cycle[1]), "add_plane 0 11 su27 b 0");
    ASSERT_EQ(cycle[2].size(), game::plane_packet_size);
    const auto h = game::net_packet_header::read(cycle[2]);
    EXPECT_EQ(h.kind, 0x80);
    EXPECT_EQ(h.time, 77u);
    EXPECT_EQ(h.net_id, 10u);
    EXPECT_EQ(text_of(cycle[3]), "remove_plane 11");
    EXPECT_EQ(text_of(cycle[4]), "add_missile 0 10 12 0");
    EXPECT_EQ(cycle[5].size(), game::missile_packet_size);
    EXPECT_EQ(text_of(cycle[6]), "message explosion 1 2 3 4");
    EXPECT_EQ(text_of(cycle[7]), "game_data 0 10 score{3}");
    EXPECT_EQ(net.planes.entries.size(), 2u);  // the released one is gone, the remote stays
    EXPECT_TRUE(net.messages_to_send.empty());
    EXPECT_TRUE(net.game_data_to_send.empty());

    // Announcements go out once and the queues are empty by now, so only the kept plane and the
    // missile have something to send.
    const auto next = game::build_send_cycle(net);
    EXPECT_EQ(next.size(), 2u);  // the two states
}

TEST(game_send_cycle, the_client_sends_every_40_ms_of_its_clock)
{
    game::network_client c;
    // An emptied queue stands for a cycle having run, as no peer is there to receive it.
    auto sent = [&] { return c.messages_to_send.empty(); };
    c.send_message("x");
    c.tick(16);
    c.tick(16);
    EXPECT_FALSE(sent());
    c.tick(16);  // 48
    EXPECT_TRUE(sent());
    c.send_message("x");
    c.tick(16);
    c.tick(16);
    EXPECT_FALSE(sent());
    c.tick(16);  // 96
    EXPECT_TRUE(sent());
    c.send_message("x");
    // Brings the clock to 196. The next interval counts from there, so 212 is too early, and the
    // missed intervals are not made up for.
    c.tick(100);
    EXPECT_TRUE(sent());
    c.send_message("x");
    c.tick(16);
    EXPECT_FALSE(sent());  // one long step is one cycle
}

TEST(game_send_cycle, peer_text_is_printed_bounded_and_without_control_bytes)
{
    // Each control byte becomes one "?", so an escape sequence loses its effect but its visible
    // characters remain.
    EXPECT_EQ(game::printable("a\x1b[2Jb\n"), "a?[2Jb?");
    EXPECT_EQ(game::printable(std::string(500, 'x')).size(), 200u);
    EXPECT_EQ(game::printable(std::string(200, 'x')).size(), 200u);
}

// The entry lookups every state packet makes go through an index, which must follow the table
// however it changes: through the interface, erased by the endpoints, or set up directly.
TEST(game_send_cycle, entries_are_found_by_net_id_as_the_tables_change)
{
    // Planes get ids 100 to 104. The remote one brings its own 900 and uses up none of the
    // counter, so the missile gets 105.
    game::network_interface net;
    net.next_net_id = 100;
    std::vector<std::shared_ptr<game::net_plane>> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(net.create_plane("f14d", "", 0));
    held.push_back(net.add_plane({2, 900, "f16", "", 0}));
    auto missile = net.create_missile(held[0], false);
    for (uint32_t id : {100u, 104u, 900u})
        ASSERT_NE(net.find_plane_entry(id), nullptr) << id;
    EXPECT_EQ(net.find_plane(104), held[4]);
    EXPECT_EQ(net.find_plane_entry(105), nullptr);  // the missile's, not a plane's
    ASSERT_NE(net.find_missile_entry(105), nullptr);
    EXPECT_EQ(net.find_missile_entry(105)->record, missile);

    // Erased as the endpoints erase: the rest move down.
    std::erase_if(net.planes.entries, [](const game::net_plane_entry &e) { return e.net_id == 101; });
    EXPECT_EQ(net.find_plane_entry(101), nullptr);
    EXPECT_EQ(net.find_plane(102), held[2]);
    EXPECT_EQ(net.find_plane(900), held[5]);

    // One erased and another set in directly: the table keeps its size.
    std::erase_if(net.planes.entries, [](const game::net_plane_entry &e) { return e.net_id == 102; });
    // No lookup happens between the erase and this insertion, so the table goes from 5 entries to
    // 4 and back to 5. An index that compared only sizes would still find 102 and miss 777.
    game::net_plane_entry direct;
    direct.net_id = 777;
    direct.record = std::make_shared<game::net_plane>();
    net.planes.entries.push_back(direct);
    EXPECT_EQ(net.find_plane(777), direct.record);
    EXPECT_EQ(net.find_plane_entry(102), nullptr);
    net.planes.entries.clear();
    EXPECT_EQ(net.find_plane_entry(100), nullptr);
}
