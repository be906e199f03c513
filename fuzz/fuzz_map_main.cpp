// The main map of a served location, "Map/ms01.fhm", as the renderer loads it: its land block
// and texture tables, heights, game textures and tree placements, then the land built at the
// served map's own sizes on the capturing back end. That land is bounded by those sizes
// whatever the input (over a million vertices, seconds a run under the sanitizers): the
// loader hands its load the most it can hold beside the input's own bytes.

#include "containers/shared_textures.h"
#include "fuzz/fuzz_support.h"
#include "renderer/map_fhm.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size, renderer::map_factor);
    budget_check.run([&] {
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
    });
    fuzz::render_api().clear_calls();
    return 0;
}
