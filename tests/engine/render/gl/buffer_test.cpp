/*
 * Checks the renderer's vertex and index buffer calls, and its detection of GL features, against a
 * live context. The data tests upload known values and read them back; the layout test draws one
 * interleaved buffer under changing layouts and judges by a pixel. Vertex buffer handles go into
 * made_buffers for the fixture to free, while the index buffer is removed inside its own test. The
 * last test compares the feature queries with the version and extension strings the context
 * reports.
 */
#include "gl_test_fixture.h"

#include "engine/render/gl_functions.h"
#include "tests/support/capture_log.h"

#include <cstring>

namespace render_gl_test {
namespace {

class buffer : public gl_test {};

TEST_F(buffer, vertex_data_round_trips_and_updates_in_place)
{
    float data[12];
    // Multiples of 1.5 up to 16.5 are exact in a float, so the memcmp and the check on out[11]
    // need no tolerance.
    for (int i = 0; i < 12; ++i)
        data[i] = static_cast<float>(i) * 1.5f;
    // Stride 12 and count 4 make 48 bytes, exactly sizeof data. The update below passes no size,
    // so its source must hold as many.
    const int vb = api.create_vertex_buffer(data, 12, 4, usage_hint::stream_draw);
    ASSERT_GE(vb, 0);
    made_buffers.push_back(vb);
    float out[12] = {};
    ASSERT_TRUE(api.get_vertex_data(vb, out));
    EXPECT_EQ(0, std::memcmp(out, data, sizeof data));

    for (float &f : data)
        f = -f;
    api.update_vertex_buffer(vb, data);
    ASSERT_TRUE(api.get_vertex_data(vb, out));
    EXPECT_EQ(out[11], -16.5f);
    EXPECT_FALSE(api.get_vertex_data(vb + 1000, out));
}

TEST_F(buffer, index_data_round_trips_and_odd_index_sizes_are_refused)
{
    // 70000 does not fit in 16 bits and would come back as 4464 if the indices were narrowed.
    const std::uint32_t indices[5] = {1, 70000, 3, 4, 5};
    const int ib = api.create_index_buffer(indices, 4, 5, usage_hint::static_draw);
    ASSERT_GE(ib, 0);
    std::uint32_t out[5] = {};
    ASSERT_TRUE(api.get_index_data(ib, out));
    EXPECT_EQ(out[1], 70000u);
    const std::uint32_t next[5] = {9, 8, 7, 6, 5};
    api.update_index_buffer(ib, next);
    ASSERT_TRUE(api.get_index_data(ib, out));
    EXPECT_EQ(out[0], 9u);
    // The fixture frees vertex buffers but keeps no list of index buffers, so this one is removed
    // here.
    api.remove_index_buffer(ib);
    EXPECT_FALSE(api.get_index_data(ib, out));

    test_support::capture_log log;
    // Three refusals, each giving -1: an index size of 1, a stride of 0 and a negative count.
    EXPECT_EQ(api.create_index_buffer(indices, 1, 5, usage_hint::static_draw), -1);
    EXPECT_EQ(api.create_vertex_buffer(indices, 0, 5, usage_hint::static_draw), -1);
    EXPECT_EQ(api.create_vertex_buffer(indices, 4, -1, usage_hint::static_draw), -1);
    EXPECT_TRUE(log.contains("Invalid index buffer"));
}

TEST_F(buffer, a_new_layout_applies_once_another_buffer_was_drawn)
{
    // Interleaved x, y, r, g, b, a as floats; the layout says which parts are read.
    const float v[] = {-1, -1, 1, 0, 0, 1, 1, -1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1,
                       -1, -1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, -1, 1, 1, 0, 0, 1};
    const int vb = api.create_vertex_buffer(v, 24, 6, usage_hint::static_draw);
    made_buffers.push_back(vb);
    vertex_layout plain;
    plain.position.dimension = 2;
    api.set_vertex_layout(vb, plain);

    const int program = api.create_shader(
        "void main() { gl_FrontColor = gl_Color; gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }",
        "void main() { gl_FragColor = gl_Color; }");
    made_shaders.push_back(program);
    const color_target t = make_target(2, 2);
    render_state s = state_for(t);
    s.shader = program;
    s.vertex_buffer = vb;
    s.count = 6;
    // The two triangles cover the whole 2x2 target, so each draw overwrites the last and no clear
    // is needed.
    api.draw(s);
    // Without a colour array the current colour is white.
    EXPECT_TRUE(near_color(pixel(read(t), 2, 0, 0), {255, 255, 255, 255}));

    vertex_layout coloured = plain;
    // Byte 8 lies past the two position floats; the four floats from there are 1, 0, 0, 1, which
    // is red.
    coloured.color = {8, 4, 0, vertex_atrib_type::float32};
    api.set_vertex_layout(vb, coloured);
    // The same buffer is drawn again with no other in between, so the cached state is dropped to
    // make the draw take up the new layout.
    api.invalidate_cached_state();
    api.draw(s);
    EXPECT_TRUE(near_color(pixel(read(t), 2, 1, 1), {255, 0, 0, 255}));

    // Dropping the colour again disables the array.
    api.set_vertex_layout(vb, plain);
    api.invalidate_cached_state();
    api.draw(s);
    EXPECT_TRUE(near_color(pixel(read(t), 2, 1, 1), {255, 255, 255, 255}));
}

// Support follows the version and extension strings, not whether a name can be looked
// up (it always can on Linux). The same program also runs on a context whose version
// and extensions are cut down (see CMakeLists.txt).
TEST_F(buffer, group_support_follows_version_and_extensions)
{
    using namespace zuk_render::opengl;
    ASSERT_TRUE(load_base());
    std::printf("GL %s, renderer %s\n", reinterpret_cast<const char *>(gl.GetString(GL_VERSION)),
                reinterpret_cast<const char *>(gl.GetString(GL_RENDERER)));
    std::printf("max texture %u, attachments %u, samples %u\n", api.get_max_texture_dimension(),
                api.get_max_target_attachments(), api.get_max_target_msaa());
    // Compared as major times ten plus minor: shaders are core from 2.0 and instanced drawing from
    // 3.1. Below that the extensions decide.
    const int version = gl_version();
    EXPECT_EQ(load_shaders(), version >= 20 || (has_extension("GL_ARB_shader_objects") &&
                                                 has_extension("GL_ARB_vertex_shader") &&
                                                 has_extension("GL_ARB_fragment_shader")));
    EXPECT_EQ(has_instanced_draw(), version >= 31 || has_extension("GL_ARB_draw_instanced"));
    EXPECT_EQ(has_s3tc(), has_extension("GL_EXT_texture_compression_s3tc"));
    EXPECT_EQ(api.is_texture_format_supported(texture_format::dxt5), has_s3tc());
    // Mesa offers these in every configuration the tests run.
    EXPECT_TRUE(load_shaders());
    EXPECT_TRUE(load_buffers());
    EXPECT_TRUE(load_framebuffers());
    EXPECT_TRUE(has_multisample_targets());
    EXPECT_TRUE(has_active_texture());
    EXPECT_TRUE(has_blend_func_separate());
    EXPECT_TRUE(has_compressed_textures());
    EXPECT_TRUE(has_generate_mipmap());
    // Extensions match whole names only.
    EXPECT_TRUE(has_extension("GL_ARB_multitexture"));
    // A prefix and a suffix of a real name, both of which a plain substring search would accept.
    EXPECT_FALSE(has_extension("GL_ARB_multi"));
    EXPECT_FALSE(has_extension("ARB_multitexture"));
    EXPECT_FALSE(has_extension(""));
}

} // namespace
} // namespace render_gl_test
