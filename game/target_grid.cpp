#include "game/target_grid.h"

#include "game/plane.h"
#include "game/unit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace game {

namespace {

// Beyond this a float position is too coarse for its cell to be trusted.
constexpr float max_placed = 1.0e7f;
// What the distances measured here and by the callers may differ by, in metres: far more than
// their rounding at any place a cell is given for.
constexpr float rounding_room = 1.0f;

bool cell_of(const zuk_math::vec3 &p, int32_t &cx, int32_t &cz)
{
    if (!(std::fabs(p.x) <= max_placed && std::fabs(p.z) <= max_placed))
        return false;
    cx = static_cast<int32_t>(std::floor(p.x / target_grid::cell_size));
    cz = static_cast<int32_t>(std::floor(p.z / target_grid::cell_size));
    return true;
}

// Ordered as (x, z) are, so that the cells of one x with neighbouring z lie side by side once
// sorted. Cells are at most a thousand from the origin: z +- 1 never wraps.
uint64_t key(int32_t cx, int32_t cz)
{
    const auto biased = [](int32_t c) { return static_cast<uint64_t>(static_cast<uint32_t>(c) ^ 0x80000000u); };
    return (biased(cx) << 32) | biased(cz);
}
int32_t x_of(uint64_t k) { return static_cast<int32_t>(static_cast<uint32_t>(k >> 32) ^ 0x80000000u); }
int32_t z_of(uint64_t k) { return static_cast<int32_t>(static_cast<uint32_t>(k) ^ 0x80000000u); }

size_t slot_of(const object *o, size_t mask)
{
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(o) >> 4) * 0x9E3779B97F4A7C15ull >> 17) & mask;
}

} // namespace

