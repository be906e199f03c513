/*
 * Fills sky and map-set structures with recognisable numbers, serialises them and reads the values
 * back by offset. For the sky file the same checks run in both byte orders. Bytes that belong to
 * no field are expected to hold the filler 0xEE, so a value written one slot off is caught both
 * where it is missing and where it lands. The cloud settings are text, so they are parsed back
 * into a map and compared by key.
 */
#include "tests/fixtures/mapset_writer.h"
#include "tests/fixtures/sph_writer.h"
#include "tests/fixtures_check/read_back.h"

#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <sstream>

using namespace fixtures;
using namespace fixture_checks;

namespace {

// Word `w` of a sky file, brought to host order.
uint32_t sph_word(const std::string &b, size_t w, bool big_endian) { return u32_at(b, 4 * w, big_endian); }

// Copies the bits instead of casting a pointer, which would break the aliasing rules.
float as_float(uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

TEST(writer_sph, words_and_colours_in_both_orders)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        sph_writer w(big);
        w.colour(0) = {1, 2, 3, 4};
        w.colour(11) = {200, 100, 50};
        w.blocks[1].colours[0] = {7, 8, 9};
        w.blocks[0].head = {1.5f, 2.0f};
        const std::string b = w.bytes();
        // Two blocks of 44 words, 176 bytes each, make 352 bytes; the colours of a block start at
        // its word 4.
        ASSERT_EQ(b.size(), 352u);

        EXPECT_EQ(as_float(sph_word(b, 0, big)), 1.5f);
        EXPECT_EQ(as_float(sph_word(b, 1, big)), 2.0f);
        EXPECT_EQ(as_float(sph_word(b, 44, big)), 1.0f); // the second block's head
        // Host-order colour words hold red, green, blue, unused from the low byte up.
        EXPECT_EQ(sph_word(b, 4, big), 0x04030201u);
        // Colour 11 is at word 4 + 11 = 15. Only three components were given, so the fourth byte
        // keeps its 0xEE filler: 200, 100 and 50 are 0xC8, 0x64 and 0x32.
        EXPECT_EQ(sph_word(b, 15, big), 0xEE3264C8u);
        // The second block starts at word 44, so its first colour is at 44 + 4 = 48.
        EXPECT_EQ(sph_word(b, 48, big), 0xEE090807u);
        EXPECT_EQ(sph_word(b, 2, big), 0xEEEEEEEEu);
        EXPECT_EQ(sph_word(b, 87, big), 0xEEEEEEEEu);
        // The stored bytes of colour 0.
        EXPECT_EQ(b.substr(16, 4), big ? std::string("\x04\x03\x02\x01", 4) : std::string("\x01\x02\x03\x04", 4));
    }
}

TEST(writer_sph, big_endian_head_reads_below_one_in_little_endian)
{
    const std::string little = sph_writer(false).bytes(), big = sph_writer(true).bytes();
    EXPECT_EQ(f32_le_at(little, 0), 1.0f);
    // 1.0f is 3F 80 00 00 in big-endian order; read the other way round it becomes 0x0000803F, a
    // denormal of about 4.6e-41.
    EXPECT_LT(f32_le_at(big, 0), 1.0f);
    EXPECT_LT(f32_le_at(big, 4), 1.0f);
}

// Gives the three components different values, so that a reversed colour order can be seen:
// col(100) is 100, 101, 102 and is found in the file as 102 first and 100 last.
mapset_colour col(float base) { return {base, base + 1, base + 2}; }

