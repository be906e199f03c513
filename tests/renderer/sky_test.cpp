// The sky dome and the sun on the capturing back end: the sky file's byte order, the colour
// gradient and fog colour, the dome's buffers and draw, and the sun drawn only ahead of the
// camera.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/sky.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/fixtures/sph_writer.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using rgb = renderer::sky_params::rgb;
using zuk_math::vec3;

// Turns a colour channel of 0 to 255 into the float kept in the dome's vertices and in the fog
// colour. A channel of 87 becomes 0.4433588, while 255 becomes about 1.2995, so results above 1
// are expected and must not be treated as errors.
constexpr float scale = 0.0050960784f;
constexpr uint32_t dithering_id = 0xd17e;
constexpr uint32_t sun_id = 0x5a7;

// Reinterprets captured buffer bytes as values of T by copying them, which avoids reading through
// a misaligned or wrongly typed pointer. The count rounds down, so trailing bytes too few for a
// whole T are dropped: 10 bytes give two floats.
template <typename T> std::vector<T> values_of(const std::vector<unsigned char> &bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// The twelve colours the sky uses (e0..e11): distinct enough that every blend shows.
const rgb palette[12] = {{10, 20, 30},    {40, 50, 60},    {70, 80, 90},    {100, 110, 120},
                         {130, 140, 150}, {160, 170, 180}, {190, 200, 210}, {220, 230, 240},
                         {200, 100, 0},   {0, 100, 200},   {0, 0, 0},       {100, 200, 255}};

// Builds the record directly, without going through the loader, so the gradient can be tested
// apart from file reading. Colour k sits in word 4 + k with red in the lowest byte, then green,
// then blue: {10, 20, 30} becomes 0x1e140a. The words before and after the twelve colours keep
// their defaults.
renderer::sky_params params_of(const rgb (&colors)[12])
{
    renderer::sky_params p;
    for (int k = 0; k < 12; ++k)
        p.words[static_cast<size_t>(4 + k)] = static_cast<uint32_t>(colors[k].r) |
                                              static_cast<uint32_t>(colors[k].g) << 8 |
                                              static_cast<uint32_t>(colors[k].b) << 16;
    return p;
}

// A sky file holding `colors` as e0..e11.
std::string sky_file(const rgb (&colors)[12], bool big_endian)
{
    // The writer applies the byte order when it produces the bytes, so the colours below are set
    // the same way for both orders.
    fixtures::sph_writer w(big_endian);
    for (size_t k = 0; k < 12; ++k)
        w.colour(k) = {uint8_t(colors[k].r), uint8_t(colors[k].g), uint8_t(colors[k].b)};
    // The second block and the other colours are never read.
    w.colour(20) = {1, 2, 3};
    w.blocks[1].colours[0] = {4, 5, 6};
    // The 0.25 here is below one, yet it must not trigger the byte swap: only the first two floats
    // of the file decide the order. The little-endian case would read wrong colours if this head
    // were consulted.
    w.blocks[1].head = {0.25f, 7.0f};
    return w.bytes();
}

// Each call starts from a fresh record, so words that the bytes do not reach show their default
// values and nothing left from an earlier load.
renderer::sky_params read_params(const std::string &bytes)
{
    renderer::sky_params p;
    p.load(bytes.data(), bytes.size());
    return p;
}

TEST(sky_params, either_byte_order_gives_the_same_colours)
{
    for (bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
        const renderer::sky_params p = read_params(sky_file(palette, big_endian));
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(p.color(k), palette[k]) << "e" << k;
        // The two leading floats must come out as 1.0 in both cases, which proves the swap covers
        // the head as well as the colours. A big-endian 1.0 is stored as 3f 80 00 00; read
        // unswapped on a little-endian machine it is a tiny number far below one, and that is what
        // reveals the order.
        float head[2];
        std::memcpy(head, p.words.data(), sizeof(head));
        EXPECT_EQ(head[0], 1.0f);
        EXPECT_EQ(head[1], 1.0f);
    }
}

TEST(sky_params, a_first_float_below_one_reads_the_file_as_big_endian)
{
    // Written little-endian, but the first (or second) float of 0.5 swaps every word: a
    // colour's bytes red, green, blue, unused come out as unused, blue, green.
    for (int small : {0, 1}) {
        fixtures::sph_writer w;
        w.blocks[0].head[static_cast<size_t>(small)] = 0.5f;
        // The fourth byte is given a value of its own because the swap moves it into red. With
        // zero there, a lost byte and a swapped one would look alike.
        w.colour(3) = {10, 20, 30, 40};
        const renderer::sky_params p = read_params(w.bytes());
        EXPECT_EQ(p.color(3), (rgb{40, 30, 20})) << "float " << small;
    }
}

TEST(sky_params, short_and_long_files_fill_at_most_the_record)
{
    // The cut keeps 4 * 9 + 2 = 38 bytes: four head words, five colours and half of the sixth.
    // Those last two bytes hold 160 and 170, and colour 5 is still expected to be zero, so a
    // partly present word counts as absent.
    const std::string whole = sky_file(palette, false);
    // Cut inside colour 5: colours 0..4 remain, the rest reads as zero.
    const renderer::sky_params cut = read_params(whole.substr(0, 4 * (4 + 5) + 2));
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(cut.color(k), k < 5 ? palette[k] : rgb{}) << "e" << k;
    // Starts at word 10 because word 9 is the one that was cut, and its colour is covered by the
    // loop above. From there to the end of the record the whole word is compared, including the
    // byte that a colour does not expose.
    for (size_t w = 10; w < renderer::sky_params::word_count; ++w)
        ASSERT_EQ(cut.words[w], 0u) << "word " << w;
    // Bytes past the record are never read.
    EXPECT_EQ(read_params(whole + std::string(100, '\x7f')).words, read_params(whole).words);
    // An empty file gives the same record as no load at all.
    EXPECT_EQ(read_params("").words, renderer::sky_params().words);
    EXPECT_EQ(read_params(whole).color(30), rgb{});
}

TEST(sky_colors, the_gradient_runs_from_the_zenith_through_the_two_columns_to_the_fog)
{
    // The 59 entries are 29 pairs followed by the fog. Pair r, at 2r and 2r + 1, holds the two
    // column colours of dome ring r, so the pair at 18 and 19 colours ring 9.
    const std::array<rgb, 59> t = renderer::sky_color_table(params_of(palette));
    struct entry {
        int index;
        rgb want;
    };
    // Worked values: t2 blends e9 towards e8 by cos 11.25 degrees, about 0.981, so red is 200 *
    // 0.981 = 196 and blue is 200 - 196.2 = 3 after truncation. t32 goes a quarter of the way from
    // e3 to the fog: 100 - 3.25 gives 96, 110 + 16 gives 126 and 120 + 25.25 gives 145.
    const entry expected[] = {
        {0, {200, 100, 0}},   {1, {200, 100, 0}},   // the zenith: e8
        {2, {196, 100, 3}},   {3, {196, 100, 3}},   // cos 11.25 degrees of the way back to it
        {14, {39, 100, 160}}, {15, {39, 100, 160}}, // cos 78.75 degrees
        {16, {0, 100, 200}},  {17, {0, 100, 200}},  // e9
        {18, {5, 60, 115}},   {19, {65, 120, 175}}, // halfway from e9 to e0 and to e4
        {20, {10, 20, 30}},   {21, {130, 140, 150}}, {22, {25, 35, 45}},    {23, {145, 155, 165}},
        {24, {40, 50, 60}},   {25, {160, 170, 180}}, {26, {55, 65, 75}},    {27, {175, 185, 195}},
        {28, {70, 80, 90}},   {29, {190, 200, 210}}, {30, {100, 110, 120}}, {31, {220, 230, 240}},
        {32, {96, 126, 145}}, {33, {186, 216, 235}}, // a quarter of the way to the fog
        {36, {90, 158, 195}},                        // three quarters
        {38, {87, 174, 221}}, {57, {87, 174, 221}}, {58, {87, 174, 221}}, // the fog: e10 to e11 at 0.87
    };
    for (const entry &e : expected)
        EXPECT_EQ(t[static_cast<size_t>(e.index)], e.want) << "t" << e.index;
    // From ring 19 down, both columns hold the plain fog colour, so the lower part of the dome has
    // no visible columns.
    for (int k = 38; k < 58; ++k)
        EXPECT_EQ(t[static_cast<size_t>(k)], t[58]) << "t" << k;
}

TEST(sky_colors, a_blend_truncates_and_clamps_each_channel)
{
    // Blue would be 221.85 here; rounding instead of truncating would give 222 and shift the fog
    // colour.
    EXPECT_EQ(renderer::sky_lerp({0, 0, 0}, 0.87f, {100, 200, 255}), (rgb{87, 174, 221}));
    EXPECT_EQ(renderer::sky_lerp({255, 0, 10}, 0.5f, {0, 255, 11}), (rgb{127, 127, 10}));
    // A factor of 2 overshoots to 400 in red and -255 in green, which clamp to 255 and 0. Equal
    // ends stay at 100 whatever the factor.
    EXPECT_EQ(renderer::sky_lerp({0, 255, 100}, 2.0f, {200, 0, 100}), (rgb{255, 0, 100}));
}

// Fixture that gives each test a fresh sky and sun, the shaders and dithering texture they load,
// and a current camera. The objects are constructed before SetUp runs, but nothing is loaded until
// a test calls load, by which time the files are in place. Tests add their own sky files and sun
// texture.
class sky_and_sun : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        // A fatal failure in the parent's SetUp only returns from that function, so it has to be
        // checked here before building on a half-prepared fixture.
        if (HasFatalFailure())
            return;
        files.add("shaders/sky.nsh", test_support::read_program_data("shaders/sky.nsh"));
        files.add("shaders/sun.nsh", test_support::read_program_data("shaders/sun.nsh"));
        files.add("PostProcess/dithering.nut", fixtures::make_nut(dithering_id, fixtures::dds_red_green_4x4()).blob());
        // The tracked render state outlives a single test, so it is reset on both sides of each
        // one; otherwise a binding left by an earlier test could alter what a draw records.
        zuk_render::reset_current_state();
        eye = zuk_scene::camera_proxy(zuk_scene::camera());
        // The same proxy stays in `eye`, so moving it in a test moves the camera that the sky and
        // sun draw with.
        zuk_scene::set_camera(eye);
    }
    void TearDown() override
    {
        // Both objects are destroyed before the parent's TearDown, so whatever they release goes
        // while the parent's fixture is still up.
        the_sky.reset();
        the_sun.reset();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        zuk_render::reset_current_state();
        served_textures_test::TearDown();
    }

    // The dome's uploaded vertices: x, y, z, r, g, b each.
    std::vector<float> dome_vertices() const
    {
        // Looks the upload up by the dome's present handle, because several loads in one test
        // leave several creation calls in the record. The result is empty if no such call was
        // made, so callers check the size before indexing.
        const test_support::render_call *call = api.first_with("create_vertex_buffer", the_sky->dome.vertex_buffer);
        return call ? values_of<float>(call->data) : std::vector<float>{};
    }

    std::unique_ptr<renderer::sky> the_sky = std::make_unique<renderer::sky>();
    std::unique_ptr<renderer::sun> the_sun = std::make_unique<renderer::sun>();
    zuk_scene::camera_proxy eye;
};

