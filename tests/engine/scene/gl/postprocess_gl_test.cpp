// A two-target post-process chain on Mesa: the scene pass paints target A, a full-screen
// quad samples A into target B, probe pixels of B are read back; a resize gives the
// render targets back and makes them anew at the new size.

#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/scene/postprocess.h"
#include "tests/engine/scene/gl/scene_gl_test.h"

#include <set>
#include <string>
#include <vector>

namespace {

using render_gl_test::near_color;
using render_gl_test::rgba;

// The OpenGL back end, counting the render targets it makes and removes.
class counting_gl : public zuk_render::render_opengl {
public:
    // The chain reaches this override through the current render API, so its targets are recorded
    // while the real back end still does the work.
    int create_target(int width, int height, int samples, const int *textures, const zuk_render::cubemap_side *sides,
                      int count, int depth_texture) override
    {
        const int handle =
            render_opengl::create_target(width, height, samples, textures, sides, count, depth_texture);
        created.push_back(handle);
        return handle;
    }
    void remove_target(int target) override
    {
        // Handles are noted in call order and never taken out again, so the list sizes are running
        // totals over the whole test.
        removed.push_back(target);
        render_opengl::remove_target(target);
    }

    std::vector<int> created;
    std::vector<int> removed;
};

// Paints the left half of the current target green and the right half red.
class painting_postprocess : public zuk_scene::postprocess {
protected:
    // The chain calls this for its draw_scene step with the pass name from the description; names
    // other than "fill" paint nothing.
    void draw_scene(const char *pass, const zuk_scene::tags &) override
    {
        if (std::string(pass) != "fill")
            return;
        // This is a copy, so the clear colours and scissor set below do not leak into the current
        // state.
        zuk_render::viewport_state v = zuk_render::get_current_state().viewport;
        zuk_render::render_api_interface *api = zuk_render::get_render_api();
        v.clear_color[0] = 1;
        v.clear_color[3] = 1;
        api->clear(v, true, true, false);
        // The scissor limits the second clear to the left half. On the 8 wide target that is
        // columns 0 to 3, and the red of the first clear stays in columns 4 to 7.
        v.scissor_enabled = 1;
        v.scissor_width = v.width / 2;
        v.scissor_height = v.height;
        v.clear_color[0] = 0;
        v.clear_color[1] = 1;
        api->clear(v, true, false, false);
    }
};

class postprocess_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // set-up would go on without a working context.
        if (HasFatalFailure())
            return;
        // This replaces the back end chosen by the base fixture and has to happen before the chain
        // loads, or its first targets would go uncounted.
        ASSERT_TRUE(zuk_render::set_render_api(&counting));
        zuk_render::reset_current_state();
        files.add("copy.nsh", "@vertex\nvoid main(){gl_TexCoord[0]=gl_MultiTexCoord0;gl_Position=gl_Vertex;}\n"
                              "@fragment\nuniform sampler2D src;uniform vec4 tint;\n"
                              "void main(){gl_FragColor=texture2D(src,gl_TexCoord[0].xy)*tint;}\n"
                              "@sampler src source\n@uniform tint tint = 1, 1, 1, 1\n");
        // Target a has a fixed size of 8 by 8, while b names none and so follows the size given to
        // resize. The steps run in order: a is painted before the quad samples it into b.
        files.add("postprocess.txt", "@target a\ncolor = a_color\nwidth = 8\nheight = 8\n"
                                     "@target b\ncolor = b_color\n"
                                     "@set_target a\n@draw_scene fill\n"
                                     "@set_target b\n@set_shader copy.nsh\n@set_texture source\na_color\n@draw_quad\n");
    }
    void TearDown() override
    {
        // The chain has to give back its targets while the counting back end is still current;
        // only then may the fixture's own back end return and the base tear down.
        pp.unload();
        zuk_render::reset_current_state();
        zuk_render::set_render_api(&api);
        scene_gl_test::TearDown();
    }

    const zuk_render::texture &texture(const char *name)
    {
        const zuk_scene::texture_proxy &p = pp.get_texture(pp.get_texture_idx(name));
        EXPECT_FALSE(p.empty()) << name;
        // The function returns a reference, so a missing texture needs an object that outlives the
        // call. The failure is already recorded by then.
        static const zuk_render::texture none;
        return p.empty() || !p->get() ? none : *p->get();
    }

    std::vector<std::uint8_t> read_texture(const char *name)
    {
        const zuk_render::texture &t = texture(name);
        // Four bytes per texel. The filler differs from the expected colours, so a read that
        // writes nothing cannot pass for a black pixel.
        std::vector<std::uint8_t> pixels(std::size_t(t.width) * t.height * 4, 0xcd);
        EXPECT_TRUE(counting.get_texture_data(t.handle, 0, 0, int(t.width), int(t.height), pixels.data()));
        return pixels;
    }

    counting_gl counting;
    painting_postprocess pp;
};

TEST_F(postprocess_gl, quad_samples_the_scene_target_into_a_second_target_and_resize_rebuilds_them)
{
    pp.resize(16, 8);
    ASSERT_TRUE(pp.load("postprocess.txt"));
    // Overrides the shader's default tint of all ones. Green 1 * 0.5 gives 128 in the target,
    // while red passes unchanged.
    pp.set_variable("tint", {1, 0.5f, 1, 1});
    pp.draw();
    ASSERT_EQ(counting.created.size(), 2u);
    // Drawing must not leave one of the chain's own targets in the current state.
    EXPECT_EQ(zuk_render::get_current_state().viewport.target, -1);

    ASSERT_EQ(texture("b_color").width, 16u);
    std::vector<std::uint8_t> b = read_texture("b_color");
    // The edge between columns 3 and 4 of a lands between columns 7 and 8 of the 16 wide b.
    // Columns 1 and 14 lie well away from it, so filtering cannot blur the probes.
    for (int y : {0, 7}) {
        EXPECT_TRUE(near_color(pixel(b, 16, 1, y), {0, 128, 0, 255})) << y;
        EXPECT_TRUE(near_color(pixel(b, 16, 14, y), {255, 0, 0, 255})) << y;
    }

    // A resize gives back the targets made so far; the next frame makes them at the new size.
    const std::vector<int> first = counting.created;
    pp.resize(32, 16);
    // Sets are compared because the order in which the targets are given back does not matter.
    EXPECT_EQ(std::set<int>(counting.removed.begin(), counting.removed.end()),
              std::set<int>(first.begin(), first.end()));
    // The count is still 2: resize only removes, and new targets wait for the next draw.
    EXPECT_EQ(counting.created.size(), 2u);
    pp.draw();
    EXPECT_EQ(counting.created.size(), 4u);
    // The fixed size of a ignores the resize, though its target was made anew as well.
    EXPECT_EQ(texture("a_color").width, 8u);
    EXPECT_EQ(texture("b_color").width, 32u);
    EXPECT_EQ(texture("b_color").height, 16u);
    b = read_texture("b_color");
    // Now the colour edge lies between columns 15 and 16, and the last row is 15.
    for (int y : {0, 15}) {
        EXPECT_TRUE(near_color(pixel(b, 32, 2, y), {0, 128, 0, 255})) << y;
        EXPECT_TRUE(near_color(pixel(b, 32, 29, y), {255, 0, 0, 255})) << y;
    }

    // Two targets went at the resize and the two made by the second frame go here, 4 in all, so
    // none is left over.
    pp.unload();
    EXPECT_EQ(counting.removed.size(), 4u);
}

} // namespace
