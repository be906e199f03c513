// .nsh descriptions compiled by Mesa: defaults and procedural arrays reach the
// program, included code compiles in place, bone-data float textures exist.

#include "engine/render/render_api.h"
#include "engine/scene/shader_internal.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/support/capture_log.h"

namespace {

using render_gl_test::rgba;

// Draws directly with the program and uniform buffer of a loaded description, without a material
// or the current state, so the pixel shows just what loading has put there.
class scene_shader_gl : public scene_gl_test::scene_gl_test {
protected:
    rgba draw_pixel(const zuk_scene::shared_shader &s)
    {
        const render_gl_test::color_target t = make_target(1, 1);
        // The clear leaves alpha 0 while the expected colours have alpha 255, so a draw that
        // produces nothing is noticed.
        api.clear(viewport_of(t, 0, 0, 0, 0), true, false, false);
        zuk_render::render_state state = quad_state_for(t, s.shader.program);
        // The default values are held in the uniform buffer, so naming the program alone would not
        // bring them into the draw.
        state.uniform_buffer = s.shader.uniform_buffer;
        api.draw(state);
        return pixel(read(t), 1, 0, 0);
    }

    test_support::capture_log log;
};

TEST_F(scene_shader_gl, defaults_and_procedural_arrays_reach_the_program)
{
    // The procedural line is evaluated once per array element: with count 4, i / 3 gives 0, 1/3,
    // 2/3 and 1. The shader packs three of the elements and the tint into one pixel, so a single
    // probe checks them all.
    files.add("shaders/ramp.nsh",
              "@include lib/common.glsl\n"
              "@vertex\n"
              "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n"
              "@fragment\n"
              "uniform vec4 ramp[4];\n"
              "void main() { gl_FragColor = vec4(tint.r, ramp[2].r, ramp[3].r, ramp[1].a); }\n"
              "@uniform tint color = 0.25, 0.5, 0.75, 1\n"
              "@procedural ramp = vec4(i / (count - 1), 0, 0, 1)\n");
    // The include path is resolved from the folder of the including file: "lib/common.glsl" is
    // found under "shaders/". The tint used above is declared only here.
    files.add("shaders/lib/common.glsl", "@fragment\nuniform vec4 tint;\n");
    zuk_scene::shader_internal s("shaders/ramp.nsh");
    ASSERT_FALSE(s.empty()) << log.text();
    ASSERT_GE(s.get()->shader.program, 0);
    // The described uniform has to point at the slot the linked program reports for that name, or
    // its values would go elsewhere.
    EXPECT_EQ(s.get()->uniforms[0].index, s.get()->shader.get_uniform_idx("tint"));
    // tint.r 0.25; ramp[2] = 2/3, ramp[3] = 1.
    EXPECT_TRUE(render_gl_test::near_color(draw_pixel(*s.get()), {64, 170, 255, 255}));
    s.release();
}

TEST_F(scene_shader_gl, compile_errors_fail_the_load)
{
    // Only the vertex stage is broken, by an undeclared name; one failing stage is enough to leave
    // the shader empty.
    files.add("broken.nsh", "@vertex\nvoid main() { gl_Position = nonsense; }\n"
                            "@fragment\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    zuk_scene::shader_internal s("broken.nsh");
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(log.contains("unable to load scene resource: unknown format or invalid data in broken.nsh\n"))
        << log.text();
}

TEST_F(scene_shader_gl, bone_texture_semantics_make_float_textures)
{
    // Both samplers are read but multiplied by 0, so they stay in use without affecting the
    // picture, which is always green. One sits in the vertex stage and one in the fragment stage,
    // with different bone counts.
    files.add("skin.nsh", "@vertex\nuniform sampler2D bones;\n"
                          "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex"
                          " + texture2D(bones, vec2(0.0)) * 0.0; }\n"
                          "@fragment\nuniform sampler2D rots;\n"
                          "void main() { gl_FragColor = texture2D(rots, vec2(0.0)) * 0.0 + vec4(0.0, 1.0, 0.0, 1.0); }\n"
                          "@predefined bones \"zuk bones pos texture\" = 40\n"
                          "@predefined rots \"zuk bones rot texture\" = 64\n");
    zuk_scene::shader_internal s("skin.nsh");
    ASSERT_FALSE(s.empty()) << log.text();
    ASSERT_NE(s.get()->bones_textures, nullptr);
    // A handle of 0 or more means the texture was really made at load time, before any skeleton
    // was set.
    EXPECT_GE(s.get()->bones_textures->positions.handle, 0);
    EXPECT_GE(s.get()->bones_textures->rotations.handle, 0);
    EXPECT_TRUE(render_gl_test::near_color(draw_pixel(*s.get()), {0, 255, 0, 255}));
    s.release();
}

} // namespace
