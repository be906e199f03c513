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

uint64_t key(int32_t cx, int32_t cz)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cz);
}

} // namespace

void target_grid::build(const std::vector<std::shared_ptr<plane>> &planes, const std::vector<std::shared_ptr<unit>> &units)
{
    clear();
    plane_count = planes.size();
    unit_count = units.size();
    auto add = [&](const object *o, uint32_t rank) {
        if (!o)
            return;
        held.emplace_back(o, rank);
        int32_t cx = 0, cz = 0;
        const zuk_math::vec3 pos = o->get_pos();
        if (cell_of(pos, cx, cz))
            cells.push_back({key(cx, cz), rank, pos});
        else
            anywhere.push_back(rank);
    };
    for (size_t i = 0; i < planes.size(); ++i)
        add(planes[i].get(), static_cast<uint32_t>(i));
    for (size_t i = 0; i < units.size(); ++i)
        add(units[i].get(), static_cast<uint32_t>(plane_count + i));
    std::sort(cells.begin(), cells.end(),
              [](const cell_entry &a, const cell_entry &b) { return a.cell != b.cell ? a.cell < b.cell : a.rank < b.rank; });
    std::sort(held.begin(), held.end());
    built = true;
}

void target_grid::clear()
{
    cells.clear();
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
        for (int32_t dz = -1; dz <= 1; ++dz) {
            const uint64_t wanted = key(cx + dx, cz + dz);
            auto first = std::lower_bound(cells.begin(), cells.end(), wanted,
                                          [](const cell_entry &e, uint64_t k) { return e.cell < k; });
            for (; first != cells.end() && first->cell == wanted; ++first)
                if (!within || !((first->pos - centre).length_sq() > reach_sq))
                    out.push_back(first->rank);
        }
    }
    out.insert(out.end(), anywhere.begin(), anywhere.end());
    std::sort(out.begin(), out.end());
    return true;
}

int64_t target_grid::rank_of(const object *o) const
{
    const auto at = std::lower_bound(held.begin(), held.end(), std::make_pair(o, uint32_t(0)));
    return at != held.end() && at->first == o ? static_cast<int64_t>(at->second) : -1;
}

} // namespace game
