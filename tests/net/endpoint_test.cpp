/*
 * Exercises the TCP server and client endpoints against each other and against raw sockets on the
 * loopback address. No test starts a thread: an endpoint accepts, receives and unpacks when its
 * update() is called, so the waits call update() on each pass. The accepted, lost and message
 * lists describe the latest update, and a test that expects events spread over several updates
 * gathers them in its own list. A frame is a two-byte length, low byte first, followed by the
 * payload; the buffer sizes in the tests are chosen around those two extra bytes.
 */
#include "net/client_tcp.h"
#include "net/server_tcp.h"
#include "tests/net/loopback.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <climits>
#include <functional>
#include <cstdint>
#include <memory>
#include <vector>

using bytes = std::vector<uint8_t>;
using net_test::frame;
using net_test::text_bytes;
using net_test::wait_for;

namespace {

// A server and one client of it, both connected.
struct pair_fixture {
    tavo::server_tcp server;
    tavo::client_tcp client;
    uint16_t port = 0;
    // 0 means not accepted yet; the server skips 0 when it hands out ids, so it cannot be mistaken
    // for a real one.
    int32_t id = 0;

    // Opens the server on a loopback port and waits until it has accepted the client. In each pair
    // of sizes the first is the in buffer and the second the out buffer. Returns false when the
    // port, the connection or the wait fails, so callers assert on it before they use the id.
    bool connect(tavo::buffer_sizes server_sizes = {}, tavo::buffer_sizes client_sizes = {})
    {
        port = net_test::open_server(server, server_sizes);
        client.protocol = &tavo::get_simple_protocol();
        if (!port || !client.connect(tavo::address::from_string("127.0.0.1"), port, client_sizes))
            return false;
        // The server accepts inside update(), so the wait has to drive it. The id is copied out at
        // once because the next update replaces the accepted list.
        return wait_for([&] {
            server.update();
            client.update();
            if (!server.state->accepted.empty())
                id = server.state->accepted[0];
            return id != 0;
        });
    }
};

// The stream of three frames every split is taken from.
bytes three_frames()
{
    // The payloads cover an empty frame, a short one and one whose length needs both length bytes
    // (300 is 0x012c). Framed they take 2 + 7 + 302 = 311 bytes, which gives 310 places to split.
    bytes stream;
    for (const bytes &payload : {bytes{}, text_bytes("hello"), bytes(300, 0x5a)}) {
        bytes f = frame(payload);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    return stream;
}

// The size is asserted first because the lines after it index three elements. A failed ASSERT
// leaves only this helper; the calling test goes on.
void expect_three_frames(const std::vector<bytes> &got)
{
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].empty());
    EXPECT_EQ(got[1], text_bytes("hello"));
    EXPECT_EQ(got[2], bytes(300, 0x5a));
}

// Sends the three frames split at every offset, the first part arriving on its own before
// the rest is sent. `take` updates the endpoint and adds what it received; `buffered` is
// what waits in its in buffer.
void feed_every_split(tavo::tcp_socket &peer, const std::function<void(std::vector<bytes> &)> &take,
                      const std::function<size_t()> &buffered)
{
    const bytes stream = three_frames();
    // Starts at 1 and stops before the full size, so neither part is empty.
    for (size_t split = 1; split < stream.size(); ++split) {
        std::vector<bytes> got;
        ASSERT_TRUE(net_test::send_all(peer, bytes(stream.begin(), stream.begin() + split)));
        // Until the first part is in: what was unpacked plus what waits in the buffer.
        ASSERT_TRUE(wait_for([&] {
            take(got);
            size_t seen = buffered();
            for (const bytes &m : got)
                seen += m.size() + 2;
            // At split 4, for example, the empty frame is unpacked and counts 2, and 2 bytes of
            // the next frame wait in the buffer, 4 in all. If the rest were sent before this
            // holds, both parts could arrive in one read and the split would go untested.
            return seen == split;
        })) << split;
        ASSERT_TRUE(net_test::send_all(peer, bytes(stream.begin() + split, stream.end())));
        ASSERT_TRUE(wait_for([&] {
            take(got);
            // A surplus message also ends the wait, and the exact size check that follows then
            // reports it.
            return got.size() >= 3;
        })) << split;
        expect_three_frames(got);
        // The next round counts the waiting bytes from zero, so nothing may be left over from this
        // one.
        EXPECT_EQ(buffered(), 0u);
    }
}

} // namespace

