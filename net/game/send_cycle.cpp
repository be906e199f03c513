/*
 * Turns what this side owns into payloads for the wire, and brings received state packets into
 * remote records. build_send_cycle drains the queues and uses own_entries for the records, while
 * the two apply functions share apply_packet, which changes an entry only after every check has
 * passed. The templates serve planes and missiles alike; entry_net_id covers the one difference in
 * where the id is kept.
 */
#include "net/game/send_cycle.h"

#include "game/net_protocol.h"

#include <algorithm>

namespace game {

namespace {

std::vector<uint8_t> text_payload(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

template <typename Entry> uint32_t entry_net_id(const Entry &e);
template <> uint32_t entry_net_id(const net_plane_entry &e) { return e.net_id; }
template <> uint32_t entry_net_id(const net_missile_entry &e) { return e.info.net_id; }

// Own entries: a state packet each, or the removal of those the world has let go (the
// table then holds the last reference), which are erased afterwards.
template <typename Table>
void own_entries(Table &table, const char *remove_word, uint32_t clock, std::vector<std::vector<uint8_t>> &out)
{
    for (const auto &e : table.entries) {
        if (!e.record || !e.record->local)
            continue;
        const uint32_t id = entry_net_id(e);
        // The removal is only queued here; erasing inside the loop would invalidate its iterators.
        if (e.record.use_count() == 1) {
            out.push_back(text_payload(std::string(remove_word) + ' ' + std::to_string(id)));
            continue;
        }
        std::vector<uint8_t> packet;
        e.record->write(packet);
        // The header takes its first value from packet[0], so the record must have written the
        // packet before.
        net_packet_header{packet[0], clock, id}.write(packet);
        out.push_back(std::move(packet));
    }
    // Repeats the loop's test, so that the entries erased are those whose removal was just queued.
    // Entries without a record stay.
    auto released = [](const auto &e) { return e.record && e.record->local && e.record.use_count() == 1; };
    table.entries.erase(std::remove_if(table.entries.begin(), table.entries.end(), released), table.entries.end());
}

template <typename Record> bool extrapolate(Record &r, uint32_t clock, uint32_t time)
{
    // The signed difference lets a packet stamped ahead of the clock move the record backwards.
    // With clock 1000, time 900 and a velocity of 50, the position moves by 5.
    const float seconds = static_cast<float>(static_cast<int32_t>(clock - time)) * 0.001f;
    for (int i = 0; i < 3; ++i)
        r.pos[i] += r.vel[i] * seconds;
    // Checked again after moving, since finite values can still overflow to infinity in the sum.
    return is_finite(r);
}

template <typename Entry>
bool apply_packet(Entry &entry, const std::vector<uint8_t> &packet, uint32_t clock, const char *what,
                  const packet_log &log)
{
    // With last_time 5000 and clock 4990 the difference is -10, and the packet is refused.
    if (!entry.record || (entry.last_time != 0 && static_cast<int32_t>(clock - entry.last_time) < 0))
        return false;
    const net_packet_header h = net_packet_header::read(packet);
    // Reading may fail halfway, and the copy keeps such a partial state out of the shared record.
    auto state = *entry.record;
    if (!state.read(packet))
        return false;
    if (!is_finite(state) || !extrapolate(state, clock, h.time)) {
        if (log.log)
            log.log->line(log.peer, log.now, "network: %s state for net id %lu with a value that is not finite; dropped\n",
                          what, static_cast<unsigned long>(h.net_id));
        return false;
    }
    *entry.record = state;
    entry.last_time = h.time;
    return true;
}

} // namespace

std::vector<std::vector<uint8_t>> build_send_cycle(network_interface &net)
{
    std::vector<std::vector<uint8_t>> out;
    // Announcements go ahead of the states, so a new plane is introduced before its first state in
    // the same cycle.
    for (const auto &info : net.planes.to_send)
        out.push_back(text_payload("add_plane " + info.to_string()));
    net.planes.to_send.clear();
    own_entries(net.planes, "remove_plane", net.clock, out);

    for (const auto &info : net.missiles.to_send)
        out.push_back(text_payload("add_missile " + info.to_string()));
    net.missiles.to_send.clear();
    own_entries(net.missiles, "remove_missile", net.clock, out);

    for (const auto &text : net.messages_to_send)
        out.push_back(text_payload("message " + text));
    net.messages_to_send.clear();
    for (const auto &data : net.game_data_to_send)
        out.push_back(text_payload("game_data " + data.to_string()));
    net.game_data_to_send.clear();
    return out;
}

bool apply_plane_packet(net_plane_entry &entry, const std::vector<uint8_t> &packet, uint32_t clock, const packet_log &log)
{
    return apply_packet(entry, packet, clock, "plane", log);
}

bool apply_missile_packet(net_missile_entry &entry, const std::vector<uint8_t> &packet, uint32_t clock,
                          const packet_log &log)
{
    return apply_packet(entry, packet, clock, "missile", log);
}

std::string printable(const std::string &text)
{
    std::string out = text.substr(0, 200);
    for (char &c : out) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // be replaced as well.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return out;
}

} // namespace game
