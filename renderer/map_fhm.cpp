// Reading a served location's map containers: the chunk walk of load_fhm, the land tables of
// a main map, game textures and tree placements, and the material values the location's
// parameters give.

#include "renderer/map_fhm.h"

#include "containers/fhm_file.h"
#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <string_view>

namespace renderer {
namespace {

constexpr std::uint32_t colh_tag = fhm_file::make_tag("COLH");
constexpr std::uint32_t sbt2_tag = fhm_file::make_tag("SBT2");
constexpr std::uint32_t edlc_tag = fhm_file::make_tag("edlc");
constexpr std::uint32_t ntxr_tag = fhm_file::make_tag("NTXR");
constexpr std::uint32_t wpdc_tag = fhm_file::make_tag("wpdc");
constexpr std::uint32_t mptx_tag = fhm_file::make_tag("mptx");

// Positions of the untagged land chunks of a main map.
constexpr int height_blocks_chunk = 4;
constexpr int heights_chunk = 5;
constexpr int texture_blocks_chunk = 8;
constexpr int texture_pairs_chunk = 9;

// Ids above this are land textures; lower ones are textures of models.
constexpr std::uint32_t first_land_texture_id = 1000000000;

// Tree placement chunk: the quad offset table and, per placement block, 16 kinds.
constexpr std::size_t wpdc_offsets_at = 32;
constexpr int placement_kinds = 16;
constexpr std::uint64_t placement_points_at = 128;

bool is_main_map(std::string_view name)
{
    return name.substr(0, 6) == "Map/ms" && name.find('_') == std::string_view::npos;
}

void copy_block_indices(const zuk_memory::tmp_buffer_ref &bytes, std::array<std::uint8_t, land_quad_count> &indices)
{
    indices.fill(0);
    const std::size_t taken = std::min<std::size_t>(bytes.get_size(), indices.size());
    if (taken)
        std::memcpy(indices.data(), bytes.get_data(), taken);
}

// A value the material keeps as it is now.
void set_value(zuk_scene::material_internal &material, const char *name, const zuk_math::vec4 &value)
{
    material.set_param(material.get_param_idx(name), value);
}

void set_material_values(location_terrain &terrain, const location_params &params, const float (&fog_color)[3],
                         bool map_parts)
{
    const location_material_values v = material_values(params, fog_color);
    if (map_parts) {
        zuk_scene::material_internal &m = terrain.map_parts_material;
        set_value(m, "light dir", v.light_dir);
        set_value(m, "fog color", v.fog_color);
        set_value(m, "fog height", v.fog_height);
        set_value(m, "map param vs", v.map_param_vs);
        set_value(m, "map param ps", v.map_param_ps);
        set_value(m, "map param2 ps", v.map_param2_ps);
        set_value(m, "specular color", v.specular_color);
    }
    zuk_scene::set_shared_param(terrain.trees_material, "fog color", v.fog_color);
    zuk_scene::set_shared_param(terrain.trees_material, "fog height", v.fog_height);
    zuk_scene::set_shared_param(terrain.land_material, "light dir", v.light_dir);
    zuk_scene::set_shared_param(terrain.land_material, "fog color", v.fog_color);
    zuk_scene::set_shared_param(terrain.land_material, "fog height", v.fog_height);
}

// A stored placement coordinate as a position from 0 to the extent inside its quad.
float placement_position(std::int16_t stored, float extent)
{
    const float s = static_cast<float>(stored) / 65535.0f;
    return static_cast<float>((static_cast<double>(s) + 0.5) * static_cast<double>(extent));
}

} // namespace

bool read_ntxr(const void *data, std::size_t size, location_tiles &tiles)
{
    const std::uint32_t id = add_shared_texture(data, size, 16);
    if (id <= first_land_texture_id)
        return id != 0;
    const zuk_scene::texture_internal texture = get_shared_texture(id);
    if (texture.get_handle() < 0)
        return false;
    tiles.land_textures.push_back(texture);
    return true;
}

bool read_wpdc(const void *data, std::size_t size, location_tiles &tiles)
{
    zuk_memory::memory_reader header(data, size);
    header.seek(20);
    const float x_extent = header.read_float();
    const float z_extent = header.read_float();
    std::array<std::uint32_t, land_quad_count> offsets{};
    header.seek(wpdc_offsets_at);
    for (std::uint32_t &offset : offsets)
        offset = header.read_uint32();

    // Honest blocks do not overlap, so a chunk holds at most size / 4 points in all: blocks
    // that point into each other's points must not multiply the chunk into far more.
    std::uint64_t points_left = size / 4;
    std::map<std::uint32_t, int> first_quad_of;
    std::uint64_t build_bytes = 0; // of the trees the land will build for the quads so far
    for (int q = 0; q < land_quad_count; ++q) {
        const std::uint32_t o = offsets[static_cast<std::size_t>(q)];
        std::vector<location_tiles::tree_run> &runs = tiles.tree_runs[static_cast<std::size_t>(q)];
        if (auto seen = first_quad_of.find(o); seen != first_quad_of.end()) {
            // The points are shared, but the land builds every quad's trees anew, later in
            // this load: quads whose trees the load has no room left for get none.
            const std::vector<location_tiles::tree_run> &shared = tiles.tree_runs[static_cast<std::size_t>(seen->second)];
            std::uint64_t trees = 0;
            for (const location_tiles::tree_run &run : shared)
                trees += static_cast<std::uint64_t>(run.point_count);
            const std::uint64_t room = zuk_memory::load_budget::room();
            if (trees * tree_build_bytes > room - std::min(build_bytes, room)) {
                zuk_log::get_log() << "tree placements: quad " << q << " repeats " << trees
                                   << " trees past the load's limit, ignored\n";
                continue;
            }
            build_bytes += trees * tree_build_bytes;
            runs = shared;
            continue;
        }
        for (int v = 0; v < placement_kinds; ++v) {
            zuk_memory::memory_reader block(data, size);
            block.seek(std::size_t(o) + 8 * std::size_t(v));
            const std::uint32_t first = block.read_uint32();
            const std::uint32_t count = block.read_uint32();
            if (count == 0)
                continue;
            const std::uint64_t points_at = std::uint64_t(o) + placement_points_at + first;
            const std::uint64_t present = points_at < size ? (size - points_at) / 4 : 0;
            if (count > present || count > points_left) {
                zuk_log::get_log() << "tree placements: quad " << q << " claims " << count << " trees of kind " << v
                                   << " where the chunk holds " << std::min(present, points_left) << ", ignored\n";
                continue;
            }
            points_left -= count;
            build_bytes += std::uint64_t(count) * tree_build_bytes;
            tiles.tree_kind_count = std::max(tiles.tree_kind_count, v + 1);
            runs.push_back({v, static_cast<int>(tiles.tree_points.size()), static_cast<int>(count)});
            zuk_memory::memory_reader points(data, size);
            points.seek(static_cast<std::size_t>(points_at));
            for (std::uint32_t k = 0; k < count; ++k) {
                const auto x = static_cast<std::int16_t>(points.read_uint16());
                const auto z = static_cast<std::int16_t>(points.read_uint16());
                tiles.tree_points.push_back({placement_position(x, x_extent), placement_position(z, z_extent)});
            }
        }
        first_quad_of.emplace(o, q);
    }
    return true;
}

// The chunks of a map file into the tiles and the map parts.
static void read_chunks(fhm_file &file, const char *name, bool main, location_terrain &terrain, location_tiles &tiles,
                        bool &mptx_seen)
{
    // Items may name one map part chunk many times: a second copy would draw the same part
    // at the same place, so it is read once.
    std::set<std::pair<std::uint64_t, std::uint32_t>> parts_read;
    for (std::size_t i = 0; i < file.chunks.size(); ++i) {
        const std::uint32_t tag = file.chunks[i].tag;
        if (tag == colh_tag)
            continue;
        if (tag == mptx_tag && !parts_read.emplace(file.chunks[i].offset, file.chunks[i].size).second) {
            mptx_seen = true;
            continue;
        }
        zuk_memory::tmp_buffer_ref bytes;
        if (!file.read_chunk(static_cast<int>(i), bytes)) {
            zuk_log::get_log() << "map " << name << ": chunk " << i << " lies outside the file, skipped\n";
            continue;
        }
        const void *data = bytes.get_data();
        const std::size_t size = bytes.get_size();
        if (tag == sbt2_tag || tag == edlc_tag)
            continue;
        if (tag == ntxr_tag) {
            read_ntxr(data, size, tiles);
        } else if (tag == wpdc_tag) {
            read_wpdc(data, size, tiles);
        } else if (tag == mptx_tag) {
            read_mptx(terrain, data, size);
            mptx_seen = true;
        } else if (main) {
            switch (i) {
            case height_blocks_chunk:
                copy_block_indices(bytes, tiles.height_block);
                break;
            case texture_blocks_chunk:
                copy_block_indices(bytes, tiles.texture_block);
                break;
            case heights_chunk: {
                zuk_memory::memory_reader r(data, size);
                tiles.heights.resize(size / 4);
                for (float &h : tiles.heights)
                    h = r.read_float();
                break;
            }
            case texture_pairs_chunk: {
                const auto *first = static_cast<const std::uint8_t *>(data);
                if (size)
                    tiles.texture_pairs.assign(first, first + size);
                else
                    tiles.texture_pairs.clear();
                break;
            }
            default:
                break;
            }
        }
    }

}

bool load_fhm(location_terrain &terrain, const char *name, const location_params &params,
              const float (&fog_color)[3])
{
    if (!name)
        return false;
    fhm_file file;
    const bool main = is_main_map(name);
    location_tiles tiles;
    bool mptx_seen = false;
    // Opened inside its load, whose bytes it joins: a limit reached while the load opens
    // leaves nothing open.
    zuk_memory::load_budget load(name, 0, map_factor);
    const bool loaded = load.run([&] {
        if (!file.open(zuk_resources::access_in_load(zuk_resources::get_resources_provider(), name)))
            return false;
        read_chunks(file, name, main, terrain, tiles, mptx_seen);
        if (main) {
            // The land of a main map has the served game's own sizes whatever the file holds:
            // the load is handed what the most of it takes.
            zuk_memory::load_budget::join("land of the served sizes", land_bytes(tiles), 1);
            build_land(terrain, tiles);
        }
        // Inside the load: a limit reached here leaves no half-set terrain either.
        set_material_values(terrain, params, fog_color, mptx_seen);
        return true;
    });
    file.close();
    if (load.is_spent())
        terrain.release(); // nothing half-built stays
    return loaded;
}

} // namespace renderer
