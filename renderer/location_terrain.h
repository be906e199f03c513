#pragma once
// The ground of a location: the terrain source record a map or pack loader fills, the
// placed models (map parts), and the terrain part of the location that holds what is drawn
// of them: one land vertex and index buffer cut into 16 x 16 quads of patches with three
// levels of detail, one tree buffer of camera-facing quads, and the land, tree and map-part
// materials. build_land turns a record into that part. Game thread only.

#include "engine/math/vec3.h"
#include "engine/math/vec4.h"
#include "engine/render/vbo.h"
#include "engine/scene/material.h"
#include "engine/scene/proxy.h"
#include "engine/scene/texture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace renderer {

struct location_tiles;
struct location_terrain;

// Builds the land, the trees, the tree atlas and the three materials' shaders of `terrain`
// from the record, replacing the land quads and both index buffers. False, with a log line
// and nothing built, when the record's sizes are unusable: quad_size, quad_frags or subfrags
// not positive, frag_size + frag_border not positive, or more land vertices than
// max_land_vertices. Called once per load by the map and pack loaders.
bool build_land(location_terrain &terrain, const location_tiles &tiles);
// The most the land of `tiles`' sizes can hold, whatever its heights and trees: per fragment
// of n = subfrags + 1 vertices a side, its grid and a lowered skirt vertex under each edge
// vertex; the full-detail cells, the half-detail cells with a filler under each edge step, and
// two skirt triangles under each edge cell. The builder's vectors grow by doubling and the
// back end keeps a copy, so each byte counts three times.
uint64_t land_bytes(const location_tiles &tiles);
// The size check of build_land, with its log line: loaders that must refuse a record before
// reading anything else ask it first.
bool land_sizes_usable(const location_tiles &tiles);

// Quads along each side of the land; the land is centred on the origin.
constexpr int land_quads_per_side = 16;
constexpr int land_quad_count = land_quads_per_side * land_quads_per_side;
// The most land vertices (256 x quad_frags^2 x (subfrags + 1)^2, before skirts) a record may
// ask for: keeps one location's land within a few hundred megabytes.
constexpr std::int64_t max_land_vertices = std::int64_t(1) << 23;
// Tree kinds the packed tree value can tell apart (five bits for kind and kind + 1).
constexpr int max_tree_kinds = 31;

// The terrain source record: lives only during one load.
struct location_tiles {
    struct tree_run {
        int kind = 0;
        int first_point = 0;
        int point_count = 0;
    };
    struct tree_point {
        float x = 0, z = 0; // relative to the quad's corner
    };

    // Per quad (row-major, row = z index): which block of heights it uses.
    std::array<std::uint8_t, land_quad_count> height_block{};
    // Blocks of (quad_frags * subfrags + 1)^2 samples, row by row.
    std::vector<float> heights;
    // Per quad: which block of texture pairs it uses.
    std::array<std::uint8_t, land_quad_count> texture_block{};
    // Per fragment {tile in the land texture, land texture number}; quad_frags^2 pairs a block.
    std::vector<std::uint8_t> texture_pairs;
    std::vector<zuk_scene::texture_internal> land_textures;
    // Highest kind used by the placements + 1.
    int tree_kind_count = 0;
    std::array<std::vector<tree_run>, land_quad_count> tree_runs;
    std::vector<tree_point> tree_points;
    int quad_size = 1024;  // world units of one fragment side
    int quad_frags = 8;    // fragments along a quad side
    int subfrags = 8;      // cells along a fragment side
    int frag_size = 512;   // pixels of a fragment's image in a land texture
    int frag_border = 8;   // border pixels around it
};

// One placed model with all its instances.
struct map_part {
    struct instance {
        zuk_math::vec3 box_centre;
        zuk_math::vec3 box_half_extent;
        zuk_math::vec3 position;
        float yaw = 0;  // radians
        int group = -1; // -1: drawn with every group, else only with that one
    };
    struct group {
        std::uint32_t first_vertex = 0;
        std::uint32_t vertex_count = 0;
        zuk_scene::texture_internal diffuse;
        zuk_scene::texture_internal specular;
    };

    // A vertex buffer shared by copies of the part and released with its last holder.
    static std::shared_ptr<zuk_render::vbo> make_vertex_buffer();

    std::vector<instance> instances;
    std::shared_ptr<zuk_render::vbo> vertex_buffer; // null: nothing to draw
    float draw_distance_sq = 0;
    std::vector<group> groups;
    // Per-vertex colours: one texel per vertex, one row per instance.
    zuk_scene::texture_internal color;
};

// Map-part vertex: normal at byte 12, texture coordinate 0 (u, v, colour column) at byte 24.
struct map_part_vertex {
    zuk_math::vec3 position;
    zuk_math::vec3 normal;
    float u = 0, v = 0, w = 0;
};
static_assert(sizeof(map_part_vertex) == 36);