TEST_F(sky_and_sun, without_a_sky_file_the_dome_is_a_black_sphere_of_29_rings)
{
    // A missing sky file is not a failure: the load succeeds with an all-zero record, which is why
    // every colour below is black.
    ASSERT_TRUE(the_sky->load("nowhere"));

    const test_support::render_call *vertices = api.first_with("create_vertex_buffer", the_sky->dome.vertex_buffer);
    ASSERT_NE(vertices, nullptr);
    // The stride of 24 bytes is six floats, three for position and three for colour, so colour
    // starts at byte 12.
    EXPECT_EQ(vertices->args[1], 24);
    ASSERT_EQ(vertices->args[2], 29 * 32);
    const zuk_render::vertex_layout &layout = the_sky->dome.layout;
    EXPECT_EQ(layout.position.offset, 0);
    EXPECT_EQ(layout.position.dimension, 3);
    EXPECT_EQ(layout.color.offset, 12);
    EXPECT_EQ(layout.color.dimension, 3);

    const std::vector<float> v = values_of<float>(vertices->data);
    auto position = [&](int ring, int segment) {
        const float *p = &v[static_cast<size_t>((32 * ring + segment) * 6)];
        return vec3(p[0], p[1], p[2]);
    };
    // There are 32 vertices in a ring but only 31 steps round it, since the last vertex repeats
    // the first. Dividing by 32 would leave a gap in the dome.
    const float step = static_cast<float>(2 * M_PI / 31);
    struct point_case {
        int ring, segment;
        vec3 want;
    };
    // Ring r lies r / 28 of a half turn down from the zenith, so ring 7 is at 45 degrees, ring 14
    // on the horizon and ring 28 at the bottom. Segment 0 points along +z and segments turn
    // towards +x. On ring 0 all segments fall on one point.
    const point_case points[] = {
        {0, 0, {0, 64000, 0}},
        {0, 17, {0, 64000, 0}},
        {14, 0, {0, 0, 64000}},
        {14, 8, {64000 * std::sin(8 * step), 0, 64000 * std::cos(8 * step)}},
        {7, 0, {0, 64000 * std::cos(float(M_PI) / 4), 64000 * std::sin(float(M_PI) / 4)}},
        {28, 3, {0, -64000, 0}},
    };
    for (const point_case &c : points) {
        SCOPED_TRACE(testing::Message() << "ring " << c.ring << " segment " << c.segment);
        const vec3 got = position(c.ring, c.segment);
        // Near 64000 neighbouring floats are about 0.004 apart, so the tolerance leaves room for a
        // few rounding steps in the sines and cosines.
        EXPECT_NEAR(got.x, c.want.x, 0.05f);
        EXPECT_NEAR(got.y, c.want.y, 0.05f);
        EXPECT_NEAR(got.z, c.want.z, 0.05f);
    }
    // The last segment closes each ring on the first; every colour is black.
    for (int ring = 0; ring < 29; ++ring) {
        const vec3 first = position(ring, 0), last = position(ring, 31);
        EXPECT_NEAR(first.x, last.x, 0.05f) << ring;
        EXPECT_NEAR(first.z, last.z, 0.05f) << ring;
        // Height depends on the ring alone and must match exactly, whereas x and z pass through
        // the sine and cosine of a full turn, which are not exact.
        EXPECT_EQ(first.y, last.y) << ring;
    }
    for (size_t k = 0; k < v.size(); k += 6)
        ASSERT_EQ(std::vector<float>(v.begin() + long(k) + 3, v.begin() + long(k) + 6), std::vector<float>(3, 0.0f))
            << "vertex " << k / 6;
    EXPECT_EQ(std::vector<float>(the_sky->fog_color, the_sky->fog_color + 3), std::vector<float>(3, 0.0f));

    // Two triangles per cell between neighbouring rings.
    const test_support::render_call *indices = api.first_with("create_index_buffer", the_sky->dome.index_buffer);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices->args[1], 2);
    ASSERT_EQ(indices->args[2], 28 * 31 * 6);
    const std::vector<uint16_t> i = values_of<uint16_t>(indices->data);
    for (int ring = 0; ring < 28; ++ring)
        for (int seg = 0; seg < 31; ++seg) {
            // For the first cell the six indices are 0, 1, 33, 0, 33, 32: both triangles share the
            // diagonal from a vertex to the one a ring down and a segment on. The largest index is
            // 29 * 32 - 1 = 927, well within 16 bits.
            const int c = 32 * ring + seg;
            const size_t at = static_cast<size_t>(6 * (31 * ring + seg));
            ASSERT_EQ(std::vector<uint16_t>(i.begin() + long(at), i.begin() + long(at) + 6),
                      (std::vector<uint16_t>{uint16_t(c), uint16_t(c + 1), uint16_t(c + 33), uint16_t(c),
                                             uint16_t(c + 33), uint16_t(c + 32)}))
                << "ring " << ring << " segment " << seg;
        }

    // The material: the sky shader without depth writes, the dithering texture.
    zuk_scene::material_internal &m = the_sky->material;
    ASSERT_EQ(m.passes.size(), 1u);
    EXPECT_EQ(m.passes[0].name, "default");
    ASSERT_NE(m.passes[0].shader.get(), nullptr);
    EXPECT_FALSE(m.passes[0].depth_write);
    const int dithering = m.get_texture_idx("dithering");
    // Stops the test on a negative index before it is cast to an unsigned subscript.
    ASSERT_GE(dithering, 0);
    EXPECT_EQ(m.textures[static_cast<size_t>(dithering)].proxy->get(), renderer::get_shared_texture(dithering_id).get());
}

