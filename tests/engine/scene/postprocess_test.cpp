// The post-process description and its execution on the capturing back end: sections as
// read, conditional blocks, targets and their textures, image and procedural textures,
// the compiled operations, what a frame sends to the back end and to draw_scene, and
// what resize and unload give back.

#include "engine/memory/load_budget.h"
#include "engine/render/current_state.h"
#include "engine/scene/postprocess.h"

#include "tests/fixtures/tga_writer.h"
#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using test_support::render_call;
using zuk_render::texture_format;
using zuk_scene::postprocess;

// Samples "diffuse"; "gain" and "light dir" are uniforms a description can feed.
const char *quad_nsh = "@vertex\nvoid main(){gl_Position=gl_Vertex;}\n"
                       "@fragment\nuniform sampler2D src;uniform vec4 gain;uniform vec4 bias;\n"
                       "void main(){gl_FragColor=texture2D(src,vec2(0.5))*gain+bias;}\n"
                       "@sampler src diffuse\n"
                       "@uniform gain gain = 1, 1, 1, 1\n"
                       "@uniform bias \"light dir\"\n";

// Exposes the compiled lists and records every draw_scene call among the back end's calls.
class recording_postprocess : public postprocess {
public:
    // The pass name and the viewport are copies taken at the time of the call, but tags is just
    // the address draw_scene was given. Read it before the next load, resize or unload of the
    // post-process that made the call.
    struct scene_call {
        std::string pass;
        const zuk_scene::tags *tags;
        zuk_render::viewport_state viewport;
    };

    explicit recording_postprocess(test_support::capturing_render_api &api) : api(api) {}

    using postprocess::conditions;
    using postprocess::targets;
    using postprocess::textures;

    // The operations as text: target:N, texture:NAME@LAYER, shader:FILE, clear, scene:PASS, quad.
    std::string compiled() const
    {
        // The text is built from the operation list alone, so it shows what a compile produced
        // without drawing a frame. An empty list gives an empty string, which the tests use as the
        // sign that nothing was compiled.
        std::string text;
        for (const op &o : ops) {
            if (!text.empty())
                text += ' ';
            switch (o.kind) {
            // The number is a position in targets. Declared targets start at 1; entry 0 is the
            // screen, which is also where a name that matches no target ends up.
            case op_set_target: text += "target:" + std::to_string(o.index); break;
            case op_set_texture: {
                // Two steps lead to the name: the operation indexes a binding, and the binding
                // indexes the texture slot. The number printed after the @ is the sampler layer,
                // not a slot.
                const texture_binding &b = texture_bindings[static_cast<std::size_t>(o.index)];
                text += "texture:" + textures[static_cast<std::size_t>(b.texture)].name + "@" +
                        std::to_string(b.sampler);
                break;
            }
            case op_set_shader: {
                // Building a std::string from a null pointer is undefined, so an entry without a
                // name is shown as a dash.
                const char *name = shader_entries[static_cast<std::size_t>(o.index)].shader.get_name();
                text += std::string("shader:") + (name ? name : "-");
                break;
            }
            case op_clear: text += "clear"; break;
            case op_draw_scene: text += "scene:" + scene_entries[static_cast<std::size_t>(o.index)].pass; break;
            case op_draw_quad: text += "quad"; break;
            }
        }
        return text;
    }

    // A condition has to be in place before the load, since blocks are chosen while compiling. It
    // outlives the unload inside the fixture's load(), which is why tests can set it first.
    void set_condition(const char *name) { conditions.push_back({name, true}); }

    // This list grows with each draw and is not cleared here, so a test that counts scenes has to
    // allow for the frames it has already drawn.
    std::vector<scene_call> scenes;

protected:
    void draw_scene(const char *pass, const zuk_scene::tags &tags) override
    {
        // The viewport is read from the current state during the call, so it shows which target
        // the post-process had bound for this scene pass and at what size.
        scenes.push_back({pass, &tags, zuk_render::get_current_state().viewport});
        // A record with nothing but its name set goes into the back end's own list. That lets a
        // test check where the scene pass falls between clears, resolves and draws.
        api.calls.emplace_back().name = "draw_scene";
    }

private:
    test_support::capturing_render_api &api;
};

class postprocess_test : public scene_test::capturing_scene_test {
protected:
    void SetUp() override
    {
        // The base class is set up first, then the global render state is reset so that nothing
        // bound by an earlier test shows up in the states recorded here.
        capturing_scene_test::SetUp();
        zuk_render::reset_current_state();
        files.add("quad.nsh", quad_nsh);
    }
    void TearDown() override
    {
        // Members are destroyed only after TearDown has returned. Unloading here releases the
        // textures, targets and buffers before the base class takes its part of the fixture down.
        pp.unload();
        zuk_render::reset_current_state();
        capturing_scene_test::TearDown();
    }

