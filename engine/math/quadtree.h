#pragma once
// Boxes indexed by integer id over a square of the ground plane (X and Z). Ids sit in the
// cells of the deepest level that their ground rectangle touches, or higher up in a cell
// the rectangle covers whole; every node keeps the height range (Y) of the boxes inserted
// through it, so queries skip subtrees by height too.

#include "engine/math/aabb.h"

#include <cfloat>
#include <map>
#include <vector>

namespace zuk_math {

class quadtree {
public:
    struct node {
        // (low x, low z), (low x, high z), (high x, low z), (high x, high z); -1 when absent
        int children[4] = {-1, -1, -1, -1};
        // ids filed here: at max_depth, or above it for boxes covering the node's whole cell
        std::vector<int> ids;
        float min_height = FLT_MAX;
        float max_height = -FLT_MAX;
    };

    // Replaces an id already present; nothing happens on a tree without nodes.
    void add_object(int id, const aabb &box);
    // Drops the id from the objects and from every cell; height ranges stay as they are.
    void remove_object(int id);
    // Ids whose box covers the point in X and Z, into point_result(); true when any.
    // Not re-entrant: the result list is process-wide.
    bool get_objects_at(int x, int z) const;
    // Ids whose box overlaps `box` on all three axes; `result` is emptied first.
    bool get_objects_in(const aabb &box, std::vector<int> &result) const;
    // The list filled by get_objects_at.
    static std::vector<int> &point_result();

    // Root rectangle and depth, set by the owner together with one root node.
    int x = 0;
    int z = 0;
    int width = 0;
    int height = 0;
    int max_depth = 0;
    std::vector<node> nodes;
    std::map<int, aabb> objects;

private:
    // A node's rectangle, derived on the way down (64-bit so no split overflows).
    struct cell_rect {
        long long x, z, w, h;
    };
    // A box's ground rectangle in whole units, rounded outwards: [x0, x1] by [z0, z1];
    // and its height range.
    struct footprint {
        long long x0, z0, x1, z1;
        float low, high;
    };
    // False when the box has no usable footprint (not finite on the ground, NaN heights).
    static bool make_footprint(const aabb &box, footprint &f);
    // A cell's four quarters in the children's order, and which of them a ground rectangle reaches.
    struct quarters {
        cell_rect cells[4];
        bool reached[4];
    };
    static quarters split(const cell_rect &cell, const footprint &f);
    // True when the rectangle reaches every cell below `cell`.
    static bool covers(const footprint &f, const cell_rect &cell);

    void insert(int id, int node_index, const cell_rect &cell, int depth_left, const footprint &f);
    void query_point(int node_index, const cell_rect &cell, int px, int pz, std::vector<int> &result) const;
    void query_box(int node_index, const cell_rect &cell, const footprint &f, const aabb &box,
                   std::vector<int> &result) const;
};

} // namespace zuk_math
