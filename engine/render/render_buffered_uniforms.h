#pragma once
// The uniform list a shader-accepting back end gives for a vertex and a pixel text,
// known before any compiler has seen them: each stage scanned in turn (vertex
// first), the engine's matrix uniforms left out, a name listed once at its first place.

#include "engine/render/render_api_interface.h"

#include <vector>

namespace zuk_render {

std::vector<uniform> scan_shader_uniforms(const char *vertex_code, const char *pixel_code);

} // namespace zuk_render
