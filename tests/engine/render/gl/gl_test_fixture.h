/*
 * Lets a GL test go from geometry to a checked pixel in a few calls. make_target gives somewhere
 * to draw, state_for or quad_state_for turns it into a render_state, and after api.draw the result
 * passes through read, pixel and near_color. The renderer is one process-wide instance, so SetUp
 * drops its cached state before each test. Handles made by the helpers are noted in the made_
 * lists, which TearDown empties onto the renderer's remove calls.
 */
#pragma once
// Shared set-up of the GL tests: a context, small colour targets, a shader that
// draws clip-space geometry, and pixel probes with a tolerance.

#include "engine/render/render_opengl.h"
#include "tests/support/gl_context.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace render_gl_test {

using namespace zuk_render;

struct rgba {
    int r, g, b, a;
};

// Compares channel by channel, limits included: with tolerance 3, 125 passes for 128 and 124 does
// not. Returning an AssertionResult lets EXPECT_TRUE print both colours on failure.
inline ::testing::AssertionResult near_color(const rgba &actual, const rgba &expected, int tolerance = 3)
{
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.r << ", " << actual.g << ", " << actual.b << ", "
                                         << actual.a << ") expected (" << expected.r << ", " << expected.g << ", "
                                         << expected.b << ", " << expected.a << ")";
}

// A colour texture and the target drawing into it.
struct color_target {
    // -1 stands for no handle; the renderer's create calls also return it when they fail.
    int texture = -1;
    int target = -1;
    int width = 0;
    int height = 0;
};

class gl_test : public ::testing::Test {
protected:
    render_opengl &api = render_opengl::instance();

    void SetUp() override
    {
        std::string why_not;
        // A fatal failure here makes googletest skip the test body but still run TearDown, which
        // then finds empty lists.
        ASSERT_TRUE(test_support::gl_context(&why_not)) << why_not;
        // Earlier tests may have left anything bound.
        api.invalidate_cached_state();
    }

    void TearDown() override
    {
        // Each target goes before the texture it draws into. A handle noted before its creation
        // was checked may be -1 and is passed on as it is.
        for (const color_target &t : made_targets) {
            api.remove_target(t.target);
            api.remove_texture(t.texture);
        }
        for (int b : made_buffers)
            api.remove_vertex_buffer(b);
        for (int s : made_shaders)
            api.remove_shader(s);
    }

    color_target make_target(int width, int height, int samples = 1)
    {
        color_target t;
        t.width = width;
        t.height = height;
        // No pixels are supplied, so a test must clear the target or cover it fully before
        // reading.
        t.texture = api.create_texture(nullptr, width, height, texture_format::color_rgba, 0);
        // create_target takes textures and sides by address with a count, here one of each.
        const cubemap_side side = cubemap_side::whole;
        t.target = api.create_target(width, height, samples, &t.texture, &side, 1, -1);
        made_targets.push_back(t);
        return t;
    }

    viewport_state viewport_of(const color_target &t, float r = 0, float g = 0, float b = 0, float a = 1)
    {
        viewport_state v;
        v.width = t.width;
        v.height = t.height;
        v.target = t.target;
        v.clear_color[0] = r;
        v.clear_color[1] = g;
        v.clear_color[2] = b;
        v.clear_color[3] = a;
        return v;
    }

    // A state drawing into t with identity matrices, depth test off.
    render_state state_for(const color_target &t)
    {
        render_state s;
        s.viewport = viewport_of(t);
        s.depth_test = 0;
        // Steps through 0, 5, 10 and 15, the diagonal of a 4x4 matrix. The other elements keep
        // their initial values, which must be zero for an identity.
        for (int i = 0; i < 16; i += 5) {
            s.modelview[i] = 1;
            s.projection[i] = 1;
        }
        return s;
    }

    // A state drawing `shader` over the whole of t with one quad of six vertices.
    render_state quad_state_for(const color_target &t, int shader)
    {
        render_state s = state_for(t);
        s.shader = shader;
        s.vertex_buffer = quad(-1, -1, 1, 1);
        s.count = 6;
        return s;
    }

    // Flat colour from the uniform "color".
    int flat_shader()
    {
        // "color" is the only uniform listed, so callers set it at index 0.
        const int shader = api.create_shader(
            "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }",
            "uniform vec4 color;\nvoid main() { gl_FragColor = color; }");
        made_shaders.push_back(shader);
        return shader;
    }

    // Samples "tex" at the first texture coordinate set.
    int textured_shader()
    {
        const int shader = api.create_shader(
            "void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }",
            "uniform sampler2D tex;\nvoid main() { gl_FragColor = texture2D(tex, gl_TexCoord[0].xy); }");
        made_shaders.push_back(shader);
        return shader;
    }

    // Two triangles over the rectangle, x, y, u, v per vertex.
    int quad(float x0, float y0, float x1, float y1)
    {
        // Four floats per vertex make the stride of 16, with u, v at byte 8. They run from 0 to 1
        // whatever the size of the rectangle, and v grows with y.
        const float v[] = {x0, y0, 0, 0, x1, y0, 1, 0, x1, y1, 1, 1, x0, y0, 0, 0, x1, y1, 1, 1, x0, y1, 0, 1};
        const int buffer = api.create_vertex_buffer(v, 16, 6, usage_hint::static_draw);
        vertex_layout layout;
        layout.position = {0, 2, 0, vertex_atrib_type::float32};
        layout.texcoord[0] = {8, 2, 0, vertex_atrib_type::float32};
        api.set_vertex_layout(buffer, layout);
        made_buffers.push_back(buffer);
        return buffer;
    }

    std::vector<std::uint8_t> read(const color_target &t)
    {
        // Bytes the read leaves untouched stay at 205, a value no test expects. The check is
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(t.width * t.height * 4), 0xcd);
        EXPECT_TRUE(api.get_texture_data(t.texture, 0, 0, t.width, t.height, pixels.data()));
        return pixels;
    }

    static rgba pixel(const std::vector<std::uint8_t> &pixels, int width, int x, int y)
    {
        // Four bytes per pixel, row by row from the bottom: width 16, x 8, y 2 gives (32 + 8) * 4
        // = 160. x and y must lie inside the image, as nothing checks them.
        const std::size_t i = static_cast<std::size_t>((y * width + x) * 4);
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }

    std::vector<color_target> made_targets;
    std::vector<int> made_buffers;
    std::vector<int> made_shaders;
};

} // namespace render_gl_test
