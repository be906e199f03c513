// The effects drawer on the capturing back end: the atlas, the static quad buffer and the
// bullets material that init builds, and an aircraft particle drawn as one streak.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/effects.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using zuk_math::vec3;

constexpr uint32_t atlas_id = 0xeffec7;

template <typename T> std::vector<T> values_of(const std::vector<unsigned char> &bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

class effects_drawer : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        if (HasFatalFailure())
            return;
        files.add("shaders/bullets.nsh", test_support::read_program_data("shaders/bullets.nsh"));
        files.add("Effect/Effect.nut", fixtures::make_nut(atlas_id, fixtures::dds_red_green_4x4()).blob());
        zuk_render::reset_current_state();
        drawer = std::make_unique<renderer::effects>();
    }
    void TearDown() override
    {
        drawer.reset();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        zuk_render::reset_current_state();
        served_textures_test::TearDown();
    }

    const test_support::render_call *created(const char *operation, int handle) const
    {
        return api.first_with(operation, handle);
    }

    const zuk_scene::shader_internal &bullets_shader() const { return drawer->bullets_material.passes.at(0).shader; }

    std::unique_ptr<renderer::effects> drawer;
};

TEST_F(effects_drawer, init_builds_the_quad_buffer_and_the_bullets_material_once)
{
    drawer->init();

    // 240 quads with the corners (-1, -1), (-1, 1), (1, 1), (1, -1), the quad's index and
    // the corner as a texture coordinate.
    const test_support::render_call *vertices = created("create_vertex_buffer", drawer->quads.vertex_buffer);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->args[1], 20);
    ASSERT_EQ(vertices->args[2], 960);
    const std::vector<float> v = values_of<float>(vertices->data);
    const float cx[4] = {-1, -1, 1, 1}, cy[4] = {-1, 1, 1, -1};
    for (int q = 0; q < 240; ++q)
        for (int j = 0; j < 4; ++j) {
            const float *corner = &v[static_cast<size_t>((4 * q + j) * 5)];
            ASSERT_EQ(std::vector<float>(corner, corner + 5),
                      (std::vector<float>{cx[j], cy[j], float(q), (cx[j] + 1) / 2, (cy[j] + 1) / 2}))
                << "quad " << q << " corner " << j;
        }
    const zuk_render::vertex_layout &layout = drawer->quads.layout;
    EXPECT_EQ(layout.position.offset, 0);
    EXPECT_EQ(layout.position.dimension, 3);
    EXPECT_EQ(layout.texcoord[0].offset, 12);
    EXPECT_EQ(layout.texcoord[0].dimension, 2);

    const test_support::render_call *indices = created("create_index_buffer", drawer->quads.index_buffer);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices->args[1], 2);
    ASSERT_EQ(indices->args[2], 1440);
    const std::vector<uint16_t> i = values_of<uint16_t>(indices->data);
    for (int q = 0; q < 240; ++q) {
        const int b = 4 * q;
        ASSERT_EQ(std::vector<uint16_t>(i.begin() + 6 * q, i.begin() + 6 * q + 6),
                  (std::vector<uint16_t>{uint16_t(b), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b), uint16_t(b + 2),
                                         uint16_t(b + 3)}))
            << "quad " << q;
    }

    // The atlas comes from the shared texture cache and feeds the material's "diffuse".
    ASSERT_NE(drawer->atlas.get(), nullptr);
    EXPECT_EQ(drawer->atlas.get(), renderer::get_shared_texture(atlas_id).get());
    zuk_scene::material_internal &m = drawer->bullets_material;
    const int diffuse = m.get_texture_idx("diffuse");
    ASSERT_GE(diffuse, 0);
    EXPECT_EQ(m.textures[static_cast<size_t>(diffuse)].proxy->get(), drawer->atlas.get());

    ASSERT_EQ(m.passes.size(), 1u);
    const zuk_scene::material_internal::pass &pass = m.passes[0];
    EXPECT_EQ(pass.name, "default");
    ASSERT_NE(pass.shader.get(), nullptr);
    EXPECT_EQ(pass.blend, 1);
    EXPECT_EQ(pass.blend_src, zuk_render::blend_mode::src_alpha);
    EXPECT_EQ(pass.blend_dst, zuk_render::blend_mode::one);
    EXPECT_FALSE(pass.depth_write);
    EXPECT_EQ(pass.cull, 0);
    EXPECT_EQ(pass.depth_test, 1);
    EXPECT_EQ(pass.depth_comp, zuk_render::depth_func::less);
    for (const char *name : {"tr pos", "b dir", "b color", "b tc", "b size"})
        EXPECT_GE(m.get_param_idx(name), 0) << name;

    const size_t calls = api.calls.size();
    drawer->init();
    EXPECT_EQ(api.calls.size(), calls);
}

