/*
 * Collects the vertex and pixel text of a shader, builds the program through the render API once
 * both are present, and finds its uniforms by name. The stages may come in either order: the first
 * call only stores its text, the second builds. release drops the program but keeps the text, so
 * replacing one stage later rebuilds with the other.
 */
#include "engine/render/shader.h"

#include "engine/log/log.h"
#include "engine/render/current_state.h"
#include "engine/render/render_api.h"

#include <cstring>

namespace zuk_render {

bool shader::add_program(int stage, const char *code)
{
    if (!code || !*code || (stage != 0 && stage != 1)) {
        zuk_log::get_log() << "Unable to add shader program: invalid code\n";
        return false;
    }
    (stage == 0 ? vertex_code : pixel_code) = code;
    if (vertex_code.empty() || pixel_code.empty())
        return true;

    // Frees the previous build first, or its handles would be lost when they are overwritten.
    release();
    render_api_interface *api = get_render_api();
    program = api->create_shader(vertex_code.c_str(), pixel_code.c_str());
    if (program < 0)
        return false;
    uniform_buffer = api->create_uniform_buffer(program);
    const int count = api->get_uniforms_count(program);
    uniforms.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        uniforms.push_back(api->get_uniform(program, i));
    return true;
}

int shader::get_uniform_idx(const char *name) const
{
    if (!name || !*name)
        return -1;
    for (std::size_t i = 0; i < uniforms.size(); ++i)
        if (uniforms[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Returns the rank among samplers only, which matches the texture layers create_shader hands out
// in OpenGL.
int shader::get_sampler_idx(const char *name) const
{
    if (!name || !*name)
        return -1;
    int rank = 0;
    for (const uniform &u : uniforms) {
        if (!is_sampler(u.type))
            continue;
        if (u.name == name)
            return rank;
        ++rank;
    }
    return -1;
}

void shader::release()
{
    render_api_interface *api = get_render_api();
    render_state &state = get_current_state();
    if (program >= 0) {
        // The current state must not keep a handle that is about to be removed.
        if (state.shader == program)
            state.shader = -1;
        api->remove_shader(program);
    }
    if (uniform_buffer >= 0) {
        if (state.uniform_buffer == uniform_buffer)
            state.uniform_buffer = -1;
        api->remove_uniform_buffer(uniform_buffer);
    }
    program = -1;
    uniform_buffer = -1;
    uniforms.clear();
}

} // namespace zuk_render
