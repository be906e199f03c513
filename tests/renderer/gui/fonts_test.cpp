// ACF fonts inside FHM containers on the capturing back end: what is read (fields, byte
// orders, fixed-point numbers, the texture that follows a font chunk), how sets grow over
// several loads, short and lying records, text widths with kerning and missing glyphs, and
// where draw_text places its glyphs.

#include "containers/shared_textures.h"
#include "renderer/gui/fonts.h"
#include "tests/fixtures/acf_writer.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/renderer/gui/ui_layer_test.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using gui_test::container;
using gui_test::texture_chunk;

using fixtures::acf_font;
using fixtures::acf_glyph;

// Builds one ACF glyph from just the fields a test cares about; the rest default to zero, so a
// test of widths can give a code and an advance alone.
acf_glyph glyph(wchar_t code, float advance, float top = 0, uint8_t w = 0, uint8_t h = 0, uint16_t tex_x = 0,
                uint16_t tex_y = 0)
{
    acf_glyph g;
    // The record stores 16-bit codes, so a wider wchar_t is cut to its low 16 bits here. Codes
    // above 0xFFFF cannot be written and appear only in the texts that are measured.
    g.code = static_cast<uint16_t>(code);
    g.advance = advance;
    g.top = top;
    g.w = w;
    g.h = h;
    g.tex_x = tex_x;
    g.tex_y = tex_y;
    return g;
}



// A texture chunk of exactly `size` bytes that holds no image.
std::string bare_texture_chunk(size_t size)
{
    // The tag goes first and zeros pad the rest, so only the total length differs between two such
    // chunks. A size below 4 would cut the tag itself.
    std::string bytes = "NTXR";
    bytes.resize(size, '\0');
    return bytes;
}

// Gives each test an empty font set, with helpers that write a container file and load it. Sets
// keep their fonts between loads, so a test that needs a clean start within its own body has to
// replace `set`.
class fonts_test : public gui_test::ui_layer_test {
protected:
    void SetUp() override
    {
        ui_layer_test::SetUp();
        set = std::make_unique<gui::fonts>();
    }
    void TearDown() override
    {
        // The set is destroyed before the base fixture is torn down, so that it does not outlive
        // what the base set up for it.
        set.reset();
        ui_layer_test::TearDown();
    }

    // Packs the chunks into a container, stores it under the given name and loads it into the
    // current set. Loading again adds to what the set already holds, which the tests of repeated
    // loads rely on.
    bool load(const std::vector<std::string> &chunks, const std::string &name = "fonts.fhm")
    {
        files.add(name, container(chunks));
        return set->load(name.c_str());
    }

    // Looks a font up by name. A missing one records a failure and yields an empty font, so the
    // caller's next checks fail instead of dereferencing the end iterator.
    const gui::fonts::font &font(const char *name)
    {
        const auto found = set->find_font(name);
        EXPECT_NE(found, set->fonts.cend()) << name;
        // Static because the function returns a reference; a local would be gone by the time the
        // caller reads it.
        static const gui::fonts::font none;
        return found == set->fonts.cend() ? none : *found;
    }

    std::unique_ptr<gui::fonts> set;
};

