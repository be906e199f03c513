#pragma once
// TCP sockets as the network library needs them. Sockets are plain descriptors (-1 for
// none). Failures return -1 (or false) and leave a code in `socket_last_error`: the two
// waiting conditions carry the numbers the network library has always compared against
// (`socket_would_block`, `socket_in_progress`); any other failure carries the system's
// own error number, which is always smaller than those two.

#include <cstdint>
#include <string>

namespace platform {

constexpr int socket_would_block = 10035;
constexpr int socket_in_progress = 10036;

// The code of the last failed socket call on this thread.
int socket_last_error();
// Whether a failure code says the peer reset the connection or it broke under a send.
bool socket_error_is_reset(int code);

// A new TCP stream socket, IPv4 or IPv6; -1 on failure.
int socket_open_tcp(bool ipv6);
bool socket_set_nonblocking(int socket);
bool socket_set_reuse_address(int socket);
void socket_close(int socket);

// `address` holds 4 bytes (IPv4) or 16 (IPv6) in network order; the port is in host order.
// 0 when connected (or bound and listening) at once, otherwise the failure code.
int socket_connect(int socket, bool ipv6, const uint8_t *address, uint16_t port);
int socket_listen(int socket, bool ipv6, const uint8_t *address, uint16_t port);
// The port the socket is bound to (host order); 0 when it cannot be read.
uint16_t socket_local_port(int socket);
// The socket's pending error (SO_ERROR) in `error`; false when it cannot be read.
bool socket_pending_error(int socket, int &error);
// A connection taken from a listener, made non-blocking when asked; -1 on failure.
int socket_accept(int listener, bool nonblocking);

// One send (never raising SIGPIPE) or one receive; the count or -1. A receive of 0 means
// the peer closed the connection.
long socket_send(int socket, const void *data, size_t size);
long socket_recv(int socket, void *data, size_t size);

struct socket_ready {
    bool readable = false;
    bool writable = false;
    bool failed = false;  // an error or a hang-up is pending
};
// Waits at most `ms` for the socket to become readable (or writable, when asked); false
// when the wait itself fails.
bool socket_wait(int socket, bool want_write, int ms, socket_ready &ready);

// The first address the system resolver gives for a host name, when that is IPv4. With a
// time limit (ms, not negative) a lookup still running then is abandoned as failed.
bool resolve_ipv4(const std::string &host, uint8_t out[4], int time_limit_ms = -1);
// A dotted IPv4 text.
bool parse_ipv4(const std::string &text, uint8_t out[4]);

} // namespace platform
