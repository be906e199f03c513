#pragma once
// The drawable aircraft: the served game's model of one plane with its colour scheme baked
// into a diffuse texture, its control surfaces, cockpit instruments, weapons on their mounts,
// wing-tip trails, engine records, gun sparks and the fire of a shot-down plane. The renderer's
// world makes one per plane (held through zuk_scene::proxy<aircraft>), loads it and colours it;
// the game's plane writes its pose and flight values every frame and drives the surfaces with
// the control family; the world updates it and the scene draws it. Game thread only.

#include "containers/fhm_mesh.h"
#include "engine/math/mat4.h"
#include "engine/math/quat.h"
#include "engine/math/vec3.h"
#include "engine/math/vec4.h"
#include "engine/scene/material.h"
#include "engine/scene/texture.h"
#include "renderer/aircraft_info.h"
#include "renderer/effect_records.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace renderer {

class effects;

class aircraft {
public:
    // A weapon mount point of the body mesh.
    struct mount {
        bool visible = true; // the owner clears it when the weapon on the mount is gone
        int32_t bone = -1;
    };

    // A muzzle flash: the bone it leaves from and the spark handed to the effects.
    struct gun_flash {
        int32_t bone = -1;
        aircraft_particle particle;
    };

    // The work record of one bake: the textures "base", "colx", "coly" and "decal" on the
    // material, and the six scheme colours.
    struct camo_material {
        zuk_scene::material_internal material;
        std::vector<zuk_math::vec4> colors;

        void set_base(const zuk_scene::texture_internal &texture);
        void set_colx(const zuk_scene::texture_internal &texture);
        void set_coly(const zuk_scene::texture_internal &texture);
        void set_decal(const zuk_scene::texture_internal &texture);
        // Six entries (red, green, blue in 0..1, 1).
        void set_colors(const std::array<rgb, 6> &scheme);
    };

    // Catalogue queries for the menu and the game: colours are the built-in schemes, then
    // the decal mods; everything is empty or 0 for an unknown id.
    static int get_colors_count(const char *id);
    static std::string get_color_name(const char *id, int index);
    static std::string get_sound_pack(const char *id);

    // Loads the model "p_" + name with its bones, mounts, guns, engines and player textures.
    // False, with nothing changed, for a name the catalogue does not know; false too when no
    // mesh of the model could be read (the rest is set up all the same).
    bool load(const char *name, bool player);
    // Paints and bakes the colour scheme of that index; false, with nothing changed, for an
    // unknown name or an index outside 0 .. colour count - 1.
    bool set_color(int index, bool player);
    // "ibl" and "reflection" on the body and the extra mesh.
    void set_reflection(const zuk_scene::texture_internal &ibl, const zuk_scene::texture_internal &reflection);
    // "shadows" and the array "shadows tr" (the matrix's four rows of storage) on the body
    // and the extra mesh.
    void set_shadow_texture(const zuk_scene::texture_internal &texture, const zuk_math::mat4 &matrix);
    // Draws the scheme into a new texture of the base's size; empty when the material has no
    // base texture.
    static zuk_scene::texture_internal bake_camo(camo_material &camo);

    // The control family: values -1..1 unless said; each drives the animations it names
    // towards its target, and skips those the model lacks.
    void update_elevators(float left, float right);
    void update_ailerons(float left, float right);
    void update_rudders(float left, float right, float yaw);
    void update_air_brake(float value);
    void update_flaps(float value); // -1 or 1
    void update_canards(float value);
    void update_nozzles(float power); // 0..1
    void update_weapon_bay(bool open);

    // Weapons, chosen when the game adds the plane.
    void load_missile(const char *name);
    void load_special(const char *name);
    bool has_weapon_bay() const;
    void set_dead(bool is_dead);

    // Once a frame: instruments, attitude indicator, animations, fire, flashes and engines.
    void update(uint32_t dt);
    // Once a frame: grows the wing-tip trails while the plane pulls; finished trails go to
    // `kept` (the scene's list), each segment exactly once.
    void update_trail(std::vector<plane_trail> &kept);

    // Mesh i at the plane's pose with the pass "default"; mesh 0 also draws the weapons.
    void draw(int mesh_idx);
    // The body and the extra mesh.
    void draw_player();
    // The cockpit mesh at the origin with the plane's rotation.
    void draw_cockpit();
    // The body and the extra mesh at the origin with the pass "caster".
    void draw_caster();
    // The gun and gun-pod sparks while they fire.
    void draw_particles(effects &fx);

    std::string name;
    fhm_mesh model; // mesh 0 the body, mesh 1 the cockpit, mesh 3 the extra mesh; pose of the plane
    bool hidden = false;
    float damage = 0; // fraction of hit points lost
    float speed = 0;  // km/h
    float aoa = 0;    // angle of attack, radians
    // Milliseconds since local midnight: the game sets it when it adds the plane, update
    // advances it, and the cockpit clock shows it.
    uint32_t clock = 0;
    // Attitude-indicator bones of the cockpit: pitch 1, pitch 2, roll 1, roll 2, both 1, both 2.
    std::array<int32_t, 6> adi_bones{-1, -1, -1, -1, -1, -1};
    bool limited_flaps = false;
    int32_t extra_mesh = 0; // -1 for none
    fhm_mesh missile_model;
    fhm_mesh special_model;
    std::vector<mount> missile_mounts;
    std::vector<mount> special_mounts;
    zuk_math::vec3 camera_offset;
    fire_trail fire;
    bool dead = false;
    bool trail_active = false;
    std::array<plane_trail, 2> trails; // bones "clh2" and "clh3"
    std::vector<engine_record> engine_records;
    float afterburner = 0; // 0..1
    float tvc_xy = 0;      // radians
    float tvc_y = 0;       // radians
    zuk_math::vec3 velocity;
    float engine_power = 0; // 0..1
    std::vector<gun_flash> guns;
    std::vector<gun_flash> gun_pods;
    bool guns_firing = false;
    bool gun_pods_firing = false;
    // Model-space position of "clh2" with the sweep animation at its start and at its end.
    zuk_math::vec3 wingtip_forward;
    zuk_math::vec3 wingtip_back;
    // Set by the game while its plane has no hit points left.
    bool destroyed = false;
    // 0 outside view, 1 cockpit view with the cockpit drawn, 2 cockpit view without it.
    int32_t cockpit_view = 0;
};

} // namespace renderer
