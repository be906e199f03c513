#pragma once
// A served location's map containers and its map parts. "Map/<name>.fhm" holds the land
// (height and texture tables, land textures, tree placements) and "Map/<name>_mpt.fhm" the
// map parts (placed models, each with its instances); load_fhm reads either one chunk by
// chunk into a terrain part, building the land for the first. The map-part draws show each
// list instanced, up to max_instances_per_draw instances a call. Game thread only.
//
// Every chunk is read through a bounded reader: a short chunk reads as zeros past its end.
// Counts in the chunks (placement counts, vertex and instance counts) are checked against
// the bytes left before anything is allocated for them.

#include "renderer/location_params.h"
#include "renderer/location_terrain.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuk_render {
class vbo;
}

namespace renderer {

// Reads the map container `name` through the current resource provider into `terrain`: game
// textures into the shared cache, tree placements, map parts and, for a main map (a name that
// begins with "Map/ms" and holds no "_"), the land tables, after which it builds the land.
// Then it hands the lighting and fog values of `params` and `fog_color` to the materials:
// all seven to the map-part material when the container held map parts, fog to the trees,
// light and fog to the land. False, changing nothing, when the container cannot be opened.
bool load_fhm(location_terrain &terrain, const char *name, const location_params &params,
              const float (&fog_color)[3]);

// A game texture chunk ("NTXR"): registered in the shared cache with anisotropy 16; an id
// above 1,000,000,000 also goes to the land texture list when it has an image (false when it
// has none). Otherwise whether the id is non-zero.
bool read_ntxr(const void *data, std::size_t size, location_tiles &tiles);
// A tree placement chunk ("wpdc"): per quad its runs of tree points; quads that share a
// placement block share its points, but each builds its own trees, so every quad's trees are
// charged to the load; a quad whose trees the budget cannot pay for gets none. Always true.
bool read_wpdc(const void *data, std::size_t size, location_tiles &tiles);
// A map-part chunk ("mptx"): one map part with all its instances, to the transparent or the
// opaque list. Adds nothing when it has no vertices or instances, or claims more of them than
// the chunk holds. Always true.
bool read_mptx(location_terrain &terrain, const void *data, std::size_t size);

// What a tree placement of 4 bytes becomes when the land is built: its point, then four
// vertices and six indices held by the builder and again by the back end. Trees are the
// largest honest expansion of a map container, so its loads are budgeted at this factor.
constexpr std::uint64_t tree_build_bytes = 4 * sizeof(tree_vertex) + 6 * sizeof(std::uint32_t);
constexpr std::uint64_t tree_bytes = sizeof(location_tiles::tree_point) + 2 * tree_build_bytes;
constexpr std::uint64_t map_factor = tree_bytes / 4;

// Instances one draw call shows at most: the length of the map-part shader's "transform" array.
constexpr int max_instances_per_draw = 127;

// The map-part pass settings of the list, then draw_map_parts with it: the opaque list
// without blending and with depth writes, the transparent one blended and without.
void draw_map_parts_opaque(location_terrain &terrain);
void draw_map_parts_transparent(location_terrain &terrain);
// Draws a list with the current camera: per map part and group, the instances of that group
// within the draw distance whose boxes touch the frustum, in batches of up to
// max_instances_per_draw. Nothing when the terrain part has no map-part holders (no land
// was built).
void draw_map_parts(location_terrain &terrain, const std::vector<map_part> &parts);

// A process-wide vertex buffer with no buffers, put back to that state on every call: what a
// map part without a vertex buffer binds.
zuk_render::vbo &get_empty_vbo();

} // namespace renderer
