/*
 * Wraps the POSIX socket calls so that failures come back as a return value plus a per-thread
 * code, with the two waiting conditions renumbered. A client opens a socket, may make it
 * non-blocking, connects, and uses socket_wait and socket_pending_error to learn how a connection
 * in progress ended. A server opens, listens and accepts. Name lookup stands apart: it reports
 * only success or failure, and with a time limit it runs on a detached thread that shares its
 * result state with the caller.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// One per thread, so threads cannot overwrite each other's codes. Success does not clear it, so
// read it only after a call has failed.
thread_local int last_error = 0;

int translate(int code)
{
    if (code == EAGAIN || code == EWOULDBLOCK)
        return socket_would_block;
    if (code == EINPROGRESS)
        return socket_in_progress;
    return code;
}

int fail_with_errno()
{
    // Must run straight after the failed call, before anything else can change errno.
    last_error = translate(errno);
    return last_error;
}

// Fills a socket address; its length, or 0 for a null address.
socklen_t make_address(bool ipv6, const uint8_t *address, uint16_t port, sockaddr_storage &out)
{
    // Zeroing also sets the fields not filled below; with a null address the result is the
    // any-address, which a listener binds to accept on every interface.
    std::memset(&out, 0, sizeof out);
    if (ipv6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&out);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        if (address)
            std::memcpy(&a->sin6_addr, address, 16);
        return sizeof(sockaddr_in6);
    }
    auto *a = reinterpret_cast<sockaddr_in *>(&out);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    if (address)
        std::memcpy(&a->sin_addr, address, 4);
    return sizeof(sockaddr_in);
}

} // namespace

int socket_last_error()
{
    return last_error;
}

bool socket_error_is_reset(int code)
{
    // EPIPE belongs here because sends suppress SIGPIPE and report a broken connection through
    // this code instead.
    return code == ECONNRESET || code == EPIPE || code == ECONNABORTED;
}

int socket_open_tcp(bool ipv6)
{
    int s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0)
        fail_with_errno();
    return s;
}

bool socket_set_nonblocking(int socket)
{
    int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) {
        fail_with_errno();
        return false;
    }
    return true;
}

bool socket_set_reuse_address(int socket)
{
    int one = 1;
    if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
        fail_with_errno();
        return false;
    }
    return true;
}

void socket_close(int socket)
{
    if (socket >= 0)
        ::close(socket);
}

int socket_connect(int socket, bool ipv6, const uint8_t *address, uint16_t port)
{
    // Linux would take the any-address for this host; the game has always seen it refused.
    static const uint8_t zeros[16] = {};
    if (!address || std::memcmp(address, zeros, ipv6 ? 16 : 4) == 0) {
        last_error = EADDRNOTAVAIL;
        return last_error;
    }
    sockaddr_storage a;
    socklen_t length = make_address(ipv6, address, port, a);
    int result;
    do {
        result = ::connect(socket, reinterpret_cast<const sockaddr *>(&a), length);
    } while (result < 0 && errno == EINTR);
    // On a non-blocking socket this normally gives socket_in_progress, meaning the attempt goes on
    // and is not yet a failure.
    return result < 0 ? fail_with_errno() : 0;
}

int socket_listen(int socket, bool ipv6, const uint8_t *address, uint16_t port)
{
    sockaddr_storage a;
    socklen_t length = make_address(ipv6, address, port, a);
    // Port 0 lets the system choose a free port, which socket_local_port can then read.
    // SO_REUSEADDR has to be set before this bind to affect it.
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&a), length) < 0 || ::listen(socket, SOMAXCONN) < 0)
        return fail_with_errno();
    return 0;
}

uint16_t socket_local_port(int socket)
{
    sockaddr_storage a;
    socklen_t length = sizeof a;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&a), &length) < 0)
        return 0;
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&a)->sin6_port);
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&a)->sin_port);
    return 0;
}

bool socket_pending_error(int socket, int &error)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &value, &length) < 0) {
        fail_with_errno();
        return false;
    }
    // Reading SO_ERROR also clears it, so a second call reports 0 unless a new error has come up.
    error = value ? translate(value) : 0;
    return true;
}

int socket_accept(int listener, bool nonblocking)
{
    sockaddr_storage a;
    socklen_t length = sizeof a;
    int s;
    do {
        // The flags are set as the descriptor is created, because on Linux an accepted socket does
        // not inherit non-blocking mode from its listener.
        s = ::accept4(listener, reinterpret_cast<sockaddr *>(&a), &length, SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0));
    } while (s < 0 && errno == EINTR);
    if (s < 0)
        fail_with_errno();
    return s;
}

long socket_send(int socket, const void *data, size_t size)
{
    ssize_t n;
    do {
        // May take fewer bytes than `size`, so the caller has to send the rest itself.
        n = ::send(socket, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        fail_with_errno();
    return static_cast<long>(n);
}

long socket_recv(int socket, void *data, size_t size)
{
    ssize_t n;
    do {
        n = ::recv(socket, data, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        fail_with_errno();
    return static_cast<long>(n);
}

bool socket_wait(int socket, bool want_write, int ms, socket_ready &ready)
{
    ready = {};
    pollfd p{};
    p.fd = socket;
    p.events = want_write ? POLLOUT : POLLIN;
    // poll would wait forever on a negative time; here it becomes an immediate check.
    int n = ::poll(&p, 1, ms < 0 ? 0 : ms);
    if (n < 0) {
        if (errno == EINTR)
            return true;  // counts as nothing ready yet
        fail_with_errno();
        return false;
    }
    ready.readable = (p.revents & POLLIN) != 0;
    ready.writable = (p.revents & POLLOUT) != 0;
    // poll reports these conditions without being asked, so `failed` can be set whichever
    // direction was requested, and together with `readable`.
    ready.failed = (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    return true;
}

namespace {

bool first_ipv4(const addrinfo *result, uint8_t out[4])
{
    // Looks at the first entry only: a host whose IPv6 address comes first fails, even if an IPv4
    // one follows.
    if (!result || result->ai_family != AF_INET || result->ai_addrlen < sizeof(sockaddr_in))
        return false;
    std::memcpy(out, &reinterpret_cast<const sockaddr_in *>(result->ai_addr)->sin_addr, 4);
    return true;
}

bool lookup_ipv4(const std::string &host, uint8_t out[4])
{
    addrinfo *result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, nullptr, &result) != 0)
        return false;
    bool ok = first_ipv4(result, out);
    ::freeaddrinfo(result);
    return ok;
}

// The lookup runs on a thread of its own; when the time is up the caller leaves, and the
// thread finishes on its own later, the state shared with it keeping what it writes valid.
struct lookup {
    // Guards the fields below, which the lookup thread writes and the waiting caller reads.
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    bool ok = false;
    uint8_t bytes[4] = {};
};

bool resolve_within(const std::string &host, uint8_t out[4], int time_limit_ms)
{
    auto state = std::make_shared<lookup>();
    try {
        // Captures copies of the pointer and the host name, since the caller and its string may be
        // gone before the lookup ends.
        std::thread([state, host] {
            uint8_t bytes[4] = {};
            // Runs without the mutex. Holding it here would keep the caller from leaving on time,
            // as wait_for must take the mutex again before it returns.
            bool ok = lookup_ipv4(host, bytes);
            std::lock_guard<std::mutex> lock(state->mutex);
            state->ok = ok;
            std::memcpy(state->bytes, bytes, 4);
            state->done = true;
            state->done_signal.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return false;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    // The predicate covers a lookup that finished before the wait began, as well as spurious
    // wake-ups. On a timeout `out` is left untouched.
    if (!state->done_signal.wait_for(lock, std::chrono::milliseconds(time_limit_ms), [&] { return state->done; }))
        return false;
    if (state->ok)
        std::memcpy(out, state->bytes, 4);
    return state->ok;
}

} // namespace

bool resolve_ipv4(const std::string &host, uint8_t out[4], int time_limit_ms)
{
    if (host.empty())
        return false;
    // Without a limit the lookup blocks the calling thread for as long as the resolver takes.
    if (time_limit_ms < 0)
        return lookup_ipv4(host, out);
    // A dotted address needs no lookup and no thread.
    if (parse_ipv4(host, out))
        return true;
    return resolve_within(host, out, time_limit_ms);
}

bool parse_ipv4(const std::string &text, uint8_t out[4])
{
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    std::memcpy(out, &a, 4);
    return true;
}

} // namespace platform
