// MOP2 chunks as the model loader reads them: over a small skeleton, the base pose and
// every animation, then each animation sampled once.

#include "containers/fhm_mesh.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        const zuk_memory::tmp_buffer_ref bytes = fuzz::read_whole(data, size);

        zuk_render::skeleton skeleton;
        const char *names[] = {"root", "body", "wing", "tail"};
        for (int i = 0; i < 4; ++i)
            skeleton.add_bone(names[i], {0, float(i), 0}, {}, i - 1);
        zuk_memory::memory_reader reader(bytes.get_data(), bytes.get_size());
        fhm_mesh::animation_map animations;
        fhm_mesh::read_mop2(reader, skeleton, animations);
        if (skeleton.get_bones_count() != 4)
            __builtin_trap(); // the base pose keeps the bones
        for (const auto &[name, anim] : animations)
            if (const zuk_render::animation *a = anim.get())
                for (int b = 0; b < a->get_bones_count(); ++b) {
                    a->get_bone_pos(b, a->get_duration() / 2, true);
                    a->get_bone_rot(b, a->get_duration() / 2, true);
                }
    });
    return 0;
}
