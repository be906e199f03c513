/*
 * Uploads textures of several formats and checks them in two ways: by reading the texels back, and
 * by drawing them onto a target and reading that. Drawing is the way for compressed data, which
 * cannot be read back, and for the smaller mip levels, which are reached by drawing onto a target
 * smaller than the texture. The tests work out the expected bytes by hand, so they check block
 * layout, row packing, face order, wrapping and the reuse of handles without relying on a second
 * decoder.
 */
#include "gl_test_fixture.h"

#include <cstring>

namespace render_gl_test {
namespace {

class texture : public gl_test {
protected:
    // Draws tex 1:1 onto a fresh target of its size and reads the target.
    std::vector<std::uint8_t> draw_onto_target(int tex, int width, int height)
    {
        // The size given may be smaller than the texture. An 8x8 texture drawn onto a 1x1 target
        // is minified by 8 and samples level log2(8) = 3, which is how the mip tests choose a
        // level.
        const int shader = textured_shader();
        // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns
        // a value.
        EXPECT_GE(shader, 0);
        const color_target t = make_target(width, height);
        // Half grey with half alpha reads as about 128 in all four channels, which is none of the
        // expected colours, so a draw that did nothing cannot pass.
        api.clear(viewport_of(t, 0.5f, 0.5f, 0.5f, 0.5f), true, false, false);
        render_state s = quad_state_for(t, shader);
        s.textures[0] = tex;
        api.draw(s);
        return read(t);
    }
};

// One DXT1 block: two 5:6:5 colours, then one byte of 2-bit indices per row, texel 0 in the low bits.
std::array<std::uint8_t, 8> dxt1_block(std::uint16_t c0, std::uint16_t c1, std::array<std::uint8_t, 4> rows)
{
    // Colours are stored low byte first: 0xf800 becomes 00 f8. In a row byte the lowest two bits
    // belong to the leftmost texel, so 0xe4, binary 11 10 01 00, gives indices 0 1 2 3.
    return {static_cast<std::uint8_t>(c0 & 0xff), static_cast<std::uint8_t>(c0 >> 8),
            static_cast<std::uint8_t>(c1 & 0xff), static_cast<std::uint8_t>(c1 >> 8),
            rows[0], rows[1], rows[2], rows[3]};
}

std::vector<std::uint8_t> join(std::initializer_list<std::array<std::uint8_t, 8>> blocks)
{
    // Blocks keep the order of the list. Within a level that order is left to right, then down;
    // levels follow from largest to smallest.
    std::vector<std::uint8_t> data;
    for (const auto &b : blocks)
        data.insert(data.end(), b.begin(), b.end());
    return data;
}

constexpr std::uint16_t red565 = 0xf800, green565 = 0x07e0, blue565 = 0x001f, white565 = 0xffff;

TEST_F(texture, dxt1_blocks_decode_to_hand_computed_colours)
{
    if (!api.is_texture_format_supported(texture_format::dxt1))
        GTEST_SKIP() << "no S3TC on this context";
    // Block A, c0 > c1 (four colours): row 0 indices 0 1 2 3, row 1 all 2, row 2 all 3, row 3 all 1.
    // Block B, c0 <= c1 (three colours and transparent black): row 0 indices 0 1 2 3, others 0.
    const std::vector<std::uint8_t> data = join({dxt1_block(red565, blue565, {0xe4, 0xaa, 0xff, 0x55}),
                                                 dxt1_block(green565, white565, {0xe4, 0x00, 0x00, 0x00})});
    // Two blocks of 8 bytes make 16. Checking first keeps the upload from reading past the data.
    ASSERT_EQ(data.size(), get_texture_data_size(8, 4, texture_format::dxt1, 1));
    const int tex = api.create_texture(data.data(), 8, 4, texture_format::dxt1, 1);
    ASSERT_GE(tex, 0);
    // Nearest filtering makes a pixel exactly one texel; blending with neighbours would spoil the
    // computed colours.
    api.set_texture_filter(tex, filter_nearest, filter_nearest, filter_nearest, 1);

    std::vector<std::uint8_t> out(8 * 4 * 4);
    EXPECT_FALSE(api.get_texture_data(tex, 0, 0, 8, 4, out.data())); // compressed data is not read back

    const std::vector<std::uint8_t> p = draw_onto_target(tex, 8, 4);
    // Index 2 is (2 * c0 + c1) / 3 and index 3 is (c0 + 2 * c1) / 3. With red and blue that gives
    // 2 * 255 / 3 = 170 against 255 / 3 = 85, and the reverse.
    const rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, two_thirds_red{170, 0, 85, 255}, third_red{85, 0, 170, 255};
    EXPECT_TRUE(near_color(pixel(p, 8, 0, 0), red));
    EXPECT_TRUE(near_color(pixel(p, 8, 1, 0), blue));
    EXPECT_TRUE(near_color(pixel(p, 8, 2, 0), two_thirds_red));
    EXPECT_TRUE(near_color(pixel(p, 8, 3, 0), third_red));
    EXPECT_TRUE(near_color(pixel(p, 8, 2, 1), two_thirds_red));
    EXPECT_TRUE(near_color(pixel(p, 8, 1, 2), third_red));
    EXPECT_TRUE(near_color(pixel(p, 8, 3, 3), blue));
    EXPECT_TRUE(near_color(pixel(p, 8, 4, 0), {0, 255, 0, 255}));
    EXPECT_TRUE(near_color(pixel(p, 8, 5, 0), {255, 255, 255, 255}));
    // Block B has c0 = 0x07e0 below c1 = 0xffff, so index 2 is the plain mean of green and white,
    // (127.5, 255, 127.5). The wider tolerance of 4 covers decoders that round it differently.
    EXPECT_TRUE(near_color(pixel(p, 8, 6, 0), {128, 255, 128, 255}, 4));
    EXPECT_TRUE(near_color(pixel(p, 8, 7, 0), {0, 0, 0, 0}));
    EXPECT_TRUE(near_color(pixel(p, 8, 6, 3), {0, 255, 0, 255}));
    api.remove_texture(tex);
}

TEST_F(texture, dxt1_partial_blocks_and_mip_levels_follow_the_size_rule)
{
    if (!api.is_texture_format_supported(texture_format::dxt1))
        GTEST_SKIP() << "no S3TC on this context";
    // With every index 0 each texel takes c0, so a block is one flat colour and shows which block
    // a pixel came from.
    const std::array<std::uint8_t, 4> zero{0, 0, 0, 0};
    // 6x6 is 2x2 blocks; with a wrong size GL refuses the upload and the texture samples black.
    const std::vector<std::uint8_t> six = join({dxt1_block(red565, 0, zero), dxt1_block(green565, 0, zero),
                                                dxt1_block(blue565, 0, zero), dxt1_block(white565, 0, zero)});
    ASSERT_EQ(six.size(), get_texture_data_size(6, 6, texture_format::dxt1, 1));
    const int tex = api.create_texture(six.data(), 6, 6, texture_format::dxt1, 1);
    api.set_texture_filter(tex, filter_nearest, filter_nearest, filter_nearest, 1);
    // Columns and rows 0 to 3 come from the first block each way, 4 and 5 from the second. The
    // four corners therefore show blocks 0, 1, 2 and 3 in turn.
    std::vector<std::uint8_t> p = draw_onto_target(tex, 6, 6);
    EXPECT_TRUE(near_color(pixel(p, 6, 0, 0), {255, 0, 0, 255}));
    EXPECT_TRUE(near_color(pixel(p, 6, 5, 0), {0, 255, 0, 255}));
    EXPECT_TRUE(near_color(pixel(p, 6, 0, 5), {0, 0, 255, 255}));
    EXPECT_TRUE(near_color(pixel(p, 6, 5, 5), {255, 255, 255, 255}));
    api.remove_texture(tex);

    // 8x8 with four levels: 4 blocks, then one block each for 4x4, 2x2 and 1x1.
    const std::vector<std::uint8_t> chain =
        join({dxt1_block(red565, 0, zero), dxt1_block(red565, 0, zero), dxt1_block(red565, 0, zero),
              dxt1_block(red565, 0, zero), dxt1_block(green565, 0, zero), dxt1_block(white565, 0, zero),
              dxt1_block(blue565, 0, zero)});
    // 32 + 8 + 8 + 8 = 56 bytes. The levels are red, green, white and blue from largest to
    // smallest, so the colour sampled names the level.
    ASSERT_EQ(chain.size(), get_texture_data_size(8, 8, texture_format::dxt1, 4));
    const int mipped = api.create_texture(chain.data(), 8, 8, texture_format::dxt1, 4);
    api.set_texture_filter(mipped, filter_nearest, filter_nearest, filter_nearest, 1);
    p = draw_onto_target(mipped, 1, 1); // minified by 8: the last level
    EXPECT_TRUE(near_color(pixel(p, 1, 0, 0), {0, 0, 255, 255}));
    p = draw_onto_target(mipped, 2, 2); // by 4: the 2x2 level
    EXPECT_TRUE(near_color(pixel(p, 2, 1, 1), {255, 255, 255, 255}));
    api.remove_texture(mipped);
}

TEST_F(texture, rgb_rows_of_odd_width_upload_and_read_back_tightly_packed)
{
    std::uint8_t texels[27];
    // The largest value is 26 * 9 + 1 = 235, so nothing wraps and all 27 bytes differ. A row is 9
    // bytes; GL's default alignment of 4 would step 12 and shift the second row.
    for (int i = 0; i < 27; ++i)
        texels[i] = static_cast<std::uint8_t>(i * 9 + 1);
    const int tex = api.create_texture(texels, 3, 3, texture_format::color_rgb, 1);
    ASSERT_GE(tex, 0);
    std::vector<std::uint8_t> out(27);
    ASSERT_TRUE(api.get_texture_data(tex, 0, 0, 3, 3, out.data()));
    EXPECT_EQ(0, std::memcmp(out.data(), texels, 27));

    // A sub-rectangle: one texel in the middle row.
    std::uint8_t middle[3] = {0, 0, 0};
    // Texel (1,1) starts at byte (1 * 3 + 1) * 3 = 12.
    ASSERT_TRUE(api.get_texture_data(tex, 1, 1, 1, 1, middle));
    EXPECT_EQ(middle[0], texels[12]);
    EXPECT_EQ(middle[2], texels[14]);

    // update_texture writes a 1x2 column of odd-length rows.
    const std::uint8_t column[6] = {10, 20, 30, 40, 50, 60};
    // The region starts at x = 2, y = 1 and is 1 wide and 2 high, so its source rows are 3 bytes
    // long. Its first byte lands at 15 and its last at 26, the end of the image.
    api.update_texture(tex, column, 2, 1, 1, 2, 0);
    ASSERT_TRUE(api.get_texture_data(tex, 0, 0, 3, 3, out.data()));
    EXPECT_EQ(out[(1 * 3 + 2) * 3], 10);
    EXPECT_EQ(out[(2 * 3 + 2) * 3 + 2], 60);
    EXPECT_EQ(out[0], texels[0]);
    api.remove_texture(tex);
}

// A texture made without pixels and filled in bands of rows gets its mip chain from the whole
// first level when the last band arrives (not from the empty storage or the first band).
TEST_F(texture, rows_in_bands_make_the_mip_chain_from_the_whole_level)
{
    const int tex = api.create_texture(nullptr, 8, 8, texture_format::color_rgba, -1);
    ASSERT_GE(tex, 0);
    std::vector<std::uint8_t> red(8 * 4 * 4), blue(8 * 4 * 4);
    for (std::size_t i = 0; i < red.size(); i += 4) {
        std::memcpy(&red[i], "\xff\x00\x00\xff", 4);
        std::memcpy(&blue[i], "\x00\x00\xff\xff", 4);
    }
    // The last argument decides about the mip chain: 0 leaves the smaller levels alone, -1 builds
    // them. Asking for them with the first band would average red with rows not yet filled.
    api.update_texture(tex, red.data(), 0, 0, 8, 4, 0);
    api.update_texture(tex, blue.data(), 0, 4, 8, 4, -1);
    api.set_texture_filter(tex, filter_nearest, filter_nearest, filter_nearest, 1);
    std::vector<std::uint8_t> p = draw_onto_target(tex, 8, 8);
    EXPECT_TRUE(near_color(pixel(p, 8, 3, 1), {255, 0, 0, 255}));
    EXPECT_TRUE(near_color(pixel(p, 8, 3, 6), {0, 0, 255, 255}));
    p = draw_onto_target(tex, 1, 1); // minified by 8: the 1x1 level, both bands' mean
    EXPECT_TRUE(near_color(pixel(p, 1, 0, 0), {128, 0, 128, 255})) << int(p[0]) << " " << int(p[2]);
    api.remove_texture(tex);
}

TEST_F(texture, bgra_and_float_formats_read_back)
{
    const std::uint8_t bgra[4] = {10, 20, 30, 40};
    const int tex = api.create_texture(bgra, 1, 1, texture_format::color_bgra, 1);
    std::uint8_t out[4] = {};
    ASSERT_TRUE(api.get_texture_data(tex, 0, 0, 1, 1, out));
    // The bytes return in the order they were uploaded; a swap of red and blue would put 30 first.
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[2], 30);
    api.remove_texture(tex);

