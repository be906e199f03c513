// Scene shader descriptions loaded through the shader cache onto the capturing back
// end: code assembly with includes, samplers, uniforms, predefined and procedural
// values, include paths, cycles and depth, and the syntax errors that fail a load.

#include "engine/log/warnings.h"
#include "engine/render/render_api.h"
#include "engine/scene/shader_binding.h"
#include "engine/scene/shader_internal.h"
#include "tests/engine/scene/capturing_scene_test.h"
#include "engine/memory/load_budget.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using zuk_scene::shader_internal;
using zuk_scene::shared_shader;

class shader_description_test : public scene_test::capturing_scene_test {
protected:
    // The vertex and pixel texts of the last shader made.
    std::pair<std::string, std::string> last_codes() const
    {
        // The capture keeps both stages in one block, the vertex text, a zero byte and the pixel
        // text, and the first zero is where they part. With no shader made yet, both texts come
        // back empty.
        const test_support::render_call *call = api.last("create_shader");
        if (!call)
            return {};
        const std::string both(call->data.begin(), call->data.end());
        const size_t zero = both.find('\0');
        return {both.substr(0, zero), both.substr(zero + 1)};
    }

    // Compares the whole text of an entry, the line end included. Warnings are collected in a
    // registry shared by the whole program and not in the captured log, so a test that repeats
    // loads resets it between them.
    static bool warned(const std::string &text)
    {
        for (const auto &entry : zuk_log::get_warnings_registry().get_entries())
            if (entry.text == text)
                return true;
        return false;
    }

    test_support::capture_log log;
};

// Holds one good line for each kind of tag and beside it lines that cannot be fulfilled: a sampler
// and a uniform the program lacks, an unknown semantic, procedural values for a matrix array, an
// unknown tag. None of them may fail the load. The second @vertex is needed because the include
// ends in its own @all section.
const char *const sky_nsh = "// sky description\n"
                            "@vertex\n"
                            "uniform vec3 cam;\n"
                            "@include common.glsl\n"
                            "@vertex\n"
                            "uniform vec4 waves[8];\n"
                            "uniform mat4 bones[4];\n"
                            "void main(){gl_Position=vec4(cam,1.0)+waves[0]+tint+bones[0][0];}\n"
                            "@fragment\n"
                            "uniform sampler2D unused_tex;\n"
                            "uniform sampler2D sky_tex;\n"
                            "void main(){gl_FragColor=texture2D(sky_tex,vec2(0.0))*tint;}\n"
                            "@sampler sky_tex diffuse\n"
                            "@sampler missing_tex normal\n"
                            "@uniform tint color : local = 1, 0.5\n"
                            "@uniform nothing absent = 3\n"
                            "@predefined cam \"zuk camera position\" : local_rot\n"
                            "@predefined cam \"zuk unknown thing\"\n"
                            "@procedural waves = vec4(i, count, 0, 1)\n"
                            "@procedural bones = vec4(1, 1, 1, 1)\n"
                            "@strange thing\n";