TEST_F(fonts_test, fonts_are_read_with_their_glyphs_kerning_and_texture)
{
    acf_font zurich;
    zurich.name = "Zurich30";
    // Halves from 0.5 to 4.0 have an exact binary form, so the values read back can be compared
    // with plain equality. The negative one set below checks that the sign survives.
    for (int i = 0; i < 8; ++i)
        zurich.metrics[i] = 0.5f * float(i + 1);
    zurich.metrics[3] = -1.5f;
    acf_glyph l = glyph(0x0141, 10.25f, 12.5f, 11, 17, 0x0203, 0x0405); // two distinct code bytes
    l.extra[0] = -2;
    l.extra[1] = 3;
    zurich.glyphs = {l, glyph(L'A', -0.75f)};
    // A pair of codes and its adjustment. The second code needs both of its bytes, so swapped
    // bytes or swapped codes would give a different key.
    zurich.kerning = {{0x0041, 0x0156, -1.5f}};
    acf_font ocr;
    ocr.name = "OCRB15";
    ocr.glyphs = {glyph(L'0', 8)};
    acf_font long_name;
    long_name.name = std::string(40, 'n'); // fills its 32 bytes with no terminator

    ASSERT_TRUE(load({fixtures::acf_chunk({zurich, ocr, long_name}), texture_chunk(77)}));
    ASSERT_EQ(set->fonts.size(), 3u);

    const gui::fonts::font &z = font("Zurich30");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(z.metrics[i], zurich.metrics[i]) << i;
    ASSERT_EQ(z.glyphs.size(), 2u);
    const gui::fonts::glyph &g = z.glyphs.at(0x0141);
    EXPECT_EQ(g.tex_x, 0x0203);
    EXPECT_EQ(g.tex_y, 0x0405);
    EXPECT_EQ(g.w, 11);
    EXPECT_EQ(g.h, 17);
    EXPECT_EQ(g.top, 12.5f);
    EXPECT_EQ(g.advance, 10.25f);
    EXPECT_EQ(g.extra[0], -2.0f);
    EXPECT_EQ(g.extra[1], 3.0f);
    EXPECT_EQ(z.glyphs.at(L'A').advance, -0.75f);
    ASSERT_EQ(z.kerning.size(), 1u);
    // The key holds the second code in the high half and the first in the low half: 0x0156 << 16 |
    // 0x0041 = 0x01560041.
    EXPECT_EQ(z.kerning.at(0x01560041u), -1.5f);
    EXPECT_EQ(font("OCRB15").glyphs.at(L'0').advance, 8.0f);
    EXPECT_EQ(set->fonts[2].name, std::string(32, 'n'));

    // Names match whole and case-sensitively.
    EXPECT_EQ(set->find_font("OCRB15"), set->fonts.cbegin() + 1);
    for (const char *other : {"zurich30", "Zurich3", "Zurich300", ""})
        EXPECT_EQ(set->find_font(other), set->fonts.cend()) << other;
    EXPECT_EQ(set->find_font(nullptr), set->fonts.cend());

    // Checked before the comparison, because two handles of -1 would also be equal.
    ASSERT_GE(set->texture.get_handle(), 0);
    EXPECT_EQ(set->texture.get_handle(), renderer::get_shared_texture(77).get_handle());
    EXPECT_EQ(set->texture.get_width(), 4);
}

// Walks through which texture chunk a set ends up with. A font chunk starts the search, the first
// texture chunk above 96 bytes ends it, and another font chunk starts it again.
TEST_F(fonts_test, the_texture_is_the_first_texture_chunk_over_96_bytes_after_a_font_chunk)
{
    acf_font plain;
    plain.name = "F";
    const std::string fonts_chunk = fixtures::acf_chunk({plain});
    struct texture_case {
        const char *what;
        std::vector<std::string> chunks;
        uint32_t id; // 0: the set has no texture
    };
    // In the 97-byte case the bare chunk ends the search although it holds no image, so texture 5
    // behind it is not considered and the set stays without one.
    const texture_case cases[] = {
        {"96 bytes are passed over", {fonts_chunk, bare_texture_chunk(96), texture_chunk(5)}, 5},
        {"97 bytes are taken", {fonts_chunk, bare_texture_chunk(97), texture_chunk(5)}, 0},
        {"none before a font chunk", {texture_chunk(5), fonts_chunk}, 0},
        {"one per font chunk", {fonts_chunk, texture_chunk(5), texture_chunk(6)}, 5},
        {"a later font chunk takes the next", {fonts_chunk, texture_chunk(5), fonts_chunk, texture_chunk(6)}, 6},
    };
    for (const texture_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both the set and the shared textures outlive a load, so without this reset the texture 5
        // of one case could pass for the result of the next.
        set = std::make_unique<gui::fonts>();
        renderer::clear_shared_textures();
        ASSERT_TRUE(load(c.chunks));
        if (c.id == 0) {
            EXPECT_EQ(set->texture.get_handle(), -1);
        } else {
            // The id has to be registered first, so that the handle below is not compared with
            // that of a texture that was never loaded.
            ASSERT_NE(renderer::find_shared_texture(c.id), renderer::shared_textures.end());
            EXPECT_EQ(set->texture.get_handle(), renderer::get_shared_texture(c.id).get_handle());
        }
    }
}

