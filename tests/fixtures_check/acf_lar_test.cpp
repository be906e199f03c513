#include "tests/fixtures/acf_writer.h"
#include "tests/fixtures_check/read_back.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace fixture_checks;

namespace {

int16_t fixed_at(const std::string &b, size_t at) { return static_cast<int16_t>(u16_le_at(b, at)); }

TEST(writer_acf, fixed_numbers_are_sixty_fourths_rounded_to_nearest)
{
    struct {
        float value;
        int16_t stored;
    } const cases[] = {{1.0f, 64}, {-1.0f, -64}, {10.6f, 678}, {0.01f, 1}, {-0.007f, 0}, {600.0f, 32767}, {-600.0f, -32768}};
    for (const auto &c : cases)
        EXPECT_EQ(acf_fixed(c.value), c.stored) << c.value;

    acf_font font;
    font.metrics[0] = -1.0f;
    const std::string b = acf_chunk({font});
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
    EXPECT_EQ(p, o + 1076 + 2 * 24 + 6);
    EXPECT_EQ(b.size(), p + 1076);

    EXPECT_EQ(c_string_at(b, o), "Zurich30");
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
