// The 2-D layer on the capturing back end: its static geometry and material, the letterboxed
// screen transform, batches of rectangles and of line points, and the cases that draw nothing.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "renderer/gui/render.h"
#include "tests/renderer/gui/ui_layer_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using gui_test::batch;
using zuk_math::vec4;

// Adds a texture of its own to the base fixture's layer. The base creates that layer but leaves it
// uninitialised, so each test calls open() with the window size it wants before it draws.
class ui_render : public gui_test::ui_layer_test {
protected:
    void TearDown() override
    {
        // The texture goes while the back end still exists. As a member of the fixture it would
        // otherwise outlive the base TearDown.
        image.release();
        ui_layer_test::TearDown();
    }

    // A 64 x 32 texture: source rectangles in texels divide by these sizes.
    void make_image()
    {
        // Four bytes a texel, 64 * 32 * 4 = 8192 in all, each 255.
        std::vector<std::uint8_t> pixels(64 * 32 * 4, 255);
        // A failed ASSERT returns only from this helper, so callers must look at HasFatalFailure()
        // before they go on.
        ASSERT_TRUE(image.build(pixels.data(), 64, 32, zuk_render::texture_format::color_rgba));
    }

    zuk_scene::texture_internal image;
};

// Copies the recorded bytes instead of casting the pointer, so their alignment does not matter.
// Bytes beyond the last whole group of four are dropped.
std::vector<float> floats_of(const std::vector<unsigned char> &bytes)
{
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// The tolerance is absolute. The smallest non-zero scale compared below is about 0.00055, so the
// default still catches an error of about 0.2 percent.
void expect_vec4(const vec4 &actual, const vec4 &expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// Finds each recorded creation call by the handle the layer kept, then decodes the uploaded bytes.
// The order of vertices and indices matters, because the shader's arrays are matched to quads by
// the number stored in each vertex.
TEST_F(ui_render, init_builds_the_static_geometry_and_the_material_once)
{
    open(1366, 768);
    ASSERT_NE(layer->material.passes.at(0).shader.get(), nullptr);

    // 100 quads: corner j of quad i at (j < 2, j odd), its index in the third coordinate.
    const test_support::render_call *quads = api.first_with("create_vertex_buffer", layer->quads.vertex_buffer);
    ASSERT_NE(quads, nullptr);
    // The stride is five floats of 4 bytes, and the vertex count is 100 quads of 4 corners.
    EXPECT_EQ(quads->args[1], 20);
    ASSERT_EQ(quads->args[2], 400);
    const std::vector<float> v = floats_of(quads->data);
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 4; ++j) {
            // Vertex 4 * i + j starts at five times that number in floats: corner 3 of quad 2 is
            // vertex 11, at float 55.
            const float *corner = &v[static_cast<std::size_t>((4 * i + j) * 5)];
            // Corners 0 to 3 come out as (1, 0), (1, 1), (0, 0) and (0, 1).
            const float x = j < 2 ? 1.0f : 0.0f, y = j % 2 ? 1.0f : 0.0f;
            ASSERT_EQ(std::vector<float>(corner, corner + 5), (std::vector<float>{x, y, x, y, float(i)}))
                << "quad " << i << " corner " << j;
        }
    const test_support::render_call *indices = api.first_with("create_index_buffer", layer->quads.index_buffer);
    ASSERT_NE(indices, nullptr);
    // Indices are 2 bytes each, which is enough as the largest is 399. Six per quad make 600, or
    // the 1200 bytes copied below.
    EXPECT_EQ(indices->args[1], 2);
    ASSERT_EQ(indices->args[2], 600);
    std::vector<std::uint16_t> index(600);
    std::memcpy(index.data(), indices->data.data(), 1200);
    for (int i = 0; i < 100; ++i) {
        const int b = 4 * i;
        // Two triangles share the edge between corners 1 and 2 and wind the same way. Quad 1 gives
        // 4, 5, 6 and 6, 5, 7.
        ASSERT_EQ(std::vector<std::uint16_t>(index.begin() + 6 * i, index.begin() + 6 * i + 6),
                  (std::vector<std::uint16_t>{std::uint16_t(b), std::uint16_t(b + 1), std::uint16_t(b + 2),
                                              std::uint16_t(b + 2), std::uint16_t(b + 1), std::uint16_t(b + 3)}));
    }

    // Lines and strips: 100 points at the origin, numbered; no indices.
    for (const zuk_render::vbo *points : {&layer->lines, &layer->strips}) {
        const test_support::render_call *made = api.first_with("create_vertex_buffer", points->vertex_buffer);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->args[2], 100);
        const std::vector<float> p = floats_of(made->data);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(std::vector<float>(p.begin() + 5 * i, p.begin() + 5 * i + 5),
                      (std::vector<float>{0, 0, 0, 0, float(i)}));
        EXPECT_EQ(points->index_buffer, -1);
        EXPECT_EQ(points->layout.position.offset, 0);
        EXPECT_EQ(points->layout.position.dimension, 2);
        // The two position floats fill bytes 0 to 7. The three that follow, ending in the point's
        // number, fill bytes 8 to 19 and complete the 20-byte vertex.
        EXPECT_EQ(points->layout.texcoord[0].offset, 8);
        EXPECT_EQ(points->layout.texcoord[0].dimension, 3);
    }
    EXPECT_EQ(layer->quads.element, zuk_render::element_type::triangles);
    EXPECT_EQ(layer->lines.element, zuk_render::element_type::lines);
    EXPECT_EQ(layer->strips.element, zuk_render::element_type::line_strip);

    const zuk_scene::material_internal::pass &pass = layer->material.passes.at(0);
    EXPECT_EQ(pass.name, "default");
    EXPECT_EQ(pass.blend, 1);
    EXPECT_EQ(pass.blend_src, zuk_render::blend_mode::src_alpha);
    EXPECT_EQ(pass.blend_dst, zuk_render::blend_mode::one_minus_src_alpha);
    // A rectangle with one negative size, like those drawn in the batch test, is mirrored and its
    // winding reversed, so culling could hide it. With no depth test either, later draws simply
    // cover earlier ones.
    EXPECT_EQ(pass.cull, 0);
    EXPECT_EQ(pass.depth_test, 0);
    EXPECT_FALSE(pass.depth_write);

    // The layer's proxies are the material's parameters: writing one reaches the shader.
    const int color_idx = layer->material.get_param_idx("color");
    // A negative index means the name was not found, and it must stop the test before it is used
    // as a subscript.
    ASSERT_GE(color_idx, 0);
    // Compares addresses, not values: an equal copy would pass a value check yet never carry a
    // later write to the shader.
    EXPECT_EQ(layer->material.params[std::size_t(color_idx)].value.get(), layer->color.get());
    const int transform_idx = layer->material.get_param_idx("transform");
    ASSERT_GE(transform_idx, 0);
    EXPECT_EQ(layer->material.params[std::size_t(transform_idx)].array.get(), layer->transform.get());
    ASSERT_GE(layer->material.get_texture_idx("diffuse"), 0);
    EXPECT_EQ(layer->material.textures[std::size_t(layer->material.get_texture_idx("diffuse"))].proxy.get(),
              layer->diffuse.get());

    const int buffers = api.count("create_vertex_buffer");
    // The count was taken after the first init, so a repeated call must create no more vertex
    // buffers. open() relies on this when a test resizes the same layer.
    layer->init();
    EXPECT_EQ(api.count("create_vertex_buffer"), buffers);
}

