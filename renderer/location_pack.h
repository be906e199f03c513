#pragma once
// Custom location packs: a folder or zip under "locations/" holding "info.xml" (the land's
// sizes and height format), the land textures "land000.tga"..., the height and texture
// tables and "objects.xml" with its Wavefront OBJ models. load_pack turns a pack into what a
// served map gives: the land of the terrain part and its map parts. A pack has no trees.
// Game thread only.

#include "engine/resources/resources_provider.h"
#include "renderer/location_params.h"
#include "renderer/location_terrain.h"

namespace renderer {

// Reads the pack served by `pack` (get_custom_location_provider of the location's name) into
// `tiles` (reset first; the caller drops it afterwards) and `terrain`: land textures,
// tables and heights, one map part per OBJ model with an instance per placed object, then
// builds the land and gives the land and map-part materials the light and fog values of
// `params` and `fog_color`. False, with a log line and nothing loaded, when "info.xml"
// cannot be read or parsed or its sizes are ones the land cannot be built from. Missing
// tables, textures and models leave their parts empty and the load goes on.
bool load_pack(location_terrain &terrain, location_tiles &tiles, zuk_resources::resources_provider &pack,
               const location_params &params, const float (&fog_color)[3]);

// What a pack's byte may honestly become, at most: a height sample up to four land vertices
// with their indices, an OBJ face corner up to three vertices. A pack's load stays within
// this many times its bytes plus the load budget's allowance.
constexpr uint64_t pack_factor = 4 * (sizeof(land_vertex) + 6 * sizeof(uint32_t));

// Land textures a pack may name: "land%03d" has three digits, and each one is a file to try.
constexpr int max_pack_land_textures = 1000;

} // namespace renderer