void target_grid::build(const std::vector<std::shared_ptr<plane>> &planes, const std::vector<std::shared_ptr<unit>> &units)
{
    clear();
    plane_count = planes.size();
    unit_count = units.size();
    size_t capacity = 16;
    while (capacity < 2 * (plane_count + unit_count))
        capacity *= 2;
    held.resize(capacity);

    // Entries go in by rank, so a stable placement by cell leaves them sorted by cell, then rank.
    // `placed` keeps its room from one build to the next, as the other lists do.
    placed.clear();
    auto add = [&](const object *o, uint32_t rank) {
        if (!o)
            return;
        hold(o, rank);
        int32_t cx = 0, cz = 0;
        const zuk_math::vec3 pos = o->get_pos();
        if (cell_of(pos, cx, cz))
            placed.push_back({key(cx, cz), rank, pos});
        else
            anywhere.push_back(rank);
    };
    for (size_t i = 0; i < planes.size(); ++i)
        add(planes[i].get(), static_cast<uint32_t>(i));
    for (size_t i = 0; i < units.size(); ++i)
        add(units[i].get(), static_cast<uint32_t>(plane_count + i));
    built = true;
    if (placed.empty())
        return;

    int32_t low_x = x_of(placed.front().cell), high_x = low_x, low_z = z_of(placed.front().cell), high_z = low_z;
    for (const cell_entry &e : placed) {
        low_x = std::min(low_x, x_of(e.cell));
        high_x = std::max(high_x, x_of(e.cell));
        low_z = std::min(low_z, z_of(e.cell));
        high_z = std::max(high_z, z_of(e.cell));
    }
    const uint64_t area = uint64_t(high_x - low_x + 1) * uint64_t(high_z - low_z + 1);
    if (area > 64 + 4 * static_cast<uint64_t>(placed.size())) {
        cells.swap(placed);
        std::stable_sort(cells.begin(), cells.end(), [](const cell_entry &a, const cell_entry &b) { return a.cell < b.cell; });
        return;
    }
    first_x = low_x;
    first_z = low_z;
    span_x = high_x - low_x + 1;
    span_z = high_z - low_z + 1;
    auto index = [&](uint64_t k) { return size_t(x_of(k) - first_x) * size_t(span_z) + size_t(z_of(k) - first_z); };
    // A counting sort: each cell's count, then where each cell begins.
    starts.assign(area + 1, 0);
    for (const cell_entry &e : placed)
        ++starts[index(e.cell) + 1];
    for (size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    // Placing moves each cell's start on to the next cell's; one step back restores them.
    cells.resize(placed.size());
    for (const cell_entry &e : placed)
        cells[starts[index(e.cell)]++] = e;
    for (size_t i = area; i > 0; --i)
        starts[i] = starts[i - 1];
    starts[0] = 0;
}

void target_grid::hold(const object *o, uint32_t rank)
{
    // Only an object's first place counts.
    const size_t mask = held.size() - 1;
    for (size_t at = slot_of(o, mask);; at = (at + 1) & mask) {
        if (held[at].o == o)
            return;
        if (!held[at].o) {
            held[at] = {o, rank};
            return;
        }
    }
}

void target_grid::clear()
{
    cells.clear();
    starts.clear();
    first_x = first_z = span_x = span_z = 0;
    anywhere.clear();
    held.clear();
    plane_count = unit_count = 0;
    drift = 0;
    built = false;
}

bool target_grid::covers(size_t planes, size_t units) const
{
    return built && planes == plane_count && units == unit_count &&
           plane_count + unit_count <= static_cast<size_t>(UINT32_MAX);
}

void target_grid::note_move(float distance)
{
    // No move is negative or NaN: such a figure ends all trust until the next build.
    drift = distance >= 0 ? drift + distance : std::numeric_limits<float>::infinity();
}

bool target_grid::nearby(const zuk_math::vec3 &centre, float radius, std::vector<uint32_t> &out) const
{
    return gather(centre, radius, false, out);
}

bool target_grid::nearby_within(const zuk_math::vec3 &centre, float radius, std::vector<uint32_t> &out) const
{
    return gather(centre, radius, true, out);
}

std::pair<const target_grid::cell_entry *, const target_grid::cell_entry *>
target_grid::row_span(int32_t x, int32_t z_first, int32_t z_last) const
{
    const cell_entry *const none = cells.data();
    if (starts.empty()) {
        const cell_entry *first = std::lower_bound(cells.data(), cells.data() + cells.size(), key(x, z_first),
                                                   [](const cell_entry &e, uint64_t k) { return e.cell < k; });
        const cell_entry *last = first;
        const uint64_t end = key(x, z_last);
        while (last != cells.data() + cells.size() && last->cell <= end)
            ++last;
        return {first, last};
    }
    z_first = std::max(z_first, first_z);
    z_last = std::min(z_last, first_z + span_z - 1);
    if (x < first_x || x >= first_x + span_x || z_first > z_last)
        return {none, none};
    const size_t row = size_t(x - first_x) * size_t(span_z);
    return {cells.data() + starts[row + size_t(z_first - first_z)], cells.data() + starts[row + size_t(z_last - first_z) + 1]};
}

bool target_grid::gather(const zuk_math::vec3 &centre, float radius, bool within,
                         std::vector<uint32_t> &out) const
{
    out.clear();
    int32_t cx = 0, cz = 0;
    // A NaN anywhere fails the comparison too.
    if (!built || !(radius + drift <= cell_size) || !cell_of(centre, cx, cz))
        return false;
    // Finite here: the radius and the drift are at most a cell. An object whose distance is not
    // a number (a height that is not) stays in, for the caller to judge.
    const float reach = radius + drift + rounding_room;
    const float reach_sq = reach * reach;
    for (int32_t dx = -1; dx <= 1; ++dx) {
        const auto [first, last] = row_span(cx + dx, cz - 1, cz + 1);
        for (const cell_entry *e = first; e != last; ++e)
            if (!within || !((e->pos - centre).length_sq() > reach_sq))
                out.push_back(e->rank);
    }
    out.insert(out.end(), anywhere.begin(), anywhere.end());
    std::sort(out.begin(), out.end());
    return true;
}

int64_t target_grid::rank_of(const object *o) const
{
    if (!o || held.empty())
        return -1;
    const size_t mask = held.size() - 1;
    for (size_t at = slot_of(o, mask); held[at].o; at = (at + 1) & mask)
        if (held[at].o == o)
            return held[at].rank;
    return -1;
}

} // namespace game
