#pragma once
// One send cycle of an endpoint, as payloads in wire order: the new planes, then the state
// or removal of each own plane, the same for missiles, the queued world events, the queued
// plane variables. Building it empties the queues and erases the own entries the world has
// let go; the client sends the payloads to its server, the server to each started client.

#include "game/network_interface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game {

std::vector<std::vector<uint8_t>> build_send_cycle(network_interface &net);

// Applying a received state packet to a remote record: decoded into a copy, refused when a
// float is not finite or the packet is older than the record's newest state, otherwise
// moved on to the receiver's clock (position += velocity * (clock - time)) and stored.
bool apply_plane_packet(net_plane_entry &entry, const std::vector<uint8_t> &packet, uint32_t clock);
bool apply_missile_packet(net_missile_entry &entry, const std::vector<uint8_t> &packet, uint32_t clock);

// A peer's text for the log: at most 200 bytes, control bytes shown as "?".
std::string printable(const std::string &text);

} // namespace game
