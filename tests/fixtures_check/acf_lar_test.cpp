/*
 * Builds ACF font chunks and LAR HUD and UITX chunks with the fixture writers and checks the bytes
 * that come out. The tests fill plain structs, turn them into one string and read numbers back at
 * literal positions. Where a chunk is made of nested records, the test follows the offsets stored
 * in it, from header to record to body, so a wrong offset shows up as wrong contents further down.
 * Several counts that later reads rely on are checked with ASSERT, which ends the test early.
 */
#include "tests/fixtures/acf_writer.h"
#include "tests/fixtures/lar_writer.h"
#include "tests/fixtures_check/read_back.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace fixture_checks;

namespace {

// The cast turns the upper half of the unsigned range into negatives, so stored bytes 80 FF read
// as -128.
int16_t fixed_at(const std::string &b, size_t at) { return static_cast<int16_t>(u16_le_at(b, at)); }

TEST(writer_acf, fixed_numbers_are_sixty_fourths_rounded_to_nearest)
{
    // Values are multiplied by 64: 10.6 gives 678.4 and is stored as 678, 0.01 gives 0.64 and
    // rounds to 1, -0.007 gives -0.448 and becomes 0. 600 gives 38400, past the signed 16-bit
    // range, so it is held at 32767 and does not wrap.
    struct {
        float value;
        int16_t stored;
    } const cases[] = {{1.0f, 64}, {-1.0f, -64}, {10.6f, 678}, {0.01f, 1}, {-0.007f, 0}, {600.0f, 32767}, {-600.0f, -32768}};
    for (const auto &c : cases)
        EXPECT_EQ(acf_fixed(c.value), c.stored) << c.value;

    acf_font font;
    font.metrics[0] = -1.0f;
    const std::string b = acf_chunk({font});
    // -1.0 is -64, or 0xFFC0, so the low byte C0 must come first. The word at 16 is the offset of
    // the font record, whose metrics begin 32 bytes in.
    EXPECT_EQ(static_cast<uint8_t>(b[u32_at(b, 16, false) + 32]), 0xC0);
    EXPECT_EQ(static_cast<uint8_t>(b[u32_at(b, 16, false) + 33]), 0xFF);
}

TEST(writer_acf, records_sit_where_the_layout_puts_them)
{
    acf_font first;
    first.name = "Zurich30";
    for (int i = 0; i < 8; ++i)
        first.metrics[i] = static_cast<float>(i + 1) * 0.5f;
    acf_glyph a;
    a.code = 0x0141; // a code whose two bytes differ shows the byte order
    a.tex_x = 0x0203;
    a.tex_y = 0x0405;
    a.w = 11;
    a.h = 17;
    a.top = 12.5f;
    a.advance = 10.25f;
    a.extra[0] = -2.0f;
    a.extra[1] = 3.0f;
    first.glyphs = {a, acf_glyph{}};
    first.kerning = {{0x0041, 0x0056, -1.5f}};
    acf_font second;
    second.name = std::string(40, 'n'); // cut to its 32-byte field, no terminator
    second.claimed_glyphs = 9;
    second.claimed_kerning = 4;

    const std::string b = acf_chunk({first, second});
    EXPECT_EQ(b.substr(0, 4), std::string("ACF\0", 4));
    ASSERT_EQ(static_cast<uint8_t>(b[15]), 2);
    const size_t o = u32_at(b, 16, false), p = u32_at(b, 20, false);
    EXPECT_EQ(o, 24u);
    // The first record is a fixed part of 1076 bytes, two glyphs of 24 and one kerning pair of 6,
    // so the second starts at 24 + 1130 = 1154, with no padding between them.
    EXPECT_EQ(p, o + 1076 + 2 * 24 + 6);
    // The claimed 9 glyphs and 4 pairs add no bytes: the chunk ends right after the second fixed
    // part.
    EXPECT_EQ(b.size(), p + 1076);

    EXPECT_EQ(c_string_at(b, o), "Zurich30");
    // The eight metrics lie in two runs of four, at 32 and at 44, with the glyph and kerning
    // counts between them. Metric i is (i + 1) / 2, which is 32 * (i + 1) in sixty-fourths.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fixed_at(b, o + 32 + 2 * i), 32 * (i + 1));
        EXPECT_EQ(fixed_at(b, o + 44 + 2 * i), 32 * (i + 5));
    }
    EXPECT_EQ(u16_le_at(b, o + 40), 2);
    EXPECT_EQ(u16_le_at(b, o + 42), 1);

