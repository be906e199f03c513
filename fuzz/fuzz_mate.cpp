// Aircraft colour schemes: an input starting "MATE" is one MATE chunk, anything else a whole
// colour pack read as the aircraft model reads it. Every record is then painted onto a
// small mesh with a parameter texture, on the capturing back end.

#include "containers/aircraft_paint.h"
#include "containers/paint_data.h"
#include "engine/render/texture_format.h"
#include "fuzz/fuzz_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

void paint_all(const std::vector<paint_data> &records)
{
    for (const paint_data &record : records) {
        zuk_scene::shared_mesh payload;
        payload.materials.resize(1);
        payload.groups.resize(4);
        zuk_scene::mesh_internal mesh;
        mesh.create(payload);
        mesh.init_instance();
        std::vector<zuk_math::vec4> params(5 * 3);
        zuk_scene::texture_proxy texture;
        texture.create();
        texture->build(params.data(), 3, 5, zuk_render::texture_format::color_rgba32f);
        apply_paint(mesh, params, texture, record);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        fuzz::render_api(); // the capturing back end is the current one
        fuzz::memory_provider files;
        fuzz::current_provider current(files);

        std::vector<paint_data> records;
        if (size >= 4 && std::memcmp(data, "MATE", 4) == 0) {
            records.emplace_back();
            records.back().read(data, size);
        } else {
            files.add("plane_pcol00.fhm", std::string(reinterpret_cast<const char *>(data), size));
            paint_data_list list;
            list.load("plane_pcol00.fhm");
            records = list.records;
        }
        paint_all(records);
    });
    fuzz::render_api().clear_calls();
    return 0;
}
