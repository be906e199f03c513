// Custom location packs for the renderer: the input is a whole pack, its files cut at
// fuzz::file_separator in the order of `pack_files`, served by an in-memory provider beside
// the program's own location shaders. The pack is loaded into a terrain part on the
// capturing back end, and its land built once more from the record it left. Traps when a
// refused pack leaves anything behind, an index leaves the land's vertices, a patch range
// leaves the index buffer, a map-part group leaves its model's vertices or more instances
// exist than objects.xml could describe.

#include "fuzz/fuzz_support.h"
#include "renderer/location_pack.h"

#include <string>
#include <vector>

namespace {

const char *const pack_files[] = {"info.xml",           "heights.bin",     "height_offsets.bin",
                                  "tex_offsets.bin",    "tex_indices.bin", "objects.xml",
                                  "objects/thing.obj",  "objects/thing.mtl", "land000.tga"};


void check_land(test_support::capturing_render_api &api, const renderer::location_terrain &terrain)
{
    if (terrain.land_quads.size() != renderer::land_quad_count)
        fuzz::fail("a loaded pack without its 256 land quads");
    std::vector<std::uint32_t> indices(static_cast<size_t>(terrain.land.index_count));
    if (!indices.empty() && !api.get_index_data(terrain.land.index_buffer, indices.data()))
        fuzz::fail("the land's indices cannot be read back");
    for (std::uint32_t i : indices)
        if (i >= static_cast<std::uint32_t>(terrain.land.vertex_count))
            fuzz::fail("a land index past the vertices");
    for (const renderer::land_quad &quad : terrain.land_quads)
        for (const renderer::land_patch &patch : quad.patches)
            for (const renderer::index_range &range : patch.ranges)
                if (uint64_t(range.first) + range.count > indices.size())
                    fuzz::fail("a patch range past the land's indices");
}

void check_parts(const std::vector<renderer::map_part> &parts, size_t &instances)
{
    for (const renderer::map_part &part : parts) {
        instances += part.instances.size();
        const uint64_t vertices = part.vertex_buffer ? static_cast<uint64_t>(part.vertex_buffer->vertex_count) : 0;
        if (!part.vertex_buffer && !part.groups.empty())
            fuzz::fail("groups without a vertex buffer");
        for (const renderer::map_part::group &g : part.groups)
            if (uint64_t(g.first_vertex) + g.vertex_count > vertices)
                fuzz::fail("a group past its model's vertices");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const fuzz::load_check budget_check(size, renderer::pack_factor, 2); // the land is built twice
    test_support::capturing_render_api &api = fuzz::render_api();
    fuzz::memory_provider program;
    fuzz::add_location_shaders(program);
    fuzz::current_provider current(program);

    const std::vector<std::string> pieces = fuzz::split(data, size, fuzz::file_separator);
    fuzz::memory_provider pack;
    for (size_t i = 0; i < pieces.size() && i < std::size(pack_files); ++i)
        pack.add(pack_files[i], pieces[i]);
    const size_t objects_size = pieces.size() > 5 ? pieces[5].size() : 0;

    {
        renderer::location_terrain terrain;
        renderer::location_tiles tiles;
        renderer::location_params params;
        const float fog_color[3] = {0.5f, 0.5f, 0.5f};
        if (renderer::load_pack(terrain, tiles, pack, params, fog_color)) {
            check_land(api, terrain);
            size_t instances = 0;
            check_parts(terrain.opaque_parts, instances);
            check_parts(terrain.transparent_parts, instances);
            // Every element after the first "object" one is an object, and "<b/>" is the
            // shortest element there is.
            if (instances > objects_size / 4)
                fuzz::fail("more instances than objects.xml holds");
            if (!renderer::build_land(terrain, tiles))
                fuzz::fail("the land of a loaded pack cannot be built again");
            check_land(api, terrain);
        } else if (!terrain.land_quads.empty() || !terrain.opaque_parts.empty() ||
                   !terrain.transparent_parts.empty() || !tiles.land_textures.empty() ||
                   api.count("create_texture") != 0) {
            fuzz::fail("a refused pack loaded something");
        }
        terrain.release();
    }
    if (!api.errors.empty())
        fuzz::fail(api.errors.front().c_str());
    api.clear_calls();
    return 0;
}