// Fonts of a later load are matched by position, not by name: "F2" comes first in its chunk, so it
// takes over the entry of "F", while "G" becomes a second entry.
TEST_F(fonts_test, a_later_load_adds_glyphs_and_replaces_those_of_the_same_code)
{
    acf_font first;
    first.name = "F";
    first.metrics[0] = 3;
    first.glyphs = {glyph(L'a', 5), glyph(L'b', 6)};
    first.kerning = {{L'a', L'b', 1}};
    ASSERT_TRUE(load({fixtures::acf_chunk({first})}, "one.fhm"));

    acf_font again;
    again.name = "F2";
    again.metrics[0] = 4;
    again.glyphs = {glyph(L'b', 9), glyph(L'c', 7)};
    again.kerning = {{L'a', L'b', 2}, {L'b', L'c', -1}};
    acf_font added;
    added.name = "G";
    ASSERT_TRUE(load({fixtures::acf_chunk({again, added})}, "two.fhm"));

    ASSERT_EQ(set->fonts.size(), 2u);
    const gui::fonts::font &f = set->fonts[0];
    EXPECT_EQ(f.name, "F2");
    EXPECT_EQ(f.metrics[0], 4.0f);
    // The merged table has a from the first load, b from the second in place of the first, and c
    // as new: 3 glyphs, not 4.
    ASSERT_EQ(f.glyphs.size(), 3u);
    EXPECT_EQ(f.glyphs.at(L'a').advance, 5.0f);
    EXPECT_EQ(f.glyphs.at(L'b').advance, 9.0f);
    EXPECT_EQ(f.glyphs.at(L'c').advance, 7.0f);
    EXPECT_EQ(f.kerning.size(), 2u);
    // The shift binds tighter than the or, so this is 0x62 << 16 | 0x61. The later value 2 has
    // replaced 1.
    EXPECT_EQ(f.kerning.at(L'a' | L'b' << 16), 2.0f);
    EXPECT_EQ(set->fonts[1].name, "G");
}

// Offsets that name one record read to fonts that share its tables; a later load that adds to
// one of them leaves the others as they were.
TEST_F(fonts_test, offsets_naming_one_record_share_its_tables_until_one_changes)
{
    acf_font first;
    first.name = "F";
    first.glyphs = {glyph(L'a', 5), glyph(L'b', 6)};
    first.kerning = {{L'a', L'b', 1}};
    // With one font the chunk is a 16-byte header, one 4-byte offset and then the record, which
    // therefore starts at byte 20.
    const std::string chunk = fixtures::acf_chunk({first});
    // Three offsets in front of the one record, every one naming it.
    std::string three = chunk.substr(0, 16);
    // Byte 15 is the low byte of the font count in the header.
    three[15] = 3;
    // Three offsets take 12 bytes, so the record moves from byte 20 to 16 + 12 = 28, and each
    // offset has to name that new place.
    for (int k = 0; k < 3; ++k)
        three += fixtures::u32_bytes(16 + 4 * 3, false);
    three += chunk.substr(20);
    ASSERT_TRUE(load({three}, "one.fhm"));
    ASSERT_EQ(set->fonts.size(), 3u);
    for (const gui::fonts::font &f : set->fonts) {
        EXPECT_EQ(f.name, "F");
        ASSERT_EQ(f.glyphs.size(), 2u);
        EXPECT_EQ(f.glyphs.at(L'b').advance, 6.0f);
        EXPECT_EQ(f.kerning.at(L'a' | L'b' << 16), 1.0f);
    }
    // Equal contents would not prove sharing, since copies look the same; this asks whether the
    // fonts use one and the same table.
    EXPECT_TRUE(set->fonts[1].glyphs.shares(set->fonts[0].glyphs));
    EXPECT_TRUE(set->fonts[2].glyphs.shares(set->fonts[0].glyphs));
    EXPECT_TRUE(set->fonts[2].kerning.shares(set->fonts[0].kerning));

    acf_font again;
    again.name = "F";
    again.glyphs = {glyph(L'b', 9)};
    acf_font added;
    added.name = "G";
    added.glyphs = {glyph(L'c', 7)};
    ASSERT_TRUE(load({fixtures::acf_chunk({again, added})}, "two.fhm"));
    // The second load brings two fonts, so the third entry of the first load is gone.
    ASSERT_EQ(set->fonts.size(), 2u);
    const gui::fonts::font &f = set->fonts[0], &g = set->fonts[1];
    // Font 0 replaced b and font 1 added c, starting from one shared table. Had either written
    // into it, font 0 would show three glyphs or font 1 would show b with 9.
    EXPECT_FALSE(g.glyphs.shares(f.glyphs));
    ASSERT_EQ(f.glyphs.size(), 2u);
    EXPECT_EQ(f.glyphs.at(L'b').advance, 9.0f);
    ASSERT_EQ(g.glyphs.size(), 3u);
    EXPECT_EQ(g.glyphs.at(L'a').advance, 5.0f);
    EXPECT_EQ(g.glyphs.at(L'b').advance, 6.0f);
    EXPECT_EQ(g.glyphs.at(L'c').advance, 7.0f);
    EXPECT_TRUE(g.kerning.shares(f.kerning)); // neither changed
}

