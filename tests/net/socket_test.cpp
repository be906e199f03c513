/*
 * Checks addresses and TCP sockets on the loopback interface, with emphasis on what is left behind
 * after a failure. A socket goes through stages: init gives it a handle, connect or listen opens
 * it, and the connected flag follows when the connection stands. The tests walk these stages and
 * compare the return value, the error code and whether the socket is still open. Non-blocking
 * steps are repeated through wait_for, since their outcome arrives at a time the test cannot know.
 */
#include "net/address.h"
#include "net/tcp_socket.h"
#include "platform/sockets.h"
#include "tests/net/loopback.h"

#include <gtest/gtest.h>

#include <cstdint>

using tavo::address;
using tavo::tcp_socket;

TEST(address, builders_and_set)
{
    address a = address::from_string("127.0.0.1");
    EXPECT_EQ(a.family, address::family_ipv4);
    EXPECT_EQ(a.bytes, (std::vector<uint8_t>{127, 0, 0, 1}));
    // A host name is not looked up: IPv4 without bytes.
    for (const char *text : {"localhost", "1.2.3", "", static_cast<const char *>(nullptr)}) {
        address b = address::from_string(text);
        // The family reads IPv4 even for text that did not parse, so only the bytes tell a usable
        // address from a failed one. Null is accepted like any other bad text.
        EXPECT_EQ(b.family, address::family_ipv4);
        EXPECT_TRUE(b.bytes.empty()) << (text ? text : "null");
    }
    EXPECT_EQ(address::any_ipv4().bytes, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(address::any_ipv6().bytes, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(address::any_ipv6().family, address::family_ipv6);

    struct sample {
        int family;
        size_t length;
        bool ok;
        size_t kept;
    };
    // Longer than either family needs, so that a set with too many bytes can be tried: IPv4 keeps
    // the first 4 of 20.
    const uint8_t bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    for (const sample s : {sample{address::family_ipv4, 3, false, 0}, sample{address::family_ipv4, 4, true, 4},
                           sample{address::family_ipv4, 20, true, 4}, sample{address::family_ipv6, 15, false, 0},
                           sample{address::family_ipv6, 16, true, 16}, sample{7, 20, false, 0}}) {
        // Starts with four valid bytes, so a kept size of 0 shows that a failed set drops the old
        // address instead of leaving it.
        address c = address::from_string("10.0.0.1");
        EXPECT_EQ(c.set(s.family, bytes, s.length), s.ok) << s.family << '/' << s.length;
        EXPECT_EQ(c.bytes.size(), s.kept);
    }
    a.reset();
    EXPECT_EQ(a.family, address::family_none);
    EXPECT_TRUE(a.bytes.empty());
}

TEST(address, resolve_takes_a_first_ipv4_result_only)
{
    EXPECT_EQ(address::resolve("127.0.0.1").bytes, (std::vector<uint8_t>{127, 0, 0, 1}));
    EXPECT_EQ(address::resolve("127.0.0.1", 1000).bytes, (std::vector<uint8_t>{127, 0, 0, 1}));
    EXPECT_EQ(address::resolve("::1").family, address::family_none);  // first result IPv6
    EXPECT_EQ(address::resolve("").family, address::family_none);
    EXPECT_EQ(address::resolve("no such host.invalid", 1000).family, address::family_none);
}

TEST(tcp_socket, operations_without_a_handle_or_socket_report_why)
{
    tcp_socket s;
    uint8_t byte = 0;
    // Before init there is no handle, and each operation has to say so instead of using it.
    EXPECT_EQ(s.send(&byte, 1), -1);
    EXPECT_EQ(s.error, tcp_socket::no_handle);
    EXPECT_EQ(s.recv(&byte, 1), -1);
    EXPECT_EQ(s.error, tcp_socket::no_handle);
    EXPECT_FALSE(s.wait_connected(0));
    EXPECT_EQ(s.error, tcp_socket::no_handle);
    EXPECT_FALSE(s.connect(address::from_string("127.0.0.1"), 1));
    EXPECT_EQ(s.error, tcp_socket::no_handle);
    EXPECT_FALSE(s.listen_any(0));
    EXPECT_EQ(s.error, tcp_socket::no_handle);

    // Init makes the handle but opens no socket, so the same send and recv now fail with not_open.
    // Waiting for a connection that was never begun is reported as a bad argument instead.
    ASSERT_TRUE(s.init(0, true, false));
    EXPECT_EQ(s.send(&byte, 1), -1);
    EXPECT_EQ(s.error, tcp_socket::not_open);
    EXPECT_EQ(s.recv(&byte, 1), -1);
    EXPECT_EQ(s.error, tcp_socket::not_open);
    EXPECT_FALSE(s.wait_connected(0));
    EXPECT_EQ(s.error, tcp_socket::bad_argument);

    // An IPv6 address on an IPv4 handle opens no socket.
    EXPECT_FALSE(s.connect(address::any_ipv6(), 1));
    EXPECT_EQ(s.error, tcp_socket::bad_argument);
    EXPECT_FALSE(s.is_open());

    // Init itself takes the index unchecked; the error comes only when a socket is to be opened
    // with it.
    ASSERT_TRUE(s.init(5, true, false));  // no such family index
    EXPECT_FALSE(s.listen_any(0));
    EXPECT_EQ(s.error, tcp_socket::bad_argument);
}

TEST(tcp_socket, non_blocking_connect_then_wait)
{
    tcp_socket listener;
    uint16_t port = net_test::listen_loopback(listener, true);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(listener.connected);  // a listening socket counts as connected

    tcp_socket s;
    ASSERT_TRUE(s.init(0, true, false));
    // A local connection may be complete at once or still under way, and both are fine. False
    // alone is therefore no failure: no_error with an open socket means that wait_connected has to
    // finish the job.
    if (!s.connect(address::from_string("127.0.0.1"), port)) {
        EXPECT_EQ(s.error, tcp_socket::no_error);  // under way
        EXPECT_TRUE(s.is_open());
    }
    EXPECT_TRUE(s.wait_connected(2000));
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.send(nullptr, 0), 0);  // length 0: no call at all

    tcp_socket accepted;
    // The client can be connected before the listener hands the connection out, so the accept is
    // repeated until it does.
    ASSERT_TRUE(net_test::wait_for([&] { return listener.accept(accepted); }));
    EXPECT_TRUE(accepted.connected);
    // The accepted socket does not block either, which the recv with nothing to read below depends
    // on.
    EXPECT_EQ(accepted.handle->non_blocking, 1);
    EXPECT_FALSE(accepted.handle->reuse_address);

    // Nothing to read: 0, still open. The peer closes: -1 with error 5.
    uint8_t buffer[16];
    EXPECT_EQ(accepted.recv(buffer, sizeof buffer), 0);
    EXPECT_TRUE(accepted.is_open());
    s.reset();
    // The close takes a moment to arrive, and until then recv goes on returning 0.
    ASSERT_TRUE(net_test::wait_for([&] { return accepted.recv(buffer, sizeof buffer) < 0; }));
    EXPECT_EQ(accepted.error, tcp_socket::closed);
    // An orderly close by the peer is not a system failure, so no system code is left, and recv
    // has closed this side by itself.
    EXPECT_EQ(accepted.system_error, 0);
    EXPECT_FALSE(accepted.is_open());
}

TEST(tcp_socket, accept_with_nothing_pending_keeps_the_listener)
{
    tcp_socket listener;
    uint16_t port = net_test::listen_loopback(listener, true);
    ASSERT_NE(port, 0);
    tcp_socket out;
    EXPECT_FALSE(listener.accept(out));
    // Nothing pending looks like a failure here; only the system code tells it from a real one, so
    // a caller polling accept must check that before giving up on the listener.
    EXPECT_EQ(listener.error, tcp_socket::system_failure);
    EXPECT_EQ(listener.system_error, platform::socket_would_block);
    EXPECT_TRUE(listener.is_open());

    tcp_socket peer;
    // A real connection shows that the listener still works after the empty accept.
    ASSERT_TRUE(net_test::connect_raw(peer, port));
    EXPECT_TRUE(net_test::wait_for([&] { return listener.accept(out); }));

    // A blocking listener checks first and reports nothing pending without an error.
    tcp_socket blocking;
    ASSERT_NE(net_test::listen_loopback(blocking, false), 0);
    EXPECT_FALSE(blocking.accept(out));
    EXPECT_EQ(blocking.error, tcp_socket::no_error);
}

TEST(tcp_socket, failed_connections_close_the_socket)
{
    // A port nobody listens on: the refusal arrives through the wait.
    tcp_socket listener;
    uint16_t port = net_test::listen_loopback(listener, true);
    ASSERT_NE(port, 0);
    listener.reset();

    tcp_socket s;
    ASSERT_TRUE(s.init(0, true, false));
    // False whether the refusal came at once or is still to come. Whether the socket is still open
    // tells the two apart, and only an open one can be waited on; both paths must end in the same
    // state below.
    bool connected = s.connect(address::from_string("127.0.0.1"), port);
    EXPECT_FALSE(connected);
    if (s.is_open()) {
        EXPECT_FALSE(s.wait_connected(2000));
    }
    EXPECT_EQ(s.error, tcp_socket::system_failure);
    EXPECT_GT(s.system_error, 0);
    EXPECT_FALSE(s.is_open());
    // The next connect relies on this: it runs on the same handle without another init.
    EXPECT_TRUE(s.handle);  // kept for another try

    // An address made from a host name has no bytes: the any-address, which is refused.
    EXPECT_FALSE(s.connect(address::from_string("localhost"), port));
    EXPECT_EQ(s.error, tcp_socket::system_failure);
    EXPECT_FALSE(s.is_open());

    tcp_socket blocking;
    ASSERT_TRUE(blocking.init(0, false, false));
    // A blocking connect reports the refusal itself, with no wait needed.
    EXPECT_FALSE(blocking.connect(address::from_string("127.0.0.1"), port));
    EXPECT_EQ(blocking.error, tcp_socket::system_failure);
}

TEST(tcp_socket, wait_connected_on_a_blocking_socket)
{
    tcp_socket listener;
    uint16_t port = net_test::listen_loopback(listener, false);
    tcp_socket s;
    ASSERT_TRUE(s.init(0, false, false));
    // Nobody accepts this connection: the system completes it from the listener's queue.
    ASSERT_TRUE(s.connect(address::from_string("127.0.0.1"), port));
    EXPECT_TRUE(s.wait_connected(0));  // already connected
    // Cleared by hand while the socket stays open, to reach the case of a blocking socket that is
    // not connected. The wait then fails with not_open.
    s.connected = false;
    EXPECT_FALSE(s.wait_connected(0));
    EXPECT_EQ(s.error, tcp_socket::not_open);
    s.close();
    // Closing also clears the not_open left by the failed wait.
    EXPECT_EQ(s.error, tcp_socket::no_error);
    EXPECT_FALSE(s.is_open());
}
