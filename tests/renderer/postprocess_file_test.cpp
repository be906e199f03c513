// The game's postprocess.txt compiled and run on the capturing back end: the textures the
// scene looks up exist at their sizes and formats, the passes run in order into the right
// targets with the right tags, and the composite reads the world, the cockpit and the tone
// curve and receives the scene's variables.

#include "engine/render/current_state.h"
#include "engine/scene/postprocess.h"
#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using zuk_render::texture_format;

// The recorder can only ask the tags object about one name at a time, so it reports just these
// ten. A tag outside the list would still show, because the test also compares the total count.
const char *const known_tags[] = {"location", "particles", "objects", "aircrafts", "player", "heat",
                                  "cockpit", "clouds_flat", "clouds_obj", "flare"};

// Notes each draw_scene: its pass, the known tags it carries, how many tags it has, and the
// size of the target it draws into.
class recording_postprocess : public zuk_scene::postprocess {
public:
    struct pass_record {
        std::string pass;
        std::set<std::string> tags;
        int tag_count = 0;
        int width = 0, height = 0;
    };
    std::vector<pass_record> passes;

    using postprocess::ops;
    using postprocess::shader_entries;

    int handle_of(const char *name) { return get_texture(name)->get_handle(); }

protected:
    // Records and draws nothing, so a test sees only the order and arguments of the scene
    // operations. The viewport is read at the moment of the call, which means the size noted is
    // that of whatever target the preceding operations have set.
    void draw_scene(const char *pass, const zuk_scene::tags &scene_tags) override
    {
        pass_record r{pass, {}, scene_tags.count(), 0, 0};
        for (const char *tag : known_tags)
            if (scene_tags.has(tag))
                r.tags.insert(tag);
        const zuk_render::viewport_state &v = zuk_render::get_current_state().viewport;
        r.width = v.width;
        r.height = v.height;
        passes.push_back(r);
    }
};

class postprocess_file_test : public scene_test::capturing_scene_test {
protected:
    // The order matters: the files have to be served before load reads them, and the size is set
    // before load so that the description is compiled for a 1000 by 562 screen. A failed ASSERT
    // here keeps the test body from running.
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        for (const char *name : {"postprocess.txt", "shaders/post_final.nsh"})
            files.add(name, test_support::read_program_data(name));
        zuk_render::reset_current_state();
        pp.resize(1000, 562);
        ASSERT_TRUE(pp.load("postprocess.txt"));
        // The composite reads a tone curve that is handed to the post-process by name. It is 256
        // texels by 1 at three bytes each, 768 bytes in all. The tests compare only its handle, so
        // a flat value will do.
        curve.create();
        const std::vector<unsigned char> ramp(256 * 3, 0x40);
        curve->build(ramp.data(), 256, 1, texture_format::color_rgb);
        pp.set_texture("color_curve", curve);
    }
    // The members outlive TearDown, so what they hold is let go here, before the base class takes
    // down its own part.
    void TearDown() override
    {
        pp.unload();
        curve = zuk_scene::texture_proxy();
        zuk_render::reset_current_state();
        capturing_scene_test::TearDown();
    }

    // Built with the fixture, ahead of SetUp, so warnings raised while the description loads are
    // already caught.
    test_support::capture_log log;
    recording_postprocess pp;
    zuk_scene::texture_proxy curve;
};

TEST_F(postprocess_file_test, the_textures_the_scene_reads_exist_at_their_sizes_and_formats)
{
    EXPECT_EQ(log.text().find("warning"), std::string::npos) << log.text();
    struct texture_case {
        const char *name;
        int width, height;
        texture_format format;
    };
    const texture_case cases[] = {
        {"main_color", 1000, 562, texture_format::color_rgba}, {"main_depth", 1000, 562, texture_format::depth24},
        {"cockpit_color", 1000, 562, texture_format::color_rgba}, {"shadows", 1024, 1024, texture_format::color_rgba},
    };
    for (const texture_case &c : cases) {
        SCOPED_TRACE(c.name);
        const zuk_scene::texture_proxy &t = pp.get_texture(c.name);
        ASSERT_FALSE(t.empty());
        ASSERT_NE(t->get(), nullptr);
        EXPECT_EQ(t->get_width(), c.width);
        EXPECT_EQ(t->get_height(), c.height);
        EXPECT_EQ(t->get()->format, c.format);
    }
    // The shadow image starts white: nothing stands between the light and the aircraft.
    const test_support::render_call *made = api.first_with("create_texture", pp.handle_of("shadows"));
    // Null means no create_texture call was recorded for that handle. The data compared next is
    // 1024 * 1024 * 4 = 4194304 bytes, four per texel.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->data, std::vector<unsigned char>(1024 * 1024 * 4, 0xff));
}

