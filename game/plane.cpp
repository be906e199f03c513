/*
 * Carries a plane's state as a target in the match: damage and death, respawn, target choice,
 * weapon bay readiness and its sounds. Damage lowers the hit points, then the network role decides
 * whether a report goes to the server, the new value goes out to peers, or the death effects run.
 * A reset undoes the dead state and refills the weapons. Position and velocity come from the
 * physics body and also feed the looped sounds.
 */
#include "game/plane.h"

#include "game/missile.h"
#include "game/world.h"

#include "engine/log/log.h"
#include "renderer/aircraft_anims.h"

#include <cmath>
#include <string>

namespace game {

// Without a physics body the plane reports default values, so callers need no test of their own.
zuk_math::vec3 plane::get_pos() const { return phys ? phys->pos : zuk_math::vec3(); }
zuk_math::vec3 plane::get_vel() const { return phys ? phys->vel : zuk_math::vec3(); }
zuk_math::quat plane::get_rot() const { return phys ? phys->rot : zuk_math::quat(); }
std::wstring plane::get_player_name() const { return player_name; }
std::wstring plane::get_name() const { return name; }
bool plane::is_target() const { return false; }
// Only the air flag matters; a destroyed plane can't be aimed at.
bool plane::is_targetable(bool air, bool) const { return air && hp > 0; }
float plane::get_hit_radius() const { return hit_radius; }

bool plane::is_ally(const std::shared_ptr<object> &other, world &w) const
{
    // Comes before the rule is looked up, so a plane is its own ally even when no `is_ally_fn` is
    // set.
    if (other.get() == static_cast<const object *>(this))
        return true;
    if (!other || !w.is_ally_fn)
        return false;
    // The game modes' rule is about planes; a unit is never a plane's ally.
    auto other_plane = std::dynamic_pointer_cast<plane>(other);
    // `this` is const, so the shared pointer is too, and the cast is needed to pass it on. A plane
    // no shared pointer holds gives an empty one, and allied then returns false.
    auto self = std::const_pointer_cast<plane>(weak_from_this().lock());
    return allied(self, other_plane, w);
}

bool plane::allied(const std::shared_ptr<plane> &p, const std::shared_ptr<plane> &other, world &w)
{
    if (p && p == other)
        return true;
    if (!p || !other || !w.is_ally_fn)
        return false;
    // The arguments are swapped: the rule gets `other` first and `p` second, which matters if it
    // is not symmetric.
    return w.is_ally_fn(other, p);
}

void plane::take_damage(int damage, world &w, bool local)
{
    // A plane already at 0 stops here, so its death effects and messages are not repeated by later
    // hits.
    if (hp <= 0 || damage < 1)
        return;
    hp = reduce_hp(hp, damage);
    if (w.net) {
        const uint32_t net_id = w.net->get_plane_net_id(net);
        if (!w.net->is_server() && local) {
            // The server decides; its hit points come back as "plane_set_hp".
            w.net->send_message("plane_take_damage " + std::to_string(net_id) + " " + std::to_string(damage));
            // Leaves before the death effects, even if the local hit points have just reached 0.
            return;
        }
        // Sent before the death test, so peers also get the final 0: 30 hit points and a damage of
        // 50 send "plane_set_hp", the id and 0.
        if (w.net->is_server())
            w.net->send_message("plane_set_hp " + std::to_string(net_id) + " " + std::to_string(hp));
    }
    if (hp > 0)
        return;
    if (!render.empty())
        render->set_dead(true);
    w.spawn_explosion(get_pos(), 20, true);
    // A missile this plane was guiding loses its target when the plane dies.
    if (auto guided = guided_missile.lock())
        guided->target.reset();
}

void plane::reset()
{
    hp = max_hp;
    targets.clear();
    if (phys)
        phys->reset_state();
    if (!render.empty()) {
        render->set_dead(false);
        for (auto &mount : render->special_mounts)
            mount.visible = true;
    }
    missile_pending = false;
    missile_bay_time = 0;
    missile_launchers[0] = missile_launchers[1] = 0;
    missile_mount_times.clear();
    missile_mount_idx = 0;
    // Counts return to the full load; the launcher and mount timers above are cleared with them,
    // so no wait from the previous life carries over.
    missiles = missile_load;
    special_launchers[0] = special_launchers[1] = 0;
    special_mount_times.clear();
    special_mount_idx = 0;
    specials = special_load;
    jammed = false;
    ecm_time = 0;
    first_frame = true;
}

void plane::select_target(const std::weak_ptr<object> &target)
{
    const auto wanted = target.lock();
    if (!wanted)
        return;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].target.lock() == wanted) {
            // The chosen target moves to the front and the old front takes its place: picking C
            // from A, B, C gives C, B, A. A target not in the list changes nothing.
            std::swap(targets[i], targets[0]);
            return;
        }
    }
}

