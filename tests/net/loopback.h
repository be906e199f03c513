#pragma once
// Helpers of the network tests: everything talks to 127.0.0.1 on ports the system picks.

#include "net/client_tcp.h"
#include "net/server_tcp.h"
#include "net/tcp_socket.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace net_test {

// Opens the server on a free port with the shared framing; the port, 0 on failure.
uint16_t open_server(tavo::server_tcp &server, tavo::buffer_sizes sizes = {});
// A listening socket on 127.0.0.1 (blocking or not) and its port.
uint16_t listen_loopback(tavo::tcp_socket &listener, bool non_blocking);
// A blocking socket connected to 127.0.0.1:port; false when it could not connect.
bool connect_raw(tavo::tcp_socket &socket, uint16_t port);
// Sends every byte on a blocking socket.
bool send_all(tavo::tcp_socket &socket, const std::vector<uint8_t> &bytes);

// Runs `step` every millisecond until it returns true; false after `ms` without it.
bool wait_for(const std::function<bool()> &step, int ms = 5000);

std::vector<uint8_t> frame(const std::vector<uint8_t> &payload);
std::vector<uint8_t> text_bytes(const std::string &text);

} // namespace net_test
