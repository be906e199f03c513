#pragma once
// What the custom location pack targets share: the pack's files, a scratch data folder that
// holds the program's own location shaders, the pack loaded into a terrain part on the
// capturing back end as the location loads it, and the checks of what a loaded pack left.
// Traps when a refused pack leaves anything behind, an index leaves the land's vertices, a
// patch range leaves the index buffer, a map-part group leaves its model's vertices or more
// instances exist than objects.xml could describe.

#include "containers/custom_locations.h"
#include "containers/shared_textures.h"
#include "engine/resources/file_resources_provider.h"
#include "fuzz/fuzz_support.h"
#include "renderer/location_pack.h"
#include "renderer/sky.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz {

inline const char *const pack_files[] = {"info.xml",           "heights.bin",     "height_offsets.bin",
                                         "tex_offsets.bin",    "tex_indices.bin", "objects.xml",
                                         "objects/thing.obj",  "objects/thing.mtl", "land000.tga",
                                         "objects/thing.tga",  "sky.sph"};

// The scratch folder as the game's data folder: the location shaders are written once.
inline const std::string &location_data_folder()
{
    static const std::string folder = [] {
        const std::string root = scratch_folder() + "/data";
        std::filesystem::create_directories(root + "/shaders");
        for (const char *shader : {"shaders/land.nsh", "shaders/trees.nsh", "shaders/map_parts.nsh", "shaders/sky.nsh"})
            write_file(root + "/" + shader, program_data(shader));
        return root;
    }();
    return folder;
}

inline void check_land(test_support::capturing_render_api &api, const renderer::location_terrain &terrain)
{
    if (terrain.land_quads.size() != renderer::land_quad_count)
        fail("a loaded pack without its 256 land quads");
    std::vector<std::uint32_t> indices(static_cast<size_t>(terrain.land.index_count));
    if (!indices.empty() && !api.get_index_data(terrain.land.index_buffer, indices.data()))
        fail("the land's indices cannot be read back");
    for (std::uint32_t i : indices)
        if (i >= static_cast<std::uint32_t>(terrain.land.vertex_count))
            fail("a land index past the vertices");
    for (const renderer::land_quad &quad : terrain.land_quads)
        for (const renderer::land_patch &patch : quad.patches)
            for (const renderer::index_range &range : patch.ranges)
                if (uint64_t(range.first) + range.count > indices.size())
                    fail("a patch range past the land's indices");
}

inline void check_parts(const std::vector<renderer::map_part> &parts, size_t &instances)
{
    for (const renderer::map_part &part : parts) {
        instances += part.instances.size();
        const uint64_t vertices = part.vertex_buffer ? static_cast<uint64_t>(part.vertex_buffer->vertex_count) : 0;
        if (!part.vertex_buffer && !part.groups.empty())
            fail("groups without a vertex buffer");
        for (const renderer::map_part::group &g : part.groups)
            if (uint64_t(g.first_vertex) + g.vertex_count > vertices)
                fail("a group past its model's vertices");
    }
}

// Loads the pack of location `name` (written under "locations/" of the data folder) as the
// location does, its sky first, then builds its land once more from the record it left.
// `objects_size`: the bytes of its objects.xml, which bound the instances.
inline void load_location_pack(const std::string &name, uint64_t objects_size)
{
    test_support::capturing_render_api &api = render_api();
    zuk_resources::file_resources_provider folder;
    if (!folder.set_folder(location_data_folder().c_str()))
        fail("the scratch folder cannot be served");
    current_provider current(folder);
    if (!is_custom_location(name))
        fail("a written pack is not found");
    zuk_resources::resources_provider &pack = get_custom_location_provider(name);
    {
        renderer::location_terrain terrain;
        renderer::location_tiles tiles;
        renderer::location_params params;
        renderer::sky sky_dome;
        sky_dome.load(name.c_str());
        const auto sky_textures = api.count("create_texture");
        if (renderer::load_pack(terrain, tiles, pack, params, sky_dome.fog_color)) {
            check_land(api, terrain);
            size_t instances = 0;
            check_parts(terrain.opaque_parts, instances);
            check_parts(terrain.transparent_parts, instances);
            // Every element after the first "object" one is an object, and "<b/>" is the
            // shortest element there is.
            if (instances > objects_size / 4)
                fail("more instances than objects.xml holds");
            if (!renderer::build_land(terrain, tiles))
                fail("the land of a loaded pack cannot be built again");
            check_land(api, terrain);
        } else if (!terrain.land_quads.empty() || !terrain.opaque_parts.empty() ||
                   !terrain.transparent_parts.empty() || !tiles.land_textures.empty() ||
                   api.count("create_texture") != sky_textures) {
            fail("a refused pack loaded something");
        }
        terrain.release();
        sky_dome.release();
    }
    get_custom_location_provider(""); // closes the pack: the next run rewrites it
    renderer::clear_shared_textures();
    if (!api.errors.empty())
        fail(api.errors.front().c_str());
    api.clear_calls();
}

} // namespace fuzz
