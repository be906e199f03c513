#pragma once
// The state blocks passed whole to clear, draw and apply_state. Their layout is fixed
// (16 and 72 32-bit words) because the recorder stores them as plain words.

#include <cstdint>

namespace zuk_render {

// A flag kept in a full 32-bit word.
using bool32 = std::int32_t;

enum class blend_mode : std::int32_t {
    zero = 0,
    one = 1,
    src_color = 2,
    one_minus_src_color = 3,
    src_alpha = 4,
    one_minus_src_alpha = 5,
    dst_color = 6,
    one_minus_dst_color = 7,
    dst_alpha = 8,
    one_minus_dst_alpha = 9,
};

enum class depth_func : std::int32_t {
    never = 0,
    less = 1,
    equal = 2,
    greater = 3,
    not_less = 4,
    not_equal = 5,
    not_greater = 6,
    always = 7,
};

// Which winding is the front face.
enum class cull_order : std::int32_t {
    ccw = 0,
    cw = 1,
};

enum class element_type : std::int32_t {
    triangles = 0,
    triangle_strip = 1,
    points = 2,
    lines = 3,
    line_strip = 4,
};

constexpr int max_texture_layers = 8;

struct viewport_state {
    int x = 0, y = 0, width = 0, height = 0;
    int scissor_x = 0, scissor_y = 0, scissor_width = 0, scissor_height = 0;
    bool32 scissor_enabled = 0;
    float clear_color[4] = {0, 0, 0, 0};
    float clear_depth = 1.0f;
    int reserved = 0;
    // Render target handle; -1 is the window's own framebuffer.
    int target = -1;
};

struct render_state {
    bool32 blend = 0;
    blend_mode blend_src = blend_mode::one;
    blend_mode blend_dst = blend_mode::zero;
    bool32 cull = 0;
    cull_order cull_mode = cull_order::ccw;
    bool32 depth_test = 1;
    depth_func depth_comp = depth_func::less;
    bool depth_write = true;
    bool color_write = true;
    std::uint16_t reserved = 0;
    viewport_state viewport;
    int vertex_buffer = -1;
    // -1 draws without indices.
    int index_buffer = -1;
    // First vertex, or first index with an index buffer.
    int first = 0;
    int count = 0;
    // Up to 1 means one plain draw.
    int instances = 0;
    element_type primitive = element_type::triangles;
    int textures[max_texture_layers] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int shader = -1;
    int uniform_buffer = -1;
    // Column-major; the drawing code fills both before each draw.
    float modelview[16] = {};
    float projection[16] = {};
};

static_assert(sizeof(viewport_state) == 16 * 4, "viewport_state is sixteen 32-bit words");
static_assert(sizeof(render_state) == 72 * 4, "render_state is seventy-two 32-bit words");

} // namespace zuk_render