TEST_F(shader_description_test, description_with_include_builds_the_payload)
{
    files.add("shaders/sky.nsh", sky_nsh);
    files.add("shaders/common.glsl", "@all\nuniform vec4 tint;\n");

    shader_internal sky("shaders/sky.nsh");
    ASSERT_FALSE(sky.empty()) << log.text();
    const shared_shader &s = *sky.get();

    // Code sections in file order, the include where it stands.
    const auto [vertex, pixel] = last_codes();
    // The include's tint stands between cam and waves, exactly where the @include line was.
    EXPECT_EQ(vertex, "uniform vec3 cam;\nuniform vec4 tint;\nuniform vec4 waves[8];\nuniform mat4 bones[4];\n"
                      "void main(){gl_Position=vec4(cam,1.0)+waves[0]+tint+bones[0][0];}\n");
    // Here tint comes first, because the include was read before the @fragment section began.
    EXPECT_EQ(pixel, "uniform vec4 tint;\nuniform sampler2D unused_tex;\nuniform sampler2D sky_tex;\n"
                     "void main(){gl_FragColor=texture2D(sky_tex,vec2(0.0))*tint;}\n");

    // Samplers by texture layer; the undeclared one is skipped.
    EXPECT_EQ(s.samplers, (std::vector<std::string>{"", "diffuse"}));

    const int tint = s.shader.get_uniform_idx("tint");
    const int cam = s.shader.get_uniform_idx("cam");
    const int waves = s.shader.get_uniform_idx("waves");
    ASSERT_GE(tint, 0);
    ASSERT_GE(cam, 0);
    ASSERT_GE(waves, 0);

    // Both @uniform lines are kept, in their order.
    ASSERT_EQ(s.uniforms.size(), 2u);
    EXPECT_EQ(s.uniforms[0].name, "color");
    EXPECT_EQ(s.uniforms[0].index, tint);
    EXPECT_EQ(s.uniforms[0].transform, zuk_scene::transform_local);
    // A default with fewer than four numbers is filled up with zeros.
    EXPECT_EQ(s.uniforms[0].default_value, zuk_math::vec4(1, 0.5f, 0, 0));
    EXPECT_EQ(s.uniforms[1].name, "absent");
    // The program has no such uniform, so the entry stays with index -1 and later material
    // uniforms keep their indices.
    EXPECT_EQ(s.uniforms[1].index, -1);
    EXPECT_EQ(s.uniforms[1].default_value, zuk_math::vec4(3, 0, 0, 0));

    // The long spelling is the camera position; an unknown semantic is ignored.
    ASSERT_EQ(s.predefined.size(), 1u);
    EXPECT_EQ(s.predefined[0].semantic, zuk_scene::semantic_camera_pos);
    EXPECT_EQ(s.predefined[0].index, cam);
    EXPECT_EQ(s.predefined[0].transform, zuk_scene::transform_local_rot);

    // Uploads: the default of "color", then 8 procedural vectors; nothing for the mat4 array.
    ASSERT_EQ(api.count("set_uniform"), 2);
    const test_support::render_call *first = nullptr;
    for (const auto &c : api.calls)
        if (!first && c.name == "set_uniform")
            first = &c;
    EXPECT_EQ(first->args[0], s.shader.uniform_buffer);
    EXPECT_EQ(first->args[1], tint);
    EXPECT_EQ(first->floats, (std::vector<float>{1, 0.5f, 0, 0}));
    const test_support::render_call *procedural = api.last("set_uniform");
    // Procedural values are uploaded after the defaults, so the last upload is theirs.
    EXPECT_EQ(procedural->args[1], waves);
    ASSERT_EQ(procedural->floats.size(), 32u);
    for (int i = 0; i < 8; ++i) {
        // The formula vec4(i, count, 0, 1) is evaluated once for each element, with i running from
        // 0 to 7 and count being the array's 8.
        EXPECT_EQ(procedural->floats[static_cast<size_t>(i) * 4], static_cast<float>(i));
        EXPECT_EQ(procedural->floats[static_cast<size_t>(i) * 4 + 1], 8.0f);
        EXPECT_EQ(procedural->floats[static_cast<size_t>(i) * 4 + 3], 1.0f);
    }

    // An unknown tag is a counted warning, not a log line.
    EXPECT_TRUE(warned("scene shader load warning: unsupported shader tag @strange in shaders/sky.nsh\n"));
    EXPECT_EQ(log.text(), "");

    // A second handle shares the entry; the last one gives back the program.
    {
        // Names differing only in case reach the same cache entry, so the program is not made a
        // second time.
        shader_internal again("Shaders/Sky.nsh");
        EXPECT_EQ(again.get(), sky.get());
        EXPECT_EQ(api.count("create_shader"), 1);
    }
    // The second handle is gone by now, but the first still holds the entry.
    EXPECT_EQ(api.count("remove_shader"), 0);
    sky.release();
    EXPECT_EQ(api.alive_count(), 0);
}