TEST(server_tcp, frames_split_at_every_offset_arrive_whole)
{
    tavo::server_tcp server;
    uint16_t port = net_test::open_server(server);
    ASSERT_NE(port, 0);
    tavo::tcp_socket peer;
    ASSERT_TRUE(net_test::connect_raw(peer, port));
    // The client has to be in the list before feeding starts, because the `buffered` callback
    // reads clients[0].
    ASSERT_TRUE(wait_for([&] {
        server.update();
        return server.state->clients.size() == 1;
    }));

    feed_every_split(
        peer,
        [&](std::vector<bytes> &got) {
            // The messages are copied out after each update, since the next one replaces them.
            server.update();
            for (size_t i = 0; i < server.message_count(); ++i)
                got.push_back(server.get_message(i).data);
        },
        [&] { return server.state->clients[0].in.used; });
}

TEST(client_tcp, frames_split_at_every_offset_arrive_whole)
{
    tavo::tcp_socket listener;
    uint16_t port = net_test::listen_loopback(listener, true);
    ASSERT_NE(port, 0);
    tavo::client_tcp client;
    client.protocol = &tavo::get_simple_protocol();
    // The system completes the handshake for a listening socket, so connect can succeed before
    // accept is called below.
    ASSERT_TRUE(client.connect(tavo::address::from_string("127.0.0.1"), port));
    tavo::tcp_socket peer;
    ASSERT_TRUE(wait_for([&] { return listener.accept(peer); }));

    feed_every_split(
        peer,
        [&](std::vector<bytes> &got) {
            client.update();
            for (size_t i = 0; i < client.message_count(); ++i)
                got.push_back(client.get_message(i));
        },
        [&] { return client.state->conn.in.used; });
}

// Walks one server through three clients, so the steps depend on each other: ids 1 and 2 are in
// use, 2 is disconnected by the server, 1 leaves by itself, and the newcomer still gets 3.
TEST(server_tcp, ids_count_up_and_lost_connections_are_reported_once)
{
    pair_fixture p;
    ASSERT_TRUE(p.connect());
    EXPECT_EQ(p.id, 1);
    tavo::client_tcp second;
    second.protocol = &tavo::get_simple_protocol();
    ASSERT_TRUE(second.connect(tavo::address::from_string("127.0.0.1"), p.port));
    ASSERT_TRUE(wait_for([&] {
        p.server.update();
        return !p.server.state->accepted.empty();
    }));
    // The list still held id 1 after the fixture connected. Finding just 2 shows that an update
    // starts the list afresh.
    EXPECT_EQ(p.server.state->accepted, (std::vector<int32_t>{2}));

    // Both directions carry messages.
    ASSERT_TRUE(p.client.send_message("ping"));
    ASSERT_TRUE(p.server.send_message(2, "pong"));
    // The two messages may arrive in different passes, and each is listed for one update, so flags
    // remember what has been seen.
    bool server_got = false, client_got = false;
    ASSERT_TRUE(wait_for([&] {
        p.server.update();
        second.update();
        if (p.server.message_count() == 1) {
            EXPECT_EQ(p.server.get_message(0).client_id, 1);
            EXPECT_EQ(p.server.get_message(0).data, text_bytes("ping"));
            server_got = true;
        }
        if (second.message_count() == 1) {
            EXPECT_EQ(second.get_message(0), text_bytes("pong"));
            client_got = true;
        }
        return server_got && client_got;
    }));
    // Past the end of the received lists.
    EXPECT_EQ(p.server.get_message(p.server.message_count()).client_id, -1);
    EXPECT_TRUE(p.server.get_message(p.server.message_count()).data.empty());
    EXPECT_TRUE(second.get_message(second.message_count()).empty());

    p.server.disconnect(77);  // no such id
    EXPECT_TRUE(p.server.state->lost.empty());
    EXPECT_EQ(p.server.state->clients.size(), 2u);
    // disconnect() adds the id to the lost list at once, without waiting for an update; the next
    // update clears it again.
    p.server.disconnect(2);
    EXPECT_EQ(p.server.state->lost, (std::vector<int32_t>{2}));
    EXPECT_FALSE(p.server.send_message(2, "gone"));
    p.server.update();
    EXPECT_TRUE(p.server.state->lost.empty());
    ASSERT_TRUE(wait_for([&] {
        second.update();
        return !second.is_connected();
    }));
    EXPECT_TRUE(second.get_message(0).empty());

    // A client that leaves shows up in the lost list of one update.
    p.client.close();
    // Gathered over all the updates of the wait, so an id reported twice would show up as {1, 1}.
    std::vector<int32_t> lost;
    ASSERT_TRUE(wait_for([&] {
        p.server.update();
        lost.insert(lost.end(), p.server.state->lost.begin(), p.server.state->lost.end());
        return p.server.state->clients.empty();
    }));
    EXPECT_EQ(lost, (std::vector<int32_t>{1}));

    // Ids are not reused while the state lives.
    tavo::client_tcp third;
    third.protocol = &tavo::get_simple_protocol();
    ASSERT_TRUE(third.connect(tavo::address::from_string("127.0.0.1"), p.port));
    ASSERT_TRUE(wait_for([&] {
        p.server.update();
        return !p.server.state->accepted.empty();
    }));
    EXPECT_EQ(p.server.state->accepted, (std::vector<int32_t>{3}));
}

