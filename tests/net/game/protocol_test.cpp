/*
 * Pins down the game's wire formats: the binary state packets of planes and missiles, and the text
 * used for records, server descriptions, damage and commands. The tests either write a record and
 * read it back into a fresh one, or feed hand-made input to a reader and check its result and what
 * it left in the fields. Two helpers serve the binary tests, one filling a plane and one picking a
 * float out of raw bytes. Each test builds its own data, so none depends on another having run.
 */
#include "game/net_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

// The rotation is deliberately not of unit length here (its squares sum to 1.125), so a round trip
// that returns the same bits also shows that the numbers are not normalised on the way.
game::net_plane sample_plane()
{
    game::net_plane p;
    for (int i = 0; i < 3; ++i) {
        p.pos[i] = 100.0f + i;
        p.vel[i] = -10.0f * i;
        p.controls[i] = 0.25f * i;
    }
    p.rot[0] = 0.5f;
    p.rot[1] = -0.5f;
    p.rot[2] = 0.25f;
    p.rot[3] = 0.75f;
    p.throttle = 0.9f;
    p.brake = 0.1f;
    p.gun = true;
    p.special_firing = true;
    return p;
}

// Copies the bytes instead of casting the pointer, because offsets such as 9 and 33 are not
// aligned for a float. There is no bounds check: offset + 4 must not exceed the size.
float float_at(const std::vector<uint8_t> &bytes, size_t offset)
{
    float f;
    std::memcpy(&f, bytes.data() + offset, 4);
    return f;
}

} // namespace

// The offsets are written as plain numbers so that a change of layout fails here. The header takes
// bytes 0 to 8, position starts at 9, rotation at 33, throttle at 61, and the two flags fill the
// last bytes, 69 and 70, of the 71.
TEST(game_protocol, plane_packet_layout_and_round_trip)
{
    const game::net_plane p = sample_plane();
    std::vector<uint8_t> packet;
    p.write(packet);
    // Goes over the first nine bytes that p.write already put in place, so the size stays the
    // same. The kind is taken from the packet itself and handed back unchanged.
    game::net_packet_header{packet[0], 0x01020304u, 0xa0b0c0d0u}.write(packet);
    ASSERT_EQ(packet.size(), game::plane_packet_size);
    EXPECT_EQ(packet[0], 0x80);
    // Numbers go low byte first: 0x01020304 is stored as 04 03 02 01 in bytes 1 to 4, and the net
    // id follows with its low byte d0 at 5.
    EXPECT_EQ(packet[1], 0x04);
    EXPECT_EQ(packet[4], 0x01);
    EXPECT_EQ(packet[5], 0xd0);
    EXPECT_EQ(float_at(packet, 9), 100.0f);
    EXPECT_EQ(float_at(packet, 33), 0.5f);
    EXPECT_EQ(float_at(packet, 61), 0.9f);
    EXPECT_EQ(packet[69], 1);
    EXPECT_EQ(packet[70], 1);

    const auto h = game::net_packet_header::read(packet);
    EXPECT_EQ(h.kind, 0x80);
    EXPECT_EQ(h.time, 0x01020304u);
    EXPECT_EQ(h.net_id, 0xa0b0c0d0u);

    game::net_plane back;
    ASSERT_TRUE(back.read(packet));
    EXPECT_EQ(std::memcmp(back.pos, p.pos, sizeof p.pos), 0);
    EXPECT_EQ(std::memcmp(back.rot, p.rot, sizeof p.rot), 0);
    EXPECT_EQ(back.brake, p.brake);
    EXPECT_TRUE(back.gun);
    EXPECT_TRUE(back.special_firing);
}