    // Values below 0 and above 1 would be clamped by a normalised format, and the bytewise
    // comparison accepts no loss of precision.
    const float values[8] = {0.25f, -2.0f, 100.5f, 1.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    const int ftex = api.create_texture(values, 2, 1, texture_format::color_rgba32f, 1);
    float fout[8] = {};
    ASSERT_TRUE(api.get_texture_data(ftex, 0, 0, 2, 1, fout));
    EXPECT_EQ(0, std::memcmp(fout, values, sizeof values));
    api.remove_texture(ftex);
}

TEST_F(texture, cube_map_faces_read_back_in_order)
{
    std::vector<std::vector<std::uint8_t>> faces(6);
    const void *pointers[6];
    for (int f = 0; f < 6; ++f) {
        // Faces hold 5, 45, 85, 125, 165 and 205. The check reads the last of each face's 16
        // bytes, so a swapped or shifted face shows.
        faces[f].assign(2 * 2 * 4, static_cast<std::uint8_t>(f * 40 + 5));
        pointers[f] = faces[f].data();
    }
    const int cube = api.create_cubemap(pointers, 2, texture_format::color_rgba, 1);
    ASSERT_GE(cube, 0);
    std::vector<std::uint8_t> out(6 * 2 * 2 * 4);
    ASSERT_TRUE(api.get_texture_data(cube, 0, 0, 2, 2, out.data()));
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(out[static_cast<std::size_t>(f * 16 + 15)], f * 40 + 5) << "face " << f;
    api.remove_texture(cube);
}

TEST_F(texture, wrap_modes_decide_sampling_outside_the_edge)
{
    // 2x1: black, white; sampled by a quad whose coordinates run from 0 to 2.
    const std::uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    const int tex = api.create_texture(texels, 2, 1, texture_format::color_rgba, 1);
    api.set_texture_filter(tex, filter_nearest, filter_nearest, filter_nearest, 1);
    const int shader = textured_shader();
    const color_target t = make_target(4, 1);
    render_state s = state_for(t);
    s.shader = shader;
    // A vertex is x, y, u, v. Across four pixels u runs from 0 to 2, so the pixel centres fall at
    // 0.25, 0.75, 1.25 and 1.75.
    const float v[] = {-1, -1, 0, 0, 1, -1, 2, 0, 1, 1, 2, 1, -1, -1, 0, 0, 1, 1, 2, 1, -1, 1, 0, 1};
    s.vertex_buffer = api.create_vertex_buffer(v, 16, 6, usage_hint::static_draw);
    made_buffers.push_back(s.vertex_buffer);
    vertex_layout layout;
    layout.position.dimension = 2;
    layout.texcoord[0] = {8, 2, 0, vertex_atrib_type::float32};
    api.set_vertex_layout(s.vertex_buffer, layout);
    s.count = 6;
    s.textures[0] = tex;

    const auto texel3 = [&](wrap_mode mode) {
        api.set_texture_wrap(tex, mode, mode);
        api.draw(s);
        return pixel(read(t), 4, 3, 0).r; // u = 1.75
    };
    // At u = 1.75 clamp stays on the white edge texel, repeat wraps to 0.75, also white, and
    // mirroring folds back to 0.25, black. The unknown mode must come right after mirroring: its 0
    // then means that the old mode stayed.
    EXPECT_EQ(texel3(wrap_mode::clamp), 255);
    EXPECT_EQ(texel3(wrap_mode::repeat), 255);
    EXPECT_EQ(texel3(wrap_mode::mirrored_repeat), 0);
    EXPECT_EQ(texel3(static_cast<wrap_mode>(7)), 0); // unknown: unchanged
    api.remove_texture(tex);
}

TEST_F(texture, removed_handles_are_reused_and_unknown_formats_refused)
{
    const std::uint8_t texel[4] = {1, 2, 3, 4};
    const int a = api.create_texture(texel, 1, 1, texture_format::color_rgba, 1);
    const int b = api.create_texture(texel, 1, 1, texture_format::color_rgba, 1);
    api.remove_texture(a);
    api.remove_texture(b);
    EXPECT_EQ(api.create_texture(texel, 1, 1, texture_format::color_rgba, 1), b); // most recently freed first
    EXPECT_EQ(api.create_texture(texel, 1, 1, texture_format::color_rgba, 1), a);
    api.remove_texture(a);
    // Were the handle put on the free list twice, two later textures could receive the same one.
    api.remove_texture(a); // twice: nothing
    api.remove_texture(b);
    EXPECT_EQ(api.create_texture(texel, 1, 1, texture_format::etc1, 1), -1);
    EXPECT_EQ(api.create_texture(texel, 0, 1, texture_format::color_rgba, 1), -1);
}

} // namespace
} // namespace render_gl_test