TEST_F(shader_description_test, include_paths_follow_the_including_file)
{
    // `missing` is the path the include should resolve to: the folder of the including file, up to
    // its last slash or backslash, followed by the included name. A file without a folder gives
    // the bare name. No such file is ever added, so the error message reveals the path that was
    // tried.
    struct path_case {
        const char *name;
        const char *missing;
    } cases[] = {
        {"shaders/sky.nsh", "shaders/common.glsl"},
        {"a\\b.nsh", "a\\common.glsl"},
        {"x.nsh", "common.glsl"},
    };
    for (const path_case &c : cases) {
        // The log is shared by all the cases; clearing it ties the messages below to this one.
        log.clear();
        files.add(c.name, "@include common.glsl\n");
        shader_internal s(c.name);
        EXPECT_TRUE(s.empty());
        EXPECT_TRUE(log.contains(std::string("unable to load include resource in shader ") + c.name +
                                 ": unable to access resource " + c.missing + "\n"))
            << log.text();
        EXPECT_TRUE(log.contains(std::string("unable to load scene resource: unknown format or invalid data in ") +
                                 c.name + "\n"));
    }

    // A nested include is looked up beside the file that names it.
    log.clear();
    // Three levels: b.glsl, named in shaders/inc/a.nsh, has to be found as shaders/inc/b.glsl and
    // not beside top.nsh.
    files.add("shaders/top.nsh", "@include inc/a.nsh\n");
    files.add("shaders/inc/a.nsh", "@include b.glsl\n");
    files.add("shaders/inc/b.glsl", "@vertex\nvoid main(){gl_Position=vec4(0.0);}\n"
                                    "@fragment\nvoid main(){gl_FragColor=vec4(1.0);}\n");
    shader_internal top("shaders/top.nsh");
    EXPECT_FALSE(top.empty()) << log.text();
}

TEST_F(shader_description_test, include_cycles_and_deep_nesting_are_refused)
{
    // The cycle is found at the first include line, before the file is read a second time.
    files.add("self.nsh", "@vertex\nx\n@include self.nsh\n");
    shader_internal self("self.nsh");
    EXPECT_TRUE(self.empty());
    EXPECT_TRUE(log.contains("unable to load include in shader self.nsh: include cycle through self.nsh\n"))
        << log.text();

    log.clear();
    // The cycle closes in b, so b reports it, and a then fails because its include did: one
    // message for each level on the way up. The names are compared after the folder has been
    // added.
    files.add("s/a.nsh", "@include b.nsh\n");
    files.add("s/b.nsh", "@include a.nsh\n");
    shader_internal a("s/a.nsh");
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(log.contains("unable to load include in shader s/b.nsh: include cycle through s/a.nsh\n"))
        << log.text();
    EXPECT_TRUE(log.contains("unable to load include in shader s/a.nsh: unknown format or invalid data in s/b.nsh\n"));

    // A chain of distinct files deeper than the limit.
    log.clear();
    // No file occurs twice, so the check for cycles cannot end this chain; only the depth limit
    // does, long before the missing deep30.nsh would be looked for.
    for (int i = 0; i < 30; ++i)
        files.add("deep" + std::to_string(i) + ".nsh", "@include deep" + std::to_string(i + 1) + ".nsh\n");
    shader_internal deep("deep0.nsh");
    EXPECT_TRUE(deep.empty());
    EXPECT_TRUE(log.contains("includes nested too deeply at deep17.nsh\n")) << log.text();
    // The empty handles are still alive here, so a failed load keeps no entry even while its
    // handle exists.
    EXPECT_EQ(zuk_scene::scene_shared<shared_shader>::get_resources_manager().get_table().names_count(), 0);
}

