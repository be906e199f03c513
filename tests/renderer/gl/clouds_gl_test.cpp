// The cloud layer on Mesa with our shaders: a flat cloud and an object cloud show white
// overhead with a white texture and full light.

#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/clouds.h"
#include "renderer/location_params.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/dds_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/support/temp_dir.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

using render_gl_test::near_color;

// Draws the flat and the object cloud of one loaded layer into a small window and checks that the
// middle pixel is white each time. SetUp supplies the shaders, textures and sprite, makes the
// window and aims the camera overhead; the test adds the placement file, and loading has to follow
// all of these. Both draws share the window, camera and layer.
class clouds_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the rest would run on a half-made fixture.
        if (HasFatalFailure())
            return;
        for (const char *shader : {"shaders/clouds.nsh", "shaders/clouds_hi_flat.nsh"})
            files.add(shader, test_support::read_program_data(shader));
        const std::string white = fixtures::dds_white_4x4();
        files.add("Effect/gl/ObjCloud.nut", fixtures::make_nut(1, white).blob());
        files.add("Effect/gl/FlatCloud.nut", fixtures::make_nut(2, white).blob());
        fixtures::byte_sink sprite;
        sprite.u32(1);
        sprite.zeros(8);
        for (float f : {0.f, 0.f, 0.f, 100.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 0.f})
            sprite.f32(f);
        files.add("Effect/gl/ObjCloud/Level2_A.BOC", sprite.take());

        params.cloud.lower_color = params.cloud.upper_color = {255, 255, 255};
        params.cloud.ambient_power = params.cloud.sky_sphere_intensity = 1;
        params.cloud.hi_flat_alpha = 255;

        zuk_render::reset_current_state();
        window = make_target(100, 100);
        zuk_render::get_current_state().viewport = viewport_of(window);
        eye = zuk_scene::camera_proxy(zuk_scene::camera());
        zuk_scene::set_camera(eye);
        eye->set_proj(90, 1, 1, 20000);
        eye->set_rot(zuk_math::quat::from_axis_angle({1, 0, 0}, static_cast<float>(-M_PI / 2)));
    }
    void TearDown() override
    {
        // The fixture's members outlive TearDown, so the layer is dropped by hand while the base
        // fixture is still up.
        layer.reset();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        draw_in_clip_space();
        scene_gl_test::TearDown();
    }

    // A placement file of one flat cloud and one placement, both at the origin.
    void add_bdd()
    {
        fixtures::byte_sink out;
        // The zeros come first because offsets 16 and 68 are patched inside these 156 bytes; the
        // later 20 zeros extend the data.
        out.zeros(156);
        out.put_u32_at(16, 1);
        out.put_u32_at(68, 1);
        out.zeros(8 + 12);
        files.add("Effect/gl/cloud_gl.BDD", out.take());
    }

    bool centre_is_white(bool flat)
    {
        // Clearing before each draw keeps white left by the flat cloud from passing the object
        // cloud's check.
        api.clear(viewport_of(window), true, true, false);
        if (flat)
            layer->draw_flat();
        else
            layer->draw_obj();
        return near_color(pixel(read(window), window.width, 50, 50), {255, 255, 255, 255}, 8);
    }

    render_gl_test::color_target window;
    zuk_scene::camera_proxy eye;
    renderer::location_params params;
    std::unique_ptr<renderer::clouds> layer = std::make_unique<renderer::clouds>();
};

TEST_F(clouds_gl, flat_and_object_clouds_show_overhead)
{
    add_bdd();
    // The name "gl" matches the folder and the cloud_gl.BDD file added earlier; a failed load ends
    // the test before anything is drawn.
    ASSERT_TRUE(layer->load("gl", params));
    EXPECT_TRUE(centre_is_white(true));
    EXPECT_TRUE(centre_is_white(false));
}

} // namespace
