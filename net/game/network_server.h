#pragma once
// The game's multiplayer server, run inside the host's game: listens, greets every
// connection with its description, admits clients up to the player limit, gives each a
// client id and a block of net ids, answers the clock synchronisation, relays what one
// client sends to the others, keeps the newest variables of every plane for clients that
// start later, and sends its own planes, missiles, events and variables every 40 ms to the
// started clients. Game thread only; nothing here blocks.
//
// The menu calls open and close; the world calls update and tick; the game loop ends the
// game when is_open turns false.
//
// A peer can neither crash nor hold the server, nor make it keep or do more than its share:
// what it sends is checked before it is applied or relayed (ids in its own block, launching
// planes it has, finite floats, the caps below), one update takes at most a fixed number of
// its messages (the rest wait in its connection), it starts once per connection, what it
// may have relayed and the explosions it may set off are budgeted per second, its log lines
// are rate-limited, and everything kept for it (planes, missiles, cached variables) goes with
// the plane or with the peer. A peer dropped for any reason is removed exactly like a lost
// connection, its planes and missiles announced gone to every other client in the same
// update.
//
// Only state packets are ever dropped on the way (by a sender's budget, or when too much
// waits for a receiver): a message that changes what a peer holds is either refused before
// the server applies it, or applied and sent to every started client, which is dropped if it
// falls too far behind. A started client's start set goes out in pieces as its connection
// takes them.

#include "game/net_protocol.h"
#include "game/network_interface.h"
#include "net/game/peer_limits.h"
#include "net/noncopyable.h"
#include "net/server_tcp.h"
#include "renderer/effect_records.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace game {

// The id base after `counter` for a client joining now: `counter` plus one block, as long as
// that block fits below 2^32 and overlaps neither the host's block nor one in `held`;
// otherwise the next that does (0 when none is free).
uint32_t next_id_base(uint32_t counter, const std::vector<uint32_t> &held);

class network_server : tavo::noncopyable, public network_interface {
public:
    struct limits {
        size_t pending = 32;           // connections greeted and not yet joined
        size_t planes = 16;            // per client
        size_t missiles = 256;         // per client
        uint32_t handshake_ms = 10000; // from the greeting's sending to reading "connect"
        // Explosions one client sets off: begun per second, and alive at once (each lives
        // as long as its effect is drawn).
        event_window::limits explosions = {renderer::explosions_of_one_side.per_second,
                                           renderer::explosions_of_one_side.alive,
                                           renderer::explosions_of_one_side.life_ms};
        // The state packets one client may have relayed to the others, in bytes a second: an
        // honest client sends about 10 kB/s in a game of 32; past it the excess is dropped (the
        // next packet brings the object up to date), not the slower clients it would swamp.
        size_t relay_bytes_per_second = 32768;
        // Everything else a client has relayed (announcements, events, variables) changes what
        // the others hold, so none of it is ever dropped once applied: past its share, bytes a
        // second, its announcements and events are refused before they are applied, and its
        // variables wait, the newest of each plane, until the share allows. The share is
        // `lasting_bytes_per_second`, or less when the total of all clients would pass
        // `lasting_total_per_second`; a share always lets one message of the largest size by.
        size_t lasting_bytes_per_second = 32768;
        size_t lasting_total_per_second = 262144;
        // What waits to be sent to one client: past `receiver_state_room` bytes, state packets
        // for it are dropped; past `receiver_backlog`, it has fallen so far behind what it must
        // be sent that it is dropped.
        size_t receiver_state_room = 65536;
        size_t receiver_backlog = size_t(4) << 20;
        // A client's start set (the planes held and their variables) goes in pieces: more is
        // queued while less than this waits to be sent to it.
        size_t start_piece_bytes = 32768;
    };

    ~network_server() override;

    // Listens on the port (0: one the system picks). The names are single words. False when
    // already open, when the mode or location is empty, or when the port cannot be had.
    bool open(uint16_t port, const std::string &server_name, const std::string &game_mode, const std::string &location,
              int max_players);
    // Says "disconnect" to every joined client and closes every connection.
    void close();
    bool is_open() const { return tcp.is_open(); }
    // The port listened on; 0 when closed.
    uint16_t port() const;
    // Sends one text command to one client; a client whose connection cannot take it is
    // dropped.
    bool send_to(int32_t client_id, const std::string &text);