// Include graphs that name files many times over: each file is expanded once however often
// and however it is named, so the load holds no more than its bytes allow and its code holds
// each file once.
TEST_F(shader_description_test, a_file_included_again_is_read_once)
{
    const std::string stages = "@vertex\nvoid main(){gl_Position=vec4(0.0);}\n"
                               "@fragment\nvoid main(){gl_FragColor=vec4(1.0);}\n";
    // A set of files, the first being the one loaded, with the warning expected for a repeated
    // include.
    struct graph {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files;
        const char *again; // a file named again, with the file that names it
    };
    std::vector<std::pair<std::string, std::string>> chain;
    // Expanding every include would put 6 to the power of 6, or 46656, copies of g6.nsh into the
    // code; read once, it appears a single time.
    for (int i = 0; i < 6; ++i) {
        std::string text = "@vertex\n// level " + std::to_string(i) + "\n";
        for (int k = 0; k < 6; ++k)
            text += "@include g" + std::to_string(i + 1) + ".nsh\n";
        chain.emplace_back("shaders/g" + std::to_string(i) + ".nsh", text);
    }
    chain.emplace_back("shaders/g6.nsh", stages);
    const graph cases[] = {
        {"seven files each including the next six times", chain, "shaders/g6.nsh included again in shaders/g5.nsh"},
        {"one file under every spelling",
         {{"shaders/g0.nsh", "@include inc/x.nsh\n@include inc/./x.nsh\n@include "
                             "inc/../inc/x.nsh\n@include INC/X.NSH\n"},
          {"shaders/inc/x.nsh", stages}},
         "shaders/inc/../inc/x.nsh included again in shaders/g0.nsh"},
        {"a diamond", {{"shaders/g0.nsh", "@include l.nsh\n@include r.nsh\n"},
                       {"shaders/l.nsh", "@include base.nsh\n"},
                       {"shaders/r.nsh", "@include base.nsh\n"},
                       {"shaders/base.nsh", stages}},
         "shaders/base.nsh included again in shaders/r.nsh"},
    };
    // Each case adds its own shaders/g0.nsh and releases its shader at the end, so the next load
    // of that name reads the new text.
    for (const graph &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from an empty registry, so a warning found below comes from this case.
        zuk_log::get_warnings_registry() = zuk_log::warnings_registry();
        // Adds up the bytes of all the files of the graph, the amount that the memory limit below
        // is measured against.
        uint64_t given = 0;
        for (const auto &[name, text] : c.files) {
            files.add(name, text);
            given += text.size();
        }
        log.clear();
        uint64_t peak;
        // Declared outside the metered block, so that the shader outlives the meter and can be
        // looked at afterwards.
        shader_internal s;
        {
            // Lives only around the load, so neither the files added before nor the checks after
            // count towards the peak.
            test_support::alloc_meter meter;
            EXPECT_TRUE(s.load("shaders/g0.nsh")) << log.text();
            peak = meter.peak();
        }
        // The peak may grow with the bytes given plus a fixed allowance, but not with the number
        // of times a file is named.
        EXPECT_LE(peak, given * (zuk_memory::load_budget::default_factor + 1) + zuk_memory::load_budget::allowance)
            << given << " bytes";
        EXPECT_TRUE(warned(std::string("scene shader load warning: ") + c.again + ", read once\n"));
        const auto [vertex, fragment] = last_codes();
        // The first and the last find agree only when the text does not occur twice.
        EXPECT_EQ(vertex.find("void main"), vertex.rfind("void main")) << vertex;
        EXPECT_NE(fragment.find("gl_FragColor"), std::string::npos);
        s.release();
        // Clears the recorded calls so that last_codes() in the next case cannot return this
        // shader.
        api.clear_calls();
    }
}

TEST_F(shader_description_test, syntax_errors_fail_the_load_and_leave_nothing)
{
    // A description that is valid by itself, so the one line added by each case is what fails the
    // load.
    const char *code = "@vertex\nvoid main(){gl_Position=vec4(0.0);}\n@fragment\nvoid main(){gl_FragColor=vec4(1.0);}\n";
    // The name in a message is the first word after the tag, or NULL when the line has none there.
    // The exception is an include without a file name, which reports the description it stands in.
    struct error_case {
        const char *section;
        const char *message;
    } cases[] = {
        {"@sampler only_one\n", "unable to load shader only_one: invalid sampler syntax\n"},
        {"@uniform\n", "unable to load shader NULL: invalid uniform syntax\n"},
        {"@predefined cam\n", "unable to load shader cam: invalid predefined syntax\n"},
        {"@procedural p = foo(1)\n", "unable to load shader p: invalid procedural\n"},
        {"@procedural = 1\n", "unable to load shader NULL: invalid procedural\n"},
        {"@include\n", "unable to load include in shader bad.nsh: invalid filename\n"},
    };
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.section);
        log.clear();
        // The texture of a predefined line made before the error goes with the payload.
        files.add("bad.nsh", std::string(code) + "@predefined b \"zuk bones rot texture\" = 4\n" + c.section);
        shader_internal s("bad.nsh");
        // The handle is still in scope, so the checks below show that the failed load itself
        // cleaned up and not the handle's destructor.
        EXPECT_TRUE(s.empty());
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_TRUE(log.contains("unable to load scene resource: unknown format or invalid data in bad.nsh\n"));
        // The bone-data writer that the texture line prepared goes with the failed load.
        EXPECT_FALSE(zuk_scene::shader_data_texture::get().is_ready());
        EXPECT_EQ(api.alive_count(), 0);
    }
}

