#pragma once
// Axis-aligned box as centre and half extents.

#include "engine/math/vec3.h"

namespace zuk_math {

struct aabb {
    vec3 origin; // centre
    vec3 delta;  // half extents

    aabb() = default;
    aabb(const vec3 &origin_, const vec3 &delta_) : origin(origin_), delta(delta_) {}
};

} // namespace zuk_math
