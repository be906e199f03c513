#pragma once
// The served game's NDXR meshes: objects of triangle-strip polygons, each with its own vertex
// format, strip indices and texture list, parsed into one flat renderer-ready vertex array
// (84-byte vertices), one index list and, after build_groups, an "opaque" and a
// "transparent" render group.

#include "engine/render/skeleton.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ndxr_mesh {
public:
    // False when the data is not an NDXR chunk or its header, object or polygon tables do
    // not fit in it (with a log line). Polygons whose data is unusable are left out.
    bool load(const void *data, size_t size, const zuk_render::skeleton &skeleton);
    // Regroups the polygons into "opaque" then "transparent" and rewrites the index list;
    // opaque polygons with equal texture lists are joined into one strip.
    void build_groups();

    // The vertex-buffer layout: offsets are fixed, the vertex buffer is told them.
    struct vertex {
        float pos[3];
        float uv[2];
        float param;               // the polygon's column in the parameter texture
        uint8_t colour[4];
        uint16_t normal[4];        // halves; the fourth is spare
        uint16_t tangent_b[4];     // second tangent-frame vector, halves
        uint16_t tangent_a[4];     // first tangent-frame vector, halves
        float bones[4];
        float weights[4];
    };

    struct polygon_info {
        bool transparent = false;
        bool lit = false;
        bool alpha = false;
        uint32_t global_index = 0; // column in the parameter texture
        uint32_t first_index = 0;  // into the index list in use
        uint32_t index_count = 0;  // 0: not drawn
        std::vector<uint32_t> texture_ids;
    };

    struct group {
        std::string name;
        std::vector<polygon_info> polygons;
    };

    bool uses_32bit_indices() const { return wide_indices; }
    size_t get_index_count() const { return uses_32bit_indices() ? indices32.size() : indices16.size(); }

    std::vector<vertex> vertices;
    std::vector<uint16_t> indices16;
    std::vector<uint32_t> indices32; // in use once the vertex count reaches 65536
    // Per object, its polygons' information in order.
    std::vector<std::vector<polygon_info>> objects;
    std::vector<group> groups;
    uint32_t total_polygons = 0;
    float sphere[4] = {}; // centre x, y, z, radius

private:
    void append_index(uint32_t index);

    bool wide_indices = false;
};

static_assert(sizeof(ndxr_mesh::vertex) == 84, "the renderer vertex is 84 bytes");

// The value as 16 characters "0" or "1", most significant first, a blank after every eighth.
std::string format_bits16(uint16_t value);
