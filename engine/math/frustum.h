#pragma once
// The six clip planes of a view-projection matrix, for conservative box culling.

#include "engine/math/aabb.h"
#include "engine/math/mat4.h"

namespace zuk_math {

class frustum {
public:
    struct plane {
        vec3 n;     // normal, unit length when it was not degenerate
        vec3 abs_n; // component-wise |n|
        float d = 0;
    };

    // All normals 0: accepts every box.
    frustum() = default;
    explicit frustum(const mat4 &view_projection);

    // False when the box lies wholly behind one plane; may accept a box near a corner.
    bool test_intersect(const aabb &box) const;

    // Right, left, top, bottom, far, near.
    plane planes[6];
};

} // namespace zuk_math
