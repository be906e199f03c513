// Whole model packs as the model loader reads them: textures registered, meshes sized by
// their chunk run, skeletons and animations shared by blocks or given per mesh, then the
// queries the game makes (on the bare render interface).

#include "containers/fhm_mesh.h"
#include "containers/shared_textures.h"
#include "fuzz/fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size, zuk_memory::load_budget::default_factor, 2); // loaded twice
    budget_check.run([&] {
        static fuzz::memory_provider files; // no shader files: materials stay without shaders
        zuk_resources::set_resources_provider(&files);
        files.add("model.fhm", std::string(reinterpret_cast<const char *>(data), size));

        fhm_mesh model;
        model.load("model.fhm");
        // Loading again over the kept records, as a reload does.
        model.load("model.fhm");
        model.update(16);
        const int bones = model.get_bones_count();
        if (bones < -1)
            __builtin_trap();
        for (int b = -1; b <= bones; ++b) {
            model.get_bone_pos(b);
            model.get_bone_rot(b);
        }
        model.get_bone_idx("r");
        for (size_t m = 0; m < model.meshes.size(); ++m)
            for (const auto &[id, info] : model.meshes[m].animation_ids)
                model.get_relative_anim_time(static_cast<int>(m), id);
    });
    renderer::clear_shared_textures();
    return 0;
}
