// Layouts: reading layers, elements, texture tables and texture chunks from an FHM container
// (with counts and offsets that lie), the dump of unknown chunks, and drawing layers and single
// table items through the 2-D layer onto the capturing back end.

#include "renderer/gui/lar.h"

#include "containers/shared_textures.h"
#include "engine/memory/load_budget.h"
#include "tests/renderer/gui/ui_layer_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/lar_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using gui_test::container;
using gui_test::texture_chunk;

using fixtures::lar_element;
using fixtures::lar_image;
using fixtures::lar_item;
using fixtures::lar_layer;



// Copies the word out because a chunk offset need not be aligned for a uint32_t. There is no
// bounds check: at + 4 must not exceed the size.
uint32_t word_at(const std::string &bytes, size_t at)
{
    uint32_t w = 0;
    std::memcpy(&w, bytes.data() + at, 4);
    return w;
}

// Overwrites four bytes in place, so the chunk keeps its length and just the stored number becomes
// a lie. The word must lie inside the string.
void set_word(std::string &bytes, size_t at, uint32_t w) { std::memcpy(bytes.data() + at, &w, 4); }

// Where the parts of layer `i` of a layer table start, found by reading the table as stored.
size_t layer_offset(const std::string &hud, size_t i) { return word_at(hud, 8 + 12 * i + 4); }
// A layer's word at byte 12 is the offset of its element table, counted from the layer and not
// from the chunk. The layer itself is found through its 12-byte entry after the 8-byte header: for
// layer 1 the offset is read at 8 + 12 + 4 = 24.
size_t table_offset(const std::string &hud, size_t i)
{
    return layer_offset(hud, i) + word_at(hud, layer_offset(hud, i) + 12);
}
// The table starts with a 4-byte count followed by 8-byte entries, whose first word is the
// element's offset from the table. Like the other helpers it trusts the stored offsets, so it must
// be called before they are damaged.
size_t element_offset(const std::string &hud, size_t i, size_t e)
{
    return table_offset(hud, i) + word_at(hud, table_offset(hud, i) + 4 + 8 * e);
}

// Type 3 marks an element as an image; the layout collects these in a layer's images.
lar_element image_element(const lar_image &image)
{
    lar_element e;
    e.type = 3;
    e.image = image;
    return e;
}

// Type 1 marks a set of polylines, which the layout keeps as one entry of line_sets however many
// lines it holds.
lar_element lines_element(std::vector<std::vector<std::pair<float, float>>> lines)
{
    lar_element e;
    e.type = 1;
    e.lines = std::move(lines);
    return e;
}

class layouts : public gui_test::ui_layer_test {
protected:
    // layout is a member and would otherwise be destroyed with the fixture, after the base
    // TearDown has run. The assignment forces the release to happen first.
    void TearDown() override
    {
        layout = gui::lar(); // its textures go while the back end is still current
        ui_layer_test::TearDown();
    }

    // Loads a container of these chunks as "ui/test.lar".
    bool load(const std::vector<std::string> &chunks)
    {
        // Each call stores the chunks under the same name, so a test can load several times and
        // see what the layout keeps from the previous load.
        files.add("ui/test.lar", container(chunks));
        return layout.load("ui/test.lar");
    }

    gui::lar layout;
};

