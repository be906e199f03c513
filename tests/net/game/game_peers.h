#pragma once
// Helpers of the game-protocol tests: a server running on its own thread as the host's game
// thread would run it, clients pumped by the test, and a raw peer that speaks the framing by
// hand to send whatever a hostile peer could.

#include "net/game/network_client.h"
#include "net/game/network_server.h"
#include "net/tcp_socket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

// Milliseconds since the last call (the first call: since construction); the step the game
// thread hands its world.
class frame_clock {
public:
    int step();

private:
    uint32_t last = 0;
    bool started = false;
};

// Updates and ticks the server every millisecond on a thread of its own, taking announced
// planes and missiles into its tables and the variables out of their queue as the host's
// world would; `with` runs a function on
// the server between frames.
class server_thread {
public:
    // Opens the server on a free port (the test fails when it cannot). `frame_ms`: the time
    // between its frames, long for a server on a loaded machine.
    explicit server_thread(int max_players, const game::network_server::limits &caps = {}, int frame_ms = 1);
    ~server_thread();
    uint16_t port() const { return listening_port; }
    void with(const std::function<void(game::network_server &)> &f);

private:
    void take_announced();

    game::network_server server;
    std::vector<std::shared_ptr<game::net_plane>> remote_planes;
    std::vector<std::shared_ptr<game::net_missile>> remote_missiles;
    std::mutex lock;
    std::atomic<bool> stop{false};
    uint16_t listening_port = 0;
    std::thread thread;
};

// Updates and ticks the clients with real time until `done` holds; false after `ms`.
bool pump(const std::vector<game::network_client *> &clients, const std::function<bool()> &done, int ms = 5000);

// A peer that frames by hand on a blocking socket.
class raw_peer {
public:
    bool connect(uint16_t port);
    // Takes the next connection of a blocking listener (a raw server's one client).
    bool accept(tavo::tcp_socket &listener);
    // Closes with a reset instead of an orderly close.
    void reset();
    bool send(const std::vector<uint8_t> &payload);
    bool send(const std::string &text);
    // The next whole message; none when nothing complete came within `ms` or the server
    // closed.
    std::optional<std::string> receive(int ms = 2000);
    // Connects, reads the description, sends "connect"; the id base from "connected" (0 when
    // the handshake failed).
    uint32_t join(uint16_t port);
    // Joins, then synchronises and starts as a client beginning its game; the id base.
    uint32_t join_and_start(uint16_t port);
    // Many messages in one write, as a flooding peer sends them.
    bool send_all(const std::vector<std::vector<uint8_t>> &payloads);
    // Every whole message that comes within `ms`, reading at most `bytes_per_second` (0: as
    // fast as they come); stops early when `until` holds for a message.
    std::vector<std::string> receive_for(int ms, size_t bytes_per_second = 0,
                                         const std::function<bool(const std::string &)> &until = {});
    // Whether the server closed the connection within `ms`.
    bool closed_by_server(int ms = 2000);
    void close() { socket.close(); }

private:
    tavo::tcp_socket socket;
    std::vector<uint8_t> pending;
};

} // namespace net_test
