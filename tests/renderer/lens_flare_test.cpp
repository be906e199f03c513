// The sun's lens flare on the capturing back end: reading the parameter file, the set-up and
// its failures, the lens texture's wrap mode, binding the frame's images again after a resize,
// and the draw's visibility and "light dir".

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/lens_flare.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/dds_writer.h"
#include "tests/fixtures/nut_writer.h"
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

using zuk_math::vec3;

// The made nut stores its texture under this id, and the tests look it up by the same id with
// get_shared_texture, so both sides must use this constant.
constexpr uint32_t lens_id = 0x1e45;

// Bytes past the last whole float are dropped: 10 bytes give 2 floats and 8 copied bytes. memcpy
// makes the copy valid whatever the alignment of the byte buffer.
std::vector<float> floats_of(const std::vector<unsigned char> &bytes)
{
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// The elements' a and b are compared as raw 32-bit patterns, so a value must come through the
// reader bit for bit; 0.5f, for one, is 0x3f000000.
uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

// A full parameter file: element k has a = k + 0.5, b = 0.01 x (k + 1) and the colour bytes
// (blue, green, red) = (k, 2k, 255 - k); the values after the elements count up from 1000.
std::string lens_params()
{
    fixtures::byte_sink out;
    for (int k = 0; k < 16; ++k) {
        out.f32(static_cast<float>(k) + 0.5f);
        out.f32(0.01f * static_cast<float>(k + 1));
        out.u8(static_cast<uint8_t>(k));
        out.u8(static_cast<uint8_t>(2 * k));
        out.u8(static_cast<uint8_t>(255 - k));
        out.u8(0xee); // skipped
    }
    out.u32(1000);
    // The explicit length keeps the zero byte, where a plain C string would end. Read as blue,
    // green, red, this colour is red 0, green 128/255, blue 1.
    out.raw(std::string("\xff\x80\x00\x01", 4));
    out.u32(1001);
    // Red is 0x66 = 102, and 102/255 = 0.4, the value the reading test expects in color_two.x.
    out.raw(std::string("\x00\x33\x66\x02", 4));
    for (uint32_t v = 1002; v < 1008; ++v)
        out.u32(v);
    // 16 elements of 12 bytes make 192, two values with a colour each add 16, and six more values
    // add 24: 232 in all. The cuts in the reading test rely on this size.
    EXPECT_EQ(out.size(), 232u);
    return out.take();
}

// Turns the file's blue, green, red order into x = red, y = green, z = blue. Element 1 has the
// bytes (1, 2, 254) and so becomes (254, 2, 1) / 255.
vec3 element_color(int k) { return {static_cast<float>(255 - k) / 255.0f, static_cast<float>(2 * k) / 255.0f, static_cast<float>(k) / 255.0f}; }

// A 32-bit BGRA DDS of that size, every pixel white and opaque.
std::string white_dds(uint32_t width, uint32_t height)
{
    // The pixels must fill the stated size at four bytes each: 256 x 128 needs 131072 bytes.
    // Widening to size_t first keeps the product out of 32-bit arithmetic.
    return fixtures::dds_pixels(width, height, 1, 0x41, 32, 0x00ff0000).bytes() +
           std::string(size_t(width) * height * 4, '\xff');
}

TEST(lens_flare_params, a_colour_is_blue_green_red_and_a_skipped_byte)
{
    const unsigned char bytes[] = {255, 128, 0, 7, 3, 6, 9};
    zuk_memory::memory_reader in(bytes, sizeof(bytes));
    const vec3 c = renderer::lens_flare::read_color(in);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_FLOAT_EQ(c.y, 128.0f / 255.0f);
    EXPECT_EQ(c.z, 1.0f);
    // The fourth byte has to be consumed as well, or the next colour would start at the 7 instead
    // of the 3.
    EXPECT_EQ(in.get_offset(), 4u);
    // Three bytes left: the colour's missing byte is skipped past the end without harm.
    const vec3 d = renderer::lens_flare::read_color(in);
    EXPECT_FLOAT_EQ(d.x, 9.0f / 255.0f);
    EXPECT_FLOAT_EQ(d.z, 3.0f / 255.0f);
}

TEST(lens_flare_params, the_file_is_read_in_order_and_missing_values_read_as_zero)
{
    const std::string whole = lens_params();
    struct cut_case {
        size_t size;
        int whole_elements; // elements read completely
    };
    // The 300-byte case has 68 surplus bytes after the values. The 66-byte case ends inside
    // element 5: its a fits in the first four bytes, and only two bytes are left for b.
    const cut_case cuts[] = {{232, 16}, {300, 16}, {12 * 5 + 6, 5}, {0, 0}};
    for (const cut_case &c : cuts) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes");
        // The filler is not zero, so a value wrongly read from it would not pass for a missing
        // one.
        const std::string bytes = (whole + std::string(68, '\x55')).substr(0, c.size);
        zuk_memory::memory_reader in(bytes.data(), bytes.size());
        renderer::lens_flare::file_values p;
        p.read(in);
        for (int k = 0; k < 16; ++k) {
            const renderer::lens_flare::element &e = p.elements[size_t(k)];
            const bool read = k < c.whole_elements;
            // In the cut inside element 5 its a reads and the rest is missing.
            const bool a_read = read || (c.size == 66 && k == 5);
            EXPECT_EQ(e.a, a_read ? bits(float(k) + 0.5f) : 0u) << k;
            // A value cut in the middle counts as missing: the two bytes of b left in the 66-byte
            // case must give 0, not a partial number.
            EXPECT_EQ(e.b, read ? bits(0.01f * float(k + 1)) : 0u) << k;
            const vec3 want = read ? element_color(k) : vec3();
            EXPECT_FLOAT_EQ(e.color.x, want.x) << k;
            EXPECT_FLOAT_EQ(e.color.y, want.y) << k;
            EXPECT_FLOAT_EQ(e.color.z, want.z) << k;
        }
        const bool tail = c.whole_elements == 16;
        EXPECT_EQ(p.value_one, tail ? 1000u : 0u);
        EXPECT_FLOAT_EQ(p.color_one.x, 0.0f);
        EXPECT_FLOAT_EQ(p.color_one.z, tail ? 1.0f : 0.0f);
        EXPECT_EQ(p.value_two, tail ? 1001u : 0u);
        EXPECT_FLOAT_EQ(p.color_two.x, tail ? 0.4f : 0.0f);
        EXPECT_EQ(p.values[0], tail ? 1002u : 0u);
        EXPECT_EQ(p.values[4], tail ? 1006u : 0u);
        EXPECT_EQ(p.last_value, tail ? 1007u : 0u);
        // The offset stops at the end of a short file and after the last value of a long one, so
        // 66 bytes end at 66 and 300 bytes at 232.
        EXPECT_EQ(in.get_offset(), std::min<size_t>(c.size, 232));
    }
}

