// Missile trails drawn on Mesa with our two shaders: the ribbon lies along its points, the
// smoke puffs sit where their array says whichever end the column is drawn from, and an
// ended trail fades out.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/missile_trail.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using render_gl_test::near_color;
using render_gl_test::rgba;
using zuk_math::vec4;

constexpr int size = 64;

class missile_trail_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        for (const char *name : {"shaders/missile_trail.nsh", "shaders/missile_smoke.nsh"})
            files.add(name, test_support::read_program_data(name));

        zuk_render::reset_current_state();
        window = make_target(size, size);
        // At the origin looking down -z, 90 degrees: at 20 units the view spans -20..20.
        eye = zuk_scene::camera_proxy(zuk_scene::camera());
        zuk_scene::set_camera(eye);
        eye->set_proj(90, 1, 1, 100);

        drawer = std::make_unique<renderer::missile_trails>();
        drawer->init();
        ASSERT_NE(drawer->trail_material.passes.at(0).shader.get(), nullptr);
        ASSERT_NE(drawer->smoke_material.passes.at(0).shader.get(), nullptr);
        // A white atlas, so that the smoke shows its own shade alone.
        drawer->smoke_material.set_texture("diffuse", renderer::get_white_texture());
    }
    void TearDown() override
    {
        drawer.reset();
        renderer::clear_shared_textures();
        renderer::get_white_texture().release();
        zuk_scene::set_camera(zuk_scene::camera_proxy(zuk_scene::camera()));
        draw_in_clip_space();
        scene_gl_test::TearDown();
    }

    std::vector<std::uint8_t> draw(const renderer::missile_trail &trail)
    {
        api.clear(viewport_of(window), true, false, false);
        zuk_render::get_current_state().viewport = viewport_of(window);
        drawer->draw(trail);
        return read(window);
    }

    // The pixel (counted from the bottom left) where a point in front of the camera lands.
    static rgba at(const std::vector<std::uint8_t> &pixels, float x, float y, float z)
    {
        const int px = static_cast<int>((x / -z + 1) * size / 2);
        const int py = static_cast<int>((y / -z + 1) * size / 2);
        return pixel(pixels, size, px, py);
    }

    render_gl_test::color_target window;
    zuk_scene::camera_proxy eye;
    std::unique_ptr<renderer::missile_trails> drawer;
};

// Lit by the drawing: brighter than the black background, short of full white.
::testing::AssertionResult lit(const rgba &p)
{
    if (p.r > 100 && p.r < 230 && p.g > 90)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << p.r << ", " << p.g << ", " << p.b << ")";
}

TEST_F(missile_trail_gl, the_ribbon_and_the_puffs_land_where_their_arrays_place_them)
{
    struct column_case {
        float z0, z1; // depths of the two puffs; the nearer end decides the drawing order
        bool ended;
    };
    const column_case cases[] = {
        {-20, -25, false}, // drawn from the far end back
        {-25, -20, false}, // drawn in order
        {-20, -25, true},  // five seconds after the end: nothing left
    };
    for (const column_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.z0 << " " << c.z1 << (c.ended ? " ended" : ""));
        renderer::missile_trail trail;
        // A straight ribbon along x at y = -6, one second old.
        trail.points = {{{-10, -6, -20, 0}, {1, 0, 0, 0}},
                        {{0, -6, -20, 0}, {1, 0, 0, 0.1f}},
                        {{10, -6, -20, 0}, {1, 0, 0, 0.2f}}};
        trail.puffs = {{-10, 6, c.z0, 0}, {10, 6, c.z1, 0}};
        trail.time = 1;
        trail.ended = c.ended;
        trail.end_time = -4;
        const std::vector<std::uint8_t> shown = draw(trail);

        const rgba black{0, 0, 0, 255};
        if (c.ended) {
            EXPECT_TRUE(near_color(at(shown, 0, -6, -20), black, 3));
            EXPECT_TRUE(near_color(at(shown, -10, 6, c.z0), black, 3));
            continue;
        }
        EXPECT_TRUE(lit(at(shown, 0, -6, -20)));
        EXPECT_TRUE(lit(at(shown, -5, -6, -20)));
        EXPECT_TRUE(near_color(at(shown, 0, -1, -20), black, 3)); // beside the ribbon
        EXPECT_TRUE(lit(at(shown, -10, 6, c.z0)));
        EXPECT_TRUE(lit(at(shown, 10, 6, c.z1)));
        EXPECT_TRUE(near_color(at(shown, 0, 6, -20), black, 3)); // between the puffs
    }
}

} // namespace
