// One frame drawn through the render objects twice: straight onto OpenGL, and
// recorded on another thread then replayed here, where the context lives. Both
// must give the same pixels.

#include "gl_test_fixture.h"

#include "engine/render/current_state.h"
#include "engine/render/fbo.h"
#include "engine/render/render_api.h"
#include "engine/render/render_buffered.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/render/transform.h"
#include "engine/render/vbo.h"

#include <thread>

namespace render_gl_test {
namespace {

// The OpenGL back end, noting the real handle of every texture it makes (its state
// lives in the module, so this shares it with the process-wide instance).
class noting_opengl : public render_opengl {
public:
    int create_texture(const void *data, int width, int height, const texture_format &format, int mips) override
    {
        const int handle = render_opengl::create_texture(data, width, height, format, mips);
        textures.push_back(handle);
        return handle;
    }
    std::vector<int> textures;
};

struct scene_objects {
    texture color;
    texture checker;
    fbo target;
    shader flat;
    shader textured;
    vbo left, top_right, bottom_right;

    void release()
    {
        get_render_api()->remove_target(target.target);
        color.release();
        checker.release();
        flat.release();
        textured.release();
        left.release();
        top_right.release();
        bottom_right.release();
    }
};

bool make_quad(vbo &v, float x0, float y0, float x1, float y1)
{
    const float vertices[] = {x0, y0, 0, 0, x1, y0, 1, 0, x1, y1, 1, 1, x0, y0, 0, 0, x1, y1, 1, 1, x0, y1, 0, 1};
    v.set_vertex_pos(0, 2);
    v.set_tc(0, 8, 2);
    return v.set_vertex_data(vertices, 16, 6);
}

// A 16x16 target cleared dark blue; its left half a 2x2 checker texture drawn with
// nearest filtering, the right half red above and green below from one flat shader
// whose colour changes between the draws.
bool draw_scene(scene_objects &o)
{
    reset_current_state();
    render_api_interface *api = get_render_api();
    bool ok = o.color.build_texture_2d(nullptr, 16, 16, texture_format::color_rgba, 0);
    const std::uint8_t checker[4 * 4] = {255, 255, 0, 255, 0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255};
    get_texture_defaults() = {filter_nearest, filter_nearest, filter_nearest, 0};
    ok = o.checker.build_texture_2d(checker, 2, 2, texture_format::color_rgba, -1) && ok;
    get_texture_defaults() = texture_defaults{};
    ok = o.flat.add_program(0, "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }") && ok;
    ok = o.flat.add_program(1, "uniform vec4 color;\nvoid main() { gl_FragColor = color; }") && ok;
    ok = o.textured.add_program(0, "void main() { gl_TexCoord[0] = gl_MultiTexCoord0;\n"
                                   "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }") &&
         ok;
    ok = o.textured.add_program(1, "uniform sampler2D tex;\n"
                                   "void main() { gl_FragColor = texture2D(tex, gl_TexCoord[0].xy); }") &&
         ok;
    ok = make_quad(o.left, -1, -1, 0, 1) && make_quad(o.top_right, 0, 0, 1, 1) &&
         make_quad(o.bottom_right, 0, -1, 1, 0) && ok;

    o.target.set_color_target(o.color, 1);
    o.target.bind();
    render_state &state = get_current_state();
    state.viewport.width = state.viewport.height = 16;
    state.viewport.clear_color[2] = 0.5f;
    state.viewport.clear_color[3] = 1;
    state.depth_test = 0;
    api->clear(state.viewport, true, true, false);
    transform::set_modelview_matrix(zuk_math::mat4{});
    transform::set_projection_matrix(zuk_math::mat4{});

    state.shader = o.textured.program;
    state.uniform_buffer = o.textured.uniform_buffer;
    state.textures[o.textured.get_sampler_idx("tex")] = o.checker.handle;
    o.left.bind();
    vbo::draw(0, 6, element_type::triangles, 1);

    state.shader = o.flat.program;
    state.uniform_buffer = o.flat.uniform_buffer;
    const float red[4] = {1, 0, 0, 1};
    const float green[4] = {0, 1, 0, 1};
    api->set_uniform(o.flat.uniform_buffer, o.flat.get_uniform_idx("color"), red, 4);
    o.top_right.bind();
    vbo::draw(0, 6, element_type::triangles, 1);
    api->set_uniform(o.flat.uniform_buffer, o.flat.get_uniform_idx("color"), green, 4);
    o.bottom_right.bind();
    vbo::draw(0, 6, element_type::triangles, 1);

    fbo().bind(); // back to the window, resolving the target
    return ok;
}

class recorder_replay : public gl_test {
protected:
    void TearDown() override
    {
        set_render_api(previous);
        reset_current_state();
        gl_test::TearDown();
    }
    render_api_interface *previous = get_render_api();
};

TEST_F(recorder_replay, a_frame_recorded_on_another_thread_gives_the_pixels_of_drawing_directly)
{
    noting_opengl gl;
    color_target probe;
    probe.width = probe.height = 16;

    // Directly.
    ASSERT_TRUE(set_render_api(&gl));
    scene_objects direct;
    ASSERT_TRUE(draw_scene(direct));
    ASSERT_FALSE(gl.textures.empty());
    probe.texture = gl.textures.front();
    const std::vector<std::uint8_t> expected = read(probe);
    direct.release();
    EXPECT_TRUE(near_color(pixel(expected, 16, 2, 4), {255, 255, 0, 255}));
    EXPECT_TRUE(near_color(pixel(expected, 16, 6, 12), {255, 255, 255, 255}));
    EXPECT_TRUE(near_color(pixel(expected, 16, 12, 12), {255, 0, 0, 255}));
    EXPECT_TRUE(near_color(pixel(expected, 16, 12, 3), {0, 255, 0, 255}));

    // Recorded on a game thread, replayed on this one.
    gl.textures.clear();
    render_buffered recorder(&gl);
    ASSERT_TRUE(set_render_api(&recorder));
    scene_objects recorded;
    bool drawn = false;
    std::thread game([&] {
        drawn = draw_scene(recorded);
        recorder.commit();
    });
    game.join();
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(gl.textures.empty()); // nothing reached GL before the replay
    ASSERT_TRUE(recorder.push());
    recorder.execute();
    ASSERT_FALSE(gl.textures.empty());
    probe.texture = gl.textures.front();
    const std::vector<std::uint8_t> replayed = read(probe);

    ASSERT_EQ(replayed.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (!near_color(pixel(replayed, 16, x, y), pixel(expected, 16, x, y), 1))
                ++differing;
    EXPECT_EQ(differing, 0);

    recorded.release();
    recorder.commit();
    recorder.push();
    recorder.execute();
}

} // namespace
} // namespace render_gl_test