TEST_F(layouts, a_layout_reads_layers_elements_and_the_texture_table)
{
    // Every field gets its own value, so two fields read in the wrong order cannot cancel out.
    lar_image gauge;
    gauge.item = 1;
    gauge.x = 10;
    gauge.y = 20;
    gauge.width = 30;
    gauge.height = 40;
    gauge.scale_x = 2;
    gauge.scale_y = 3;
    gauge.rotation = 180;
    gauge.align = 4;
    lar_element shape;
    shape.type = 4;
    shape.shape = {1, 2, 3, 4, 5, 6, 7};
    // Type 5 stands for a type the reader does not keep. Its 12 bytes must be passed over without
    // disturbing the elements before and after it, which is why it sits in the middle of the
    // layer.
    lar_element other;
    other.type = 5;
    other.raw_body = std::string(12, '\x7f');
    // The third layer is written with its flag set and, as checked below, reads back without
    // images although one is given. It must still take its place in the list, so that id 11 maps
    // to position 2.
    const std::vector<lar_layer> hud = {
        {7, {image_element(gauge), shape, other, lines_element({{{1, 2}, {3, 4}}, {{5, 6}}, {}})}, false},
        {9, {image_element(lar_image{}), image_element(lar_image{})}, false},
        {11, {image_element(lar_image{})}, true},
    };
    const std::vector<lar_item> items = {{1, 2, 3, 4, 0}, {5, 6, 7, 8, -1}};

    ASSERT_TRUE(load({"LAR " + std::string(12, '\0'), fixtures::lar_hud_chunk(hud), fixtures::lar_uitx_chunk(items)}));

    ASSERT_EQ(layout.layers.size(), 3u);
    EXPECT_EQ(layout.layer_index, (std::map<int, int>{{7, 0}, {9, 1}, {11, 2}}));

    const gui::lar::layer &first = layout.layers[0];
    EXPECT_EQ(first.id, 7);
    ASSERT_EQ(first.images.size(), 1u);
    const gui::lar::image &image = first.images[0];
    EXPECT_EQ(image.item, 1u);
    EXPECT_EQ(std::vector<float>({image.x, image.y, image.width, image.height, image.scale_x, image.scale_y,
                                  image.rotation}),
              std::vector<float>({10, 20, 30, 40, 2, 3, 180}));
    EXPECT_EQ(image.align, 4u);
    EXPECT_EQ(first.shapes, (std::vector<std::array<uint32_t, 7>>{{1, 2, 3, 4, 5, 6, 7}}));
    ASSERT_EQ(first.line_sets.size(), 1u);
    // A line of one point is stored as a count of 1 and skipped bytes: it reads empty.
    const std::vector<gui::lar::polyline> expected_lines = {{{1, 2}, {3, 4}}, {}, {}};
    ASSERT_EQ(first.line_sets[0].size(), expected_lines.size());
    for (size_t i = 0; i < expected_lines.size(); ++i) {
        ASSERT_EQ(first.line_sets[0][i].size(), expected_lines[i].size()) << "line " << i;
        for (size_t p = 0; p < expected_lines[i].size(); ++p) {
            EXPECT_EQ(first.line_sets[0][i][p].x, expected_lines[i][p].x);
            EXPECT_EQ(first.line_sets[0][i][p].y, expected_lines[i][p].y);
        }
    }
    // There is one value per image, not per element: this layer has four elements but one image. A
    // value starts at 1, which draws the image in full.
    EXPECT_EQ(first.values, std::vector<float>{1.0f});

    EXPECT_EQ(layout.layers[1].values, std::vector<float>(2, 1.0f));
    EXPECT_TRUE(layout.layers[2].images.empty()); // no element table

    ASSERT_EQ(layout.tables.size(), 1u);
    // The fourth header word is the item count, the word at byte 12 that a later test overwrites.
    EXPECT_EQ(layout.tables[0].header[3], 2u);
    ASSERT_EQ(layout.tables[0].items.size(), 2u);
    const gui::lar::uitx_item &second = layout.tables[0].items[1];
    // The texture index is signed: -1 must survive as "no texture" instead of becoming a huge
    // number.
    EXPECT_EQ(std::vector<int>({second.tx, second.ty, second.tw, second.th, second.texture}),
              std::vector<int>({5, 6, 7, 8, -1}));
}

