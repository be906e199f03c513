#pragma once
// What the location targets share: after a location is set, the heights and the placed
// objects are asked for the way flight asks, over a grid spanning the map and beyond.

#include "fuzz/fuzz_support.h"
#include "phys/world.h"

namespace fuzz {

inline void probe_world(phys::world &w)
{
    fuzz::touch(w.heights.data(), w.heights.size() * sizeof(float));
    const float half = static_cast<float>(int64_t(w.quad_size) * w.quad_frags * 8);
    constexpr int steps = 16;
    for (int i = -1; i <= steps + 1; ++i) {
        for (int j = -1; j <= steps + 1; ++j) {
            const float x = -half + 2 * half * i / steps + 0.5f;
            const float z = -half + 2 * half * j / steps + 0.25f;
            volatile float h = w.get_height(x, z, true);
            (void)h;
        }
    }
    for (const phys::world::placed_object &o : w.objects) {
        volatile float h = w.get_height(o.pos.x, o.pos.z, true);
        (void)h;
        zuk_math::vec3 point;
        w.spawn_bullet(o.pos + zuk_math::vec3(0, 100, -500), zuk_math::vec3(0, -0.1f, 1), point);
    }
    w.bullets.clear();
}

} // namespace fuzz
