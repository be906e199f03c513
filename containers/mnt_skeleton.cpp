// MNT chunk layout (little-endian, offsets from the chunk start):
//   12  u32 bone count n
//   32  u32 offset of the parent table: n int16, negative for a root
//   44  u32 offset of the name area: n NUL-terminated names in bone order
// The chunk carries no transforms: the bind pose comes from the MOP2 "basepose" animation.
// Trusted: nothing; both tables must fit in the chunk before any bone is added.

#include "containers/chunk_text.h"
#include "containers/fhm_mesh.h"
#include "engine/log/log.h"

#include <algorithm>

bool fhm_mesh::read_mnt(zuk_memory::memory_reader &reader, zuk_render::skeleton &skeleton)
{
    zuk_memory::memory_reader r(reader.get_data(), reader.get_remained());
    const uint64_t size = r.get_size();
    r.seek(12);
    const uint64_t count = r.read_uint32();
    r.seek(32);
    const uint64_t parents = std::min<uint64_t>(r.read_uint32(), size);
    r.seek(44);
    const uint64_t names = std::min<uint64_t>(r.read_uint32(), size);
    // Every name takes at least its NUL.
    if (count * 2 > size - parents || count > size - names) {
        zuk_log::get_log() << "mnt: " << static_cast<unsigned long long>(count)
                           << " bones do not fit in the chunk of " << static_cast<unsigned long long>(size)
                           << " bytes\n";
        return false;
    }

    uint64_t name_at = names;
    for (uint64_t i = 0; i < count; ++i) {
        r.seek(static_cast<size_t>(parents + 2 * i));
        const auto parent = static_cast<int16_t>(r.read_uint16());
        const std::string name = read_chunk_text(r, name_at);
        name_at += name.size() + 1;
        // A parent that is not there yet is refused by the skeleton.
        skeleton.add_bone(name.c_str(), zuk_math::vec3(), zuk_math::quat(), parent);
    }
    return true;
}
