/*
 * Runs a game server on a thread of its own and drives clients and hand-fed connections against it
 * over loopback TCP. The server thread repeats its round under a lock, and with() takes the same
 * lock so that a test can look at or change the server between two rounds. pump gives the clients
 * their rounds on the test's thread until a condition holds. raw_peer sends and reads the frames
 * itself and keeps bytes beyond the current frame in pending, where receive and receive_for both
 * pick them up.
 */
#include "tests/net/game/game_peers.h"

#include "platform/clock.h"
#include "tests/net/loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <sys/socket.h>

namespace net_test {

// Returns the milliseconds since the previous call, and 0 on the first. The unsigned subtraction
// stays right when the counter wraps: from 4294967290 to 10 gives 16.
int frame_clock::step()
{
    const uint32_t now = platform::milliseconds();
    if (!started) {
        started = true;
        last = now;
    }
    const int dt = static_cast<int>(now - last);
    last = now;
    return dt;
}

server_thread::server_thread(int max_players, const game::network_server::limits &caps, int frame_ms)
{
    // The limits are set and the port is opened before the thread starts, so port() is valid once
    // the constructor returns and update never runs on a closed server. A constructor cannot use
    // ASSERT, which returns a value-less return, hence EXPECT.
    server.caps = caps;
    EXPECT_TRUE(server.open(0, "test", "ff", "island", max_players));
    listening_port = server.port();
    thread = std::thread([this, frame_ms] {
        frame_clock frames;
        while (!stop) {
            {
                // The inner block releases the lock before the sleep; otherwise with() would
                // hardly get a turn.
                std::lock_guard<std::mutex> guard(lock);
                server.update();
                take_announced();
                server.tick(frames.step());
            }
            platform::sleep_ms(static_cast<unsigned>(frame_ms));
        }
    });
}

// Plays the world's part for the server and expects the caller to hold the lock. Announced objects
// are added to the tables, and the pointers are kept here as the world would keep them.
void server_thread::take_announced()
{
    game::net_plane_info plane;
    while (server.pop_new_plane(plane))
        remote_planes.push_back(server.add_plane(plane));
    game::net_missile_info missile;
    while (server.pop_new_missile(missile))
        remote_missiles.push_back(server.add_missile(missile));
    // The world takes the variables each frame (and drops those of planes it does not have).
    game::net_game_data data;
    while (server.pop_game_data(data)) {
    }
    // A count of 1 means that this list is the last owner: the server has let the object go, so
    // the list does too.
    std::erase_if(remote_planes, [](const auto &r) { return r.use_count() == 1; });
    std::erase_if(remote_missiles, [](const auto &r) { return r.use_count() == 1; });
}

server_thread::~server_thread()
{
    // The thread must have ended before close, which is called without the lock.
    stop = true;
    thread.join();
    server.close();
}

// The server stands still while f runs. f must not call with() again, because std::mutex cannot be
// locked twice by one thread.
void server_thread::with(const std::function<void(game::network_server &)> &f)
{
    std::lock_guard<std::mutex> guard(lock);
    f(server);
}

bool pump(const std::vector<game::network_client *> &clients, const std::function<bool()> &done, int ms)
{
    // Each client has its own clock, starting anew with every pump: the first tick gets 0, and
    // time between two pumps is not passed on.
    std::vector<frame_clock> frames(clients.size());
    return wait_for(
        [&] {
            for (size_t i = 0; i < clients.size(); ++i) {
                clients[i]->update();
                clients[i]->tick(frames[i].step());
            }
            // Asked after all clients had their round, so the condition sees them at the same
            // stage.
            return done();
        },
        ms);
}

bool raw_peer::connect(uint16_t port)
{
    return connect_raw(socket, port);
}

bool raw_peer::accept(tavo::tcp_socket &listener)
{
    return wait_for([&] { return listener.accept(socket); }, 5000);
}

void raw_peer::reset()
{
    if (!socket.is_open())
        return;
    // Lingering for 0 seconds makes close abort the connection with a reset instead of ending it
    // in the normal way.
    const linger abort{1, 0};
    setsockopt(socket.handle->socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    socket.close();
}

bool raw_peer::send(const std::vector<uint8_t> &payload)
{
    return net_test::send_all(socket, frame(payload));
}

bool raw_peer::send(const std::string &text)
{
    return send(text_bytes(text));
}

// Returns one message, or nothing on timeout or a failed read. A frame already complete in pending
// is returned even when the time is up, and a partial one stays there for the next call.
std::optional<std::string> raw_peer::receive(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (pending.size() >= 2) {
            // The length comes low byte first: 2c 01 is 44 + 256 = 300, so the frame is complete
            // at 302 bytes.
            const size_t length = size_t(pending[0]) | size_t(pending[1]) << 8;
            if (pending.size() >= length + 2) {
                std::string text(pending.begin() + 2, pending.begin() + 2 + static_cast<std::ptrdiff_t>(length));
                pending.erase(pending.begin(), pending.begin() + 2 + static_cast<std::ptrdiff_t>(length));
                return text;
            }
        }
        // The remaining time is worked out anew in each round, so bytes that trickle in cannot
        // stretch the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !socket.wait_readable(static_cast<int>(left.count())))
            return std::nullopt;
        uint8_t bytes[4096];
        const int n = socket.recv(bytes, sizeof bytes);
        if (n <= 0)
            return std::nullopt;
        pending.insert(pending.end(), bytes, bytes + n);
    }
}

// Goes through the handshake by hand and returns the base for the peer's ids, with 0 standing for
// any failure.
uint32_t raw_peer::join(uint16_t port)
{
    if (!connect(port))
        return 0;
    auto description = receive();
    if (!description || description->rfind("Kestrune server", 0) != 0 || !send(std::string("connect")))
        return 0;
    auto reply = receive();
    if (!reply)
        return 0;
    std::istringstream in(*reply);
    std::string word;
    // The zeros matter: a reply that breaks off early leaves base at 0 and so counts as a failure.
    unsigned id = 0, base = 0;
    in >> word >> id >> base;
    return word == "connected" ? base : 0;
}

uint32_t raw_peer::join_and_start(uint16_t port)
{
    const uint32_t base = join(port);
    if (base == 0 || !send(std::string("sync_time")))
        return 0;
    // Answers "ready" with "sync" and the "time" message with "start", and skips whatever else
    // arrives. The loop ends when receive comes back empty.
    for (auto m = receive(); m; m = receive()) {
        if (*m == "ready" && !send(std::string("sync")))
            return 0;
        if (m->rfind("time ", 0) == 0)
            return send(std::string("start")) ? base : 0;
    }
    return 0;
}

bool raw_peer::send_all(const std::vector<std::vector<uint8_t>> &payloads)
{
    // All frames go into one buffer and one send, so they follow each other without a pause.
    std::vector<uint8_t> bytes;
    for (const auto &p : payloads) {
        const auto framed = frame(p);
        bytes.insert(bytes.end(), framed.begin(), framed.end());
    }
    return net_test::send_all(socket, bytes);
}

// Collects messages until the time is up, the connection fails or until accepts one. The accepted
// message is included, and frames behind it stay in pending.
std::vector<std::string> raw_peer::receive_for(int ms, size_t bytes_per_second,
                                               const std::function<bool(const std::string &)> &until)
{
    std::vector<std::string> out;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(ms);
    size_t read_bytes = 0;
    for (;;) {
        while (pending.size() >= 2) {
            const size_t length = size_t(pending[0]) | size_t(pending[1]) << 8;
            if (pending.size() < length + 2)
                break;
            out.emplace_back(pending.begin() + 2, pending.begin() + 2 + static_cast<std::ptrdiff_t>(length));
            pending.erase(pending.begin(), pending.begin() + 2 + static_cast<std::ptrdiff_t>(length));
            if (until && until(out.back()))
                return out;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return out;
        size_t room = 4096;
        if (bytes_per_second) {
            // A slow reader: no more than its rate allows by now.
            const double elapsed = std::chrono::duration<double>(now - start).count();
            // At 1000 bytes a second, after 0.5 s with 400 bytes read, 100 more are allowed. Below
            // one byte it sleeps briefly and checks the deadline again.
            const double allowed = elapsed * static_cast<double>(bytes_per_second) - static_cast<double>(read_bytes);
            if (allowed < 1) {
                platform::sleep_ms(5);
                continue;
            }
            room = std::min(room, static_cast<size_t>(allowed));
        }
        // The short wait brings the loop back to the deadline check every few milliseconds.
        if (!socket.wait_readable(5))
            continue;
        uint8_t bytes[4096];
        const int n = socket.recv(bytes, static_cast<int>(room));
        if (n < 0)
            return out;
        read_bytes += static_cast<size_t>(n);
        pending.insert(pending.end(), bytes, bytes + n);
    }
}

// Reads and throws away what still arrives until a read fails, so messages sent before the close
// do not hide it. They are lost to a later receive.
bool raw_peer::closed_by_server(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!socket.wait_readable(10))
            continue;
        uint8_t bytes[4096];
        if (socket.recv(bytes, sizeof bytes) < 0)
            return true;
    }
    return false;
}

} // namespace net_test
