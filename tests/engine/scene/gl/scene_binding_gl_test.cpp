// Scene textures, materials and the bone-data writer on Mesa: files made by ImageMagick
// drawn through loaded textures, a material pass drawing with its parameter and texture,
// a missing texture's placeholder, and bone positions written into a float texture.

#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/skeleton.h"
#include "engine/render/transform.h"
#include "engine/render/vbo.h"
#include "engine/scene/material.h"
#include "engine/scene/shader_binding.h"
#include "engine/scene/texture.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/support/temp_dir.h"

#include <string>

namespace {

using render_gl_test::near_color;
using render_gl_test::rgba;

std::string image_file(const std::string &name)
{
    std::string folder = KESTRUNE_TEST_DATA; // .../tests/engine/scene/gl/data
    // Cuts the tail off the folder, leaving ".../tests/engine/", to which "formats/data/" and the
    // name are added. The configured path has to end in exactly this tail, since only its length
    // is used.
    folder.resize(folder.size() - std::string("scene/gl/data").size());
    return test_support::read_file(folder + "formats/data/" + name);
}

class scene_binding_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        // The quad and the material draw go through the current state and matrices, so both must
        // start from known values. The base SetUp has to come first, as it makes the back end
        // current.
        draw_in_clip_space();
        zuk_scene::init_screen_quad(screen);
    }
    void TearDown() override
    {
        // These hold objects of the current back end and must go before the base fixture restores
        // the previous one. The data texture is shared beyond this fixture, so it would otherwise
        // keep a handle from a back end that is gone.
        screen.release();
        zuk_scene::shader_data_texture::get().release();
        zuk_render::reset_current_state();
        scene_gl_test::TearDown();
    }

    // Draws a texture over a target of its size.
    std::vector<std::uint8_t> show(const zuk_scene::texture_internal &t, int width, int height)
    {
        const render_gl_test::color_target target = make_target(width, height);
        zuk_render::render_state s = quad_state_for(target, textured_shader());
        s.textures[0] = t.get_handle();
        // Target and texture have the same size, so with nearest filtering each pixel shows a
        // single texel unblended and can be compared with the reference.
        api.set_texture_filter(t.get_handle(), zuk_render::filter_nearest, zuk_render::filter_nearest,
                               zuk_render::filter_nearest, 1);
        api.draw(s);
        return read(target);
    }

    static rgba reference(const std::string &pixels, int width, int x, int y)
    {
        // Rows are packed with 4 bytes per pixel. At width 13, pixel (12, 9) starts at byte (9 *
        // 13 + 12) * 4 = 516, the last pixel of the 520 byte image.
        const auto *p = reinterpret_cast<const std::uint8_t *>(pixels.data()) + (y * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    zuk_render::vbo screen;
};

TEST_F(scene_binding_gl, imagemagick_files_draw_as_imagemagick_decodes_them)
{
    // TGA rows arrive bottom first and DDS rows top first, as the files store them:
    // target row 0 shows the TGA's bottom row and the DDS's top row.
    struct file_case {
        const char *name;
        bool bottom_up;
        bool alpha;
    };
    for (const file_case &c : {file_case{"raw24.tga", true, false}, file_case{"rle32.tga", true, true},
                               file_case{"dxt1.dds", false, true}, file_case{"dxt5.dds", false, true},
                               file_case{"bgra32.dds", false, true}}) {
        SCOPED_TRACE(c.name);
        files.add(c.name, image_file(c.name));
        zuk_scene::texture_internal t(c.name);
        ASSERT_FALSE(t.empty());
        ASSERT_GE(t.get_handle(), 0);
        const std::vector<std::uint8_t> shown = show(t, 13, 10);
        const std::string ref = image_file(std::string(c.name) + ".rgba");
        // The four corners and one inner pixel: a flipped or mirrored image would put the wrong
        // corners under the probes.
        for (const auto &[x, y] : {std::pair{0, 0}, std::pair{12, 0}, std::pair{6, 5}, std::pair{0, 9}, std::pair{12, 9}}) {
            // The reference rows run from the top, so for a bottom-up file target row 0 is
            // compared with reference row 9.
            rgba want = reference(ref, 13, x, c.bottom_up ? 9 - y : y);
            // A file without an alpha channel has to draw as opaque, whatever its reference holds.
            if (!c.alpha)
                want.a = 255;
            // The tolerance of 3 per channel leaves room for rounding, which can differ between
            // decoders of compressed blocks.
            EXPECT_TRUE(near_color(pixel(shown, 13, x, y), want, 3)) << x << ", " << y;
        }
    }
}

TEST_F(scene_binding_gl, material_pass_draws_its_texture_times_its_tint)
{
    files.add("tinted.nsh", "@vertex\nvoid main(){gl_TexCoord[0]=gl_MultiTexCoord0;gl_Position=gl_Vertex;}\n"
                            "@fragment\nuniform vec4 tint;uniform sampler2D tex;\n"
                            "void main(){gl_FragColor=texture2D(tex,gl_TexCoord[0].xy)*tint;}\n"
                            "@uniform tint tint = 1, 1, 1, 1\n@sampler tex diffuse\n");
    // A single white texel leaves the tint as the only thing that decides the drawn colour.
    zuk_scene::texture_internal white;
    const std::uint8_t texel[4] = {255, 255, 255, 255};
    ASSERT_TRUE(white.build(texel, 1, 1, zuk_render::texture_format::color_rgba));

    zuk_scene::material_internal m;
    zuk_scene::material_internal::pass &p = m.get_pass(m.add_pass("opaque"));
    p.set_shader(zuk_scene::shader_internal("tinted.nsh"));
    p.depth_test = 0;
    ASSERT_FALSE(p.shader.empty());
    // The parameter is looked up by the name the shader declares, so the pass gets its shader
    // first. Channels 0.5 and 0.25 come out as 128 and 64.
    m.set_param(m.get_param_idx("tint"), zuk_math::vec4(0.5f, 0.25f, 1, 1));
    m.set_texture("diffuse", white);

    const render_gl_test::color_target target = make_target(4, 4);
    api.clear(viewport_of(target), true, false, false);
    // The material pass works on the current state and does not choose a target, so the viewport
    // has to be in place before the draw.
    zuk_render::get_current_state().viewport = viewport_of(target);
    m.set("opaque");
    screen.bind_and_draw();
    // Takes the pass settings back out of the current state, so that the second draw below starts
    // without them.
    m.unset();
    EXPECT_TRUE(near_color(pixel(read(target), 4, 2, 2), {128, 64, 255, 255}));

    // Without a texture the pass draws its red or white placeholder.
    m.set_texture("diffuse", zuk_scene::texture_proxy());
    m.set("opaque");
    screen.bind_and_draw();
    m.unset();
    // The tint applies to the placeholder too: red gives (128, 0, 0) and white gives (128, 64,
    // 255), and either is accepted.
    const rgba shown = pixel(read(target), 4, 1, 1);
    EXPECT_TRUE(near_color(shown, {128, 0, 0, 255}) || near_color(shown, {128, 64, 255, 255}));
}

TEST_F(scene_binding_gl, bone_positions_reach_a_float_texture)
{
    // The number after the semantic is the bone count, 20 here, which matches the skeleton below
    // and the width read back.
    files.add("bones.nsh", "@vertex\nvoid main(){gl_Position=gl_Vertex;}\n"
                           "@fragment\nuniform sampler2D bone_pos;\n"
                           "void main(){gl_FragColor=texture2D(bone_pos,vec2(0.0));}\n"
                           "@predefined bone_pos \"zuk bones pos texture\" = 20\n");
    zuk_scene::shader_internal s("bones.nsh");
    ASSERT_FALSE(s.empty());
    ASSERT_NE(s.get()->bones_textures, nullptr);

    zuk_render::skeleton bones;
    // Each bone has its own position, for example (3, 0.5, -6) for bone 3, so swapped or shifted
    // texels show up. With parent -1 no other bone adds to it.
    for (int i = 0; i < 20; ++i)
        bones.add_bone("b", {float(i), 0.5f, -2.0f * i}, {}, -1);
    zuk_scene::set_current_skeleton(&bones);
    // Setting the shader is what writes the bones into the texture, so the skeleton must be
    // current at this moment. It is cleared right after because the pointer refers to a local
    // object.
    s.set();
    zuk_scene::set_current_skeleton(nullptr);

    const zuk_render::texture &positions = s.get()->bones_textures->positions;
    // Three floats per texel. The filler -99 lies outside the written values, whose lowest is -38,
    // so an unwritten texel cannot match.
    std::vector<float> texels(20 * 3, -99.0f);
    ASSERT_TRUE(api.get_texture_data(positions.handle, 0, 0, 20, 1, texels.data()));
    for (int i = 0; i < 20; ++i) {
        EXPECT_FLOAT_EQ(texels[i * 3], float(i)) << i;
        EXPECT_FLOAT_EQ(texels[i * 3 + 1], 0.5f) << i;
        EXPECT_FLOAT_EQ(texels[i * 3 + 2], -2.0f * i) << i;
    }
    // Filling the texture must not leave a different render target in the current state.
    EXPECT_EQ(zuk_render::get_current_state().viewport.target, -1);
}

} // namespace
