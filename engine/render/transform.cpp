/*
 * Keeps one shared pair of matrices behind static setters; of these, only the model-view setter
 * raises orientation_changed.
 */
#include "engine/render/transform.h"

namespace zuk_render {

transform &transform::get()
{
    static transform instance;
    return instance;
}

void transform::set_projection_matrix(const zuk_math::mat4 &matrix) { get().projection = matrix; }

void transform::set_modelview_matrix(const zuk_math::mat4 &matrix)
{
    transform &t = get();
    t.modelview = matrix;
    t.orientation_changed = true;
}

} // namespace zuk_render