TEST_F(fonts_test, short_and_lying_records_read_as_zeros_without_sizing_anything_from_their_counts)
{
    acf_font base;
    base.name = "F";
    base.glyphs = {glyph(L'a', 5, 1, 2, 3, 4, 6), glyph(L'b', 6, 7, 8, 9, 10, 11)};

    // More glyphs claimed than written: the rest read as one zero glyph under code 0, and the
    // kerning table behind them as a zero pair.
    acf_font lying = base;
    lying.claimed_glyphs = 5;
    lying.claimed_kerning = 2;
    ASSERT_TRUE(load({fixtures::acf_chunk({lying})}));
    ASSERT_EQ(set->fonts.size(), 1u);
    // Two real glyphs plus three zero records that all fall on code 0 make 3 entries, not 5.
    EXPECT_EQ(set->fonts[0].glyphs.size(), 3u);
    const gui::fonts::glyph &zero = set->fonts[0].glyphs.at(0);
    EXPECT_EQ(zero.advance, 0.0f);
    EXPECT_EQ(zero.tex_x, 0);
    EXPECT_EQ(set->fonts[0].kerning.size(), 1u);
    EXPECT_EQ(set->fonts[0].kerning.at(0), 0.0f);

    // The largest counts over nothing.
    acf_font empty_claims;
    empty_claims.name = "E";
    empty_claims.claimed_glyphs = 65535;
    empty_claims.claimed_kerning = 65535;
    set = std::make_unique<gui::fonts>();
    ASSERT_TRUE(load({fixtures::acf_chunk({empty_claims})}));
    // The 65535 claimed records all read as code 0, and as pair 0 for the kerning, so each table
    // ends with a single entry.
    EXPECT_EQ(set->fonts[0].glyphs.size(), 1u);
    EXPECT_EQ(set->fonts[0].kerning.size(), 1u);

    // A record cut inside its advance: the fields before the cut are read, the rest are zero,
    // and the cut record's code (not reached) is 0.
    std::string cut = fixtures::acf_chunk({base});
    // Header, one offset, the 1076 bytes of the record in front of its glyphs, and the first
    // 24-byte glyph: the second glyph starts at byte 1120, and the cut leaves 11 bytes of it.
    const size_t second_glyph = 16 + 4 + 1076 + 24;
    cut.resize(second_glyph + 11);
    set = std::make_unique<gui::fonts>();
    ASSERT_TRUE(load({cut}));
    ASSERT_EQ(set->fonts[0].glyphs.size(), 2u);
    const gui::fonts::glyph &partial = set->fonts[0].glyphs.at(0);
    EXPECT_EQ(partial.tex_x, 10);
    EXPECT_EQ(partial.tex_y, 11);
    EXPECT_EQ(partial.top, 7.0f);
    EXPECT_EQ(partial.advance, 0.0f);
    EXPECT_EQ(partial.w, 0);
    EXPECT_EQ(set->fonts[0].glyphs.at(L'a').advance, 5.0f);

    // A font count beyond the offsets present is cut to them.
    std::string few = fixtures::acf_chunk({base});
    // Keeps the header, the one offset and the first four bytes of the record, which is its name
    // "F" and three zeros. The 8 bytes after the header have room for two offsets, so the claimed
    // 255 fonts become 2.
    few.resize(16 + 4 + 4);
    few[15] = char(255);
    set = std::make_unique<gui::fonts>();
    test_support::capture_log log;
    ASSERT_TRUE(load({few}));
    ASSERT_EQ(set->fonts.size(), 2u);
    EXPECT_EQ(set->fonts[0].name, "F");
    EXPECT_EQ(set->fonts[1].name, ""); // its offset is the name's bytes, past the end
    EXPECT_TRUE(log.contains("claims 255 fonts"));
}

