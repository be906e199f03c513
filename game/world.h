#pragma once
// The simulated world of one match: every plane, missile, bomb and mission unit (held by
// shared pointer), the physical world of the location, and non-owning pointers to the
// renderer's world, the HUD, the sound world and, in a networked game, the network interface.
// The game thread makes exactly one and every game mode drives it. Objects are numbered
// planes first, then units, in list order. Game thread only.

#include "game/data_tables.h"
#include "game/missile.h"
#include "game/network_interface.h"
#include "game/object.h"
#include "game/plane.h"
#include "game/target_grid.h"
#include "game/unit.h"

#include "containers/fhm_mesh.h"
#include "engine/math/quat.h"
#include "engine/math/vec3.h"
#include "engine/memory/ordered_pool.h"
#include "phys/world.h"
#include "renderer/world.h"
#include "sound/pack.h"
#include "sound/world.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace gui {
class hud;
}

namespace game {

class world {
public:
    using is_ally_function = std::function<bool(const std::shared_ptr<plane> &, const std::shared_ptr<plane> &)>;
    using on_kill_function = std::function<void(const std::shared_ptr<object> &killer, const std::shared_ptr<object> &victim)>;

    // Stores the three pointers; the sound banks load with the first location.
    world(renderer::world *render_world, sound::world *sound_world, gui::hud *hud);
    world(const world &) = delete;
    world &operator=(const world &) = delete;

    // Difficulty, then empties missiles and bombs, loads the location into the renderer,
    // the physics and the HUD, and the three sound banks once per run.
    void set_location(const char *name);
    // The configured "difficulty" level; the last level when none matches; unchanged when
    // there are none.
    void set_difficulty();

    // A new plane; empty for a null or malformed aircraft id. An id our tables do not know
    // still flies, without a description. `net_record` may be empty (a new local record is
    // made when `net` is set).
    std::shared_ptr<plane> add_plane(const char *aircraft, const char *player_name, int colour, bool is_player,
                                     const std::shared_ptr<net_plane> &net_record);
    // A new unit of the objects.xml entry with that id; empty for a null or unknown id.
    std::shared_ptr<unit> add_unit(const char *object_id);

    // Weapons in flight (the caller sets owner and target); empty for a null weapon id or
    // plane.
    std::shared_ptr<missile> add_missile(const char *weapon_id, const fhm_mesh &model, bool local);
    std::shared_ptr<missile> add_plane_missile(const std::shared_ptr<plane> &p, const std::shared_ptr<net_missile> &record);
    // A unit's weapon may have no model (null): the missile then has none either.
    std::shared_ptr<missile> add_unit_missile(const char *weapon_id, const fhm_mesh *model,
                                              const std::shared_ptr<net_missile> &record);
    std::shared_ptr<bomb> add_plane_bomb(const std::shared_ptr<plane> &p);
    std::shared_ptr<bomb> add_bomb(const char *weapon_id, const fhm_mesh &model);

    // Accessors: empty instead of failing.
    std::shared_ptr<plane> get_player() const;
    std::shared_ptr<plane> get_plane(int index) const;
    std::shared_ptr<missile> get_missile(int index) const;
    std::shared_ptr<unit> get_unit(int index) const;
    // Planes then units.
    std::shared_ptr<object> get_object(int index) const;
    // The plane of the world that the object is; empty for a unit or a gone object.
    std::shared_ptr<plane> find_plane(const std::weak_ptr<object> &o) const;
    // The same by address, for the per-frame paths that hold the object already: no handle
    // is copied. Null for a unit, an object the world does not hold or null.
    plane *plane_at(const object *o) const;
    // The world plane that holds the network record; empty when none does.
    std::shared_ptr<plane> plane_of(const std::shared_ptr<net_plane> &record) const;
    float get_height(float x, float z, bool objects) const;

    // The per-frame step of the simulation: network intake, removal sweeps, physics, units,
    // weapons, planes, render and sound feeds, network output, in that order.
    void update(int dt);
    // One world text message from a peer; malformed fields keep their defaults.
    void handle_message(const std::string &text);

