/*
 * Keeps three process-wide records as function-local statics, each built on first use, and resets
 * them together with the transform.
 */
#include "engine/render/current_state.h"

#include "engine/render/transform.h"

namespace zuk_render {

render_state &get_current_state()
{
    static render_state state;
    return state;
}

bound_vbo_values &get_bound_vbo()
{
    static bound_vbo_values values;
    return values;
}

texture_defaults &get_texture_defaults()
{
    static texture_defaults defaults;
    return defaults;
}

void reset_current_state()
{
    // Assigning into the objects keeps references from the getters above valid.
    get_current_state() = render_state{};
    get_bound_vbo() = bound_vbo_values{};
    get_texture_defaults() = texture_defaults{};
    transform::get() = transform{};
}

} // namespace zuk_render
