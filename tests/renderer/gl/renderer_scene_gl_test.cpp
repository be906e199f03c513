// One whole frame on Mesa: the synthetic served folder through the game's provider stack,
// our postprocess.txt and shaders, the location "msks" with two aircraft, drawn by the
// renderer scene, with a missile trail, an explosion and bullets in the middle of the view.
// Probe pixels of the frame's main colour image show the sky above, the ground below and
// each aircraft in its own colour.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/scene.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/renderer/synthetic_scene_test.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ss = fixtures::synthetic_served;
using render_gl_test::rgba;

constexpr int width = 160, height = 90;

class renderer_scene_gl : public renderer_test::synthetic_scene_test<scene_gl_test::scene_gl_test> {
protected:
    void SetUp() override
    {
        synthetic_scene_test::SetUp();
        if (HasFatalFailure())
            return;
        the_scene = std::make_unique<renderer::scene>();
    }
    void TearDown() override
    {
        player.free();
        other.free();
        the_scene.reset();
        synthetic_scene_test::TearDown();
    }

    // The frame's main colour image, bottom row first.
    std::vector<std::uint8_t> main_color()
    {
        const zuk_scene::texture_proxy &image = get_main_color();
        std::vector<std::uint8_t> pixels(static_cast<size_t>(width * height * 4), 0xcd);
        EXPECT_FALSE(image.empty());
        if (!image.empty()) {
            EXPECT_TRUE(api.get_texture_data(image->get_handle(), 0, 0, width, height, pixels.data()));
        }
        return pixels;
    }
    const zuk_scene::texture_proxy &get_main_color()
    {
        return the_scene->get_texture("main_color");
    }

    std::unique_ptr<renderer::scene> the_scene;
    renderer::aircraft_proxy player, other;
};

// The sky's blue over red, whatever the haze adds to green.
::testing::AssertionResult bluish(const rgba &c)
{
    if (c.b > c.r + 20 && c.b >= c.g)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << c.r << ", " << c.g << ", " << c.b << ") is not sky blue";
}

// Red, green or blue clearly above the other two channels.
::testing::AssertionResult dominant(const rgba &c, char channel)
{
    const int v = channel == 'r' ? c.r : channel == 'g' ? c.g : c.b;
    const int a = channel == 'r' ? c.g : c.r;
    const int b = channel == 'b' ? c.g : c.b;
    if (v > a + 20 && v > b + 20)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << c.r << ", " << c.g << ", " << c.b << ") is not mostly " << channel;
}

TEST_F(renderer_scene_gl, a_frame_of_the_synthetic_location_shows_sky_ground_and_both_aircraft)
{
    the_scene->resize(width, height);
    the_scene->set_location(ss::location);
    player = the_scene->add_aircraft(ss::aircraft_ids[0], 0, true);
    other = the_scene->add_aircraft(ss::aircraft_ids[1], 0, false);
    ASSERT_EQ(the_scene->aircrafts.size(), 2u);
    const zuk_math::vec3 eye_at{ss::camera_position[0], ss::camera_position[1], ss::camera_position[2]};
    // Both face the camera (their models face +z) 10 m ahead: the player left, the other right.
    player->model.position = eye_at + zuk_math::vec3(-1.5f, 0, -10);
    other->model.position = eye_at + zuk_math::vec3(1.5f, 0, -10);

    // Effects in the middle of the view, away from the probes: a missile with its trail and
    // smoke, an explosion and a burst of bullets.
    renderer::missile_proxy missile = the_scene->add_missile(other->model);
    missile->trail_active = true;

    // Past the 2-second fade-in, so the frame is drawn at full strength.
    for (int i = 0; i < 41; ++i) {
        missile->model.position = eye_at + zuk_math::vec3(-20.0f + static_cast<float>(i), 15, -120);
        the_scene->update(50);
    }
    the_scene->explosions.emplace_back(eye_at + zuk_math::vec3(0, 30, -300), 20.0f);
    for (int i = 0; i < 10; ++i)
        the_scene->bullet_list.add(eye_at + zuk_math::vec3(static_cast<float>(i), 10, -60), {0, 0, -1});
    EXPECT_EQ(the_scene->fade_time, 0);
    // A plain view along -z from the camera position, whatever the follow camera chose.
    renderer::plane_camera &view = the_scene->camera;
    view.cockpit = false;
    view.fixed = false;
    view.pitch = 0;
    view.yaw = 0;
    view.offset = {};
    view.target_rot = {};
    view.target_pos = eye_at;
    view.update();

    the_scene->draw();
    const std::vector<std::uint8_t> pixels = main_color();
    auto at = [&](int x, int y) { return render_gl_test::gl_test::pixel(pixels, width, x, y); };

    EXPECT_TRUE(bluish(at(8, height - 12))) << "sky";
    EXPECT_TRUE(bluish(at(width - 8, height - 12))) << "sky";
    EXPECT_TRUE(dominant(at(8, 4), 'g')) << "ground";
    EXPECT_TRUE(dominant(at(width - 8, 4), 'g')) << "ground";
    // Each aircraft's coloured half is its left one (-x): 2 m left of its centre, 10 m ahead.
    const float per_metre = static_cast<float>(width) / 2 / (10 * 0.4663077f * width / height);
    const int row = height / 2;
    const int player_x = static_cast<int>(width / 2 + (-1.5f - 0.5f) * per_metre);
    const int other_x = static_cast<int>(width / 2 + (1.5f - 0.5f) * per_metre);
    EXPECT_TRUE(dominant(at(player_x, row), 'r')) << "player at " << player_x;
    EXPECT_TRUE(dominant(at(other_x, row), 'b')) << "other aircraft at " << other_x;
}

} // namespace
