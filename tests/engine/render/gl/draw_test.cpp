/*
 * Draws into small off-screen targets and reads the pixels back, checking the path from a
 * render_state to an image for plain, indexed, blended and textured draws, for draws that must be
 * refused, and after the cached state is dropped. A drawing test makes a target and a shader,
 * fills a state that names both, draws and probes a few pixels. Index buffers and sampled textures
 * are removed by the test that makes them, since the fixture keeps no list of those.
 */
#include "gl_test_fixture.h"

namespace render_gl_test {
namespace {

class draw : public gl_test {};

TEST_F(draw, clear_and_draw_into_a_small_target)
{
    const color_target t = make_target(16, 16);
    ASSERT_GE(t.target, 0);
    api.clear(viewport_of(t, 1, 0, 0, 1), true, true, false);

    const int shader = flat_shader();
    ASSERT_GE(shader, 0);
    const int color = 0;
    ASSERT_EQ(api.get_uniform(shader, color).name, "color");
    const float green[4] = {0, 1, 0, 1};
    // The colour is written through the handle create_uniform_buffer returns, yet the state below
    // names just the shader; the draw must still find green. Other tests here pass the shader
    // handle to set_uniform directly.
    api.set_uniform(api.create_uniform_buffer(shader), color, green, 4);

    render_state s = state_for(t);
    s.shader = shader;
    // Clip x from -1 to 0 covers columns 0 to 7 of 16, so the probes at columns 7 and 8 sit on
    // either side of the edge.
    s.vertex_buffer = quad(-1, -1, 0, 1); // left half
    s.count = 6;
    api.draw(s);

    const std::vector<std::uint8_t> pixels = read(t);
    EXPECT_TRUE(near_color(pixel(pixels, 16, 2, 2), {0, 255, 0, 255}));
    EXPECT_TRUE(near_color(pixel(pixels, 16, 7, 14), {0, 255, 0, 255}));
    EXPECT_TRUE(near_color(pixel(pixels, 16, 8, 2), {255, 0, 0, 255}));
    EXPECT_TRUE(near_color(pixel(pixels, 16, 15, 15), {255, 0, 0, 255}));
}

TEST_F(draw, indexed_draw_with_vertex_colours_and_blending)
{
    const color_target t = make_target(8, 8);
    api.clear(viewport_of(t, 0, 0, 1, 1), true, false, false);

    // Full-screen quad of four vertices with a byte colour each: x, y, rgba.
    struct vertex {
        float x, y;
        std::uint8_t rgba[4];
    };
    const vertex vertices[4] = {
        {-1, -1, {255, 0, 0, 128}}, {1, -1, {255, 0, 0, 128}}, {1, 1, {255, 0, 0, 128}}, {-1, 1, {255, 0, 0, 128}}};
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // The stride is 12: two floats, then four colour bytes at offset 8, which is the offset the
    // layout gives for the colour.
    const int vb = api.create_vertex_buffer(vertices, sizeof(vertex), 4, usage_hint::dynamic_draw);
    made_buffers.push_back(vb);
    vertex_layout layout;
    layout.position = {0, 2, 0, vertex_atrib_type::float32};
    layout.color = {8, 4, 0, vertex_atrib_type::unsigned_byte};
    api.set_vertex_layout(vb, layout);
    const int ib = api.create_index_buffer(indices, 2, 6, usage_hint::static_draw);
    ASSERT_GE(ib, 0);

    const int shader = api.create_shader(
        "void main() { gl_FrontColor = gl_Color; gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }",
        "void main() { gl_FragColor = gl_Color; }");
    made_shaders.push_back(shader);
    ASSERT_GE(shader, 0);
    EXPECT_EQ(api.get_uniforms_count(shader), 0);

    render_state s = state_for(t);
    s.shader = shader;
    s.vertex_buffer = vb;
    s.index_buffer = ib;
    s.count = 6;
    s.blend = 1;
    s.blend_src = blend_mode::src_alpha;
    s.blend_dst = blend_mode::one_minus_src_alpha;
    api.draw(s);

    // Half red over blue.
    const std::vector<std::uint8_t> pixels = read(t);
    // With a source alpha of 128/255, red is 255 * 0.502 = 128 and blue is 255 * 0.498 = 127.
    // Alpha is expected to stay 255; putting it through the same two factors would give 64 + 127 =
    // 191 and fail.
    EXPECT_TRUE(near_color(pixel(pixels, 8, 1, 1), {128, 0, 127, 255}, 4));
    EXPECT_TRUE(near_color(pixel(pixels, 8, 6, 6), {128, 0, 127, 255}, 4));
    api.remove_index_buffer(ib);
}

TEST_F(draw, draws_without_shader_or_past_the_buffer_do_nothing)
{
    const color_target t = make_target(4, 4);
    api.clear(viewport_of(t, 0, 0, 0, 1), true, false, false);
    const int shader = flat_shader();
    // White on a black clear: if one of the three draws got through, the single check at the end
    // would see it.
    const float white[4] = {1, 1, 1, 1};
    api.set_uniform(shader, 0, white, 4);

    render_state s = state_for(t);
    s.vertex_buffer = quad(-1, -1, 1, 1);
    s.count = 6;
    api.draw(s); // no shader
    s.shader = shader;
    s.count = 7; // one vertex more than the buffer has
    api.draw(s);
    s.count = 6;
    // The count fits again, but the range would start three vertices before the buffer.
    s.first = -3;
    api.draw(s);

    EXPECT_TRUE(near_color(pixel(read(t), 4, 2, 2), {0, 0, 0, 255}));
}

TEST_F(draw, textured_quad_samples_its_texture_and_mip_chain)
{
    // 2x2 texture: red, green / blue, white (rows from the bottom).
    const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const int tex = api.create_texture(texels, 2, 2, texture_format::color_rgba, -1);
    ASSERT_GE(tex, 0);
    // With nearest filtering each texel fills its own 2x2 block of the 4x4 target, so the four
    // corner probes read the four texels unmixed.
    api.set_texture_filter(tex, filter_nearest, filter_nearest, filter_nearest, 1);

    const int shader = textured_shader();
    ASSERT_GE(shader, 0);
    ASSERT_EQ(api.get_uniforms_count(shader), 1);
    EXPECT_EQ(api.get_uniform(shader, 0).type, uniform_type::sampler2d);

    const color_target t = make_target(4, 4);
    render_state s = quad_state_for(t, shader);
    s.textures[0] = tex;
    api.draw(s);
    std::vector<std::uint8_t> pixels = read(t);
    EXPECT_TRUE(near_color(pixel(pixels, 4, 0, 0), {255, 0, 0, 255}));
    EXPECT_TRUE(near_color(pixel(pixels, 4, 3, 0), {0, 255, 0, 255}));
    EXPECT_TRUE(near_color(pixel(pixels, 4, 0, 3), {0, 0, 255, 255}));
    EXPECT_TRUE(near_color(pixel(pixels, 4, 3, 3), {255, 255, 255, 255}));

    // Minified onto one pixel with mipmaps: the generated 1x1 level, the average.
    api.set_texture_filter(tex, filter_linear, filter_linear, filter_nearest, 1);
    const color_target one = make_target(1, 1);
    // Only the viewport changes; shader, quad and texture carry over from the first draw.
    s.viewport = viewport_of(one);
    api.draw(s);
    pixels = read(one);
    // In each colour channel two of the four texels are 255, so the average is 510 / 4 = 127.5.
    EXPECT_TRUE(near_color(pixel(pixels, 1, 0, 0), {128, 128, 128, 255}, 3));
    api.remove_texture(tex);
}

TEST_F(draw, invalidated_cache_draws_the_same)
{
    const color_target t = make_target(4, 4);
    const int shader = flat_shader();
    const float yellow[4] = {1, 1, 0, 1};
    api.set_uniform(shader, 0, yellow, 4);
    render_state s = quad_state_for(t, shader);
    api.clear(viewport_of(t, 0, 0, 0, 1), true, false, false);
    api.draw(s);
    api.invalidate_cached_state();
    // This clear wipes out the first draw, so a yellow pixel can come only from the draw after the
    // invalidation.
    api.clear(viewport_of(t, 0, 0, 0, 1), true, false, false);
    api.draw(s);
    EXPECT_TRUE(near_color(pixel(read(t), 4, 1, 1), {255, 255, 0, 255}));
}

TEST_F(draw, limits)
{
    // Limits differ between drivers, so just a floor is checked for each.
    EXPECT_GE(api.get_max_texture_dimension(), 1024u);
    EXPECT_GE(api.get_max_target_attachments(), 1u);
    EXPECT_GE(api.get_max_target_msaa(), 1u);
    EXPECT_TRUE(api.is_texture_format_supported(texture_format::color_bgra));
    EXPECT_FALSE(api.is_texture_format_supported(texture_format::etc1));
    EXPECT_FALSE(api.is_texture_format_supported(texture_format::pvr_rgba4b));
}

} // namespace
} // namespace render_gl_test
