#pragma once
// Where each attribute sits inside one vertex of a vertex buffer.

#include <cstdint>

namespace zuk_render {

enum class vertex_atrib_type : std::int32_t {
    half_float = 0,
    float32 = 1,
    unsigned_byte = 2, // any other value counts as float32
};

struct vertex_attribute {
    std::uint8_t offset = 0;    // byte offset inside the vertex
    std::uint8_t dimension = 0; // component count; 0 = absent
    std::uint16_t reserved = 0;
    vertex_atrib_type type = vertex_atrib_type::float32;
};

constexpr int max_texcoord_sets = 13;

struct vertex_layout {
    vertex_attribute position{0, 3, 0, vertex_atrib_type::float32};
    vertex_attribute normal;
    vertex_attribute color;
    vertex_attribute texcoord[max_texcoord_sets];
};

static_assert(sizeof(vertex_attribute) == 8, "one attribute record is two 32-bit words");
static_assert(sizeof(vertex_layout) == 16 * sizeof(vertex_attribute), "a layout has 16 attribute records");

} // namespace zuk_render
