// Scene resources loaded through their caches with each allocation of the load refused in
// turn: textures of every reader, a shader description with an include, a post-process
// description. Each refused load fails without ending the program, gives back every byte,
// leaves no cache entry and no back-end object, and the next load of the name starts afresh.

#include "engine/render/current_state.h"
#include "engine/scene/postprocess.h"
#include "engine/scene/shader_internal.h"
#include "engine/scene/texture.h"
#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/fixtures/dds_writer.h"
#include "tests/fixtures/ktx_writer.h"
#include "tests/fixtures/tga_writer.h"
#include "tests/fixtures/zuk_meta_writer.h"
#include "tests/support/capture_log.h"
#include "tests/support/fail_injection.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using zuk_scene::postprocess;
using zuk_scene::shader_internal;
using zuk_scene::texture_internal;

// Finds a picture of the formats tests beside this folder. The cut is by length, not content: the
// ten characters of "scene/data" go and "formats/data/" follows, so the macro has to end in
// exactly that, with no slash after it.
std::string image_file(const std::string &name)
{
    std::string folder = KESTRUNE_TEST_DATA; // .../tests/engine/scene/data
    folder.resize(folder.size() - std::string("scene/data").size());
    return test_support::read_file(folder + "formats/data/" + name);
}

// Image type 2 is uncompressed true colour. The caller supplies w * h * 4 bytes of pixels; the
// length is not checked here.
std::string uncompressed_tga(uint16_t w, uint16_t h, const std::string &pixels)
{
    return fixtures::tga_image(2, w, h, 32, 0).bytes() + pixels;
}

// Run-length packets that cross rows, a repeat and a raw one in turn.
std::string run_length_tga(uint16_t side)
{
    // Image type 10 is run-length true colour. For side 40 there are 1600 pixels: fifteen rounds
    // of 100 repeated and one raw leave 85, which a last repeat packet takes. A run of 100 spans
    // two and a half rows of 40.
    std::string file = fixtures::tga_image(10, side, side, 32, 0).bytes();
    // The cast comes before the product so that a large side multiplies as unsigned and not as
    // int.
    for (uint32_t left = uint32_t(side) * side; left;) {
        const uint32_t n = left < 100 ? left : 100;
        // The top bit marks a repeat packet and the low seven hold the count less one: 100 pixels
        // give 0x80 | 99 = 0xE3. Capping n at 100 keeps the count within those bits.
        file += char(0x80 | (n - 1));
        file += std::string("\x10\x20\x30\x40", 4);
        left -= n;
        // The raw pixel is written only while one is left; otherwise --left would wrap below zero
        // and the loop would run on.
        if (left) {
            // A header of zero is a raw packet of one pixel.
            file += char(0);
            file += std::string("\x01\x02\x03\x04", 4);
            --left;
        }
    }
    return file;
}

std::string ktx_rgba(uint32_t side)
{
    fixtures::ktx_image image;
    image.gl_format = 0x1908; // RGBA
    image.gl_internal_format = 0x8058;
    image.width = side;
    image.height = side;
    // Two levels of four-byte pixels, the second at half the side: for side 16 that is 1024 bytes,
    // then 8 * 8 * 4 = 256.
    image.levels = {std::string(side * side * 4, '\x55'), std::string(side * side, '\x66')};
    std::string file = image.bytes();
    if (file.size() < 128)
        file.resize(128, '\0');
    return file;
}

// Asks the manager of the given resource type, so one check serves textures, shaders and
// post-process descriptions. It counts names, so an entry that a refused load left behind shows up
// even if its payload is empty.
template <class T> bool nothing_cached()
{
    return T::get_resources_manager().get_table().names_count() == 0;
}

class refused_scene_load : public scene_test::capturing_scene_test {
protected:
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        // The render state is shared by the whole program; resetting it before and after keeps
        // handles bound in one test out of the next.
        zuk_render::reset_current_state();
    }
    void TearDown() override
    {
        zuk_render::reset_current_state();
        capturing_scene_test::TearDown();
    }
    // The back end holds no object the test did not make.
    bool back_end_clean() const { return api.alive_count() == 0; }

    test_support::capture_log log;
};

