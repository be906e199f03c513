// The effects on Mesa with our shaders. Aircraft sparks: a streak starts at the particle,
// runs 3 units along its direction, is 0.6 units wide across it and faces the camera, and is
// added onto what is behind it. The other effects each show where their record puts them.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/effects.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/fixtures/dds_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <functional>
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
        for (const char *shader : {"shaders/bullets.nsh", "shaders/plane_trail.nsh", "shaders/particles.nsh",
                                   "shaders/engine_stream.nsh", "shaders/air.nsh"})
            files.add(shader, test_support::read_program_data(shader));
        // A white 4 x 4 atlas, so that the streak shows its tint alone.
        const std::string white = fixtures::dds_white_4x4();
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
        for (const zuk_scene::material_internal *m :
             {&drawer->bullets_material, &drawer->trail_material, &drawer->particles_material,
              &drawer->engine_stream_material, &drawer->air_material}) {
            ASSERT_NE(m->passes.at(0).shader.get(), nullptr);
            ASSERT_GE(m->passes.at(0).shader.get()->shader.program, 0);
        }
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

TEST_F(effects_gl, each_effect_shows_where_its_record_puts_it)
{
    struct probe {
        int x, y;
        bool lit;
    };
    struct effect_case {
        const char *name;
        std::function<void()> draw;
        std::vector<probe> probes;
    };
    renderer::plane_trail trail;
    trail.points = {{-3, 0, 0, 0}, {3, 0, 0, 0}};
    trail.directions = {{1, 0, 0, 0}, {1, 0, 0, 6}};
    trail.length = 6;
    renderer::fire_trail fire(2);
    fire.update({0, 0, 0}, 0);
    renderer::engine_record engine;
    engine.position = {0, 0, 0};
    // Cones 3 units long behind the nozzles, turned to stand upright: seen from the side, as
    // their culling lets them be seen.
    engine.rotation = zuk_math::quat::from_axis_angle({1, 0, 0}, 3.1415927f / 2);
    engine.intensity = 0.6f;
    engine.p1 = 1;
    engine.p3 = 1;
    engine.p2 = 4;
    renderer::explosion blast({0, 0, 0}, 2);
    blast.age = 1.2f; // flames fading, debris still whole
    const effect_case cases[] = {
        {"plane trail along x", [&] { drawer->draw_plane_trail(trail); },
         {{100, 100, true}, {50, 100, true}, {100, 110, false}, {170, 100, false}}},
        {"fire puff at the origin", [&] { drawer->draw_fire_trail(fire); },
         {{100, 100, true}, {40, 100, false}, {100, 160, false}}},
        {"two engine cones at x = -2 and 2", [&] { drawer->draw_engine_stream(engine); },
         {{60, 130, true}, {140, 130, true}, {100, 130, false}, {60, 40, false}}},
        {"explosion at the origin", [&] { drawer->draw_explosion(blast); }, {{100, 100, true}, {5, 195, false}}},
    };
    for (const effect_case &c : cases) {
        SCOPED_TRACE(c.name);
        api.clear(viewport_of(window), true, false, false);
        c.draw();
        const std::vector<std::uint8_t> shown = read(window);
        for (const probe &p : c.probes) {
            const rgba seen = pixel(shown, window.width, p.x, p.y);
            const bool lit = seen.r + seen.g + seen.b > 30;
            EXPECT_EQ(lit, p.lit) << "at " << p.x << ", " << p.y << ": " << int(seen.r) << " " << int(seen.g) << " "
                                  << int(seen.b);
        }
    }
}

} // namespace
