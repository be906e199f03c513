#pragma once
// One aircraft of the match: the player's, a bot's or a remote player's. It owns its physics
// plane, its render aircraft and its own sound bank, carries the pilot's controls of this and
// the last frame, and keeps the state of its gun, its standard missile and one special weapon.
// It hands out shared pointers to itself through a weak self reference, so a plane that only
// the world's list holds can be swept. Game thread only.

#include "game/network_interface.h"
#include "game/object.h"
#include "game/plane_controls.h"
#include "game/var_list.h"
#include "game/weapon_information.h"

#include "phys/plane.h"
#include "renderer/world.h"
#include "sound/pack.h"
#include "sound/world.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gui {
class hud;
}

namespace game {

class bomb;
class missile;

// One candidate target; the first entry of a plane's list is its current target.
struct target_entry {
    std::weak_ptr<object> target;
    int32_t locks = 0;   // 0 not locked; a multi-lock weapon may put several on one target
    float dist = 0;      // metres
    float cos = 0;       // of the angle between the nose and the direction to the target
};

// A bomb in flight with its HUD impact mark.
struct bomb_record {
    std::weak_ptr<game::bomb> weapon;
    zuk_math::vec3 mark;
    bool mark_pending = true;  // the HUD update fills the mark once
};

// A one-shot sound that follows the plane.
struct attached_sound {
    zuk_math::vec3 offset;  // in the plane's frame
    std::shared_ptr<sound::source> source;
};

class plane : public object, public std::enable_shared_from_this<plane> {
public:
    zuk_math::vec3 get_pos() const override;
    zuk_math::vec3 get_vel() const override;
    zuk_math::quat get_rot() const override;
    std::wstring get_player_name() const override;
    std::wstring get_name() const override;
    bool is_target() const override;
    bool is_targetable(bool air, bool ground) const override;  // air and alive
    // Itself always; otherwise the world's rule, none when the world has none.
    bool is_ally(const std::shared_ptr<object> &other, world &w) const override;
    // is_ally between two planes: whether `other` must not attack or damage `p`.
    static bool allied(const std::shared_ptr<plane> &p, const std::shared_ptr<plane> &other, world &w);
    // On a client a locally decided hit is only reported to the server; the server reports
    // the new hit points; at 0 the plane dies and explodes once.
    void take_damage(int damage, world &w, bool local) override;
    float get_hit_radius() const override;

    // Full hit points, weapons refilled, timers cleared; after spawning and every respawn.
    void reset();

    // Once per frame after the physics step: render feed, targets, weapons, timers.
    // The HUD feed is the player's only; the render feed is the first step of the update.
    void update(int dt, world &w);
    void update_targets(world &w);
    void update_hud(world &w, gui::hud &h);
    void update_render(world &w);

    // Moves the entry of that object to the front; nothing when it is not in the list.
    void select_target(const std::weak_ptr<object> &target);
    // Whether the weapon bay lets the special weapon be switched to or fired.
    bool special_ready() const;
    // A one-shot cue of the world's game bank that follows the plane at `offset`.
    void play_sound(world &w, int variant, const zuk_math::vec3 &offset, const char *cue);
    // Starts, moves or stops the looped cue; the plane's own bank first, else the game bank.
    void update_loop_sound(world &w, bool playing, float volume, const char *cue);
    // A looped 2-D alert of the game-common bank, started once while on.
    void set_alert_sound(world &w, bool on, const char *cue);

    // Whether the network record makes this a remote plane (owned by another peer).
    bool is_remote() const { return net && !net->local; }

    std::wstring name;                       // display name from aircrafts.xml
    std::wstring player_name;
    std::shared_ptr<net_plane> net;          // empty offline
    var_list local_vars;                     // e.g. "respawn_time"
    var_list net_vars;                       // e.g. "score", "team", "name"
    plane_controls controls;
    plane_controls prev_controls;
    int32_t change_target_time = 0;          // ms the change-target button has been held
    std::shared_ptr<phys::plane> phys;
    renderer::aircraft_proxy render;
    bool special_selected = false;
    bool missile_pending = false;            // a missile press waits for its launch
    int32_t missile_bay_time = 0;            // ms the missile bay stays open
    int32_t gun_time = 0;                    // ms toward the gun's next round
    int32_t gun_pod_time = 0;                // ms toward the gun pod's next round
    bool jammed = false;
    int32_t ecm_time = 0;                    // ms the counter-measure stays on
    weapon_information missile;
    int32_t missile_launchers[2] = {};       // ms until each rail is ready
    std::vector<int32_t> missile_mount_times;  // per mount: < 0 idle, else ms until reloaded
    int32_t missile_mount_idx = 0;
    int32_t missiles = 0;
    int32_t missile_load = 0;
    weapon_information special;
    int32_t special_launchers[2] = {};
    std::vector<int32_t> special_mount_times;
    int32_t special_mount_idx = 0;
    int32_t specials = 0;
    int32_t special_load = 0;
    bool special_in_bay = false;
    float hit_radius = 0;
    sound::pack sounds;                      // the aircraft's own bank
    std::map<std::string, std::shared_ptr<sound::source>> loop_sounds;
    std::map<std::string, int> alert_sounds; // 2-D handle, 0 when silent
    std::vector<attached_sound> attached_sounds;
    std::vector<zuk_math::vec3> incoming;    // from each homing missile to this plane
    std::vector<target_entry> targets;
    int32_t lock_time = 0;                   // ms toward the next lock
    std::weak_ptr<game::missile> guided_missile;  // the last "SAAM" launched
    std::vector<bomb_record> dropped_bombs;
    bool first_frame = false;                // the next update copies the controls first
};

// Hit points a plane's parameter value gives: the value truncated. A value that is not finite
// or below 1 gives `default_plane_hp` and one above `max_plane_hp` that bound, with a log
// line: no plane spawns dead, and a crash into the ground always kills.
int32_t plane_hp_from_param(float value, const std::string &aircraft);
inline constexpr int32_t default_plane_hp = 100;
inline constexpr int32_t max_plane_hp = 9000;  // the damage of a crash

} // namespace game
