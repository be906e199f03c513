#pragma once
// A TCP socket that records why an operation failed instead of raising. Non-blocking
// sockets report an operation that has to wait as success-so-far (error 0).

#include "net/address.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tavo {

// The operating-system socket of one `tcp_socket`, with the settings it is made with.
struct socket_handle {
    static constexpr int type_stream = 1;
    static constexpr int protocol_tcp = 6;

    int family = address::family_none;
    int type = type_stream;
    int protocol = protocol_tcp;
    int non_blocking = 0;      // 1: non-blocking
    bool reuse_address = false;
    int socket = -1;

    // Makes the system socket (closing an open one first); 0 or the system's error code.
    int create();
    void close_socket();
    bool is_open() const { return socket >= 0; }
};

class tcp_socket {
public:
    enum error_code : int {
        no_error = 0,
        no_memory = 1,
        no_handle = 2,
        not_open = 3,          // also: wait_connected on a blocking socket
        bad_argument = 4,      // wrong family, socket not open (wait, accept), no buffer
        closed = 5,            // the peer closed; accept: the readiness check failed
        system_failure = 6,    // `system_error` holds the code
    };

    tcp_socket() = default;
    tcp_socket(tcp_socket &&other) noexcept;
    tcp_socket &operator=(tcp_socket &&other) noexcept;
    tcp_socket(const tcp_socket &) = delete;
    tcp_socket &operator=(const tcp_socket &) = delete;
    ~tcp_socket();

    // A new handle: family index 0 IPv4, 1 IPv6, anything else none. No system socket yet.
    bool init(int family_index, bool non_blocking, bool reuse_address);
    // False with error 0 when a non-blocking connection is under way.
    bool connect(const address &to, uint16_t port);
    bool listen(const address &at, uint16_t port);
    bool listen_any(uint16_t port);
    // True once connected; false with error 0 while still connecting when the time is up.
    bool wait_connected(int ms);
    bool accept(tcp_socket &out);
    // Bytes sent (0 when the socket cannot take any now) or -1.
    int send(const void *data, int length);
    // Bytes read, 0 when nothing is waiting, -1 on failure or when the peer closed (error 5).
    int recv(void *data, int size);
    // Waits at most `ms` for bytes (or the peer's close) to read; false when the time ran
    // out or the socket is not usable.
    bool wait_readable(int ms);
    // Closes the system socket; the handle stays for a new connect or listen.
    void close();
    void reset();
    // Records the failure, closes the socket, returns false.
    bool fail(int code, int system_code);

    bool is_open() const { return handle && handle->is_open(); }
    // The port the socket is bound to: a listener opened on port 0 tells what it got.
    uint16_t local_port() const;

    std::unique_ptr<socket_handle> handle;
    bool connected = false;
    int error = no_error;
    int system_error = 0;

private:
    bool start(const address &a, uint16_t port, bool listening);
    bool check_pending_error();
    // -1 (error recorded) or 0 when a send or receive has nothing to do, 1 to go on.
    int check_transfer(const void *data, int length);
    // The count of a send or receive call, or its failure recorded.
    int finish_transfer(long n);
};

} // namespace tavo
