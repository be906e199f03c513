// The served game's textures drawn on Mesa with the program's own model shaders: a NUT
// texture from the shared cache through "shaders/object.nsh", the flat-normal default, and a
// colour scheme's parameters reaching "shaders/player_plane.nsh" after painting.

#include "containers/aircraft_paint.h"
#include "containers/paint_data.h"
#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/render/transform.h"
#include "engine/scene/mesh.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/mate_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/support/temp_dir.h"

#include <string>
#include <vector>

namespace {

using render_gl_test::near_color;

// Position, texture coordinate 0 (u, v, parameter column), normal, bone indices, weights.
struct vertex {
    // Byte offsets that make_quad() hands to the vertex buffer: pos 0, tc0 12, normal 24, bones
    // 36, weights 52, and 68 in all. Reordering or resizing a field here means changing those
    // numbers too.
    float pos[3];
    float tc0[3];
    float normal[3];
    float bones[4];
    float weights[4];
};

// Draws one textured quad with the program's shader files served from the in-memory provider. A
// test registers its texture files, calls make_quad() with the diffuse texture, may repaint the
// mesh, then compares pixels from draw().
class served_model_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        draw_in_clip_space();
        zuk_scene::frustum_culling_enabled = false;
        for (const char *name : {"shaders/model_common.nsh", "shaders/object.nsh", "shaders/player_plane.nsh"})
            files.add(name, test_support::read_program_data(name));
    }
    void TearDown() override
    {
        // The mesh's material refers to the parameter texture and the shared ones, so the mesh
        // goes first. All of them are let go before the base fixture's TearDown. The culling
        // switch and the render state are global, so they are put back for the next test.
        mesh.release();
        params_texture.free();
        renderer::clear_shared_textures();
        renderer::get_flat_normal_texture().release();
        zuk_scene::frustum_culling_enabled = true;
        zuk_render::reset_current_state();
        scene_gl_test::TearDown();
    }

    // A quad over the whole target, one polygon (parameter column 0.5), drawn by the
    // object shader with `diffuse`; its parameter texture marks it lit and without alpha test.
    void make_quad(const zuk_scene::texture_internal &diffuse)
    {
        // Strip order: bottom left, bottom right, top left, top right. v is 1 at the bottom and u
        // grows to the right, so the texture's left half covers the left half of the target. Bones
        // and weights stay zero.
        const vertex v[4] = {{{-1, -1, 0}, {0, 1, 0.5f}, {0, 0, 1}, {}, {}},
                             {{1, -1, 0}, {1, 1, 0.5f}, {0, 0, 1}, {}, {}},
                             {{-1, 1, 0}, {0, 0, 0.5f}, {0, 0, 1}, {}, {}},
                             {{1, 1, 0}, {1, 0, 0.5f}, {0, 0, 1}, {}, {}}};
        zuk_scene::shared_mesh payload;
        ASSERT_TRUE(payload.vertices.set_vertex_data(v, sizeof(vertex), 4));
        payload.vertices.set_vertex_pos(0, 3);
        payload.vertices.set_tc(0, 12, 3);
        payload.vertices.set_normal(24, 3);
        payload.vertices.set_tc(3, 36, 4);
        payload.vertices.set_tc(4, 52, 4);
        zuk_scene::shared_mesh::group quad;
        quad.count = 4;
        quad.type = zuk_render::element_type::triangle_strip;
        payload.groups.push_back(quad);

        // One column of five texels, one per parameter row. The width of 1 is why the vertices
        // carry column 0.5, the middle of the only texel.
        params.assign(5, zuk_math::vec4());
        params[3] = {-1, 0, 0, 0};
        params[4] = {1, 0, 0, 0};
        params_texture.create();
        zuk_render::texture_defaults &defaults = zuk_render::get_texture_defaults();
        defaults.min_filter = defaults.mag_filter = defaults.mip_filter = 0;
        ASSERT_TRUE(params_texture->build(params.data(), 1, 5, zuk_render::texture_format::color_rgba32f));
        zuk_render::reset_current_state();

        payload.materials.resize(1);
        zuk_scene::material_internal &m = payload.materials[0];
        zuk_scene::material_internal::pass &p = m.get_pass(m.add_pass("default"));
        p.set_shader(zuk_scene::shader_internal("shaders/object.nsh"));
        ASSERT_FALSE(p.shader.empty());
        p.depth_test = 0;
        // The light runs along the quad's normal, so n·l is 1 and the object shader's 0.5 +
        // 0.5·(n·l) gives 1: the diffuse colour arrives unchanged.
        m.set_param(m.get_param_idx("light dir"), zuk_math::vec4(0, 0, 1, 0));
        m.set_texture("diffuse", diffuse);
        m.set_texture("params", params_texture);
        mesh.create(payload);
        ASSERT_TRUE(mesh.init_instance());
    }

    std::vector<std::uint8_t> draw()
    {
        const render_gl_test::color_target target = make_target(8, 8);
        api.clear(viewport_of(target), true, false, false);
        // api.clear() is handed the viewport but mesh.draw() is not, so it is set through the
        // current state.
        zuk_render::get_current_state().viewport = viewport_of(target);
        mesh.draw("default");
        return read(target);
    }

    zuk_scene::mesh_internal mesh;
    // The rows behind params_texture, kept because apply_paint() takes both.
    std::vector<zuk_math::vec4> params;
    zuk_scene::texture_proxy params_texture;
};