// A kind byte is enough for the read to succeed, and a field whose bytes are not all there becomes
// zero. At 64 bytes the throttle, which needs bytes 61 to 64, lacks its last one and reads 0,
// while the rotation, complete at byte 48, is intact.
TEST(game_protocol, short_plane_packets_read_missing_fields_as_zero)
{
    std::vector<uint8_t> full;
    sample_plane().write(full);
    struct sample {
        size_t size;
        bool special;
        float rot_w;
        float throttle;
    };
    // 70: only the last flag is missing; 9: the header alone, every field zero.
    for (const sample s : {sample{71, true, 0.75f, 0.9f}, sample{70, false, 0.75f, 0.9f}, sample{64, false, 0.75f, 0.0f},
                           sample{9, false, 0.0f, 0.0f}, sample{1, false, 0.0f, 0.0f}}) {
        SCOPED_TRACE(s.size);
        std::vector<uint8_t> packet(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(s.size));
        game::net_plane p;
        ASSERT_TRUE(p.read(packet));
        EXPECT_EQ(p.special_firing, s.special);
        // A fresh plane has 1 here, so the zeros expected at sizes 9 and 1 show that the read
        // overwrites missing fields and does not leave the defaults standing.
        EXPECT_EQ(p.rot[3], s.rot_w);
        EXPECT_EQ(p.throttle, s.throttle);
    }
}

TEST(game_protocol, packets_of_the_other_kind_change_nothing)
{
    std::vector<uint8_t> plane_packet;
    sample_plane().write(plane_packet);
    game::net_missile m;
    // A marker that differs from what the plane packet carries, so a refused read that still
    // touched the record would show.
    m.pos[0] = 7;
    EXPECT_FALSE(m.read(plane_packet));
    EXPECT_EQ(m.pos[0], 7);
    EXPECT_FALSE(m.read({}));

    std::vector<uint8_t> missile_packet;
    m.write(missile_packet);
    game::net_plane p;
    EXPECT_FALSE(p.read(missile_packet));
    EXPECT_EQ(p.rot[3], 1.0f);
}

TEST(game_protocol, missile_packet_round_trip_keeps_the_target)
{
    game::net_missile m;
    m.pos[2] = -3;
    m.dir[1] = 0.5f;
    m.engine = true;
    // Targets of the 513th client onward lie past the largest int; none is all ones, as -1 was.
    for (uint32_t target : {game::no_net_id, 0u, 8388606u, 2151677439u, 4290771968u}) {
        // Having no target is sent in the same field as a real id, so that value has to come back
        // exactly as well.
        m.target_net_id = target;
        std::vector<uint8_t> packet;
        m.write(packet);
        ASSERT_EQ(packet.size(), game::missile_packet_size);
        EXPECT_EQ(packet[0], 0x81);
        game::net_missile back;
        ASSERT_TRUE(back.read(packet));
        EXPECT_EQ(back.target_net_id, target);
        EXPECT_EQ(back.pos[2], -3);
        EXPECT_EQ(back.dir[1], 0.5f);
        EXPECT_TRUE(back.engine);
    }
}

// Each header field is read whole or not at all. With 8 bytes the time is complete and gives 1,
// but the id has only three of its four bytes and gives 0; the ninth byte makes it 2.
TEST(game_protocol, header_of_a_short_packet_reads_zero_fields)
{
    struct sample {
        std::vector<uint8_t> bytes;
        uint8_t kind;
        uint32_t time;
        uint32_t id;
    };
    for (const auto &s : {sample{{}, 0, 0, 0}, sample{{0x80, 1, 0, 0}, 0x80, 0, 0},
                          sample{{0x80, 1, 0, 0, 0, 2, 0, 0}, 0x80, 1, 0},
                          sample{{0x80, 1, 0, 0, 0, 2, 0, 0, 0}, 0x80, 1, 2}}) {
        const auto h = game::net_packet_header::read(s.bytes);
        EXPECT_EQ(h.kind, s.kind);
        EXPECT_EQ(h.time, s.time);
        EXPECT_EQ(h.net_id, s.id);
    }
}