TEST_F(ui_render, the_screen_transform_letterboxes_the_virtual_screen)
{
    // In expected, x and y are the offset as a fraction of the window, and z and w are the
    // fraction covered by one virtual pixel. For 2560 x 1080 the picture is 1080 * 1366 / 768 =
    // 1920.94 wide, so each bar is 319.53 / 2560 = 0.1248, and z is 1920.94 / 2560 / 1366 =
    // 0.000549.
    struct letterbox_case {
        int width, height;
        gui::render::draw_params params;
        vec4 expected;
    };
    const gui::render::draw_params plain;
    gui::render::draw_params moved;
    // Half of 1366, and y is a quarter of 768. In the wide window x becomes 0.1248 + 683 *
    // 0.000549 = 0.5, while the scales multiply z by 2 and w by 3.
    moved.x = 683;
    moved.y = 192;
    moved.scale_x = 2;
    moved.scale_y = 3;
    const letterbox_case cases[] = {
        // Wider: bars left and right of 0.1248 of the width each.
        {2560, 1080, plain, {0.124816895f, 0, 0.000549316406f, 0.00130208333f}},
        // Narrower: bars at top and bottom.
        {1024, 768, plain, {0, 0.125183016f, 0.000732064422f, 0.000976085896f}},
        // The default window is a hair wider than the virtual screen: bars of a fifth of a pixel.
        {1000, 562, plain, {0.000200520833f, 0, 0.000731770833f, 0.00130208333f}},
        {1366, 768, plain, {0, 0, 0.000732064422f, 0.00130208333f}},
        {2560, 1080, moved, {0.5f, 0.25f, 0.00109863281f, 0.00390625f}},
        {1024, 768, moved, {0.5f, 0.312591508f, 0.00146412884f, 0.00292825769f}},
    };
    for (const letterbox_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.params.x);
        open(c.width, c.height);
        ASSERT_TRUE(layer->set_transform(c.params));
        expect_vec4(*layer->screen_transform, c.expected);
        expect_vec4(*layer->rotate, {1, 0, 0, 1});
        // With true the size is the window's own. With false it is the virtual screen's, whatever
        // the window.
        EXPECT_EQ(layer->get_width(true), c.width);
        EXPECT_EQ(layer->get_height(true), c.height);
        EXPECT_EQ(layer->get_width(false), 1366);
        EXPECT_EQ(layer->get_height(false), 768);
    }

    gui::render::draw_params turned;
    // acos(-1) is pi, so this is a quarter turn. rotate holds cos, -sin, sin, cos, and the
    // cosine's rounding error falls within the tolerance.
    turned.angle = std::acos(-1.0f) / 2;
    ASSERT_TRUE(layer->set_transform(turned));
    expect_vec4(*layer->rotate, {0, -1, 1, 0});
}