    // Loads text as "pp.txt" at 800 x 600 (the description loaded before is let go first).
    void load(const std::string &text, unsigned width = 800, unsigned height = 600)
    {
        files.add("pp.txt", text);
        // Descriptions are cached by name, and each test text uses the same one. While pp still
        // held the old entry, the load below could be handed the earlier text instead of the new
        // one.
        pp.unload();
        // The size is set before loading so that the first compile already knows screen_width and
        // screen_height. Passing 0 x 0 gives the case of a description loaded before the screen
        // size is known.
        pp.resize(width, height);
        // A failed ASSERT returns from this helper only; the test that called it carries on with
        // whatever state is left.
        ASSERT_TRUE(pp.load("pp.txt"));
    }

    const zuk_render::texture *texture(const char *name)
    {
        // An unknown name gives index -1, for which get_texture returns an empty proxy. A null
        // result therefore means either that there is no such slot or that the slot has not been
        // filled.
        const zuk_scene::texture_proxy &p = pp.get_texture(pp.get_texture_idx(name));
        return p.empty() ? nullptr : p->get();
    }

    // The create_texture call that made a handle.
    const render_call *creation_of(int handle) const
    {
        // The search covers the calls still recorded, so a texture made before the last
        // clear_calls() is not found and gives null. The first match wins.
        for (const render_call &c : api.calls)
            if (c.name == "create_texture" && c.args[0] == handle)
                return &c;
        return nullptr;
    }

    // Calls of these names, joined by ' '.
    std::string calls_named(const std::vector<std::string> &names) const
    {
        std::string text;
        // The result follows the order of the calls, not the order of names, and repeats a name
        // for each call. Names left out of the list are simply not shown, so a test must list a
        // call to prove its absence.
        for (const render_call &c : api.calls)
            if (std::find(names.begin(), names.end(), c.name) != names.end())
                text += (text.empty() ? "" : " ") + c.name;
        return text;
    }

    recording_postprocess pp{api};
};

TEST_F(postprocess_test, description_keeps_sections_types_first_names_and_lines)
{
    // The header line has more on it than the section keeps: the name is the first word after the
    // type, and the rest leaves no trace in name or values. The width line checks that missing or
    // extra spaces around = do not matter.
    load("@target main other : option = 3\ncolor = main_color\nwidth= screen_width / 2\n"
         "@draw_scene opaque\nlocation,objects\n"
         "@clear\n");
    const zuk_scene::shared_postprocess *d = pp.get();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->sections.size(), 3u);
    EXPECT_EQ(d->sections[0].type, "target");
    EXPECT_EQ(d->sections[0].name, "main");
    ASSERT_EQ(d->sections[0].values.size(), 2u);
    EXPECT_EQ(d->sections[0].values[1].key, "width");
    EXPECT_EQ(d->sections[0].values[1].value, "screen_width / 2");
    ASSERT_EQ(d->sections[1].values.size(), 1u);
    // A line without = is kept whole as a key with an empty value. This is how tag lists, file
    // names and texture names get from the description to the compile.
    EXPECT_EQ(d->sections[1].values[0].key, "location,objects");
    EXPECT_EQ(d->sections[1].values[0].value, "");
    EXPECT_EQ(d->sections[2].type, "clear");
    EXPECT_EQ(d->sections[2].name, "");
}

TEST_F(postprocess_test, description_is_one_cache_entry_named_in_lower_case)
{
    // The file is added and first loaded in mixed case, then loaded again in lower case. Both
    // loads must find the same entry, and target t is declared twice so that a warning shows which
    // form of the name is kept.
    files.add("PostProcess.txt", "@clear\n@target t\n@target t\n");
    test_support::capture_log log;
    ASSERT_TRUE(pp.load("PostProcess.txt"));
    recording_postprocess second(api);
    ASSERT_TRUE(second.load("postprocess.txt"));
    EXPECT_EQ(pp.get(), second.get());
    // Two holders but a single file access show that the second load shared the entry instead of
    // reading the file again.
    EXPECT_EQ(pp.get_ref().get_ref_count(), 2);
    EXPECT_EQ(files.get_access_count(), 1);
    EXPECT_TRUE(log.contains("target t redifinition in file postprocess.txt\n"));
    second.unload();
    EXPECT_EQ(pp.get_ref().get_ref_count(), 1);
}

TEST_F(postprocess_test, description_that_cannot_be_loaded_leaves_nothing_to_draw)
{
    // An existing file of zero bytes has to fail in the same way as a missing one.
    files.add("empty.txt", "");
    for (const char *name : {"missing.txt", "empty.txt"}) {
        SCOPED_TRACE(name);
        test_support::capture_log log;
        EXPECT_FALSE(pp.load(name));
        EXPECT_TRUE(log.contains("unable to load scene resource: ")) << log.text();
        EXPECT_EQ(pp.compiled(), "");
        EXPECT_TRUE(pp.targets.empty());
        // Whatever the failed load may have called is dropped here, so the check after draw()
        // covers the frame alone.
        api.clear_calls();
        pp.draw();
        EXPECT_EQ(api.names(), "");
        EXPECT_EQ(api.alive_count(), 0);
    }
}

