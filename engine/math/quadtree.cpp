#include "engine/math/quadtree.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace zuk_math {

namespace {

// Far beyond any ground rectangle in use, yet clear of 64-bit overflow in the splits.
constexpr double coordinate_limit = 1e15;

long long to_whole(double value)
{
    return static_cast<long long>(std::clamp(value, -coordinate_limit, coordinate_limit));
}

bool contains(const std::vector<int> &list, int id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Adds the ids of a node whose boxes pass `touches` and that `result` does not hold yet.
template <class test>
void collect(const std::vector<int> &ids, const std::map<int, aabb> &objects, std::vector<int> &result, test touches)
{
    for (int id : ids) {
        if (contains(result, id))
            continue;
        auto found = objects.find(id);
        if (found != objects.end() && touches(found->second))
            result.push_back(id);
    }
}

} // namespace

std::vector<int> &quadtree::point_result()
{
    static std::vector<int> result;
    return result;
}

// Insertion and the box query round the same way: the low edge down, the width up. A box
// is then filed under every cell that any box overlapping it is searched in.
bool quadtree::make_footprint(const aabb &box, footprint &f)
{
    const vec3 &c = box.origin;
    const vec3 &e = box.delta;
    if (!std::isfinite(c.x) || !std::isfinite(c.z) || !std::isfinite(e.x) || !std::isfinite(e.z))
        return false;
    f.low = c.y - e.y;
    f.high = c.y + e.y;
    if (std::isnan(f.low) || std::isnan(f.high))
        return false;
    double x0 = std::floor(static_cast<double>(c.x - e.x));
    double z0 = std::floor(static_cast<double>(c.z - e.z));
    f.x0 = to_whole(x0);
    f.z0 = to_whole(z0);
    f.x1 = to_whole(x0 + std::ceil(2.0 * static_cast<double>(e.x)));
    f.z1 = to_whole(z0 + std::ceil(2.0 * static_cast<double>(e.z)));
    return true;
}

void quadtree::add_object(int id, const aabb &box)
{
    if (nodes.empty())
        return;
    remove_object(id);
    objects[id] = box;

    footprint f;
    if (!make_footprint(box, f))
        return; // kept in the map, but no cell can hold it
    insert(id, 0, cell_rect{x, z, width, height}, max_depth, f);
}

// Every split point below a cell lies in [x, x + w - 1] (in [x, x] for an empty cell), so a
// ground rectangle spanning that range reaches all four quarters at every level below.
bool quadtree::covers(const footprint &f, const cell_rect &cell)
{
    return f.x0 <= cell.x && f.x1 >= cell.x + std::max(cell.w, 1LL) && f.z0 <= cell.z &&
           f.z1 >= cell.z + std::max(cell.h, 1LL);
}

quadtree::quarters quadtree::split(const cell_rect &cell, const footprint &f)
{
    const long long hw = cell.w / 2;
    const long long hh = cell.h / 2;
    const long long mx = cell.x + hw;
    const long long mz = cell.z + hh;
    const bool low_x = mx >= f.x0;
    const bool high_x = mx < f.x1;
    const bool low_z = mz >= f.z0;
    const bool high_z = mz < f.z1;
    return {{{cell.x, cell.z, hw, hh}, {cell.x, mz, hw, hh}, {mx, cell.z, hw, hh}, {mx, mz, hw, hh}},
            {low_x && low_z, low_x && high_z, high_x && low_z, high_x && high_z}};
}

void quadtree::insert(int id, int node_index, const cell_rect &cell, int depth_left, const footprint &f)
{
    {
        node &n = nodes[node_index];
        n.min_height = std::min(n.min_height, f.low);
        n.max_height = std::max(n.max_height, f.high);
        // A box over the whole cell would reach every cell below it: filing it once here
        // keeps a map-sized box from costing all 4^depth cells (a hang on a crafted map).
        if (depth_left <= 0 || covers(f, cell)) {
            n.ids.push_back(id);
            return;
        }
    }
    const quarters q = split(cell, f);
    for (int i = 0; i < 4; ++i) {
        if (!q.reached[i])
            continue;
        int child = nodes[node_index].children[i];
        if (child < 0) {
            nodes.emplace_back(); // may move the nodes: index again afterwards
            child = static_cast<int>(nodes.size()) - 1;
            nodes[node_index].children[i] = child;
        }
        insert(id, child, q.cells[i], depth_left - 1, f);
    }
}

void quadtree::remove_object(int id)
{
    auto found = objects.find(id);
    if (found == objects.end())
        return;
    objects.erase(found);
    for (node &n : nodes) {
        auto at = std::find(n.ids.begin(), n.ids.end(), id);
        if (at != n.ids.end())
            n.ids.erase(at);
    }
}

bool quadtree::get_objects_at(int px, int pz) const
{
    std::vector<int> &result = point_result();
    result.clear();
    if (nodes.empty())
        return false;
    query_point(0, cell_rect{x, z, width, height}, px, pz, result);
    return !result.empty();
}

void quadtree::query_point(int node_index, const cell_rect &cell, int px, int pz, std::vector<int> &result) const
{
    // A point is a ground rectangle without extent (its heights are not looked at): exactly
    // one quarter reaches it at each level, so a loop, not a recursion.
    const footprint point{px, pz, px, pz, 0, 0};
    cell_rect current = cell;
    while (node_index >= 0) {
        const node &n = nodes[node_index];
        collect(n.ids, objects, result, [px, pz](const aabb &b) {
            return std::fabs(b.origin.x - static_cast<float>(px)) <= b.delta.x &&
                   std::fabs(b.origin.z - static_cast<float>(pz)) <= b.delta.z;
        });
        const quarters q = split(current, point);
        int child = 0;
        while (!q.reached[child])
            ++child;
        current = q.cells[child];
        node_index = n.children[child];
    }
}

bool quadtree::get_objects_in(const aabb &box, std::vector<int> &result) const
{
    result.clear();
    if (nodes.empty())
        return false;
    footprint f;
    if (!make_footprint(box, f))
        return false;
    query_box(0, cell_rect{x, z, width, height}, f, box, result);
    return !result.empty();
}

void quadtree::query_box(int node_index, const cell_rect &cell, const footprint &f, const aabb &box,
                         std::vector<int> &result) const
{
    if (node_index < 0)
        return;
    const node &n = nodes[node_index];
    if (std::max(f.low, n.min_height) > std::min(f.high, n.max_height))
        return;
    collect(n.ids, objects, result, [&box](const aabb &b) {
        return std::fabs(box.origin.x - b.origin.x) <= box.delta.x + b.delta.x &&
               std::fabs(box.origin.y - b.origin.y) <= box.delta.y + b.delta.y &&
               std::fabs(box.origin.z - b.origin.z) <= box.delta.z + b.delta.z;
    });
    const quarters q = split(cell, f);
    for (int i = 0; i < 4; ++i)
        if (q.reached[i])
            query_box(n.children[i], q.cells[i], f, box, result);
}

} // namespace zuk_math