// A failed load must leave the set as it was, fonts and texture alike. The container that holds
// only texture 4 shows this for the texture: the set still has number 3.
TEST_F(fonts_test, load_fails_when_no_font_was_read_and_keeps_what_it_had)
{
    acf_font kept;
    kept.name = "K";
    ASSERT_TRUE(load({fixtures::acf_chunk({kept}), texture_chunk(3)}, "kept.fhm"));

    struct failure_case {
        const char *what;
        const char *name;
        std::string bytes; // empty: no such file
    };
    // The last case gives its length explicitly, because the zero after "ACF" would otherwise end
    // the string. Its 8 bytes stop short of the count, whose last byte is byte 15.
    const failure_case cases[] = {
        {"missing container", "missing.fhm", ""},
        {"not a container", "text.fhm", "not a container at all"},
        {"texture chunk only", "textures.fhm", container({texture_chunk(4)})},
        {"font chunk without fonts", "none.fhm", container({fixtures::acf_chunk({})})},
        {"font chunk cut before its count", "cut.fhm", container({std::string("ACF\0\1\2\3\4", 8)})},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.bytes.empty())
            files.add(c.name, c.bytes);
        test_support::capture_log log;
        EXPECT_FALSE(set->load(c.name));
        EXPECT_TRUE(log.contains(c.name)) << log.text();
        ASSERT_EQ(set->fonts.size(), 1u);
        EXPECT_EQ(set->fonts[0].name, "K");
        EXPECT_EQ(set->texture.get_handle(), renderer::get_shared_texture(3).get_handle());
    }
    EXPECT_FALSE(set->load(nullptr));
}

// Adds one loaded font with its texture and an open layer, so that widths and drawn quads can be
// checked against the same numbers.
class text_test : public fonts_test {
protected:
    void SetUp() override
    {
        fonts_test::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked before going on.
        if (HasFatalFailure())
            return;
        acf_font f;
        f.name = "F";
        f.metrics[0] = 20;
        f.glyphs = {glyph(L'a', 10.6f, 15.5f, 8, 12, 1, 2), glyph(L'b', 7.5f, 3, 6, 9, 2, 0), glyph(L'A', 12),
                    glyph(L'V', 12)};
        // The second pair joins b with code 0, the terminator of the text, so it applies when b is
        // the last character.
        f.kerning = {{L'A', L'V', -2.5f}, {L'b', 0, 3.2f}};
        ASSERT_TRUE(load({fixtures::acf_chunk({f}), texture_chunk(9)}));
        open(1366, 768);
    }
};