TEST_F(postprocess_file_test, the_passes_run_in_order_into_their_targets_then_the_composite_then_the_flare)
{
    // Kinds: 0 target, 1 texture, 2 shader, 3 clear, 4 scene, 5 quad.
    std::string kinds;
    for (const auto &op : pp.ops)
        kinds += char('0' + op.kind);
    // The literals join into one string, split to show the steps: three rounds of target, clear
    // and scene; a target and clear for the composite; its shader and three textures; the quad;
    // three more texture operations; and the flare scene. That makes 20 operations, four of them
    // scenes, matching the four records below.
    EXPECT_EQ(kinds, "034" "034" "034" "03" "2111" "5" "111" "4");

    pp.draw();
    using rec = recording_postprocess::pass_record;
    const std::vector<rec> expected = {
        {"shadows", {"player"}, 1, 1024, 1024},
        {"main", {"location", "objects", "aircrafts", "player", "particles", "heat", "clouds_flat", "clouds_obj"}, 8,
         1000, 562},
        {"cockpit", {"cockpit"}, 1, 1000, 562},
        {"flare", {"flare"}, 1, 1000, 562},
    };
    ASSERT_EQ(pp.passes.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(expected[k].pass);
        EXPECT_EQ(pp.passes[k].pass, expected[k].pass);
        EXPECT_EQ(pp.passes[k].tags, expected[k].tags);
        EXPECT_EQ(pp.passes[k].tag_count, expected[k].tag_count);
        EXPECT_EQ(pp.passes[k].width, expected[k].width);
        EXPECT_EQ(pp.passes[k].height, expected[k].height);
    }
    // The flare is drawn after the quad with no target operation between them, so both use the
    // target still set here.
    EXPECT_EQ(zuk_render::get_current_state().viewport.target, -1);
}

TEST_F(postprocess_file_test, the_composite_reads_world_cockpit_and_curve_and_gets_the_scene_variables)
{
    const std::vector<std::pair<const char *, zuk_math::vec4>> variables = {
        {"saturation", {0.8f, 0, 0, 0}},         {"screen_radius", {1.185185f, 0.6666667f, 0, 0}},
        {"damage_frame", {0.35f, 0.5f, 1, 0.1f}}, {"damage_frame_color", {1, 0, 0.0235f, 0.25f}},
        {"fade_color", {0, 0, 0, 0.5f}},
    };
    for (const auto &[name, value] : variables)
        pp.set_variable(name, value);
    pp.draw();

    // The description yields a single shader, so entry 0 must be the composite.
    ASSERT_EQ(pp.shader_entries.size(), 1u);
    const zuk_scene::shader_internal &composite = pp.shader_entries[0].shader;
    ASSERT_NE(composite.get(), nullptr);
    for (const auto &[name, value] : variables)
        EXPECT_EQ(last_upload(composite, name), std::vector<float>({value.x, value.y, value.z, value.w})) << name;

    const int program = composite.get()->shader.program;
    const test_support::render_call *quad = nullptr;
    // There is no break, so the last draw made with the composite's program is the one kept.
    for (const test_support::render_call &call : api.calls)
        if (call.name == "draw" && call.state.shader == program)
            quad = &call;
    ASSERT_NE(quad, nullptr);
    // A multiset, because the order of the texture units is not part of the check, yet a texture
    // bound twice in place of another would still fail.
    const std::multiset<int> bound(quad->state.textures, quad->state.textures + 3);
    EXPECT_EQ(bound, std::multiset<int>({pp.handle_of("main_color"), pp.handle_of("cockpit_color"),
                                         curve->get_handle()}));
    EXPECT_EQ(quad->state.viewport.target, -1);
}

} // namespace
