/*
 * Checks how the renderer compiles shaders, lists their uniforms, stores uniform values and draws
 * instances. Most tests build a small program, set uniforms by their index in the list and judge
 * the outcome by the colour that reaches a target, often a single pixel through draw_pixel. The
 * compile test works on the log instead, and on which handle is given out next. Programs go into
 * made_shaders and the solid textures into a list of their own, both freed in TearDown.
 */
#include "gl_test_fixture.h"

#include "engine/render/gl_functions.h"
#include "tests/support/capture_log.h"

namespace render_gl_test {
namespace {

class shader : public gl_test {
protected:
    // Draws a full-target quad with the shader and reads the one pixel of a 1x1 target.
    rgba draw_pixel(int program, int texture0 = -1, int texture1 = -1)
    {
        const color_target t = make_target(1, 1);
        // Cleared to zero alpha, so a draw that does nothing returns (0, 0, 0, 0) and fails
        // against the opaque colours the tests expect.
        api.clear(viewport_of(t, 0, 0, 0, 0), true, false, false);
        render_state s = quad_state_for(t, program);
        // Texture slots 0 and 1 feed the first and second sampler; the default of -1 leaves a slot
        // without a texture.
        s.textures[0] = texture0;
        s.textures[1] = texture1;
        api.draw(s);
        return pixel(read(t), 1, 0, 0);
    }

    int solid_texture(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        // With a single texel, the colour sampled does not depend on the texture coordinates or
        // the filter.
        const std::uint8_t texel[4] = {r, g, b, 255};
        const int tex = api.create_texture(texel, 1, 1, texture_format::color_rgba, 1);
        made_textures.push_back(tex);
        return tex;
    }

    void TearDown() override
    {
        // The fixture's own clean-up must still be called from here, or targets, buffers and
        // shaders would stay behind. It does not know about made_textures, which are removed
        // afterwards.
        gl_test::TearDown();
        for (int t : made_textures)
            api.remove_texture(t);
    }