// The pen is a whole number: each advance and each kerning step is added and then cut to an
// integer, so fractions do not build up along the text.
TEST_F(text_test, widths_truncate_every_step_and_skip_missing_glyphs)
{
    struct width_case {
        std::wstring text;
        int width;
    };
    const width_case cases[] = {
        {L"aaa", 30},                 // 10.59, 20.59, 30.59: truncated after each glyph
        {L"AV", 21},                  // 12, kerning to 9.5 -> 9, then 21
        {L"VA", 24},                  // no pair V, A
        {L"ab", 20},                  // 10, 17.5 -> 17, kerning b with the terminating zero: 20.2
        {L"ba", 17},                  // 7, then 17.59
        {L"a?a", 20},                 // no glyph for '?': no space
        {L"A?V", 24},                 // the pair is looked up with the next code, '?', not the next glyph
        {L"a\U0001F600a", 20},        // beyond 16 bits: no glyph
        {std::wstring(L"a") + wchar_t(0x10041), 10}, // not the 'A' of its low 16 bits
        {L"", 0},
    };
    for (const width_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " codes, width " << c.width);
        EXPECT_EQ(set->get_text_width(c.text.c_str(), "F"), c.width);
        // Drawing must return the width that measuring gives, or text laid out by its measured
        // width would not match what is drawn.
        EXPECT_EQ(set->draw_text(*layer, c.text.c_str(), "F", 0, 0, {1, 1, 1, 1}), c.width);
    }

    // Drops the draws of the loop above, so that the count at the end covers only the calls that
    // must draw nothing.
    api.clear_calls();
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // compile in this loop.
    for (const char *name : {"G", "f", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(set->get_text_width(L"aaa", name), 0);
        EXPECT_EQ(set->draw_text(*layer, L"aaa", name, 0, 0, {1, 1, 1, 1}), 0);
    }
    EXPECT_EQ(set->get_text_width(nullptr, "F"), 0);
    EXPECT_EQ(set->draw_text(*layer, nullptr, "F", 0, 0, {1, 1, 1, 1}), 0);
    EXPECT_EQ(set->draw_text(*layer, L"", "F", 0, 0, {1, 1, 1, 1}), 0);
    EXPECT_EQ(set->draw_text(*layer, L"??", "F", 0, 0, {1, 1, 1, 1}), 0);
    EXPECT_EQ(api.count("draw"), 0);
}

TEST_F(text_test, glyphs_are_placed_from_the_pen_and_the_baseline_in_one_draw)
{
    api.clear_calls();
    const zuk_math::vec4 tint(1, 0.5f, 0.25f, 1);
    // The b starts at x = 110, as the missing '?' does not move the pen. The result is 10, then
    // 17.5 cut to 17, then 20.2 cut to 20 by the pair of b and the terminator.
    EXPECT_EQ(set->draw_text(*layer, L"a?b", "F", 100, 50, tint), 20);
    EXPECT_EQ(set->draw_text(*layer, L"a", "F", 100, -40, tint), 10);

    const std::vector<gui_test::batch> drawn = batches();
    // One batch for each draw_text call, however many glyphs it has.
    ASSERT_EQ(drawn.size(), 2u);
    // y - top + metrics[0]: 54.5 -> 54 for 'a', 67 for 'b'; at y = -40, -35.5 -> -35 (toward zero).
    EXPECT_EQ(drawn[0].place, (std::vector<float>{100, 54, 8, 12, 110, 67, 6, 9}));
    // Rounding down would give -36 here; only a negative position tells the two ways of rounding
    // apart.
    EXPECT_EQ(drawn[1].place, (std::vector<float>{100, -35, 8, 12}));
    // Sources in texels of the 4 x 4 font texture.
    EXPECT_EQ(drawn[0].source, (std::vector<float>{0.25f, 0.5f, 2, 3, 0.5f, 0, 1.5f, 2.25f}));
    EXPECT_EQ(drawn[0].call.state.textures[0], set->texture.get_handle());
    // Six for each of the two quads; the missing glyph adds nothing.
    EXPECT_EQ(drawn[0].call.state.count, 12);
    EXPECT_EQ(*layer->color, tint);
}

} // namespace
