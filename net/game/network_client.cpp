/*
 * Runs the client's side of a multiplayer game over one TCP connection: a blocking handshake, a
 * clock synchronisation, then updates that sort what arrives into the tables and queues the world
 * reads. connect must succeed before start, and start sets the clock that update and tick carry
 * on. Announced planes and missiles pass through admit, which judges them by counts rebuilt from
 * the tables at most once an update. A breach closes the socket, and the loop in update ends when
 * it sees that. tick advances the clock and sends the own state once the interval has passed.
 */
#include "net/game/network_client.h"

#include "engine/log/log.h"
#include "game/world.h"
#include "net/address.h"
#include "net/app_protocol.h"
#include "net/game/send_cycle.h"
#include "net/server_tcp.h"
#include "platform/clock.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace game {

namespace {

// The match is exact and case-sensitive: "DM" or an empty mode is refused. A mode added to the
// game must be added here too, or the handshake turns its servers away.
bool known_mode(const std::string &mode)
{
    return mode == "dm" || mode == "tdm" || mode == "ff";
}

// A server holds at most this many connections (each a peer) when it sets no player limit.
constexpr size_t most_peers = tavo::server_tcp::default_max_connections + 1;

} // namespace

network_client::~network_client()
{
    disconnect();
}

// Closes the socket so that a failed attempt leaves no held connection, which would make the next
// connect return false at once. The constant false lets callers write `return fail_connect(...)`.
bool network_client::fail_connect(const char *text)
{
    tcp.close();
    error = text;
    return false;
}

// Two messages make the handshake: the description, answered with "connect", and then "connected"
// with an id and a base. `described` tells which of them is due. For example, "connected 3 5000"
// makes this client 3 and its first net id 5000.
network_client::reply network_client::handle_handshake(const std::vector<uint8_t> &payload, bool &described)
{
    const std::string text = payload_text(payload);
    if (!described) {
        // Starts from a blank record, so nothing of a server described earlier remains in it.
        info = server_info{};
        if (!server_info::parse(text, info)) {
            fail_connect("Invalid server response");
            return reply::refused;
        }
        // Tested before the mode and location, so a server of another version is reported as that
        // even when its other fields would not pass either.
        if (info.version != protocol_version) {
            fail_connect("Incompatible server version");
            // Appended after fail_connect, which overwrites the whole error text.
            if (info.version > protocol_version)
                error += ", please update";
            return reply::refused;
        }
        // The menu shows these and loads the location by name: a server must not make it
        // open any other file.
        if (!known_mode(info.game_mode) || !is_valid_name(info.location.c_str())) {
            zuk_log::log_printf("network: the server's game mode \"%s\" or location \"%s\" is not one we play\n",
                                printable(info.game_mode).c_str(), printable(info.location).c_str());
            fail_connect("Invalid server response");
            return reply::refused;
        }
        tcp.send_message(std::string("connect"));
        described = true;
        return reply::none;
    }
    // Any other word here ends the attempt, the "max_players_limit" of a full server included.
    if (first_word(text) != "connected") {
        fail_connect("Invalid server response");
        return reply::refused;
    }
    auto in = command_fields(text);
    unsigned id = 0, base = 0;
    if (!(in >> id >> base)) {
        fail_connect("Invalid server response");
        return reply::refused;
    }
    // Tells own records from those of others later: handle ignores state packets for entries with
    // this id, and count_tables leaves them out of `owners`.
    client_id = static_cast<int>(id);
    next_net_id = base;
    return reply::accepted;
}

bool network_client::connect(const char *address, uint16_t port)
{
    if (!address || is_connected())
        return false;
    error.clear();
    tcp.protocol = &tavo::get_simple_protocol();
    const tavo::address to = tavo::address::from_string(address);
    if (!tcp.connect(to, port, {tavo::default_buffer_size, tavo::default_buffer_size}))
        return fail_connect("Unable to connect");

    // Lives across the attempts, because the two handshake messages may come in different updates.
    bool described = false;
    for (int attempt = 0; attempt < connect_attempts; ++attempt) {
        tcp.update();
        for (size_t i = 0; i < tcp.message_count(); ++i) {
            const reply r = handle_handshake(tcp.get_message(i), described);
            if (r == reply::accepted)
                return true;
            if (r == reply::refused)
                return false;
        }
        // Looked at only after the batch was read, so an answer that arrived just before the close
        // is still judged.
        if (!is_connected())
            return fail_connect("Invalid server response");
        platform::sleep_ms(static_cast<unsigned>(attempt_sleep_ms));
    }
    return fail_connect("Connection timed out");
}

