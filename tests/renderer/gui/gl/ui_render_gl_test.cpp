// The 2-D layer drawn on Mesa with our ui shader: letterbox bars and rectangle edges on windows
// of several shapes, a mirrored image, and a line strip longer than one batch.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "renderer/gui/render.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using render_gl_test::near_color;
using render_gl_test::rgba;

const rgba black{0, 0, 0, 255}, green{0, 255, 0, 255}, red{255, 0, 0, 255}, blue{0, 0, 255, 255};

class ui_render_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        files.add("shaders/ui.nsh", test_support::read_program_data("shaders/ui.nsh"));
        zuk_render::reset_current_state();
        const std::uint8_t white[4] = {255, 255, 255, 255};
        ASSERT_TRUE(plain.build(white, 1, 1, zuk_render::texture_format::color_rgba));
    }
    void TearDown() override
    {
        layer.reset();
        plain.release();
        renderer::get_white_texture().release();
        zuk_render::reset_current_state();
        scene_gl_test::TearDown();
    }

    // A window of that size, cleared black, with a fresh layer sized to it.
    void open(int width, int height)
    {
        window = make_target(width, height);
        api.clear(viewport_of(window), true, false, false);
        zuk_render::get_current_state().viewport = viewport_of(window);
        layer = std::make_unique<gui::render>();
        layer->width = width;
        layer->height = height;
        layer->init();
        ASSERT_NE(layer->material.passes.at(0).shader.get(), nullptr);
    }

    // The window's pixel at x, y counted from its top left corner.
    rgba probe(const std::vector<std::uint8_t> &pixels, int x, int y) const
    {
        return pixel(pixels, window.width, x, window.height - 1 - y);
    }

    render_gl_test::color_target window;
    std::unique_ptr<gui::render> layer;
    zuk_scene::texture_internal plain;
};

TEST_F(ui_render_gl, the_virtual_screen_is_letterboxed_and_rectangles_land_on_their_pixels)
{
    struct window_case {
        int width, height;
        // Pixel columns or rows just inside the virtual screen (bars outside them), from the
        // top left; the red rectangle's pixel edges.
        int left, right, top, bottom;
        int rect_left, rect_right, rect_top, rect_bottom;
    };
    const window_case cases[] = {
        {1366, 768, 0, 1365, 0, 767, 100, 400, 200, 300},
        // Wider: 277 pixels of bar on each side, the virtual screen at full height.
        {1920, 768, 277, 1642, 0, 767, 377, 677, 200, 300},
        // Narrower: 96 pixels of bar above and below, everything scaled by 0.7496.
        {1024, 768, 0, 1023, 97, 670, 75, 300, 246, 321},
    };
    for (const window_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        open(c.width, c.height);
        if (HasFatalFailure())
            return;
        layer->draw_rects({{0, 0, 1366, 768, 0, 0, 1, 1}}, plain, {0, 1, 0, 1}, {});
        layer->draw_rects({{100, 200, 300, 100, 0, 0, 1, 1}}, plain, {1, 0, 0, 1}, {});
        const std::vector<std::uint8_t> shown = read(window);

        const int mid_x = c.width / 2, mid_y = c.height / 2;
        EXPECT_TRUE(near_color(probe(shown, mid_x, mid_y), green));
        EXPECT_TRUE(near_color(probe(shown, c.left + 1, mid_y), green));
        EXPECT_TRUE(near_color(probe(shown, c.right - 1, mid_y), green));
        EXPECT_TRUE(near_color(probe(shown, mid_x, c.top + 1), green));
        EXPECT_TRUE(near_color(probe(shown, mid_x, c.bottom - 1), green));
        if (c.left > 0) {
            EXPECT_TRUE(near_color(probe(shown, c.left - 2, mid_y), black));
            EXPECT_TRUE(near_color(probe(shown, c.right + 2, mid_y), black));
            EXPECT_TRUE(near_color(probe(shown, 0, mid_y), black));
        }
        if (c.top > 0) {
            EXPECT_TRUE(near_color(probe(shown, mid_x, c.top - 2), black));
            EXPECT_TRUE(near_color(probe(shown, mid_x, c.bottom + 2), black));
            EXPECT_TRUE(near_color(probe(shown, mid_x, 0), black));
        }

        const int rect_x = (c.rect_left + c.rect_right) / 2, rect_y = (c.rect_top + c.rect_bottom) / 2;
        EXPECT_TRUE(near_color(probe(shown, c.rect_left + 2, rect_y), red));
        EXPECT_TRUE(near_color(probe(shown, c.rect_left - 2, rect_y), green));
        EXPECT_TRUE(near_color(probe(shown, c.rect_right - 2, rect_y), red));
        EXPECT_TRUE(near_color(probe(shown, c.rect_right + 2, rect_y), green));
        EXPECT_TRUE(near_color(probe(shown, rect_x, c.rect_top + 2), red));
        EXPECT_TRUE(near_color(probe(shown, rect_x, c.rect_top - 2), green));
        EXPECT_TRUE(near_color(probe(shown, rect_x, c.rect_bottom - 2), red));
        EXPECT_TRUE(near_color(probe(shown, rect_x, c.rect_bottom + 2), green));
    }
}

TEST_F(ui_render_gl, a_negative_height_draws_the_image_upside_down)
{
    open(1366, 768);
    if (HasFatalFailure())
        return;
    // Two texel rows: red on top, blue below (rows as stored, the first at the top).
    const std::uint8_t rows[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    zuk_scene::texture_internal two_rows;
    ASSERT_TRUE(two_rows.build(rows, 1, 2, zuk_render::texture_format::color_rgba));
    layer->draw_rects({{100, 100, 200, 200, 0, 0, 1, 2}, // upright
                       {400, 300, 200, -200, 0, 0, 1, 2}}, // y at the bottom edge, upside down
                      two_rows, {1, 1, 1, 1}, {});
    const std::vector<std::uint8_t> shown = read(window);
    two_rows.release();

    // Quarter and three-quarter heights sample the texel centres.
    EXPECT_TRUE(near_color(probe(shown, 200, 150), red));
    EXPECT_TRUE(near_color(probe(shown, 200, 250), blue));
    EXPECT_TRUE(near_color(probe(shown, 500, 150), blue));
    EXPECT_TRUE(near_color(probe(shown, 500, 250), red));
    EXPECT_TRUE(near_color(probe(shown, 500, 50), black));
    EXPECT_TRUE(near_color(probe(shown, 500, 350), black));
}

TEST_F(ui_render_gl, a_strip_of_150_points_has_no_gap_between_its_batches)
{
    open(1366, 768);
    if (HasFatalFailure())
        return;
    // A horizontal strip through the middle of pixel row 400: points 99 and 100 lie at
    // x = 793 and 800, in different batches.
    std::vector<zuk_math::vec2> points;
    for (int k = 0; k < 150; ++k)
        points.emplace_back(100.0f + 7.0f * float(k), 400.5f);
    layer->draw_lines(points, {0, 1, 0, 1}, {}, true);
    const std::vector<std::uint8_t> shown = read(window);

    for (int x : {150, 790, 796, 799, 1000, 1140})
        EXPECT_TRUE(near_color(probe(shown, x, 400), green)) << "x " << x;
    EXPECT_TRUE(near_color(probe(shown, 796, 396), black));
    EXPECT_TRUE(near_color(probe(shown, 1200, 400), black));
}

} // namespace
