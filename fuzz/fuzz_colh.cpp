// "COLH" collision meshes: loaded from the input as the map loader hands a chunk over, then
// segments traced through the mesh's box and beyond it. trace and test_segment must agree.

#include "fuzz/fuzz_support.h"
#include "phys/collision_mesh.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size);
    budget_check.run([&] {
        const std::vector<uint8_t> chunk(data, data + size); // its own block, as a chunk read is
        phys::collision_mesh mesh;
        mesh.load(chunk.data(), chunk.size());
        for (const auto &list : mesh.lists)
            fuzz::touch(list.data(), list.size() * sizeof(phys::collision_packet));

        const zuk_math::vec3 o = mesh.box_origin, d = mesh.box_delta;
        const zuk_math::vec3 ends[][2] = {
            {o + d, o - d},
            {o - d, o + d},
            {o + zuk_math::vec3(0, 1000, 0), o - zuk_math::vec3(0, 1000, 0)},
            {zuk_math::vec3(-1e6f, 0, 0), zuk_math::vec3(1e6f, 0, 0)},
            {zuk_math::vec3(0, 0, 0), zuk_math::vec3(0, 0, 0)},
        };
        for (const auto &segment : ends) {
            float fraction = -1;
            const bool crossed = mesh.trace(segment[0], segment[1], fraction);
            if (crossed != mesh.test_segment(segment[0], segment[1]))
                fuzz::fail("trace and test_segment disagree");
            if (!crossed && fraction != 1)
                fuzz::fail("a missed trace left a fraction other than 1");
        }
    });
    return 0;
}
