#pragma once
// Where the game world and a network endpoint meet: the tables of plane and missile records
// (one record per object and peer, local where this peer owns the object, remote where a
// peer does), and the queues of announcements, world text messages and plane variables.
// The network client and server derive from it. The reference count of a shared record is
// how the table and the game object tell each other that the other side has let go.
// Game thread only.

#include "game/var_list.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace game {

// Net ids are unsigned 32-bit throughout. This one is no object's: no peer's block reaches it
// (the blocks end below it), and a plane or target that is not there is sent as it.
inline constexpr uint32_t no_net_id = 0xffffffffu;

struct net_plane {
    float pos[3] = {};
    float vel[3] = {};
    float rot[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
    float controls[3] = {};       // pitch, yaw, roll
    float throttle = 0;
    float brake = 0;
    bool gun = false;
    bool special_firing = false;  // firing a special gun pod
    bool local = false;

    // The state packet (kind 0x80, 71 bytes); the sender fills in the header's time and id.
    void write(std::vector<uint8_t> &packet) const;
    // False, changing nothing, unless the first byte is 0x80; fields past the end read 0.
    bool read(const std::vector<uint8_t> &packet);
};

struct net_missile {
    float pos[3] = {};
    float vel[3] = {};
    float rot[4] = {0, 0, 0, 1};
    float dir[3] = {};            // target direction
    uint32_t target_net_id = no_net_id;
    bool engine = false;
    bool local = false;

    // The state packet (kind 0x81, 66 bytes), as for planes.
    void write(std::vector<uint8_t> &packet) const;
    bool read(const std::vector<uint8_t> &packet);
};

// The announcement of a plane.
struct net_plane_info {
    int client_id = 0;            // owner peer
    unsigned net_id = 0;
    std::string name;             // aircraft id
    std::string player_name;      // may be empty
    int colour = 0;

    // "client net name player colour"; read stops at the first field that fails, keeping
    // the ones before it, and says whether all were read.
    std::string to_string() const;
    bool read(std::istream &in);
};

struct net_plane_entry : net_plane_info {
    std::shared_ptr<net_plane> record;
    uint32_t last_time = 0;       // sender time of the newest state applied
};

// The announcement of a missile.
struct net_missile_info {
    int client_id = 0;
    unsigned plane_net_id = 0;    // the launching plane
    unsigned net_id = 0;
    bool special = false;         // launched as the plane's special weapon

    // "client plane-net-id net-id special(0/1)".
    std::string to_string() const;
    bool read(std::istream &in);
};

struct net_missile_entry {
    net_missile_info info;
    std::shared_ptr<net_missile> record;
    uint32_t last_time = 0;
};

// A plane's replicated variables on their way.
struct net_game_data {
    int client_id = 0;            // sender
    unsigned net_id = 0;          // the plane's
    std::vector<std::pair<std::string, std::string>> values;
    bool changed = false;         // set on queued records, false on received ones

    // "client net-id key{value}key{value}..." with one blank before the first pair. Read
    // stops at the first pair that is not complete; false when the ids fail or more pairs
    // than `max_values` come.
    std::string to_string() const;
    bool read(std::istream &in);
    static constexpr size_t max_values = 64;
};

struct net_plane_table {
    std::vector<net_plane_entry> entries;
    std::deque<net_plane_info> received;  // announced by peers, oldest first
    std::deque<net_plane_info> to_send;   // new local planes
};

struct net_missile_table {
    std::vector<net_missile_entry> entries;
    std::deque<net_missile_info> received;
    std::deque<net_missile_info> to_send;
};

class network_interface {
public:
    virtual ~network_interface() = default;

    virtual bool is_server() const { return false; }
    // Receives and dispatches what arrived (client and server).
    virtual void update() {}
    // Sends at the endpoint's interval (client and server).
    virtual void tick(int dt) { (void)dt; }

    // A new local record: entry {own client id, next net id, ...} appended and announced.
    std::shared_ptr<net_plane> create_plane(const std::string &name, const std::string &player_name, int colour);
    // A new remote record for an announced plane; nothing is queued.
    std::shared_ptr<net_plane> add_plane(const net_plane_info &info);
    // The record of the first entry with that net id; empty when none.
    std::shared_ptr<net_plane> find_plane(unsigned net_id) const;
    // The first entry with that net id, found through an index of the table; null when none.
    // Valid until the table next changes.
    net_plane_entry *find_plane_entry(uint32_t net_id) const;
    net_missile_entry *find_missile_entry(uint32_t net_id) const;
    // The net id of the entry holding the record; `no_net_id` when none.
    uint32_t get_plane_net_id(const std::shared_ptr<net_plane> &record) const;
    // Moves the oldest received announcement out; false when there is none.
    bool pop_new_plane(net_plane_info &info);

    // A new local record of a missile launched by the plane of `plane_record`.
    std::shared_ptr<net_missile> create_missile(const std::shared_ptr<net_plane> &plane_record, bool special);
    std::shared_ptr<net_missile> add_missile(const net_missile_info &info);
    bool pop_new_missile(net_missile_info &info);

    void send_message(const std::string &text);
    void queue_game_data(const var_list &vars, const std::shared_ptr<net_plane> &plane_record);
    bool pop_game_data(net_game_data &data);

    net_plane_table planes;
    net_missile_table missiles;
    std::deque<std::string> messages_received;
    std::deque<std::string> messages_to_send;
    std::deque<net_game_data> game_data_received;
    std::deque<net_game_data> game_data_to_send;
    int client_id = 0;
    uint32_t clock = 0;           // ms
    uint32_t next_net_id = 0;

private:
    unsigned take_net_id();

    // Net id -> position of its first entry. An index is built when a lookup finds it stale:
    // after an entry was added here, when the table's size changed, or when the position it
    // gives holds another id (the table was changed elsewhere). A missing id costs a rebuild
    // only when the index is not fresh, so that lookups of ids no table holds stay cheap.
    template <typename Key> struct entry_index {
        std::unordered_map<Key, size_t> at;
        size_t size = 0;
        bool fresh = false;
    };
    mutable entry_index<uint32_t> plane_index;
    mutable entry_index<uint32_t> missile_index;
    // Record -> position of its entry, for the net id of a record that every send asks.
    mutable entry_index<const net_plane *> record_index;
};

} // namespace game
