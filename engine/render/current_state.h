#pragma once
// The current render state: one process-wide render_state that the render objects,
// materials and post-processing fill and that every draw hands to the back end,
// with the values describing the bound vbo and the defaults new textures take.
// Game thread only; nothing guards them.

#include "engine/render/render_state.h"

namespace zuk_render {

render_state &get_current_state();

// What vbo::bind last wrote: the sizes vbo::draw checks its range against.
struct bound_vbo_values {
    int vertex_count = 0;
    int index_count = 0;
    element_type element = element_type::triangles;
};
bound_vbo_values &get_bound_vbo();

// Filters and anisotropy a texture takes when it is built; loaders change them
// around their own loads and restore them.
struct texture_defaults {
    int min_filter = 1;
    int mag_filter = 1;
    int mip_filter = 1;
    int anisotropy = 0;
};
texture_defaults &get_texture_defaults();

// Puts the current state, the bound-vbo values, the texture defaults and the
// transform back to their start values.
void reset_current_state();

} // namespace zuk_render
