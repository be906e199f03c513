/*
 * Checks the vertex buffer, texture, frame buffer and shader objects by the calls they make on a
 * capturing back end. A typical test builds an object, compares the recorded call names and
 * arguments, then reads the object's own handles and the shared current state, which must stop
 * naming a resource once that resource is removed. Several tests clear the recorded calls between
 * steps, so an index such as calls[0] counts from the latest clearing. The last test puts a
 * recorder between the objects and the capture, where calls arrive only after commit, push and
 * execute, in that order.
 */
#include "engine/render/current_state.h"
#include "engine/render/fbo.h"
#include "engine/render/render_api.h"
#include "engine/render/render_buffered.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/render/transform.h"
#include "engine/render/vbo.h"

#include "tests/support/capture_log.h"
#include "tests/support/capturing_render_api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zuk_render {
namespace {

using test_support::capturing_render_api;
using test_support::render_call;

// Render objects talk to the current back end: the capture is installed for each test.
class render_objects_test : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so failure counters, switched-off formats and
    // recorded calls never carry over to the next one.
    capturing_render_api api;
    render_api_interface *previous = nullptr;

    void SetUp() override
    {
        // Read before the swap, since afterwards the getter would give the capture itself.
        previous = get_render_api();
        ASSERT_TRUE(set_render_api(&api));
        // The current state is shared by all render objects, so handles bound earlier must not be
        // visible to the test.
        reset_current_state();
    }

    void TearDown() override
    {
        if (previous)
            set_render_api(previous);
        // Handles made by this capture mean nothing to the next back end, so none may stay in the
        // shared state.
        reset_current_state();
        // The streamed message is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(api.errors.empty()) << api.errors.front();
    }
};

using vbo_test = render_objects_test;

// Replacing data has two paths: the same stride and count keep the handle and send one update,
// while another count removes the buffer and creates a new one.
TEST_F(vbo_test, vertex_data_updates_in_place_only_for_the_same_stride_and_count)
{
    vbo v;
    // Twelve floats are 48 bytes, which is four vertices at a stride of 12.
    const float data[12] = {};
    ASSERT_TRUE(v.set_vertex_data(data, 12, 4));
    ASSERT_TRUE(v.set_vertex_data(data, 12, 4));
    EXPECT_EQ(api.names(), "create_vertex_buffer set_vertex_layout update_vertex_buffer");
    const int first = v.vertex_buffer;

    // Bound so that the replacement below has a current handle to clear.
    v.bind();
    api.clear_calls();
    // The stride is unchanged; going from 4 vertices to 3 is enough to force a rebuild.
    ASSERT_TRUE(v.set_vertex_data(data, 12, 3));
    EXPECT_EQ(api.names(), "remove_vertex_buffer create_vertex_buffer set_vertex_layout");
    EXPECT_EQ(api.calls[0].args[0], first);
    EXPECT_NE(v.vertex_buffer, first);
    EXPECT_EQ(v.vertex_count, 3);
    // The removed buffer no longer names the bound one.
    EXPECT_EQ(get_current_state().vertex_buffer, -1);

    api.clear_calls();
    // Zero vertices is reported as a failure, yet the old buffer is still removed and the handle
    // and stride are reset.
    EXPECT_FALSE(v.set_vertex_data(data, 12, 0));
    EXPECT_EQ(api.names(), "remove_vertex_buffer");
    EXPECT_EQ(v.vertex_buffer, -1);
    EXPECT_EQ(v.vertex_stride, 0);

    // Makes the next create fail; the object must then hold -1 and not a handle that was never
    // made.
    api.fail_creates = 1;
    EXPECT_FALSE(v.set_vertex_data(data, 12, 4));
    EXPECT_EQ(v.vertex_buffer, -1);
}