TEST_F(shader_description_test, a_failed_load_keeps_the_bone_writer_of_a_loaded_shader)
{
    // The bone texture line makes the load prepare the shared writer, which both descriptions
    // below then use.
    const std::string code = "@all\nuniform sampler2D bone_rot;\n"
                             "@vertex\nvoid main(){gl_Position=texture2D(bone_rot,vec2(0.0));}\n"
                             "@fragment\nvoid main(){gl_FragColor=vec4(1.0);}\n"
                             "@predefined bone_rot \"zuk bones rot texture\" = 4\n";
    files.add("skin.nsh", code);
    // The same description with a bad last line, so it gets as far as its own bone texture before
    // it fails.
    files.add("bad.nsh", code + "@uniform\n");
    shader_internal skin("skin.nsh");
    ASSERT_FALSE(skin.empty()) << log.text();
    // Taken once the good shader is complete, so it counts the program, the bone texture and the
    // writer's objects.
    const int alive = api.alive_count();
    {
        // The failing handle gets a scope of its own, so that the count after it covers its
        // destruction too.
        shader_internal bad("bad.nsh");
        EXPECT_TRUE(bad.empty());
    }
    EXPECT_TRUE(zuk_scene::shader_data_texture::get().is_ready());
    // An equal count shows both halves: what the failed load made is gone, and what the loaded
    // shader needs is still there.
    EXPECT_EQ(api.alive_count(), alive);
    skin.unload(); // the last shader takes the writer along
    EXPECT_EQ(api.alive_count(), 0);
}

TEST_F(shader_description_test, bone_counts_beyond_an_int_fail_the_load)
{
    // The values lie beyond an int on either side: 2147483648 is just one too many, and 1e30 would
    // not fit 64 bits either. Cut down to 32 bits, 6444444444 would turn negative and -6444444444
    // would become a positive count, so the sign alone cannot tell a bad count.
    for (const char *count : {"6444444444", "-6444444444", "2147483648", "1e30"}) {
        SCOPED_TRACE(count);
        log.clear();
        files.add("bones.nsh", std::string("@all\nuniform sampler2D bone_pos;\n"
                                           "@vertex\nvoid main(){gl_Position=texture2D(bone_pos,vec2(0.0));}\n"
                                           "@fragment\nvoid main(){gl_FragColor=vec4(1.0);}\n"
                                           "@predefined bone_pos \"zuk bones pos texture\" = ") +
                                   count + "\n");
        shader_internal s("bones.nsh");
        EXPECT_TRUE(s.empty());
        // The count is quoted as it was written in the description, not as a converted number.
        EXPECT_TRUE(log.contains(std::string("unable to load shader bone_pos: invalid bone count ") + count + "\n"))
            << log.text();
        EXPECT_EQ(api.alive_count(), 0);
    }
}

TEST_F(shader_description_test, both_stages_are_required)
{
    files.add("f.nsh", "@fragment\nvoid main(){}\n");
    files.add("v.nsh", "@vertex\nvoid main(){}\n");
    // Either stage alone is refused, and the message names the stage that is missing. Both loads
    // write to the same log, which is why the messages can be checked together at the end.
    shader_internal f("f.nsh"), v("v.nsh");
    EXPECT_TRUE(f.empty());
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(log.contains("scene shader load error: empty vertex shader in f.nsh\n"));
    EXPECT_TRUE(log.contains("scene shader load error: empty pixel shader in v.nsh\n"));
}