TEST_F(postprocess_test, conditional_blocks_choose_the_sections_compiled)
{
    struct block_case {
        const char *text;
        std::vector<const char *> true_conditions;
        const char *compiled;
        const char *log;
    };
    // The cases below keep pointers from c_str(), so these strings must stay alive and unchanged
    // for as long as the table is used.
    const std::string else_error = "warning: postprocess: syntax error - else without if in file pp.txt\n";
    const std::string end_error = "warning: postprocess: syntax error - end without if in file pp.txt\n";
    // The first true branch wins: with hd set, @if hd followed by @elif hd gives target:1 only. An
    // @if inside a skipped block is skipped together with its own @end, so the outer @else still
    // applies. After a stray else or end nothing further is compiled, though earlier operations
    // stay: clear, end, draw_quad gives just clear. A block left open at the end of the file is
    // accepted silently.
    const block_case cases[] = {
        {"@if any\n@set_target a\n@else\n@set_target b\n@end\n", {}, "target:2", ""},
        {"@else\n@set_target a\n@end\n", {}, "", else_error.c_str()},
        {"@clear\n@end\n@draw_quad\n", {}, "clear", end_error.c_str()},
        {"@draw_quad\n@elif x\n@clear\n", {"x"}, "quad", else_error.c_str()},
        {"@else_if x\n@clear\n", {"x"}, "", else_error.c_str()},
        {"@if hd\n@set_target a\n@elif hd\n@set_target b\n@else\n@clear\n@end\n", {"hd"}, "target:1", ""},
        {"@if hd\n@set_target a\n@elif sm\n@set_target b\n@else\n@clear\n@end\n@draw_quad\n", {"sm"},
         "target:2 quad", ""},
        {"@if a\n@clear\n@else_if b\n@draw_quad\n@else_if b\n@clear\n@end\n", {"b"}, "quad", ""},
        {"@if nope\n@if hd\n@clear\n@end\n@else\n@draw_quad\n@end\n", {"hd"}, "quad", ""},
        {"@if hd\n@clear\n", {"hd"}, "clear", ""},
    };
    for (const block_case &c : cases) {
        SCOPED_TRACE(c.text);
        // Conditions survive unload, so those of the previous case would otherwise still be true
        // in this one.
        pp.conditions.clear();
        for (const char *name : c.true_conditions)
            pp.set_condition(name);
        test_support::capture_log log;
        // Both targets are declared ahead of the block under test, so a is always 1 and b always 2
        // in the compiled text, whichever branch is taken.
        load(std::string("@target a\n@target b\n") + c.text);
        EXPECT_EQ(pp.compiled(), c.compiled);
        EXPECT_EQ(log.text(), c.log);
        // The screen entry plus a and b: declarations before a syntax error are kept too.
        EXPECT_EQ(pp.targets.size(), 3u);
    }
}

TEST_F(postprocess_test, target_sizes_and_formats)
{
    struct target_case {
        const char *lines;
        int width, height, samples;
        texture_format color, depth;
        const char *log;
    };
    // Sizes are expressions over the 800 x 600 screen and lose their fraction: 600 * 0.25 + 0.9 is
    // 150.9, giving 150. An expression that cannot be evaluated falls back to the default, which
    // is the screen size, or 1 for samples. Format names are case-sensitive; an unknown one is
    // reported and replaced by rgba or depth16.
    const target_case cases[] = {
        {"width = screen_width/2\n", 400, 600, 1, texture_format::color_rgba, texture_format::depth16, ""},
        {"height = screen_height * 0.25 + 0.9\nsamples = 4\n", 800, 150, 4, texture_format::color_rgba,
         texture_format::depth16, ""},
        {"width = 2 * (\nheight = nosuch(1)\nsamples = 4 +\n", 800, 600, 1, texture_format::color_rgba,
         texture_format::depth16, ""},
        {"color_format = rgb8\ndepth_format = depth24\n", 800, 600, 1, texture_format::color_rgb,
         texture_format::depth24, ""},
        {"color_format = rgba32f\ndepth_format = depth32\n", 800, 600, 1, texture_format::color_rgba32f,
         texture_format::depth32, ""},
        {"color_format = grayscale\n", 800, 600, 1, texture_format::greyscale, texture_format::depth16, ""},
        {"color_format = RGBA\ndepth_format = d24\n", 800, 600, 1, texture_format::color_rgba,
         texture_format::depth16,
         "warning: postprocess: invalid texture c formatRGBAin file pp.txt\n"
         "available formats: rgba, rgb, rgba32f, rgb32f, r32f\n"
         "warning: postprocess: invalid texture d format d24 in file pp.txt\n"
         "available formats: depth16, depth24, depth32\n"},
    };
    for (const target_case &c : cases) {
        SCOPED_TRACE(c.lines);
        test_support::capture_log log;
        load(std::string("@target main\ncolor = c\ndepth = d\n") + c.lines);
        EXPECT_EQ(log.text(), c.log);
        // Entry 0 is the screen, so the one declared target is entry 1.
        ASSERT_EQ(pp.targets.size(), 2u);
        const postprocess::target &t = pp.targets[1];
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        EXPECT_EQ(t.samples, c.samples);
        const zuk_render::texture *color = texture("c");
        const zuk_render::texture *depth = texture("d");
        ASSERT_TRUE(color && depth);
        EXPECT_EQ(t.color, pp.get_texture_idx("c"));
        EXPECT_EQ(t.depth, pp.get_texture_idx("d"));
        EXPECT_EQ(int(color->width), c.width);
        EXPECT_EQ(int(color->height), c.height);
        EXPECT_EQ(color->format, c.color);
        EXPECT_EQ(depth->format, c.depth);
        // Render textures never repeat, whatever their size.
        const render_call *wrap = api.last("set_texture_wrap");
        ASSERT_NE(wrap, nullptr);
        // The last wrap call belongs to the depth texture because it is created after the colour
        // texture. The two zeros turn repeating off in both directions.
        EXPECT_EQ(wrap->args, (std::vector<long long>{depth->handle, 0, 0}));
    }
}

