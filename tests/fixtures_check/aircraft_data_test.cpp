/*
 * Checks the writers for AIN colour records, camera offset text lines and datapack archives, plus
 * the stored entries of the DPL writer. Binary output is read back by position, and the camera
 * text is both compared whole and taken apart by a small decoder. Datapack entries are found
 * through the archive's entry table, in both byte orders, and their text is then searched the way
 * a consumer of paths and ids would need it. Deliberately damaged AIN files are checked for their
 * exact size, so that the damage is known to be the intended one.
 */
#include "tests/fixtures/ain_writer.h"
#include "tests/fixtures/camera_offset_writer.h"
#include "tests/fixtures/datapack_writer.h"
#include "tests/fixtures_check/read_back.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace fixture_checks;

namespace {

// at() throws when the position is past the end, so a file that is too short fails the test
// instead of reading stray memory.
uint8_t byte_at(const std::string &b, size_t at) { return static_cast<uint8_t>(b.at(at)); }

TEST(writer_ain, records_hold_numbers_and_colours_stored_blue_green_red)
{
    ain_record first;
    first.scheme = 3;
    first.aircraft = 0x0102;
    // Red, green and blue start at 10, 20 and 30 and grow with k, so a swapped channel or a
    // swapped colour gives a different number.
    for (uint8_t k = 0; k < 6; ++k)
        first.colors[k] = {static_cast<uint8_t>(10 + k), static_cast<uint8_t>(20 + k), static_cast<uint8_t>(30 + k)};
    ain_record second;
    second.colors[5] = {0xFF, 0x80, 0x01};
    const std::string b = ain_file({first, second});

    ASSERT_EQ(b.size(), 16u + 2 * 208);
    EXPECT_EQ(b.substr(0, 3), "AIN");
    EXPECT_EQ(u32_at(b, 8, false), 2u);
    EXPECT_EQ(u16_le_at(b, 16), 3u);
    EXPECT_EQ(u16_le_at(b, 18), 0x0102u);
    for (size_t k = 0; k < 6; ++k) {
        // The six colours begin 160 bytes into the 208-byte record and take four bytes: filler,
        // blue, green, red.
        const size_t at = 16 + 160 + 4 * k;
        EXPECT_NE(byte_at(b, at), 0u) << k; // the unread byte is filler, not a colour
        EXPECT_EQ(byte_at(b, at + 1), 30 + k) << k;
        EXPECT_EQ(byte_at(b, at + 2), 20 + k) << k;
        EXPECT_EQ(byte_at(b, at + 3), 10 + k) << k;
    }
    const size_t next = 16 + 208;
    // The second record set neither scheme nor aircraft, so both show their default of 1.
    EXPECT_EQ(u16_le_at(b, next), 1u);
    EXPECT_EQ(u16_le_at(b, next + 2), 1u);
    // Colour 5 lies at 160 + 4 * 5. Its bytes EE 01 80 FF form 0xFF8001EE when read as a
    // little-endian word.
    EXPECT_EQ(u32_at(b, next + 160 + 20, false), 0xFF8001EEu); // red in the high byte
    EXPECT_EQ(u32_at(b, next + 160 + 16, false), 0xEEu); // a colour left black
}

TEST(writer_ain, broken_variants)
{
    const std::vector<ain_record> two(2);
    struct row {
        const char *name;
        ain_options options;
        std::string magic;
        uint32_t count;
        size_t size;
    };
    // The options are a bad-magic switch, a count that replaces the real one, and a number of
    // bytes cut from the end. Two records make 432 bytes: cutting 100 leaves 108 of the last
    // record, and cutting 422 leaves 10, less than the header.
    const row rows[] = {
        {"bad magic", {true, {}, 0}, "AIM", 2, 16 + 2 * 208},
        {"lying count", {false, 7u, 0}, "AIN", 7, 16 + 2 * 208},
        {"short last record", {false, {}, 100}, "AIN", 2, 16 + 208 + 108},
        {"short header", {false, {}, 2 * 208 + 6}, "AIN", 0, 10},
    };
    for (const row &r : rows) {
        const std::string b = ain_file(two, r.options);
        EXPECT_EQ(b.size(), r.size) << r.name;
        EXPECT_EQ(b.substr(0, 3), r.magic) << r.name;
        // The count occupies bytes 8 to 11, so the 10-byte file has none to read and its row's
        // count of 0 is unused.
        if (b.size() >= 12) {
            EXPECT_EQ(u32_at(b, 8, false), r.count) << r.name;
        }
    }
}

// The reader's steps for one line, applied by hand.
struct decoded_line {
    std::string id, key, value;
};

decoded_line decode(std::string line)
{
    // Drops the seven characters of "float", the tab and the dot; the next step then drops
    // everything through the second tab.
    line = line.substr(7);
    line = line.substr(line.find('\t') + 1);
    const size_t colon = line.find(':');
    // The id is taken as exactly four characters and a dot, and a blank stands before the colon.
    // With "F14D.AroundLook.Offset.X : 1.5" the colon is at 25, so the key has 25 - 1 - 5 = 19
    // characters. The value keeps its leading blank.
    return {line.substr(0, 4), line.substr(5, colon - 1 - 5), line.substr(colon + 1)};
}

TEST(writer_camera_offset, lines_decode_to_id_key_and_value)
{
    camera_offset_writer w;
    // A value given as text goes out unchanged, with its extra blanks and trailing letter, which
    // lets tests feed odd numbers to a parser.
    w.offset("F14D", "AroundLook.Offset.X", 1.5f).offset("su37", "AroundLook.Offset.XY", "  -2.25e1x");
    w.line("int\t.skip me");
    const std::string text = w.text();
    EXPECT_EQ(text, "float\t.Camera\tF14D.AroundLook.Offset.X : 1.5\n"
                    "float\t.Camera\tsu37.AroundLook.Offset.XY :   -2.25e1x\n"
                    "int\t.skip me\n");

    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_EQ(first.substr(0, 7), "float\t.");
    const decoded_line d = decode(first);
    EXPECT_EQ(d.id, "F14D");
    EXPECT_EQ(d.key, "AroundLook.Offset.X");
    EXPECT_EQ(d.key.size(), 19u);
    // stof skips the blank that decode leaves in front of the number.
    EXPECT_EQ(std::stof(d.value), 1.5f);
    EXPECT_EQ(decode(text.substr(first.size() + 1)).key, "AroundLook.Offset.XY");
}

TEST(writer_camera_offset, line_breaks_and_the_last_line)
{
    struct row {
        std::string line_break;
        bool last_break;
        std::string expected;
    };
    // The flag affects the last line alone: without it the breaks between lines stay, in whichever
    // style was chosen.
    const row rows[] = {
        {"\n", true, "float\t.Camera\ta.b.k : 1\nx\n"},
        {"\n", false, "float\t.Camera\ta.b.k : 1\nx"},
        {"\r\n", true, "float\t.Camera\ta.b.k : 1\r\nx\r\n"},
        {"\r\n", false, "float\t.Camera\ta.b.k : 1\r\nx"},
    };
    for (const row &r : rows) {
        camera_offset_writer w(r.line_break);
        w.offset("a.b", "k", 1.0f).line("x");
        EXPECT_EQ(w.text(r.last_break), r.expected) << r.last_break;
    }
    EXPECT_EQ(camera_offset_writer().text(false), "");
}

struct raw_entry {
    uint32_t stored;
    std::string bytes;
};

// Entry i of a raw archive without 12-byte records, read by position.
raw_entry raw_entry_at(const std::string &b, int i, bool be)
{
    const size_t at = 20 + static_cast<size_t>(i) * 72;
    // The offset field is 8 bytes wide and its low half is read, which comes second in big-endian
    // order.
    const uint32_t offset = u32_at(b, at + 48 + (be ? 4 : 0), be);
    const uint32_t stored = u32_at(b, at + 48 + 8, be);
    return {stored, b.substr(offset, stored)};
}

class writer_datapack : public testing::TestWithParam<bool> {};

TEST_P(writer_datapack, entries_are_raw_text_that_starts_at_the_first_byte)
{
    const bool be = GetParam();
    datapack_writer w(be);
    w.other("not an aircraft entry")
        .sound("F14D", "Sound/f14d/engine.pac", "sound/f14d/voice.pac")
        .paint_set("f14d", 7)
        .paint_set("su37", 12);
    const std::string b = w.bytes();

    EXPECT_EQ(b.substr(0, 4), std::string("DPL\x01", 4));
    EXPECT_EQ(u32_at(b, 4, be), 0x0132B792u);
    EXPECT_EQ(u32_at(b, 8, be), 0x77DEADD9u);
    ASSERT_EQ(u32_at(b, 12, be), 4u);
    EXPECT_EQ(u32_at(b, 16, be), 4u * 72);

    const std::string sound = raw_entry_at(b, 1, be).bytes;
    EXPECT_EQ(sound, w.entry(1));
    EXPECT_EQ(sound.substr(0, 7), ";DPL_P_");
    EXPECT_EQ(sound.substr(7, 4), "F14D");
    EXPECT_EQ(sound[11], '\n');
    // The search leaves out the first letter because one path was given as "Sound" and the other
    // as "sound"; both are then found.
    const size_t p1 = sound.find("ound/"), t1 = sound.find('\t', p1);
    const size_t p2 = sound.find("ound/", t1), t2 = sound.find('\t', p2);
    // A failed search yields npos, and searching on from npos fails again, so this one check
    // covers all four positions.
    ASSERT_NE(t2, std::string::npos);
    EXPECT_EQ("s" + sound.substr(p1, t1 - p1), "sound/f14d/engine.pac");
    EXPECT_EQ(sound.substr(p2, t2 - p2), "ound/f14d/voice.pac");

    const std::string paint = raw_entry_at(b, 2, be).bytes;
    EXPECT_EQ(paint.substr(0, 14), ";DPL_P_f14d_T0");
    // The paint number is padded to two digits: 7 becomes "T07", while 12 below stays "T12".
    EXPECT_EQ(paint.substr(14, 2), "7\n");
    EXPECT_EQ(raw_entry_at(b, 3, be).bytes.substr(7, 8), "su37_T12");
    EXPECT_EQ(raw_entry_at(b, 0, be).bytes, "not an aircraft entry");
    EXPECT_EQ(raw_entry_at(b, 0, be).stored, 21u);
}

INSTANTIATE_TEST_SUITE_P(both, writer_datapack, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &p) { return p.param ? "big_endian" : "little_endian"; });

TEST(writer_dpl, stored_entries_keep_the_table_header_out_of_raw_data_only)
{
    // The third argument makes the archive raw. Entry data is then the bare text, whereas the
    // chunked writer below decodes to a 48-byte header and the text.
    dpl_writer raw(false, make_dpl_key_table(), true);
    raw.add_stored("text");
    EXPECT_EQ(raw.decoded(0), "text");
    EXPECT_EQ(raw_entry_at(raw.bytes(), 0, false).bytes, "text");
    EXPECT_EQ(u32_at(raw.bytes(), 20 + 4, false), 0x0132B792u); // the table still has a header

    dpl_writer chunked(false, make_dpl_key_table());
    chunked.add_stored("text");
    EXPECT_EQ(chunked.decoded(0).size(), 48u + 4);
    EXPECT_EQ(chunked.decoded(0).substr(48), "text");
}

} // namespace