TEST_F(layouts, a_repeated_layer_id_names_the_last_layer_and_a_later_table_replaces_the_first)
{
    // Id 3 occurs at positions 0 and 2. Both layers stay in the list, but the map must end with
    // position 2.
    const std::string hud = fixtures::lar_hud_chunk({{3, {}, false}, {4, {}, false}, {3, {image_element({})}, false}});
    ASSERT_TRUE(load({hud}));
    EXPECT_EQ(layout.layer_index, (std::map<int, int>{{3, 2}, {4, 1}}));

    // The id map never outlives the layers it names.
    ASSERT_TRUE(load({hud, fixtures::lar_hud_chunk({{5, {}, false}})}));
    // The second table has a single layer. An entry 3 -> 2 left over from the first table would
    // point past the end of the list.
    ASSERT_EQ(layout.layers.size(), 1u);
    EXPECT_EQ(layout.layer_index, (std::map<int, int>{{5, 0}}));
}

TEST_F(layouts, loading_replaces_everything_and_a_missing_container_leaves_the_layout_empty)
{
    // Fills layers, tables and textures first, so that the empty lists after the failed load prove
    // they were cleared and had not been empty all along.
    ASSERT_TRUE(load({texture_chunk(1), fixtures::lar_hud_chunk({{1, {image_element({})}, false}}),
                      fixtures::lar_uitx_chunk({{}})}));
    ASSERT_FALSE(layout.layers.empty());
    ASSERT_FALSE(layout.textures.empty());

    EXPECT_FALSE(layout.load("ui/missing.lar"));
    EXPECT_TRUE(layout.layers.empty());
    EXPECT_TRUE(layout.layer_index.empty());
    EXPECT_TRUE(layout.tables.empty());
    EXPECT_TRUE(layout.textures.empty());
    EXPECT_FALSE(layout.load(nullptr));
}