// An id of 0 stands for "none yet" in these tests, and -1 is the client_id of a message asked for
// past the end, so neither may belong to a client. From -2 the count therefore passes over both
// and goes to 1, while INT32_MAX goes on to INT32_MIN.
TEST(server_tcp, client_ids_wrap_past_the_largest_and_skip_0_and_minus_1)
{
    struct sample {
        int32_t last;
        int32_t next;
    };
    for (const sample s : {sample{INT32_MAX, INT32_MIN}, sample{-2, 1}, sample{-1, 1}, sample{0, 1}}) {
        tavo::server_tcp server;
        uint16_t port = net_test::open_server(server);
        ASSERT_NE(port, 0);
        // Setting the counter by hand reaches the wrap with a single connection.
        server.state->last_client_id = s.last;
        tavo::tcp_socket peer;
        ASSERT_TRUE(net_test::connect_raw(peer, port));
        ASSERT_TRUE(wait_for([&] {
            server.update();
            return !server.state->accepted.empty();
        }));
        EXPECT_EQ(server.state->accepted[0], s.next) << s.last;
        EXPECT_EQ(server.state->last_client_id, s.next);
    }
}

TEST(client_tcp, a_closed_server_ends_the_state)
{
    auto p = std::make_unique<pair_fixture>();
    ASSERT_TRUE(p->connect());
    p->server.state.reset();  // the owner drops the server
    ASSERT_TRUE(wait_for([&] {
        p->client.update();
        return !p->client.is_connected();
    }));
    // The calls must still work on a client whose connection is gone: they report nothing received
    // and refuse to send.
    EXPECT_EQ(p->client.message_count(), 0u);
    EXPECT_TRUE(p->client.get_message(0).empty());
    EXPECT_FALSE(p->client.send_message("late"));
}

TEST(client_tcp, messages_sent_while_connecting_wait_in_the_out_buffer)
{
    tavo::server_tcp server;
    uint16_t port = net_test::open_server(server);
    ASSERT_NE(port, 0);
    tavo::client_tcp client;
    client.protocol = &tavo::get_simple_protocol();
    ASSERT_TRUE(client.open(tavo::address::from_string("127.0.0.1"), port));
    // On loopback the connection may already be complete when open() returns. The message may then
    // have left at once, so the buffer is checked only while connecting is under way.
    const bool under_way = !client.state->conn.socket.connected;
    ASSERT_TRUE(client.send_message("early"));
    if (under_way) {
        // Two length bytes and the five of "early".
        EXPECT_EQ(client.state->conn.out.used, 7u);  // waits for the connection
    }
    ASSERT_TRUE(wait_for([&] {
        client.update();
        server.update();
        return server.message_count() == 1;
    }));
    EXPECT_EQ(server.get_message(0).data, text_bytes("early"));
    EXPECT_TRUE(client.state->conn.out.empty());
}

