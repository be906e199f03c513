// The game's postprocess.txt and its shaders on Mesa. The scene passes paint known colours;
// probe pixels of the composed frame show the world through the tone curve, the fade, and
// the cockpit laid over the world only where the cockpit mesh is. The last pass draws into a
// texture target instead of the window so that its pixels can be read back.

#include "engine/render/current_state.h"
#include "engine/render/vbo.h"
#include "engine/scene/postprocess.h"
#include "engine/scene/shader_binding.h"
#include "engine/scene/shader_internal.h"
#include "renderer/tone_curve.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using render_gl_test::near_color;
using render_gl_test::rgba;

constexpr int screen_w = 64, screen_h = 32;

// The world: left half (0.8, 0.4, 0.2), right half (0.2, 0.4, 0.8). The cockpit: with a mesh,
// a green rectangle over the left half drawn the way the scene draws its cockpit (an opaque
// clear colour, the mesh, then cockpit_black over the whole target).
class painting_scene : public zuk_scene::postprocess {
public:
    bool cockpit_mesh = false;
    zuk_scene::shader_internal cockpit_black, green;
    zuk_render::vbo quad;

    int handle_of(const char *name) { return get_texture(name)->get_handle(); }

protected:
    void draw_scene(const char *pass, const zuk_scene::tags &) override
    {
        const std::string p = pass;
        zuk_render::render_state &state = zuk_render::get_current_state();
        zuk_render::viewport_state v = state.viewport;
        zuk_render::render_api_interface *api = zuk_render::get_render_api();
        if (p == "main") {
            v.clear_color[0] = 0.2f, v.clear_color[1] = 0.4f, v.clear_color[2] = 0.8f, v.clear_color[3] = 1;
            api->clear(v, true, true, false);
            v.scissor_enabled = 1;
            v.scissor_width = v.width / 2;
            v.scissor_height = v.height;
            v.clear_color[0] = 0.8f, v.clear_color[2] = 0.2f;
            api->clear(v, true, false, false);
        } else if (p == "cockpit" && cockpit_mesh) {
            v.clear_color[0] = 1, v.clear_color[1] = 0, v.clear_color[2] = 1, v.clear_color[3] = 1;
            api->clear(v, true, true, false);
            state.blend = 0;
            state.cull = 0;
            state.depth_test = 1;
            state.depth_comp = zuk_render::depth_func::not_greater;
            state.depth_write = true;
            state.color_write = true;
            green.set();
            quad.bind_and_draw();
            cockpit_black.set();
            quad.bind_and_draw();
        }
    }
};

class postprocess_file_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        std::string description = test_support::read_program_data("postprocess.txt");
        const std::string screen = "@set_target screen\n";
        const size_t at = description.find(screen);
        ASSERT_NE(at, std::string::npos);
        description.replace(at, screen.size(), "@set_target out\n");
        files.add("postprocess.txt", "@target out\ncolor = out_color\n" + description);
        for (const char *name : {"shaders/post_final.nsh", "shaders/cockpit_black.nsh"})
            files.add(name, test_support::read_program_data(name));
        // The mesh: the left half of the screen, halfway into the depth range.
        files.add("green.nsh", "@vertex\nvoid main(){gl_Position=vec4(gl_Vertex.x*0.5-0.5,gl_Vertex.y,0.0,1.0);}\n"
                               "@fragment\nvoid main(){gl_FragColor=vec4(0.0,1.0,0.0,1.0);}\n");
        std::string inverted_red;
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                inverted_red += static_cast<char>(c == 0 ? 255 - i : i);
        files.add("Map/tonecurve_inverted_red.tcb", inverted_red);

        draw_in_clip_space();
        zuk_render::get_current_state().viewport.width = screen_w;
        zuk_render::get_current_state().viewport.height = screen_h;
        pp.resize(screen_w, screen_h);
        ASSERT_TRUE(pp.load("postprocess.txt"));
        ASSERT_TRUE(pp.cockpit_black.load("shaders/cockpit_black.nsh"));
        ASSERT_TRUE(pp.green.load("green.nsh"));
        zuk_scene::init_screen_quad(pp.quad);
        curve.create();
        pp.set_texture("color_curve", curve);
        pp.set_variable("saturation", {1, 0, 0, 0});
    }
    void TearDown() override
    {
        pp.unload();
        pp.quad.release();
        curve = zuk_scene::texture_proxy();
        zuk_render::reset_current_state();
        scene_gl_test::TearDown();
    }

    painting_scene pp;
    zuk_scene::texture_proxy curve;
};

TEST_F(postprocess_file_gl, the_frame_is_the_world_through_the_curve_and_fade_with_the_cockpit_over_it)
{
    struct frame_case {
        const char *name;
        const char *curve; // the .tcb; the missing one falls back to an identity curve
        float fade;
        bool cockpit_mesh;
        rgba left, right;
    };
    const frame_case cases[] = {
        {"identity curve", "Map/none.tcb", 0, false, {204, 102, 51, 255}, {51, 102, 204, 255}},
        {"inverted red", "Map/tonecurve_inverted_red.tcb", 0, false, {51, 102, 51, 255}, {204, 102, 204, 255}},
        {"half faded", "Map/none.tcb", 0.5f, false, {102, 51, 25, 255}, {25, 51, 102, 255}},
        {"cockpit on the left", "Map/none.tcb", 0, true, {0, 255, 0, 255}, {51, 102, 204, 255}},
    };
    for (const frame_case &c : cases) {
        SCOPED_TRACE(c.name);
        *curve = renderer::load_tonecurve(c.curve);
        pp.set_variable("fade_color", {0, 0, 0, c.fade});
        pp.cockpit_mesh = c.cockpit_mesh;
        pp.draw();

        const int out = pp.handle_of("out_color");
        std::vector<std::uint8_t> pixels(screen_w * screen_h * 4, 0xcd);
        ASSERT_TRUE(api.get_texture_data(out, 0, 0, screen_w, screen_h, pixels.data()));
        for (int y : {2, screen_h - 3}) {
            EXPECT_TRUE(near_color(pixel(pixels, screen_w, 5, y), c.left, 4)) << y;
            EXPECT_TRUE(near_color(pixel(pixels, screen_w, screen_w - 6, y), c.right, 4)) << y;
        }
    }
}

} // namespace