TEST_F(ui_render, rectangles_go_in_batches_of_100_with_their_places_and_texture_coordinates)
{
    make_image();
    if (HasFatalFailure())
        return;
    open(1366, 768);
    std::vector<gui::rect_pair> rects;
    // The place changes with k, so a batch that starts at the wrong rectangle shows up. The source
    // is the same for all: 16, 8, -32, 16 over 64 x 32 gives 0.25, 0.25, -0.5, 0.5, and the
    // negative width must keep its sign.
    for (int k = 0; k < 250; ++k)
        rects.push_back({k, 2 * k, 3, -4, 16, 8, -32, 16});
    const vec4 tint(0.25f, 0.5f, 0.75f, 1);
    // batches() reads the whole call list, so calls made during set-up have to go first.
    api.clear_calls();
    layer->draw_rects(rects, image, tint, {});

    const std::vector<batch> drawn = batches();
    ASSERT_EQ(drawn.size(), 3u);
    const int counts[] = {100, 100, 50};
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(testing::Message() << "batch " << b);
        const zuk_render::render_state &s = drawn[std::size_t(b)].call.state;
        EXPECT_EQ(s.vertex_buffer, layer->quads.vertex_buffer);
        EXPECT_EQ(s.index_buffer, layer->quads.index_buffer);
        EXPECT_EQ(s.first, 0);
        // Six indices per rectangle: the last batch draws 300 of the buffer's 600, so quads left
        // over from a full batch are not drawn.
        EXPECT_EQ(s.count, 6 * counts[b]);
        EXPECT_EQ(s.primitive, zuk_render::element_type::triangles);
        EXPECT_EQ(s.instances, 1);
        EXPECT_EQ(s.textures[0], image.get_handle());
        EXPECT_EQ(s.blend, 1);
        EXPECT_EQ(s.depth_test, 0);
        // Each batch's arrays hold exactly its rectangles; its first is rectangle 100 b.
        const std::vector<float> &place = drawn[std::size_t(b)].place;
        const std::vector<float> &source = drawn[std::size_t(b)].source;
        ASSERT_EQ(place.size(), std::size_t(4 * counts[b]));
        ASSERT_EQ(source.size(), std::size_t(4 * counts[b]));
        // Batch 2 runs from rectangle 200 to 249. Checking both ends catches an offset that is
        // wrong by one.
        const float k = float(100 * b);
        EXPECT_EQ(std::vector<float>(place.begin(), place.begin() + 4), (std::vector<float>{k, 2 * k, 3, -4}));
        const float last = float(100 * b + counts[b] - 1);
        EXPECT_EQ(std::vector<float>(place.end() - 4, place.end()), (std::vector<float>{last, 2 * last, 3, -4}));
        EXPECT_EQ(std::vector<float>(source.begin(), source.begin() + 4),
                  (std::vector<float>{0.25f, 0.25f, -0.5f, 0.5f}));
    }
    // The arrays shrink to the last batch's 50 rectangles instead of keeping entries from the full
    // batches before it.
    EXPECT_EQ(layer->transform->size(), 50u);
    EXPECT_EQ(layer->tc_transform->size(), 50u);
    expect_vec4(*layer->color, tint);

    // Afterwards the layer holds no reference to the caller's texture and leaves nothing bound.
    EXPECT_TRUE(layer->diffuse->empty());
    // The one reference left is the fixture's own.
    EXPECT_EQ(image.get_ref().get_ref_count(), 1);
    const zuk_render::render_state &after = zuk_render::get_current_state();
    EXPECT_EQ(after.vertex_buffer, -1);
    EXPECT_EQ(after.index_buffer, -1);
    EXPECT_EQ(after.shader, -1);
    EXPECT_EQ(after.textures[0], -1);
    EXPECT_EQ(layer->material.current_pass, -1);
}

