// MNT chunks as the model loader reads them: the bones appended to an empty skeleton.

#include "containers/fhm_mesh.h"
#include "fuzz/fuzz_support.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    zuk_resources::resource_data *resource = fuzz::make_resource(data, size);
    std::vector<uint8_t> bytes(resource->get_size() + 1);
    const bool read = resource->read_all(bytes.data());
    resource->release();
    if (!read)
        return 0;

    zuk_memory::memory_reader reader(bytes.data(), size);
    zuk_render::skeleton skeleton;
    fhm_mesh::read_mnt(reader, skeleton);
    for (const zuk_render::skeleton::bone &b : skeleton.bones)
        if (b.parent >= skeleton.get_bones_count())
            __builtin_trap();
    return 0;
}
