#pragma once
// The collision shape of a placed map object: triangles in packets of four, tested against
// segments from the front side of each triangle only.

#include "engine/math/vec3.h"

#include <cstddef>
#include <vector>

namespace phys {

// Four vectors as three runs of four floats: x of lanes 0..3, then y, then z.
struct simd_vec3x4 {
    float x[4] = {};
    float y[4] = {};
    float z[4] = {};
};

// Four triangles: first corner, the two edge vectors, and the plane normal (their cross product).
struct alignas(16) collision_packet {
    simd_vec3x4 p0;
    simd_vec3x4 q1;
    simd_vec3x4 q2;
    simd_vec3x4 n;
};
static_assert(sizeof(collision_packet) == 192, "packets are stored as they lie in the file");

class collision_mesh {
public:
    // Fills the mesh from a "COLH" chunk; the chunk's last group wins. Always true.
    bool load(const void *data, size_t size);
    // Whether the segment crosses a triangle from its front (the side its normal faces).
    bool test_segment(const zuk_math::vec3 &start, const zuk_math::vec3 &end) const;
    // As test_segment; `fraction` becomes the smallest crossing parameter in (0, 1), else 1.
    bool trace(const zuk_math::vec3 &start, const zuk_math::vec3 &end, float &fraction) const;

    // In the mesh's own frame.
    zuk_math::vec3 box_origin;
    zuk_math::vec3 box_delta;
    std::vector<std::vector<collision_packet>> lists;
};

} // namespace phys