TEST(client_tcp, connecting_to_a_closed_port_fails)
{
    // The listener serves only to find a free port. Once it is dropped nobody listens there, and
    // the connection is refused.
    tavo::tcp_socket listener;
    uint16_t port = net_test::listen_loopback(listener, true);
    listener.reset();
    tavo::client_tcp client;
    client.protocol = &tavo::get_simple_protocol();
    EXPECT_FALSE(client.connect(tavo::address::from_string("127.0.0.1"), port));
    // Updating a client whose connect failed must do no harm and must not make it look connected.
    client.update();
    EXPECT_FALSE(client.is_connected());
    EXPECT_FALSE(client.open(tavo::address::from_string("localhost"), port));  // no bytes
    EXPECT_FALSE(client.is_connected());
}

TEST(endpoints, tiny_in_buffer_takes_frames_one_update_at_a_time)
{
    pair_fixture p;
    ASSERT_TRUE(p.connect({}, {16, 16}));
    // Two 12-byte frames do not fit a 16-byte in buffer together.
    ASSERT_TRUE(p.server.send_message(p.id, bytes(10, 1).data(), 10));
    ASSERT_TRUE(p.server.send_message(p.id, bytes(10, 2).data(), 10));
    std::vector<std::pair<int, bytes>> got;  // update number, payload
    int update = 0;
    // Both frames may reach the client's system buffer together, but 12 + 12 = 24 bytes exceed the
    // 16 of its in buffer. The second can be taken in whole only after the first has been
    // unpacked, hence the later update number.
    ASSERT_TRUE(wait_for([&] {
        p.server.update();
        p.client.update();
        ++update;
        for (size_t i = 0; i < p.client.message_count(); ++i)
            got.emplace_back(update, p.client.get_message(i));
        return got.size() >= 2;
    }));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].second, bytes(10, 1));
    EXPECT_EQ(got[1].second, bytes(10, 2));
    EXPECT_LT(got[0].first, got[1].first);

    // A frame larger than the whole out buffer is not sent, and the connection ends.
    test_support::capture_log log;
    // 15 bytes of payload make a frame of 17, one more than the buffer can hold even when empty,
    // so waiting would not help.
    EXPECT_FALSE(p.client.send_message(bytes(15, 3).data(), 15));
    EXPECT_TRUE(log.contains("does not fit the send buffer"));
    p.client.update();
    EXPECT_FALSE(p.client.is_connected());
}

// The bad length must cost only its sender the connection: the fixture's client stays connected
// and its message still arrives.
TEST(server_tcp, a_frame_that_cannot_fit_the_in_buffer_drops_only_that_peer)
{
    pair_fixture p;
    ASSERT_TRUE(p.connect());
    tavo::tcp_socket hostile;
    ASSERT_TRUE(net_test::connect_raw(hostile, p.port));
    int32_t hostile_id = 0;
    ASSERT_TRUE(wait_for([&] {
        p.server.update();
        if (!p.server.state->accepted.empty())
            hostile_id = p.server.state->accepted[0];
        return hostile_id != 0;
    }));

    test_support::capture_log log;
    // A length of 8191 can never complete in the default 8192-byte in buffer.
    bytes garbage = {0xff, 0x1f};
    // The bytes 0xff, 0x1f read as 0x1fff = 8191. With the two length bytes the frame would need
    // 8193, one more than the buffer has. The 8292 bytes sent are enough to fill it.
    garbage.resize(8192 + 100, 0xab);
    ASSERT_TRUE(net_test::send_all(hostile, garbage));
    ASSERT_TRUE(p.client.send_message("honest"));
    std::vector<int32_t> lost;
    bool honest = false;
    ASSERT_TRUE(wait_for([&] {
        p.server.update();
        p.client.update();
        // The loss and the honest message may fall into different updates, so both are remembered
        // across passes.
        lost.insert(lost.end(), p.server.state->lost.begin(), p.server.state->lost.end());
        for (size_t i = 0; i < p.server.message_count(); ++i) {
            EXPECT_EQ(p.server.get_message(i).client_id, p.id);
            honest = honest || p.server.get_message(i).data == text_bytes("honest");
        }
        return honest && !lost.empty();
    }));
    EXPECT_EQ(lost, (std::vector<int32_t>{hostile_id}));
    EXPECT_TRUE(log.contains("larger than the receive buffer"));
    ASSERT_EQ(p.server.state->clients.size(), 1u);
    EXPECT_TRUE(p.client.is_connected());
}