    const size_t g = o + 1076;
    EXPECT_EQ(u16_le_at(b, g + 2), 0x0203);
    EXPECT_EQ(u16_le_at(b, g + 4), 0x0405);
    EXPECT_EQ(fixed_at(b, g + 8), 800);
    EXPECT_EQ(fixed_at(b, g + 10), 656);
    EXPECT_EQ(static_cast<uint8_t>(b[g + 12]), 11);
    EXPECT_EQ(static_cast<uint8_t>(b[g + 13]), 17);
    // The character code is big-endian although the numbers around it are little-endian. The two
    // codes of a kerning pair follow the same rule, while its amount is little-endian.
    EXPECT_EQ(u16_be_at(b, g + 14), 0x0141);
    EXPECT_EQ(fixed_at(b, g + 16), -128);
    EXPECT_EQ(fixed_at(b, g + 18), 192);
    // The second glyph, all zeros where it is read.
    EXPECT_EQ(u16_be_at(b, g + 24 + 14), 0);

    const size_t k = g + 2 * 24;
    EXPECT_EQ(u16_be_at(b, k), 0x0041);
    EXPECT_EQ(u16_be_at(b, k + 2), 0x0056);
    EXPECT_EQ(fixed_at(b, k + 4), -96);

    // A lying record: its counts promise more than the chunk holds.
    EXPECT_EQ(b.substr(p, 32), std::string(32, 'n'));
    EXPECT_EQ(u16_le_at(b, p + 40), 9);
    EXPECT_EQ(u16_le_at(b, p + 42), 4);
}

} // namespace