TEST_F(postprocess_test, target_textures_wait_for_a_screen_size_and_a_redefinition_changes_nothing)
{
    test_support::capture_log log;
    // With a 0 x 0 screen, main has no usable size and gets no texture, while fixed states both
    // sides itself and is built at once. The second main asks for another texture and a width of
    // 16, and neither may show up, now or after the resize.
    load("@target main\ncolor = c\n@target main\ncolor = other\nwidth = 16\n@target fixed\ncolor = f\nwidth = 8\n"
         "height = 4\n",
         0, 0);
    EXPECT_EQ(log.text(), "warning: postprocess: target main redifinition in file pp.txt\n");
    ASSERT_EQ(pp.targets.size(), 3u);
    EXPECT_EQ(pp.targets[1].color, -1);
    EXPECT_EQ(texture("c"), nullptr);
    ASSERT_NE(texture("f"), nullptr);
    EXPECT_EQ(texture("other"), nullptr);

    // The resize compiles again with a real size, so main takes 320 x 200 while fixed keeps its
    // own 8 x 4.
    pp.resize(320, 200);
    ASSERT_NE(texture("c"), nullptr);
    EXPECT_EQ(texture("c")->width, 320u);
    EXPECT_EQ(texture("c")->height, 200u);
    EXPECT_EQ(pp.targets[1].width, 320);
    EXPECT_EQ(texture("other"), nullptr);
    EXPECT_EQ(texture("f")->width, 8u);
}

