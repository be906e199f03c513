#pragma once
// The process-wide projection and model-view matrices that every draw copies into
// the current render state.

#include "engine/math/mat4.h"

namespace zuk_render {

class transform {
public:
    // The process-wide instance, made on first use.
    static transform &get();
    static void set_projection_matrix(const zuk_math::mat4 &matrix);
    // The camera, the model transform and the drawing code load this before their draws.
    static void set_modelview_matrix(const zuk_math::mat4 &matrix);

    zuk_math::mat4 projection;
    zuk_math::mat4 modelview;
    // Raised whenever the model-view matrix is loaded; readers clear it once they
    // have taken the new orientation into account.
    bool orientation_changed = false;
};

} // namespace zuk_render
