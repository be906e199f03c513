// The terrain part's release, the map parts' shared buffer, and the per-tree values the land
// build computes: the packed vertex value and the ground height under a tree.

#include "renderer/location_terrain.h"

#include <algorithm>
#include <cmath>

namespace renderer {

std::shared_ptr<zuk_render::vbo> map_part::make_vertex_buffer()
{
    return std::shared_ptr<zuk_render::vbo>(new zuk_render::vbo, [](zuk_render::vbo *buffer) {
        buffer->release();
        delete buffer;
    });
}

void location_terrain::release()
{
    opaque_parts.clear();
    transparent_parts.clear();
    map_parts_material.release();
    trees_material.release();
    up.free();
    land_material.release();
    // With "color" gone the next land build makes the map-part pass and its holders anew.
    color.free();
    diffuse.free();
    specular.free();
    transform.free();
    right.free();
    land.release();
    trees.release();
    land_quads.clear();
}

float pack_tree_value(float ground_height, int kind, int corner)
{
    // 10000 x 13.1072 is 131072, one past 17 bits: the cap keeps the value below 2^24, where
    // every integer is exact as a float.
    const double height = ground_height > 0 ? std::min(static_cast<double>(ground_height), 10000.0) : 0.0;
    const std::int32_t h = std::min(static_cast<std::int32_t>(height * 13.1072), std::int32_t(131071));
    corner &= 3;
    const std::int32_t t = std::clamp(kind, 0, max_tree_kinds - 1) + (corner >> 1);
    return static_cast<float>(h * 128 + t * 4 + corner);
}

float tree_ground_height(const location_tiles &tiles, int row, int column, float x, float z)
{
    const std::int64_t quad_frags = tiles.quad_frags;
    const std::int64_t subfrags = tiles.subfrags;
    const std::int64_t cells = quad_frags * subfrags; // cells along a quad side
    const std::int64_t stride = cells + 1;
    const double half = static_cast<double>(quad_frags) * tiles.quad_size * 8;
    // A quad_size below subfrags leaves cells of no width: look up as if they were one unit.
    const std::int64_t cell = std::max<std::int64_t>(tiles.quad_size / tiles.subfrags, 1);

    // One axis: the sample column inside the quad and the fraction towards the next one. Trees
    // outside their quad (or at positions no number can hold) read the quad's nearest edge.
    auto locate = [&](float world, int quad, std::int64_t &sample, float &fraction) {
        const float w = world + static_cast<float>(half);
        const double limit = 2 * half;
        const double clamped = w > 0 ? std::min(static_cast<double>(w), limit) : 0.0;
        const std::int64_t i = static_cast<std::int64_t>(clamped) / cell;
        fraction = w / static_cast<float>(cell) - static_cast<float>(i);
        sample = i - cells * quad;
        if (sample < 0) {
            sample = 0;
            fraction = 0;
        } else if (sample > cells - 1) {
            sample = cells - 1;
            fraction = 1;
        }
        if (!(fraction >= 0))
            fraction = 0;
        fraction = std::min(fraction, 1.0f);
    };
    std::int64_t sx = 0, sz = 0;
    float fx = 0, fz = 0;
    locate(x, column, sx, fx);
    locate(z, row, sz, fz);

    const int q = row * land_quads_per_side + column;
    const std::int64_t first = tiles.height_block[static_cast<std::size_t>(q)] * stride * stride + sz * stride + sx;
    auto at = [&](std::int64_t i) {
        return i >= 0 && i < static_cast<std::int64_t>(tiles.heights.size()) ? tiles.heights[static_cast<std::size_t>(i)]
                                                                              : 0.0f;
    };
    const float h00 = at(first), h10 = at(first + 1), h01 = at(first + stride), h11 = at(first + stride + 1);
    return (1 - fz) * ((1 - fx) * h00 + fx * h10) + fz * ((1 - fx) * h01 + fx * h11);
}

} // namespace renderer