TEST_F(postprocess_test, initial_colour_fills_every_texel_of_a_new_colour_texture)
{
    struct init_case {
        const char *format;
        const char *init;
        std::vector<unsigned char> texel; // bytes of one texel; empty: created without data
        const char *log;
    };
    // The floats are compared as raw bytes in the machine's own order, which is the form in which
    // the back end recorded them.
    auto floats = [](std::vector<float> f) {
        std::vector<unsigned char> b(f.size() * 4);
        std::memcpy(b.data(), f.data(), b.size());
        return b;
    };
    // Byte formats clamp to 0..1 and cut the fraction after scaling: 0.5 * 255 is 127.5 and gives
    // 127, 2 gives 255, -1 gives 0. Float formats keep 2 and -1 as they are. Commas or spaces
    // separate the components, and missing ones are 0, alpha included. Formats with one channel
    // refuse the colour with a warning, and the texture is then created without data.
    const init_case cases[] = {
        {"rgba", "1, 0.5, 0, 2", {255, 127, 0, 255}, ""},
        {"rgb", "0.2 1 -1", {51, 255, 0}, ""},
        {"rgba8", "0.999 0.004", {254, 1, 0, 0}, ""},
        {"rgba32f", "1, 0.5, 0, 2", floats({1, 0.5f, 0, 2}), ""},
        {"rgb32f", "-1, 3", floats({-1, 3, 0}), ""},
        {"r32f", "1", {}, "warning: postprocess: texture c invalid color format initialisation pp.txt\n"},
        {"grayscale", "1", {}, "warning: postprocess: texture c invalid color format initialisation pp.txt\n"},
    };
    for (const init_case &c : cases) {
        SCOPED_TRACE(c.format);
        test_support::capture_log log;
        load(std::string("@target t\ncolor = c\nwidth = 3\nheight = 2\ncolor_format = ") + c.format +
             "\ninit_color = " + c.init + "\n");
        EXPECT_EQ(log.text(), c.log);
        ASSERT_NE(texture("c"), nullptr);
        const render_call *made = creation_of(texture("c")->handle);
        ASSERT_NE(made, nullptr);
        if (c.texel.empty()) {
            EXPECT_EQ(made->args[5], 0) << "created with data";
            continue;
        }
        // The texture is 3 x 2, so six texels. For rgb that is exactly 18 bytes, which also shows
        // that rows are packed without padding.
        ASSERT_EQ(made->data.size(), c.texel.size() * 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(std::equal(c.texel.begin(), c.texel.end(), made->data.begin() + i * c.texel.size()))
                << "texel " << i;
    }
}

TEST_F(postprocess_test, target_reuses_a_texture_already_there_and_says_how_it_differs)
{
    load("@set_texture diffuse\nslot\n"
         "@target a\ncolor = c\nwidth = 8\nheight = 8\ncolor_format = rgb\n"
         "@target b\ncolor = c\nwidth = 4\nheight = 4\n"
         "@target s\ncolor = slot\nwidth = 2\nheight = 2\n");
    // The game's texture, given after loading, is there at the next compilation.
    zuk_scene::texture_proxy given;
    given.create();
    ASSERT_TRUE(given->build(nullptr, 4, 4, texture_format::color_rgba));
    // This replaces the texture the first compile made for c. Given textures are kept when the
    // description is compiled again, so c is already there when the targets are next set up.
    pp.set_texture("c", given);
    // Logging starts after the load, so only the warnings of the second compile are seen. Both
    // come from target a, which asks for 8 x 8 rgb; target b asks for 4 x 4 rgba, just what was
    // given, and adds none.
    test_support::capture_log log;
    // The size is the same as before, yet resize still compiles again, and the test depends on
    // that.
    pp.resize(800, 600);
    EXPECT_EQ(log.text(), "warning: postprocess: texture c with different size in file pp.txt\n"
                          "warning: postprocess: texture c with different format in file pp.txt\n");
    EXPECT_EQ(pp.get_texture(pp.targets[1].color)->get_handle(), given->get_handle());
    EXPECT_EQ(pp.targets[2].color, pp.targets[1].color);
    // The slot a set_texture section opened gets the target's texture.
    ASSERT_EQ(pp.textures.size(), 2u);
    // The given texture c is carried over and holds index 0, so the slot opened by the set_texture
    // section comes second.
    EXPECT_EQ(pp.targets[3].color, 1);
    ASSERT_NE(texture("slot"), nullptr);
    EXPECT_EQ(texture("slot")->width, 2u);
}

TEST_F(postprocess_test, image_and_procedural_textures)
{
    std::string tga = fixtures::tga_image(2, 2, 1, 32, 8).bytes();
    tga += std::string{1, 2, 3, 4, 5, 6, 7, 8};
    files.add("images/noise.tga", tga);
    test_support::capture_log log;
    // A texture without a file and a procedural one without a function leave no slot behind. Sizes
    // are read as leading numbers, so 2abc and +2 both mean 2. An unknown format is reported, but
    // odd is still built, as rgba.
    load("@texture noise\nimages/noise.tga\n"
         "@texture nothing\n"
         "@procedural_texture ramp\nwidth = 2\nheight = 2\nfunction = vec4(x / (width - 1), y, 0.5, 1)\n"
         "@procedural_texture sum\nwidth = 2abc\nheight = +2\ncolor_format = r32f\nfunction = x + y * 10\n"
         "@procedural_texture half\nwidth = 2\n"
         "@procedural_texture odd\nwidth = 1\nheight = 1\ncolor_format = hdr\nfunction = 1\n");
    EXPECT_EQ(log.text(), "warning: postprocess: invalid porcedural texture odd formathdrin file pp.txt\n"
                          "available formats: rgba, rgb, greyscale, rgba32f, rgb32f, r32f\n");
    EXPECT_EQ(pp.get_texture_idx("nothing"), -1);
    EXPECT_EQ(pp.get_texture_idx("half"), -1);

    ASSERT_NE(texture("noise"), nullptr);
    EXPECT_EQ(texture("noise")->width, 2u);
    EXPECT_EQ(texture("noise")->format, texture_format::color_bgra);

    ASSERT_NE(texture("ramp"), nullptr);
    const render_call *ramp = creation_of(texture("ramp")->handle);
    ASSERT_NE(ramp, nullptr);
    // Texels run along x first, then y. For width 2, x / (width - 1) is 0 then 1, so the first row
    // starts with bytes 0 and 255; the second row differs by y = 1 in the second byte. The
    // constant 0.5 becomes 127.
    EXPECT_EQ(ramp->data, (std::vector<unsigned char>{0, 0, 127, 255, 255, 0, 127, 255, 0, 255, 127, 255, 255, 255,
                                                      127, 255}));

    ASSERT_NE(texture("sum"), nullptr);
    const render_call *sum = creation_of(texture("sum")->handle);
    ASSERT_NE(sum, nullptr);
    std::vector<float> values(4);
    ASSERT_EQ(sum->data.size(), 16u);
    std::memcpy(values.data(), sum->data.data(), 16);
    // x + y * 10 gives each texel a value that names its position: 0 and 1 in the first row, 10
    // and 11 in the second. Values above 1 are kept because r32f does not clamp.
    EXPECT_EQ(values, (std::vector<float>{0, 1, 10, 11}));
    EXPECT_EQ(texture("odd")->format, texture_format::color_rgba);
}

// The frame of the description in the example: a scene pass into a target, then a quad
// sampling its colour on the screen.
const char *frame_text = "@target main\ncolor = main_color\ndepth = main_depth\n"
                         "@set_target main\n@clear\n@draw_scene opaque\nlocation,objects\n"
                         "@set_target nowhere\n@set_shader quad.nsh\n@set_texture diffuse\nmain_color\n@draw_quad\n";

TEST_F(postprocess_test, frame_runs_the_operations_in_order)
{
    load(frame_text);
    EXPECT_EQ(pp.compiled(), "target:1 clear scene:opaque target:0 shader:quad.nsh texture:main_color@0 quad");

    zuk_render::render_state &state = zuk_render::get_current_state();
    // The caller's viewport differs from the 800 x 600 of the post-process, so the checks can tell
    // which of the two a draw used and whether the caller's came back. Blend and depth test are
    // set opposite to what the quad should be drawn with.
    state.viewport.width = 1024;
    state.viewport.height = 768;
    state.blend = 1;
    state.depth_test = 0;
    api.clear_calls();
    pp.draw();

    const std::vector<std::string> frame_calls = {"create_target", "clear", "draw_scene", "resolve_target", "draw",
                                                  "remove_target"};
    // The calls of the load were cleared above, so create_target here means the target is made on
    // first use in a frame. The resolve has to come before the quad, which samples the colour
    // texture the scene was drawn into.
    EXPECT_EQ(calls_named(frame_calls), "create_target clear draw_scene resolve_target draw");
    const render_call *created = api.last("create_target");
    ASSERT_NE(created, nullptr);
    const int color = texture("main_color")->handle;
    const int depth = texture("main_depth")->handle;
    // The handle is compared with itself because its value is up to the back end; the size and the
    // two attached textures are what is being checked.
    EXPECT_EQ(created->args, (std::vector<long long>{created->args[0], 800, 600, 1, 1, depth, color, -1}));
    EXPECT_EQ(api.last("clear")->state.viewport.target, created->args[0]);
    EXPECT_EQ(api.last("resolve_target")->args[0], created->args[0]);

    ASSERT_EQ(pp.scenes.size(), 1u);
    EXPECT_EQ(pp.scenes[0].pass, "opaque");
    EXPECT_EQ(pp.scenes[0].tags->count(), 2);
    EXPECT_TRUE(pp.scenes[0].tags->has("location"));
    EXPECT_TRUE(pp.scenes[0].tags->has("objects"));
    EXPECT_EQ(pp.scenes[0].viewport.target, created->args[0]);
    EXPECT_EQ(pp.scenes[0].viewport.width, 800);

    const render_call *quad = api.last("draw");
    ASSERT_NE(quad, nullptr);
    // Loading the shader by name gives the same program the post-process uses, so its handle can
    // be compared with the one recorded in the draw.
    zuk_scene::shader_internal shader("quad.nsh");
    EXPECT_EQ(quad->state.shader, shader.get()->shader.program);
    EXPECT_EQ(quad->state.textures[0], color);
    // Target -1 is the window. The unknown name nowhere compiled to target 0, and this shows that
    // target 0 draws there.
    EXPECT_EQ(quad->state.viewport.target, -1);
    EXPECT_EQ(quad->state.viewport.width, 800);
    EXPECT_EQ(quad->state.count, 4);
    EXPECT_EQ(quad->state.primitive, zuk_render::element_type::triangle_strip);
    EXPECT_EQ(quad->state.blend, 0);
    EXPECT_EQ(quad->state.depth_test, 1);

    // Afterwards drawing goes to the window with the caller's viewport and no texture or shader left bound.
    EXPECT_EQ(state.viewport.target, -1);
    EXPECT_EQ(state.viewport.width, 1024);
    EXPECT_EQ(state.viewport.height, 768);
    EXPECT_EQ(state.shader, -1);
    EXPECT_EQ(state.uniform_buffer, -1);
    EXPECT_EQ(state.textures[0], -1);
    EXPECT_EQ(state.vertex_buffer, -1);

    // Targets are made once.
    api.clear_calls();
    pp.draw();
    EXPECT_EQ(calls_named(frame_calls), "clear draw_scene resolve_target draw");
}

TEST_F(postprocess_test, scene_tags_split_at_commas_as_written)
{
    // Tags are not trimmed, so the space after the comma becomes part of " objects". A trailing
    // comma adds an empty tag, making two for the last pass, while a pass without a line has none.
    load("@draw_scene a\nlocation, objects\n@draw_scene b\n@draw_scene c\nsky,\n");
    pp.draw();
    ASSERT_EQ(pp.scenes.size(), 3u);
    EXPECT_EQ(pp.scenes[0].tags->count(), 2);
    EXPECT_TRUE(pp.scenes[0].tags->has(" objects"));
    EXPECT_FALSE(pp.scenes[0].tags->has("objects"));
    EXPECT_EQ(pp.scenes[1].tags->count(), 0);
    EXPECT_EQ(pp.scenes[2].tags->count(), 2);
    EXPECT_TRUE(pp.scenes[2].tags->has(""));
}

TEST_F(postprocess_test, texture_bindings_follow_the_last_shader_before_each_draw)
{
    test_support::capture_log log;
    load("@set_texture diffuse\ntex_a\n@draw_quad\n@set_shader quad.nsh\n@draw_quad\n@draw_scene x\n"
         "@set_texture other\ntex_b\n@draw_quad\n@drawing\n@clear\n");
    // The first quad comes before any shader and gets no binding. Once quad.nsh is set, tex_a is
    // bound again ahead of the later draws, because its sampler is named diffuse. The sampler
    // other does not exist in that shader, so tex_b is never bound.
    EXPECT_EQ(pp.compiled(), "quad shader:quad.nsh texture:tex_a@0 quad texture:tex_a@0 scene:x texture:tex_a@0 "
                             "quad texture:tex_a@0 clear");
    EXPECT_EQ(log.text(), "warning: postprocess: unknown operation drawing in file pp.txt\n");
    // The named slots exist, empty, for the game to fill.
    EXPECT_EQ(pp.get_texture_idx("tex_b"), 1);
    EXPECT_TRUE(pp.get_texture(0).empty());

    // Filled later, the slot is bound at the next frame.
    zuk_scene::texture_proxy a;
    a.create();
    ASSERT_TRUE(a->build(nullptr, 2, 2, texture_format::color_rgba));
    // There is no reload or resize after this: bindings refer to the slot, not to the texture in
    // it, so the next frame picks up the new one.
    pp.set_texture("tex_a", a);
    api.clear_calls();
    pp.draw();
    const render_call *quad = api.last("draw");
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->state.textures[0], a->get_handle());
    EXPECT_EQ(zuk_render::get_current_state().textures[0], -1);
}

