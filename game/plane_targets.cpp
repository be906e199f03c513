// A plane's candidate targets, nearest first with the current target in front, and the lock
// rules that the weapons put on them.

#include "game/plane_targets.h"

#include "game/world.h"

#include <algorithm>
#include <cstdint>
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

// The entry of each listed object, by the object's address: open addressing over a
// power-of-two table at most half full, so a lookup costs a probe or two however long the list.
class entry_table {
public:
    explicit entry_table(const std::vector<target_entry> &targets)
    {
        size_t size = 16;
        while (size < targets.size() * 2)
            size *= 2;
        slots.assign(size, slot{});
        mask = size - 1;
        for (size_t i = 0; i < targets.size(); ++i) {
            const auto o = targets[i].target.lock();
            if (!o)
                continue;
            size_t s = home(o.get());
            while (slots[s].key)
                s = (s + 1) & mask;
            slots[s] = slot{o.get(), static_cast<int64_t>(i)};
        }
    }

    // The index of the object's first entry; -1 for none.
    int64_t find(const std::shared_ptr<object> &o) const
    {
        for (size_t s = home(o.get());; s = (s + 1) & mask) {
            if (!slots[s].key)
                return -1;
            if (slots[s].key == o.get())
                return slots[s].index;
        }
    }

private:
    struct slot {
        const object *key = nullptr;
        int64_t index = -1;
    };

    size_t home(const object *o) const
    {
        const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(o)) >> 4;
        return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }

    std::vector<slot> slots;
    size_t mask = 0;
};

bool has_counter_measure_on(const plane &p, float dist)
{
    return p.special.id == "ECM" && p.ecm_time > 0 && dist < p.special.range;
}

} // namespace

void plane::update_targets(world &w)
{
    jammed = false;
    // A copy of another peer's plane: its owner keeps its targets and fires its weapons, and
    // nothing here reads its list (only its gun and gun pod are mirrored). Scanning for every
    // such plane would make a frame's work grow with the square of the planes in reach; the
    // planes flown here are few (the player and the offline bots), so the scans stay bounded
    // by the planes and units a world may hold.
    if (is_remote()) {
        targets.clear();
        return;
    }
    const vec3 forward = get_rot().rotate(vec3::forward());
    const vec3 pos = get_pos();

    const bool air = special_selected ? special.target_air : true;
    const bool ground = special_selected ? special.target_grd : true;
    const bool was_empty = targets.empty();
    const std::shared_ptr<plane> self = shared_from_this();

    // The scan visits every object once, so its effect on the list is: entries of objects that
    // are out of reach drop out (the rest keep their order) and objects new to the list follow
    // in scan order. The scan only marks the entries; the list is rebuilt once afterwards.
    const entry_table table(targets);
    enum : uint8_t { unvisited, dropped, refreshed };
    std::vector<uint8_t> state(targets.size(), unvisited);
    std::vector<target_entry> added;
    std::vector<const object *> refreshed_objects(targets.size(), nullptr);
    std::vector<const object *> added_objects;

    // False when a counter-measure stops the scan.
    auto visit = [&](const std::shared_ptr<object> &o, const std::shared_ptr<plane> *as_plane) -> bool {
        if (!o || (as_plane ? plane::allied(*as_plane, self, w) : o->is_ally(self, w)))
            return true;
        const int64_t found = table.find(o);
        const vec3 d = o->get_pos() - pos;
        const float dist = d.length();
        if (dist > max_target_dist || !o->is_targetable(air, ground)) {
            if (found >= 0)
                state[found] = dropped;
            return true;
        }
        if (as_plane && has_counter_measure_on(**as_plane, dist))
            return false;
        target_entry *entry;
        if (found >= 0) {
            entry = &targets[found];
            state[found] = refreshed;
            refreshed_objects[found] = o.get();
        } else {
            entry = &added.emplace_back(target_entry{o, 0, 0, 0});
            added_objects.push_back(o.get());
        }
        entry->dist = dist;
        // A target exactly at this plane's position has no direction; it counts as (1, 0, 0).
        entry->cos = dot(d.normalized(), forward);
        return true;
    };

    // Within the world's update only the objects that the grid finds in reach are visited, in
    // scan order; everything else it holds is out of reach, which is what visiting it would find.
    bool jam = false;
    const size_t plane_count = w.planes.size();
    static std::vector<uint32_t> near;  // reused: the game thread's only
    if (w.target_index.covers(plane_count, w.units.size()) &&
        w.target_index.nearby_within(pos, max_target_dist, near)) {
        for (const uint32_t rank : near) {
            const bool go_on = rank < plane_count ? visit(w.planes[rank], &w.planes[rank])
                                                  : visit(w.units[rank - plane_count], nullptr);
            if (!go_on) {
                jam = true;
                break;
            }
        }
        for (size_t i = 0; !jam && i < targets.size(); ++i) {
            if (state[i] != unvisited)
                continue;
            // Only an object's first entry: a visit marks no other.
            const auto o = targets[i].target.lock();
            if (o && table.find(o) == static_cast<int64_t>(i) && w.target_index.rank_of(o.get()) >= 0)
                state[i] = dropped;
        }
    } else {
        for (const auto &p : w.planes)
            if (!visit(p, &p)) {
                jam = true;
                break;
            }
        if (!jam)
            for (const auto &u : w.units)
                if (!visit(u, nullptr)) {
                    jam = true;
                    break;
                }
    }
    if (jam) {
        // Objects scanned before the jammer are not kept either.
        jammed = true;
        targets.clear();
        return;
    }

    // Dropped entries go, then stale ones. An entry refreshed in this scan is known to exist
    // and not to count this plane as an ally; the others get the full test.
    size_t kept = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        const bool keep = state[i] == refreshed ? refreshed_objects[i]->hp > 0
                          : state[i] == unvisited ? !is_stale_target(targets[i], self, w)
                                                  : false;
        if (!keep)
            continue;
        if (kept != i)
            targets[kept] = std::move(targets[i]);
        ++kept;
    }
    targets.resize(kept);
    for (size_t i = 0; i < added.size(); ++i)
        if (added_objects[i]->hp > 0)
            targets.push_back(std::move(added[i]));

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