TEST_F(layouts, texture_chunks_after_a_font_and_small_ones_are_passed_over)
{
    // Four tag bytes and 28 more make a 32-byte chunk that is recognised as a font by its tag.
    const std::string font = "ACF" + std::string(1, '\0') + std::string(28, '\0');
    const std::string small = "NTXR" + std::string(92, '\0'); // exactly 96 bytes
    const struct {
        const char *name;
        std::vector<std::string> chunks;
        std::vector<uint32_t> ids; // of the textures taken, in order
    } cases[] = {
        {"plain", {texture_chunk(1), texture_chunk(2)}, {1, 2}},
        {"after a font", {font, texture_chunk(1), texture_chunk(2)}, {2}},
        {"a small one keeps the font's mark", {font, small, texture_chunk(1), texture_chunk(2)}, {2}},
        {"a small one is no texture", {small, texture_chunk(1)}, {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(c.chunks));
        ASSERT_EQ(layout.textures.size(), c.ids.size());
        for (size_t i = 0; i < c.ids.size(); ++i) {
            EXPECT_NE(layout.textures[i].get(), nullptr);
            // Compares pointers, not contents: the layout must hold the very object that the
            // shared store gives out for that id.
            EXPECT_EQ(layout.textures[i].get(), renderer::get_shared_texture(c.ids[i]).get());
        }
    }
}

TEST_F(layouts, counts_and_offsets_that_lie_are_held_to_the_bytes_present)
{
    const lar_element line = lines_element({{{1, 2}, {3, 4}}});
    // Layer 0 has two images and layer 1 one line of two points. Most changes hit one layer, so
    // the columns images and points show that the damage does not spread to the other.
    const std::vector<lar_layer> base = {{1, {image_element({}), image_element({})}, false}, {2, {line}, false}};
    const struct {
        const char *name;
        std::function<void(std::string &)> change;
        size_t images, points;
    } cases[] = {
        {"as written", [](std::string &) {}, 2, 2},
        {"more elements than the table holds",
         [](std::string &h) { set_word(h, table_offset(h, 0), 0xffffffff); }, 2, 2},
        {"an element past its table",
         [](std::string &h) { set_word(h, table_offset(h, 0) + 4, 0x7fffffff); }, 1, 2},
        {"a layer past the chunk", [](std::string &h) { set_word(h, 8 + 4, 0xfffffff0); }, 0, 2},
        {"an element table past the chunk",
         [](std::string &h) { set_word(h, layer_offset(h, 0) + 12, 0x7ffffff0); set_word(h, 8 + 8, 0xffffffff); },
         0, 2},
        {"a table size past the chunk",
         [](std::string &h) { set_word(h, layer_offset(h, 1) + 16, 0xffffffff); }, 2, 2},
        {"more points than the table holds",
         [](std::string &h) { set_word(h, element_offset(h, 1, 0) + 16, 0x20000000); }, 2, 2},
    };
    // The chunk is written afresh for each case, so the changes do not add up. Loading must
    // succeed every time: a bad number costs the elements it describes, not the whole layout.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string hud = fixtures::lar_hud_chunk(base);
        c.change(hud);
        ASSERT_TRUE(load({hud}));
        // Even a layer whose offset points outside the chunk keeps its place as an empty layer, so
        // the positions of later layers do not shift.
        ASSERT_EQ(layout.layers.size(), 2u);
        EXPECT_EQ(layout.layers[0].images.size(), c.images);
        EXPECT_EQ(layout.layers[0].values.size(), c.images);
        ASSERT_EQ(layout.layers[1].line_sets.size(), 1u);
        ASSERT_FALSE(layout.layers[1].line_sets[0].empty());
        // In the last case the count is 0x20000000; times 8 bytes a point that is 2 to the power
        // 32, which wraps to 0 in 32 bits. The count has to be limited before or without such a
        // product, and the two points present are still read.
        EXPECT_EQ(layout.layers[1].line_sets[0][0].size(), c.points);
    }

    // A layer count past the table: the entries are read on through the layers' data.
    std::string hud = fixtures::lar_hud_chunk(base);
    set_word(hud, 4, 0x10000000);
    ASSERT_TRUE(load({hud}));
    // After the 8-byte header come 12-byte entries, so this is the number of whole entries the
    // bytes can hold; a partial one at the end does not count. Layer 0 must still read as before.
    EXPECT_EQ(layout.layers.size(), (hud.size() - 8) / 12);
    EXPECT_EQ(layout.layers[0].images.size(), 2u);

    std::string uitx = fixtures::lar_uitx_chunk({{1, 1, 1, 1, 0}, {2, 2, 2, 2, 0}});
    // Byte 12 holds the item count. The two items really present are read and nothing after them.
    set_word(uitx, 12, 0xffffffff);
    ASSERT_TRUE(load({uitx}));
    ASSERT_EQ(layout.tables.size(), 1u);
    EXPECT_EQ(layout.tables[0].items.size(), 2u);
}

// Every polyline element reads on to the end of its table, so a table of many of them stores
// its tail over and over: what one layer table may store is held to a multiple of its size.
TEST_F(layouts, polyline_elements_that_reread_their_table_store_within_a_budget)
{
    // 50 points of 8 bytes make 400 bytes per element. If each of the 400 elements stored
    // everything from itself to the end, that would be 400 * 401 / 2 = 80200 lines, or about 32
    // million bytes from a table of little more than 160000.
    std::vector<std::pair<float, float>> points(50, {1.0f, 2.0f});
    lar_layer layer{7, {}, false};
    for (int e = 0; e < 400; ++e)
        layer.elements.push_back(lines_element({points}));
    const std::string hud = fixtures::lar_hud_chunk({layer});

    test_support::capture_log log;
    ASSERT_TRUE(load({hud}));
    ASSERT_EQ(layout.layers.size(), 1u);
    const gui::lar::layer &read = layout.layers[0];
    ASSERT_FALSE(read.line_sets.empty());
    size_t first = 0; // the first element reads the whole table (the headers between read as empty lines)
    for (const auto &line : read.line_sets[0])
        first += line.empty() ? 0 : 1;
    // The budget must not cut into the first element: all 400 real lines are there, and it is the
    // later elements that are left out.
    EXPECT_EQ(first, 400u);
    size_t stored = 0;
    for (const auto &set : read.line_sets)
        for (const auto &line : set)
            stored += line.size();
    EXPECT_LT(read.line_sets.size(), 400u);
    // The limit grows with the chunk, 16 times its size, on top of a fixed allowance.
    EXPECT_LE(stored * sizeof(zuk_math::vec2), hud.size() * 16 + zuk_memory::load_budget::allowance);
    EXPECT_TRUE(log.contains("the rest is left out"));
}