TEST_F(sky_and_sun, the_dome_takes_its_colours_from_the_gradient_in_either_byte_order)
{
    // Keeps the vertices of the little-endian pass so that the big-endian pass can be compared
    // with them as a whole, beyond the sampled points.
    std::vector<float> first;
    for (bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
        files.add("Map/sph_ms01.sph", sky_file(palette, big_endian));
        ASSERT_TRUE(the_sky->load("ms01"));
        const std::vector<float> v = dome_vertices();
        ASSERT_EQ(v.size(), 29u * 32 * 6);
        auto color = [&](int ring, int segment) {
            const float *c = &v[static_cast<size_t>((32 * ring + segment) * 6 + 3)];
            return std::vector<float>(c, c + 3);
        };
        auto scaled = [](rgb c) { return std::vector<float>{c.r * scale, c.g * scale, c.b * scale}; };
        struct color_case {
            int ring, segment;
            rgb want;
        };
        // Row 9 runs from t18 = (5, 60, 115) at segments 0 and 31 to t19 = (65, 120, 175) at
        // 15 and 16, a third of the way at 5 and 26.
        const color_case cases[] = {
            {0, 0, {200, 100, 0}},    {0, 20, {200, 100, 0}},    {9, 0, {5, 60, 115}},
            {9, 31, {5, 60, 115}},    {9, 15, {65, 120, 175}},   {9, 16, {65, 120, 175}},
            {9, 5, {25, 80, 135}},    {9, 26, {25, 80, 135}},    {15, 1, {108, 118, 128}},
            {19, 7, {87, 174, 221}},  {28, 30, {87, 174, 221}},
        };
        for (const color_case &c : cases)
            EXPECT_EQ(color(c.ring, c.segment), scaled(c.want)) << "ring " << c.ring << " segment " << c.segment;
        // The fog is table entry 58, (87, 174, 221), times the scale; its blue stays above 1
        // because nothing clamps it.
        EXPECT_NEAR(the_sky->fog_color[0], 0.4433588f, 1e-6f);
        EXPECT_NEAR(the_sky->fog_color[1], 0.8867176f, 1e-6f);
        EXPECT_NEAR(the_sky->fog_color[2], 1.1262333f, 1e-6f);
        if (first.empty())
            first = v;
        else
            EXPECT_EQ(v, first);
    }
}

