/*
 * Checks the parts of the render interface that need no GL context: the size rule for texture
 * data, the format queries, the choice of the current back end and the default states. The
 * back-end tests share one global, the current back end, so a test that replaces it must put the
 * old one back. Back ends that cannot work are expected to answer with -1, 0 or false and to
 * ignore draws and clears.
 */
#include "engine/render/render_api.h"
#include "engine/render/render_directx11.h"
#include "engine/render/render_opengl.h"

#include <gtest/gtest.h>

namespace zuk_render {
namespace {

// One row of the table: bytes is the expected total over all the levels asked for.
struct size_case {
    int width, height;
    texture_format format;
    int mips;
    std::uint64_t bytes;
};

TEST(texture_data_size, follows_the_one_size_rule)
{
    // A mip count of 0 gives 0 bytes, while -1 counts the first level alone: 8 * 8 * 4 = 256. Two
    // dxt5 levels of 8x8 take four blocks of 16 bytes and then one. An unknown format or a zero
    // side gives 0. The 65536 square case needs 2^36 bytes, which only 64-bit arithmetic can hold.
    const size_case cases[] = {
        {4, 4, texture_format::dxt1, 1, 8},
        {8, 8, texture_format::dxt5, 2, 64 + 16},
        {8, 8, texture_format::pvr_rgb4b, 1, 32},
        {8, 8, texture_format::pvr_rgb2b, 1, 32},
        {8, 8, texture_format::color_rgba, 0, 0},
        {8, 8, texture_format::dxt1, 0, 0},
        {8, 8, texture_format::color_rgba, -1, 256},
        // Block formats round partial blocks up: 6x6 is 2x2 blocks, 1x1 still one block.
        {6, 6, texture_format::dxt1, 1, 4 * 8},
        {1, 1, texture_format::dxt3, 1, 16},
        {5, 2, texture_format::etc1, 1, 2 * 8},
        {12, 4, texture_format::etc2_eac, 1, 3 * 16},
        // 8x8 dxt1 down to 1x1: 4 blocks, then one block for each of 4x4, 2x2, 1x1.
        {8, 8, texture_format::dxt1, 4, 32 + 8 + 8 + 8},
        // Whole bytes for rows: 3x3 RGB, then 1x1.
        {3, 3, texture_format::color_rgb, 2, 27 + 3},
        {4, 2, texture_format::color_rgba32f, 1, 128},
        {2, 2, texture_format::depth24, 1, 12},
        {16, 16, static_cast<texture_format>(21), 1, 0},
        {0, 8, texture_format::color_rgba, 1, 0},
        {65536, 65536, texture_format::color_rgba32f, 1, 65536ull * 65536ull * 16ull},
    };
    for (const size_case &c : cases)
        EXPECT_EQ(get_texture_data_size(c.width, c.height, c.format, c.mips), c.bytes)
            << c.width << "x" << c.height << " format " << static_cast<int>(c.format) << " mips " << c.mips;
}

TEST(texture_format, compressed_and_bits)
{
    EXPECT_FALSE(is_compressed_format(texture_format::depth32));
    EXPECT_TRUE(is_compressed_format(texture_format::dxt1));
    EXPECT_TRUE(is_compressed_format(texture_format::pvr_rgba4b));
    // Three channels of 32 bits. The next line asks for a value outside the enum, a negative one,
    // which must give 0.
    EXPECT_EQ(texture_format_bits(texture_format::color_rgb32f), 96);
    EXPECT_EQ(texture_format_bits(static_cast<texture_format>(-3)), 0);
}

// Differs from the bare interface only in saying no, so a refusal can come from nothing else.
class unavailable_api : public render_api_interface {
public:
    bool is_available() override { return false; }
};

TEST(render_api, set_refuses_null_and_unavailable_back_ends)
{
    // Kept for two reasons: a refused call must leave it in place, and it has to be restored
    // before bare, a local object, goes out of scope.
    render_api_interface *before = get_render_api();
    render_api_interface bare;
    unavailable_api unavailable;

    EXPECT_FALSE(set_render_api(nullptr));
    EXPECT_EQ(get_render_api(), before);
    EXPECT_FALSE(set_render_api(&unavailable));
    EXPECT_EQ(get_render_api(), before);

    EXPECT_TRUE(set_render_api(&bare));
    EXPECT_EQ(get_render_api(), &bare);
    // Restoring is tried only when there was a back end, since a null one is refused.
    if (before) {
        EXPECT_TRUE(set_render_api(before));
    }
}

TEST(render_api, the_bare_interface_is_inert)
{
    // This back end reports itself available and so could be selected, yet it must create nothing:
    // callers have to cope with -1 from every create.
    render_directx11 &api = render_directx11::instance();
    EXPECT_TRUE(api.is_available());
    EXPECT_EQ(api.create_shader("void main(){}", "void main(){}"), -1);
    EXPECT_EQ(api.get_uniforms_count(0), 0);
    const uniform u = api.get_uniform(0, 0);
    EXPECT_EQ(u.name, "");
    EXPECT_EQ(u.type, uniform_type::invalid);
    EXPECT_EQ(u.array_size, 0);
    const unsigned char data[16] = {};
    EXPECT_EQ(api.create_vertex_buffer(data, 4, 4, usage_hint::static_draw), -1);
    EXPECT_EQ(api.create_index_buffer(data, 2, 8, usage_hint::static_draw), -1);
    EXPECT_EQ(api.create_texture(data, 2, 2, texture_format::color_rgba, 1), -1);
    EXPECT_EQ(api.create_uniform_buffer(0), -1);
    unsigned char out[16] = {};
    EXPECT_FALSE(api.get_vertex_data(0, out));
    EXPECT_FALSE(api.get_texture_data(0, 0, 0, 1, 1, out));
    EXPECT_EQ(api.get_max_texture_dimension(), 0u);
    EXPECT_EQ(api.get_max_target_msaa(), 0u);
    EXPECT_FALSE(api.is_texture_format_supported(texture_format::color_rgba));
    const int textures[1] = {0};
    const cubemap_side sides[1] = {cubemap_side::whole};
    EXPECT_EQ(api.create_target(4, 4, 1, textures, sides, 1, -1), -1);
    // Nothing is returned to compare; the check is that both calls come back.
    api.draw(render_state{});
    api.clear(viewport_state{}, true, true, true);
}

TEST(render_api, opengl_is_chosen_at_start_and_inert_without_a_context)
{
    // Holds only if earlier tests in the same program restored the back end they replaced.
    EXPECT_EQ(get_render_api(), &render_opengl::instance());
    // This program makes no GL context: nothing is created and nothing is called.
    render_opengl &api = render_opengl::instance();
    EXPECT_EQ(api.create_shader("void main(){}", "void main(){}"), -1);
    const unsigned char data[64] = {};
    EXPECT_EQ(api.create_vertex_buffer(data, 4, 4, usage_hint::static_draw), -1);
    EXPECT_EQ(api.create_texture(data, 2, 2, texture_format::color_rgba, 1), -1);
    const int texture = 0;
    const cubemap_side side = cubemap_side::whole;
    EXPECT_EQ(api.create_target(2, 2, 1, &texture, &side, 1, -1), -1);
    EXPECT_EQ(api.get_max_texture_dimension(), 0u);
    // Handle 0 names nothing here, because every create above failed. The calls below must give up
    // before they reach GL.
    render_state s;
    s.shader = 0;
    s.vertex_buffer = 0;
    s.count = 3;
    api.draw(s);
    api.apply_state(s);
    api.clear(viewport_state{}, true, true, false);
    api.invalidate_cached_state();
    api.remove_texture(0);
    // The null pointer comes with a count of 4, so the call must return before it reads any value.
    api.set_uniform(0, 0, nullptr, 4);
}

TEST(render_state, defaults)
{
    const render_state s;
    EXPECT_FALSE(s.blend);
    EXPECT_EQ(s.blend_src, blend_mode::one);
    EXPECT_EQ(s.blend_dst, blend_mode::zero);
    EXPECT_TRUE(s.depth_test);
    EXPECT_EQ(s.depth_comp, depth_func::less);
    EXPECT_TRUE(s.depth_write && s.color_write);
    // -1 means that no off-screen target is set, and in the texture slots that no texture is
    // bound.
    EXPECT_EQ(s.viewport.target, -1);
    EXPECT_EQ(s.viewport.clear_depth, 1.0f);
    for (int t : s.textures)
        EXPECT_EQ(t, -1);
    const vertex_layout layout;
    EXPECT_EQ(layout.position.dimension, 3);
    EXPECT_EQ(layout.position.type, vertex_atrib_type::float32);
    // A dimension of 0 marks an attribute as absent; only the position is present by default.
    EXPECT_EQ(layout.texcoord[12].dimension, 0);
}

} // namespace
} // namespace zuk_render
