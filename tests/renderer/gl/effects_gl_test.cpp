// Aircraft sparks drawn on Mesa with our bullets shader: a streak starts at the particle,
// runs 3 units along its direction, is 0.6 units wide across it and faces the camera, and is
// added onto what is behind it.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/effects.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/fixtures/dds_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using render_gl_test::near_color;
using render_gl_test::rgba;

class effects_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        files.add("shaders/bullets.nsh", test_support::read_program_data("shaders/bullets.nsh"));
        // A white 4 x 4 atlas, so that the streak shows its tint alone.
        const std::string white =
            fixtures::dds_pixels(4, 4, 1, 0x41, 32, 0x00ff0000).bytes() + std::string(4 * 4 * 4, '\xff');
        files.add("Effect/Effect.nut", fixtures::make_nut(1, white).blob());

        zuk_render::reset_current_state();
        window = make_target(200, 200);
        api.clear(viewport_of(window), true, false, false);
        zuk_render::get_current_state().viewport = viewport_of(window);
        // Five units behind the origin, looking down -z; 90 degrees: the view spans -5..5 there.
        eye = zuk_scene::camera_proxy(zuk_scene::camera());
        zuk_scene::set_camera(eye);
        eye->set_pos({0, 0, 5});
        eye->set_proj(90, 1, 1, 100);

        drawer = std::make_unique<renderer::effects>();
        drawer->init();
        ASSERT_NE(drawer->bullets_material.passes.at(0).shader.get(), nullptr);
    }
    void TearDown() override
    {
        drawer.reset();
        renderer::clear_shared_textures();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        draw_in_clip_space();
        scene_gl_test::TearDown();
    }

    render_gl_test::color_target window;
    zuk_scene::camera_proxy eye;
    std::unique_ptr<renderer::effects> drawer;
};

TEST_F(effects_gl, a_spark_is_a_streak_along_its_direction_facing_the_camera)
{
    // Probes as (x, y) pixels from the bottom left; one unit at the origin is 20 pixels.
    struct probe {
        int x, y;
        bool lit;
    };
    struct spark_case {
        const char *name;
        renderer::aircraft_particle spark;
        std::vector<probe> probes;
    };
    const spark_case cases[] = {
        {"upward from (0, -1, 0)", {{0, -1, 0}, {0, 1, 0}, 0},
         {{100, 110, true}, {100, 83, true}, {100, 137, true}, {100, 75, false}, {100, 145, false},
          {104, 110, true}, {109, 110, false}, {91, 110, false}}},
        {"sideways from (-1, 0, 0)", {{-1, 0, 0}, {1, 0, 0}, 0},
         {{110, 100, true}, {83, 100, true}, {137, 100, true}, {75, 100, false}, {145, 100, false},
          {110, 104, true}, {110, 109, false}, {110, 91, false}}},
    };
    // White texels tinted by (1.57, 0.58, 0.44) and added at alpha 0.5: the red clamps at 1
    // before blending.
    const rgba spark{128, 74, 56, 255}, black{0, 0, 0, 255};
    for (const spark_case &c : cases) {
        SCOPED_TRACE(c.name);
        api.clear(viewport_of(window), true, false, false);
        drawer->draw_particle(c.spark);
        const std::vector<std::uint8_t> shown = read(window);
        for (const probe &p : c.probes)
            EXPECT_TRUE(near_color(pixel(shown, window.width, p.x, p.y), p.lit ? spark : black))
                << "at " << p.x << ", " << p.y;
    }

    // Drawn twice, the streak adds onto itself.
    api.clear(viewport_of(window), true, false, false);
    drawer->draw_particle(cases[0].spark);
    drawer->draw_particle(cases[0].spark);
    EXPECT_TRUE(near_color(pixel(read(window), window.width, 100, 110), {255, 148, 112, 255}));
}

} // namespace
