#pragma once
// Objects placed by hand in a world over flat ground (at height 0 when no location is loaded),
// for the behaviour tests: planes with a bare physics body, static units and vehicles with an empty
// render object that carries their pose.

#include "game/unit.h"
#include "game/world.h"

#include <memory>

namespace test_support {

inline zuk_math::quat yaw_degrees(float degrees)
{
    return zuk_math::quat::from_axis_angle(zuk_math::vec3::up(), degrees * 0.017453292f);
}

// Level ground at `height` from -8000 to 8000 m on both axes (one height cell per tile).
inline void raise_ground(game::world &w, float height)
{
    w.phys_world.tile_table.fill(0);
    w.phys_world.heights.assign(4, height);
    w.phys_world.quad_size = 1000;
    w.phys_world.quad_frags = 1;
    w.phys_world.subfrags = 1;
}

inline std::shared_ptr<game::plane> place_plane(game::world &w, const zuk_math::vec3 &pos,
                                                const zuk_math::quat &rot = {}, int hp = 100)
{
    auto p = std::make_shared<game::plane>();
    p->phys = std::make_shared<phys::plane>();
    p->phys->pos = pos;
    p->phys->rot = rot;
    p->hp = p->max_hp = hp;
    w.planes.push_back(p);
    return p;
}

inline void give_pose(game::unit &u, const zuk_math::vec3 &pos, const zuk_math::quat &rot = {})
{
    u.render = renderer::object_proxy(renderer::object{});
    u.render->model.rotation = rot;
    u.set_pos(pos);
}

// A static target on the ground.
inline std::shared_ptr<game::unit_object> place_unit(game::world &w, const zuk_math::vec3 &pos,
                                                     int align = game::align_enemy, int hp = 100)
{
    auto u = std::make_shared<game::unit_object>();
    give_pose(*u, pos);
    u->align = align;
    u->hp = u->max_hp = hp;
    w.units.push_back(u);
    return u;
}

inline std::shared_ptr<game::unit_vehicle> place_vehicle(game::world &w, const game::object_info &type,
                                                         const zuk_math::vec3 &pos, const zuk_math::quat &rot = {},
                                                         int align = game::align_enemy)
{
    auto v = std::make_shared<game::unit_vehicle>(type);
    give_pose(*v, pos, rot);
    v->align = align;
    v->hp = v->max_hp = 100;
    w.units.push_back(v);
    return v;
}

} // namespace test_support
