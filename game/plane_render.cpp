// The render feed of a plane: the render aircraft takes the physics pose, its control surfaces,
// flaps, wings, nozzles and bays follow the controls and the flight state, and the plane's
// looped and attached sounds keep in step.

#include "game/plane.h"

#include "game/world.h"

#include "renderer/aircraft_anims.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

using zuk_math::vec3;
namespace anims = renderer::aircraft_anims;

constexpr float kmh_per_ms = 3.6f;
constexpr float min_authority = 0.1f;
constexpr float anim_done = 0.999f;

float clamp1(float x) { return std::min(std::max(x, -1.0f), 1.0f); }

// Writes an animation's play speed only on a model that has it.
void set_anim_speed(fhm_mesh &model, uint32_t anim, float speed)
{
    if (anims::has(model, 0, anim))
        anims::set_speed(model, 0, anim, speed);
}

float control_authority(float speed, float max_speed)
{
    // An aircraft without a maximum speed is always past it.
    if (!(max_speed > 0))
        return min_authority;
    return std::max((max_speed - speed) / max_speed, min_authority);
}

float engine_level(float speed, const phys::plane &body)
{
    const auto &params = body.params;
    const float above_min = std::max(speed - params.min_speed, 0.0f);
    const float span = params.cruise_speed - params.min_speed;
    // Without a speed span any speed above the minimum is full cruise.
    const float speed_part = span > 0 ? std::min(above_min / span, 1.0f) : (above_min > 0 ? 1.0f : 0.0f);
    // Without a spool time the afterburner is always spooled up.
    const float spool_part = params.boost_time > 0 ? body.boost_timer / params.boost_time : 1.0f;
    return 0.5f * (speed_part + spool_part);
}

} // namespace

void plane::update_render(world &w)
{
    if (!phys)
        return;
    const bool is_dead = hp <= 0;
    if (!render.empty() && render->dead != is_dead)
        render->set_dead(is_dead);
    if (is_dead) {
        loop_sounds.clear();
        return;
    }
    if (render.empty())
        return;
    renderer::aircraft &r = *render;

    r.model.position = phys->pos;
    r.model.rotation = phys->rot;
    r.velocity = phys->vel;

    const auto &params = phys->params;
    const float speed = phys->vel.length() * kmh_per_ms;
    r.damage = max_hp > 0 ? static_cast<float>(max_hp - hp) / static_cast<float>(max_hp) : 0.0f;
    r.speed = speed;

    const float k = control_authority(speed, params.max_speed);
    const float e = engine_level(speed, *phys);
    const bool afterburner = phys->boost_timer >= params.boost_time;
    const float pitch = controls.pitch, yaw = controls.yaw, roll = controls.roll, brake = controls.brake;

    r.update_elevators(clamp1(-roll - pitch) * k, clamp1(roll - pitch) * k);
    r.update_rudders(clamp1(brake - yaw) * k, clamp1(-yaw - brake) * k, -yaw);
    r.update_ailerons(-k * roll, k * roll);
    r.update_canards(k * pitch);
    r.update_air_brake(brake);
    r.update_flaps(params.cruise_speed - 100 > speed ? -1.0f : 1.0f);

    set_anim_speed(r.model, anims::id("ngwv"), speed > params.cruise_speed + 250 ? 0.8f : -0.8f);
    set_anim_speed(r.model, anims::id("npmr"), afterburner ? 0.7f : -0.5f);
    r.update_nozzles(e);

    const float vel_len = phys->vel.length();
    const vec3 dir = vel_len < 1e-6f ? vec3{1, 0, 0} : phys->vel / vel_len;
    const vec3 local = phys->rot.conjugate().rotate(dir);
    r.aoa = -std::asin(clamp1(local.y));

    set_anim_speed(r.model, anims::id("csim"), missile_bay_time > 0 ? 1.0f : -1.0f);
    r.update_weapon_bay(special_selected && special_in_bay);
    set_anim_speed(r.model, anims::id("cnug"), controls.mgun ? 5.0f : -5.0f);

    const uint32_t cover = anims::id("cnug");
    const bool cover_open = !anims::has(r.model, 0, cover) || r.model.get_relative_anim_time(0, cover) >= anim_done;
    r.guns_firing = !r.guns.empty() && controls.mgun && cover_open;
    r.gun_pods_firing = special_selected && controls.missile && special.id == "MGP" && specials > 0;

    update_loop_sound(w, r.guns_firing, 1, "VULCAN_REAR");
    update_loop_sound(w, r.gun_pods_firing, 1, "MGP");
    update_loop_sound(w, true, e, "75p");
    update_loop_sound(w, afterburner, 1, "JET_REAR_AB");

    // A sound the world no longer holds has finished.
    std::erase_if(attached_sounds, [](const attached_sound &a) { return !a.source || a.source.use_count() <= 1; });
    for (auto &a : attached_sounds) {
        a.source->position = phys->pos + phys->rot.rotate(a.offset);
        a.source->velocity = phys->vel;
    }
}

} // namespace game
