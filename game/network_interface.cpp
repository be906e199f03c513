/*
 * Keeps the tables of plane and missile records and the queues between the game and an endpoint.
 * Creating a local object draws a net id, appends an entry and queues its announcement; adding a
 * remote one only appends the entry. Lookups go through position indexes that are rebuilt on
 * demand, and adding an entry marks the indexes of its table stale. Received announcements and
 * plane variables are popped oldest first, while outgoing ones wait in their queues for the
 * endpoint.
 */
#include "game/network_interface.h"

namespace game {

namespace {

uint32_t id_of(const net_plane_entry &e) { return e.net_id; }
uint32_t id_of(const net_missile_entry &e) { return e.info.net_id; }
// Compared as a raw pointer, so a lookup by record takes no extra reference.
const net_plane *record_of(const net_plane_entry &e) { return e.record.get(); }

template <typename Entry, typename Index, typename Key, typename KeyOf>
Entry *find_entry(std::vector<Entry> &entries, Index &index, Key key, KeyOf key_of)
{
    // A position from the index counts only if it is in range and its entry still has the key, so
    // a stale position never yields the wrong entry.
    auto held = [&]() -> Entry * {
        const auto it = index.at.find(key);
        if (it == index.at.end() || it->second >= entries.size() || key_of(entries[it->second]) != key)
            return nullptr;
        return &entries[it->second];
    };
    // Trusted when nothing was added here since it was built, the size is the same and the
    // last entry is in it (what a table changed elsewhere would most likely break).
    const bool trusted = index.fresh && index.size == entries.size() &&
                         (entries.empty() || index.at.count(key_of(entries.back())));
    // Example: the table held ids 5, 6, 7, and elsewhere 5 was erased and 9 appended. The size
    // still matches, but the last id, 9, is not in the index, so it is rebuilt.
    if (trusted) {
        if (!index.at.count(key))
            return nullptr;
        // A known key whose position no longer fits falls through to the rebuild instead of being
        // reported as absent.
        if (Entry *e = held())
            return e;
    }
    index.at.clear();
    // try_emplace keeps the position already stored, so with duplicate keys the first entry wins.
    for (size_t i = 0; i < entries.size(); ++i)
        index.at.try_emplace(key_of(entries[i]), i);
    index.size = entries.size();
    index.fresh = true;
    return held();
}

template <typename Entry, typename Index> Entry *find_entry(std::vector<Entry> &entries, Index &index, uint32_t net_id)
{
    return find_entry(entries, index, net_id, [](const Entry &e) { return id_of(e); });
}

} // namespace

std::shared_ptr<net_plane> network_interface::create_plane(const std::string &name, const std::string &player_name,
                                                           int colour)
{
    net_plane_entry entry;
    entry.client_id = client_id;
    entry.net_id = take_net_id();
    entry.name = name;
    entry.player_name = player_name;
    entry.colour = colour;
    entry.record = std::make_shared<net_plane>();
    entry.record->local = true;
    // Only the announcement part is queued, without the record. A reference held by the queue
    // would upset the count by which table and game object see each other let go.
    planes.to_send.push_back(static_cast<const net_plane_info &>(entry));
    planes.entries.push_back(entry);
    plane_index.fresh = false;
    record_index.fresh = false;
    return planes.entries.back().record;
}

std::shared_ptr<net_plane> network_interface::add_plane(const net_plane_info &info)
{
    net_plane_entry entry;
    // Assigns just the announcement part; `last_time` stays 0.
    static_cast<net_plane_info &>(entry) = info;
    entry.record = std::make_shared<net_plane>();
    planes.entries.push_back(entry);
    plane_index.fresh = false;
    record_index.fresh = false;
    return planes.entries.back().record;
}

std::shared_ptr<net_plane> network_interface::find_plane(unsigned net_id) const
{
    const net_plane_entry *entry = find_plane_entry(net_id);
    return entry ? entry->record : nullptr;
}

net_plane_entry *network_interface::find_plane_entry(uint32_t net_id) const
{
    // The lookup may rebuild the mutable index although the method is const, so even lookups must
    // not run on two threads at once. The cast lets callers change the entry they get.
    return find_entry(const_cast<std::vector<net_plane_entry> &>(planes.entries), plane_index, net_id);
}

net_missile_entry *network_interface::find_missile_entry(uint32_t net_id) const
{
    return find_entry(const_cast<std::vector<net_missile_entry> &>(missiles.entries), missile_index, net_id);
}

uint32_t network_interface::get_plane_net_id(const std::shared_ptr<net_plane> &record) const
{
    // Without this test, an empty record would match an entry whose own record is empty.
    if (!record)
        return no_net_id;
    const net_plane_entry *entry = find_entry(const_cast<std::vector<net_plane_entry> &>(planes.entries), record_index,
                                              static_cast<const net_plane *>(record.get()), record_of);
    if (entry)
        return entry->net_id;
    // A record the index does not know: the table may have been changed elsewhere in a way
    // its checks miss, so the walk decides (and the index is built again when it was wrong).
    for (const auto &e : planes.entries) {
        // Compares the pointers themselves. A record that is in no entry costs the full walk each
        // time.
        if (e.record == record) {
            record_index.fresh = false;
            return e.net_id;
        }
    }
    return no_net_id;
}

unsigned network_interface::take_net_id()
{
    // Planes and missiles draw from this one counter, so a new missile does not repeat the id of a
    // plane created before it.
    return next_net_id++;
}

bool network_interface::pop_new_plane(net_plane_info &info)
{
    if (planes.received.empty())
        return false;
    info = std::move(planes.received.front());
    planes.received.pop_front();
    return true;
}

std::shared_ptr<net_missile> network_interface::create_missile(const std::shared_ptr<net_plane> &plane_record, bool special)
{
    net_missile_entry entry;
    entry.info.client_id = client_id;
    // A plane no longer in the table announces as the unsigned form of -1, as peers expect.
    entry.info.plane_net_id = get_plane_net_id(plane_record);
    entry.info.net_id = take_net_id();
    entry.info.special = special;
    entry.record = std::make_shared<net_missile>();
    entry.record->local = true;
    // Queued after the ids are filled in, since the queue takes a copy that later changes to the
    // entry do not reach.
    missiles.to_send.push_back(entry.info);
    missiles.entries.push_back(entry);
    missile_index.fresh = false;
    return missiles.entries.back().record;
}

std::shared_ptr<net_missile> network_interface::add_missile(const net_missile_info &info)
{
    net_missile_entry entry;
    entry.info = info;
    entry.record = std::make_shared<net_missile>();
    missiles.entries.push_back(entry);
    missile_index.fresh = false;
    return missiles.entries.back().record;
}

bool network_interface::pop_new_missile(net_missile_info &info)
{
    if (missiles.received.empty())
        return false;
    info = missiles.received.front();
    missiles.received.pop_front();
    return true;
}

void network_interface::send_message(const std::string &text)
{
    messages_to_send.push_back(text);
}

void network_interface::queue_game_data(const var_list &vars, const std::shared_ptr<net_plane> &plane_record)
{
    net_game_data data;
    data.client_id = client_id;
    data.net_id = get_plane_net_id(plane_record);
    // A snapshot: changes made to `vars` after this call are not in the queued record. `vars` is
    // const here, so its `changed` flag stays as it was.
    data.values = vars.values;
    data.changed = vars.changed;
    game_data_to_send.push_back(std::move(data));
}

bool network_interface::pop_game_data(net_game_data &data)
{
    if (game_data_received.empty())
        return false;
    data = std::move(game_data_received.front());
    game_data_received.pop_front();
    return true;
}

} // namespace game
