// The main map of a served location, "Map/ms01.fhm", as the renderer loads it: its land block
// and texture tables, heights, game textures and tree placements, then the land built at the
// served map's own sizes on the capturing back end. That land is bounded by those sizes
// whatever the input (over a million vertices, seconds a run under the sanitizers), so the
// memory rule allows for the most it can hold beside the input's own budget.

#include "containers/shared_textures.h"
#include "fuzz/fuzz_support.h"
#include "renderer/map_fhm.h"

#include <string>

namespace {

// The most the land of the served sizes can hold, whatever its heights: per fragment of
// n = subfrags + 1 vertices a side, its grid and a lowered skirt vertex under each edge vertex;
// the full-detail cells, the half-detail cells with a filler under each edge step, and two
// skirt triangles under each edge cell. The builder's vectors grow by doubling (up to twice
// what they hold) and the back end keeps a copy, so each byte is counted three times. Flat
// heights build far less; a bumpy land reaches about half of this.
uint64_t served_land_bytes()
{
    const renderer::location_tiles sizes;
    const uint64_t s = uint64_t(sizes.subfrags), n = s + 1;
    const uint64_t fragments = uint64_t(renderer::land_quad_count) * uint64_t(sizes.quad_frags) * uint64_t(sizes.quad_frags);
    const uint64_t vertices = n * n + 4 * n;
    const uint64_t indices = 6 * s * s + 6 * (s / 2) * (s / 2) + 4 * 3 * (s / 2) + 4 * 6 * s;
    return 3 * fragments * (vertices * sizeof(renderer::land_vertex) + indices * sizeof(uint32_t));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    static const uint64_t land = served_land_bytes();
    const fuzz::load_check budget_check(size, renderer::map_factor, 1, land);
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
