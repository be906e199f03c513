// MNT chunks as the model loader reads them: the bones appended to an empty skeleton.

#include "containers/fhm_mesh.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        const zuk_memory::tmp_buffer_ref bytes = fuzz::read_whole(data, size);

        zuk_memory::memory_reader reader(bytes.get_data(), bytes.get_size());
        zuk_render::skeleton skeleton;
        fhm_mesh::read_mnt(reader, skeleton);
        for (const zuk_render::skeleton::bone &b : skeleton.bones)
            if (b.parent >= skeleton.get_bones_count())
                __builtin_trap();
    });
    return 0;
}
