#pragma once
// A small one-colour mesh drawn into the 3-D scene: the HUD's ground rings (a closed line
// strip) and zone walls (a triangle strip). The fourth vertex component fades the colour's
// alpha: 1 along the ground, 0 along the top of a wall.

#include "engine/math/vec3.h"
#include "engine/math/vec4.h"
#include "engine/render/vbo.h"
#include "engine/scene/camera.h"
#include "engine/scene/material.h"
#include "engine/scene/proxy.h"

#include <cstdint>
#include <functional>

namespace gui {

class color_mesh {
public:
    // Places the mesh with `transform` and draws it with the pass "default": all indices as
    // a triangle strip, or, without indices, all vertices as a line strip. Nothing without a
    // buffer.
    void draw();
    // The material's "color" parameter; nothing when its shader takes none.
    void set_color(const zuk_math::vec4 &color);

    // The buffer, shared by the copies of a mesh; the last copy to go gives it back.
    struct shared_buffer {
        shared_buffer() = default;
        shared_buffer(const shared_buffer &) = delete;
        shared_buffer &operator=(const shared_buffer &) = delete;
        ~shared_buffer() { buffer.release(); }
        zuk_render::vbo buffer;
    };

    zuk_scene::transform transform;
    zuk_scene::material_internal material;
    zuk_scene::proxy<shared_buffer> vbo;
    int32_t vertex_count = 0;
    int32_t index_count = 0;
};

// Rebuilds `mesh` as a closed ring of 36 points (and the first again) of `radius` around
// `position`, each point's height taken from ground_height (x, z) when one is given. With a
// height above 0.1 the ring becomes a wall that high: 74 vertices drawn through 74 indices.
// Drawn with "shaders/color.nsh", blended, without depth test or depth writes.
void build_zone_mesh(const zuk_math::vec3 &position, float radius, float height,
                     std::function<float(float x, float z)> ground_height, color_mesh &mesh);

} // namespace gui
