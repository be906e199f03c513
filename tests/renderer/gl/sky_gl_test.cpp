// The sky dome and the sun on Mesa with our shaders: the zenith and horizon colours of the
// gradient around a camera whose far plane is far nearer than the dome, and the sun's white
// square over the sky only while it lies ahead.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/sky.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/fixtures/dds_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/fixtures/sph_writer.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using render_gl_test::near_color;
using render_gl_test::rgba;

class sky_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        for (const char *shader : {"shaders/sky.nsh", "shaders/sun.nsh"})
            files.add(shader, test_support::read_program_data(shader));
        const std::string white = fixtures::dds_white_4x4();
        files.add("Map/sun.nut", fixtures::make_nut(2, white).blob());
        // The zenith (e8) orange; the second column pale blue at and above the horizon (e5, e6).
        fixtures::sph_writer sph;
        sph.colour(8) = {200, 100, 0};
        sph.colour(5) = sph.colour(6) = {100, 150, 180};
        files.add("Map/sph_gl.sph", sph.bytes());

        zuk_render::reset_current_state();
        window = make_target(100, 100);
        zuk_render::get_current_state().viewport = viewport_of(window);
        eye = zuk_scene::camera_proxy(zuk_scene::camera());
        zuk_scene::set_camera(eye);
        eye->set_pos({3000, 300, -7000});
        eye->set_proj(90, 1, 1, 1000);
        ASSERT_TRUE(sky->load("gl"));
        ASSERT_TRUE(sun->load());
    }
    void TearDown() override
    {
        sky.reset();
        sun.reset();
        renderer::clear_shared_textures();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        draw_in_clip_space();
        scene_gl_test::TearDown();
    }

    rgba centre()
    {
        return pixel(read(window), window.width, 50, 50);
    }

    render_gl_test::color_target window;
    zuk_scene::camera_proxy eye;
    std::unique_ptr<renderer::sky> sky = std::make_unique<renderer::sky>();
    std::unique_ptr<renderer::sun> sun = std::make_unique<renderer::sun>();
};

// A channel of the gradient as the dome shows it: times 1.2995 / 255, saturating at 1.
int shown(double channel) { return static_cast<int>(std::lround(std::min(1.0, channel * 1.2995 / 255) * 255)); }

TEST_F(sky_gl, the_dome_shows_the_zenith_overhead_and_the_horizon_ahead)
{
    // Straight up: the zenith colour.
    eye->set_rot(zuk_math::quat::from_axis_angle({1, 0, 0}, static_cast<float>(-M_PI / 2)));
    ASSERT_NEAR(eye->get_dir().y, 1.0f, 1e-5f);
    api.clear(viewport_of(window), true, false, false);
    sky->draw();
    EXPECT_TRUE(near_color(centre(), {shown(200), shown(100), 0, 255}, 4));

    // Ahead along -z, 300 units above the dome's centre: just above ring 14, between
    // segments 15 and 16, where the second column (e6) is at its full value.
    eye->set_rot({});
    api.clear(viewport_of(window), true, false, false);
    sky->draw();
    EXPECT_TRUE(near_color(centre(), {shown(100), shown(150), shown(180), 255}, 4));
}

TEST_F(sky_gl, the_sun_shows_over_the_sky_only_ahead)
{
    struct sun_case {
        const char *name;
        zuk_math::vec3 toward_sun;
        bool shown;
    };
    const sun_case cases[] = {
        {"ahead", {0, 0, -1}, true},
        {"behind", {0, 0, 1}, false},
    };
    for (const sun_case &c : cases) {
        SCOPED_TRACE(c.name);
        sun->set_light(c.toward_sun, 20);
        api.clear(viewport_of(window), true, false, false);
        sky->draw();
        sun->draw();
        const std::vector<std::uint8_t> frame = read(window);
        const rgba white{255, 255, 255, 255};
        EXPECT_EQ(near_color(pixel(frame, window.width, 50, 50), white), c.shown);
        // Half its width is a fifth of the distance: 10 pixels here.
        EXPECT_FALSE(near_color(pixel(frame, window.width, 50, 64), white));
        EXPECT_FALSE(near_color(pixel(frame, window.width, 64, 50), white));
    }
}

} // namespace