TEST_F(effects_drawer, a_particle_is_one_streak_of_six_indices_in_world_space)
{
    drawer->init();
    zuk_scene::camera_proxy eye{zuk_scene::camera()};
    eye->set_pos({10, 20, 30});
    zuk_scene::set_camera(eye);

    struct age_case {
        int age, frame;
    };
    // 16 frames of 10 ms each, then the row starts again.
    const age_case cases[] = {{0, 0}, {9, 0}, {10, 1}, {159, 15}, {165, 0}, {1234, 11}};
    for (const age_case &c : cases) {
        SCOPED_TRACE(c.age);
        api.clear_calls();
        const float a = static_cast<float>(c.age);
        drawer->draw_particle({{1, 2, a}, {0, 0, -a}, c.age});

        ASSERT_EQ(api.count("draw"), 1);
        const zuk_render::render_state &drawn = api.last("draw")->state;
        EXPECT_EQ(drawn.first, 0);
        EXPECT_EQ(drawn.count, 6);
        EXPECT_EQ(drawn.instances, 1);
        EXPECT_EQ(drawn.primitive, zuk_render::element_type::triangles);
        EXPECT_EQ(drawn.vertex_buffer, drawer->quads.vertex_buffer);
        EXPECT_EQ(drawn.index_buffer, drawer->quads.index_buffer);
        EXPECT_EQ(drawn.shader, bullets_shader().get()->shader.program);
        EXPECT_EQ(drawn.textures[0], drawer->atlas.get_handle());
        EXPECT_EQ(drawn.blend, 1);
        EXPECT_EQ(drawn.blend_dst, zuk_render::blend_mode::one);
        EXPECT_FALSE(drawn.depth_write);
        EXPECT_EQ(std::vector<float>(drawn.modelview, drawn.modelview + 16),
                  std::vector<float>(eye->get_view_matrix().m, eye->get_view_matrix().m + 16));

        EXPECT_EQ(last_upload(bullets_shader(), "positions"), (std::vector<float>{1, 2, a, 0}));
        EXPECT_EQ(last_upload(bullets_shader(), "directions"), (std::vector<float>{0, 0, -a, 0}));
        EXPECT_EQ(last_upload(bullets_shader(), "color"),
                  (std::vector<float>{1.5686275f, 0.5772549f, 0.4392157f, 0.5019608f}));
        EXPECT_EQ(last_upload(bullets_shader(), "source"),
                  (std::vector<float>{static_cast<float>(c.frame) / 32, 0.6875f, 0.03125f, -0.0625f}));
        EXPECT_EQ(last_upload(bullets_shader(), "size"), (std::vector<float>{0.6f, 3, 0, 0}));

        // The pass and the buffer are let go again.
        const zuk_render::render_state &now = zuk_render::get_current_state();
        EXPECT_EQ(now.vertex_buffer, -1);
        EXPECT_EQ(now.index_buffer, -1);
        EXPECT_EQ(now.shader, -1);
        EXPECT_EQ(now.blend, 0);
        EXPECT_TRUE(now.depth_write);
    }
}

TEST_F(effects_drawer, nothing_is_drawn_before_init)
{
    drawer->draw_particle({{1, 2, 3}, {0, 0, 1}, 50});
    EXPECT_TRUE(api.calls.empty());
}

} // namespace
