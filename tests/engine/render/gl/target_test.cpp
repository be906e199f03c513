/*
 * Draws into off-screen targets on a GL context and checks the pixels that come back. A test joins
 * colour or depth textures into a target, clears and draws with a render_state aimed at it, and
 * reads the colour texture. With several samples per pixel the drawing reaches the texture only
 * through resolve_target, so that call sits between draw and read. The multisampled and
 * single-sample tests share one diagonal triangle and expect opposite counts of grey edge pixels.
 */
#include "gl_test_fixture.h"

namespace render_gl_test {
namespace {

class target : public gl_test {
protected:
    // White triangle over the lower-left half of a black target: the edge runs along x + y = size.
    std::vector<std::uint8_t> draw_diagonal(const color_target &t)
    {
        const int shader = flat_shader();
        const float white[4] = {1, 1, 1, 1};
        api.set_uniform(shader, 0, white, 4);
        api.clear(viewport_of(t, 0, 0, 0, 1), true, false, false);
        render_state s = state_for(t);
        s.shader = shader;
        // A vertex is 16 bytes: x, y and two zeros that no attribute reads. The corners (-1,-1),
        // (1,-1) and (-1,1) put the long edge on x + y = 0 in clip space.
        const float v[] = {-1, -1, 0, 0, 1, -1, 0, 0, -1, 1, 0, 0};
        s.vertex_buffer = api.create_vertex_buffer(v, 16, 3, usage_hint::static_draw);
        made_buffers.push_back(s.vertex_buffer);
        vertex_layout layout;
        layout.position.dimension = 2;
        api.set_vertex_layout(s.vertex_buffer, layout);
        s.count = 3;
        api.draw(s);
        // Needed before the read when the target is multisampled; a single-sample target takes the
        // same path, so one helper serves both.
        api.resolve_target(t.target);
        return read(t);
    }

