/*
 * Drives one system socket through the platform layer and turns each outcome into a return value
 * plus the pair `error` and `system_error`. `init` must come first, because it makes the handle
 * whose settings `connect` and `listen` need; both of these run through `start`, which replaces
 * the system socket. A non-blocking connect still under way returns false with error 0, and
 * `wait_connected` then completes it. `fail` closes the system socket but keeps the handle, so a
 * new `connect` or `listen` needs no second `init`.
 */
#include "net/tcp_socket.h"

#include "platform/sockets.h"

#include <new>
#include <utility>

namespace tavo {

namespace {

bool is_waiting(int code)
{
    return code == platform::socket_would_block || code == platform::socket_in_progress;
}

} // namespace

int socket_handle::create()
{
    close_socket();
    const bool ipv6 = family == address::family_ipv6;
    int s = platform::socket_open_tcp(ipv6);
    if (s < 0)
        return platform::socket_last_error();
    // Both options go on before `start` connects or binds: a non-blocking connect must not block,
    // and address reuse has no effect on a bind already made.
    if ((non_blocking == 1 && !platform::socket_set_nonblocking(s)) ||
        (reuse_address && !platform::socket_set_reuse_address(s))) {
        // Read before the close, which could overwrite the last error.
        int code = platform::socket_last_error();
        platform::socket_close(s);
        return code;
    }
    socket = s;
    return 0;
}

void socket_handle::close_socket()
{
    if (socket >= 0) {
        platform::socket_close(socket);
        // With -1 stored, a second close does nothing and `is_open` turns false.
        socket = -1;
    }
}

tcp_socket::tcp_socket(tcp_socket &&other) noexcept
    : handle(std::move(other.handle)), connected(other.connected), error(other.error), system_error(other.system_error)
{
    other.connected = false;
    other.error = no_error;
    other.system_error = 0;
}

tcp_socket &tcp_socket::operator=(tcp_socket &&other) noexcept
{
    if (this != &other) {
        // `socket_handle` has no destructor that closes its socket, so replacing the pointer alone
        // would leak the descriptor.
        reset();
        handle = std::move(other.handle);
        connected = other.connected;
        error = other.error;
        system_error = other.system_error;
        other.connected = false;
        other.error = no_error;
        other.system_error = 0;
    }
    return *this;
}

tcp_socket::~tcp_socket()
{
    reset();
}

bool tcp_socket::init(int family_index, bool non_blocking, bool reuse_address)
{
    reset();
    handle.reset(new (std::nothrow) socket_handle);
    if (!handle) {
        error = no_memory;
        return false;
    }
    // Index 2, for example, gives family none: `init` still succeeds, but `start` later refuses
    // every address with `bad_argument`.
    handle->family = family_index == 0 ? address::family_ipv4 : family_index == 1 ? address::family_ipv6 : address::family_none;
    handle->non_blocking = non_blocking ? 1 : 0;
    handle->reuse_address = reuse_address;
    return true;
}

// Final step of `start` for connecting and listening alike, so a listener that opened without
// waiting also has `connected` set.
bool tcp_socket::check_pending_error()
{
    int pending = 0;
    if (!platform::socket_pending_error(handle->socket, pending))
        return fail(system_failure, 0);
    if (pending != 0)
        return fail(system_failure, pending);
    connected = true;
    error = no_error;
    system_error = 0;
    return true;
}

bool tcp_socket::start(const address &a, uint16_t port, bool listening)
{
    if (!handle) {
        error = no_handle;
        return false;
    }
    // Runs before the family check, so even a call refused with `bad_argument` ends the former
    // connection.
    close();
    const bool family_ok = a.family == address::family_ipv4 || a.family == address::family_ipv6;
    // Equality alone is not enough: an address of family none would match a handle of family none.
    if (!family_ok || a.family != handle->family) {
        error = bad_argument;
        return false;
    }
    if (int code = handle->create())
        return fail(system_failure, code);
    const bool ipv6 = a.family == address::family_ipv6;
    const uint8_t *bytes = a.bytes.empty() ? nullptr : a.bytes.data();
    int code = listening ? platform::socket_listen(handle->socket, ipv6, bytes, port)
                         : platform::socket_connect(handle->socket, ipv6, bytes, port);
    if (code != 0) {
        // The socket stays open and `connected` stays false from the `close` above; going through
        // `fail` here would abort the attempt under way.
        if (is_waiting(code)) {
            error = no_error;
            system_error = 0;
            return false;
        }
        return fail(system_failure, code);
    }
    return check_pending_error();
}

bool tcp_socket::connect(const address &to, uint16_t port)
{
    return start(to, port, false);
}

bool tcp_socket::listen(const address &at, uint16_t port)
{
    return start(at, port, true);
}

bool tcp_socket::listen_any(uint16_t port)
{
    if (!handle) {
        error = no_handle;
        return false;
    }
    if (handle->family == address::family_ipv4)
        return listen(address::any_ipv4(), port);
    if (handle->family == address::family_ipv6)
        return listen(address::any_ipv6(), port);
    error = bad_argument;
    return false;
}

bool tcp_socket::wait_connected(int ms)
{
    if (!handle) {
        error = no_handle;
        return false;
    }
    if (!handle->is_open()) {
        error = bad_argument;
        return false;
    }
    if (connected) {
        error = no_error;
        return true;
    }
    if (handle->non_blocking != 1) {
        error = not_open;
        return false;
    }
    platform::socket_ready ready;
    if (!platform::socket_wait(handle->socket, true, ms, ready)) {
        int code = platform::socket_last_error();
        if (!is_waiting(code))
            return fail(system_failure, code);
    }
    // Asked before looking at `ready.writable`, because a refused connection can also show up as
    // writable.
    int pending = 0;
    if (!platform::socket_pending_error(handle->socket, pending))
        return fail(system_failure, 0);
    if (pending != 0)
        return fail(system_failure, pending);
    error = no_error;
    system_error = 0;
    // Time ran out with the attempt still alive: error is 0 and the socket open, so the caller may
    // wait again.
    if (!ready.writable)
        return false;
    connected = true;
    return true;
}

bool tcp_socket::accept(tcp_socket &out)
{
    // Happens before any check, so `out` loses its old connection even when the accept fails. It
    // must not be this listener, which would lose its own handle.
    out.reset();
    if (!handle) {
        error = no_handle;
        return false;
    }
    if (handle->type != socket_handle::type_stream || !handle->is_open()) {
        error = bad_argument;
        return false;
    }
    // A blocking listener is polled with a zero timeout first, so that the accept below is not
    // entered with no client waiting.
    if (handle->non_blocking != 1) {
        platform::socket_ready ready;
        if (!platform::socket_wait(handle->socket, false, 0, ready)) {
            error = closed;
            return false;
        }
        if (!ready.readable)
            return false;
    }
    if (handle->family != address::family_ipv4 && handle->family != address::family_ipv6) {
        error = closed;
        return false;
    }
    int s = platform::socket_accept(handle->socket, handle->non_blocking == 1);
    if (s < 0) {
        // The listener stays open: nothing pending is the usual case.
        error = system_failure;
        system_error = platform::socket_last_error();
        return false;
    }
    if (!out.init(handle->family == address::family_ipv6 ? 1 : 0, handle->non_blocking == 1, false)) {
        // No object owns `s` until it is stored in `out.handle`, so it has to be closed here.
        platform::socket_close(s);
        error = no_memory;
        return false;
    }
    out.handle->socket = s;
    out.connected = true;
    error = no_error;
    system_error = 0;
    return true;
}

int tcp_socket::check_transfer(const void *data, int length)
{
    if (!handle) {
        error = no_handle;
        return -1;
    }
    if (!handle->is_open()) {
        error = not_open;
        return -1;
    }
    // Tested before the buffer, so a null pointer with length 0 returns 0 rather than
    // `bad_argument`; `error` keeps its earlier value.
    if (length <= 0)
        return 0;
    if (!data) {
        error = bad_argument;
        return -1;
    }
    return 1;
}

int tcp_socket::finish_transfer(long n)
{
    if (n < 0) {
        int code = platform::socket_last_error();
        // Nothing can go out or come in just now; the connection is fine. (A full system
        // buffer is no broken connection either.)
        if (code == platform::socket_would_block) {
            error = no_error;
            system_error = 0;
            return 0;
        }
        // Any other code closes the socket, so the next transfer reports `not_open`.
        fail(system_failure, code);
        return -1;
    }
    error = no_error;
    system_error = 0;
    return static_cast<int>(n);
}

int tcp_socket::send(const void *data, int length)
{
    int checked = check_transfer(data, length);
    if (checked <= 0)
        return checked;
    return finish_transfer(platform::socket_send(handle->socket, data, static_cast<size_t>(length)));
}

int tcp_socket::recv(void *data, int size)
{
    int checked = check_transfer(data, size);
    if (checked <= 0)
        return checked;
    long n = platform::socket_recv(handle->socket, data, static_cast<size_t>(size));
    // Caught before `finish_transfer`, which would pass the 0 on as "nothing waiting".
    // `check_transfer` has ruled out a zero size, so 0 can only mean the end of the stream.
    if (n == 0) {
        fail(closed, 0);  // the peer closed the connection
        return -1;
    }
    return finish_transfer(n);
}

bool tcp_socket::wait_readable(int ms)
{
    if (!is_open())
        return false;
    platform::socket_ready ready;
    if (!platform::socket_wait(handle->socket, false, ms, ready))
        return false;
    // A failed socket counts as readable so that the caller goes on to `recv`, which records the
    // cause; this method leaves `error` alone.
    return ready.readable || ready.failed;
}

uint16_t tcp_socket::local_port() const
{
    return is_open() ? platform::socket_local_port(handle->socket) : 0;
}

void tcp_socket::close()
{
    if (handle)
        handle->close_socket();
    connected = false;
    error = no_error;
    system_error = 0;
}

void tcp_socket::reset()
{
    // Must precede dropping the handle, which holds the only copy of the descriptor.
    close();
    handle.reset();
}

bool tcp_socket::fail(int code, int system_code)
{
    if (handle)
        handle->close_socket();
    connected = false;
    error = code;
    // Negative codes are stored as 0, so -1 becomes 0 while 111 stays 111.
    system_error = system_code < 0 ? 0 : system_code;
    return false;
}

} // namespace tavo
