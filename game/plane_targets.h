#pragma once
// Lock-on rules on a plane's target list, applied by the plane update after the list is
// refreshed (`plane::update_targets`), and the short-press target switch. An entry is in the
// lock zone of a weapon when it is nearer than the weapon's lock range and its cosine off the
// nose is above the weapon's lock cosine. Game thread only.

#include "game/plane.h"

namespace game {

// Presses of change_target shorter than this switch targets.
inline constexpr int32_t target_switch_press_ms = 500;

bool in_lock_zone(const target_entry &entry, const weapon_information &weapon);

// The current target (entry 0) holds one lock exactly while it is in the weapon's lock zone:
// the standard missile and the special weapons that lock at once.
void lock_current_target(plane &p, const weapon_information &weapon);

// A lock-timed special weapon: the current target locks after staying in the lock zone, with
// the weapon able to fire, for longer than the lock time; anything else restarts the count.
void update_timed_lock(plane &p, int dt, bool can_fire);

// A special weapon with several locks: one more lock every lock time on the nearest entry in
// the lock zone with the fewest locks, up to the lock count and the specials left.
void update_multi_lock(plane &p, int dt, bool can_fire);

// A short press of change_target swaps the first two entries; tracks how long it is held.
void update_target_switch(plane &p, int dt);

} // namespace game