// One bad number in an otherwise finite record is enough to fail the check, whether it is a NaN or
// an infinity of either sign.
TEST(game_protocol, non_finite_states_are_told_apart)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float f : bad) {
        game::net_plane p = sample_plane();
        EXPECT_TRUE(game::is_finite(p));
        p.brake = f;
        EXPECT_FALSE(game::is_finite(p));
        game::net_missile m;
        EXPECT_TRUE(game::is_finite(m));
        m.dir[2] = f;
        EXPECT_FALSE(game::is_finite(m));
    }
}

// Fields are separated by blanks, so ids must be read as unsigned to hold 4294967295, and plane
// and player names must be single words. Game data values sit in braces instead, which lets "a b"
// keep its blank.
TEST(game_protocol, text_records_round_trip)
{
    game::net_plane_info plane{5, 4194303, "f14d", "pilot", -2};
    EXPECT_EQ(plane.to_string(), "5 4194303 f14d pilot -2");
    std::istringstream plane_in(plane.to_string());
    game::net_plane_info plane_back;
    EXPECT_TRUE(plane_back.read(plane_in));
    EXPECT_EQ(plane_back.client_id, 5);
    EXPECT_EQ(plane_back.net_id, 4194303u);
    EXPECT_EQ(plane_back.player_name, "pilot");
    EXPECT_EQ(plane_back.colour, -2);

    game::net_missile_info missile{2, 4294967295u, 9, true};
    EXPECT_EQ(missile.to_string(), "2 4294967295 9 1");
    std::istringstream missile_in(missile.to_string());
    game::net_missile_info missile_back;
    EXPECT_TRUE(missile_back.read(missile_in));
    EXPECT_EQ(missile_back.plane_net_id, 4294967295u);
    EXPECT_TRUE(missile_back.special);

    game::net_game_data data{3, 17, {{"score", "4"}, {"name", "a b"}}, true};
    EXPECT_EQ(data.to_string(), "3 17 score{4}name{a b}");
    std::istringstream data_in(data.to_string());
    game::net_game_data data_back;
    EXPECT_TRUE(data_back.read(data_in));
    EXPECT_EQ(data_back.values, data.values);
    // The flag was set in the original but has no place in the text, so a record that was read
    // starts out unchanged.
    EXPECT_FALSE(data_back.changed);
}

TEST(game_protocol, text_records_that_do_not_read_back_keep_what_came_first)
{
    // An empty player name leaves two blanks: the colour is taken as the name.
    std::istringstream empty_name("1 2 f16  3");
    game::net_plane_info plane;
    EXPECT_FALSE(plane.read(empty_name));
    EXPECT_EQ(plane.name, "f16");
    EXPECT_EQ(plane.player_name, "3");
    EXPECT_EQ(plane.colour, 0);

    // Only the two leading numbers are required. A last pair that is cut off, as in "b{2" or "b",
    // is dropped without failing the read, and "{}" counts as a pair with an empty name and value.
    struct sample {
        const char *text;
        bool ok;
        size_t pairs;
    };
    for (const sample s : {sample{"3 17 ", true, 0}, sample{"3 17 a{1}b{2", true, 1}, sample{"3 17 a{1}b", true, 1},
                           sample{"3 17 {}", true, 1}, sample{"3", false, 0}, sample{"x 17 a{1}", false, 0}}) {
        SCOPED_TRACE(s.text);
        std::istringstream in(s.text);
        game::net_game_data data;
        EXPECT_EQ(data.read(in), s.ok);
        EXPECT_EQ(data.values.size(), s.pairs);
    }
}

