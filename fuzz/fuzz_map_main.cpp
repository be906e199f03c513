// The main map of a served location, "Map/ms01.fhm", as the renderer loads it: its land block
// and texture tables, heights, game textures and tree placements, then the land built at the
// served map's own sizes on the capturing back end. That land is the same size whatever the
// input (over a million vertices, seconds a run under the sanitizers), so the memory rule
// allows for it beside the input's own budget.

#include "containers/shared_textures.h"
#include "fuzz/fuzz_support.h"
#include "renderer/map_fhm.h"

#include <string>

namespace {

// What the land of the served sizes holds: each vertex with its share of the strip indices,
// twice over for the skirts and the patch lists.
uint64_t served_land_bytes()
{
    const renderer::location_tiles sizes;
    const uint64_t side = uint64_t(sizes.quad_frags) * (uint64_t(sizes.subfrags) + 1);
    return 2 * renderer::land_quad_count * side * side * (sizeof(renderer::land_vertex) + 6 * sizeof(uint32_t));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    static const uint64_t land = served_land_bytes();
    const fuzz::load_check budget_check(size, zuk_memory::load_budget::default_factor, 1, land);
    test_support::capturing_render_api &api = fuzz::render_api();
    static fuzz::memory_provider files;
    fuzz::current_provider current(files);
    static const bool shaders = (fuzz::add_location_shaders(files), true);
    (void)shaders;

    const std::string name = "Map/ms01.fhm";
    files.add(name, fuzz::bytes_of(data, size));
    {
        renderer::location_terrain terrain;
        const renderer::location_params params;
        const float fog[3] = {0.5f, 0.5f, 0.5f};
        renderer::load_fhm(terrain, name.c_str(), params, fog);
        terrain.release();
    }
    renderer::clear_shared_textures();
    if (!api.errors.empty())
        fuzz::fail(api.errors.front().c_str());
    api.clear_calls();
    return 0;
}
