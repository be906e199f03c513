#pragma once
// The whole 2-D drawing layer: textured, coloured rectangles and coloured lines placed on
// a virtual 1366 x 768 screen, which is mapped onto the real framebuffer keeping its
// aspect ratio (bars left and right on wider windows, top and bottom on narrower ones).
// Geometry is static: one draw per batch of 100 rectangles or 100 line points, placed by
// per-batch uniform arrays. Game thread only; not reentrant.

#include "engine/math/vec2.h"
#include "engine/math/vec4.h"
#include "engine/render/vbo.h"
#include "engine/scene/material.h"
#include "engine/scene/proxy.h"
#include "engine/scene/texture.h"

#include <cstdint>
#include <vector>

namespace gui {

// Destination (virtual units) and source (texels) of one rectangle. A negative width or
// height mirrors the quad along that axis.
struct rect_pair {
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t tx = 0, ty = 0, tw = 0, th = 0;
};

class render {
public:
    // Applied by the shader to a whole batch: offset in virtual units, rotation in radians
    // about the virtual origin, then scale.
    struct draw_params {
        float x = 0, y = 0;
        float angle = 0;
        float scale_x = 1.0f, scale_y = 1.0f;
    };

    static constexpr int virtual_width = 1366;
    static constexpr int virtual_height = 768;
    static constexpr int batch_size = 100;

    // Empty: no buffers, no material; draws do nothing until init().
    render();
    // Gives the three buffers back (the material and proxies release themselves).
    ~render();
    // Owns its buffer handles.
    render(const render &) = delete;
    render &operator=(const render &) = delete;

    // Builds the buffers, the material and its parameters; runs once per object (the owner
    // calls it after storing the first real size).
    void init();

    // The real framebuffer size when `real`, else the virtual one.
    int get_width(bool real) const;
    int get_height(bool real) const;

    // Writes the per-call rotation and the letterboxed screen transform; false (and the
    // draws then do nothing) before init() or while the real size is zero.
    bool set_transform(const draw_params &params);

    // Every rectangle with the texture, multiplied by the colour.
    void draw_rects(const std::vector<rect_pair> &rects, const zuk_scene::texture_internal &texture,
                    const zuk_math::vec4 &color, const draw_params &params);
    // The points as one strip, or as separate segments of consecutive pairs.
    void draw_lines(const std::vector<zuk_math::vec2> &points, const zuk_math::vec4 &color,
                    const draw_params &params, bool strip);

    // Real framebuffer size in pixels, written by the owner at every resize; 0 until then.
    int32_t width = 0;
    int32_t height = 0;

    zuk_render::vbo quads;   // 100 unit quads, element i carrying i in its third tc
    zuk_render::vbo lines;   // 100 index-only vertices, drawn as lines
    zuk_render::vbo strips;  // the same vertices, drawn as a line strip
    zuk_scene::material_internal material;
    zuk_scene::proxy<zuk_math::vec4> color;
    zuk_scene::proxy<zuk_scene::material_internal::param_array> transform;
    zuk_scene::proxy<zuk_scene::material_internal::param_array> tc_transform;
    zuk_scene::proxy<zuk_math::vec4> rotate;
    zuk_scene::proxy<zuk_math::vec4> screen_transform;
    zuk_scene::texture_proxy diffuse;
};

} // namespace gui