TEST_F(postprocess_test, variables_reach_uniforms_of_their_name_and_constants_win)
{
    // Variables are set before the load and outlive the unload it starts with.
    pp.set_variable("gain", {0.5f, 0.25f, 1, 1});
    pp.set_variable("light dir", {9, 9, 9, 9});
    // The constant in the shader section beats the variable of the same name, and its missing
    // fourth component is 0. The name is the one the description uses, light dir, which the shader
    // maps to its uniform bias. A name the shader does not have is ignored.
    load("@set_shader quad.nsh\nlight dir = 0.1, 0.2, 0.3\nnot_a_uniform = 1\n@draw_quad\n");
    zuk_scene::shader_internal shader("quad.nsh");
    api.clear_calls();
    pp.draw();
    EXPECT_EQ(last_upload(shader, "gain"), (std::vector<float>{0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(last_upload(shader, "bias"), (std::vector<float>{0.1f, 0.2f, 0.3f, 0}));

    pp.set_variable("gain", {2, 2, 2, 2});
    api.clear_calls();
    pp.draw();
    EXPECT_EQ(last_upload(shader, "gain"), (std::vector<float>{2, 2, 2, 2}));

    // They survive a recompilation.
    pp.resize(640, 480);
    api.clear_calls();
    pp.draw();
    EXPECT_EQ(last_upload(shader, "gain"), (std::vector<float>{2, 2, 2, 2}));
}

TEST_F(postprocess_test, resize_rebuilds_targets_and_unload_gives_everything_back)
{
    load(frame_text);
    zuk_scene::texture_proxy curve;
    curve.create();
    ASSERT_TRUE(curve->build(nullptr, 256, 1, texture_format::color_rgba));
    pp.set_texture("color_curve", curve);
    pp.draw();
    // The handles are noted now, since the resize gives both objects back and the names then lead
    // to new ones.
    const int old_target = static_cast<int>(api.last("create_target")->args[0]);
    const int old_color = texture("main_color")->handle;

    api.clear_calls();
    pp.resize(640, 480);
    EXPECT_FALSE(api.is_alive(old_target));
    EXPECT_FALSE(api.is_alive(old_color));
    // The resize makes new textures straight away but leaves the render target to the next frame
    // that needs it.
    EXPECT_EQ(api.count("create_target"), 0);
    EXPECT_EQ(texture("main_color")->width, 640u);
    EXPECT_EQ(pp.get_texture(pp.get_texture_idx("color_curve")).get(), curve.get());

    pp.draw();
    const render_call *created = api.last("create_target");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->args[1], 640);
    EXPECT_EQ(created->args[2], 480);
    EXPECT_EQ(api.last("draw")->state.viewport.width, 640);

    pp.unload();
    // Unlike resize, unload also forgets textures handed in by the game.
    EXPECT_EQ(pp.get_texture_idx("color_curve"), -1);
    EXPECT_TRUE(pp.get_texture(-1).empty());
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::target), 0);
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::vertex_buffer), 0);
    // Only the texture the test still holds is left.
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::texture), 1);
    EXPECT_TRUE(api.is_alive(curve->get_handle()));
    EXPECT_EQ(pp.get(), nullptr);
}

