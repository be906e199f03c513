#include "engine/render/render_buffered_uniforms.h"

#include "engine/render/shader_source_parser.h"

#include <algorithm>

namespace zuk_render {

bool is_engine_matrix(const shader_source_parser::uniform_entry &u)
{
    return u.type == uniform_type::mat4 &&
           (u.name == "_zuk_ModelViewProjectionMatrix" || u.name == "_zuk_ModelViewMatrix" ||
            u.name == "_zuk_ProjectionMatrix");
}

namespace {

void add_stage(std::vector<uniform> &list, const char *code)
{
    shader_source_parser parser(code);
    parser.convert_matrices(engine_matrix_prefix);
    parser.parse_uniforms();
    for (const shader_source_parser::uniform_entry &u : parser.uniforms) {
        if (is_engine_matrix(u))
            continue;
        const bool known = std::any_of(list.begin(), list.end(), [&](const uniform &l) { return l.name == u.name; });
        if (!known)
            list.push_back({u.name, u.type, u.array_size});
    }
}

} // namespace

std::vector<uniform> scan_shader_uniforms(const char *vertex_code, const char *pixel_code)
{
    std::vector<uniform> list;
    add_stage(list, vertex_code);
    add_stage(list, pixel_code);
    return list;
}

} // namespace zuk_render
