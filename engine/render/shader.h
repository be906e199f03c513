#pragma once
// A shader program with its uniform buffer and uniform list. A plain value: copies
// name the same handles, and only release gives them back.

#include "engine/render/render_api_interface.h"

#include <string>
#include <vector>

namespace zuk_render {

class shader {
public:
    // stage 0 vertex, 1 pixel. The program is made once both codes are there.
    bool add_program(int stage, const char *code);
    // Index in the uniform list; -1 for a null, empty or unknown name.
    int get_uniform_idx(const char *name) const;
    // Texture layer of a sampler uniform: its rank among the samplers; -1 when absent.
    int get_sampler_idx(const char *name) const;
    // Removes the program and its uniform buffer and empties the list (the codes stay).
    void release();

    int program = -1;
    int uniform_buffer = -1;
    std::vector<uniform> uniforms;
    std::string vertex_code;
    std::string pixel_code;
};

} // namespace zuk_render
