// Our land, tree and map-part shaders on Mesa: they compile and link, and a built flat land
// drawn from above shows its land texture where the camera looks.

#include "engine/math/quat.h"
#include "engine/render/current_state.h"
#include "engine/render/transform.h"
#include "engine/scene/camera.h"
#include "renderer/location_terrain.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/support/temp_dir.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using render_gl_test::near_color;

// Builds a terrain from hand-made tiles, checks that its three materials have linked shaders, then
// draws one quad's land patch and compares pixels inside and outside it. SetUp provides the shader
// files and a 100 x 100 window, which have to be there before the land is built. The test issues
// the draw itself, so it also sets the camera, matrix, material, buffer and texture.
class land_mesh_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        for (const char *shader : {"shaders/land.nsh", "shaders/trees.nsh", "shaders/map_parts.nsh"})
            files.add(shader, test_support::read_program_data(shader));
        // The reset comes before the viewport is assigned, as the viewport is part of the state
        // being reset.
        zuk_render::reset_current_state();
        window = make_target(100, 100);
        zuk_render::get_current_state().viewport = viewport_of(window);
    }
    void TearDown() override
    {
        // Released here because the terrain member is destroyed only after the base fixture has
        // been torn down.
        terrain.release();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        draw_in_clip_space();
        scene_gl_test::TearDown();
    }

    render_gl_test::color_target window;
    renderer::location_terrain terrain;
};

TEST_F(land_mesh_gl, a_flat_land_shows_its_texture_from_above)
{
    // One 64-unit fragment a quad; one green land texture.
    renderer::location_tiles tiles;
    tiles.quad_size = 64;
    tiles.quad_frags = 1;
    tiles.subfrags = 4;
    tiles.frag_size = 8;
    tiles.frag_border = 4;
    tiles.tree_kind_count = 1;
    // This tree stands at the middle of the view, but only land is drawn, so it cannot cover the
    // probes.
    tiles.tree_points = {{32, 32}};
    tiles.tree_runs[0] = {{0, 0, 1}};
    tiles.land_textures.resize(1);
    // One colour throughout, so the expected pixel does not depend on which texels the land
    // samples; red and blue stay at the vector's initial zero.
    const std::vector<unsigned char> green = [] {
        std::vector<unsigned char> texels(16 * 16 * 4);
        for (std::size_t i = 0; i < texels.size(); i += 4) {
            texels[i + 1] = 200;
            texels[i + 3] = 255;
        }
        return texels;
    }();
    ASSERT_TRUE(tiles.land_textures[0].build(green.data(), 16, 16, zuk_render::texture_format::color_rgba));
    ASSERT_TRUE(renderer::build_land(terrain, tiles));
    for (zuk_scene::material_internal *m : {&terrain.land_material, &terrain.trees_material, &terrain.map_parts_material}) {
        // Fatal on null, because the next line dereferences the shader.
        ASSERT_NE(m->passes.at(0).shader.get(), nullptr) << m->passes.at(0).shader.get_name();
        EXPECT_GE(m->passes.at(0).shader.get()->shader.program, 0);
    }

    // 100 units above the middle of quad (8, 8), looking straight down.
    zuk_scene::camera_proxy eye{zuk_scene::camera()};
    zuk_scene::set_camera(eye);
    eye->set_pos({32, 100, 32});
    // Sine and cosine of 45 degrees, about 0.707: half the angle of a quarter turn about x.
    const float half_turn = static_cast<float>(std::sqrt(0.5));
    eye->set_rot(zuk_math::quat(half_turn, 0, 0, half_turn));
    // From 100 units up, 90 degrees covers 200 units over 100 pixels, so a pixel is 2 units and
    // the quad is 32 pixels wide.
    eye->set_proj(90, 1, 1, 1000);
    // Taken after the position and rotation are set, so that the matrix holds the final pose.
    zuk_render::transform::set_modelview_matrix(eye->get_view_matrix());

    api.clear(viewport_of(window), true, true, false);
    // Quads lie in rows of 16, so (8, 8) is index 136.
    const renderer::land_patch &patch = terrain.land_quads.at(8 * 16 + 8).patches.at(0);
    terrain.land_material.set("default");
    terrain.land.bind();
    zuk_scene::texture_internal land_texture = patch.texture;
    land_texture.set(0);
    zuk_render::vbo::draw(static_cast<int>(patch.ranges[0].first), static_cast<int>(patch.ranges[0].count),
                          terrain.land.element, 1);
    zuk_render::vbo::unbind();
    terrain.land_material.unset();

    // The 64-unit quad spans the middle third of the view (pixels 34 to 66); nothing else is drawn.
    const std::vector<std::uint8_t> shown = read(window);
    EXPECT_TRUE(near_color(pixel(shown, window.width, 50, 50), {0, 200, 0, 255}));
    // Ten pixels off centre on both axes is 20 units, within the quad's 32; the next probe is 60
    // units out and shows the cleared background.
    EXPECT_TRUE(near_color(pixel(shown, window.width, 40, 60), {0, 200, 0, 255}));
    EXPECT_TRUE(near_color(pixel(shown, window.width, 20, 50), {0, 0, 0, 255}));
}

} // namespace