// Messages that `match` does not take are dropped, so this suits only the time before the game
// starts, when the server relays nothing to this client.
template <typename Match> bool network_client::wait_for(Match match)
{
    const uint32_t since = platform::milliseconds();
    while (is_connected()) {
        tcp.update();
        for (size_t i = 0; i < tcp.message_count(); ++i) {
            if (match(payload_text(tcp.get_message(i))))
                return true;
        }
        // The unsigned difference stays right when the millisecond counter wraps: from 4294967290
        // to 4 is 10 ms.
        if (platform::milliseconds() - since >= static_cast<uint32_t>(sync_time_limit_ms))
            return false;
        platform::sleep_ms(1);
    }
    return false;
}

// Makes two round trips: "sync_time" is answered by "ready", then "sync" by "time" and the
// server's clock. Only the second is measured, from t0 to t1. The server refuses a "start" that no
// such exchange came before.
bool network_client::start()
{
    if (!is_connected())
        return false;
    tcp.send_message(std::string("sync_time"));
    uint32_t server_clock = 0;
    bool answered = wait_for([](const std::string &text) { return text == "ready"; });
    const uint32_t t0 = platform::milliseconds();
    if (answered) {
        tcp.send_message(std::string("sync"));
        answered = wait_for([&](const std::string &text) {
            if (first_word(text) != "time")
                return false;
            auto in = command_fields(text);
            unsigned value = 0;
            in >> value;
            server_clock = value;
            return true;
        });
    }
    if (!answered) {
        // Read before disconnect, which closes the connection and would make a silent server look
        // like a lost one.
        const bool lost = !is_connected();
        zuk_log::log_printf("network: %s during the clock synchronisation\n",
                            lost ? "the server was lost" : "the server did not answer");
        disconnect();
        error = lost ? "Connection lost" : "Server did not answer";
        return false;
    }
    const uint32_t t1 = platform::milliseconds();
    // The answer is taken to have spent half the round trip on its way. With t0 = 1000, t1 = 1040
    // and a server clock of 5000, the clock becomes 5020.
    clock = synced_clock = server_clock + (t1 - t0) / 2;
    synced_at = t1;
    before_first_step = true;
    tcp.send_message(std::string("start"));
    return true;
}

// The number comes from the server's own description, so it is clamped: 8 gives 8, while 0, a
// negative or a huge one gives `most_peers`.
size_t network_client::peer_limit() const
{
    // The host and every client count; this one among them.
    return info.max_players > 0 ? std::min(static_cast<size_t>(info.max_players), most_peers) : most_peers;
}

// Closes without the "disconnect" word. Messages already in the batch are still handled, but
// update receives no more.
void network_client::refuse_server(const char *why, uint32_t net_id)
{
    zuk_log::log_printf("network: the server sent %s (net id %lu); leaving it\n", why, static_cast<unsigned long>(net_id));
    tcp.close();
    error = "Invalid server response";
}

// Counts both the entries and the announcements still waiting in `received`. Own records go into
// the id sets but not into `owners`: with two own planes and three of client 5, `plane_ids` holds
// five ids and `owners` only client 5 with three planes.
void network_client::count_tables()
{
    if (counted)
        return;
    counted = true;
    owners.clear();
    plane_ids.clear();
    missile_ids.clear();
    auto plane = [&](const net_plane_info &i) {
        plane_ids.insert(i.net_id);
        if (i.client_id != client_id)
            ++owners[i.client_id].planes;
    };
    auto missile = [&](const net_missile_info &i) {
        missile_ids.insert(i.net_id);
        if (i.client_id != client_id)
            ++owners[i.client_id].missiles;
    };
    for (const auto &e : planes.entries)
        plane(e);
    for (const auto &i : planes.received)
        plane(i);
    for (const auto &e : missiles.entries)
        missile(e.info);
    for (const auto &i : missiles.received)
        missile(i);
}