TEST_F(shader_description_test, bone_texture_semantics_make_nearest_float_textures)
{
    // Declares bone_pos before bone_rot, while the @predefined lines below name them in the
    // opposite order; the sampler indices checked at the end follow the declarations.
    files.add("skin.nsh", "@all\nuniform sampler2D bone_pos;\nuniform sampler2D bone_rot;\n"
                          "@vertex\nvoid main(){gl_Position=texture2D(bone_pos,vec2(0.0))+texture2D(bone_rot,vec2(0.0));}\n"
                          "@fragment\nvoid main(){gl_FragColor=vec4(1.0);}\n"
                          "@predefined bone_rot \"zuk bones rot texture\" = 64\n"
                          "@predefined bone_pos \"zuk bones pos texture\" = 10\n"
                          "@predefined bone_pos \"zuk bones pos transform texture\" = 40\n");
    shader_internal skin("skin.nsh");
    ASSERT_FALSE(skin.empty()) << log.text();
    const shared_shader &s = *skin.get();
    ASSERT_NE(s.bones_textures, nullptr);
    EXPECT_EQ(s.bones_textures->rotations_count, 64);
    EXPECT_EQ(s.bones_textures->rotations.width, 64u);
    // Rotations need four floats per texel and positions three, hence the two formats.
    EXPECT_EQ(s.bones_textures->rotations.format, zuk_render::texture_format::color_rgba32f);
    // The later line decides the width of the shared positions texture.
    EXPECT_EQ(s.bones_textures->positions_count, 40);
    EXPECT_EQ(s.bones_textures->positions.width, 40u);
    EXPECT_EQ(s.bones_textures->positions.height, 1u);
    EXPECT_EQ(s.bones_textures->positions.format, zuk_render::texture_format::color_rgb32f);

    // The handle picks the filter calls for this texture out of all those recorded.
    const int rotations = s.bones_textures->rotations.handle;
    bool nearest = false;
    for (const auto &c : api.calls)
        if (c.name == "set_texture_filter" && c.args[0] == rotations)
            nearest = c.args[1] == zuk_render::filter_nearest && c.args[2] == zuk_render::filter_nearest &&
                      c.args[3] == zuk_render::filter_nearest;
    EXPECT_TRUE(nearest);

    // Texture semantics record sampler indices, without a transform.
    ASSERT_EQ(s.predefined.size(), 3u);
    EXPECT_EQ(s.predefined[0].semantic, zuk_scene::semantic_bones_pos_texture);
    EXPECT_EQ(s.predefined[0].index, 0);
    // The rotation line comes first in the description yet its entry is the last, so entries do
    // not follow the order of the file.
    EXPECT_EQ(s.predefined[2].semantic, zuk_scene::semantic_bones_rot_texture);
    EXPECT_EQ(s.predefined[2].index, 1);

    skin.release();
    zuk_scene::shader_data_texture::get().release(); // prepared by the texture semantics
    EXPECT_EQ(api.alive_count(), 0);
}