    // A gun round from the muzzle along the unit direction: every live non-ally object the
    // path passes takes 60.
    void fire_gun(const zuk_math::vec3 &muzzle, const zuk_math::vec3 &direction, const std::shared_ptr<plane> &shooter);
    // False, with no effect, for an empty, dead or allied target. Offline the player's
    // damage factors apply. A kill is reported once.
    bool damage(const std::shared_ptr<object> &target, int amount, const std::shared_ptr<object> &shooter);
    // damage() for every object within the radius; true when any was damaged.
    bool area_damage(const zuk_math::vec3 &centre, float radius, int amount, const std::shared_ptr<object> &shooter);
    void call_on_kill(const std::shared_ptr<object> &killer, const std::shared_ptr<object> &victim);
    // Effect and sound; the "explosion" message too when `send` and networked. `send` marks
    // this machine's own, which the renderer's world holds to one side's share: one dropped
    // there is neither heard nor sent.
    void spawn_explosion(const zuk_math::vec3 &position, float radius, bool send);
    // Places the plane and resets it; the server announces it.
    void respawn(const std::shared_ptr<plane> &p, const zuk_math::vec3 &position, const zuk_math::quat &rotation);

    // Popups on the HUD.
    void popup_hit(bool destroyed);
    void popup_miss();
    void popup_mission_clear();
    void popup_mission_update();
    void popup_mission_fail();
    // Decodes the sounds of the three mission popups ahead (once: they are kept), so that a
    // mission script showing one does no decoding in its call.
    void prepare_mission_popups();
    // Sounds of the three banks.
    std::shared_ptr<sound::source> play_sound_attached(const char *cue, int variant, bool loop);
    int play_sound_ui(bool loop, const char *cue);
    void stop_sound(int handle);
    void play_sound_at(int variant, const zuk_math::vec3 &position, const char *cue);

    // Hit callbacks of the physics steps: a plane against the ground, a missile or a bomb
    // striking something.
    void on_plane_collision(const std::shared_ptr<phys::object> &body, const std::shared_ptr<phys::object> &other);
    void on_missile_collision(const std::shared_ptr<phys::object> &body);
    void on_bomb_collision(const std::shared_ptr<phys::object> &body);
    // The first entry whose physical body is `body`; empty when none.
    std::shared_ptr<plane> find_plane_by_phys(const phys::object *body) const;
    std::shared_ptr<missile> find_missile_by_phys(const phys::object *body) const;
    std::shared_ptr<bomb> find_bomb_by_phys(const phys::object *body) const;

    game::difficulty difficulty;
    std::vector<std::shared_ptr<plane>> planes;
    std::weak_ptr<plane> player;
    std::vector<std::shared_ptr<missile>> missiles;
    // Their blocks in the order they come, so that each frame walks them in memory order.
    zuk_memory::ordered_pool missile_blocks;
    std::vector<std::shared_ptr<bomb>> bombs;
    std::vector<std::shared_ptr<unit>> units;
    renderer::world *render_world = nullptr;
    gui::hud *hud = nullptr;
    phys::world phys_world;
    sound::world *sound_world = nullptr;
    sound::pack sound_game;          // "sound/game.acb"
    sound::pack sound_game_common;   // "sound/game_common.acb"
    sound::pack sound_common;        // "sound/common.acb"
    is_ally_function is_ally_fn;     // empty: no two planes are allies
    on_kill_function on_kill_fn;
    network_interface *net = nullptr;
    bool vars_changed = false;
    // Valid during the planes' updates of update() only.
    target_grid target_index;

private:
    // Plane and network record -> position in `planes`, so that what a packet or a frame asks
    // by id costs a lookup, not a walk. Built again after the list changed here or changed
    // its size; what it gives is checked against the list, and what it misses is walked for.
    struct plane_lookup {
        std::unordered_map<const object *, size_t> by_object;
        std::unordered_map<const net_plane *, size_t> by_record;
        size_t size = 0;
        bool fresh = false;
    };
    mutable plane_lookup plane_places;
    size_t plane_place(const object *o, const net_plane *record) const;

    // Where find_missile_by_phys starts: after the missile it found last.
    mutable size_t missile_hint = 0;
    // Per objects.xml id, the weapons every vehicle of it starts with; made again for each
    // location, whose models are read again.
    std::unordered_map<std::string, std::vector<unit_weapon>> vehicle_weapons;

    std::vector<unit_weapon> type_weapons(const object_entry &entry);

    void network_intake(int dt);
    void removal_sweeps();
    void network_output();
};

// The configured "name", read again on every call.
const char *get_player_name();

// Whether an aircraft id or model name from a peer or a script may name files: not empty,
// not over-long, no "/", "\" or "..".
bool is_valid_name(const char *name);
inline constexpr size_t max_name_length = 64;

// A weapon's float damage as applied: truncated, within the int range; 0 when not finite.
int whole_damage(float damage);

// Damage values of this world.
inline constexpr int gun_damage = 60;
inline constexpr int crash_damage = 9000;

} // namespace game