TEST_F(sky_and_sun, a_custom_pack_takes_its_own_sky_file)
{
    rgb other[12];
    std::copy(std::begin(palette), std::end(palette), other);
    // Only the zenith colour differs from the palette. The dome's first vertex lies on ring 0 and
    // takes exactly this colour, so it tells the pack's file from the served one added below.
    other[8] = {1, 2, 3};
    fixtures::zip_writer pack;
    pack.add_stored("info.xml", "<location/>");
    pack.add_deflated("sky.sph", sky_file(other, false));
    files.add("locations/sky_pack.zip", pack.bytes());
    // A decoy under the name an ordinary location would use. If it were read, the first vertex
    // would show (200, 100, 0) instead.
    files.add("Map/sph_sky_pack.zip.sph", sky_file(palette, false));
    ASSERT_TRUE(the_sky->load("sky_pack.zip"));
    const std::vector<float> v = dome_vertices();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(std::vector<float>(v.begin() + 3, v.begin() + 6), (std::vector<float>{scale, 2 * scale, 3 * scale}));

    // Without a sky file of its own the pack's sky is black, whatever the served files hold.
    fixtures::zip_writer bare;
    bare.add_stored("info.xml", "<location/>");
    files.add("locations/bare_pack.zip", bare.bytes());
    files.add("Map/sph_bare_pack.zip.sph", sky_file(palette, false));
    ASSERT_TRUE(the_sky->load("bare_pack.zip"));
    const std::vector<float> black = dome_vertices();
    ASSERT_FALSE(black.empty());
    EXPECT_EQ(std::vector<float>(black.begin() + 3, black.begin() + 6), std::vector<float>(3, 0.0f));
}

