#pragma once
// Where the planes and units of the world stood once they had moved in a frame, by cells of
// the ground, so that each unit's search and each plane's target scan visits only the objects that can be near
// enough to matter instead of all of them; and which objects the lists hold, at what place.
// Valid only while the lists keep their length and nothing moves unnoted: the world builds it
// before the units' updates (which note their moves), again after them, and clears it after
// the planes' updates; outside that window every scan and lookup walks the lists. A kill
// handler may move anything (a mission's on-destroy placing a unit), so the world builds the
// grid again after one. Game thread only.

#include "engine/math/vec3.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace game {

class object;
class plane;
class unit;

class target_grid {
public:
    // Cells wider than the farthest target, with room for rounding: everything within that
    // distance of a point lies in its cell or the eight around it.
    static constexpr float cell_size = 12500.0f;

    void build(const std::vector<std::shared_ptr<plane>> &planes, const std::vector<std::shared_ptr<unit>> &units);
    void clear();
    bool is_built() const { return built; }
    // Built over lists of these lengths (planes first, then units).
    bool covers(size_t plane_count, size_t unit_count) const;
    // Scan positions (planes first, then units, in list order), ascending, of every object that
    // may be within `radius` of `centre` horizontally; false when the grid cannot tell (the
    // centre has no cell, or the radius and what has moved since the build exceed a cell):
    // the caller then visits everything.
    bool nearby(const zuk_math::vec3 &centre, float radius, std::vector<uint32_t> &out) const;
    // As nearby(), without the objects that stood farther than `radius` from `centre` (in three
    // dimensions) at the build, by more than what has moved since and a metre for rounding:
    // what a scan or a search would find out of reach. Judged from the positions the grid
    // keeps beside its cells, so the objects left out are never touched.
    bool nearby_within(const zuk_math::vec3 &centre, float radius, std::vector<uint32_t> &out) const;
    // An object of the grid moved by `distance` since the build: the moves add up, and a
    // grid that can no longer vouch for a radius says so.
    void note_move(float distance);
    // The scan position of the object's first place in the lists; -1 when it has none.
    int64_t rank_of(const object *o) const;

private:
    struct cell_entry {
        uint64_t cell;
        uint32_t rank;
        zuk_math::vec3 pos;  // at the build
    };
    struct held_slot {
        const object *o = nullptr;
        uint32_t rank = 0;
    };

    bool gather(const zuk_math::vec3 &centre, float radius, bool within, std::vector<uint32_t> &out) const;
    // The entries of cells x, z_first..z_last (adjacent in `cells`).
    std::pair<const cell_entry *, const cell_entry *> row_span(int32_t x, int32_t z_first, int32_t z_last) const;
    void hold(const object *o, uint32_t rank);

    std::vector<cell_entry> cells;       // sorted by cell, then rank
    std::vector<cell_entry> placed;      // the build's entries in rank order, before sorting
    // While the cells in use span a rectangle not much larger than the objects are many: where
    // each cell's entries begin, x-major, and one past the last. A search then costs the same
    // however many objects the world holds; otherwise it searches `cells`.
    std::vector<uint32_t> starts;
    int32_t first_x = 0, first_z = 0, span_x = 0, span_z = 0;
    std::vector<uint32_t> anywhere;      // positions too far out or not finite: always visited
    std::vector<held_slot> held;         // open addressing by object, at most half full
    size_t plane_count = 0, unit_count = 0;
    float drift = 0;  // metres moved by objects since the build, added up
    bool built = false;
};

} // namespace game