// Each test starts with a complete set of files, a current camera and two 64 x 32 frame images,
// but with a flare on which init has not been called. Tests that need other files replace them
// before they call init.
class lens_flare_test : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so it has to be checked
        // here before its files are used.
        if (HasFatalFailure())
            return;
        files.add("shaders/lens_flare.nsh", test_support::read_program_data("shaders/lens_flare.nsh"));
        files.add("PostProcess/LensParam.bin", lens_params());
        files.add("PostProcess/lens.nut", fixtures::make_nut(lens_id, white_dds(256, 128)).blob());
        zuk_render::reset_current_state();
        // The handle is kept after the camera is made current, so a test can move the camera that
        // the draw uses.
        eye = zuk_scene::camera_proxy(zuk_scene::camera());
        zuk_scene::set_camera(eye);
        color = image(64, 32);
        depth = image(64, 32);
    }
    void TearDown() override
    {
        // The flare and the images are let go before the base fixture is torn down, and the camera
        // is replaced by an empty one so that it does not carry over into the next test.
        flare.reset();
        color.free();
        depth.free();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        zuk_render::reset_current_state();
        served_textures_test::TearDown();
    }

    static zuk_scene::texture_proxy image(unsigned width, unsigned height)
    {
        zuk_scene::texture_proxy p;
        p.create();
        p->build(nullptr, width, height, zuk_render::texture_format::color_rgba);
        return p;
    }

    // The texture handle the material binds under that semantics; -1 when none.
    int bound(const char *semantics) const
    {
        const int idx = flare->get_texture_idx(semantics);
        if (idx < 0)
            return -1;
        const zuk_scene::texture_proxy &p = flare->textures[size_t(idx)].proxy;
        return p.empty() ? -1 : p->get_handle();
    }

    // The layer the flare's shader reads that semantics from.
    int layer(const char *semantics) const
    {
        // A sampler's place in this list is also the index into the drawn state's textures. The
        // first pass must exist, so call this only after a successful init.
        const std::vector<std::string> &samplers = flare->passes[0].shader.get()->samplers;
        for (size_t k = 0; k < samplers.size(); ++k)
            if (samplers[k] == semantics)
                return int(k);
        return -1;
    }

    // Held by pointer so that a test can swap in a fresh flare for each of its cases.
    std::unique_ptr<renderer::lens_flare> flare = std::make_unique<renderer::lens_flare>();
    zuk_scene::camera_proxy eye;
    zuk_scene::texture_proxy color, depth;
};

