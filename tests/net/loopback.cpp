/*
 * Gives the network tests real TCP endpoints on one machine and small tools to drive them. The
 * opening helpers ask for port 0 and hand back the number the system chose, which the other end
 * then connects to.
 */
#include "tests/net/loopback.h"

#include "platform/clock.h"

#include <chrono>

namespace net_test {

uint16_t open_server(tavo::server_tcp &server, tavo::buffer_sizes sizes)
{
    server.protocol = &tavo::get_simple_protocol();
    if (!server.open(0, sizes))
        return 0;
    return server.state->listener.local_port();
}

uint16_t listen_loopback(tavo::tcp_socket &listener, bool non_blocking)
{
    if (!listener.init(0, non_blocking, true) || !listener.listen(tavo::address::from_string("127.0.0.1"), 0))
        return 0;
    return listener.local_port();
}

bool connect_raw(tavo::tcp_socket &socket, uint16_t port)
{
    return socket.init(0, false, false) && socket.connect(tavo::address::from_string("127.0.0.1"), port);
}

bool send_all(tavo::tcp_socket &socket, const std::vector<uint8_t> &bytes)
{
    size_t sent = 0;
    // One send may take only part of the bytes, so the next starts where it stopped; a return of 0
    // simply tries again.
    while (sent < bytes.size()) {
        int n = socket.send(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        if (n < 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool wait_for(const std::function<bool()> &step, int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (step())
            return true;
        // Looked at only after the step, so the step runs at least once even when `ms` is 0.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::sleep_ms(1);
    }
}

std::vector<uint8_t> frame(const std::vector<uint8_t> &payload)
{
    // Two length bytes, the low one first: a payload of 300 bytes starts with 0x2c 0x01. The
    // length has to fit 16 bits, so a payload may have at most 65535 bytes.
    std::vector<uint8_t> out = {static_cast<uint8_t>(payload.size() & 0xff), static_cast<uint8_t>(payload.size() >> 8)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> text_bytes(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace net_test
