// The encodings of the game's network messages.
//
// State packets, little-endian, no padding:
//   0  kind (0x80 plane, 0x81 missile)   1  time u32   5  net id u32
//   plane  : 9 pos[3]  21 vel[3]  33 rot[4]  49 controls[3]  61 throttle  65 brake
//            69 gun u8  70 special_firing u8                          (71 bytes)
//   missile: 9 pos[3]  21 vel[3]  33 rot[4]  49 dir[3]  61 target u32  65 engine u8 (66)
//            (the target's net id, or ffffffff, the -1 of older peers, for none)
// Reads go through the bounded reader: a short packet reads its missing fields as zero,
// surplus bytes are ignored. Nothing is trusted here beyond the layout: whether the floats
// are finite and whether the ids belong to the sender is for the endpoints to check.

#include "game/net_protocol.h"

#include "engine/memory/memory_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <locale>
#include <sstream>

namespace game {

namespace {

// Writes fields one after another from `offset` on. The vector has to have its full size before
// the first write, because the writer indexes into it and does not grow it. It keeps a reference,
// so the vector must outlive it.
class packet_writer {
public:
    packet_writer(std::vector<uint8_t> &bytes, size_t offset) : bytes(bytes), offset(offset) {}
    void u8(uint8_t v) { bytes[offset++] = v; }
    void u32(uint32_t v)
    {
        // The lowest byte goes first whatever the machine's own order is: 0x01020304 is stored as
        // 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            bytes[offset++] = static_cast<uint8_t>(v >> (8 * i));
    }
    void f32(float v)
    {
        // The bit pattern is sent, not a converted value, so floats share the byte order of u32.
        // Copying with memcpy avoids the undefined behaviour of reading a float through an integer
        // pointer.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    // N comes from the array's type, so lengthening an array in a record shifts the fields after
    // it and calls for a new packet size constant.
    template <size_t N> void floats(const float (&v)[N])
    {
        for (float f : v)
            f32(f);
    }

private:
    std::vector<uint8_t> &bytes;
    size_t offset;
};

template <size_t N> void read_floats(zuk_memory::memory_reader &in, float (&v)[N])
{
    for (float &f : v)
        f = in.read_float();
}

template <size_t N> bool all_finite(const float (&v)[N])
{
    for (float f : v) {
        if (!std::isfinite(f))
            return false;
    }
    return true;
}

// The fields both packets begin with.
template <typename State> void write_motion(packet_writer &out, const State &s)
{
    // These take 12, 12 and 16 bytes after the 9 of the header, so the fields special to a kind
    // begin at 49. read_motion has to keep the same order.
    out.floats(s.pos);
    out.floats(s.vel);
    out.floats(s.rot);
}

template <typename State> void read_motion(zuk_memory::memory_reader &in, State &s)
{
    read_floats(in, s.pos);
    read_floats(in, s.vel);
    read_floats(in, s.rot);
}

std::istringstream text_stream(const std::string &text)
{
    std::istringstream in(text);
    // The classic locale keeps a global locale with digit grouping from changing how numbers are
    // parsed.
    in.imbue(std::locale::classic());
    return in;
}

} // namespace

void net_packet_header::write(std::vector<uint8_t> &packet) const
{
    // Only grows, never shrinks: a 71-byte plane packet keeps its record behind the header. Byte 0
    // is overwritten too, so `kind` must match the record already in the packet.
    if (packet.size() < packet_header_size)
        packet.resize(packet_header_size);
    packet_writer out(packet, 0);
    out.u8(kind);
    out.u32(time);
    out.u32(net_id);
}

net_packet_header net_packet_header::read(const std::vector<uint8_t> &packet)
{
    zuk_memory::memory_reader in(packet.data(), packet.size());
    net_packet_header h;
    h.kind = in.read_uint8();
    h.time = in.read_uint32();
    h.net_id = in.read_uint32();
    return h;
}

void net_plane::write(std::vector<uint8_t> &packet) const
{
    // The assign wipes the whole packet, header included, so the header's time and id have to be
    // written after this call, not before.
    packet.assign(plane_packet_size, 0);
    packet[0] = plane_packet_kind;
    packet_writer out(packet, packet_header_size);
    write_motion(out, *this);
    out.floats(controls);
    out.f32(throttle);
    out.f32(brake);
    out.u8(gun ? 1 : 0);
    out.u8(special_firing ? 1 : 0);
}

bool net_plane::read(const std::vector<uint8_t> &packet)
{
    // The kind is checked before anything is assigned, which is what leaves the record unchanged
    // on a refusal.
    if (packet.empty() || packet[0] != plane_packet_kind)
        return false;
    zuk_memory::memory_reader in(packet.data(), packet.size());
    // Time and net id are skipped here; a caller gets them from net_packet_header::read on the
    // same packet. `local` is not on the wire and keeps its value.
    in.skip(packet_header_size);
    read_motion(in, *this);
    read_floats(in, controls);
    throttle = in.read_float();
    brake = in.read_float();
    gun = in.read_uint8() != 0;
    special_firing = in.read_uint8() != 0;
    return true;
}

void net_missile::write(std::vector<uint8_t> &packet) const
{
    packet.assign(missile_packet_size, 0);
    packet[0] = missile_packet_kind;
    packet_writer out(packet, packet_header_size);
    write_motion(out, *this);
    out.floats(dir);
    // The id goes out as it stands, so no_net_id becomes four ff bytes.
    out.u32(target_net_id);
    out.u8(engine ? 1 : 0);
}

bool net_missile::read(const std::vector<uint8_t> &packet)
{
    if (packet.empty() || packet[0] != missile_packet_kind)
        return false;
    zuk_memory::memory_reader in(packet.data(), packet.size());
    in.skip(packet_header_size);
    read_motion(in, *this);
    read_floats(in, dir);
    target_net_id = in.read_uint32();
    engine = in.read_uint8() != 0;
    return true;
}

bool is_finite(const net_plane &s)
{
    // Checks finiteness only, not ranges or whether `rot` has unit length. A float added to the
    // record has to be added here as well.
    return all_finite(s.pos) && all_finite(s.vel) && all_finite(s.rot) && all_finite(s.controls) &&
           std::isfinite(s.throttle) && std::isfinite(s.brake);
}

bool is_finite(const net_missile &s)
{
    return all_finite(s.pos) && all_finite(s.vel) && all_finite(s.rot) && all_finite(s.dir);
}

std::string net_plane_info::to_string() const
{
    // The id is written unsigned, so a client id of -1 goes out as 4294967295 and the cast in read
    // turns it back into -1. Both names must be free of blanks, since read splits the fields at
    // white space.
    return std::to_string(static_cast<unsigned>(client_id)) + ' ' + std::to_string(net_id) + ' ' + name + ' ' +
           player_name + ' ' + std::to_string(colour);
}

bool net_plane_info::read(std::istream &in)
{
    // Read into a local first: a failed extraction can store 0 in its target, and this way
    // `client_id` keeps its old value.
    unsigned id = 0;
    if (!(in >> id))
        return false;
    client_id = static_cast<int>(id);
    return static_cast<bool>(in >> net_id >> name >> player_name >> colour);
}

std::string net_missile_info::to_string() const
{
    return std::to_string(static_cast<unsigned>(client_id)) + ' ' + std::to_string(plane_net_id) + ' ' +
           std::to_string(net_id) + (special ? " 1" : " 0");
}

bool net_missile_info::read(std::istream &in)
{
    unsigned id = 0;
    if (!(in >> id))
        return false;
    client_id = static_cast<int>(id);
    // A bool is extracted as a number, so `special` has to be 0 or 1; another number fails the
    // read.
    return static_cast<bool>(in >> plane_net_id >> net_id >> special);
}

std::string net_game_data::to_string() const
{
    // Gives for example "3 17 hp{100}mode{2}". The braces are the only separators between pairs,
    // so blanks inside a value survive.
    std::string text = std::to_string(static_cast<unsigned>(client_id)) + ' ' + std::to_string(net_id) + ' ';
    for (const auto &[key, value] : values)
        text += key + '{' + value + '}';
    return text;
}

bool net_game_data::read(std::istream &in)
{
    unsigned id = 0;
    if (!(in >> id))
        return false;
    client_id = static_cast<int>(id);
    if (!(in >> net_id))
        return false;
    // Takes the single blank after the net id, which would otherwise become the first character of
    // the first key.
    in.get();
    std::string key, value;
    // getline also succeeds when it runs into the end without finding its delimiter; the eof tests
    // drop such a piece. "hp{100}mode{2" yields only hp, and the result is still true.
    while (std::getline(in, key, '{') && !in.eof() && std::getline(in, value, '}') && !in.eof()) {
        // Pairs are appended to what `values` already holds, and those count towards the limit.
        // Starting empty, the 65th complete pair returns false with the first 64 kept.
        if (values.size() == max_values)
            return false;
        values.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

bool server_info::parse(const std::string &text, server_info &out)
{
    static const std::string banner = "Kestrune server";
    if (text.compare(0, banner.size(), banner) != 0)
        return false;
    // One separator after the banner is skipped. The size test covers a text that is the banner
    // alone, where substr would start past the end and throw.
    auto in = text_stream(text.size() > banner.size() ? text.substr(banner.size() + 1) : std::string());
    std::string word;
    // Fields go straight into `out`, so a false result can leave it partly filled. The version is
    // read but not compared with protocol_version here.
    if (!(in >> word) || word != "version" || !(in >> out.version))
        return false;
    // A value that does not parse, such as letters after "players", puts the stream in a failed
    // state, which ends the loop and refuses the text. When a key comes twice the later value
    // stays.
    while (in >> word) {
        if (word == "end")
            return true;
        if (word == "server_name")
            in >> out.server_name;
        else if (word == "game_mode")
            in >> out.game_mode;
        else if (word == "location")
            in >> out.location;
        else if (word == "players")
            in >> out.players;
        else if (word == "max_players")
            in >> out.max_players;
        else
            in >> word;
    }
    return false;
}

std::string server_description(const std::string &server_name, const std::string &game_mode,
                               const std::string &location, int max_players)
{
    // Each text value has to be one nonempty word, because parse takes keys and values alternately
    // with >>. The player count is the literal 1.
    return "Kestrune server version " + std::to_string(protocol_version) + " server_name " + server_name +
           " game_mode " + game_mode + " location " + location + " players 1 max_players " +
           std::to_string(max_players) + " end";
}

std::string payload_text(const std::vector<uint8_t> &payload)
{
    return std::string(payload.begin(), payload.end());
}

std::string first_word(const std::string &text, size_t *end)
{
    // The same characters the classic locale counts as white space, so this splits words where the
    // >> of command_fields does.
    static const char *blanks = " \t\n\v\f\r";
    const size_t start = text.find_first_not_of(blanks);
    if (start == std::string::npos) {
        // The end is set even when there is no word, so callers can pass it to substr and get an
        // empty text.
        if (end)
            *end = text.size();
        return {};
    }
    size_t stop = text.find_first_of(blanks, start);
    if (stop == std::string::npos)
        stop = text.size();
    if (end)
        *end = stop;
    // For "  remove_plane 17", start is 2 and stop is 14, the position of the blank before the
    // number.
    return text.substr(start, stop - start);
}

std::string message_body(const std::string &text)
{
    size_t end = 0;
    first_word(text, &end);
    const size_t line_end = text.find('\n', end);
    // The blank after the command word is part of the result: "message hi" gives " hi".
    return text.substr(end, line_end == std::string::npos ? std::string::npos : line_end - end);
}

std::istringstream command_fields(const std::string &text)
{
    size_t end = 0;
    first_word(text, &end);
    return text_stream(text.substr(end));
}

bool read_command_id(const std::string &text, uint32_t &id)
{
    auto in = command_fields(text);
    unsigned value = 0;
    // Whatever follows the number is ignored. A number too large for `unsigned` fails, and `id` is
    // then left alone.
    if (!(in >> value))
        return false;
    id = value;
    return true;
}

bool read_damage_text(const std::string &field, int32_t &damage)
{
    // from_chars would accept a leading minus, so the first character must be a digit; this also
    // keeps the empty text from being indexed.
    if (field.empty() || field[0] < '0' || field[0] > '9')
        return false;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // Three refusals: 2147483648 overflows, "12x" stops before the end, and "0" is below 1. "007"
    // passes as 7.
    if (error != std::errc() || end != field.data() + field.size() || value < 1)
        return false;
    damage = value;
    return true;
}

bool is_damage_text(const std::string &field)
{
    int32_t damage = 0;
    return read_damage_text(field, damage);
}

} // namespace game
