#pragma once
// The uniform list a shader-accepting back end gives for a vertex and a pixel text,
// known before any compiler has seen them: each stage scanned in turn (vertex
// first), the engine's matrix uniforms left out, a name listed once at its first place.

#include "engine/render/render_api_interface.h"
#include "engine/render/shader_source_parser.h"

#include <vector>

namespace zuk_render {

std::vector<uniform> scan_shader_uniforms(const char *vertex_code, const char *pixel_code);

// The prefix the fixed-function matrices get in a scanned shader text.
constexpr const char *engine_matrix_prefix = "_zuk_";
// The engine supplies these matrices itself; they are never set by index.
bool is_engine_matrix(const shader_source_parser::uniform_entry &u);

} // namespace zuk_render