// The shared texture's id comes from the NUT data (0x77), not from the file name. Pixels 1 and 6
// of 8 sample u at 1.5/8 = 0.19 and 6.5/8 = 0.81, well clear of the colour border at 0.5.
TEST_F(served_model_gl, a_nut_texture_draws_through_the_object_shader)
{
    files.add("tex/rg.nut", fixtures::make_nut(0x77, fixtures::dds_red_green_4x4()).blob());
    const std::uint32_t id = renderer::load_shared_texture("tex/rg.nut");
    ASSERT_EQ(id, 0x77u);
    make_quad(renderer::get_shared_texture(id));
    if (HasFatalFailure())
        return;
    const std::vector<std::uint8_t> shown = draw();
    EXPECT_TRUE(near_color(pixel(shown, 8, 1, 4), {255, 0, 0, 255}));
    EXPECT_TRUE(near_color(pixel(shown, 8, 6, 4), {0, 255, 0, 255}));
}

TEST_F(served_model_gl, the_flat_normal_texture_samples_as_half_green_and_half_alpha)
{
    make_quad(renderer::get_flat_normal_texture());
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(near_color(pixel(draw(), 8, 4, 4), {0, 128, 0, 128}));
}

TEST_F(served_model_gl, painting_switches_to_the_aircraft_shader_with_the_scheme_parameters)
{
    files.add("tex/rg.nut", fixtures::make_nut(0x77, fixtures::dds_red_green_4x4()).blob());
    make_quad(renderer::get_shared_texture(renderer::load_shared_texture("tex/rg.nut")));
    if (HasFatalFailure())
        return;
    // Image-based light adds half blue; no specular and no rim light.
    fixtures::mate_writer w;
    w.material({{"NU_ACE_vSpecularParam", {0, 0, 1, 0}},
                {"NU_ACE_vIBLParam", {0, 0, 0.5f, 0}},
                {"NU_ACE_vRimLightMtr", {0, 0, 0, 1}}});
    w.slot(0, 0).range(0, 1);
    const std::string chunk = w.bytes();
    paint_data record;
    ASSERT_TRUE(record.read(chunk.data(), chunk.size()));
    // apply_paint() works on the mesh already built, so draw() keeps using the "default" pass.
    // chunk is a named string and so is still alive here, after read().
    apply_paint(mesh, params, params_texture, record);

    const std::vector<std::uint8_t> shown = draw();
    // The texture's red or green stays at full, and the added 0.5 of blue gives 128 in both
    // halves.
    EXPECT_TRUE(near_color(pixel(shown, 8, 1, 4), {255, 0, 128, 255}));
    EXPECT_TRUE(near_color(pixel(shown, 8, 6, 4), {0, 255, 128, 255}));
}

} // namespace