    std::vector<int> made_textures;
};

TEST_F(shader, uniform_list_follows_declarations_and_samplers_take_layers_in_order)
{
    // b is declared in both sources and counted once, at its place in the vertex source, which
    // comes first: the list is b, a, c. The trailing comment after the first sampler must not
    // disturb the reading of the declarations.
    const int program = api.create_shader(
        "uniform vec4 b;\n"
        "void main() { gl_TexCoord[0] = gl_MultiTexCoord0 * b.z; gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }",
        "uniform sampler2D a; // first sampler\n"
        "uniform vec4 b;\n"
        "uniform sampler2D c;\n"
        "void main() { gl_FragColor = texture2D(a, gl_TexCoord[0].xy) * b.x + texture2D(c, gl_TexCoord[0].xy) * b.y; }");
    made_shaders.push_back(program);
    ASSERT_GE(program, 0);
    // The engine matrix is fed through the fixed-function stack, not listed; b appears once.
    ASSERT_EQ(api.get_uniforms_count(program), 3);
    EXPECT_EQ(api.get_uniform(program, 0).name, "b");
    EXPECT_EQ(api.get_uniform(program, 1).name, "a");
    EXPECT_EQ(api.get_uniform(program, 2).name, "c");
    EXPECT_EQ(api.get_uniform(program, 2).type, uniform_type::sampler2d);
    // Index 3 is one past the end and must give the invalid type.
    EXPECT_EQ(api.get_uniform(program, 3).type, uniform_type::invalid);

    const int red = solid_texture(255, 0, 0), green = solid_texture(0, 255, 0);
    // b.x weighs sampler a, b.y weighs sampler c, and b.z = 1 keeps the texture coordinates as
    // they are. Since a shows slot 0 and c slot 1, layers are counted over samplers alone, not by
    // the uniform indices 1 and 2.
    const float only_a[4] = {1, 0, 1, 0}, only_c[4] = {0, 1, 1, 0};
    api.set_uniform(program, 0, only_a, 4);
    EXPECT_TRUE(near_color(draw_pixel(program, red, green), {255, 0, 0, 255}));
    api.set_uniform(program, 0, only_c, 4);
    EXPECT_TRUE(near_color(draw_pixel(program, red, green), {0, 255, 0, 255}));
}

TEST_F(shader, counts_are_limited_to_the_uniform_slot)
{
    const int program = api.create_shader(
        "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }",
        "uniform vec3 lights[2];\nuniform float gain;\n"
        "void main() { gl_FragColor = vec4(lights[1] * gain, 1.0); }");
    made_shaders.push_back(program);
    ASSERT_GE(program, 0);
    ASSERT_EQ(api.get_uniforms_count(program), 2);
    EXPECT_EQ(api.get_uniform(program, 0).array_size, 2);

    // A float takes a 4-float slot; the first value counts.
    const float gain[4] = {0.5f, 9, 9, 9};
    // Set before the oversized write below, so that ones spilling over into gain would turn the
    // expected 128 into 255.
    api.set_uniform(program, 1, gain, 4);
    // Six floats: two vec3 elements. Far more than the slot holds is cut to the slot.
    float many[64];
    for (float &f : many)
        f = 1.0f;
    many[3] = 0.0f; // lights[1] = (0, 1, 1)
    api.set_uniform(program, 0, many, 64);
    // lights[1] * gain is (0, 1, 1) * 0.5, or 128 in green and blue.
    EXPECT_TRUE(near_color(draw_pixel(program), {0, 128, 128, 255}, 2));

    const float six[6] = {0, 0, 0, 1, 0, 0};
    api.set_uniform(program, 0, six, 6);
    api.set_uniform(program, 0, six, 6); // unchanged values: nothing to upload
    // The second vec3 is now (1, 0, 0), and half of it gives 128 in red.
    EXPECT_TRUE(near_color(draw_pixel(program), {128, 0, 0, 255}, 2));

    // Indices outside the list and empty counts do nothing.
    api.set_uniform(program, 2, six, 6);
    api.set_uniform(program, -1, six, 6);
    api.set_uniform(program, 0, nullptr, 6);
    api.set_uniform(program, 0, six, 0);
    // A handle that was not given out must be ignored as well; the pixel stays as it was before
    // these calls.
    api.set_uniform(program + 100, 0, six, 6);
    EXPECT_TRUE(near_color(draw_pixel(program), {128, 0, 0, 255}, 2));
}

TEST_F(shader, failed_compile_is_logged_with_the_compiler_log_and_the_handle_reused)
{
    const int first = flat_shader();
    ASSERT_GE(first, 0);
    api.remove_shader(first);
    // The handle is already removed, and the last flat_shader call notes the same number again.
    // Without this, TearDown would remove it twice.
    made_shaders.clear();

    test_support::capture_log log;
    EXPECT_EQ(api.create_shader("void main() { gl_Position = gl_Vertex; }", "void main() { gl_FragColor = nonsense; }"),
              -1);
    EXPECT_TRUE(log.contains("Can't compile pixel shader: \n"));
    // The compiler's own words follow.
    EXPECT_GT(log.text().size(), std::string("Can't compile pixel shader: \n").size() + 5);

    // Emptied before each attempt, so a message can come only from the create_shader call that
    // follows.
    log.clear();
    EXPECT_EQ(api.create_shader("void main() { gl_Position = gl_Vertex }", "void main() { gl_FragColor = vec4(1.0); }"),
              -1);
    EXPECT_TRUE(log.contains("Can't compile vertex shader: \n"));

    log.clear();
    // Each source compiles alone; the varying is vec2 in one and vec3 in the other, so the failure
    // comes at the link step.
    EXPECT_EQ(api.create_shader("varying vec2 v;\nvoid main() { v = vec2(0.0); gl_Position = gl_Vertex; }",
                                "varying vec3 v;\nvoid main() { gl_FragColor = vec4(v, 1.0); }"),
              -1);
    EXPECT_TRUE(log.contains("Can't link shader\n"));

    // The freed handle is still the next one given out, so none of the three failed attempts kept
    // it.
    EXPECT_EQ(flat_shader(), first);
}

TEST_F(shader, instance_id_compiles_after_a_version_line_and_draws_each_instance)
{
    if (!opengl::has_instanced_draw())
        GTEST_SKIP() << "no instanced drawing on this context";
    // Each instance moves the left-half quad right by one half.
    const int program = api.create_shader(
        "#version 120\n"
        "void main() { gl_Position = gl_ModelViewProjectionMatrix * (gl_Vertex + vec4(float(gl_InstanceID), 0.0, 0.0, 0.0)); }",
        "#version 120\nuniform vec4 color;\nvoid main() { gl_FragColor = color; }");
    made_shaders.push_back(program);
    ASSERT_GE(program, 0);
    const float blue[4] = {0, 0, 1, 1};
    api.set_uniform(program, 0, blue, 4);

    const color_target t = make_target(4, 2);
    api.clear(viewport_of(t, 0, 0, 0, 1), true, false, false);
    render_state s = state_for(t);
    s.shader = program;
    // Instance 0 covers columns 0 and 1 of the four, and instance 1, moved by one clip unit,
    // columns 2 and 3. The two probes take one pixel from each.
    s.vertex_buffer = quad(-1, -1, 0, 1);
    s.count = 6;
    s.instances = 2;
    api.draw(s);
    const std::vector<std::uint8_t> p = read(t);
    EXPECT_TRUE(near_color(pixel(p, 4, 0, 0), {0, 0, 255, 255}));
    EXPECT_TRUE(near_color(pixel(p, 4, 3, 1), {0, 0, 255, 255}));
}

TEST_F(shader, instances_add_up_and_without_instanced_drawing_one_is_drawn)
{
    const int program = flat_shader();
    const float quarter[4] = {0.25f, 0.25f, 0.25f, 1};
    api.set_uniform(program, 0, quarter, 4);
    const color_target t = make_target(2, 2);
    api.clear(viewport_of(t, 0, 0, 0, 1), true, false, false);
    render_state s = quad_state_for(t, program);
    s.instances = 4;
    s.blend = 1;
    // With both factors at one, each instance adds its colour to what is there, starting from
    // black.
    s.blend_src = blend_mode::one;
    s.blend_dst = blend_mode::one;
    api.draw(s);
    // Four times 0.25 reaches full white, 255; a single instance leaves 0.25 * 255, about 64.
    const int expected = opengl::has_instanced_draw() ? 255 : 64;
    EXPECT_TRUE(near_color(pixel(read(t), 2, 1, 1), {expected, expected, expected, 255}, 2));
}

TEST_F(shader, uniforms_the_linker_dropped_keep_their_index)
{
    // "unused" is declared but not read, so the linker drops it. It still holds index 0 with the
    // invalid type, which keeps "color" at index 1 as the declarations have it.
    const int program = api.create_shader(
        "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }",
        "uniform vec4 unused;\nuniform vec4 color;\nvoid main() { gl_FragColor = color; }");
    made_shaders.push_back(program);
    ASSERT_EQ(api.get_uniforms_count(program), 2);
    EXPECT_EQ(api.get_uniform(program, 0).type, uniform_type::invalid);
    EXPECT_EQ(api.get_uniform(program, 1).type, uniform_type::vec4);
    const float v[4] = {1, 0, 1, 1};
    api.set_uniform(program, 0, v, 4); // only the cache
    api.set_uniform(program, 1, v, 4);
    EXPECT_TRUE(near_color(draw_pixel(program), {255, 0, 255, 255}));
}

} // namespace
} // namespace render_gl_test
