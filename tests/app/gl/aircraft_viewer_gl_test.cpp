// The aircraft viewer on Mesa: the synthetic served folder through the game's provider
// stack, the renderer scene drawing the hangar and the aircraft the viewer put into its
// world, the camera orbiting as the menu leaves it. Probe pixels of the frame's main colour
// image show the aircraft in its colour.

#include "app/aircraft_viewer.h"
#include "renderer/scene.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/renderer/synthetic_scene_test.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ss = fixtures::synthetic_served;
using render_gl_test::rgba;

constexpr int width = 160, height = 90;

class aircraft_viewer_gl : public renderer_test::synthetic_scene_test<scene_gl_test::scene_gl_test> {
protected:
    void SetUp() override
    {
        synthetic_scene_test::SetUp();
        if (HasFatalFailure())
            return;
        the_scene = std::make_unique<renderer::scene>();
        the_scene->resize(width, height);
        viewer = std::make_unique<app::aircraft_viewer>(the_scene.get());
    }
    void TearDown() override
    {
        viewer.reset();
        the_scene.reset();
        synthetic_scene_test::TearDown();
    }

    // The frame's main colour image, bottom row first.
    std::vector<std::uint8_t> main_color()
    {
        const zuk_scene::texture_proxy &image = the_scene->get_texture("main_color");
        std::vector<std::uint8_t> pixels(static_cast<size_t>(width * height * 4), 0xcd);
        EXPECT_FALSE(image.empty());
        if (!image.empty()) {
            EXPECT_TRUE(api.get_texture_data(image->get_handle(), 0, 0, width, height, pixels.data()));
        }
        return pixels;
    }

    // Updates past the location's fade-in and draws one frame.
    std::vector<std::uint8_t> frame()
    {
        for (int i = 0; i < 41; ++i)
            the_scene->update(50);
        the_scene->draw();
        return main_color();
    }

    // Pixels of the frame that match.
    template <typename Match> int count(const std::vector<std::uint8_t> &pixels, Match match)
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += match(pixel(pixels, width, x, y)) ? 1 : 0;
        return n;
    }

    std::unique_ptr<renderer::scene> the_scene;
    std::unique_ptr<app::aircraft_viewer> viewer;
};

// The aircraft's coloured half (red), lit.
bool aircraft_red(const rgba &c) { return c.r > c.g + 60 && c.r > c.b + 60; }
// The hangar's coloured half (yellow), lit.
bool hangar_yellow(const rgba &c) { return c.r > c.b + 60 && c.g > c.b + 60; }

TEST_F(aircraft_viewer_gl, the_viewer_shows_the_aircraft_over_its_hangar_and_nothing_once_closed)
{
    // As the menu's events leave the camera: turned on opening, the angles kept across the
    // aircraft's arrival; then zoomed out a little with the mouse.
    renderer::plane_camera &camera = the_scene->camera;
    camera.add_delta_rot(0.2f, 2.5f);
    viewer->set_background(ss::hangar_names[0]);
    const float pitch = camera.pitch, yaw = camera.yaw;
    viewer->set_aircraft(ss::aircraft_ids[0]);
    camera.add_delta_rot(pitch, yaw - 3.14f);
    camera.add_delta_pos({0, 0, 10});

    const std::vector<std::uint8_t> shown = frame();
    EXPECT_GT(count(shown, aircraft_red), 20) << "the aircraft";
    EXPECT_GT(count(shown, hangar_yellow), 20) << "the hangar";

    viewer->release();
    const std::vector<std::uint8_t> closed = frame();
    EXPECT_EQ(count(closed, aircraft_red), 0);
    EXPECT_EQ(count(closed, hangar_yellow), 0);
}

} // namespace
