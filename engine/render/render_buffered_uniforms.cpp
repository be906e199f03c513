#include "engine/render/render_buffered_uniforms.h"

#include "engine/render/shader_source_parser.h"

#include <string>
#include <unordered_set>

namespace zuk_render {

namespace {

// The prefix the fixed-function matrices get in a scanned shader text.
constexpr const char *engine_matrix_prefix = "_zuk_";

// The engine supplies these matrices itself; they are never set by index.
bool is_engine_matrix(const shader_source_parser::uniform_entry &u)
{
    return u.type == uniform_type::mat4 &&
           (u.name == "_zuk_ModelViewProjectionMatrix" || u.name == "_zuk_ModelViewMatrix" ||
            u.name == "_zuk_ProjectionMatrix");
}

} // namespace

void add_stage_uniforms(std::vector<uniform> &list, shader_source_parser &parser)
{
    parser.convert_matrices(engine_matrix_prefix);
    parser.parse_uniforms();
    // The names listed already, looked up without walking the list for every declaration.
    std::unordered_set<std::string> known;
    for (const uniform &l : list)
        known.insert(l.name);
    for (const shader_source_parser::uniform_entry &u : parser.uniforms) {
        if (is_engine_matrix(u) || !known.insert(u.name).second)
            continue;
        list.push_back({u.name, u.type, u.array_size});
    }
}

std::vector<uniform> scan_shader_uniforms(const char *vertex_code, const char *pixel_code)
{
    std::vector<uniform> list;
    for (const char *code : {vertex_code, pixel_code}) {
        shader_source_parser parser(code);
        add_stage_uniforms(list, parser);
    }
    return list;
}

} // namespace zuk_render
