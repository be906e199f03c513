#pragma once
// The uniform list a shader-accepting back end gives for a vertex and a pixel text,
// known before any compiler has seen them: each stage scanned in turn (vertex
// first), the engine's matrix uniforms left out, a name listed once at its first place.

#include "engine/render/render_api_interface.h"
#include "engine/render/shader_source_parser.h"

#include <vector>

namespace zuk_render {

std::vector<uniform> scan_shader_uniforms(const char *vertex_code, const char *pixel_code);
// One stage of that rule: scans the parser's text and appends the uniforms not yet in list.
void add_stage_uniforms(std::vector<uniform> &list, shader_source_parser &parser);

} // namespace zuk_render
