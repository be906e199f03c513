// A loaded aircraft in flight: control surfaces, instruments, weapons, trails and drawing.

#include "renderer/aircraft.h"

#include "renderer/aircraft_anims.h"
#include "renderer/effects.h"

#include <algorithm>
#include <cmath>

namespace renderer {
namespace {

namespace anims = aircraft_anims;
using anims::id;
using anims::target_of;

// Indices into model.meshes. draw() adds the weapons only together with the body, and the gauges
// and draw_cockpit() use the cockpit mesh.
constexpr int body = 0;
constexpr int cockpit = 1;
// The mesh whose animations tilt the thrust and open the nozzles.
constexpr int nozzles = 3;

// Trails are handed to the scene when they reach this many points.
constexpr size_t trail_points = 240;

// The model's mesh, or an empty stand-in.
zuk_scene::mesh_internal &mesh_or_empty(fhm_mesh &model, int idx)
{
    // Lets a caller draw without first checking that the model has the mesh: with a single mesh
    // loaded, asking for index 1 yields get_invalid_mesh() instead of reading past the vector.
    if (idx < 0 || static_cast<size_t>(idx) >= model.meshes.size())
        return fhm_mesh::get_invalid_mesh();
    return model.meshes[static_cast<size_t>(idx)].mesh;
}

// A copy for the scene's kept list: no longer tied to a bone, and new.
plane_trail kept_copy(const plane_trail &trail)
{
    // The source trail keeps its points, which is why update_trail() calls restart() right after
    // each copy.
    plane_trail copy = trail;
    copy.bone = 0;
    copy.age = 0;
    return copy;
}

// Empties the trail but leaves its bone alone, so the same trail can go on collecting points from
// that bone. Points, directions and length describe one line and have to be cleared together.
void restart(plane_trail &trail)
{
    trail.points.clear();
    trail.directions.clear();
    trail.length = 0;
}

// Draws a weapon model on each visible mount that has a bone.
void draw_weapons(fhm_mesh &plane, fhm_mesh &weapon, const std::vector<aircraft::mount> &mounts)
{
    for (const aircraft::mount &m : mounts) {
        if (!m.visible || m.bone == -1)
            continue;
        // One weapon model serves all mounts: its pose is overwritten for each, and afterwards it
        // holds that of the last mount handled.
        weapon.position = plane.get_bone_pos(m.bone);
        weapon.rotation = plane.get_bone_rot(m.bone);
        if (weapon.meshes.empty())
            continue;
        zuk_scene::mesh_internal &mesh = weapon.meshes[0].mesh;
        mesh.set_pos(weapon.position);
        mesh.set_rot(weapon.rotation);
        mesh.draw("default");
    }
}

} // namespace

// ---- controls -----------------------------------------------------------------------------

void aircraft::update_elevators(float left, float right)
{
    anims::drive(model, body, id("elvl"), target_of(left));
    anims::drive(model, body, id("elvr"), target_of(right));
    anims::drive(model, body, id("elvn"), target_of(left));
    // update() reads the progress of these nozzle animations back to work out where each engine's
    // thrust points.
    anims::drive(model, nozzles, id("vctl"), target_of(left));
    anims::drive(model, nozzles, id("vctr"), target_of(right));
    // The undivided nozzle takes the mean: left 0.6 and right 0.2 give 0.4, and opposite inputs
    // cancel out to 0.
    anims::drive(model, nozzles, id("vctn"), target_of((left + right) / 2));
}

void aircraft::update_ailerons(float left, float right)
{
    anims::drive(model, body, id("alrl"), target_of(left));
    anims::drive(model, body, id("alrr"), target_of(right));
}

void aircraft::update_rudders(float left, float right, float yaw)
{
    // Split rudders that double as air brakes follow the yaw alone.
    const bool split = anims::has(model, body, id("abkn")) || anims::has(model, body, id("spll")) ||
                       anims::has(model, body, id("splr"));
    // With left -1, right 1 and yaw 0, split rudders get 0 on both sides, while ordinary ones get
    // -1 and 1.
    anims::drive(model, body, id("rudl"), target_of(split ? yaw : left));
    anims::drive(model, body, id("rudr"), target_of(split ? yaw : right));
    anims::drive(model, body, id("rudn"), target_of(yaw));
    anims::drive(model, nozzles, id("vcth"), target_of(yaw));
}

void aircraft::update_air_brake(float value)
{
    // The value acts as a switch, with no partly open setting: above 0.7 the brake animations run
    // forwards, at 0.7 or below they run backwards.
    const float speed = value > 0.7f ? 1.0f : -1.0f;
    for (uint32_t brake : {id("abkn"), id("spll"), id("splr")})
        anims::set_speed(model, body, brake, speed);
}

void aircraft::update_flaps(float value)
{
    constexpr uint32_t trailing = id("tefn");
    // The value sets a speed, not a position, so 0 stops the flaps where they are. The two
    // animations run in opposite senses at equal rates: a value of 1 gives -0.5 and 0.5.
    anims::set_speed(model, body, id("lefn"), value * -0.5f);
    anims::set_speed(model, body, trailing, value * 0.5f);
    if (limited_flaps && model.get_relative_anim_time(body, trailing) > 0.5f)
        anims::set_fraction(model, body, trailing, 0.5f);
}

void aircraft::update_canards(float value)
{
    for (uint32_t canard : {id("cndl"), id("cndr"), id("cndn")})
        anims::drive(model, body, canard, target_of(value));
}

void aircraft::update_nozzles(float power)
{
    engine_power = power;
    // Stretches the last three hundredths of the power over 0 to 1: a power of 0.985 gives 0.5,
    // and anything up to 0.97 gives 0. update() passes the result to the engine records as their
    // intensity.
    afterburner = power > 0.97f ? (power - 0.97f) / (1.0f - 0.97f) : 0.0f;
    // The nozzles open with the power, and close again into the afterburner range.
    float weight = power * 1.2f;
    // Folds the part above 1 back down. The weight peaks at a power of about 0.83; a power of 0.9
    // gives 1.08, folded to 0.92, and full power gives 0.8.
    if (weight > 1.0f)
        weight = 2.0f - weight;
    anims::set_weight(model, nozzles, id("nzln"), weight);
}

void aircraft::update_weapon_bay(bool open)
{
    // has_weapon_bay() tests the same three names, so a further door animation has to be added in
    // both places.
    for (uint32_t door : {id("spwc"), id("swcc"), id("swc3")})
        anims::set_speed(model, body, door, open ? 1.0f : -1.0f);
}

// ---- weapons ------------------------------------------------------------------------------

void aircraft::load_missile(const char *weapon)
{
    // Starting from a fresh model drops the previous weapon before the new one is loaded. A null
    // name is treated as an empty one.
    missile_model = fhm_mesh();
    missile_model.load_by_id(("w_" + std::string(weapon ? weapon : "")).c_str());
}

void aircraft::load_special(const char *weapon)
{
    const std::string weapon_name = weapon ? weapon : "";
    special_model = fhm_mesh();
    special_model.load_by_id(("w_" + weapon_name).c_str());
    // Cleared for every weapon, so that no pods of the previous one remain. The new flashes copy
    // their bones from special_mounts, which must therefore be filled before this call.
    gun_pods.clear();
    if (weapon_name.starts_with("gpd"))
        for (size_t k = 0; k < special_mounts.size(); ++k) {
            gun_flash flash;
            flash.bone = special_mounts[k].bone;
            // Each pod starts at its own point of the spark cycle.
            flash.particle.age = static_cast<int32_t>(100 * (k + 1));
            gun_pods.push_back(flash);
        }
}

bool aircraft::has_weapon_bay() const
{
    return anims::has(model, body, id("spwc")) || anims::has(model, body, id("swcc")) ||
           anims::has(model, body, id("swc3"));
}

void aircraft::set_dead(bool is_dead)
{
    // Coming back to life only clears the flag. Dying also silences the guns and starts a new fire
    // trail, so no points from an earlier death are carried over; update() then feeds it the
    // position for as long as the flag is set.
    dead = is_dead;
    if (!is_dead)
        return;
    guns_firing = false;
    gun_pods_firing = false;
    fire = fire_trail(5.0f);
}

// ---- per frame ----------------------------------------------------------------------------

void aircraft::update(uint32_t dt)
{
    const bool has_cockpit = model.meshes.size() >= 2;
    const zuk_math::vec3 euler = model.rotation.get_euler();

    if (has_cockpit) {
        // A turn by an angle a about one axis has sin(a/2) on that axis and cos(a/2) as its last
        // part. The roll is negated, so these bones turn against the aircraft's bank.
        const zuk_math::quat pitch(std::sin(euler.x / 2), 0, 0, std::cos(euler.x / 2));
        const zuk_math::quat roll(0, 0, std::sin(-euler.z / 2), std::cos(-euler.z / 2));
        const zuk_math::quat both = roll * pitch;
        // The position in this table matches the slot in adi_bones: two slots for pitch, two for
        // roll and two for both. adi_bones must not grow beyond six entries without extending it.
        const zuk_math::quat turns[6] = {pitch, pitch, roll, roll, both, both};
        zuk_scene::mesh_internal &pit = model.meshes[cockpit].mesh;
        const int bones = pit.skeleton.get_bones_count();
        for (size_t i = 0; i < adi_bones.size(); ++i)
            if (adi_bones[i] != -1 && adi_bones[i] < bones)
                pit.set_bone_rot(adi_bones[i], turns[i], true);

        // Radians become a fraction of a full turn from 0 to 1: -1.5708 gives -0.25, then 0.75,
        // and the compass below is set to 1 - 0.75 = 0.25.
        float heading = euler.y / 6.2831855f;
        if (heading < 0)
            heading += 1;
        // The clock counts milliseconds. At 3725000 this is 3725 seconds, so the hands stand at
        // 5/60, 2/60 and 1/12; the hour hand moves in whole hours.
        const uint32_t s = clock / 1000;
        const float altitude = model.position.y / 10000.0f;
        const float engine = engine_power * 0.9f;
        // Each entry maps a reading to a position in its animation. A speed of 1000 gives 0.5,
        // level flight puts the vertical speed at the middle, 0.5, and an angle of attack of 0
        // gives 0.2, with 1 reached at about 0.31 radians.
        const struct {
            uint32_t anim;
            float fraction;
        } gauges[] = {
            {id("cmps"), 1 - heading},
            {id("aspk"), speed / 2000.0f},
            {id("acks"), static_cast<float>(s % 60) / 60.0f},
            {id("ackm"), static_cast<float>((s / 60) % 60) / 60.0f},
            {id("ackh"), static_cast<float>((s / 3600) % 12) / 12.0f},
            {id("altk"), altitude},
            {id("altm"), altitude},
            {id("altr"), altitude},
            {id("alts"), altitude},
            {id("vspm"), velocity.y / 1000.0f * 0.5f + 0.5f},
            {id("erpm"), engine},
            {id("ecsp"), engine},
            {id("aoam"), std::clamp(aoa * 8.0f / 3.1415927f + 0.2f, 0.0f, 1.0f)},
        };
        for (const auto &gauge : gauges)
            anims::set_fraction(model, cockpit, gauge.anim, gauge.fraction);
        clock += dt;
    }

    // Everything below reads bone positions or animation times, so it has to follow this call to
    // match the current frame.
    model.update(dt);

    if (dead)
        fire.update(model.position, static_cast<int>(dt));

    const zuk_math::vec3 forward = model.rotation.rotate(zuk_math::vec3(0, 0, 1));
    const int32_t step = static_cast<int32_t>(dt);
    if (guns_firing)
        for (gun_flash &gun : guns) {
            gun.particle.position = model.get_bone_pos(gun.bone);
            gun.particle.direction = forward;
            gun.particle.age += step;
        }
    if (gun_pods_firing)
        for (gun_flash &pod : gun_pods) {
            // The pod's flash sits 1.5 units ahead of its bone along the nose direction, unlike a
            // gun's, which sits on the bone itself.
            pod.particle.position = model.get_bone_pos(pod.bone) + 1.5f * forward;
            pod.particle.direction = forward;
            pod.particle.age += step;
        }

    const bool vectoring = tvc_y > 0.01f;
    const float rel_h = model.get_relative_anim_time(nozzles, id("vcth"));
    const float rel_l = model.get_relative_anim_time(nozzles, id("vctl"));
    const float rel_r = model.get_relative_anim_time(nozzles, id("vctr"));
    const float rel_n = model.get_relative_anim_time(nozzles, id("vctn"));
    for (engine_record &engine_rec : engine_records) {
        engine_rec.rotation = model.get_bone_rot(engine_rec.bone);
        engine_rec.position = model.get_bone_pos(engine_rec.bone);
        engine_rec.time += step;
        engine_rec.intensity = afterburner;
        // Without vertical vectoring the left and right directions keep the values they already
        // had.
        if (!vectoring)
            continue;
        // An animation fraction of 0.5 is the neutral position: 2 * 0.5 - 1 gives angle 0 and a
        // thrust direction of (0, 0, -1), straight back. The results go directly into sine and
        // cosine, so tvc_xy and tvc_y have to be in radians here.
        const float h = (2 * rel_h - 1) * tvc_xy;
        // The side's own nozzle and the undivided one are summed: 0.5 and 0 stay neutral, whereas
        // 0.5 and 0.5 would already give the full deflection.
        const float l = (2 * (rel_l + rel_n) - 1) * tvc_y;
        const float r = (2 * (rel_r + rel_n) - 1) * tvc_y;
        engine_rec.left = {std::sin(h), std::sin(l), -std::cos(l) * std::cos(h)};
        engine_rec.right = {std::sin(h), std::sin(r), -std::cos(r) * std::cos(h)};
    }
}

void aircraft::update_trail(std::vector<plane_trail> &kept)
{
    // Trails form at more than 0.1 radians of angle of attack in either direction, and dying ends
    // them.
    if (!dead && std::fabs(aoa) > 0.1f) {
        trail_active = true;
        for (plane_trail &trail : trails) {
            const zuk_math::vec3 tip = model.get_bone_pos(trail.bone);
            trail.update(tip);
            if (trail.points.size() >= trail_points) {
                kept.push_back(kept_copy(trail));
                restart(trail);
                // The new trail begins at the very point where the full one ended, so the line
                // shows no gap.
                trail.update(tip);
            }
        }
        return;
    }
    // The flag says that the trails still hold points of a pull. Without it, each calm frame would
    // push more empty trails into the kept list.
    if (!trail_active)
        return;
    trail_active = false;
    // Each trail is handed over once: the next pull starts new ones rather than growing
    // these again (and handing their points over a second time).
    for (plane_trail &trail : trails) {
        kept.push_back(kept_copy(trail));
        restart(trail);
    }
}

// ---- drawing ------------------------------------------------------------------------------

void aircraft::draw(int mesh_idx)
{
    if (hidden)
        return;
    if (mesh_idx >= 0 && static_cast<size_t>(mesh_idx) < model.meshes.size()) {
        zuk_scene::mesh_internal &mesh = model.meshes[static_cast<size_t>(mesh_idx)].mesh;
        mesh.set_pos(model.position);
        mesh.set_rot(model.rotation);
        mesh.draw("default");
    }
    // Tying the weapons to the body keeps them from being drawn a second time when draw_player()
    // adds the extra mesh.
    if (mesh_idx != body)
        return;
    draw_weapons(model, missile_model, missile_mounts);
    draw_weapons(model, special_model, special_mounts);
}

void aircraft::draw_player()
{
    draw(body);
    if (extra_mesh != -1)
        draw(extra_mesh);
}

void aircraft::draw_cockpit()
{
    zuk_scene::mesh_internal &mesh = mesh_or_empty(model, cockpit);
    // The cockpit is turned but not moved, so the view has to be set up around the origin and not
    // around the aircraft's place in the world. draw() sets its own position each time, so the
    // zero left here does not affect it.
    mesh.set_pos(zuk_math::vec3());
    mesh.set_rot(model.rotation);
    mesh.draw("default");
}

void aircraft::draw_caster()
{
    if (hidden || model.meshes.empty())
        return;
    // Places the mesh at the origin as draw_cockpit() does, but draws it with the "caster" pass.
    // Weapons are left out.
    auto cast = [this](int idx) {
        if (idx < 0 || static_cast<size_t>(idx) >= model.meshes.size())
            return;
        zuk_scene::mesh_internal &mesh = model.meshes[static_cast<size_t>(idx)].mesh;
        mesh.set_pos(zuk_math::vec3());
        mesh.set_rot(model.rotation);
        mesh.draw("caster");
    };
    cast(body);
    if (extra_mesh != -1)
        cast(extra_mesh);
}

void aircraft::draw_particles(effects &fx)
{
    // The same flags decide in update() whether the flashes move, so a flash is drawn only while
    // it is being kept up to date.
    if (guns_firing)
        for (const gun_flash &gun : guns)
            fx.draw_particle(gun.particle);
    if (gun_pods_firing)
        for (const gun_flash &pod : gun_pods)
            fx.draw_particle(pod.particle);
}

} // namespace renderer