namespace {

TEST(writer_lar, layers_elements_and_their_bodies_sit_where_the_layout_puts_them)
{
    // The type keeps its default, which the read-back below expects to be 3.
    lar_element image;
    image.image = {7, 100.0f, 200.0f, 50.0f, 25.0f, 1.5f, 2.0f, 180.0f, 4};
    lar_element shape;
    shape.type = 4;
    shape.shape = {1, 2, 3, 4, 5, 6, 7};
    lar_element other;
    other.type = 9;
    other.raw_body = "body";
    lar_element lines;
    lines.type = 1;
    lines.lines = {{{1.0f, 2.0f}, {3.0f, 4.0f}}, {{5.0f, 6.0f}}, {}};
    lar_layer full;
    full.id = -3;
    full.elements = {image, shape, other, lines};
    lar_layer bare;
    bare.id = 12;
    bare.elements = {image};
    bare.no_element_table = true;

    lar_layer lying;
    lar_element count;
    count.type = 1;
    // The first four bytes are the little-endian count 0x0fffffff; the eight after it have room
    // for a single point.
    count.raw_body = std::string("\xff\xff\xff\x0f", 4) + std::string(8, '\0');
    lying.elements = {count};

    const std::string b = lar_hud_chunk({full, bare, lying});
    EXPECT_EQ(b.substr(0, 4), "HUD ");
    ASSERT_EQ(u32_at(b, 4, false), 3u);
    // Layer headers start at 8 and take 12 bytes: id, offset from the chunk start, size. The
    // second id is therefore at 20.
    EXPECT_EQ(static_cast<int32_t>(u32_at(b, 8, false)), -3);
    EXPECT_EQ(u32_at(b, 20, false), 12u);

    const size_t L = u32_at(b, 12, false), S = u32_at(b, 16, false);
    // Inside a layer, offsets count from the layer's own start: the words at 12 and 16 give the
    // element table's offset and size. The table closes the layer, hence E + T equals S.
    const size_t E = u32_at(b, L + 12, false), T = u32_at(b, L + 16, false);
    ASSERT_LT(E, S);
    EXPECT_EQ(E + T, S);
    const size_t t = L + E;
    ASSERT_EQ(u32_at(b, t, false), 4u);
    std::vector<size_t> at;
    // Entries are 8 bytes apart after the count, and their first word counts from the start of the
    // table, not of the layer.
    for (size_t i = 0; i < 4; ++i)
        at.push_back(t + u32_at(b, t + 4 + 8 * i, false));
    EXPECT_EQ(u32_at(b, at[0], false), 3u);
    EXPECT_EQ(u32_at(b, at[1], false), 4u);
    EXPECT_EQ(u32_at(b, at[2], false), 9u);
    EXPECT_EQ(u32_at(b, at[3], false), 1u);

    // An element's body begins after a 16-byte header. The image body is 44 bytes, and the next
    // element follows it directly.
    const size_t im = at[0] + 16;
    EXPECT_EQ(u32_at(b, im, false), 7u);
    EXPECT_EQ(f32_le_at(b, im + 12), 100.0f);
    EXPECT_EQ(f32_le_at(b, im + 16), 200.0f);
    EXPECT_EQ(f32_le_at(b, im + 20), 50.0f);
    EXPECT_EQ(f32_le_at(b, im + 24), 25.0f);
    EXPECT_EQ(f32_le_at(b, im + 28), 1.5f);
    EXPECT_EQ(f32_le_at(b, im + 32), 2.0f);
    EXPECT_EQ(f32_le_at(b, im + 36), 180.0f);
    EXPECT_EQ(u32_at(b, im + 40, false), 4u);
    EXPECT_EQ(at[1], im + 44);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(u32_at(b, at[1] + 16 + 4 * i, false), i + 1);
    EXPECT_EQ(b.substr(at[2] + 16, 4), "body");

    // The polylines run to the end of the table: two points, one point and 12 skipped
    // bytes, no points.
    size_t p = at[3] + 16;
    EXPECT_EQ(u32_at(b, p, false), 2u);
    EXPECT_EQ(f32_le_at(b, p + 4), 1.0f);
    EXPECT_EQ(f32_le_at(b, p + 16), 4.0f);
    // Four bytes of count and two points of 8 bytes lead to the next polyline; that one takes 12
    // bytes after its count.
    p += 4 + 16;
    EXPECT_EQ(u32_at(b, p, false), 1u);
    p += 4 + 12;
    EXPECT_EQ(u32_at(b, p, false), 0u);
    EXPECT_EQ(p + 4, t + T);

    // The second layer's table offset is its size: no element table.
    const size_t L2 = u32_at(b, 24, false);
    // Layers start on 16-byte boundaries, so a gap may follow the first one. That is why the next
    // check asks for at least L + S and not an exact value.
    EXPECT_EQ(L2 % 16, 0u);
    EXPECT_GE(L2, L + S);
    EXPECT_EQ(u32_at(b, L2 + 12, false), u32_at(b, 28, false));

    // A set body replaces the written one whatever the type: here a point count far beyond
    // the table.
    const size_t L3 = u32_at(b, 36, false), t3 = L3 + u32_at(b, L3 + 12, false);
    EXPECT_EQ(u32_at(b, t3 + u32_at(b, t3 + 4, false), false), 1u);
    EXPECT_EQ(u32_at(b, t3 + u32_at(b, t3 + 4, false) + 16, false), 0x0fffffffu);
    EXPECT_EQ(b.size(), t3 + u32_at(b, L3 + 16, false));
}

TEST(writer_lar, texture_table_counts_its_items_in_the_fourth_header_word)
{
    const std::string b = lar_uitx_chunk({{1, 2, 3, 4, 0}, {0x0102, 0x0304, 0x0506, 0x0708, -1}});
    EXPECT_EQ(b.substr(0, 4), "UITX");
    EXPECT_EQ(u32_at(b, 12, false), 2u);
    // The header is 20 bytes and an item 12: four 16-bit numbers, then a signed 32-bit one.
    ASSERT_EQ(b.size(), 20u + 2 * 12);
    EXPECT_EQ(u16_le_at(b, 20), 1);
    EXPECT_EQ(u16_le_at(b, 26), 4);
    EXPECT_EQ(u32_at(b, 28, false), 0u);
    EXPECT_EQ(u16_le_at(b, 32), 0x0102);
    EXPECT_EQ(u16_le_at(b, 34), 0x0304);
    EXPECT_EQ(u16_le_at(b, 36), 0x0506);
    EXPECT_EQ(u16_le_at(b, 38), 0x0708);
    EXPECT_EQ(static_cast<int32_t>(u32_at(b, 40, false)), -1);
}

} // namespace
