#pragma once
// Painting one mesh of a served-game model with a colour scheme's record: the painted groups
// draw with the aircraft shader and get the record's specular, image-based-lighting and
// rim-light parameters in rows 0, 1 and 2 of the mesh's parameter texture. The model's
// apply_paint hands its mesh record's parts to this.

#include "containers/paint_data.h"
#include "engine/math/vec4.h"
#include "engine/scene/mesh.h"
#include "engine/scene/texture.h"

#include <vector>

// The shader painted groups draw with.
constexpr const char *aircraft_shader_name = "shaders/player_plane.nsh";

// Paints the groups 0, 1, 2, ... in the order of the record's ranges. `params` holds the
// parameter texture's texels row by row (width = the texture's width, 0 when there is none);
// the texture is rebuilt from them afterwards. Slots, item lists, groups and parameter
// columns outside their tables are not painted, with a log line. Nothing happens for a mesh
// without groups.
void apply_paint(zuk_scene::mesh_internal &mesh, std::vector<zuk_math::vec4> &params,
                 zuk_scene::texture_proxy &params_texture, const paint_data &paint);