TEST_F(sky_and_sun, a_sky_file_of_another_size_is_named_in_the_log)
{
    test_support::capture_log log;
    files.add("Map/sph_odd.sph", sky_file(palette, false).substr(0, 100));
    // A wrong size is reported but does not fail the load. The 100 bytes still cover the twelve
    // colours in use, which end at byte 64.
    ASSERT_TRUE(the_sky->load("odd"));
    EXPECT_TRUE(log.contains("sky file Map/sph_odd.sph holds 100 bytes, not 352\n")) << log.text();
    // Without clearing, the message from the first load would make the final check fail.
    log.clear();
    files.add("Map/sph_odd.sph", sky_file(palette, false));
    ASSERT_TRUE(the_sky->load("odd"));
    EXPECT_FALSE(log.contains("sky file")) << log.text();
}

TEST_F(sky_and_sun, a_null_name_loads_nothing)
{
    EXPECT_FALSE(the_sky->load(nullptr));
    EXPECT_EQ(the_sky->dome.vertex_buffer, -1);
    // Drawing a sky that was never loaded must be harmless and issue no draw call.
    the_sky->draw();
    EXPECT_EQ(api.count("draw"), 0);
}

TEST_F(sky_and_sun, the_dome_follows_the_camera_across_the_ground_at_height_0)
{
    ASSERT_TRUE(the_sky->load("nowhere"));
    // The height of 300 must not carry over to the dome, and the turn about two axes makes sure
    // the offset is applied in world space, before the camera's rotation.
    eye->set_pos({5000, 300, -2000});
    eye->set_rot(zuk_math::quat::from_axis_angle({0, 1, 0}, 0.7f) * zuk_math::quat::from_axis_angle({1, 0, 0}, 0.2f));
    // Drops the calls made while loading so that the counts below belong to this draw alone.
    api.clear_calls();
    the_sky->draw();

    ASSERT_EQ(api.count("draw"), 1);
    const zuk_render::render_state &drawn = api.last("draw")->state;
    EXPECT_EQ(drawn.first, 0);
    EXPECT_EQ(drawn.count, 28 * 31 * 6);
    EXPECT_EQ(drawn.primitive, zuk_render::element_type::triangles);
    EXPECT_EQ(drawn.vertex_buffer, the_sky->dome.vertex_buffer);
    EXPECT_EQ(drawn.index_buffer, the_sky->dome.index_buffer);
    EXPECT_EQ(drawn.shader, the_sky->material.passes[0].shader.get()->shader.program);
    EXPECT_EQ(drawn.textures[0], renderer::get_shared_texture(dithering_id).get_handle());
    EXPECT_FALSE(drawn.depth_write);
    EXPECT_EQ(drawn.cull, 0);

    // The dome's centre lands where (5000, 0, -2000) does in the camera's view.
    zuk_math::mat4 modelview;
    std::memcpy(modelview.m, drawn.modelview, sizeof(modelview.m));
    const vec3 centre = modelview.transform_point({0, 0, 0});
    const vec3 want = eye->get_view_matrix().transform_point({5000, 0, -2000});
    EXPECT_NEAR(centre.x, want.x, 0.01f);
    EXPECT_NEAR(centre.y, want.y, 0.01f);
    EXPECT_NEAR(centre.z, want.z, 0.01f);

    // The draw must put back what it changed: depth writes on again and no buffer or shader left
    // bound, or later draws would inherit the sky's state.
    const zuk_render::render_state &now = zuk_render::get_current_state();
    EXPECT_TRUE(now.depth_write);
    EXPECT_EQ(now.vertex_buffer, -1);
    EXPECT_EQ(now.shader, -1);
}

