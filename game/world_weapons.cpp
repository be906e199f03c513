// The world's operations that make missiles and bombs.

#include "game/world.h"

#include "phys/weapons.h"

#include <climits>
#include <cmath>

namespace game {

namespace {

// Missile and bomb blasts; "_4AGM" and "LAGM" missiles hit half as hard again.
constexpr float missile_radius = 20, missile_damage = 80;
constexpr float heavy_factor = 1.5f;
constexpr float bomb_radius = 80, bomb_damage = 160;

// A weapon parameter in seconds as whole milliseconds; 0 for what is absent, not finite or
// not positive.
int to_ms(float seconds)
{
    const double ms = static_cast<double>(seconds) * 1000.0;
    if (!std::isfinite(ms) || ms <= 0)
        return 0;
    return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// What a plane without a render aircraft, or a unit's weapon without a model, launches.
const fhm_mesh &no_model()
{
    static const fhm_mesh empty;
    return empty;
}

} // namespace

std::shared_ptr<missile> world::add_missile(const char *weapon_id, const fhm_mesh &model, bool local)
{
    if (!weapon_id)
        return {};
    auto m = std::allocate_shared<missile>(zuk_memory::pool_allocator<missile>(missile_blocks));
    m->phys = phys_world.add_missile(weapon_id, local);
    if (render_world)
        m->render = render_world->add_missile(model);
    m->time_left = to_ms(phys::get_arms_param(weapon_id, "endTime"));
    // The file gives the cone's half angle in radians.
    const float homing = phys::get_arms_param(weapon_id, "hormingAng");
    m->homing_cos = std::isfinite(homing) ? std::cos(homing) : 1.0f;
    m->kind = missile_kind_of(weapon_id);
    const float factor = m->kind == missile_4agm || m->kind == missile_lagm ? heavy_factor : 1.0f;
    m->radius = missile_radius * factor;
    m->damage = missile_damage * factor;
    missiles.push_back(m);
    return m;
}

std::shared_ptr<missile> world::add_plane_missile(const std::shared_ptr<plane> &p,
                                                  const std::shared_ptr<net_missile> &record)
{
    if (!p)
        return {};
    const bool local = !record || record->local;
    const weapon_information &weapon = p->special_selected ? p->special : p->missile;
    const fhm_mesh &model =
        p->render.empty() ? no_model() : (p->special_selected ? p->render->special_model : p->render->missile_model);
    auto m = add_missile(weapon.id.c_str(), model, local);
    if (m && net)
        m->net = record ? record : net->create_missile(p->net, p->special_selected);
    return m;
}

std::shared_ptr<missile> world::add_unit_missile(const char *weapon_id, const fhm_mesh *model,
                                                 const std::shared_ptr<net_missile> &record)
{
    return add_missile(weapon_id, model ? *model : no_model(), !record || record->local);
}

std::shared_ptr<bomb> world::add_plane_bomb(const std::shared_ptr<plane> &p)
{
    if (!p)
        return {};
    return add_bomb(p->special.id.c_str(), p->render.empty() ? no_model() : p->render->special_model);
}

std::shared_ptr<bomb> world::add_bomb(const char *weapon_id, const fhm_mesh &model)
{
    if (!weapon_id)
        return {};
    auto b = std::make_shared<bomb>();
    b->phys = phys_world.add_bomb(weapon_id);
    if (render_world)
        b->render = render_world->add_bomb(model);
    b->radius = bomb_radius;
    b->damage = bomb_damage;
    bombs.push_back(b);
    return b;
}

} // namespace game