TEST_F(vbo_test, layout_is_sent_with_the_buffer_and_on_each_change_once_a_buffer_exists)
{
    vbo v;
    // Before there is a buffer these setters only store the layout in the object, so the call
    // count stays at zero.
    v.set_normal(12, 3);
    v.set_tc(1, 24, 2, vertex_atrib_type::half_float);
    v.set_tc(13, 0, 2); // no such set: ignored
    EXPECT_EQ(api.calls.size(), 0u);
    // Two vertices of 28 bytes each: the two half floats of set 1 start at byte 24 and fill the
    // last 4 bytes.
    const unsigned char bytes[28 * 2] = {};
    ASSERT_TRUE(v.set_vertex_data(bytes, 28, 2));
    const vertex_layout &sent = api.last("set_vertex_layout")->layout;
    // The position was never set here, so its three components come from the default layout.
    EXPECT_EQ(sent.position.dimension, 3);
    EXPECT_EQ(sent.normal.offset, 12);
    EXPECT_EQ(sent.texcoord[1].offset, 24);
    EXPECT_EQ(sent.texcoord[1].type, vertex_atrib_type::half_float);
    // A buffer exists now, so this single change sends the layout again at once, making two layout
    // calls in all.
    v.set_color(20, 4, vertex_atrib_type::unsigned_byte);
    EXPECT_EQ(api.count("set_vertex_layout"), 2);
    EXPECT_EQ(api.last("set_vertex_layout")->layout.color.dimension, 4);

    v.bind();
    // Changing the element type of a vbo that is already bound must show in the bound copy without
    // another bind.
    v.set_element_type(element_type::lines);
    EXPECT_EQ(get_bound_vbo().element, element_type::lines);

    // Release also puts the layout back to its defaults, so a reused vbo has to have its
    // attributes set again.
    v.release();
    EXPECT_EQ(api.alive_count(), 0);
    EXPECT_EQ(v.layout.normal.dimension, 0);
    EXPECT_EQ(v.vertex_buffer, -1);
    EXPECT_EQ(get_current_state().vertex_buffer, -1);
}

// A refused range still leaves its numbers in the current state; only the draw call itself is held
// back.
TEST_F(vbo_test, draw_checks_the_range_against_the_bound_counts_and_takes_the_transform)
{
    vbo v;
    const float vertices[3 * 6] = {};
    const std::uint16_t indices[9] = {};
    ASSERT_TRUE(v.set_vertex_data(vertices, 12, 6));
    // With an index buffer the limit is the nine indices and not the six vertices.
    ASSERT_TRUE(v.set_index_data(indices, 2, 9));
    zuk_math::mat4 view;
    view[12] = 5;
    zuk_math::mat4 projection;
    // One half is exact in binary, so the plain equality check further down is sound.
    projection[0] = 0.5f;
    transform::set_modelview_matrix(view);
    transform::set_projection_matrix(projection);
    EXPECT_TRUE(transform::get().orientation_changed);

    v.bind();
    api.clear_calls();
    // 3 + 7 = 10 passes the limit of 9, so nothing is drawn.
    vbo::draw(3, 7, element_type::lines, 2);
    EXPECT_EQ(api.count("draw"), 0);
    const render_state &state = get_current_state();
    EXPECT_EQ(state.first, 3);
    EXPECT_EQ(state.count, 7);
    EXPECT_EQ(state.instances, 2);
    EXPECT_EQ(state.primitive, element_type::lines);
    // The end, -3 + 3 = 0, would be within the limit, so this shows that a negative start is
    // refused in its own right.
    vbo::draw(-3, 3, element_type::triangles, 1);
    EXPECT_EQ(api.count("draw"), 0);

    // 3 + 6 = 9 just reaches the limit and is accepted.
    vbo::draw(3, 6, element_type::triangles, 1);
    ASSERT_EQ(api.count("draw"), 1);
    const render_state &drawn = api.last("draw")->state;
    EXPECT_EQ(drawn.vertex_buffer, v.vertex_buffer);
    EXPECT_EQ(drawn.index_buffer, v.index_buffer);
    // The matrices were given to transform before the bind; they must be in the state by the time
    // the draw is made.
    EXPECT_EQ(drawn.modelview[12], 5);
    EXPECT_EQ(drawn.projection[0], 0.5f);

    // Without an index buffer the vertex count is the limit; the full-screen form
    // draws every vertex as a strip and unbinds.
    vbo quad;
    ASSERT_TRUE(quad.set_vertex_data(vertices, 12, 4));
    quad.bind_and_draw();
    const render_state &strip = api.last("draw")->state;
    EXPECT_EQ(strip.vertex_buffer, quad.vertex_buffer);
    EXPECT_EQ(strip.index_buffer, -1);
    EXPECT_EQ(strip.count, 4);
    EXPECT_EQ(strip.primitive, element_type::triangle_strip);
    EXPECT_EQ(strip.instances, 1);
    EXPECT_EQ(get_current_state().vertex_buffer, -1);
    EXPECT_EQ(get_current_state().index_buffer, -1);

    api.fail_creates = 1;
    // The size and count are the same as before, yet this goes through a create: unlike vertex
    // data, index data is not updated in place. The failure leaves neither the old handle nor the
    // old count.
    EXPECT_FALSE(v.set_index_data(indices, 2, 9));
    EXPECT_EQ(v.index_buffer, -1);
    EXPECT_EQ(v.index_count, 0);
    v.release();
    quad.release();
}