TEST_F(sky_and_sun, the_sun_needs_its_texture)
{
    // SetUp supplies the sun's shader but not Map/sun.nut, so the missing texture alone makes this
    // load fail, and the later draw does nothing.
    EXPECT_FALSE(the_sun->load());
    EXPECT_EQ(the_sun->quad.vertex_buffer, -1);
    the_sun->draw();
    EXPECT_EQ(api.count("draw"), 0);
}

TEST_F(sky_and_sun, the_sun_is_a_blended_quad_drawn_only_ahead_of_the_camera)
{
    files.add("Map/sun.nut", fixtures::make_nut(sun_id, fixtures::dds_red_green_4x4()).blob());
    ASSERT_TRUE(the_sun->load());
    const int texture = renderer::get_shared_texture(sun_id).get_handle();
    ASSERT_GE(texture, 0);
    const test_support::render_call *wrap = api.last("set_texture_wrap");
    ASSERT_NE(wrap, nullptr);
    EXPECT_EQ(wrap->args, (std::vector<long long>{texture, 0, 0})); // clamped both ways

    const test_support::render_call *vertices = api.first_with("create_vertex_buffer", the_sun->quad.vertex_buffer);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->args[1], 8);
    // Six corners of two floats form two triangles covering -1 to 1 on both axes. No index buffer
    // is used, so the draw counts six vertices.
    EXPECT_EQ(values_of<float>(vertices->data), (std::vector<float>{-1, -1, -1, 1, 1, 1, -1, -1, 1, 1, 1, -1}));
    EXPECT_EQ(the_sun->quad.layout.position.dimension, 2);
    EXPECT_EQ(the_sun->quad.index_buffer, -1);

    // The camera keeps its first rotation: it looks along -z.
    eye->set_pos({100, 50, 20});
    struct direction_case {
        vec3 toward_sun;
        bool drawn;
    };
    // What decides is the sign of the dot product with the view direction (0, 0, -1). It is 0 for
    // (0.6, 0.8, 0), which is still drawn, and -0.01 for (0.99995, 0, 0.01), which is not. The
    // last direction is slightly shorter than a unit vector and is expected to reach the shader
    // unchanged.
    const direction_case cases[] = {
        {{0, 0, -1}, true},          {{0.6f, 0.8f, 0}, true}, // at 90 degrees still drawn
        {{0, 0, 1}, false},          {{0.99995f, 0, 0.01f}, false},
        {{0.7f, 0.1f, -0.7f}, true},
    };
    for (const direction_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.toward_sun.x << ", " << c.toward_sun.y << ", " << c.toward_sun.z);
        the_sun->set_light(c.toward_sun, 3.5f);
        // Each case needs an empty call record, or a draw from the case before would be counted
        // again.
        api.clear_calls();
        the_sun->draw();
        ASSERT_EQ(api.count("draw"), c.drawn ? 1 : 0);
        if (!c.drawn)
            continue;
        const zuk_render::render_state &drawn = api.last("draw")->state;
        EXPECT_EQ(drawn.count, 6);
        EXPECT_EQ(drawn.vertex_buffer, the_sun->quad.vertex_buffer);
        EXPECT_EQ(drawn.index_buffer, -1);
        EXPECT_EQ(drawn.textures[0], texture);
        EXPECT_EQ(drawn.blend, 1);
        EXPECT_EQ(drawn.blend_src, zuk_render::blend_mode::src_alpha);
        EXPECT_EQ(drawn.blend_dst, zuk_render::blend_mode::one_minus_src_alpha);
        EXPECT_EQ(drawn.cull, 0);
        EXPECT_EQ(drawn.depth_test, 1);
        EXPECT_EQ(drawn.depth_comp, zuk_render::depth_func::not_greater);
        EXPECT_TRUE(drawn.depth_write);
        // The matrix is the plain view matrix, with no model transform for the sun; its direction
        // reaches the shader only through `light`, with the value 3.5 as the fourth component.
        EXPECT_EQ(std::vector<float>(drawn.modelview, drawn.modelview + 16),
                  std::vector<float>(eye->get_view_matrix().m, eye->get_view_matrix().m + 16));
        EXPECT_EQ(last_upload(the_sun->material.passes[0].shader, "light"),
                  (std::vector<float>{c.toward_sun.x, c.toward_sun.y, c.toward_sun.z, 3.5f}));
        // Blending is switched off again after the draw, so the sun does not affect whatever is
        // drawn next.
        EXPECT_EQ(zuk_render::get_current_state().blend, 0);
    }
}

} // namespace
