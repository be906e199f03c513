/*
 * Hosts a multiplayer game: it greets connections, checks what each client claims against its id
 * block and caps, and relays what passes to the other started clients. A connection waits in
 * `pending` until its "connect", then moves to `joined`, where it must synchronise its clock
 * before it may start. Payloads for joined clients queue in a backlog of each client, which
 * flush_all packs into the TCP buffers. A failed send is only noted in `failed_sends`;
 * drop_pending_failures removes the client later, outside the loops over `joined`. update handles
 * what arrives, tick sends the host's own cycle, and both end with a flush.
 */
#include "net/game/network_server.h"

#include "engine/log/log.h"
#include "game/world.h"
#include "net/app_protocol.h"
#include "net/game/send_cycle.h"
#include "platform/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

namespace game {

namespace {

std::vector<uint8_t> bytes_of(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Summed in 64 bits, so a block near the top of the 32-bit range does not wrap. Blocks that only
// touch do not overlap: were a block 100 ids long, 0 and 100 would be apart, 0 and 99 not.
bool blocks_overlap(uint32_t a, uint32_t b)
{
    return uint64_t(a) < uint64_t(b) + net_id_block && uint64_t(b) < uint64_t(a) + net_id_block;
}

} // namespace

network_server::~network_server()
{
    close();
}

bool network_server::open(uint16_t port_number, const std::string &server_name, const std::string &game_mode,
                          const std::string &location, int max_players_)
{
    if (tcp.is_open() || game_mode.empty() || location.empty())
        return false;
    description = server_description(server_name, game_mode, location, max_players_);
    // Reads the description back with the parser the client uses, so a name that breaks the format
    // fails here once instead of at every client that connects.
    server_info parsed;
    if (!server_info::parse(description, parsed)) {
        zuk_log::log_printf("network: the server's description does not read back: %s\n", description.c_str());
        return false;
    }
    max_players = max_players_;
    tcp.protocol = &tavo::get_simple_protocol();
    if (!tcp.open(port_number, {tavo::default_buffer_size, tavo::default_buffer_size})) {
        zuk_log::log_printf("network: cannot listen on port %lu\n", static_cast<unsigned long>(port_number));
        // update and port take a state that is not null for an open server, so none may stay after
        // a failure.
        tcp.state.reset();
        return false;
    }
    return true;
}

// Gives the same number as the client's peer_limit does for the same player limit. The totals on
// both sides are derived from it, and a larger one here would let in records that make clients
// leave.
size_t network_server::peer_count() const
{
    // The host and its clients; a server with no player limit holds at most as many
    // connections as its TCP server takes.
    const size_t most = tavo::server_tcp::default_max_connections + 1;
    return max_players > 0 ? std::min(static_cast<size_t>(max_players), most) : most;
}

uint16_t network_server::port() const
{
    return tcp.state ? tcp.state->listener.local_port() : 0;
}

void network_server::close()
{
    // Told while the sockets still exist; the reset below ends them. Connections still in
    // `pending` get no goodbye.
    for (const auto &[id, client] : joined)
        tcp.send_message(id, std::string("disconnect"));
    tcp.state.reset();
    joined.clear();
    pending.clear();
    failed_sends.clear();
    all_explosions = {};
    log.clear();
    planes.entries.clear();
    planes.received.clear();
    planes.to_send.clear();
    // What a client told an earlier game is not handed to the clients of the next one.
    game_data_cache.clear();
}

// Only notes the id, once. Callers are often in the middle of a loop over `joined`, and removing
// the client there would invalidate the iterator.
void network_server::failed(int32_t client_id)
{
    if (std::find(failed_sends.begin(), failed_sends.end(), client_id) == failed_sends.end())
        failed_sends.push_back(client_id);
}

// Two bounds apply to a backlog. A state is simply skipped when it would pass
// `receiver_state_room`, as a newer one follows. Anything else must arrive, so passing
// `receiver_backlog` marks the client as lagging and has it dropped. With a room of 100 bytes, a
// backlog of 90 and a payload of 20, a state is skipped, while a command is judged by the larger
// bound.
bool network_server::send(int32_t client_id, const shared_payload &payload, bool state)
{
    auto it = joined.find(client_id);
    if (it == joined.end()) {
        // A connection not yet joined gets only the short handshake, straight into its buffer.
        if (tcp.queue_message(client_id, payload->data(), payload->size()))
            return true;
        failed(client_id);
        return false;
    }
    joined_client &client = it->second;
    // A lagging client is already on its way out, so nothing more is queued for it.
    if (client.lagging)
        return false;
    if (state && client.backlog_bytes + payload->size() > caps.receiver_state_room)
        return false;
    if (!state && client.backlog_bytes + payload->size() > caps.receiver_backlog) {
        client.lagging = true;
        failed(client_id);
        return false;
    }
    // The pointer is shared, so one relayed payload is held once in memory however many backlogs
    // it waits in.
    client.backlog.push_back({payload, state});
    client.backlog_bytes += payload->size();
    return true;
}

bool network_server::send(int32_t client_id, const std::string &text)
{
    return send(client_id, std::make_shared<const std::vector<uint8_t>>(bytes_of(text)));
}

// The result says that the text was queued, not that it arrived: the flush after it may still find
// the client lost and drop it.
bool network_server::send_to(int32_t client_id, const std::string &text)
{
    const bool sent = send(client_id, text);
    flush_all();
    return sent;
}

// Turns a piece of the start set into backlog, then moves the backlog into the TCP buffer in
// order. The piece limit keeps a large plane table from filling the backlog at once and making a
// newcomer count as lagging.
void network_server::pack(int32_t id, joined_client &client)
{
    while (!client.start_set.empty() && client.backlog_bytes < caps.start_piece_bytes && !client.lagging) {
        const uint32_t net_id = *client.start_set.begin();
        // Taken out before it is announced, so each id is used once even when the announcement
        // fails.
        client.start_set.erase(client.start_set.begin());
        announce_start(id, net_id);
    }
    while (!client.backlog.empty() && !client.lagging) {
        const std::vector<uint8_t> &payload = *client.backlog.front().payload;
        const auto result = tcp.try_queue_message(id, payload.data(), payload.size());
        // The front payload stays where it is and goes first next time, which keeps the order of
        // the messages.
        if (result == tavo::connection::queued::full)
            return;
        if (result == tavo::connection::queued::failed) {
            failed(id);
            return;
        }
        // `payload` refers into the front item, so its size is needed before pop_front destroys
        // it.
        client.backlog_bytes -= payload.size();
        client.backlog.pop_front();
    }
}

// Repeats until a pass meets no failure, because dropping a client queues removals of its planes
// and missiles for the others, and these must be packed too. It ends because each repeat takes
// failed clients out of the tables.
void network_server::flush_all()
{
    for (;;) {
        drop_pending_failures();
        for (auto &[id, client] : joined)
            pack(id, client);
        if (!failed_sends.empty())
            continue;
        std::vector<int32_t> lost;
        tcp.flush(lost);
        if (lost.empty())
            return;
        failed_sends.insert(failed_sends.end(), lost.begin(), lost.end());
    }
}

void network_server::relay(int32_t sender, const std::vector<uint8_t> &payload)
{
    // Only to started clients: the set a client gets at "start" brings it up to date, and a
    // plane relayed before it as well would be announced twice (between "ready" and "time"
    // the client drops whatever else comes in any case).
    const auto shared = std::make_shared<const std::vector<uint8_t>>(payload);
    for (const auto &[id, client] : joined) {
        if (id != sender && client.started)
            send(id, shared);
    }
}

// The budget is asked when the first receiver is found, so a packet over it goes to nobody, and
// one without receivers costs nothing. A receiver with no room for states just misses this packet.
void network_server::relay_state(int32_t sender, const std::vector<uint8_t> &payload)
{
    shared_payload shared;
    for (const auto &[id, client] : joined) {
        if (id == sender || !client.started)
            continue;
        // A sender's relays are paid for once, when they go to anyone.
        if (!shared) {
            auto from = joined.find(sender);
            if (from != joined.end() && !from->second.relays.take(now, payload.size(), caps.relay_bytes_per_second)) {
                log.line(sender, now,
                         "network: client %ld: more than %lu bytes a second of states to relay; the excess is "
                         "dropped\n",
                         static_cast<long>(sender), static_cast<unsigned long>(caps.relay_bytes_per_second));
                return;
            }
            shared = std::make_shared<const std::vector<uint8_t>>(payload);
        }
        send(id, shared, true);
    }
}

// False also for a sender that is not joined. `now` must be the time of the current update, since
// the allowance is measured against it.
bool network_server::take_lasting(int32_t sender, size_t bytes)
{
    auto it = joined.find(sender);
    if (it == joined.end())
        return false;
    // The smaller of the client's own rate and an equal part of the total. With 1000 of its own
    // and 4000 in total, two clients may use 1000 each, but eight only 500 each.
    const size_t share =
        std::min(caps.lasting_bytes_per_second, caps.lasting_total_per_second / std::max<size_t>(1, joined.size()));
    return it->second.lasting.take(now, bytes, share, tavo::default_buffer_size);
}

void network_server::refuse_lasting(int32_t sender, const std::string &what)
{
    log.line(sender, now, "network: client %ld: \"%s\" refused: more than its share of bytes a second to relay\n",
             static_cast<long>(sender), printable(what).c_str());
}

// Erases from `joined` and `pending`, and may drop further clients whose sends fail on the way. It
// must not be called in a loop over either table, and a reference to the client must not be used
// after it.
void network_server::drop(int32_t id, const char *why)
{
    zuk_log::log_printf("network: client %ld dropped: %s\n", static_cast<long>(id), why);
    tcp.disconnect(id);
    remove_client(id);
    drop_pending_failures();
}

void network_server::drop_pending_failures()
{
    // remove_client can note new failures, so the list is worked from its back until empty instead
    // of being walked with an iterator.
    while (!failed_sends.empty()) {
        const int32_t id = failed_sends.back();
        failed_sends.pop_back();
        auto it = joined.find(id);
        // The client went by another way after its failure was noted.
        if (it == joined.end() && !pending.count(id))
            continue;
        // The reason is taken before the disconnect and the removal, which end the connection and
        // `it`.
        const bool lagging = it != joined.end() && it->second.lagging;
        zuk_log::log_printf("network: client %ld dropped: %s\n", static_cast<long>(id),
                            lagging ? "it fell too far behind what it must be sent" : tcp.end_reason(id));
        tcp.disconnect(id);
        remove_client(id);
    }
}

// The client leaves `joined` first, so the removals below go only to the others. Ids are gathered
// from both the entries and the waiting announcements, then sent, and the records are erased last.
void network_server::remove_client(int32_t id)
{
    joined.erase(id);
    pending.erase(id);

    std::vector<uint32_t> gone;
    for (const auto &e : planes.entries) {
        if (e.client_id == id)
            gone.push_back(e.net_id);
    }
    for (const auto &info : planes.received) {
        if (info.client_id == id)
            gone.push_back(info.net_id);
    }
    for (uint32_t net_id : gone) {
        const auto removal = std::make_shared<const std::vector<uint8_t>>(bytes_of("remove_plane " + std::to_string(net_id)));
        // Goes to clients that have not started as well. One still being sent its start set no
        // longer finds the plane in announce_start, so nothing brings it back.
        for (const auto &[other, client] : joined)
            send(other, removal);
    }
    std::erase_if(planes.entries, [&](const net_plane_entry &e) { return e.client_id == id; });
    std::erase_if(planes.received, [&](const net_plane_info &i) { return i.client_id == id; });

    gone.clear();
    for (const auto &e : missiles.entries) {
        if (e.info.client_id == id)
            gone.push_back(e.info.net_id);
    }
    for (const auto &info : missiles.received) {
        if (info.client_id == id)
            gone.push_back(info.net_id);
    }
    for (uint32_t net_id : gone) {
        const auto removal =
            std::make_shared<const std::vector<uint8_t>>(bytes_of("remove_missile " + std::to_string(net_id)));
        for (const auto &[other, client] : joined)
            send(other, removal);
    }
    std::erase_if(missiles.entries, [&](const net_missile_entry &e) { return e.info.client_id == id; });
    std::erase_if(missiles.received, [&](const net_missile_info &i) { return i.client_id == id; });

    // The id block may be handed out again once the counter has wrapped, and variables left here
    // would then go out with another client's plane.
    std::erase_if(game_data_cache, [&](const net_game_data &d) { return d.client_id == id; });
    log.forget(id);
}

void network_server::refuse(int32_t id)
{
    // Sent at once, with whatever waits before it: the connection goes right after.
    tcp.send_message(id, std::string("max_players_limit"));
    // The connection is closed here, so a failure noted for it has nothing left to act on.
    failed_sends.erase(std::remove(failed_sends.begin(), failed_sends.end(), id), failed_sends.end());
    tcp.disconnect(id);
}

// The description goes out even when the game is full, so the refusal comes after it as a second
// message.
void network_server::greet(int32_t id)
{
    if (pending.size() >= caps.pending) {
        // A flood of connections is one source, whatever ids its connections get.
        log.line(0, now, "network: client %ld refused: %lu connections are still in their handshake\n",
                 static_cast<long>(id), static_cast<unsigned long>(pending.size()));
        tcp.disconnect(id);
        return;
    }
    if (!send(id, description)) {
        failed_sends.erase(std::remove(failed_sends.begin(), failed_sends.end(), id), failed_sends.end());
        tcp.disconnect(id);
        return;
    }
    // The host takes one place: with a limit of 8 and six joined, 7 < 8 lets the newcomer wait in
    // `pending`, and with seven it is refused. Others in `pending` are not counted, so join tests
    // again.
    if (max_players <= 0 || joined.size() + 1 < static_cast<size_t>(max_players)) {
        pending[id] = now;
        return;
    }
    refuse(id);
}

// With a counter of 0 and nothing held, the first base is `net_id_block` itself, since the block
// from 0 is the host's. That is also why 0 can stand for "none free".
uint32_t next_id_base(uint32_t counter, const std::vector<uint32_t> &held)
{
    // Up to the wrap every base is new; after it, a block that overlaps the host's, one
    // still held or the end of the id range is passed over.
    uint32_t base = counter;
    // One lap of the whole id range and a little more: every block the steps can reach has been
    // tried when it ends.
    for (uint64_t tries = 0; tries <= (uint64_t(1) << 32) / net_id_block + 1; ++tries) {
        base += net_id_block;
        bool free = uint64_t(base) + net_id_block <= (uint64_t(1) << 32) && !blocks_overlap(base, 0);
        for (uint32_t other : held)
            free = free && !blocks_overlap(base, other);
        if (free)
            return base;
    }
    return 0;
}

void network_server::join(int32_t id)
{
    pending.erase(id);
    // Repeated from greet, because several connections may have been greeted while one place was
    // left, and the first "connect" took it.
    if (max_players > 0 && joined.size() + 1 >= static_cast<size_t>(max_players)) {
        refuse(id);
        return;
    }
    std::vector<uint32_t> held;
    for (const auto &[other, client] : joined)
        held.push_back(client.id_base);
    const uint32_t base = next_id_base(id_base_counter, held);
    if (base == 0) {
        drop(id, "no block of net ids is free");
        return;
    }
    // Moves on with each join, so a block just given up is not handed to the next client until the
    // counter has gone round.
    id_base_counter = base;
    // Entered before the answer is sent, so that send finds the client in `joined` and queues
    // through its backlog.
    joined[id].id_base = base;
    send(id, "connected " + std::to_string(id) + ' ' + std::to_string(base));
}

// The range includes the base and excludes the base plus `net_id_block`. The sum is made in 64
// bits, as the last block may end exactly at the top of the range.
bool network_server::owns(int32_t sender, uint32_t net_id) const
{
    auto it = joined.find(sender);
    return it != joined.end() && net_id >= it->second.id_base && uint64_t(net_id) < uint64_t(it->second.id_base) + net_id_block;
}

// Looks in both tables: an announced plane waits in `received` until the world takes it, and must
// count as held in the meantime.
bool network_server::has_plane(int32_t sender, uint32_t net_id) const
{
    for (const auto &e : planes.entries) {
        if (e.client_id == sender && e.net_id == net_id)
            return true;
    }
    for (const auto &i : planes.received) {
        if (i.client_id == sender && i.net_id == net_id)
            return true;
    }
    return false;
}

void network_server::drop_cached(int32_t client_id, uint32_t net_id)
{
    std::erase_if(game_data_cache,
                  [&](const net_game_data &d) { return d.client_id == client_id && d.net_id == net_id; });
}

// `client_id` outside the lambda's `d` is the host's own, so variables of clients are untouched.
// remove_client and handle_joined take care of those.
void network_server::drop_released_host_data()
{
    std::erase_if(game_data_cache, [&](const net_game_data &d) {
        return d.client_id == client_id && std::none_of(planes.entries.begin(), planes.entries.end(), [&](const auto &e) {
                   return e.client_id == client_id && e.net_id == d.net_id;
               });
    });
}

// Keeps one record for each net id, so the cache grows with the number of planes and not with the
// number of updates. The id alone is enough to match, as the blocks of clients do not overlap.
void network_server::cache_game_data(const net_game_data &data)
{
    for (auto &cached : game_data_cache) {
        if (cached.net_id == data.net_id) {
            cached = data;
            return;
        }
    }
    game_data_cache.push_back(data);
}

// The checks differ in what they cost the sender. A bad name, a foreign id or a repeated one is
// refused with a log line, going past its own cap ends the connection, and a full game or a spent
// byte share refuses only this plane.
void network_server::add_plane_from(int32_t sender, const std::string &text)
{
    auto in = command_fields(text);
    net_plane_info info;
    info.read(in);
    if (!is_valid_name(info.name.c_str()) || !owns(sender, info.net_id) || has_plane(sender, info.net_id)) {
        log.line(sender, now, "network: client %ld: plane \"%s\" with net id %lu refused\n", static_cast<long>(sender),
                 printable(info.name).c_str(), static_cast<unsigned long>(info.net_id));
        return;
    }
    const auto count = std::count_if(planes.entries.begin(), planes.entries.end(),
                                     [&](const net_plane_entry &e) { return e.client_id == sender; }) +
                       std::count_if(planes.received.begin(), planes.received.end(),
                                     [&](const net_plane_info &i) { return i.client_id == sender; });
    if (static_cast<size_t>(count) >= caps.planes) {
        // `joined` no longer holds the sender after this, so the return must follow directly.
        drop(sender, "too many planes");
        return;
    }
    // The total is no one peer's doing: what would pass it is refused.
    if (planes.entries.size() + planes.received.size() >= state_totals::of(peer_count(), caps.planes, state_totals::planes)) {
        log.line(sender, now, "network: client %ld: plane %lu refused: the game holds all the planes it may\n",
                 static_cast<long>(sender), static_cast<unsigned long>(info.net_id));
        return;
    }
    // Overwrites whatever owner the client wrote. The announcement is then built from the record
    // instead of being passed on as it came, so the others see the true sender.
    info.client_id = sender;
    const std::string announcement = "add_plane " + info.to_string();
    if (!take_lasting(sender, announcement.size())) {
        refuse_lasting(sender, announcement);
        return;
    }
    // Entered only once the bytes are paid for, so a plane that was not relayed is not held here
    // either.
    planes.received.push_back(info);
    // Announced now to a client still being sent its start set, and so not again by that set.
    for (auto &[id, client] : joined)
        client.start_set.erase(info.net_id);
    relay(sender, bytes_of(announcement));
}

// Follows the order of add_plane_from, with one more condition: both the missile's id and the
// plane that launches it must belong to the sender.
void network_server::add_missile_from(int32_t sender, const std::string &text)
{
    auto in = command_fields(text);
    net_missile_info info;
    info.read(in);
    bool taken = false;
    for (const auto &e : missiles.entries)
        taken = taken || (e.info.client_id == sender && e.info.net_id == info.net_id);
    for (const auto &i : missiles.received)
        taken = taken || (i.client_id == sender && i.net_id == info.net_id);
    // The launching plane must be one the sender has: a missile of none would reach no
    // world, and so never count toward the cap.
    if (!owns(sender, info.net_id) || !has_plane(sender, info.plane_net_id) || taken) {
        log.line(sender, now, "network: client %ld: missile %lu of plane %lu refused\n", static_cast<long>(sender),
                 static_cast<unsigned long>(info.net_id), static_cast<unsigned long>(info.plane_net_id));
        return;
    }
    const auto count = std::count_if(missiles.entries.begin(), missiles.entries.end(),
                                     [&](const net_missile_entry &e) { return e.info.client_id == sender; }) +
                       std::count_if(missiles.received.begin(), missiles.received.end(),
                                     [&](const net_missile_info &i) { return i.client_id == sender; });
    if (static_cast<size_t>(count) >= caps.missiles) {
        drop(sender, "too many missiles");
        return;
    }
    if (missiles.entries.size() + missiles.received.size() >=
        state_totals::of(peer_count(), caps.missiles, state_totals::missiles)) {
        log.line(sender, now, "network: client %ld: missile %lu refused: the game holds all the missiles it may\n",
                 static_cast<long>(sender), static_cast<unsigned long>(info.net_id));
        return;
    }
    info.client_id = sender;
    const std::string announcement = "add_missile " + info.to_string();
    if (!take_lasting(sender, announcement.size())) {
        refuse_lasting(sender, announcement);
        return;
    }
    // Start sets hold planes only, so a client that starts after this relay is not told of the
    // missile.
    missiles.received.push_back(info);
    relay(sender, bytes_of(announcement));
}

// Variables over the byte share are kept back, not refused. If A is paid for, B is not and C
// follows for the same plane, C replaces B without being charged, and release_waiting_data later
// sends C alone.
void network_server::game_data_from(int32_t sender, const std::string &text, const std::vector<uint8_t> &payload)
{
    auto in = command_fields(text);
    net_game_data data;
    if (!data.read(in) || !owns(sender, data.net_id) || !has_plane(sender, data.net_id)) {
        log.line(sender, now, "network: client %ld: variables for net id %lu refused\n", static_cast<long>(sender),
                 static_cast<unsigned long>(data.net_id));
        return;
    }
    // Sets the true owner, by which drop_cached and remove_client find the record again.
    data.client_id = sender;
    joined_client &client = joined[sender];
    const auto shared = std::make_shared<const std::vector<uint8_t>>(payload);
    // Newer variables of a plane whose last ones wait take their place: only the newest
    // matter, and they must not pass the waiting ones.
    if (auto waiting = client.waiting.find(data.net_id); waiting != client.waiting.end()) {
        waiting->second = {std::move(data), shared};
        return;
    }
    if (!take_lasting(sender, payload.size())) {
        client.waiting[data.net_id] = {std::move(data), shared};
        return;
    }
    apply_game_data(sender, data, shared);
}

// Hands the variables to three places: the host's world, the cache for clients that start later,
// and the clients started by now. It is called inside a loop over `joined`, which holds because
// send only queues or notes a failure.
void network_server::apply_game_data(int32_t sender, const net_game_data &data, const shared_payload &payload)
{
    game_data_received.push_back(data);
    cache_game_data(data);
    for (const auto &[id, client] : joined) {
        if (id != sender && client.started)
            send(id, payload);
    }
}

void network_server::release_waiting_data()
{
    for (auto &[id, client] : joined) {
        for (auto at = client.waiting.begin(); at != client.waiting.end();) {
            // Ends the turn of this client only. What it cannot pay for yet stays for the next
            // update, and the other clients are still served.
            if (!take_lasting(id, at->second.payload->size()))
                break;
            apply_game_data(id, at->second.data, at->second.payload);
            at = client.waiting.erase(at);
        }
    }
}

// Events with a branch below are checked by their own rules. Any other passes on as it came,
// limited only by the byte share.
void network_server::handle_event(int32_t sender, const std::string &text, const std::vector<uint8_t> &payload)
{
    const std::string body = message_body(text);
    std::istringstream in(body);
    // Numbers are read with a decimal point whatever the global locale is, so "1.5" means the same
    // on every machine.
    in.imbue(std::locale::classic());
    std::string event;
    in >> event;
    bool accepted = true;
    if (event == "plane_set_hp" || event == "respawn") {
        accepted = false;  // the server's own word on hit points and respawns
    } else if (event == "plane_take_damage") {
        unsigned id = 0;
        std::string damage;
        // Both fields must be there: "plane_take_damage 7" without a damage is refused.
        accepted = static_cast<bool>(in >> id >> damage) && is_damage_text(damage);
    } else if (event == "explosion") {
        float v[4] = {};
        // Four finite numbers are needed, so "explosion 1 2 3" fails at the fourth.
        accepted = static_cast<bool>(in >> v[0] >> v[1] >> v[2] >> v[3]) &&
                   std::all_of(std::begin(v), std::end(v), [](float f) { return std::isfinite(f); });
        // Each one lives on every peer as long as its effect is drawn: capped for the sender,
        // and for all clients together.
        event_window::limits all = caps.explosions;
        all.per_second = state_totals::of(peer_count(), caps.explosions.per_second, state_totals::explosions_per_second);
        all.alive = state_totals::of(peer_count(), caps.explosions.alive, state_totals::explosions_alive);
        // The sender's own window is asked first, and the test stops if it refuses, so one
        // client's excess takes no room in the window shared by all.
        if (accepted && (!joined[sender].explosions.admit(now, caps.explosions) || !all_explosions.admit(now, all))) {
            log.line(sender, now,
                     "network: client %ld: explosion dropped: more than %lu a second or %lu at once\n",
                     static_cast<long>(sender), static_cast<unsigned long>(caps.explosions.per_second),
                     static_cast<unsigned long>(caps.explosions.alive));
            return;
        }
    }
    if (!accepted) {
        log.line(sender, now, "network: client %ld: event \"%s\" refused\n", static_cast<long>(sender),
                 printable(body).c_str());
        return;
    }
    // Paid for last, by what is relayed: what the checks above refuse costs nothing.
    if (!take_lasting(sender, payload.size())) {
        refuse_lasting(sender, body);
        return;
    }
    // The host's world gets the body without the command word, while the clients get the payload
    // as it arrived.
    messages_received.push_back(body);
    relay(sender, payload);
}

void network_server::start_client(int32_t id)
{
    // The planes held now, and their variables, go to it in pieces as its connection takes
    // them (see pack), each as it is then. The planes still waiting for the world are
    // announced too: the client was deaf to their relays while it synchronised. The host's
    // planes not yet announced are left to the next send cycle, which announces them to
    // every started client.
    auto it = joined.find(id);
    if (it == joined.end())
        return;
    joined_client &client = it->second;
    for (const auto &e : planes.entries)
        client.start_set.insert(e.net_id);
    for (const auto &i : planes.received)
        client.start_set.insert(i.net_id);
    for (const auto &i : planes.to_send)
        client.start_set.erase(i.net_id);
    // Opens the relays to this client and closes the way to a second start. Nothing is sent here;
    // the next flush_all begins the set.
    client.started = true;
}

// The plane is looked up at the moment of sending, because the tables may have changed since the
// id was put in the set. Its variables follow the announcement, so the client knows the plane
// before they come.
void network_server::announce_start(int32_t id, uint32_t net_id)
{
    const net_plane_info *plane = nullptr;
    for (const auto &e : planes.entries) {
        if (e.net_id == net_id)
            plane = &e;
    }
    for (const auto &i : planes.received) {
        if (i.net_id == net_id)
            plane = &i;
    }
    if (!plane)
        return;  // gone since the start: its removal went to this client already
    send(id, "add_plane " + plane->to_string());
    for (const auto &data : game_data_cache) {
        if (data.net_id == net_id)
            send(id, "game_data " + data.to_string());
    }
}

// Binary states are told from text commands by their first byte. The handlers below use
// `joined[sender]`, which would create a missing client, so the sender must be joined on entry, as
// handle makes sure.
void network_server::handle_joined(int32_t sender, const std::vector<uint8_t> &payload)
{
    if (payload.empty())
        return;
    if (payload[0] == plane_packet_kind || payload[0] == missile_packet_kind) {
        const uint32_t net_id = net_packet_header::read(payload).net_id;
        bool applied = false;
        if (payload[0] == plane_packet_kind) {
            if (net_plane_entry *e = find_plane_entry(net_id); e && e->client_id == sender)
                applied = apply_plane_packet(*e, payload, clock, {&log, sender, now});
        } else {
            if (net_missile_entry *e = find_missile_entry(net_id); e && e->info.client_id == sender)
                applied = apply_missile_packet(*e, payload, clock, {&log, sender, now});
        }
        // Only a state accepted for a record of the sender's own is passed on, so a stale or
        // malformed one stops here.
        if (applied)
            relay_state(sender, payload);
        return;
    }

    const std::string text = payload_text(payload);
    const std::string word = first_word(text);
    if (word == "message") {
        handle_event(sender, text, payload);
    } else if (word == "game_data") {
        game_data_from(sender, text, payload);
    } else if (word == "add_plane") {
        add_plane_from(sender, text);
    } else if (word == "add_missile") {
        add_missile_from(sender, text);
    } else if (word == "remove_plane" || word == "remove_missile") {
        uint32_t id = 0;
        // An id that cannot be read or lies outside the sender's block is ignored without a log
        // line.
        if (!read_command_id(text, id) || !owns(sender, id))
            return;
        // A removal is never refused: it only ends what an announcement let in. One of
        // nothing held is not relayed, so removals cost no more than the announcements.
        size_t erased = 0;
        if (word == "remove_plane") {
            erased += std::erase_if(planes.entries,
                                    [&](const net_plane_entry &e) { return e.net_id == id && e.client_id == sender; });
            erased += std::erase_if(planes.received,
                                    [&](const net_plane_info &i) { return i.net_id == id && i.client_id == sender; });
            drop_cached(sender, id);
            // Variables held back for the plane go as well, or release_waiting_data would later
            // relay them for a plane that no longer exists.
            joined[sender].waiting.erase(id);
        } else {
            erased += std::erase_if(missiles.entries, [&](const net_missile_entry &e) {
                return e.info.net_id == id && e.info.client_id == sender;
            });
            erased += std::erase_if(missiles.received,
                                    [&](const net_missile_info &i) { return i.net_id == id && i.client_id == sender; });
        }
        if (erased)
            relay(sender, payload);
    } else if (word == "sync_time" || word == "start") {
        // A client starts once per connection: the game that ends it also ends the
        // connection. Each start sends the whole plane table and cache.
        joined_client &client = joined[sender];
        // The order is "sync_time", "sync", "start". A "start" straight after joining is refused,
        // while a repeated "sync_time" before the start is allowed and begins the exchange anew.
        if (client.started || (word == "start" && !client.synced)) {
            log.line(sender, now, "network: client %ld: \"%s\" refused: %s\n", static_cast<long>(sender), word.c_str(),
                     client.started ? "it has started" : "no clock synchronisation came before it");
        } else if (word == "sync_time") {
            client.syncing = true;
            client.synced = false;
            send(sender, std::string("ready"));
        } else {
            client.synced = false;
            start_client(sender);
        }
    } else if (text == "sync" && joined[sender].syncing) {
        joined[sender].syncing = false;
        joined[sender].synced = true;
        // The text leaves with the flush that ends the update, so that delay is part of the round
        // trip the client halves.
        send(sender, "time " + std::to_string(clock));
    } else {
        log.line(sender, now, "server received: %s\n", printable(text).c_str());
    }
}

// A message from an id that is in neither table, such as a client dropped earlier in the same
// batch, is ignored. So is anything but "connect" from a pending one, whose time keeps running.
void network_server::handle(const tavo::message &m)
{
    if (joined.count(m.client_id)) {
        handle_joined(m.client_id, m.data);
        return;
    }
    if (pending.count(m.client_id) && payload_text(m.data) == "connect")
        join(m.client_id);
}

void network_server::update()
{
    if (!tcp.state)
        return;
    tcp.update();
    // Set before anything is greeted or handled, as the byte shares, explosion windows and
    // handshake times all measure from it.
    now = platform::milliseconds();
    log.tick(now);
    // Both lists are copied, because the loops over them call back into the TCP server.
    const std::vector<int32_t> accepted = tcp.state->accepted;
    const std::vector<int32_t> lost = tcp.state->lost;
    for (int32_t id : accepted)
        greet(id);
    // Comes after the greetings, so an id in both lists ends up removed. The last messages of a
    // lost client then find it in no table.
    for (int32_t id : lost)
        remove_client(id);
    for (size_t i = 0; i < tcp.message_count(); ++i) {
        handle(tcp.get_message(i));
        // Done after each message, so that a client that failed during one is gone before its next
        // is handled.
        drop_pending_failures();
    }
    // Judged after what has arrived was read: a server slower than the time allowed must not
    // drop a newcomer whose "connect" is waiting in this very update.
    std::vector<int32_t> late;
    // Gathered first, because drop erases from `pending` while this loop walks it.
    for (const auto &[id, since] : pending) {
        if (now - since >= caps.handshake_ms)
            late.push_back(id);
    }
    for (int32_t id : late)
        drop(id, "no handshake in time");
    // After the messages, so newer variables from this update have already replaced the waiting
    // ones, and before the flush, so what is released leaves at once.
    release_waiting_data();
    flush_all();
    // A newcomer's time runs from when its greeting left, not from the start of an update
    // that may have spent long on everyone else first.
    const uint32_t sent = platform::milliseconds();
    for (int32_t id : accepted) {
        if (auto it = pending.find(id); it != pending.end())
            it->second = sent;
    }
}

void network_server::tick(int dt)
{
    clock += static_cast<uint32_t>(dt);
    if (clock - last_send < send_interval_ms)
        return;
    last_send = clock;
    // Cached like those of the clients, so that a client starting later gets the host's variables
    // from announce_start. Data for a plane that cannot be found is left out.
    for (const auto &data : game_data_to_send) {
        if (find_plane(data.net_id))
            cache_game_data(data);
    }
    std::vector<outgoing> cycle;
    for (auto &payload : build_send_cycle(*this)) {
        // Read before the payload is moved into its shared form on the next line.
        const bool state = payload[0] == plane_packet_kind || payload[0] == missile_packet_kind;
        cycle.push_back({std::make_shared<const std::vector<uint8_t>>(std::move(payload)), state});
    }
    // The cycle erased the host's planes its world let go: their variables go with them.
    drop_released_host_data();
    for (const auto &[id, client] : joined) {
        if (!client.started)
            continue;
        for (const auto &out : cycle) {
            // A skipped state does not matter and the loop goes on. A refused announcement or
            // command means the client is lagging, so the rest of the cycle is spared, for this
            // client only.
            if (!send(id, out.payload, out.state) && !out.state)
                break;
        }
    }
    // Sends what was queued and drops the clients marked as failed in the loop above, now that
    // `joined` is no longer being walked.
    flush_all();
}

} // namespace game
