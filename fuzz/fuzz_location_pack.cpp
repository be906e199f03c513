// Custom location packs for the renderer: the input is a whole pack, its files cut at
// fuzz::file_separator in the order of `pack_files`. The pack is served as the game finds
// one: a folder "locations/fz/" on disk (inputs of even length) or a zip "locations/fz.zip"
// built from the pieces (odd length), through the folder provider over a scratch folder
// that also holds the program's own location shaders. Its sky is read the way the location
// reads it, the pack is loaded into a terrain part on the capturing back end, and its land
// built once more from the record it left. Traps when a
// refused pack leaves anything behind, an index leaves the land's vertices, a patch range
// leaves the index buffer, a map-part group leaves its model's vertices or more instances
// exist than objects.xml could describe.

#include "fuzz/fuzz_support.h"
#include "containers/custom_locations.h"
#include "containers/shared_textures.h"
#include "engine/resources/file_resources_provider.h"
#include "renderer/location_pack.h"
#include "renderer/sky.h"
#include "tests/fixtures/zip_writer.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char *const pack_files[] = {"info.xml",           "heights.bin",     "height_offsets.bin",
                                  "tex_offsets.bin",    "tex_indices.bin", "objects.xml",
                                  "objects/thing.obj",  "objects/thing.mtl", "land000.tga",
                                  "objects/thing.tga",  "sky.sph"};

// The scratch folder as the game's data folder: the location shaders are written once.
const std::string &data_folder()
{
    static const std::string folder = [] {
        const std::string root = fuzz::scratch_folder() + "/data";
        std::filesystem::create_directories(root + "/shaders");
        for (const char *shader : {"shaders/land.nsh", "shaders/trees.nsh", "shaders/map_parts.nsh", "shaders/sky.nsh"})
            fuzz::write_file(root + "/" + shader, fuzz::program_data(shader));
        return root;
    }();
    return folder;
}

// Writes the pack under "locations/" and returns its location name.
std::string write_pack(const std::vector<std::string> &pieces, bool zipped)
{
    const std::string locations = data_folder() + "/locations";
    std::filesystem::remove_all(locations);
    std::filesystem::create_directories(locations + "/fz/objects");
    const size_t count = std::min(pieces.size(), std::size(pack_files));
    if (zipped) {
        fixtures::zip_writer zip;
        for (size_t i = 0; i < count; ++i)
            zip.add_stored(pack_files[i], pieces[i]);
        fuzz::write_file(locations + "/fz.zip", zip.bytes());
        return "fz.zip";
    }
    for (size_t i = 0; i < count; ++i)
        fuzz::write_file(locations + "/fz/" + pack_files[i], pieces[i]);
    return "fz";
}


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
    const std::vector<std::string> pieces = fuzz::split(data, size, fuzz::file_separator);
    const std::string name = write_pack(pieces, size % 2 == 1);
    zuk_resources::file_resources_provider folder;
    if (!folder.set_folder(data_folder().c_str()))
        fuzz::fail("the scratch folder cannot be served");
    fuzz::current_provider current(folder);
    const size_t objects_size = pieces.size() > 5 ? pieces[5].size() : 0;
    if (!is_custom_location(name))
        fuzz::fail("a written pack is not found");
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
                fuzz::fail("more instances than objects.xml holds");
            if (!renderer::build_land(terrain, tiles))
                fuzz::fail("the land of a loaded pack cannot be built again");
            check_land(api, terrain);
        } else if (!terrain.land_quads.empty() || !terrain.opaque_parts.empty() ||
                   !terrain.transparent_parts.empty() || !tiles.land_textures.empty() ||
                   api.count("create_texture") != sky_textures) {
            fuzz::fail("a refused pack loaded something");
        }
        terrain.release();
        sky_dome.release();
    }
    get_custom_location_provider(""); // closes the pack: the next run rewrites it
    renderer::clear_shared_textures();
    if (!api.errors.empty())
        fuzz::fail(api.errors.front().c_str());
    api.clear_calls();
    return 0;
}
