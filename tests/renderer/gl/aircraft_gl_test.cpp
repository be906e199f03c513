// The camouflage bake on Mesa with our shader: each colour shows where its mask says over the
// base, later colours over earlier ones, the decal over all by its alpha, the base's alpha
// kept; missing masks and decal change nothing. The shadow caster compiles with the model
// shader it includes.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/shader_internal.h"
#include "renderer/aircraft.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/support/temp_dir.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using render_gl_test::near_color;
using render_gl_test::rgba;

// Four RGBA texels, bottom row first: (0, 0), (1, 0), (0, 1), (1, 1).
using texels = std::array<rgba, 4>;

zuk_scene::texture_internal texture_of(const texels &t)
{
    std::vector<uint8_t> bytes;
    for (const rgba &c : t)
        for (int v : {c.r, c.g, c.b, c.a})
            bytes.push_back(static_cast<uint8_t>(v));
    zuk_scene::texture_internal out;
    EXPECT_TRUE(out.build(bytes.data(), 2, 2, zuk_render::texture_format::color_rgba));
    return out;
}

// a + (b - a) * m, per channel, m in 0..255.
rgba mix(const rgba &a, const rgba &b, int m)
{
    auto one = [m](int x, int y) { return static_cast<int>(x + (y - x) * (m / 255.0f) + 0.5f); };
    return {one(a.r, b.r), one(a.g, b.g), one(a.b, b.b), a.a};
}

class aircraft_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        for (const char *name : {"shaders/plane_camo.nsh", "shaders/caster.nsh", "shaders/model_common.nsh"})
            files.add(name, test_support::read_program_data(name));
        draw_in_clip_space();
    }
    void TearDown() override
    {
        renderer::get_black_texture().release();
        zuk_render::reset_current_state();
        scene_gl_test::TearDown();
    }

    texels read_back(const zuk_scene::texture_internal &t)
    {
        std::vector<uint8_t> out(16, 0xcd);
        EXPECT_TRUE(api.get_texture_data(t.get_handle(), 0, 0, 2, 2, out.data()));
        texels got;
        for (size_t i = 0; i < 4; ++i)
            got[i] = {out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3]};
        return got;
    }
};

TEST_F(aircraft_gl, a_bake_shows_each_colour_where_its_mask_says_over_the_base)
{
    const std::array<renderer::rgb, 6> scheme = {
        renderer::rgb{10, 20, 30}, {0, 200, 0}, {90, 90, 90}, {1, 2, 3}, {4, 5, 6}, {250, 240, 230}};
    const texels base = {{{200, 100, 50, 255}, {60, 70, 80, 128}, {30, 30, 30, 255}, {100, 100, 100, 255}}};
    // Texel 1: colour 0 alone. Texel 2: colour 1 at half, then colour 5 over it. Texel 3:
    // colour 1 at half, then the decal's blue at half.
    const texels colx = {{{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 128, 0, 0}, {0, 128, 0, 0}}};
    const texels coly = {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 0}}};
    const texels decal = {{{255, 255, 255, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 255, 128}}};

    renderer::aircraft::camo_material camo;
    camo.set_base(texture_of(base));
    camo.set_colx(texture_of(colx));
    camo.set_coly(texture_of(coly));
    camo.set_decal(texture_of(decal));
    camo.set_colors(scheme);
    zuk_render::get_current_state().viewport.width = 640;
    const zuk_scene::texture_internal baked = renderer::aircraft::bake_camo(camo);
    ASSERT_GE(baked.get_handle(), 0);
    EXPECT_EQ(zuk_render::get_current_state().viewport.width, 640);
    EXPECT_EQ(zuk_render::get_current_state().viewport.target, -1);

    const rgba c1{0, 200, 0, 0}, c5{250, 240, 230, 0}, blue{0, 0, 255, 0};
    const texels want = {{base[0], {10, 20, 30, 128}, mix(mix(base[2], c1, 128), c5, 255),
                          mix(mix(base[3], c1, 128), blue, 128)}};
    const texels got = read_back(baked);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(near_color(got[i], want[i])) << "texel " << i;

    // Without masks or decal the bake is the base.
    renderer::aircraft::camo_material plain;
    plain.set_base(texture_of(base));
    plain.set_colors(scheme);
    const texels copy = read_back(renderer::aircraft::bake_camo(plain));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(near_color(copy[i], base[i])) << "texel " << i;
}

TEST_F(aircraft_gl, the_shadow_caster_compiles_with_the_model_shader)
{
    const zuk_scene::shader_internal caster("shaders/caster.nsh");
    ASSERT_FALSE(caster.empty());
    EXPECT_GE(caster.get()->shader.program, 0);
}

} // namespace
