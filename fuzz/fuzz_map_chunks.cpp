// The renderer's side of a served map: the input is a whole map container, loaded as a
// location's map-part container with default parameters into a terrain part whose map-part
// pass a tiny land made, then both map-part lists are drawn from a camera among them. Not as
// the main map: that builds a land of the default size, over a million vertices, seconds a run
// under the sanitizers, and size-keeping mutations would make most runs such runs. Traps when a
// map part holds more vertices or instances than the input could describe, or its buffer
// disagrees with its group.

#include "containers/shared_textures.h"
#include "engine/scene/camera.h"
#include "fuzz/fuzz_support.h"
#include "renderer/map_fhm.h"

#include <string>

namespace {


void check(const std::vector<renderer::map_part> &parts, size_t size)
{
    // Folder items may name one chunk many times: each part stays within what one chunk
    // describes, and all of them within the load's budget (load_check).
    for (const renderer::map_part &part : parts) {
        if (part.groups.size() != 1 || !part.vertex_buffer)
            fuzz::fail("a map part without its one group and buffer");
        if (part.vertex_buffer->vertex_count != static_cast<int>(part.groups[0].vertex_count))
            fuzz::fail("a map part's buffer disagrees with its group");
        if (uint64_t(part.groups[0].vertex_count) * 32 + part.instances.size() * 16 > size)
            fuzz::fail("a map part holds more than the input describes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        fuzz::render_api(); // the capturing back end is the current one
        static fuzz::memory_provider files;
        fuzz::current_provider current(files);
        static const bool shaders = (fuzz::add_location_shaders(files), true);
        (void)shaders;

        renderer::location_terrain terrain;
        renderer::location_tiles tiny;
        tiny.quad_size = 2;
        tiny.quad_frags = 1;
        tiny.subfrags = 1;
        if (!renderer::build_land(terrain, tiny))
            fuzz::fail("the tiny land was refused");

        const std::string name = "Map/ms01_mpt.fhm";
        files.add(name, fuzz::bytes_of(data, size));
        const renderer::location_params params;
        const float fog[3] = {0.5f, 0.5f, 0.5f};
        renderer::load_fhm(terrain, name.c_str(), params, fog);
        check(terrain.opaque_parts, size);
        check(terrain.transparent_parts, size);

        zuk_scene::camera eye;
        eye.set_proj(60, 1.5f, 1, 100000);
        eye.set_pos({0, 10, 50});
        zuk_scene::set_camera(zuk_scene::camera_proxy(eye));
        renderer::draw_map_parts_opaque(terrain);
        renderer::draw_map_parts_transparent(terrain);
        zuk_scene::set_camera(zuk_scene::camera_proxy());

        terrain.release();
    });
    renderer::clear_shared_textures();
    fuzz::render_api().clear_calls();
    return 0;
}