// Names of any length in files that name them many times: a file spelled with a 40 KB folder
// that includes another 600 times (each include resolved, each warning quoting both names),
// the same with 600 distinct spellings, and 600 unknown tags in it. Each include and each
// warning costs the same whatever the length of the names: all the load allocates, freed or
// not, stays within 16 times its bytes and 2 MiB, where copying the names for every include
// made over 100 MB, and no warning kept quotes more than the bounded pieces.
TEST_F(shader_description_test, long_names_named_many_times_cost_no_more_than_short_ones)
{
    const std::string stages = "@vertex\nvoid main(){gl_Position=vec4(0.0);}\n"
                               "@fragment\nvoid main(){gl_FragColor=vec4(1.0);}\n";
    // Far longer than any piece a warning may quote, so a name copied whole for each include would
    // dominate the total.
    const std::string long_folder(40000, 'a');
    std::string same, distinct, tags = "@include 2.nsh\n";
    for (int i = 0; i < 600; ++i) {
        same += "@include 2.nsh\n";
        // The spellings all differ as text but resolve to the same 2.nsh, so they can be matched
        // only after the path is resolved.
        distinct += "@include d" + std::to_string(i) + "/../2.nsh\n";
        // Unknown tags, each with its own name, so each gives a warning with a text of its own.
        tags += "@t" + std::to_string(i) + "\n";
    }
    const struct {
        const char *what;
        std::string included; // by shaders/<40 KB>/../1.nsh, which shaders/0.nsh includes
        const char *warning;  // a warning the load gives, as quoted
    } cases[] = {
        {"one file included 600 times", same, "included again in shaders/aaaa"},
        {"one file under 600 spellings", distinct, "/../d599/../2.nsh included again in shaders/aaaa"},
        {"600 unknown tags", tags, "scene shader load warning: unsupported shader tag @t599 in shaders/aaaa"},
    };
    const std::string main_text = "@include " + long_folder + "/../1.nsh\n";
    // The long name stands only in this one include line; the files below it inherit the folder
    // and with it the length.
    files.add("shaders/0.nsh", main_text);
    // Names are served as written: the first spelling of each is the one read.
    files.add("shaders/" + long_folder + "/../2.nsh", stages);
    // The case with distinct spellings asks for d0 first, so that spelling has to exist; the other
    // 599 need no file, because the include is already known by its resolved name.
    files.add("shaders/" + long_folder + "/../d0/../2.nsh", stages);
    // Room for four pieces at their longest, with a hundred characters for the fixed words around
    // them.
    const size_t most_quoted = 4 * (zuk_log::warning_ostream::max_piece + 3) + 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        files.add("shaders/" + long_folder + "/../1.nsh", c.included);
        // Both the count of entries and their texts are checked below, so those of the previous
        // case must not remain.
        zuk_log::get_warnings_registry() = zuk_log::warnings_registry();
        shader_internal s;
        uint64_t allocated = 0;
        {
            test_support::alloc_meter meter;
            // The log may hold the 40 KB names, so a failure prints only its beginning.
            EXPECT_TRUE(s.load("shaders/0.nsh")) << log.text().substr(0, 2000);
            // The sum of all allocations and not the peak: a name copied and freed for each
            // include would hardly raise the peak but would add up here.
            allocated = meter.allocated();
        }
        // For the first case about 40 KB of main text and 600 * 15 = 9000 bytes of includes, so
        // the limit is roughly 0.8 MB plus the fixed 2 MiB.
        const uint64_t given = main_text.size() + c.included.size() + stages.size();
        EXPECT_LE(allocated, 16 * given + (uint64_t(2) << 20)) << given << " bytes given";
        const auto &entries = zuk_log::get_warnings_registry().get_entries();
        EXPECT_GE(entries.size(), 1u);
        bool seen = false;
        // Checks the length of every entry on the way to the expected warning, so the loop does
        // not stop when it is found.
        for (const auto &entry : entries) {
            EXPECT_LE(entry.text.size(), most_quoted);
            seen = seen || entry.text.find(c.warning) != std::string::npos;
        }
        EXPECT_TRUE(seen) << entries.front().text;
        // Had the list filled up, later warnings would be missing from it and their length would
        // go unchecked.
        EXPECT_FALSE(log.contains("the warning list is full"));
        s.release();
    }
    // Leaves an empty registry, so the hundreds of warnings given here do not reach tests that run
    // later.
    zuk_log::get_warnings_registry() = zuk_log::warnings_registry();
}

// Names are matched exactly, case included; anything else, null among it, gives 0, so a misspelt
// transform is not an error.
TEST(shader_transform_kind, names)
{
    EXPECT_EQ(zuk_scene::parse_transform_kind("local_rot"), 2);
    EXPECT_EQ(zuk_scene::parse_transform_kind("local"), 1);
    EXPECT_EQ(zuk_scene::parse_transform_kind("Local"), 0);
    EXPECT_EQ(zuk_scene::parse_transform_kind(""), 0);
    EXPECT_EQ(zuk_scene::parse_transform_kind(nullptr), 0);
}

} // namespace