TEST_F(layouts, every_cut_of_a_layout_reads_within_its_bytes)
{
    lar_image image;
    image.item = 0;
    image.width = image.height = 8;
    const std::string hud = fixtures::lar_hud_chunk({
        {1, {image_element(image), lines_element({{{1, 2}, {3, 4}, {5, 6}}, {{7, 8}}})}, false},
        {2, {image_element(image)}, false},
    });
    const std::string uitx = fixtures::lar_uitx_chunk({{0, 0, 4, 4, 0}});
    open(1366, 768);
    // Starts with an empty chunk and cuts at every byte, so the data ends once inside each header,
    // offset and point. substr accepts a length beyond the end, so the shorter texture table is
    // simply whole from some cut on.
    for (size_t cut = 0; cut < hud.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(load({texture_chunk(1), hud.substr(0, cut), uitx.substr(0, cut)}));
        for (const auto &[id, position] : layout.layer_index)
            ASSERT_LT(static_cast<size_t>(position), layout.layers.size());
        // values and images run in parallel, and drawing needs a value for each image, so a cut
        // must not leave one list longer than the other.
        for (const gui::lar::layer &l : layout.layers)
            EXPECT_EQ(l.values.size(), l.images.size());
        if (!layout.tables.empty()) {
            EXPECT_LE(layout.tables[0].items.size(), 1u);
        }
        // Nothing is expected of the output here. Setting values and drawing just have to get
        // through whatever the cut left, including ids whose layer is missing.
        for (int id : {1, 2}) {
            layout.set_value(id, 0, 0.5f);
            layout.draw(*layer, id, 0, 0, {1, 1, 1, 1}, 0, 1);
        }
        const int rect[4] = {0, 0, 1, 1};
        layout.draw_element(*layer, 0, 0, rect, {1, 1, 1, 1}, {});
    }
}

TEST_F(layouts, an_unknown_chunk_is_printed_with_a_dump_of_its_words)
{
    std::string chunk = "WXYZ";
    const float one_and_a_half = 1.5f;
    // Appends the raw bytes of 1.5f, so that the second row of the dump has a readable number in
    // its float column.
    chunk.append(reinterpret_cast<const char *>(&one_and_a_half), 4);
    chunk += "ab"; // a partial last word reads as 0

    // The dump is printed while loading, so the capture has to start before it. The four chunks
    // with known tags must print nothing.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(load({"LAR " + std::string(4, '\0'), "LMB" + std::string(5, '\0'), "ACT" + std::string(5, '\0'),
                      "HSM " + std::string(4, '\0'), chunk}));
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string yen = "\xC2\xA5";
    // The first line shows the tag from its last byte to its first, Z being 90. Each row then
    // gives one little-endian word as float, integer, two 16-bit halves, four bytes, characters
    // and hex: 1.5f is 0x3fc00000, whose upper half is 16320 and whose bytes are 0, 0, 192, 63.
    // Bytes without a plain character, 192 among them, appear as a yen sign.
    EXPECT_EQ(out, "ZYXW 90 89 88 87 size 10\n"
                   "\ndata at offset: 0 size: 10\n"
                   "      0            1515804759  22615  23129    87  88  89  90    WXYZ    5a595857    \n"
                   "      4   1.500000 1069547520      0  16320     0   0 192  63    " +
                       yen + yen + yen +
                       "?    3fc00000    \n"
                       "      8   0.000000          0      0      0     0   0   0   0    " +
                       yen + yen + yen + yen +
                       "    00000000    \n"
                       "\n");
}

