// NDXR chunks as the model loader reads them: parsed, regrouped and built into a scene mesh
// (on the bare render interface) with a small skeleton.

#include "containers/fhm_mesh.h"
#include "containers/ndxr_mesh.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        static fuzz::memory_provider files; // no shader files: materials stay without shaders
        fuzz::current_provider current(files);
        static const zuk_render::skeleton skeleton = [] {
            zuk_render::skeleton s;
            for (int i = 0; i < 4; ++i)
                s.add_bone(i ? "child" : "root", {0, float(i), 0}, {}, i - 1);
            return s;
        }();

        const zuk_memory::tmp_buffer_ref bytes = fuzz::read_whole(data, size);

        ndxr_mesh mesh;
        if (!mesh.load(bytes.get_data(), bytes.get_size(), skeleton))
            return;
        mesh.build_groups();
        const size_t vertices = mesh.vertices.size();
        for (uint32_t i : mesh.indices32)
            if (i >= vertices)
                __builtin_trap(); // strips name only vertices that exist
        for (uint16_t i : mesh.indices16)
            if (i >= vertices)
                __builtin_trap();
        for (const ndxr_mesh::group &g : mesh.groups)
            for (const ndxr_mesh::polygon_info &p : g.polygons)
                if (uint64_t(p.first_index) + p.index_count > mesh.get_index_count())
                    __builtin_trap();

        zuk_memory::memory_reader reader(bytes.get_data(), bytes.get_size());
        fhm_mesh::mesh_record record;
        fhm_mesh::read_ndxr(reader, skeleton, {}, record);
    });
    return 0;
}