TEST(writer_mapset, bin_values_sit_at_their_file_offsets)
{
    mapset_bin m;
    // The groups use separate number ranges, so a value found at the wrong offset also tells which
    // field it came from.
    m.head = {1, 2, 3, 4};
    for (int i = 0; i < 10; ++i)
        m.post[i] = 10.0f + i;
    m.saturation = 55;
    m.map2 = {61, 62, 63};
    m.fog = {71, 72, 73, 74, 75};
    for (int i = 0; i < 8; ++i) {
        m.light1.colours[i] = col(100.0f + 10 * i);
        m.light0.colours[i] = col(200.0f + 10 * i);
        m.light1.values[i] = 300.0f + i;
        m.light0.values[i] = 400.0f + i;
    }
    m.light1.directions = {{{11, 12}, {13, 14}}};
    m.light0.directions = {{{21, 22}, {23, 24}}};
    m.specular_colour = col(500);
    m.specular_value = 510;
    m.map = {601, 602, 603, 604, 605, 606};
    m.dir_a = {31, 32};
    m.color_a = col(700);
    m.value_a = 710;
    m.light_dir = {90, 0};
    m.value_b = 720;
    const std::string b = m.bytes();
    ASSERT_EQ(b.size(), 1360u);

    // Pairs of byte offset and expected value, mostly the ends of each run. The ten post values
    // split into six from 232 and four from 260. Inside a light, offsets are relative to its
    // start: colour 7 of light0 is at 1080 + 128 = 1208 and begins with its blue, 200 + 70 + 2 =
    // 272.
    const std::vector<std::pair<size_t, float>> expected = {
        {0, 4}, {12, 1},                       // head reversed
        {232, 10}, {252, 15}, {260, 16}, {272, 19}, // post in two runs
        {752, 55}, {800, 61}, {808, 63}, {916, 71}, {932, 75},
        // light1 at 936: colour 0 blue first, value 0 at 12, direction 0 at 28, value 3 at 64
        {936, 102}, {944, 100}, {948, 300}, {964, 11}, {968, 12}, {1000, 303},
        // light0 at 1080: direction 1 at 52, colour 7 at 128, value 7 at 140
        {1132, 23}, {1136, 24}, {1208, 272}, {1216, 270}, {1220, 407},
        {1284, 502}, {1292, 500}, {1296, 510}, {1300, 601}, {1320, 606},
        {1324, 31}, {1328, 32}, {1332, 702}, {1340, 700}, {1344, 710},
        {1348, 90}, {1352, 0}, {1356, 720},
    };
    for (const auto &[at, value] : expected)
        EXPECT_EQ(f32_le_at(b, at), value) << "offset " << at;
    // These words lie directly before or after the written runs, so a run that is too long or
    // shifted would overwrite one of them. 256 is the gap between the two parts of post.
    for (size_t at : {16u, 228u, 256u, 276u, 748u, 756u, 812u, 912u, 1224u, 1280u})
        EXPECT_EQ(u32_at(b, at, false), 0xEEEEEEEEu) << "offset " << at;
}

TEST(writer_mapset, cloud_text_has_every_key_once)
{
    mapset_cloud c;
    c.far_fade_near = 1.5f;
    c.hi_flat_alpha = 0.25f;
    c.lower_color = {10, 20, 30};
    c.diffuse_color = {40, 50, 60};
    text_params_writer t;
    // put_cloud returns the writer, so another line can be chained on; the extra key shows that
    // writing can go on after the cloud block.
    put_cloud(t, c).real(".Cloud.extra", 9);

    std::map<std::string, float> values;
    std::istringstream in(t.text());
    std::string type, key, colon, value;
    // Extraction splits at whitespace, so tabs, spaces and line ends count alike, and the loop
    // stops when no complete group of four tokens is left.
    while (in >> type >> key >> colon >> value) {
        EXPECT_EQ(type, "float");
        EXPECT_EQ(colon, ":");
        float v = 0;
        std::from_chars(value.data(), value.data() + value.size(), v);
        // emplace reports false for a key already present, which turns a repeated key into a
        // failure naming it.
        EXPECT_TRUE(values.emplace(key, v).second) << key;
    }
    // 18 keys from the cloud block plus the extra one.
    EXPECT_EQ(values.size(), 19u);
    const std::map<std::string, float> some = {
        {".Cloud.FarFade.Near", 1.5f},        {".Cloud.HiFlatAlpha", 0.25f},
        {".Cloud.Ambient.LowerColor.G", 20},  {".Cloud.Diffuse.Color.B", 60},
        {".Cloud.SkySphere.intensity", 0},    {".Cloud.A.Ambient.OBJ_Lower", 0},
    };
    for (const auto &[k, v] : some)
        EXPECT_EQ(values.at(k), v) << k;
}

} // namespace