struct index_range {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// A run of fragments of one quad that share a land texture.
struct land_patch {
    enum detail { full = 0, half = 1, lowest = 2 };

    zuk_scene::texture_internal texture;
    zuk_math::vec3 box_centre;
    zuk_math::vec3 box_half_extent;
    index_range ranges[3]; // by detail, into the land index buffer
};

struct land_quad {
    zuk_math::vec3 box_centre;
    zuk_math::vec3 box_half_extent;
    std::vector<land_patch> patches;
    std::uint32_t first_tree_index = 0;
    std::uint32_t tree_index_count = 0;
};

// Land vertex: texture coordinate 0 at byte 12.
struct land_vertex {
    float x = 0, y = 0, z = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(land_vertex) == 20);

// Tree vertex, declared as a 3-component position. `packed` holds an integer below 2^24:
// bits 0-1 the corner, bits 2-6 the atlas tile edge (kind, or kind + 1 for corners 2 and 3),
// bits 7 and up the ground height times 13.1072.
struct tree_vertex {
    float x = 0;
    float packed = 0;
    float z = 0;
};
static_assert(sizeof(tree_vertex) == 12);

// The packed value of one tree corner: height clamped to 0..10000 (NaN as 0), times 13.1072,
// truncated and kept below 2^17; kind clamped to 0..max_tree_kinds - 1; corner 0..3.
float pack_tree_value(float ground_height, int kind, int corner);

// The terrain part of a location.
struct location_terrain {
    using param_array = zuk_scene::material_internal::param_array;

    // Empties both map-part lists, releases the three materials, the per-draw holders, both
    // buffers (with their index buffers) and the land quads. The next build_land makes the
    // map-part material and its holders again.
    void release();

    std::vector<map_part> opaque_parts;
    std::vector<map_part> transparent_parts;
    std::vector<land_quad> land_quads; // 256 once built
    zuk_render::vbo land;              // land_vertex, 32-bit indices
    zuk_render::vbo trees;             // tree_vertex, four per tree, 32-bit indices
    int tree_kind_count = 0;

    // Pass "default" with "shaders/map_parts.nsh"; reads these holders on every draw.
    zuk_scene::material_internal map_parts_material;
    zuk_scene::texture_proxy color;         // "color"
    zuk_scene::texture_proxy diffuse;       // "diffuse"
    zuk_scene::texture_proxy specular;      // "specular"
    zuk_scene::proxy<param_array> transform; // "transform": one entry per drawn instance

    // Pass "default" with "shaders/trees.nsh"; "diffuse" is the tree atlas.
    zuk_scene::material_internal trees_material;
    zuk_scene::proxy<zuk_math::vec4> up;    // "up", w = atlas tiles
    zuk_scene::proxy<zuk_math::vec4> right; // "right"

    // Pass "default" with "shaders/land.nsh"; the patch's texture goes to texture slot 0.
    zuk_scene::material_internal land_material;
};

// The working state of one land build.
class land_builder {
public:
    explicit land_builder(const location_tiles &tiles);

    // The land texture of the patches that follow; an empty texture counts as 1 x 1.
    void set_texture_size(int width, int height);
    // Appends one fragment: its atlas tile, its first height sample (quad_frags * subfrags + 1
    // samples to a row, read through sample()), its corner and which quad borders it lies on.
    void add_fragment(int tile, std::int64_t first_sample, float x0, float z0, bool first_column, bool last_column,
                      bool first_row, bool last_row);
    // Lowers the edge from `first` to `second` (a fragment's border) by a skirt.
    void add_skirt(std::uint32_t first, std::uint32_t second);
    // The patch's box and index ranges, then appends its lists to the land indices.
    void finish_patch(land_patch &patch);
    // Whether half and lowest detail exist (subfrags even and above 2).
    bool has_detail_levels() const { return subfrags > 2 && subfrags % 2 == 0; }

    std::vector<land_vertex> vertices;
    std::vector<std::uint32_t> indices;

private:
    // A height sample; 0 outside the list.
    float sample(std::int64_t index) const;
    void widen(const land_vertex &v);

    const location_tiles &tiles;
    float width = 1, height = 1;
    float frag_border, frag_size;
    int quad_size, quad_frags, subfrags;
    std::vector<std::uint32_t> lists[3]; // full, half, lowest of the open patch
    zuk_math::vec3 box_min{1e6f, 1e6f, 1e6f};
    zuk_math::vec3 box_max{-1e6f, -1e6f, -1e6f};
};

// Ground height under a tree at world (x, z) in quad (row, column), bilinear between the
// quad's samples; positions outside the quad take its nearest edge.
float tree_ground_height(const location_tiles &tiles, int row, int column, float x, float z);

} // namespace renderer
