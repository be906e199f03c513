#pragma once
// A plane with a bare render aircraft (two guns, two missile and two special mounts, no
// meshes, so every mount sits at the physics position) in a world over flat ground at 0.

#include "tests/game/world_objects.h"

#include <gtest/gtest.h>

namespace test_support {

// A missile that locks within 5000 m and 30 degrees off the nose, 1 s reload.
inline game::weapon_information test_missile(const char *id = "MISSILE", int lock_count = 1)
{
    game::weapon_information weapon;
    weapon.id = id;
    weapon.lock_range = 5000;
    weapon.lock_cos = 0.8660254f;
    weapon.lock_count = lock_count;
    weapon.target_air = true;
    weapon.target_grd = true;
    weapon.reload = 1000;
    weapon.range = 1000;
    return weapon;
}

inline std::shared_ptr<game::plane> armed_plane(game::world &w, const zuk_math::vec3 &pos,
                                                const zuk_math::quat &rot = {})
{
    auto p = place_plane(w, pos, rot);
    p->render = renderer::aircraft_proxy(renderer::aircraft{});
    p->render->guns.resize(2);
    p->render->missile_mounts.resize(2);
    p->render->special_mounts.resize(2);
    p->missile = test_missile();
    p->missiles = p->missile_load = 10;
    p->specials = p->special_load = 10;
    return p;
}

struct plane_fixture : ::testing::Test {
    game::world w{nullptr, nullptr, nullptr};
    std::shared_ptr<game::plane> p = armed_plane(w, {0, 1000, 0});

    // Selects a special weapon of that id.
    void give_special(const game::weapon_information &weapon)
    {
        p->special = weapon;
        p->special_selected = true;
    }
    void step(int dt = 16) { p->update(dt, w); }
    // The missile button held for one frame, then released for one.
    void press_missile(int dt = 16)
    {
        p->controls.missile = true;
        step(dt);
        p->controls.missile = false;
        step(dt);
    }
};

} // namespace test_support