using texture_test = render_objects_test;

// Neither 300 nor 200 is a power of two, so the five levels asked for become one.
TEST_F(texture_test, a_non_power_of_two_texture_gets_one_level_and_stays_clamped)
{
    std::vector<unsigned char> pixels(300 * 200 * 4 * 2);
    texture t;
    ASSERT_TRUE(t.build_texture_2d(pixels.data(), 300, 200, texture_format::color_rgba, 5));
    EXPECT_EQ(api.names(), "create_texture set_texture_filter set_texture_wrap");
    // The arguments are handle, width, height, format, level count and whether pixels were given.
    EXPECT_EQ(api.calls[0].args, (std::vector<long long>{t.handle, 300, 200, 1, 1, 1}));
    EXPECT_EQ(api.calls[1].args, (std::vector<long long>{t.handle, 1, 1, 1, 0}));
    EXPECT_EQ(api.calls[2].args, (std::vector<long long>{t.handle, 0, 0}));
    t.set_wrap(wrap_mode::repeat, wrap_mode::repeat);
    // Repeat must not get through: the last wrap sent still reads 0 and 0, which is clamp for both
    // directions.
    EXPECT_EQ(api.last("set_texture_wrap")->args, (std::vector<long long>{t.handle, 0, 0}));
    t.release();
}

TEST_F(texture_test, a_power_of_two_texture_repeats_takes_the_filter_defaults_and_updates_in_place)
{
    // Sets recognisable values, which must come back in the same order after the handle in the
    // filter call.
    get_texture_defaults() = {0, 0, 1, 8};
    std::vector<unsigned char> pixels(64 * 64 * 4 * 2, 7);
    texture t;
    ASSERT_TRUE(t.build_texture_2d(pixels.data(), 64, 64, texture_format::color_rgba, -1));
    const int handle = t.handle;
    EXPECT_EQ(api.calls[0].args[4], -1); // 8-bit colour may ask for a generated chain
    EXPECT_EQ(api.last("set_texture_filter")->args, (std::vector<long long>{handle, 0, 0, 1, 8}));
    EXPECT_EQ(api.last("set_texture_wrap")->args, (std::vector<long long>{handle, 1, 1}));
    t.set_wrap(wrap_mode::mirrored_repeat, wrap_mode::clamp);
    EXPECT_EQ(api.last("set_texture_wrap")->args, (std::vector<long long>{handle, 2, 0}));

    api.clear_calls();
    // Size and format match, so the handle stays and neither filter nor wrap is sent again.
    ASSERT_TRUE(t.build_texture_2d(pixels.data(), 64, 64, texture_format::color_rgba, 1));
    EXPECT_EQ(api.names(), "update_texture");
    // The last argument is -1 although this build passed 1: an update in place follows the chain
    // the texture was created with.
    EXPECT_EQ(api.calls[0].args, (std::vector<long long>{handle, 0, 0, 64, 64, -1}));
    EXPECT_EQ(t.handle, handle);

    // Another size builds anew; a float format cannot ask for a generated chain.
    api.clear_calls();
    ASSERT_TRUE(t.build_texture_2d(pixels.data(), 32, 32, texture_format::color_r32f, -1));
    EXPECT_EQ(api.names(), "remove_texture create_texture set_texture_filter set_texture_wrap");
    EXPECT_EQ(api.last("create_texture")->args[4], 1);
    t.release();
}