TEST_F(lens_flare_test, init_builds_the_quads_the_material_and_light_dir)
{
    ASSERT_TRUE(flare->init(color, depth));

    const test_support::render_call *vertices = api.first_with("create_vertex_buffer", flare->flare.vertex_buffer);
    ASSERT_NE(vertices, nullptr);
    // 32 bytes are eight floats a vertex, and 102 vertices are 17 quads of six.
    EXPECT_EQ(vertices->args[1], 32);
    ASSERT_EQ(vertices->args[2], 102);
    const zuk_render::vertex_layout &layout = flare->flare.layout;
    EXPECT_EQ(layout.position.offset, 0);
    EXPECT_EQ(layout.position.dimension, 4);
    EXPECT_EQ(layout.texcoord[0].offset, 16);
    EXPECT_EQ(layout.texcoord[0].dimension, 4);

    const std::vector<float> v = floats_of(vertices->data);
    ASSERT_EQ(v.size(), 102u * 8);
    // Two triangles share the diagonal from (-1, -1) to (1, 1). The draw uses no index buffer, so
    // both diagonal corners are stored twice.
    const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    for (int q = 0; q < 16; ++q) {
        // Quad 0 is the glow on the sun; quad q draws element q - 1.
        const float a = q == 0 ? 1.0f : float(q - 1) + 0.5f;
        // Element q - 1 has b = 0.01 x ((q - 1) + 1), which is 0.01 x q. Quad 3 therefore carries
        // element 2, with a = 2.5 and b = 0.03.
        const float b = q == 0 ? 0.2f : 0.01f * float(q);
        const vec3 c = q == 0 ? vec3(1, 1, 1) : element_color(q - 1);
        for (int k = 0; k < 6; ++k) {
            // Eight floats a vertex and six vertices a quad: corner 3 of quad 2 starts at float 8
            // x (12 + 3) = 120.
            const float *p = &v[size_t(8 * (6 * q + k))];
            ASSERT_EQ(std::vector<float>(p, p + 8),
                      (std::vector<float>{corners[k][0], corners[k][1], a, b, c.x, c.y, c.z, q == 0 ? 1.0f : 0.0f}))
                << "quad " << q << " corner " << k;
        }
    }
    // The seventeenth quad, vertices 96 to 101, is all zero. Its six vertices are identical, so
    // its triangles have no area.
    EXPECT_EQ(std::vector<float>(v.begin() + 96 * 8, v.end()), std::vector<float>(6 * 8, 0.0f));

    ASSERT_EQ(flare->passes.size(), 1u);
    const zuk_scene::material_internal::pass &pass = flare->passes[0];
    EXPECT_EQ(pass.name, "default");
    ASSERT_NE(pass.shader.get(), nullptr);
    EXPECT_EQ(pass.blend, 1);
    EXPECT_EQ(pass.blend_src, zuk_render::blend_mode::src_alpha);
    EXPECT_EQ(pass.blend_dst, zuk_render::blend_mode::one_minus_src_alpha);
    EXPECT_EQ(pass.depth_test, 0);
    EXPECT_FALSE(pass.depth_write);
    EXPECT_EQ(pass.cull, 0);
    EXPECT_EQ(bound("diffuse"), renderer::get_shared_texture(lens_id).get_handle());
    EXPECT_EQ(bound("color"), color->get_handle());
    EXPECT_EQ(bound("depth"), depth->get_handle());
    ASSERT_FALSE(flare->light_dir.empty());
    const int param = flare->get_param_idx("light dir");
    ASSERT_GE(param, 0);
    // The pointers are compared, not the values: the material must hold the very object that
    // light_dir refers to, so that a change made through one is seen through the other.
    EXPECT_EQ(flare->params[size_t(param)].value.get(), flare->light_dir.get());
}