    bool is_server() const override { return true; }
    void update() override;
    void tick(int dt) override;

    limits caps;

private:
    using shared_payload = std::shared_ptr<const std::vector<uint8_t>>;
    struct outgoing {
        shared_payload payload;
        bool state = false;  // a state packet, which may be dropped
    };
    struct waiting_data {
        net_game_data data;
        shared_payload payload;
    };
    struct joined_client {
        bool started = false;
        bool syncing = false;      // "ready" sent, "sync" awaited
        bool synced = false;       // "time" sent, "start" awaited
        bool lagging = false;      // fell past the backlog: dropped at the next sweep
        uint32_t id_base = 0;
        event_window explosions;
        byte_budget relays;        // its state packets
        byte_budget lasting;       // its other messages
        std::deque<outgoing> backlog;  // waiting for room in its connection
        size_t backlog_bytes = 0;
        std::set<uint32_t> start_set;  // planes still to announce to it at its start
        std::map<uint32_t, waiting_data> waiting;  // its variables past its share, by plane
    };

    // Queues a payload for one client: `state` ones are dropped when its backlog is full,
    // others drop the client when past its backlog. False when not queued.
    bool send(int32_t client_id, const shared_payload &payload, bool state = false);
    bool send(int32_t client_id, const std::string &text);
    void relay(int32_t sender, const std::vector<uint8_t> &payload);
    // State packets, within the sender's budget.
    void relay_state(int32_t sender, const std::vector<uint8_t> &payload);
    // The sender's share of relayed bytes for messages that change what peers hold.
    bool take_lasting(int32_t sender, size_t bytes);
    void refuse_lasting(int32_t sender, const std::string &what);
    void failed(int32_t client_id);
    // Moves what waits for a client into its connection while there is room, after the
    // next piece of its start set.
    void pack(int32_t id, joined_client &client);
    void announce_start(int32_t id, uint32_t net_id);
    void apply_game_data(int32_t sender, const net_game_data &data, const shared_payload &payload);
    void release_waiting_data();
    void greet(int32_t id);
    void join(int32_t id);
    void handle(const tavo::message &m);
    void handle_joined(int32_t sender, const std::vector<uint8_t> &payload);
    void handle_event(int32_t sender, const std::string &text, const std::vector<uint8_t> &payload);
    void add_plane_from(int32_t sender, const std::string &text);
    void add_missile_from(int32_t sender, const std::string &text);
    void game_data_from(int32_t sender, const std::string &text, const std::vector<uint8_t> &payload);
    void start_client(int32_t id);
    // Removes a lost client: its planes and missiles (also those not yet taken by the
    // world) announced gone to every joined client, its cached variables dropped.
    void remove_client(int32_t id);
    // Drops a peer with a log line and removes it as lost; sends that fail while doing so
    // drop their peers too, in the same call.
    void drop(int32_t id, const char *why);
    void drop_pending_failures();
    // Sends what every connection has queued, dropping those that fail.
    void flush_all();
    // "max_players_limit", then the connection closes.
    void refuse(int32_t id);
    bool owns(int32_t sender, uint32_t net_id) const;
    // The peers the player limit allows, for the totals.
    size_t peer_count() const;
    bool has_plane(int32_t sender, uint32_t net_id) const;
    void cache_game_data(const net_game_data &data);
    // Forgets the variables of planes that are gone.
    void drop_cached(int32_t client_id, uint32_t net_id);
    void drop_released_host_data();

    tavo::server_tcp tcp;
    std::string description;
    int max_players = 0;
    uint32_t last_send = 0;
    uint32_t id_base_counter = 0;
    std::map<int32_t, joined_client> joined;
    std::map<int32_t, uint32_t> pending;      // client id -> time its greeting was sent (ms)
    std::vector<net_game_data> game_data_cache;
    std::vector<int32_t> failed_sends;
    event_window all_explosions;  // of every client
    uint32_t now = 0;                          // ms, read once per update
    // Lines of connections not yet joined go under id 0, which no client has.
    peer_log log{[](int32_t id) { return id == 0 ? std::string("new connections") : "client " + std::to_string(id); }};
};

} // namespace game