// A refused build does not keep the earlier texture: the old handle is removed and the object ends
// at -1.
TEST_F(texture_test, refused_builds_log_and_leave_the_texture_released)
{
    struct refused {
        unsigned width, height;
        texture_format format;
        bool with_data;
        int mips;
        bool cube;
        const char *message;
    };
    // A null message means the refusal must log nothing, as for the cube map whose 16 by 8 faces
    // are not square. A compressed format without data and one with zero levels share a message.
    const refused cases[] = {
        {0, 16, texture_format::color_rgba, true, 1, false, "Unable to build texture: invalid width or height\n"},
        {8192, 16, texture_format::color_rgba, true, 1, false,
         "Unable to build texture: width or height is too high, maximum is 4096\n"},
        {64, 64, texture_format::dxt1, false, 1, false,
         "Unable to build texture: compressed format with invalid data\n"},
        {64, 64, texture_format::dxt5, true, 0, false,
         "Unable to build texture: compressed format with invalid data\n"},
        {64, 32, texture_format::pvr_rgb4b, true, 1, false,
         "Unable to build texture: pvr compression supports only square pot textures\n"},
        {16, 16, texture_format::etc1, true, 1, false, "Unable to build texture: unsupported format\n"},
        {16, 8, texture_format::color_rgba, true, 1, true, nullptr},
    };
    // Holds 64 by 64 pixels of four bytes, far less than 8192 by 16 would need, so the size check
    // has to refuse before any pixel is read.
    std::vector<unsigned char> pixels(64 * 64 * 4);
    const void *faces[6];
    for (const void *&face : faces)
        face = pixels.data();
    for (const refused &c : cases) {
        // Created anew on each pass, so the text compared below belongs to this case alone.
        test_support::capture_log log;
        texture t;
        // Starts from a live texture, as otherwise its removal by the refused build could not be
        // seen.
        ASSERT_TRUE(t.build_texture_2d(pixels.data(), 4, 4, texture_format::color_rgba, 1));
        const int old = t.handle;
        EXPECT_FALSE(t.build_texture(c.with_data ? faces : nullptr, c.cube, c.width, c.height, c.format, c.mips))
            << c.width << "x" << c.height << " format " << static_cast<int>(c.format);
        EXPECT_EQ(t.handle, -1);
        EXPECT_FALSE(api.is_alive(old));
        if (c.message)
            EXPECT_EQ(log.text(), c.message);
        else
            EXPECT_EQ(log.text(), "");
    }
    // No pass calls release, so a count of zero shows that the refused builds removed everything
    // themselves.
    EXPECT_EQ(api.alive_count(), 0);
}

