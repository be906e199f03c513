// A plane's candidate targets, nearest first with the current target in front, and the lock
// rules that the weapons put on them.

#include "game/plane_targets.h"

#include "game/world.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace game {

namespace {

using zuk_math::vec3;

// Anything farther away leaves the list.
constexpr float max_target_dist = 12000.0f;

// Gone, destroyed, or now on this plane's side.
bool is_stale_target(const target_entry &e, const std::shared_ptr<plane> &self, world &w)
{
    auto o = e.target.lock();
    return !o || o->hp <= 0 || o->is_ally(self, w);
}

bool has_counter_measure_on(const plane &p, float dist)
{
    return p.special.id == "ECM" && p.ecm_time > 0 && dist < p.special.range;
}

} // namespace

void plane::update_targets(world &w)
{
    const vec3 forward = get_rot().rotate(vec3::forward());
    const vec3 pos = get_pos();
    jammed = false;

    const bool air = special_selected ? special.target_air : true;
    const bool ground = special_selected ? special.target_grd : true;
    const bool was_empty = targets.empty();
    const std::shared_ptr<plane> self = shared_from_this();

    // The scan visits every object once, so its effect on the list is: entries of objects that
    // are out of reach drop out (the rest keep their order) and objects new to the list follow
    // in scan order. Entries are found through a table sorted by object address instead of a
    // walk of the list per object.
    std::vector<std::pair<const object *, size_t>> index;
    index.reserve(targets.size());
    for (size_t i = 0; i < targets.size(); ++i)
        if (auto o = targets[i].target.lock())
            index.emplace_back(o.get(), i);
    std::sort(index.begin(), index.end());
    std::vector<bool> dropped(targets.size(), false);
    std::vector<target_entry> added;

    auto visit = [&](const std::shared_ptr<object> &o, const plane *as_plane) -> bool {
        if (!o || o->is_ally(self, w))
            return true;
        const object *key = o.get();
        auto found = std::lower_bound(index.begin(), index.end(), key,
                                      [](const auto &slot, const object *k) { return std::less<const object *>()(slot.first, k); });
        target_entry *entry = found != index.end() && found->first == key ? &targets[found->second] : nullptr;

        const vec3 d = o->get_pos() - pos;
        const float dist = d.length();
        if (dist > max_target_dist || !o->is_targetable(air, ground)) {
            if (entry)
                dropped[found->second] = true;
            return true;
        }
        if (as_plane && has_counter_measure_on(*as_plane, dist))
            return false;
        if (!entry) {
            added.push_back(target_entry{o, 0, 0, 0});
            entry = &added.back();
        }
        entry->dist = dist;
        // A target exactly at this plane's position has no direction; it counts as (1, 0, 0).
        entry->cos = dot(d.normalized(), forward);
        return true;
    };

    bool jam = false;
    for (const auto &p : w.planes)
        if (!visit(p, p.get())) {
            jam = true;
            break;
        }
    if (!jam)
        for (const auto &u : w.units)
            if (!visit(u, nullptr)) {
                jam = true;
                break;
            }
    if (jam) {
        // Objects scanned before the jammer are not kept either.
        jammed = true;
        targets.clear();
        return;
    }

    size_t kept = 0;
    for (size_t i = 0; i < targets.size(); ++i)
        if (!dropped[i]) {
            if (kept != i)
                targets[kept] = std::move(targets[i]);
            ++kept;
        }
    targets.resize(kept);
    targets.insert(targets.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));

    std::erase_if(targets, [&](const target_entry &e) { return is_stale_target(e, self, w); });

    if (targets.size() > 1) {
        // The current target keeps its place once chosen.
        auto from = was_empty ? targets.begin() : targets.begin() + 1;
        std::sort(from, targets.end(), [](const target_entry &a, const target_entry &b) { return a.dist < b.dist; });
    }
}

bool in_lock_zone(const target_entry &entry, const weapon_information &weapon)
{
    return entry.dist < weapon.lock_range && entry.cos > weapon.lock_cos;
}

void lock_current_target(plane &p, const weapon_information &weapon)
{
    if (p.targets.empty())
        return;
    p.targets.front().locks = in_lock_zone(p.targets.front(), weapon) ? 1 : 0;
}

void update_timed_lock(plane &p, int dt, bool can_fire)
{
    if (p.targets.empty())
        return;
    target_entry &first = p.targets.front();
    if (!can_fire || !in_lock_zone(first, p.special)) {
        first.locks = 0;
        p.lock_time = 0;
        return;
    }
    if (p.lock_time > p.special.lock_time) {
        // A lock time of 0 locks at every step after the first.
        p.lock_time = p.special.lock_time > 0 ? p.lock_time % p.special.lock_time : 0;
        first.locks = 1;
    }
    p.lock_time += dt;
}

void update_multi_lock(plane &p, int dt, bool can_fire)
{
    p.lock_time += dt;
    if (!can_fire) {
        p.lock_time = 0;
        return;
    }
    const weapon_information &weapon = p.special;
    auto clear_out_of_zone = [&] {
        for (auto &e : p.targets)
            if (!in_lock_zone(e, weapon))
                e.locks = 0;
    };
    clear_out_of_zone();
    if (p.lock_time <= weapon.lock_time)
        return;
    p.lock_time = weapon.lock_time > 0 ? p.lock_time % weapon.lock_time : 0;
    clear_out_of_zone();

    int64_t total = 0;
    for (const auto &e : p.targets)
        total += e.locks;
    if (total >= weapon.lock_count || total >= p.specials)
        return;
    for (int32_t level = 0; level < weapon.lock_count; ++level)
        for (auto &e : p.targets)
            if (e.locks <= level && in_lock_zone(e, weapon)) {
                ++e.locks;
                return;
            }
}

void update_target_switch(plane &p, int dt)
{
    const bool released = p.prev_controls.change_target && !p.controls.change_target;
    if (released) {
        if (p.change_target_time < target_switch_press_ms && p.targets.size() > 1) {
            if (!p.special_selected || p.special.lock_count == 1)
                p.targets.front().locks = 0;
            std::swap(p.targets[0], p.targets[1]);
        }
        p.change_target_time = 0;
    } else if (p.controls.change_target) {
        // Held for weeks, the time stops growing instead of wrapping.
        if (dt > 0 && p.change_target_time <= std::numeric_limits<int32_t>::max() - dt)
            p.change_target_time += dt;
    }
}

} // namespace game