bool plane::special_ready() const
{
    if (!special_in_bay)
        return true;
    using renderer::aircraft_anims::id;
    // The zeros stay when there is no model: a bay weapon then counts as ready while not selected
    // and never while selected.
    float times[3] = {};
    if (!render.empty()) {
        times[0] = render->model.get_relative_anim_time(0, id("cwps"));
        times[1] = render->model.get_relative_anim_time(0, id("ccws"));
        times[2] = render->model.get_relative_anim_time(0, id("3cws"));
    }
    // Not selected, all three animations must be back at the start; selected, one at its end is
    // enough. With times 0, 0.5 and 0 the answer is false either way, so a moving bay is never
    // ready.
    if (!special_selected)
        return times[0] < 0.01f && times[1] < 0.01f && times[2] < 0.01f;
    return times[0] > 0.999f || times[1] > 0.999f || times[2] > 0.999f;
}

void plane::play_sound(world &w, int variant, const zuk_math::vec3 &offset, const char *cue)
{
    auto source = w.play_sound_attached(cue, variant, false);
    if (source)
        attached_sounds.push_back({offset, std::move(source)});
}

void plane::update_loop_sound(world &w, bool playing, float volume, const char *cue)
{
    if (!cue)
        return;
    // A reference into the map, so a source created or dropped below is stored there. An unknown
    // cue gets an empty slot.
    std::shared_ptr<sound::source> &source = loop_sounds[cue];
    if (!playing) {
        source.reset();
        return;
    }
    if (!source) {
        // The plane's own sound set comes first and the world's is the fallback. If neither gives
        // a source the slot stays empty and the next call tries again.
        if (w.sound_world && sounds.has(cue))
            source = w.sound_world->play_attached(sounds.get(cue, 0), true);
        else
            source = w.play_sound_attached(cue, 0, true);
        if (!source)
            return;
    }
    // Refreshed on each call while playing, so the caller has to keep calling for the sound to
    // follow the plane.
    source->position = get_pos();
    source->velocity = get_vel();
    source->volume = volume;
}

void plane::set_alert_sound(world &w, bool on, const char *cue)
{
    if (!cue)
        return;
    int &handle = alert_sounds[cue];
    // Handle 0 means not playing. Acting only on a change lets this be called repeatedly without
    // starting the alert twice.
    if (!on && handle != 0) {
        w.stop_sound(handle);
        handle = 0;
    } else if (on && handle == 0) {
        handle = w.play_sound_ui(true, cue);
    }
}

int32_t plane_hp_from_param(float value, const std::string &aircraft)
{
    // Finiteness is tested first because converting NaN or infinity to an integer is undefined.
    // Infinity therefore takes the default, not the maximum.
    if (!std::isfinite(value) || value < 1.0f) {
        zuk_log::log_printf("plane %s: hit points %g are not usable, %d taken\n", aircraft.c_str(),
                            static_cast<double>(value), default_plane_hp);
        return default_plane_hp;
    }
    if (value > static_cast<float>(max_plane_hp)) {
        zuk_log::log_printf("plane %s: hit points %g too high, %d taken\n", aircraft.c_str(),
                            static_cast<double>(value), max_plane_hp);
        return max_plane_hp;
    }
    // The fraction is cut off: 99.9 gives 99. The lower test ensures a result of at least 1.
    return static_cast<int32_t>(value);
}

} // namespace game