    // How many pixels along the edge are neither black nor white.
    static int partly_covered(const std::vector<std::uint8_t> &p, int size)
    {
        int partial = 0;
        for (int x = 0; x < size; ++x) {
            // Pixels with x + y = size - 1 lie on the edge: for size 16 they run from (0,15) to
            // (15,0). Each is about half covered, so four samples give a grey. The bounds 20 and
            // 235 allow for rounding near black and white.
            const int r = pixel(p, size, x, size - 1 - x).r;
            if (r > 20 && r < 235)
                ++partial;
        }
        return partial;
    }
};

// Pixel (1,1) is well inside the triangle and (14,14) well outside, so neither depends on the
// samples. Asking for 8 grey pixels of the 16 on the edge leaves room for different sample
// positions.
TEST_F(target, multisample_target_resolves_into_its_texture)
{
    if (api.get_max_target_msaa() < 4)
        GTEST_SKIP() << "context has fewer than 4 samples";
    const color_target t = make_target(16, 16, 4);
    ASSERT_GE(t.target, 0);
    const std::vector<std::uint8_t> p = draw_diagonal(t);
    EXPECT_TRUE(near_color(pixel(p, 16, 1, 1), {255, 255, 255, 255}));
    EXPECT_TRUE(near_color(pixel(p, 16, 14, 14), {0, 0, 0, 255}));
    // Edge pixels are blended from their samples.
    EXPECT_GE(partly_covered(p, 16), 8);
}

TEST_F(target, multisample_target_with_depth_draws_and_resolves)
{
    if (api.get_max_target_msaa() < 4)
        GTEST_SKIP() << "context has fewer than 4 samples";
    const int color = api.create_texture(nullptr, 16, 16, texture_format::color_rgba, 0);
    const int depth = api.create_texture(nullptr, 16, 16, texture_format::depth24, 0);
    const cubemap_side side = cubemap_side::whole;
    const int tgt = api.create_target(16, 16, 4, &color, &side, 1, depth);
    made_targets.push_back({color, tgt, 16, 16});
    const color_target t{color, tgt, 16, 16};

    const int shader = flat_shader();
    api.clear(viewport_of(t, 0, 0, 0, 1), true, true, false);
    render_state s = state_for(t);
    s.shader = shader;
    s.depth_test = 1;
    s.count = 6;
    const float green[4] = {0, 1, 0, 1}, red[4] = {1, 0, 0, 1};
    s.vertex_buffer = quad(-1, -1, 1, 1);
    // Element 14 of the column-major matrix is the z translation. The nearer green quad is drawn
    // first, so the red one stays hidden only if the first draw wrote depth.
    s.modelview[14] = -0.5f;
    api.set_uniform(shader, 0, green, 4);
    api.draw(s);
    s.modelview[14] = 0.5f; // behind: hidden by the multisampled depth
    api.set_uniform(shader, 0, red, 4);
    api.draw(s);
    api.resolve_target(tgt);
    EXPECT_TRUE(near_color(pixel(read(t), 16, 8, 8), {0, 255, 0, 255}));
    // The made_targets entry names only the colour texture and the target, so the depth texture is
    // removed by hand.
    api.remove_texture(depth);
}

TEST_F(target, cube_face_attachment_draws_into_that_face)
{
    const std::vector<std::uint8_t> black(4 * 4 * 4, 0);
    const void *data[6] = {black.data(), black.data(), black.data(), black.data(), black.data(), black.data()};
    const int cube = api.create_cubemap(data, 4, texture_format::color_rgba, 1);
    const cubemap_side side = cubemap_side::pos_y;
    const int tgt = api.create_target(4, 4, 1, &cube, &side, 1, -1);
    made_targets.push_back({cube, tgt, 4, 4});
    viewport_state v;
    v.width = v.height = 4;
    v.target = tgt;
    v.clear_color[0] = v.clear_color[3] = 1;
    api.clear(v, true, false, false);

    // A cube map reads back as six faces one after another. A face is 4 x 4 texels of 4 bytes, 64
    // bytes, so face 2 begins at byte 128.
    std::vector<std::uint8_t> faces(6 * 4 * 4 * 4);
    ASSERT_TRUE(api.get_texture_data(cube, 0, 0, 4, 4, faces.data()));
    const std::size_t face_bytes = 4 * 4 * 4;
    EXPECT_EQ(faces[2 * face_bytes], 255); // +Y is face 2
    EXPECT_EQ(faces[2 * face_bytes + 3], 255);
    EXPECT_EQ(faces[0 * face_bytes], 0);
    EXPECT_EQ(faces[3 * face_bytes], 0);
}

// One sample is either covered or not, so no edge pixel can be grey.
TEST_F(target, single_sample_target_has_hard_edges)
{
    const color_target t = make_target(16, 16, 1);
    const std::vector<std::uint8_t> p = draw_diagonal(t);
    EXPECT_TRUE(near_color(pixel(p, 16, 1, 1), {255, 255, 255, 255}));
    EXPECT_EQ(partly_covered(p, 16), 0);
}

TEST_F(target, resolve_regenerates_mipmaps_of_the_texture)
{
    const int tex = api.create_texture(nullptr, 4, 4, texture_format::color_rgba, -1);
    const cubemap_side side = cubemap_side::whole;
    const int tgt = api.create_target(4, 4, 1, &tex, &side, 1, -1);
    made_targets.push_back({tex, tgt, 4, 4});
    viewport_state v;
    v.width = v.height = 4;
    v.target = tgt;
    v.clear_color[1] = 1;
    v.clear_color[3] = 1;
    api.clear(v, true, false, false);
    // The clear wrote only the first level. With one sample per pixel, what this call has to do
    // here is rebuild the smaller levels.
    api.resolve_target(tgt);

    // The 1x1 level is what a 1-pixel draw of the texture samples.
    api.set_texture_filter(tex, filter_nearest, filter_nearest, filter_nearest, 1);
    const int shader = textured_shader();
    // Four texels a side shrink to one pixel, so sampling picks level log2(4) = 2, the 1x1 level.
    const color_target one = make_target(1, 1);
    render_state s = quad_state_for(one, shader);
    s.textures[0] = tex;
    api.draw(s);
    EXPECT_TRUE(near_color(pixel(read(one), 1, 0, 0), {0, 255, 0, 255}));
}

TEST_F(target, depth_attachment_hides_farther_geometry)
{
    const int color = api.create_texture(nullptr, 8, 8, texture_format::color_rgba, 0);
    const int depth = api.create_texture(nullptr, 8, 8, texture_format::depth24, 0);
    const cubemap_side side = cubemap_side::whole;
    const int tgt = api.create_target(8, 8, 1, &color, &side, 1, depth);
    made_targets.push_back({color, tgt, 8, 8});
    color_target t{color, tgt, 8, 8};

    const int shader = flat_shader();
    api.clear(viewport_of(t, 0, 0, 0, 1), true, true, false);
    render_state s = state_for(t);
    s.shader = shader;
    s.depth_test = 1;
    s.depth_comp = depth_func::less;
    s.count = 6;

    // Near green quad over the left half, then a far red one over everything.
    const float green[4] = {0, 1, 0, 1}, red[4] = {1, 0, 0, 1};
    // Clip x from -1 to 0 is pixel columns 0 to 3 of 8, so column 1 must stay green and column 6
    // turn red.
    s.vertex_buffer = quad(-1, -1, 0, 1);
    s.modelview[14] = -0.5f;
    api.set_uniform(shader, 0, green, 4);
    api.draw(s);
    s.vertex_buffer = quad(-1, -1, 1, 1);
    s.modelview[14] = 0.5f;
    api.set_uniform(shader, 0, red, 4);
    api.draw(s);

    std::vector<std::uint8_t> p = read(t);
    EXPECT_TRUE(near_color(pixel(p, 8, 1, 4), {0, 255, 0, 255}));
    EXPECT_TRUE(near_color(pixel(p, 8, 6, 4), {255, 0, 0, 255}));

    // An unknown comparison code keeps the last one: with "always" the farthest quad still wins.
    const float blue[4] = {0, 0, 1, 1};
    s.depth_comp = depth_func::always;
    s.modelview[14] = 0.6f;
    api.draw(s);
    // This quad at 0.9 lies behind the stored 0.6 and would fail a "less" test, so blue shows only
    // if the comparison set by the previous draw is still in force.
    s.depth_comp = static_cast<depth_func>(9);
    s.modelview[14] = 0.9f;
    api.set_uniform(shader, 0, blue, 4);
    api.draw(s);
    p = read(t);
    EXPECT_TRUE(near_color(pixel(p, 8, 1, 4), {0, 0, 255, 255}));
    api.remove_texture(depth);
}

TEST_F(target, depth_only_target_and_window_framebuffer_switch_cleanly)
{
    const int depth = api.create_texture(nullptr, 8, 8, texture_format::depth16, 0);
    const int tgt = api.create_target(8, 8, 1, nullptr, nullptr, 0, depth);
    ASSERT_GE(tgt, 0);
    viewport_state v;
    v.width = v.height = 8;
    v.target = tgt;
    api.clear(v, false, true, false);
    // Back to a colour target: drawing there still works.
    const color_target t = make_target(4, 4);
    api.clear(viewport_of(t, 0, 0, 1, 1), true, false, false);
    EXPECT_TRUE(near_color(pixel(read(t), 4, 2, 2), {0, 0, 255, 255}));
    // This target was not put in made_targets, so the test removes it and its depth texture
    // itself.
    api.remove_target(tgt);
    api.remove_texture(depth);
}

} // namespace
} // namespace render_gl_test