TEST_F(texture_test, formats_the_back_end_lacks_are_converted)
{
    // Switching these formats off in the capture is what sends the builds below through
    // conversion.
    api.supported_formats[static_cast<int>(texture_format::color_rgb)] = false;
    api.supported_formats[static_cast<int>(texture_format::color_bgra)] = false;
    api.supported_formats[static_cast<int>(texture_format::depth24)] = false;

    // 2x2 RGB with one more level: both levels gain alpha 255.
    const unsigned char rgb[5 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    texture t;
    // The levels follow each other without a gap: 4 + 1 = 5 pixels, so 15 bytes go in and 20 come
    // out.
    ASSERT_TRUE(t.build_texture_2d(rgb, 2, 2, texture_format::color_rgb, 2));
    const render_call *made = api.last("create_texture");
    EXPECT_EQ(made->args[3], static_cast<int>(texture_format::color_rgba));
    EXPECT_EQ(made->data, (std::vector<unsigned char>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13,
                                                      14, 15, 255}));
    // The object keeps the format it was really made with, not the one asked for.
    EXPECT_EQ(t.format, texture_format::color_rgba);
    t.release();

    // A BGRA cube map: every face swaps red and blue.
    unsigned char faces_data[6][4];
    const void *faces[6];
    for (int side = 0; side < 6; ++side) {
        // The side number sits in the blue byte, so a mixed-up face order would show. Side 3 goes
        // in as 3, 50, 200, 77 and comes out as 200, 50, 3, 77.
        const unsigned char pixel[4] = {static_cast<unsigned char>(side), 50, 200, 77};
        std::memcpy(faces_data[side], pixel, 4);
        faces[side] = faces_data[side];
    }
    ASSERT_TRUE(t.build_texture(faces, true, 1, 1, texture_format::color_bgra, 1));
    made = api.last("create_cubemap");
    // Stops the test on a wrong size, because the loop below slices up to byte 24.
    ASSERT_EQ(made->data.size(), 24u);
    EXPECT_EQ(made->args[2], static_cast<int>(texture_format::color_rgba));
    for (int side = 0; side < 6; ++side)
        EXPECT_EQ(std::vector<unsigned char>(made->data.begin() + side * 4, made->data.begin() + side * 4 + 4),
                  (std::vector<unsigned char>{200, 50, static_cast<unsigned char>(side), 77}));
    // Cube maps keep their wrap mode.
    EXPECT_EQ(api.count("set_texture_wrap"), 1);
    t.set_wrap(wrap_mode::repeat, wrap_mode::repeat);
    EXPECT_EQ(api.count("set_texture_wrap"), 1);
    t.release();

    // Depth 24: an empty target texture becomes depth 32; data cannot be converted.
    ASSERT_TRUE(t.build_texture_2d(nullptr, 16, 16, texture_format::depth24, 1));
    EXPECT_EQ(api.last("create_texture")->args[3], static_cast<int>(texture_format::depth32));
    EXPECT_EQ(api.last("create_texture")->args[4], 0); // no data, no levels
    t.release();
    EXPECT_FALSE(t.build_texture_2d(rgb, 1, 1, texture_format::depth24, 1));

    // With RGBA gone as well, RGB has no format left to be converted to, so the build fails.
    api.supported_formats[static_cast<int>(texture_format::color_rgba)] = false;
    EXPECT_FALSE(t.build_texture_2d(rgb, 1, 1, texture_format::color_rgb, 1));
    EXPECT_EQ(api.alive_count(), 0);
}

TEST_F(texture_test, release_clears_the_texture_from_every_layer)
{
    texture t;
    ASSERT_TRUE(t.build_texture_2d(nullptr, 4, 4, texture_format::color_rgba, 0));
    render_state &state = get_current_state();
    // The handle goes into two layers with a different one between them, so stopping at the first
    // match or wiping every layer would both be noticed.
    state.textures[0] = t.handle;
    state.textures[5] = t.handle;
    state.textures[2] = 1;
    // Kept before the release, which resets the member.
    const int handle = t.handle;
    t.release();
    EXPECT_EQ(api.last("remove_texture")->args[0], handle);
    EXPECT_EQ(state.textures[0], -1);
    EXPECT_EQ(state.textures[5], -1);
    EXPECT_EQ(state.textures[2], 1);
    EXPECT_EQ(t.width, 0u);
    api.clear_calls();
    // A second release must be harmless and make no calls.
    t.release();
    EXPECT_EQ(api.calls.size(), 0u);
}

