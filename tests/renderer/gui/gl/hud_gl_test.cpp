// The HUD's zone wall on Mesa, through the program's colour shader: its colour, faded from
// the ground up to nothing at the top.

#include "renderer/gui/color_mesh.h"

#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class hud_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        draw_in_clip_space();
        files.add("shaders/color.nsh", test_support::read_program_data("shaders/color.nsh"));
    }
    void TearDown() override
    {
        zuk_render::reset_current_state();
        scene_gl_test::TearDown();
    }
};

TEST_F(hud_gl, a_zone_wall_fades_from_its_colour_at_the_ground_to_nothing_at_the_top)
{
    // In clip space: a wall of radius 0.8 from y = -0.5 up to 0.5. Each pixel inside sees the
    // front and the back of the wall, so with alpha a the green channel reads a (2 - a).
    gui::color_mesh wall;
    gui::build_zone_mesh(zuk_math::vec3(0, -0.5f, 0), 0.8f, 1.0f, nullptr, wall);
    wall.set_color(zuk_math::vec4(0, 1, 0, 1));
    ASSERT_FALSE(wall.material.passes.at(0).shader.empty());

    const render_gl_test::color_target target = make_target(16, 16);
    api.clear(viewport_of(target), true, false, false);
    zuk_render::get_current_state().viewport = viewport_of(target);
    wall.draw();
    const std::vector<std::uint8_t> shown = read(target);

    struct probe {
        int x, y;
        float green; // share of full green
    };
    // Row y sits at clip height (y + 0.5) / 8 - 1; alpha there is 0.5 - height.
    const probe probes[] = {{8, 4, 0.9961f}, {8, 8, 0.6836f}, {8, 11, 0.1211f}, {8, 1, 0}, {8, 13, 0}, {15, 6, 0}};
    for (const probe &p : probes) {
        const render_gl_test::rgba got = pixel(shown, 16, p.x, p.y);
        EXPECT_LE(got.r, 3) << p.x << "," << p.y;
        EXPECT_LE(got.b, 3) << p.x << "," << p.y;
        EXPECT_LE(std::abs(got.g - static_cast<int>(p.green * 255 + 0.5f)), 4) << p.x << "," << p.y << " green " << got.g;
    }
}

} // namespace