TEST_F(lens_flare_test, without_its_file_or_texture_init_fails_and_the_flare_never_draws)
{
    struct failure_case {
        const char *what;
        const char *file;
        std::string bytes;
        const char *logged;
    };
    const failure_case cases[] = {
        {"no parameter file", "PostProcess/LensParam.bin", "", "PostProcess/LensParam.bin is missing or empty"},
        {"no lens texture", "PostProcess/lens.nut", "", "no texture in PostProcess/lens.nut"},
        {"an unusable lens texture", "PostProcess/lens.nut", std::string(40, 'x'), "no texture in PostProcess/lens.nut"},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.what);
        // A lens texture still shared under the same id from an earlier case could otherwise stand
        // in for the one that is meant to fail.
        renderer::clear_shared_textures();
        files.add("PostProcess/LensParam.bin", lens_params());
        files.add("PostProcess/lens.nut", fixtures::make_nut(lens_id, white_dds(256, 128)).blob());
        // Added after the good copies and so replacing one of them, which leaves each case with a
        // single bad file.
        files.add(c.file, c.bytes);
        test_support::capture_log log;
        flare = std::make_unique<renderer::lens_flare>();
        EXPECT_FALSE(flare->init(color, depth));
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        // A failed init leaves nothing half built, even in the cases where the parameter file
        // itself was good.
        EXPECT_TRUE(flare->light_dir.empty());
        EXPECT_EQ(flare->flare.vertex_buffer, -1);
        EXPECT_TRUE(flare->passes.empty());

        // Neither a resize nor a location nor a frame brings it to life.
        flare->rebind(color, depth);
        EXPECT_TRUE(flare->textures.empty());
        flare->set_light({0, 0, 1}, 5.0f);
        api.clear_calls();
        flare->draw();
        EXPECT_EQ(api.count("draw"), 0);
    }
}

TEST_F(lens_flare_test, the_lens_texture_is_mirrored_only_when_both_sides_are_powers_of_two)
{
    struct wrap_case {
        uint32_t width, height;
        long long mode;
    };
    // The two unmirrored cases swap their sides, so a check of the width alone or the height alone
    // would fail one of them.
    const wrap_case cases[] = {{256, 128, 2}, {300, 256, 0}, {256, 300, 0}};
    for (const wrap_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // All sizes use the same id, so the texture of the previous case has to go before the new
        // file can be loaded.
        renderer::clear_shared_textures();
        files.add("PostProcess/lens.nut", fixtures::make_nut(lens_id, white_dds(c.width, c.height)).blob());
        flare = std::make_unique<renderer::lens_flare>();
        api.clear_calls();
        ASSERT_TRUE(flare->init(color, depth));
        const test_support::render_call *wrap = api.last("set_texture_wrap");
        ASSERT_NE(wrap, nullptr);
        EXPECT_EQ(wrap->args, (std::vector<long long>{renderer::get_shared_texture(lens_id).get_handle(), c.mode, c.mode}));
    }
}