// Points carry their index as their coordinates, so the first and last place of each draw show
// which points went into it.
TEST_F(ui_render, line_points_go_in_batches_of_100_and_strips_stay_joined)
{
    struct lines_case {
        bool strip;
        int points;
        std::vector<std::pair<int, int>> batches; // first point, count
    };
    // A strip of 250 draws points 0 to 99, 99 to 198 and 198 to 249, and its counts add up to 252
    // because two points are sent twice. A strip of exactly 100 must not add a second draw for the
    // repeated point alone, yet a strip of one point still makes its draw.
    const lines_case cases[] = {
        // Separate segments: pairs never straddle a batch.
        {false, 150, {{0, 100}, {100, 50}}},
        {false, 100, {{0, 100}}},
        // A strip's next batch starts again at the last point drawn, so no segment is lost.
        {true, 150, {{0, 100}, {99, 51}}},
        {true, 100, {{0, 100}}},
        {true, 250, {{0, 100}, {99, 100}, {198, 52}}},
        {true, 1, {{0, 1}}},
    };
    open(1366, 768);
    // Lines have no image of their own, so the shared white texture is expected in the slot.
    const int white = renderer::get_white_texture().get_handle();
    for (const lines_case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.strip ? "strip of " : "pairs of ") << c.points);
        std::vector<zuk_math::vec2> points;
        for (int k = 0; k < c.points; ++k)
            points.emplace_back(float(k), float(-k));
        api.clear_calls();
        layer->draw_lines(points, {1, 0, 0, 1}, {}, c.strip);

        const std::vector<batch> drawn = batches();
        ASSERT_EQ(drawn.size(), c.batches.size());
        for (std::size_t b = 0; b < drawn.size(); ++b) {
            const auto [first, count] = c.batches[b];
            const zuk_render::render_state &s = drawn[b].call.state;
            EXPECT_EQ(s.vertex_buffer, c.strip ? layer->strips.vertex_buffer : layer->lines.vertex_buffer);
            EXPECT_EQ(s.index_buffer, -1);
            EXPECT_EQ(s.primitive, c.strip ? zuk_render::element_type::line_strip : zuk_render::element_type::lines);
            EXPECT_EQ(s.first, 0);
            EXPECT_EQ(s.count, count);
            EXPECT_EQ(s.textures[0], white);
            const std::vector<float> &place = drawn[b].place;
            // Each point takes four floats: its x and y, then two zeros.
            ASSERT_EQ(place.size(), std::size_t(4 * count));
            EXPECT_EQ(std::vector<float>(place.begin(), place.begin() + 4),
                      (std::vector<float>{float(first), float(-first), 0, 0}));
            // The last point is included: a batch from 99 with 51 points ends at 149.
            const int last = first + count - 1;
            EXPECT_EQ(std::vector<float>(place.end() - 4, place.end()),
                      (std::vector<float>{float(last), float(-last), 0, 0}));
        }
        EXPECT_TRUE(layer->diffuse->empty());
    }
}

