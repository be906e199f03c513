#pragma once
// 2-D layouts of the served game's HUD and menus (LAR art in an FHM container): layers of
// image elements cut from the container's textures, polylines, and a table of texture
// rectangles. A layer is drawn whole at an offset; its images can be shortened one by one
// by a value (gauges).

#include "engine/math/vec2.h"
#include "engine/math/vec4.h"
#include "engine/scene/texture.h"
#include "renderer/gui/render.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace gui {

class lar {
public:
    struct image {
        uint32_t item = 0;             // into the first texture table
        uint32_t unused[2] = {0, 0};
        float x = 0, y = 0;            // relative to the draw offset
        float width = 0, height = 0;
        float scale_x = 0, scale_y = 0;
        float rotation = 0;            // exactly 180 mirrors the image left to right
        uint32_t align = 0;            // 0 to 4
    };

    using polyline = std::vector<zuk_math::vec2>;

    struct layer {
        int32_t id = 0;
        std::vector<std::vector<polyline>> line_sets; // one per polyline element
        std::vector<image> images;
        std::vector<std::array<uint32_t, 7>> shapes;   // stored, not drawn
        std::vector<float> values;                     // one per image, 1.0 after loading
    };

    struct uitx_item {
        uint16_t tx = 0, ty = 0, tw = 0, th = 0; // texels
        int32_t texture = 0;                     // into `textures`
    };

    struct uitx_table {
        uint32_t header[5] = {};       // the fourth word is the item count
        std::vector<uitx_item> items;
    };

    lar() = default;
    lar(lar &&) noexcept = default;
    lar &operator=(lar &&) noexcept = default;

    // Clears the layout and reads the container at `path` through the current provider;
    // false when it does not open.
    bool load(const char *path);
    // Draws one layer (nothing for an unknown id).
    void draw(render &r, int layer_id, int x, int y, const zuk_math::vec4 &color, float angle,
              float scale);
    // Shortens image `index` of the layer to `value` of its height; out-of-range ids and
    // indices are ignored.
    void set_value(int layer_id, int index, float value);
    // One rectangle of the first texture table into rect (x, y, w, h); `group` is not read.
    void draw_element(render &r, int group, int item, const int rect[4], const zuk_math::vec4 &color,
                      const render::draw_params &params);

    std::vector<layer> layers;
    std::map<int, int> layer_index;    // id -> position in `layers`; the last layer of an id wins
    std::vector<uitx_table> tables;
    std::vector<zuk_scene::texture_internal> textures;
};

} // namespace gui