// Rows given in bands land where they are told, up to the last row and not one past it; a
// texture begun without pixels still asks for the chain it would have had.
TEST_F(texture_test, rows_in_bands_stay_inside_the_texture)
{
    texture t;
    // Room for a row more than the texture has: a check one row short fails the expectation
    // below rather than reading past the buffer.
    std::uint8_t rows[4 * 5 * 4] = {};
    EXPECT_FALSE(t.update_rows(rows, 0, 1, texture_format::color_rgba, false)) << "no texture yet";
    ASSERT_TRUE(t.begin_texture_2d(4, 4, texture_format::color_rgba));
    const render_call *created = api.last("create_texture");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->args[4], -1);
    EXPECT_EQ(created->args[5], 0) << "no pixels";

    // Row 3 with a count of 1 is the last that fits, while starting at row 4 is refused even for
    // zero rows. In the last case 0xffffffff + 2 wraps to 1 in 32 bits, so a plain check of the
    // sum against the height would accept it.
    const struct {
        unsigned y, count;
        bool taken;
    } cases[] = {{0, 4, true}, {3, 1, true}, {1, 3, true}, {4, 0, false}, {4, 1, false},
                 {1, 4, false}, {0, 5, false}, {3, 2, false}, {0xffffffffu, 2, false}};
    for (const auto &c : cases) {
        api.clear_calls();
        EXPECT_EQ(t.update_rows(rows, c.y, c.count, texture_format::color_rgba, true), c.taken)
            << c.y << " + " << c.count;
        EXPECT_EQ(api.count("update_texture"), c.taken ? 1 : 0) << c.y << " + " << c.count;
    }
    EXPECT_FALSE(t.update_rows(nullptr, 0, 1, texture_format::color_rgba, false));
    EXPECT_FALSE(t.update_rows(rows, 0, 1, texture_format::color_r32f, false)) << "a format it cannot convert";
    t.release();
}

using fbo_test = render_objects_test;

TEST_F(fbo_test, a_target_is_made_on_bind_and_binding_another_resolves_the_first)
{
    texture color, other, depth;
    ASSERT_TRUE(color.build_texture_2d(nullptr, 64, 32, texture_format::color_rgba, 0));
    ASSERT_TRUE(other.build_texture_2d(nullptr, 16, 16, texture_format::color_rgba, 0));
    ASSERT_TRUE(depth.build_texture_2d(nullptr, 64, 32, texture_format::depth16, 0));
    api.clear_calls();

    fbo first;
    first.set_color_target(color, 16); // limited to the device's 4
    first.set_depth_target(depth);
    // Setting targets only notes them in the fbo; the back end hears of them at bind.
    EXPECT_EQ(api.calls.size(), 0u);
    EXPECT_EQ(first.samples, 4);
    EXPECT_EQ(first.width, 64);
    EXPECT_EQ(first.height, 32);
    first.bind();
    ASSERT_EQ(api.names(), "create_target");
    // After the handle come width, height, samples, the number of colour attachments and the depth
    // handle, then a texture and side for each attachment. A side of -1 means the whole texture.
    EXPECT_EQ(api.calls[0].args, (std::vector<long long>{first.target, 64, 32, 4, 1, depth.handle, color.handle, -1}));
    EXPECT_EQ(get_current_state().viewport.target, first.target);

    // The same attachment again changes nothing.
    first.set_color_target(color, 4);
    EXPECT_FALSE(first.changed);

    fbo second;
    second.set_color_target(other, cubemap_side::whole, 0, 1);
    second.bind();
    EXPECT_EQ(api.names(), "create_target resolve_target create_target");
    // Leaving the first target is what resolves it; its own bind only created it.
    EXPECT_EQ(api.calls[1].args[0], first.target);

    // Back to the window through the remembered target of get_current.
    const fbo window;
    fbo remembered = fbo::get_current();
    EXPECT_EQ(remembered.target, second.target);
    // Binds a temporary copy of an fbo with no targets set, which selects the window, -1.
    fbo(window).bind();
    EXPECT_EQ(get_current_state().viewport.target, -1);
    EXPECT_EQ(api.calls.back().name, "resolve_target");
    remembered.bind();
    EXPECT_EQ(get_current_state().viewport.target, second.target);

    // A changed fbo that is bound: resolve it, make the new one current, drop the old.
    const int old = second.target;
    second.set_color_target(color, 1);
    api.clear_calls();
    second.bind();
    EXPECT_EQ(api.names(), "create_target resolve_target remove_target");
    EXPECT_EQ(api.calls[1].args[0], old);
    EXPECT_EQ(api.calls[2].args[0], old);
    EXPECT_EQ(get_current_state().viewport.target, second.target);
    EXPECT_FALSE(api.is_alive(old));

    // The targets are removed by hand through the back end, using the handles the two fbos still
    // hold.
    api.remove_target(first.target);
    api.remove_target(second.target);
    color.release();
    other.release();
    depth.release();
}