// An unread connection must not make the server hold data without limit. The out buffer of 4096
// has room for four whole frames of 1002 bytes; once the system takes no more, a further frame is
// refused and the connection ends.
TEST(server_tcp, a_peer_that_stops_reading_is_dropped_when_its_buffer_fills)
{
    pair_fixture p;
    ASSERT_TRUE(p.connect({0, 4096}, {}));
    test_support::capture_log log;
    // The client never updates: the system buffers fill, sends go out partly or not at
    // all, the rest waits in the out buffer until a message no longer fits.
    const bytes payload(1000, 7);
    bool saw_waiting_bytes = false;
    int sent = 0;
    while (p.server.send_message(p.id, payload.data(), payload.size())) {
        saw_waiting_bytes = saw_waiting_bytes || !p.server.state->clients[0].out.empty();
        // Bounds the loop at about 1 GB, so a server that went on accepting messages would fail
        // the test instead of hanging it.
        ASSERT_LT(++sent, 1000000);
    }
    EXPECT_TRUE(saw_waiting_bytes);
    EXPECT_TRUE(log.contains("does not fit the send buffer of connection 1"));
    // The reason is available before the update that reports the id as lost.
    EXPECT_STREQ(p.server.end_reason(p.id), "its connection took no more");
    p.server.update();
    EXPECT_EQ(p.server.state->lost, (std::vector<int32_t>{p.id}));
    EXPECT_TRUE(p.server.state->clients.empty());
}

// A raw peer of the fixture's server, accepted.
int32_t accept_raw(pair_fixture &p, tavo::tcp_socket &peer)
{
    // Stays 0 when connecting or the wait fails, which callers check for. The wait updates before
    // it reads the accepted list, so an id left there by an earlier accept is not taken for this
    // peer's.
    int32_t id = 0;
    if (!net_test::connect_raw(peer, p.port))
        return 0;
    wait_for([&] {
        p.server.update();
        if (!p.server.state->accepted.empty())
            id = p.server.state->accepted[0];
        return id != 0;
    });
    return id;
}