// Each case makes both draw calls and expects no draw. Once the layer is initialised, its uniform
// values must also stay as they were.
TEST_F(ui_render, nothing_is_drawn_and_nothing_changes_without_a_layer_a_window_points_or_an_image)
{
    make_image();
    if (HasFatalFailure())
        return;
    zuk_scene::texture_internal no_image;
    zuk_scene::texture_internal zero_size;
    // This texture does hold a reference, unlike no_image, but has no size. Source rectangles are
    // divided by the texture's size, so it must be turned away before that.
    zero_size.create(zuk_scene::shared_texture());

    enum class setup { before_init, zero_width, zero_height, ready };
    struct empty_case {
        const char *what;
        setup state;
        int rects; // 0: an empty list
        const zuk_scene::texture_internal *texture;
        int points;
    };
    // The two texture cases pass no points, because lines do not use the caller's texture and
    // would draw, upsetting the count.
    const empty_case cases[] = {
        {"before init", setup::before_init, 3, &image, 3},
        {"zero width", setup::zero_width, 3, &image, 3},
        {"zero height", setup::zero_height, 3, &image, 3},
        {"empty lists", setup::ready, 0, &image, 0},
        {"texture without an image", setup::ready, 3, &no_image, 0},
        {"texture of zero size", setup::ready, 3, &zero_size, 0},
    };
    for (const empty_case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new layer for each case, so that nothing set by the one before can hide a change.
        layer = std::make_unique<gui::render>();
        if (c.state != setup::before_init)
            open(c.state == setup::zero_width ? 0 : 800, c.state == setup::zero_height ? 0 : 600);
        // Before init there is no transform to read, so a default value stands in. Otherwise the
        // value is copied now, to compare after the draws.
        const vec4 screen = layer->screen_transform.empty() ? vec4() : *layer->screen_transform;
        api.clear_calls();

        layer->draw_rects(std::vector<gui::rect_pair>(std::size_t(c.rects), {1, 2, 3, 4, 0, 0, 1, 1}), *c.texture,
                          {1, 1, 1, 1}, {});
        layer->draw_lines(std::vector<zuk_math::vec2>(std::size_t(c.points)), {1, 1, 1, 1}, {}, true);
        EXPECT_EQ(api.count("draw"), 0);
        // An uninitialised layer has no uniform values to compare, so the missing draw is the
        // whole check.
        if (c.state == setup::before_init)
            continue;
        expect_vec4(*layer->screen_transform, screen);
        // The draws passed a colour of all ones, so finding the default here shows that they
        // stopped before writing it.
        expect_vec4(*layer->color, {});
        EXPECT_TRUE(layer->transform->empty());
        EXPECT_TRUE(layer->diffuse->empty());
    }
}

} // namespace