// An owner not found is this client itself or one with nothing counted, and is passed over. The
// test for zero keeps the unsigned count from wrapping to a huge value.
void network_client::forget_one(int32_t owner, size_t owner_count::*what)
{
    auto at = owners.find(owner);
    if (at == owners.end())
        return;
    if (at->second.*what > 0)
        --(at->second.*what);
    // A peer that holds nothing here any more no longer counts toward the player limit.
    if (at->second.planes == 0 && at->second.missiles == 0)
        owners.erase(at);
}

// A record is counted only after every check has passed. With a limit of 8, a seventh other owner
// is let in (6 + 1 < 8) and an eighth is refused (7 + 1 >= 8). An owner already counted skips that
// test.
bool network_client::admit(const record_kind &kind, uint32_t net_id, int32_t owner)
{
    count_tables();
    std::unordered_set<uint32_t> &ids = this->*kind.ids;
    if (ids.count(net_id)) {
        refuse_server(kind.announced_twice, net_id);
        return false;
    }
    // `ids` includes this client's own records, so they use up part of the total as well.
    if (ids.size() >= state_totals::of(peer_limit(), caps.*kind.cap, kind.ceiling)) {
        refuse_server(kind.too_many, net_id);
        return false;
    }
    // Every other peer may own records: all but this one.
    if (!owners.count(owner) && owners.size() + 1 >= peer_limit()) {
        refuse_server(kind.too_many_peers, net_id);
        return false;
    }
    size_t &held = owners[owner].*kind.held;
    if (held >= caps.*kind.cap) {
        refuse_server(kind.too_many_of_one_peer, net_id);
        return false;
    }
    ++held;
    ids.insert(net_id);
    return true;
}

// The values follow the order of the fields in record_kind. The four texts share one type, so
// swapping two of them would compile and log the wrong reason.
const network_client::record_kind network_client::plane_kind = {
    &network_client::plane_ids, &owner_count::planes, &limits::planes, state_totals::planes,
    "a plane it had announced already", "planes of more peers than its player limit",
    "more planes of one peer than a server takes", "more planes than a server holds"};
const network_client::record_kind network_client::missile_kind = {
    &network_client::missile_ids, &owner_count::missiles, &limits::missiles, state_totals::missiles,
    "a missile it had announced already", "missiles of more peers than its player limit",
    "more missiles of one peer than a server takes", "more missiles than a server holds"};

// Other events pass untouched. One over the cap is only dropped and logged, and the connection
// stays, unlike a breach found by admit.
bool network_client::admit_explosion(const std::string &body)
{
    if (first_word(body) != "explosion")
        return true;
    // The server relays the explosions of every peer, each capped on its side as here, and
    // all of them within the totals.
    event_window::limits all = caps.explosions;
    all.per_second = state_totals::of(peer_limit(), caps.explosions.per_second, state_totals::explosions_per_second);
    all.alive = state_totals::of(peer_limit(), caps.explosions.alive, state_totals::explosions_alive);
    if (explosions.admit(now, all))
        return true;
    log.line(0, now, "network: explosion dropped: more than %lu a second or %lu at once from the server\n",
             static_cast<unsigned long>(all.per_second), static_cast<unsigned long>(all.alive));
    return false;
}

// Also used by start when it fails, so it must work on a connection already lost: the state is
// cleared either way, and the goodbye goes out only while connected.
void network_client::disconnect()
{
    counted = false;
    explosions = {};
    log.clear();
    planes.entries.clear();
    planes.received.clear();
    planes.to_send.clear();
    if (is_connected()) {
        tcp.send_message(std::string("disconnect"));
        tcp.close();
    }
}

