#pragma once
// The game's side of a multiplayer client: connects to a server and checks its description,
// takes a client id and a block of net ids, synchronises its network clock when a game
// begins, turns what arrives into the tables and queues of the network interface, and sends
// the own planes, missiles, world events and variables every 40 ms. Game thread only.
//
// The menu calls connect, start, disconnect and get_error; the world calls update and tick.
// Every wait is bounded: connect by 2000 ms plus 20 attempts of 100 ms, start by
// `sync_time_limit_ms`.
//
// The server is trusted no further than an honest one could go: it announces at most the
// server's own caps of planes and missiles for each peer, for no more peers than its player
// limit allows, within the totals of any server (`state_totals`), and no net id twice; past that the client leaves it with "Invalid server
// response". Its explosions are capped as the server caps each client's, one update takes
// at most a fixed number of its messages, and its log lines are rate-limited.

#include "game/net_protocol.h"
#include "game/network_interface.h"
#include "net/client_tcp.h"
#include "net/game/peer_limits.h"
#include "net/noncopyable.h"
#include "renderer/effect_records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
    // The time one update may spend taking what has arrived.
    uint32_t drain_ms = 4;

    // What one peer of the server (its host or one of its clients) may have here: the
    // server's own caps. The peers counted are at most the server's player limit, and at
    // most as many as a server holds connections when it has none.
    struct limits {
        size_t planes = 16;
        size_t missiles = 256;
        event_window::limits explosions = {renderer::explosions_of_one_side.per_second,
                                           renderer::explosions_of_one_side.alive,
                                           renderer::explosions_of_one_side.life_ms};
    };
    limits caps;
    // The peers the server may hold by its description.
    size_t peer_limit() const;

private:
    enum class reply { none, accepted, refused };
    reply handle_handshake(const std::vector<uint8_t> &payload, bool &described);
    bool fail_connect(const char *text);
    void handle(const std::vector<uint8_t> &payload);
    // Leaves a server that went past what an honest one sends.
    void refuse_server(const char *why, uint32_t net_id);
    struct owner_count;
    // Planes and missiles a server announces are admitted alike: a new id, within the total
    // of the kind, an owner within the player limit, and within that owner's cap of the kind.
    struct record_kind {
        std::unordered_set<uint32_t> network_client::*ids;
        size_t owner_count::*held;
        size_t limits::*cap;
        size_t ceiling;  // of all peers' together
        const char *announced_twice;
        const char *too_many_peers;
        const char *too_many_of_one_peer;
        const char *too_many;
    };
    static const record_kind plane_kind, missile_kind;
    bool admit(const record_kind &kind, uint32_t net_id, int32_t owner);
    bool admit_explosion(const std::string &body);
    // The owners and ids the tables hold, counted when an update first needs them and kept
    // up to date through it.
    void count_tables();
    struct owner_count {
        size_t planes = 0;
        size_t missiles = 0;
    };
    // One of the owner's planes or missiles gone.
    void forget_one(int32_t owner, size_t owner_count::*what);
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

    bool counted = false;
    std::unordered_map<int32_t, owner_count> owners;
    std::unordered_set<uint32_t> plane_ids, missile_ids;
    event_window explosions;
    uint32_t now = 0;  // ms, read once per update
    peer_log log{[](int32_t) { return std::string("the server"); }};
};

} // namespace game