TEST(server_tcp, a_peer_that_reset_is_told_from_one_that_took_no_more)
{
    pair_fixture p;
    ASSERT_TRUE(p.connect());
    tavo::tcp_socket peer;
    const int32_t id = accept_raw(p, peer);
    ASSERT_NE(id, 0);
    // Lingering switched on with a time of 0 makes close() abort the connection with a reset
    // instead of ending it in the normal way.
    const linger abort{1, 0};
    ASSERT_EQ(setsockopt(peer.handle->socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    peer.close();
    // Sends meet the reset before any receive does.
    std::vector<int32_t> failed;
    ASSERT_TRUE(wait_for([&] {
        // Only queueing and flushing are used here: an update() would also receive, and could meet
        // the reset first. The loop repeats because a send may still succeed before the reset has
        // been noticed.
        p.server.queue_message(id, bytes(100, 1).data(), 100);
        p.server.flush(failed);
        return !failed.empty();
    }));
    EXPECT_EQ(failed, (std::vector<int32_t>{id}));
    EXPECT_STREQ(p.server.end_reason(id), "its connection was reset");
    // For a connection that has not failed, end_reason() gives this general text.
    EXPECT_STREQ(p.server.end_reason(p.id), "its connection was closed") << "still open: no reason yet";
}

TEST(server_tcp, one_update_takes_a_bounded_share_of_a_peers_messages)
{
    pair_fixture p;
    ASSERT_TRUE(p.connect());
    tavo::tcp_socket flooder;
    const int32_t id = accept_raw(p, flooder);
    ASSERT_NE(id, 0);
    // Three buffers' worth of small frames at once, numbered; then one honest message.
    constexpr int count = 6000;
    bytes stream;
    for (int i = 0; i < count; ++i) {
        // Each payload is its own number, low byte first: 300 is sent as 0x2c, 0x01 and read back
        // below as 44 | 1 << 8. A frame takes 4 bytes, so 6000 of them make 24000.
        const bytes f = frame({static_cast<uint8_t>(i & 0xff), static_cast<uint8_t>(i >> 8)});
        stream.insert(stream.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(net_test::send_all(flooder, stream));
    ASSERT_TRUE(p.client.send_message("honest"));
    int next = 0, updates = 0, honest_at = -1;
    ASSERT_TRUE(wait_for([&] {
        p.server.update();
        p.client.update();
        ++updates;
        // The limit only delays the flooder's messages; it must not cost the flooder its
        // connection.
        EXPECT_TRUE(p.server.state->lost.empty());
        size_t from_flooder = 0;
        for (size_t i = 0; i < p.server.message_count(); ++i) {
            const auto &m = p.server.get_message(i);
            if (m.client_id == p.id) {
                honest_at = updates;
                continue;
            }
            ++from_flooder;
            // A payload of the wrong size becomes -1, which no expected number equals. Counting up
            // with `next` also catches frames that are lost, repeated or out of order.
            EXPECT_EQ(m.data.size() == 2 ? m.data[0] | m.data[1] << 8 : -1, next);
            ++next;
        }
        EXPECT_LE(from_flooder, tavo::server_tcp::default_messages_per_update);
        return next == count && honest_at > 0;
    }));
    // With at most the default number of messages taken per update, the flood needs at least this
    // many updates.
    EXPECT_GE(updates, count / static_cast<int>(tavo::server_tcp::default_messages_per_update));
    EXPECT_LE(honest_at, 3) << "the honest peer waits for nobody's flood";
}

TEST(server_tcp, queued_messages_wait_for_the_flush_and_make_room_when_the_buffer_is_full)
{
    pair_fixture p;
    ASSERT_TRUE(p.connect({0, 16}, {}));
    // Three frames of 10 bytes through an out buffer of 16: each one after the first sends
    // what waits to make room; the last waits for the flush.
    for (const char *text : {"abcdefgh", "ijklmnop", "qrstuvwx"}) {
        const bytes payload = text_bytes(text);
        ASSERT_TRUE(p.server.queue_message(p.id, payload.data(), payload.size()));
    }
    // 10 + 10 bytes do not fit 16, so queueing the second frame sent the first, and queueing the
    // third sent the second. Only the third is left.
    EXPECT_EQ(p.server.state->clients[0].out.used, 10u);
    std::vector<bytes> got;
    auto take = [&] {
        p.client.update();
        for (size_t i = 0; i < p.client.message_count(); ++i)
            got.push_back(p.client.get_message(i));
        return got.size() == 3;
    };
    // This wait is meant to run out: the server is neither updated nor flushed meanwhile, so the
    // third frame must not arrive.
    EXPECT_FALSE(wait_for(take, 100));
    EXPECT_EQ(got.size(), 2u);
    std::vector<int32_t> failed;
    p.server.flush(failed);
    EXPECT_TRUE(failed.empty());
    ASSERT_TRUE(wait_for(take));
    EXPECT_EQ(got[2], text_bytes("qrstuvwx"));

    // A frame larger than the whole buffer still ends the connection.
    const bytes big(15, 1);
    test_support::capture_log log;
    // 15 + 2 = 17 bytes exceed 16, so sending what waits cannot make enough room.
    EXPECT_FALSE(p.server.queue_message(p.id, big.data(), big.size()));
    EXPECT_TRUE(log.contains("does not fit the send buffer"));
    p.server.flush(failed);
    EXPECT_TRUE(failed.empty());  // closed already: reported lost by the next update
    p.server.update();
    EXPECT_EQ(p.server.state->lost, (std::vector<int32_t>{p.id}));
}

TEST(server_tcp, connections_beyond_the_limit_are_closed_at_once)
{
    tavo::server_tcp server;
    uint16_t port = net_test::open_server(server);
    ASSERT_NE(port, 0);
    // Set before the peers connect, so that the limit applies from the first accept.
    server.set_max_connections(2);
    test_support::capture_log log;
    std::vector<tavo::tcp_socket> peers(5);
    for (auto &peer : peers)
        ASSERT_TRUE(net_test::connect_raw(peer, port));
    std::vector<int32_t> accepted;
    // The refusals are logged by an update that may also accept clients, so the accepted ids are
    // gathered here as well as in the next wait.
    ASSERT_TRUE(wait_for([&] {
        server.update();
        accepted.insert(accepted.end(), server.state->accepted.begin(), server.state->accepted.end());
        return log.contains("connections refused");
    }));
    ASSERT_TRUE(wait_for([&] {
        server.update();
        accepted.insert(accepted.end(), server.state->accepted.begin(), server.state->accepted.end());
        return accepted.size() >= 2;
    }));
    // The refused peers do not appear in the accepted list.
    EXPECT_EQ(accepted, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(server.state->clients.size(), 2u);
    // The refused peers find their connection closed; the held ones do not.
    int closed = 0;
    EXPECT_TRUE(wait_for([&] {
        closed = 0;
        for (auto &peer : peers) {
            uint8_t byte;
            // An ended connection counts as readable, and the recv that meets its end closes the
            // peer's socket. Asking with a wait of 0 skips the held peers, which have nothing to
            // read.
            if (peer.is_open() && peer.wait_readable(0))
                peer.recv(&byte, 1);
            closed += !peer.is_open();
        }
        // Five peers less the two held. The count starts again on each pass, so a closed peer is
        // not counted twice.
        return closed == 3;
    }));
    server.update();
    EXPECT_EQ(server.state->clients.size(), 2u);
}

// The stream of 70000 bytes fits the in buffer of 100000 but is longer than the 65535 a two-byte
// length can express, so unpacking has to cope with more buffered bytes than that.
TEST(server_tcp, an_in_buffer_larger_than_one_frame_window_still_drains)
{
    pair_fixture p;
    ASSERT_TRUE(p.connect({100000, 0}, {0, 0}));
    tavo::tcp_socket raw;
    ASSERT_TRUE(net_test::connect_raw(raw, p.port));
    // 70000 bytes of small frames, likely taken in one read.
    bytes stream;
    for (int i = 0; i < 7000; ++i) {
        bytes f = frame(bytes(8, static_cast<uint8_t>(i)));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(net_test::send_all(raw, stream));
    size_t got = 0;
    ASSERT_TRUE(wait_for([&] {
        p.server.update();
        got += p.server.message_count();
        // The exact total makes the wait fail when frames are lost as well as when some are
        // delivered twice.
        return got == 7000;
    }));
    EXPECT_EQ(p.server.state->clients.size(), 2u);
}

TEST(client_tcp, a_frame_larger_than_the_in_buffer_ends_the_connection)
{
    pair_fixture p;
    ASSERT_TRUE(p.connect({}, {16, 0}));
    test_support::capture_log log;
    ASSERT_TRUE(p.server.send_message(p.id, bytes(15, 4).data(), 15));  // 17 bytes framed
    ASSERT_TRUE(wait_for([&] {
        p.server.update();
        p.client.update();
        // Checked on every pass: no part of the oversized frame may come out as a message before
        // the connection ends.
        EXPECT_EQ(p.client.message_count(), 0u);
        return !p.client.is_connected();
    }));
    EXPECT_TRUE(log.contains("larger than the receive buffer"));
}

TEST(server_tcp, a_broken_listener_fails_the_server_and_drops_every_client)
{
    pair_fixture p;
    ASSERT_TRUE(p.connect());
    ASSERT_TRUE(p.server.is_open());
    // Closing the listening socket from outside stands in for a listener that failed.
    p.server.state->listener.close();
    p.server.update();
    EXPECT_FALSE(p.server.is_open());
    // The state outlives the failure, so the owner can still read which clients were lost.
    EXPECT_EQ(p.server.state->lost, (std::vector<int32_t>{p.id}));
    EXPECT_TRUE(p.server.state->clients.empty());
    ASSERT_TRUE(wait_for([&] {
        p.client.update();
        return !p.client.is_connected();
    }));
}