// The limit itself is still accepted and one more is refused. All pairs use the same name, so
// repeats count towards the limit too, and a refused read must not leave more than the limit
// behind.
TEST(game_protocol, game_data_with_more_pairs_than_the_limit_is_refused)
{
    for (size_t pairs : {game::net_game_data::max_values, game::net_game_data::max_values + 1}) {
        std::string text = "1 2 ";
        for (size_t i = 0; i < pairs; ++i)
            text += "k{v}";
        std::istringstream in(text);
        game::net_game_data data;
        EXPECT_EQ(data.read(in), pairs <= game::net_game_data::max_values);
        EXPECT_LE(data.values.size(), game::net_game_data::max_values);
    }
}

// The version has to follow the opening words directly, and "end" has to close the text, so a
// description cut short is refused. Unknown names such as "colour" are skipped with their value,
// and a missing max_players stays 0.
TEST(game_protocol, server_description_parses)
{
    struct sample {
        const char *text;
        bool ok;
        int version;
        const char *mode;
        int max_players;
    };
    for (const sample s : {
             sample{"Kestrune server version 2 server_name a game_mode dm location l players 1 max_players 8 end", true, 2,
                    "dm", 8},
             sample{"Kestrune server version 3 max_players 4 game_mode ff end", true, 3, "ff", 4},
             sample{"Kestrune server version 2 colour red game_mode tdm end", true, 2, "tdm", 0},
             sample{"Kestrune server players 1 version 2 end", false, 0, "", 0},
             sample{"Kestrune server version 2 game_mode dm", false, 2, "dm", 0},
             sample{"Kestrune server version 2 max_players many end", false, 2, "", 0},
             sample{"Kestrune server", false, 0, "", 0},
             sample{"Kestrune serve version 2 end", false, 0, "", 0},
             sample{"", false, 0, "", 0},
         }) {
        SCOPED_TRACE(s.text);
        game::server_info info;
        EXPECT_EQ(game::server_info::parse(s.text, info), s.ok);
        // A refused text promises nothing about the fields, so they are compared for accepted
        // texts only.
        if (s.ok) {
            EXPECT_EQ(info.version, s.version);
            EXPECT_EQ(info.game_mode, s.mode);
            EXPECT_EQ(info.max_players, s.max_players);
        }
    }
    game::server_info info;
    ASSERT_TRUE(game::server_info::parse(game::server_description("srv", "ff", "island", 0), info));
    EXPECT_EQ(info.server_name, "srv");
    EXPECT_EQ(info.location, "island");
    EXPECT_EQ(info.players, 1);
}

// Accepts digits only, for a value from 1 to 2147483647, the largest 32-bit int. One more is
// refused, as are signs, fractions and trailing letters, but a leading zero is allowed.
TEST(game_protocol, damage_texts)
{
    struct sample {
        const char *text;
        bool ok;
    };
    for (const sample s : {sample{"1", true}, sample{"60", true}, sample{"2147483647", true}, sample{"2147483648", false},
                           sample{"99999999999", false}, sample{"0", false}, sample{"-5", false}, sample{"1.5", false},
                           sample{"nan", false}, sample{"+3", false}, sample{"07", true}, sample{"", false},
                           sample{"12a", false}}) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(game::is_damage_text(s.text), s.ok);
    }
}

TEST(game_protocol, command_words_and_bodies)
{
    size_t end = 0;
    EXPECT_EQ(game::first_word("connected 3 4", &end), "connected");
    // The index just past the word, where the rest of the command begins.
    EXPECT_EQ(end, 9u);
    EXPECT_EQ(game::first_word(""), "");
    // The body keeps the blank after the command word and stops at the line end, so "rest" is not
    // part of it.
    EXPECT_EQ(game::message_body("message explosion 1 2 3 4\nrest"), " explosion 1 2 3 4");
    EXPECT_EQ(game::message_body("message"), "");
    uint32_t id = 0;
    EXPECT_TRUE(game::read_command_id("remove_plane 4294967295", id));
    EXPECT_EQ(id, 4294967295u);
    EXPECT_FALSE(game::read_command_id("remove_plane", id));
    EXPECT_FALSE(game::read_command_id("remove_plane x", id));
}
