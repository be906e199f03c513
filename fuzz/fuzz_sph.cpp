// Sky parameter files: the input as a served location's "Map/sph_x.sph", the sky loaded and
// drawn on the capturing back end. The dome always has its 29 rings of 32 vertices, and every
// colour, the fog colour included, stays within what a channel of 0..255 can scale to.

#include "engine/scene/camera.h"
#include "fuzz/fuzz_support.h"
#include "renderer/sky.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    test_support::capturing_render_api &api = fuzz::render_api();
    fuzz::memory_provider files;
    files.add("Map/sph_x.sph", fuzz::bytes_of(data, size));
    fuzz::current_provider current(files);

    constexpr float brightest = 255 * 0.0050960784f;
    {
        renderer::sky sky;
        if (!sky.load("x"))
            fuzz::fail("a named sky did not load");
        for (float c : sky.fog_color)
            if (!(c >= 0 && c <= brightest))
                fuzz::fail("fog colour out of range");
        if (sky.dome.vertex_count != renderer::sky::rings * renderer::sky::segments)
            fuzz::fail("the dome lost vertices");
        std::vector<float> vertices(static_cast<size_t>(sky.dome.vertex_count) * 6);
        if (!api.get_vertex_data(sky.dome.vertex_buffer, vertices.data()))
            fuzz::fail("the dome's vertices cannot be read back");
        for (size_t k = 0; k < vertices.size(); k += 6)
            for (size_t c = 3; c < 6; ++c)
                if (!(vertices[k + c] >= 0 && vertices[k + c] <= brightest))
                    fuzz::fail("vertex colour out of range");
        sky.draw();
    }
    if (!api.errors.empty())
        fuzz::fail(api.errors.front().c_str());
    api.clear_calls();
    return 0;
}