// The compile of a description, at load and at every resize, is a load of the description's
// bytes: textures past its limit, or procedural texels whose work passes it, leave nothing
// compiled, with the limit's line each time.
TEST_F(postprocess_test, a_compile_past_its_load_keeps_nothing)
{
    // Each of the 400 terms costs work at each texel, so the load can pass its limit through
    // computation while the texture stays small: 256 x 256 in one-byte texels is only 64 KiB. The
    // other case needs 4096 * 2048 * 16 bytes, or 128 MiB, for its texels alone.
    std::string long_function = "x";
    for (int i = 0; i < 400; ++i)
        long_function += " + y * " + std::to_string(i);
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"texels past the limit", "@procedural_texture big\nwidth = 4096\nheight = 2048\ncolor_format = rgba32f\n"
                                  "function = x\n"},
        {"work past the limit", "@procedural_texture big\nwidth = 256\nheight = 256\ncolor_format = grayscale\n"
                                "function = " + long_function + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test_support::capture_log log;
        const std::string text = "@target main\ncolor = main_color\n" + c.text + "@set_target main\n@clear\n";
        // The meter has to exist before the load to see it. It only measures, so the limit that
        // stops the compile is the load's own, and the peak shows that memory stayed within what
        // the size of the text allows.
        zuk_memory::load_budget meter{zuk_memory::load_budget::measure_only()};
        load(text);
        EXPECT_LE(meter.get_peak(), zuk_memory::load_budget::default_factor * text.size() +
                                        zuk_memory::load_budget::allowance);
        const std::string said = "pp.txt: the load reached its limit of ";
        EXPECT_EQ(log.text().find(said), 0u) << log.text();
        EXPECT_EQ(pp.compiled(), "");
        EXPECT_TRUE(pp.targets.empty());
        EXPECT_TRUE(pp.textures.empty());

        pp.resize(1024, 768);
        // Searching from said.size() skips the line at the very start of the log, so a match here
        // must be a second one, written by the compile that the resize started.
        EXPECT_NE(log.text().find(said, said.size()), std::string::npos) << log.text();
        EXPECT_EQ(pp.compiled(), "");
        EXPECT_TRUE(pp.textures.empty());
    }

    // Within the limit the same shapes compile.
    test_support::capture_log log;
    load("@target main\ncolor = main_color\n@procedural_texture small\nwidth = 64\nheight = 64\n"
         "color_format = grayscale\nfunction = " + long_function + "\n@set_target main\n@clear\n");
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(pp.compiled(), "target:1 clear");
    ASSERT_NE(texture("small"), nullptr);
    const render_call *small = creation_of(texture("small")->handle);
    ASSERT_NE(small, nullptr);
    // One byte per texel, 64 to a row, so texel (1, 1) is at 1 * 64 + 1 = 65.
    ASSERT_EQ(small->data.size(), 64u * 64u);
    // Texel (1, 1): 1 + the sum of 0..399, clamped to 1.
    EXPECT_EQ(small->data[65], 255);
    EXPECT_EQ(small->data[0], 0);
}

