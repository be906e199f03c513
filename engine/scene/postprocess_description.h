#pragma once
// The post-process description ("postprocess.txt"): the render targets and textures of
// a frame and the operations that fill them, in the sectioned text format. The cache
// keeps the sections as written; zuk_scene::postprocess gives them their meaning.
//
// Sections: @if / @elif / @else_if name, @else, @end (conditional blocks) |
// @target name (color, depth, width, height, samples, color_format, depth_format,
// init_color) | @texture name (first line: image resource) | @procedural_texture name
// (width, height, color_format, function) | @set_shader file (uniform = value lines) |
// @set_target name | @set_texture sampler (first line: texture name) | @clear |
// @draw_scene pass (first line: comma-separated tags) | @draw_quad

#include "engine/memory/tmp_buffer.h"
#include "engine/scene/scene_shared.h"

#include <string>
#include <vector>

namespace zuk_scene {

// The payload of the post-process cache.
struct shared_postprocess {
    struct value {
        std::string key;
        std::string value; // "" for a line without "="
    };
    struct section {
        std::string type;          // without its "@"
        std::string name;          // the first name; "" when the line has none
        std::vector<value> values; // the lines below, in file order
    };

    std::vector<section> sections;

    // Empties the sections. Always true.
    bool release();
};

// The registered load function: splits the file into sections; false only when the
// text cannot be read at all.
bool load_postprocess(shared_postprocess &payload, zuk_memory::tmp_buffer_ref &data, const char *name);

template <> struct default_load_functions<shared_postprocess> {
    static void add() { scene_shared<shared_postprocess>::register_load_function(load_postprocess); }
};

} // namespace zuk_scene