TEST_F(lens_flare_test, a_resize_binds_the_new_images_and_the_next_draw_reads_them)
{
    ASSERT_TRUE(flare->init(color, depth));
    const zuk_scene::texture_proxy bigger_color = image(128, 64), bigger_depth = image(128, 64);
    flare->rebind(bigger_color, bigger_depth);
    EXPECT_EQ(bound("color"), bigger_color->get_handle());
    EXPECT_EQ(bound("depth"), bigger_depth->get_handle());
    EXPECT_EQ(bound("diffuse"), renderer::get_shared_texture(lens_id).get_handle());
    // The new images replace the old ones in their slots; appending them would give five textures.
    EXPECT_EQ(flare->textures.size(), 3u);

    flare->set_light({0, 0, 1}, 1.0f); // the sun straight ahead
    api.clear_calls();
    flare->draw();
    ASSERT_EQ(api.count("draw"), 1);
    const zuk_render::render_state &drawn = api.last("draw")->state;
    ASSERT_GE(layer("color"), 0);
    ASSERT_GE(layer("depth"), 0);
    ASSERT_GE(layer("diffuse"), 0);
    EXPECT_EQ(drawn.textures[size_t(layer("color"))], bigger_color->get_handle());
    EXPECT_EQ(drawn.textures[size_t(layer("depth"))], bigger_depth->get_handle());
    EXPECT_EQ(drawn.textures[size_t(layer("diffuse"))], renderer::get_shared_texture(lens_id).get_handle());
}

TEST_F(lens_flare_test, the_flare_draws_only_while_the_sun_is_not_behind_the_camera)
{
    ASSERT_TRUE(flare->init(color, depth));
    // The camera keeps its first rotation: it looks along -z, so the light vector (0, 0, 1)
    // puts the sun straight ahead.
    eye->set_pos({100, 50, 20});
    const float strength = 4.0f;
    struct direction_case {
        vec3 light_vector;
        bool drawn;
        float w; // (d - 0.9) x strength
    };
    // With the view along -z, d is the z of the light vector: 0.8 gives (0.8 - 0.9) x 4 = -0.4. A
    // d of exactly 0 still draws, while -0.01 does not.
    const direction_case cases[] = {
        {{0, 0, 1}, true, 0.1f * strength},          // looking straight at the sun
        {{0.6f, 0.8f, 0}, true, -0.9f * strength},   // at right angles: drawn, faded out
        {{0, -0.6f, 0.8f}, true, (0.8f - 0.9f) * strength},
        {{0, 0, -1}, false, 0},                      // behind the camera
        {{1, 0, -0.01f}, false, 0},
    };
    for (const direction_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.light_vector.x << ", " << c.light_vector.y << ", " << c.light_vector.z);
        flare->set_light(c.light_vector, strength);
        api.clear_calls();
        flare->draw();
        ASSERT_EQ(api.count("draw"), c.drawn ? 1 : 0);
        if (!c.drawn)
            continue;
        const zuk_render::render_state &drawn = api.last("draw")->state;
        EXPECT_EQ(drawn.first, 0);
        EXPECT_EQ(drawn.count, 102);
        EXPECT_EQ(drawn.primitive, zuk_render::element_type::triangles);
        EXPECT_EQ(drawn.vertex_buffer, flare->flare.vertex_buffer);
        EXPECT_EQ(drawn.index_buffer, -1);
        EXPECT_EQ(drawn.blend, 1);
        EXPECT_EQ(drawn.depth_test, 0);
        EXPECT_FALSE(drawn.depth_write);
        // The model-view matrix is the camera's view matrix alone, with no transform of the
        // flare's own.
        EXPECT_EQ(std::vector<float>(drawn.modelview, drawn.modelview + 16),
                  std::vector<float>(eye->get_view_matrix().m, eye->get_view_matrix().m + 16));
        const std::vector<float> light = last_upload(flare->passes[0].shader, "light");
        ASSERT_EQ(light.size(), 4u);
        // The shader receives the direction towards the sun, the light vector reversed. A zero
        // component may arrive as -0, which compares equal to 0.
        EXPECT_EQ(light[0], -c.light_vector.x);
        EXPECT_EQ(light[1], -c.light_vector.y);
        EXPECT_EQ(light[2], -c.light_vector.z);
        EXPECT_NEAR(light[3], c.w, 1e-5f);
        // The material is let go after the draw.
        EXPECT_EQ(zuk_render::get_current_state().blend, 0);
        EXPECT_EQ(zuk_render::get_current_state().vertex_buffer, -1);
    }
}

} // namespace