TEST_F(fbo_test, a_cube_side_goes_to_the_attachment_asked_for)
{
    texture cube;
    const unsigned char pixel[4] = {};
    const void *faces[6] = {pixel, pixel, pixel, pixel, pixel, pixel};
    ASSERT_TRUE(cube.build_texture(faces, true, 1, 1, texture_format::color_rgba, 1));
    api.clear_calls();
    fbo f;
    f.set_color_target(cube, cubemap_side::neg_z, 1, 0);
    f.bind();
    // Asking for attachment 1 makes two entries: the empty attachment 0 as -1 and -1, then the
    // cube with side 5 for neg_z. The -1 before them is the missing depth target.
    EXPECT_EQ(api.calls[0].args,
              (std::vector<long long>{f.target, 1, 1, 0, 2, -1, -1, -1, cube.handle, 5}));

    test_support::capture_log log;
    f.set_color_target(cube, cubemap_side::pos_x, 4, 0); // the device has 8; 4 is fine
    EXPECT_TRUE(f.changed);
    // Cleared by hand so that the refused call below can be seen not to set it.
    f.changed = false;
    f.set_color_target(cube, cubemap_side::pos_x, 8, 0);
    EXPECT_FALSE(f.changed);
    EXPECT_TRUE(log.contains("attachment 8 out of range"));

    // A device without attachments takes none.
    api.max_target_attachments = 0;
    fbo none;
    none.set_color_target(cube, 1);
    EXPECT_TRUE(none.color_textures.empty());
    EXPECT_FALSE(none.changed);

    api.remove_target(f.target);
    cube.release();
}

using shader_test = render_objects_test;

TEST_F(shader_test, a_program_is_made_once_both_stages_are_there)
{
    const char *vertex = "uniform vec4 offset;\nvoid main() { gl_Position = gl_ModelViewMatrix * gl_Vertex; }\n";
    const char *pixel = "uniform sampler2D base;\nuniform vec3 tint;\nuniform samplerCube env;\n"
                        "void main() { gl_FragColor = vec4(tint, 1.0); }\n";
    shader s;
    // One stage alone counts as success: the text is stored and no program is made yet.
    EXPECT_TRUE(s.add_program(0, vertex));
    EXPECT_EQ(api.calls.size(), 0u);
    EXPECT_TRUE(s.add_program(1, pixel));
    EXPECT_EQ(api.names(), "create_shader create_uniform_buffer");
    ASSERT_EQ(s.uniforms.size(), 4u);
    // Uniforms are numbered through both stages, vertex first: offset 0, base 1, tint 2, env 3.
    // Samplers have a separate numbering, so env is 3 here but 1 among the samplers.
    EXPECT_EQ(s.get_uniform_idx("tint"), 2);
    EXPECT_EQ(s.get_uniform_idx("nothing"), -1);
    EXPECT_EQ(s.get_uniform_idx(""), -1);
    EXPECT_EQ(s.get_uniform_idx(nullptr), -1);
    EXPECT_EQ(s.get_sampler_idx("base"), 0);
    EXPECT_EQ(s.get_sampler_idx("env"), 1);
    EXPECT_EQ(s.get_sampler_idx("tint"), -1);

    // A new pixel text replaces the program.
    render_state &state = get_current_state();
    // Entered as current by hand, so that the replacement can be seen to clear both handles.
    state.shader = s.program;
    state.uniform_buffer = s.uniform_buffer;
    const int old_program = s.program;
    api.clear_calls();
    // Only the pixel text is given; the stored vertex text is used again, and its offset is the
    // one uniform left.
    EXPECT_TRUE(s.add_program(1, "void main() { gl_FragColor = vec4(1.0); }\n"));
    EXPECT_EQ(api.names(), "remove_shader remove_uniform_buffer create_shader create_uniform_buffer");
    EXPECT_EQ(api.calls[0].args[0], old_program);
    EXPECT_EQ(state.shader, -1);
    EXPECT_EQ(state.uniform_buffer, -1);
    EXPECT_EQ(s.uniforms.size(), 1u);

    s.release();
    EXPECT_EQ(s.program, -1);
    EXPECT_TRUE(s.uniforms.empty());
    // The source text outlives the program, so release frees the back end's objects only.
    EXPECT_FALSE(s.vertex_code.empty());
    EXPECT_EQ(api.alive_count(), 0);
}