// Two 4 x 4 textures (ids 1 and 2) and a table whose items name texture 0, 1, none and one
// that is not loaded.
std::vector<std::string> textured(std::string hud)
{
    // Item 1 covers only part of its texture, so a draw that uses it can be told from one that
    // uses the whole of item 0. Each fraction is texels over 4: {1, 2, 3, 4} becomes 0.25, 0.5,
    // 0.75, 1.
    return {texture_chunk(1), texture_chunk(2), std::move(hud),
            fixtures::lar_uitx_chunk({{0, 0, 4, 4, 0}, {1, 2, 3, 4, 1}, {0, 0, 4, 4, -1}, {0, 0, 4, 4, 5}})};
}

// Fills in just the item and the size, 8 by 8; with the defaults such an image is drawn at 0, 0
// and unscaled.
lar_image image_of(uint32_t item)
{
    lar_image image;
    image.item = item;
    image.width = image.height = 8;
    return image;
}

// The batches hold floats, so the expected integers are converted too. Very large ones are then
// compared to float precision only.
std::vector<float> place_of(const gui::rect_pair &r)
{
    return {float(r.x), float(r.y), float(r.w), float(r.h)};
}

TEST_F(layouts, an_image_is_placed_by_its_scales_value_mirroring_and_alignment)
{
    const struct {
        const char *name;
        float x, y, width, height, scale_x, scale_y, rotation;
        uint32_t align;
        float value;
        gui::rect_pair expected; // source th in texels of the item's 4
    } cases[] = {
        {"truncated toward zero", -10.7f, 50.9f, 30, 20, 1, 1, 0, 0, 1, {-10, 50, 30, 20, 0, 0, 4, 4}},
        {"scaled", 100, 50, 30, 20, 1.5f, 0.5f, 0, 0, 1, {100, 50, 45, 10, 0, 0, 4, 4}},
        {"valued", 100, 50, 30, 20, 1, 1, 0, 0, 0.5f, {100, 50, 30, 10, 0, 0, 4, 2}},
        {"align 1", 100, 50, 30, 20, 1, 1, 0, 1, 1, {100, 30, 30, 20, 0, 0, 4, 4}},
        {"align 2", 100, 50, 30, 20, 1, 1, 0, 2, 1, {70, 50, 30, 20, 0, 0, 4, 4}},
        {"align 3", 100, 50, 30, 20, 1, 1, 0, 3, 1, {70, 30, 30, 20, 0, 0, 4, 4}},
        {"align 4", 100, 50, 30, 20, 1, 1, 0, 4, 1, {85, 40, 30, 20, 0, 0, 4, 4}},
        {"align 4, halves truncated", 100, 50, 25, 15, 1, 1, 0, 4, 0.3f, {87, 42, 25, 4, 0, 0, 4, 1}},
        {"align 5 is none", 100, 50, 30, 20, 1, 1, 0, 5, 1, {100, 50, 30, 20, 0, 0, 4, 4}},
        {"aligned by the full height", 100, 50, 30, 20, 1, 2, 0, 1, 0.5f, {100, 10, 30, 20, 0, 0, 4, 2}},
        {"mirrored in place", 100, 50, 50, 20, 1, 1, 180, 0, 1, {150, 50, -50, 20, 0, 0, 4, 4}},
        {"mirrored, then aligned", 100, 50, 50, 20, 1, 1, 180, 2, 1, {100, 50, -50, 20, 0, 0, 4, 4}},
        {"only 180 mirrors", 100, 50, 50, 20, 1, 1, 179.5f, 0, 1, {100, 50, 50, 20, 0, 0, 4, 4}},
        {"huge values saturate", 3e9f, -3e9f, 1e30f, 1, 1, 1, 0, 0, 1,
         {2147483647, -2147483647, 2147483647, 1, 0, 0, 4, 4}},
    };
    open(1366, 768);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lar_image image = image_of(0);
        image.x = c.x;
        image.y = c.y;
        image.width = c.width;
        image.height = c.height;
        image.scale_x = c.scale_x;
        image.scale_y = c.scale_y;
        image.rotation = c.rotation;
        image.align = c.align;
        ASSERT_TRUE(load(textured(fixtures::lar_hud_chunk({{1, {image_element(image)}, false}}))));
        // Must follow the load, which sets every value back to 1.
        layout.set_value(1, 0, c.value);
        api.clear_calls();
        layout.draw(*layer, 1, 0, 0, {1, 1, 1, 1}, 0, 1);
        const std::vector<gui_test::batch> drawn = batches();
        ASSERT_EQ(drawn.size(), 1u);
        // A mirrored image starts at its right edge with a negative width: 100 + 50 = 150, then
        // -50. With alignment 2 the shift of -50 brings the start back to 100.
        EXPECT_EQ(drawn[0].place, place_of(c.expected));
        // The source height is in whole texels: a value of 0.3 leaves 1.2 of 4, truncated to 1, so
        // 0.25 of the texture.
        EXPECT_EQ(drawn[0].source, (std::vector<float>{0, 0, 1, float(c.expected.th) / 4}));
    }
}