TEST_F(refused_scene_load, every_texture_reader_fails_whole)
{
    const std::string pot = uncompressed_tga(8, 8, std::string(8 * 8 * 4, '\x40'));
    struct texture_case {
        const char *name;
        std::string bytes;
        // When set, the back end reports the three block formats as unsupported for this case.
        bool decode_blocks = false;
    } cases[] = {
        {"raw.tga", pot},
        {"rle.tga", run_length_tga(40)},
        {"meta.tga", pot + fixtures::zuk_meta_appendix({{"zuk_wrap_s", "mirror"}, {"zuk_aniso", "8"}})},
        {"topright32_rle.tga", image_file("topright32_rle.tga")},
        {"dxt1.dds", image_file("dxt1.dds")},
        {"dxt5.dds", image_file("dxt5.dds"), true},
        {"levels.ktx", ktx_rgba(16)},
    };
    for (const texture_case &c : cases) {
        SCOPED_TRACE(c.name);
        files.add(c.name, c.bytes);
        // Written for every case and not just for the one that differs, because the back end keeps
        // the flags: levels.ktx runs after dxt5.dds has switched them off.
        for (auto format : {zuk_render::texture_format::dxt1, zuk_render::texture_format::dxt3,
                            zuk_render::texture_format::dxt5})
            api.supported_formats[static_cast<int>(format)] = !c.decode_blocks;
        const auto result = test_support::fail_each_allocation(
            [&] {
                // The handle lives inside the attempt, so a load that succeeds is released before
                // the cache and the back end are checked for leftovers.
                texture_internal t;
                const bool ok = t.load(c.name);
                EXPECT_TRUE(ok || t.empty());
                return ok && !t.empty();
            },
            [&] { return nothing_cached<texture_internal>() && back_end_clean(); }, [] {});
        // Guards against a run that proves nothing because hardly any allocation was refused.
        EXPECT_GT(result.tried, 3u);
        EXPECT_TRUE(nothing_cached<texture_internal>());
        api.clear_calls();
    }
}

TEST_F(refused_scene_load, a_shader_description_with_an_include_fails_whole)
{
    // One line for each kind of tag, so that refusals strike the include, the sampler, the
    // defaults, the predefined values and the procedural array alike. The tint that both stages
    // read comes from the include.
    files.add("shaders/sky.nsh", "@vertex\nuniform vec3 cam;\n@include common.glsl\n@vertex\n"
                                 "uniform vec4 waves[8];\nvoid main(){gl_Position=vec4(cam,1.0)+waves[0]+tint;}\n"
                                 "@fragment\nuniform sampler2D sky_tex;\n"
                                 "void main(){gl_FragColor=texture2D(sky_tex,vec2(0.0))*tint;}\n"
                                 "@sampler sky_tex diffuse\n@uniform tint color : local = 1, 0.5\n"
                                 "@predefined cam \"zuk camera position\" : local_rot\n"
                                 "@procedural waves = vec4(i, count, 0, 1)\n");
    // The @all section puts tint into the vertex and the fragment code.
    files.add("shaders/common.glsl", "@all\nuniform vec4 tint;\n");
    const auto result = test_support::fail_each_allocation(
        [&] {
            // The constructor loads and returns nothing, so empty() is what tells a refused load
            // from a good one.
            shader_internal s("shaders/sky.nsh");
            return !s.empty();
        },
        [&] { return nothing_cached<shader_internal>() && back_end_clean(); }, [] {});
    EXPECT_GT(result.tried, 10u);
}

TEST_F(refused_scene_load, a_post_process_description_fails_whole)
{
    files.add("quad.nsh", "@vertex\nvoid main(){gl_Position=gl_Vertex;}\n"
                          "@fragment\nuniform sampler2D src;\nvoid main(){gl_FragColor=texture2D(src,vec2(0.5));}\n"
                          "@sampler src diffuse\n");
    // Two pixels of four bytes each, hence the 8.
    files.add("images/noise.tga", uncompressed_tga(2, 1, std::string(8, '\x11')));
    // Uses the shader and the image added above, so this load runs nested loads of other resource
    // types.
    files.add("pp.txt", "@target main\ncolor = main_color\ndepth = main_depth\n"
                        "@texture noise\nimages/noise.tga\n"
                        "@procedural_texture ramp\nwidth = 2\nheight = 2\nfunction = vec4(x / (width - 1), y, 0.5, 1)\n"
                        "@if hdr\n@set_target main\n@endif\n@clear\n@draw_scene opaque\nlocation,objects\n"
                        "@set_target nowhere\n@set_shader quad.nsh\n@set_texture diffuse\nmain_color\n@draw_quad\n");
    // Only the post-process cache is asked directly; a nested shader or texture still held would
    // show as a live back-end object.
    const auto result = test_support::fail_each_allocation(
        [&] {
            postprocess pp;
            pp.resize(800, 600);
            const bool ok = pp.load("pp.txt");
            // A failed load must leave no half-built payload behind the handle.
            EXPECT_TRUE(ok || pp.get() == nullptr);
            return ok;
        },
        [&] { return nothing_cached<postprocess>() && back_end_clean(); }, [] {},
        // The image texture is a load of its own that the description goes on without.
        test_support::fail_injection_limits{.may_succeed_refused = true});
    EXPECT_GT(result.tried, 10u);
}

} // namespace