void network_client::handle(const std::vector<uint8_t> &payload)
{
    if (payload.empty())
        return;
    // Means something only for the two binary kinds; the text commands below do not use it.
    const uint32_t net_id = net_packet_header::read(payload).net_id;
    if (payload[0] == plane_packet_kind) {
        // A packet for an id without an entry, or for an own plane, is dropped silently: this side
        // alone moves its own planes.
        if (net_plane_entry *e = find_plane_entry(net_id); e && e->client_id != client_id)
            apply_plane_packet(*e, payload, clock, {&log, 0, now});
        return;
    }
    if (payload[0] == missile_packet_kind) {
        if (net_missile_entry *e = find_missile_entry(net_id); e && e->info.client_id != client_id)
            apply_missile_packet(*e, payload, clock, {&log, 0, now});
        return;
    }

    const std::string text = payload_text(payload);
    const std::string word = first_word(text);
    if (word == "message") {
        std::string body = message_body(text);
        if (admit_explosion(body))
            messages_received.push_back(std::move(body));
    } else if (word == "game_data") {
        auto in = command_fields(text);
        net_game_data data;
        if (data.read(in))
            game_data_received.push_back(std::move(data));
    } else if (word == "add_plane") {
        auto in = command_fields(text);
        net_plane_info plane;
        plane.read(in);
        // Checked before admit, so a plane with a bad name is skipped without being counted and
        // without leaving the server.
        if (!is_valid_name(plane.name.c_str()))
            log.line(0, now, "network: plane with the aircraft id \"%s\" refused\n", printable(plane.name).c_str());
        else if (admit(plane_kind, plane.net_id, plane.client_id))
            planes.received.push_back(std::move(plane));
    } else if (word == "add_missile") {
        auto in = command_fields(text);
        net_missile_info missile;
        missile.read(in);
        if (admit(missile_kind, missile.net_id, missile.client_id))
            missiles.received.push_back(missile);
    } else if (word == "remove_plane") {
        uint32_t id = 0;
        if (read_command_id(text, id)) {
            // An announcement that came in the same update goes too, or it would leave a ghost.
            auto gone = [&](const net_plane_info &i) {
                if (i.net_id != id)
                    return false;
                if (counted)
                    forget_one(i.client_id, &owner_count::planes);
                return true;
            };
            std::erase_if(planes.entries, gone);
            std::erase_if(planes.received, gone);
            // Frees the id, so that the server may announce it again within the same update.
            plane_ids.erase(id);
        }
    } else if (word == "remove_missile") {
        uint32_t id = 0;
        if (read_command_id(text, id)) {
            auto gone = [&](const net_missile_info &i) {
                if (i.net_id != id)
                    return false;
                if (counted)
                    forget_one(i.client_id, &owner_count::missiles);
                return true;
            };
            std::erase_if(missiles.entries, [&](const net_missile_entry &e) { return gone(e.info); });
            std::erase_if(missiles.received, gone);
            missile_ids.erase(id);
        }
    } else if (word == "disconnect") {
        tcp.close();
    } else {
        log.line(0, now, "client received: %s\n", printable(text).c_str());
    }
}

void network_client::follow_wall_clock()
{
    // Worked out afresh from the synchronised pair, so calls from both update and tick do not add
    // the time twice. A clock of 5020 set at 1040 reads 7020 at 3040.
    if (before_first_step)
        clock = synced_clock + (platform::milliseconds() - synced_at);
}

void network_client::update()
{
    follow_wall_clock();
    tcp.update();
    now = platform::milliseconds();
    log.tick(now);
    // The world changes the tables between updates: they are counted afresh when needed.
    counted = false;
    // What has arrived is taken for up to `drain_ms`, a receive at a time: one receive an
    // update would fall behind a busy server and let its buffers fill.
    for (;;) {
        const size_t taken = tcp.message_count();
        for (size_t i = 0; i < taken; ++i)
            handle(tcp.get_message(i));
        // The time is checked between batches only, so a batch once received is handled whole.
        if (taken == 0 || !is_connected() || platform::milliseconds() - now >= drain_ms)
            break;
        tcp.update();
    }
}

void network_client::tick(int dt)
{
    // The first step takes the wall clock and leaves `dt` out, since that time is already in it.
    // Later steps add game time alone.
    if (before_first_step) {
        follow_wall_clock();
        before_first_step = false;
    } else {
        clock += static_cast<uint32_t>(dt);
    }
    if (clock - last_send < send_interval_ms)
        return;
    // Set to the clock rather than moved on by the interval: with an interval of 40 ms and steps
    // of 16 ms, cycles go out every 48 ms.
    last_send = clock;
    for (const auto &payload : build_send_cycle(*this))
        tcp.send_message(payload.data(), payload.size());
}

} // namespace game