TEST_F(layouts, a_layer_draws_its_polylines_as_strips_and_its_images_with_the_last_ones_texture)
{
    // Layer 1 mixes a good item, one past the table and another good one with a different texture.
    // Layers 2 and 3 end with items that name no usable texture.
    const std::string hud = fixtures::lar_hud_chunk({
        {1, {image_element(image_of(0)), image_element(image_of(4)), image_element(image_of(1)),
             lines_element({{{1, 2}, {3, 4}, {5, 6}}, {{7, 8}, {9, 10}}})}, false},
        {2, {image_element(image_of(1)), image_element(image_of(2))}, false},
        {3, {image_element(image_of(3))}, false},
    });
    ASSERT_TRUE(load(textured(hud)));
    open(1366, 768);
    api.clear_calls();
    const zuk_math::vec4 tint(0.5f, 1, 0, 1);
    layout.draw(*layer, 1, 683, 384, tint, 0.5f, 2);

    const std::vector<gui_test::batch> drawn = batches();
    ASSERT_EQ(drawn.size(), 3u);
    // A strip vertex has four floats, x, y and two zeros. The strips come before the images
    // although their element is stored last.
    const std::vector<std::vector<float>> points = {{1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0}, {7, 8, 0, 0, 9, 10, 0, 0}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(drawn[i].call.state.vertex_buffer, layer->strips.vertex_buffer);
        EXPECT_EQ(drawn[i].place, points[i]);
    }
    // The image whose item is just past the table (4 of 4) is left out; the texture is the last image's.
    EXPECT_EQ(drawn[2].call.state.vertex_buffer, layer->quads.vertex_buffer);
    // Two quads of six vertices each, in a single batch. It can bind one texture, so the first
    // quad is drawn with texture 1 too, although its item names texture 0.
    EXPECT_EQ(drawn[2].call.state.count, 12);
    EXPECT_EQ(drawn[2].call.state.textures[0], layout.textures[1].get_handle());
    EXPECT_EQ(drawn[2].source, (std::vector<float>{0, 0, 1, 1, 0.25f, 0.5f, 0.75f, 1}));
    // The offset, turn and scale of the call are the batch's draw parameters.
    EXPECT_NEAR((*layer->screen_transform).x, 0.5f, 1e-6f);
    EXPECT_NEAR((*layer->screen_transform).y, 0.5f, 1e-6f);
    // The offset is divided by the screen size, 683 / 1366 and 384 / 768, and the scale of 2 by
    // the screen width.
    EXPECT_NEAR((*layer->screen_transform).z, 2.0f / 1366, 1e-7f);
    EXPECT_NEAR((*layer->rotate).x, std::cos(0.5f), 1e-6f);
    EXPECT_NEAR((*layer->color).y, 1.0f, 0);

    // No images drawn when the last image's item names no texture or one not loaded, nor
    // for an id that names no layer.
    for (int id : {2, 3, 4}) {
        SCOPED_TRACE(id);
        api.clear_calls();
        layout.draw(*layer, id, 0, 0, tint, 0, 1);
        EXPECT_TRUE(batches().empty());
    }
}

