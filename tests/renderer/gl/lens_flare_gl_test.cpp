// The lens flare on Mesa with our shader: the glow on the sun shows over open sky and not
// where the frame's depth says something covers the sun.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/lens_flare.h"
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

class lens_flare_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        files.add("shaders/lens_flare.nsh", test_support::read_program_data("shaders/lens_flare.nsh"));
        const std::string white = fixtures::dds_white_4x4();
        files.add("PostProcess/lens.nut", fixtures::make_nut(3, white).blob());
        // Elements of size 0: only the glow on the sun shows.
        files.add("PostProcess/LensParam.bin", std::string(232, '\0'));

        zuk_render::reset_current_state();
        window = make_target(100, 100);
        zuk_render::get_current_state().viewport = viewport_of(window);
        eye = zuk_scene::camera_proxy(zuk_scene::camera());
        zuk_scene::set_camera(eye);
        eye->set_proj(90, 1, 1, 1000);
        color = image(255);
    }
    void TearDown() override
    {
        flare.reset();
        color.free();
        depth.free();
        renderer::clear_shared_textures();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        draw_in_clip_space();
        scene_gl_test::TearDown();
    }

    // A 4 x 4 image of one grey level, opaque.
    static zuk_scene::texture_proxy image(std::uint8_t level)
    {
        std::vector<std::uint8_t> pixels(4 * 4 * 4, level);
        for (size_t k = 3; k < pixels.size(); k += 4)
            pixels[k] = 255;
        zuk_scene::texture_proxy p;
        p.create();
        p->build(pixels.data(), 4, 4, zuk_render::texture_format::color_rgba);
        return p;
    }

    render_gl_test::color_target window;
    zuk_scene::camera_proxy eye;
    zuk_scene::texture_proxy color, depth;
    std::unique_ptr<renderer::lens_flare> flare = std::make_unique<renderer::lens_flare>();
};

TEST_F(lens_flare_gl, the_glow_shows_on_the_sun_only_where_nothing_covers_it)
{
    struct cover_case {
        const char *name;
        std::uint8_t depth; // the frame's depth around the sun: 1 is the far plane
        bool shown;
    };
    const cover_case cases[] = {{"open sky", 255, true}, {"covered", 0, false}};
    for (const cover_case &c : cases) {
        SCOPED_TRACE(c.name);
        depth = image(c.depth);
        flare = std::make_unique<renderer::lens_flare>();
        ASSERT_TRUE(flare->init(color, depth));
        // Looking straight at the sun with strength 10: full strength.
        flare->set_light({0, 0, 1}, 10);
        api.clear(viewport_of(window), true, false, false);
        flare->draw();
        const std::vector<std::uint8_t> frame = read(window);
        const rgba white{255, 255, 255, 255};
        EXPECT_EQ(near_color(pixel(frame, window.width, 50, 50), white, 8), c.shown);
        // The glow's half size is 0.2 of the screen's half height: 10 pixels.
        EXPECT_TRUE(near_color(pixel(frame, window.width, 50, 65), {0, 0, 0, 255}, 8) ||
                    near_color(pixel(frame, window.width, 50, 65), {0, 0, 0, 0}, 8));
    }
}

} // namespace