// A procedural texture as wide as the back end's largest is built; one texel wider is not.
TEST_F(postprocess_test, procedural_textures_stop_at_the_largest_texture)
{
    // The limit is lowered before the load so that small textures can test the boundary itself: 64
    // is accepted and 65 is not, here once as a width and once as a height.
    api.max_texture_dimension = 64;
    test_support::capture_log log;
    load("@procedural_texture edge\nwidth = 64\nheight = 2\nfunction = x / 63\n"
         "@procedural_texture past\nwidth = 2\nheight = 65\nfunction = 1\n");
    ASSERT_NE(texture("edge"), nullptr);
    const render_call *edge = creation_of(texture("edge")->handle);
    ASSERT_NE(edge, nullptr);
    ASSERT_EQ(edge->data.size(), 64u * 2u * 4u);
    // At x = 63 the function reaches 1, so the first byte of the last texel in the first row is
    // 255; the default format has four bytes per texel.
    EXPECT_EQ(edge->data[63 * 4], 255);
    ASSERT_NE(texture("past"), nullptr);
    // The slot and its texture object exist even though building failed, so a name that is found
    // does not prove there is a usable texture. The negative handle shows it, and no create call
    // was made for it.
    EXPECT_LT(texture("past")->handle, 0);
    EXPECT_EQ(creation_of(texture("past")->handle), nullptr);
    EXPECT_EQ(log.text(), "Unable to build texture: width or height is too high, maximum is 64\n");
}

} // namespace