TEST_F(layouts, set_value_changes_only_images_that_exist)
{
    const lar_image image = image_of(0);
    ASSERT_TRUE(load(textured(fixtures::lar_hud_chunk(
        {{1, {image_element(image), image_element(image), image_element(image)}, false}}))));
    // Index -1 lies before the first image, 3 just past the last of three, and id 2 names no
    // layer; in each case the values must stay as they were.
    const struct {
        int id, index;
        std::vector<float> values;
    } cases[] = {
        {1, 1, {1, 0.5f, 1}}, {1, -1, {1, 1, 1}}, {1, 3, {1, 1, 1}}, {2, 0, {1, 1, 1}},
    };
    open(1366, 768);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.index);
        // The layout is loaded once for all cases, so the values are put back to 1 before each.
        layout.layers[0].values.assign(3, 1.0f);
        layout.set_value(c.id, c.index, 0.5f);
        EXPECT_EQ(layout.layers[0].values, c.values);
    }
    // The second image at half its height, source and destination.
    layout.set_value(1, 1, 0.5f);
    api.clear_calls();
    layout.draw(*layer, 1, 0, 0, {1, 1, 1, 1}, 0, 1);
    const std::vector<gui_test::batch> drawn = batches();
    ASSERT_EQ(drawn.size(), 1u);
    // The images sit on top of each other, so just the height of the second differs: 8 * 0.5 = 4,
    // with 0.5 of the source.
    EXPECT_EQ(drawn[0].place, (std::vector<float>{0, 0, 8, 8, 0, 0, 8, 4, 0, 0, 8, 8}));
    EXPECT_EQ(drawn[0].source, (std::vector<float>{0, 0, 1, 1, 0, 0, 1, 0.5f, 0, 0, 1, 1}));
}

TEST_F(layouts, draw_element_draws_one_item_of_the_first_table)
{
    ASSERT_TRUE(load(textured(fixtures::lar_hud_chunk({}))));
    open(1366, 768);
    const int rect[4] = {10, 20, 30, 40};
    gui::render::draw_params params;
    params.x = 683;
    const struct {
        int item;
        bool drawn;
    } cases[] = {{1, true}, {-1, false}, {4, false}, {2, false}, {3, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        api.clear_calls();
        // The hud chunk has no layers, so a single item needs none to be drawn. The 99 does not
        // keep the item from being taken from the only table there is.
        layout.draw_element(*layer, 99, c.item, rect, {1, 1, 1, 1}, params);
        const std::vector<gui_test::batch> drawn = batches();
        ASSERT_EQ(drawn.size(), c.drawn ? 1u : 0u);
        if (!c.drawn)
            continue;
        // The rectangle is used as given, without the scaling or alignment of a layer's image;
        // params.x moves it through the screen transform instead.
        EXPECT_EQ(drawn[0].place, (std::vector<float>{10, 20, 30, 40}));
        EXPECT_EQ(drawn[0].source, (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
        EXPECT_EQ(drawn[0].call.state.textures[0], layout.textures[1].get_handle());
        EXPECT_NEAR((*layer->screen_transform).x, 0.5f, 1e-6f);
    }

    // Without a texture table nothing is drawn.
    ASSERT_TRUE(load({texture_chunk(1), fixtures::lar_hud_chunk({})}));
    api.clear_calls();
    layout.draw_element(*layer, 0, 0, rect, {1, 1, 1, 1}, params);
    EXPECT_TRUE(batches().empty());
}

} // namespace
