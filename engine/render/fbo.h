#pragma once
// A render target description: colour attachments and a depth texture. The target
// itself is made on the first bind after a change. A plain record: a caller may
// write the depth texture's handle, width and height and raise `changed`.

#include "engine/render/render_api_interface.h"

#include <vector>

namespace zuk_render {

class texture;

class fbo {
public:
    // Colour attachment 0, the whole texture; samples limited to the device maximum.
    void set_color_target(const texture &color, int samples);
    // Colour attachment `attachment` from one side of a cube map (cubemap_side::whole
    // for the whole texture).
    void set_color_target(const texture &color, cubemap_side side, int attachment, int samples);
    void set_depth_target(const texture &depth);
    // Resolves the bound target, makes this one anew when it changed, and makes it current.
    void bind();
    // The target bound now (-1 = the window); binding it later returns there.
    static fbo get_current();

    int target = -1;
    int width = 0, height = 0;
    int samples = 0;
    std::vector<int> color_textures;
    std::vector<cubemap_side> color_sides;
    int depth_texture = -1;
    bool changed = false;
};

} // namespace zuk_render
