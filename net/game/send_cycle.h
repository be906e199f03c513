#pragma once
// One send cycle of an endpoint, as payloads in wire order: the new planes, then the state
// or removal of each own plane, the same for missiles, the queued world events, the queued
// plane variables. Building it empties the queues and erases the own entries the world has
// let go; the client sends the payloads to its server, the server to each started client.

#include "game/network_interface.h"
#include "net/game/peer_limits.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game {

std::vector<std::vector<uint8_t>> build_send_cycle(network_interface &net);

// Where a refused packet is told: the sending peer's share of the log, at `now` (ms). With
// no log it is refused silently.
struct packet_log {
    peer_log *log = nullptr;
    int32_t peer = 0;
    uint32_t now = 0;
};

// Applying a received state packet to a remote record: decoded into a copy, refused when a
// float is not finite or the receiver's clock is behind the record's newest state (compared
// by difference, so that it holds across the clock's wrap; a `last_time` of 0 is no state
// yet), otherwise moved on to the receiver's clock (position += velocity * (clock - time))
// and stored.
bool apply_plane_packet(net_plane_entry &entry, const std::vector<uint8_t> &packet, uint32_t clock,
                        const packet_log &log = {});
bool apply_missile_packet(net_missile_entry &entry, const std::vector<uint8_t> &packet, uint32_t clock,
                          const packet_log &log = {});

// A peer's text for the log: at most 200 bytes, control bytes shown as "?".
std::string printable(const std::string &text);

} // namespace game
