#pragma once
// The game's side of a multiplayer client: connects to a server and checks its description,
// takes a client id and a block of net ids, synchronises its network clock when a game
// begins, turns what arrives into the tables and queues of the network interface, and sends
// the own planes, missiles, world events and variables every 40 ms. Game thread only.
//
// The menu calls connect, start, disconnect and get_error; the world calls update and tick.
// Every wait is bounded: connect by 2000 ms plus 20 attempts of 100 ms, start by
// `sync_time_limit_ms`.

#include "game/net_protocol.h"
#include "game/network_interface.h"
#include "net/client_tcp.h"
#include "net/noncopyable.h"

#include <cstdint>
#include <string>

namespace game {

class network_client : tavo::noncopyable, public network_interface {
public:
    ~network_client() override;

    // Blocking. `address` is a dotted IPv4 address (no names are looked up). False with the
    // reason in get_error, except when the address is missing or a connection is held.
    bool connect(const char *address, uint16_t port);
    // The clock synchronisation that begins a game; nothing when not connected. False, and
    // disconnected with an error text, when the server does not answer in time.
    bool start();
    // Leaves the server; safe when not connected.
    void disconnect();
    bool is_connected() const { return tcp.is_connected(); }
    std::string get_error() const { return error; }
    // The description of the server last connected to (its location and game mode).
    const server_info &get_server_info() const { return info; }

    bool is_server() const override { return false; }
    void update() override;
    void tick(int dt) override;

    int sync_time_limit_ms = 10000;   // for each of the two answers of start
    int connect_attempts = 20;
    int attempt_sleep_ms = 100;

private:
    enum class reply { none, accepted, refused };
    reply handle_handshake(const std::vector<uint8_t> &payload, bool &described);
    bool fail_connect(const char *text);
    void handle(const std::vector<uint8_t> &payload);
    // Waits for a message that `match` takes; false when the time ran out or the connection
    // went.
    template <typename Match> bool wait_for(Match match);
    // Until the first game step after synchronising, the clock follows the wall clock: the
    // server's clock runs on while this side loads its game, and a clock left behind by
    // that time would move every received plane the wrong way by its speed times that time.
    void follow_wall_clock();

    tavo::client_tcp tcp;
    server_info info;
    uint32_t last_send = 0;
    bool before_first_step = false;
    uint32_t synced_clock = 0; // the clock at synchronisation
    uint32_t synced_at = 0;    // and the wall clock then
    std::string error;
};

} // namespace game
