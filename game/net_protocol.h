#pragma once
// The game's messages inside the network frames. A payload's first byte tells its kind:
// 0x80 a plane state packet, 0x81 a missile state packet, anything else a text command of
// blank-separated words, sent without a terminating zero. The record encodings live with
// the records (network_interface.h); this file holds the packet header, the server's
// description text and the small text helpers both endpoints share.

#include "game/network_interface.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace game {

inline constexpr uint8_t plane_packet_kind = 0x80;
inline constexpr uint8_t missile_packet_kind = 0x81;
inline constexpr size_t packet_header_size = 9;
inline constexpr size_t plane_packet_size = 71;
inline constexpr size_t missile_packet_size = 66;
// Every peer owns a block of this many net ids; the host's is [0, net_id_block).
inline constexpr uint32_t net_id_block = 4194303;
// Both sides send their planes, missiles, events and variables at most this often.
inline constexpr uint32_t send_interval_ms = 40;
inline constexpr int protocol_version = 2;

struct net_packet_header {
    uint8_t kind = 0;
    uint32_t time = 0;    // the sender's network clock, ms
    uint32_t net_id = 0;

    // Grows `packet` to at least the header and writes it at the start.
    void write(std::vector<uint8_t> &packet) const;
    // Fields the packet is too short to hold read as 0.
    static net_packet_header read(const std::vector<uint8_t> &packet);
};

// The parsed description a server greets every connection with.
struct server_info {
    int version = 0;
    std::string server_name;
    std::string game_mode;
    std::string location;
    int players = 0;
    int max_players = 0;

    // "Kestrune server version N key value ... end"; "version" must come first, unknown keys
    // skip one word, and a text without "end" is refused.
    static bool parse(const std::string &text, server_info &out);
};

// The description text of a server with these settings.
std::string server_description(const std::string &server_name, const std::string &game_mode,
                               const std::string &location, int max_players);

// Whether every float of the state is finite (a peer's NaN must not reach the world).
bool is_finite(const net_plane &state);
bool is_finite(const net_missile &state);

// A payload read as text of exactly its length.
std::string payload_text(const std::vector<uint8_t> &payload);
// The first blank-separated word of a text command, leading white space skipped.
std::string first_word(const std::string &text, size_t *end = nullptr);
// What "message" carries: the rest of the text after the command word, up to the first
// line feed.
std::string message_body(const std::string &text);
// The fields after the command word, as a stream of the "C" locale.
std::istringstream command_fields(const std::string &text);
// The unsigned number after the command word ("remove_plane 17"); false when there is none.
bool read_command_id(const std::string &text, uint32_t &id);
// A plane-damage text: a whole decimal number from 1 to 2^31-1, nothing else.
bool is_damage_text(const std::string &field);
// The same check, giving the number when it holds.
bool read_damage_text(const std::string &field, int32_t &damage);

} // namespace game