TEST_F(shader_test, invalid_code_and_a_failed_compile_give_false)
{
    shader s;
    test_support::capture_log log;
    EXPECT_FALSE(s.add_program(0, nullptr));
    EXPECT_FALSE(s.add_program(1, ""));
    EXPECT_EQ(log.text(), "Unable to add shader program: invalid code\nUnable to add shader program: invalid code\n");
    // The first add_program only stores its text, so the failure waits for the second, where the
    // program is created. No uniform buffer may follow a failed program.
    api.fail_creates = 1;
    EXPECT_TRUE(s.add_program(0, "void main() {}"));
    EXPECT_FALSE(s.add_program(1, "void main() {}"));
    EXPECT_EQ(s.program, -1);
    EXPECT_EQ(api.count("create_uniform_buffer"), 0);
}

// The objects through the recorder: a frame built on the game thread's side replays
// onto the capture with real handles everywhere.
TEST_F(render_objects_test, objects_recorded_and_replayed_reach_the_back_end_intact)
{
    // Once installed as current, the recorder takes the objects' calls and hands out the handles
    // they hold until the replay.
    render_buffered recorder(&api);
    ASSERT_TRUE(set_render_api(&recorder));

    shader s;
    ASSERT_TRUE(s.add_program(0, "uniform vec4 colour;\nvoid main() { gl_Position = gl_Vertex; }\n"));
    ASSERT_TRUE(s.add_program(1, "uniform sampler2D base;\nvoid main() { gl_FragColor = vec4(1.0); }\n"));
    EXPECT_EQ(s.get_sampler_idx("base"), 0);
    texture t;
    const unsigned char pixels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(t.build_texture_2d(pixels, 2, 2, texture_format::color_rgba, 1));
    vbo v;
    const float vertices[4 * 3] = {};
    ASSERT_TRUE(v.set_vertex_data(vertices, 12, 4));
    fbo target;
    target.set_color_target(t, 1);
    target.bind();
    render_state &state = get_current_state();
    state.shader = s.program;
    state.uniform_buffer = s.uniform_buffer;
    state.textures[0] = t.handle;
    v.bind_and_draw();
    // Returning to the window ends the use of the target, which gives the resolve at the end of
    // the replay.
    fbo().bind();
    EXPECT_EQ(api.calls.size(), 0u);

    ASSERT_TRUE(recorder.commit());
    ASSERT_TRUE(recorder.push());
    recorder.execute();
    EXPECT_EQ(api.names(), "create_shader create_uniform_buffer create_texture set_texture_filter set_texture_wrap "
                           "create_vertex_buffer set_vertex_layout create_target draw resolve_target");
    const render_state &drawn = api.last("draw")->state;
    // The objects hold the recorder's handles, so the replayed draw is compared with the handles
    // in the capture's own create calls.
    EXPECT_EQ(drawn.shader, static_cast<int>(api.last("create_shader")->args[0]));
    EXPECT_EQ(drawn.textures[0], static_cast<int>(api.last("create_texture")->args[0]));
    EXPECT_EQ(drawn.viewport.target, static_cast<int>(api.last("create_target")->args[0]));
    // The pixels must arrive byte for byte although they are passed on only at execute.
    EXPECT_EQ(api.last("create_texture")->data, std::vector<unsigned char>(pixels, pixels + sizeof(pixels)));

    // This handle came from the recorder, so it has to be removed there and not on the capture.
    recorder.remove_target(target.target);
    s.release();
    t.release();
    v.release();
    // The removals above are only recorded; they have to be replayed before the count of live
    // objects can fall to zero.
    for (int frame = 0; frame < 2; ++frame) {
        recorder.commit();
        recorder.push();
        recorder.execute();
    }
    EXPECT_EQ(api.alive_count(), 0);
    // The recorder is a local and ends with this test, so it must not stay current. The capture
    // stands in when there was no earlier back end, because TearDown then changes nothing.
    set_render_api(previous ? previous : &api);
}

} // namespace
} // namespace zuk_render
