/*
 * Checks a quadtree that files boxes by id over the x/z plane and answers point and box queries.
 * Boxes are given as centre and half extents. Most tests build the same large tree, add or remove
 * ids, then compare a query's return value and its id list with what the geometry demands. Box
 * queries fill a vector the caller passes, while point queries leave their ids in a static result
 * shared by all trees, so it must be read before the next point query.
 */
#include "engine/math/quadtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using zuk_math::aabb;
using zuk_math::quadtree;
using zuk_math::vec3;

namespace {

// The physics world's layout: 128000 units square from -64000, cells 125 units wide.
quadtree world_tree()
{
    quadtree tree;
    tree.x = tree.z = -64000;
    tree.width = tree.height = 128000;
    // Ten halvings of 128000 give leaves of 128000 / 1024 = 125 units, and -64000 is a multiple of
    // 125, so cell edges fall on multiples of 125.
    tree.max_depth = 10;
    // The root node has to exist before anything is added; a tree with no nodes drops its objects.
    tree.nodes.resize(1);
    return tree;
}

// Taking the vector by value leaves the query's own result untouched. Tests expecting several ids
// sort first, so they don't depend on the order in which nodes are visited.
std::vector<int> sorted(std::vector<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

TEST(quadtree, tree_without_nodes_holds_nothing)
{
    quadtree tree;
    tree.width = tree.height = 100;
    tree.max_depth = 2;
    tree.add_object(1, aabb({0, 0, 0}, {10, 10, 10}));
    // The stale 7 shows that a query which finds nothing still empties the caller's vector.
    std::vector<int> found{7};
    EXPECT_TRUE(tree.objects.empty());
    EXPECT_FALSE(tree.get_objects_at(0, 0));
    EXPECT_FALSE(tree.get_objects_in(aabb({0, 0, 0}, {50, 50, 50}), found));
    EXPECT_TRUE(found.empty());
}

TEST(quadtree, point_and_box_queries_with_world_layout)
{
    quadtree tree = world_tree();
    tree.add_object(4, aabb({0, 10, 0}, {5, 10, 5}));
    std::vector<int> found;

    EXPECT_TRUE(tree.get_objects_at(3, -4));
    EXPECT_EQ(quadtree::point_result(), std::vector<int>{4});
    // x = 6 lies in the same 125-unit cell as the object but outside its -5..5 range, so finding
    // the cell is not enough: the box itself must be tested.
    EXPECT_FALSE(tree.get_objects_at(6, 0));
    EXPECT_TRUE(quadtree::point_result().empty());

    // height ranges 0..20 and 30..70 do not meet; 10..90 does
    EXPECT_FALSE(tree.get_objects_in(aabb({0, 50, 0}, {1, 20, 1}), found));
    EXPECT_TRUE(tree.get_objects_in(aabb({0, 50, 0}, {1, 40, 1}), found));
    EXPECT_EQ(found, std::vector<int>{4});
}

TEST(quadtree, readding_replaces_and_removing_forgets)
{
    quadtree tree = world_tree();
    std::vector<int> found;
    tree.add_object(1, aabb({1000, 0, 1000}, {10, 10, 10}));
    // Adding an id again must take it out of its old cells, or the queries around 1000 would still
    // report it.
    tree.add_object(1, aabb({-3000, 0, 500}, {10, 10, 10}));
    EXPECT_FALSE(tree.get_objects_at(1000, 1000));
    EXPECT_FALSE(tree.get_objects_in(aabb({1000, 0, 1000}, {20, 20, 20}), found));
    EXPECT_TRUE(tree.get_objects_at(-3000, 500));

    // an object spanning many cells is reported once
    tree.add_object(2, aabb({0, 0, 0}, {600, 10, 600}));
    EXPECT_TRUE(tree.get_objects_in(aabb({0, 0, 0}, {700, 10, 700}), found));
    EXPECT_EQ(found, std::vector<int>{2});

    tree.remove_object(1);
    tree.remove_object(99); // absent: nothing happens
    EXPECT_FALSE(tree.get_objects_at(-3000, 500));
    EXPECT_FALSE(tree.get_objects_in(aabb({-3000, 0, 500}, {20, 20, 20}), found));
    EXPECT_TRUE(tree.get_objects_at(0, 0));
}

TEST(quadtree, box_query_rounds_outwards_like_insertion)
{
    // The box spans -125.5..-124.6, straddling the cell edge at -125; truncating the query's
    // low edge toward zero would search only the cell above the edge and miss it.
    quadtree tree = world_tree();
    tree.add_object(3, aabb({-125.05f, 0, 10}, {0.45f, 1, 1}));
    std::vector<int> found;
    // The query's x range, -124.9 to -124.7, lies wholly inside the object's, and its z range, 9.9
    // to 10.1, inside 9 to 11, so a hit is the only right answer.
    EXPECT_TRUE(tree.get_objects_in(aabb({-124.8f, 0, 10}, {0.1f, 1, 0.1f}), found));
    EXPECT_EQ(found, std::vector<int>{3});
}

TEST(quadtree, broken_boxes_are_ignored)
{
    quadtree tree = world_tree();
    std::vector<int> found;
    tree.add_object(1, aabb({NAN, 0, 0}, {1, 1, 1}));
    // This box is huge but finite, reaching from x = 0 to 2e30, far past the tree and the range of
    // int. It must be kept; only the NaN box is dropped.
    tree.add_object(2, aabb({1e30f, 0, 0}, {1e30f, 1, 1}));
    tree.add_object(3, aabb({10, 0, 10}, {1, 1, 1}));
    // Object 2 overlaps this query in x and z, so the NaN in y alone has to make it miss.
    EXPECT_FALSE(tree.get_objects_in(aabb({0, NAN, 0}, {1, 1, 1}), found));
    EXPECT_TRUE(tree.get_objects_in(aabb({0, 0, 0}, {1e30f, 1e30f, 1e30f}), found));
    EXPECT_EQ(sorted(found), (std::vector<int>{2, 3}));
}

TEST(quadtree, queries_match_brute_force_over_random_boxes)
{
    // A small tree (cells of 31.25 units) and boxes of fractional size around its edges, so
    // that many boxes straddle cell edges on both sides of zero.
    quadtree tree;
    tree.x = tree.z = -1000;
    tree.width = tree.height = 2000;
    tree.max_depth = 6;
    tree.nodes.resize(1);

    // The fixed seed repeats the same boxes on each run with a given standard library, so a
    // failing query number can be reproduced.
    std::mt19937 random(20261216);
    std::uniform_real_distribution<float> place(-300.0f, 300.0f);
    std::uniform_real_distribution<float> size(0.0f, 40.0f);
    std::uniform_real_distribution<float> small(0.0f, 1.5f);
    std::uniform_int_distribution<int> edge(-10, 10);
    // Cell edges are multiples of 31.25, and the offset runs from -0.75 to 0.75. Edge 2 with a
    // small value of 0.5 gives 62.25, just below the edge at 62.5.
    auto near_edge = [&] { return static_cast<float>(edge(random)) * 31.25f + small(random) - 0.75f; };
    // Large boxes cover whole cells several levels up and are filed there, not in every leaf.
    std::uniform_real_distribution<float> large(100.0f, 1200.0f);
    auto random_box = [&](bool tiny) {
        vec3 c = tiny ? vec3{near_edge(), place(random) * 0.1f, near_edge()}
                      : vec3{place(random), place(random) * 0.1f, place(random)};
        vec3 e = tiny ? vec3{small(random), small(random), small(random)} : vec3{size(random), size(random), size(random)};
        return aabb(c, e);
    };
    // Half extents up to 1200 around centres within 300 of zero can reach past the tree's border
    // at 1000, so clipping to the tree is exercised too.
    auto large_box = [&] {
        return aabb(vec3{place(random), place(random) * 0.1f, place(random)},
                    vec3{large(random), size(random), large(random)});
    };

    for (int id = 0; id < 400; ++id)
        tree.add_object(id, id % 10 == 1 ? large_box() : random_box(id % 2 == 0));
    for (int id = 0; id < 400; id += 7)
        tree.remove_object(id);
    // Some of these ids change size as well as place: 1 shrinks from a large box to a tiny one. Id
    // 56, a multiple of 7, was just removed and comes back.
    for (int id = 1; id < 400; id += 11)
        tree.add_object(id, random_box(true)); // moved

    std::vector<int> found;
    for (int q = 0; q < 3000; ++q) {
        aabb box = random_box(q % 3 != 0);
        std::vector<int> expected;
        // The reference answer tests each stored box directly, and boxes that merely touch count
        // as meeting. The ids are not sorted here, so the comparison relies on tree.objects
        // iterating in ascending id order.
        for (const auto &[id, b] : tree.objects) {
            if (std::fabs(box.origin.x - b.origin.x) <= box.delta.x + b.delta.x &&
                std::fabs(box.origin.y - b.origin.y) <= box.delta.y + b.delta.y &&
                std::fabs(box.origin.z - b.origin.z) <= box.delta.z + b.delta.z)
                expected.push_back(id);
        }
        EXPECT_EQ(tree.get_objects_in(box, found), !expected.empty());
        ASSERT_EQ(sorted(found), expected) << "query " << q;

        int px = static_cast<int>(std::lround(place(random)));
        int pz = static_cast<int>(std::lround(place(random)));
        expected.clear();
        // Height plays no part in a point query, so only x and z are compared.
        for (const auto &[id, b] : tree.objects) {
            if (std::fabs(b.origin.x - px) <= b.delta.x && std::fabs(b.origin.z - pz) <= b.delta.z)
                expected.push_back(id);
        }
        EXPECT_EQ(tree.get_objects_at(px, pz), !expected.empty());
        ASSERT_EQ(sorted(quadtree::point_result()), expected) << "point " << px << ", " << pz;
    }
}

TEST(quadtree, a_box_over_whole_cells_is_filed_once_per_cell)
{
    // A map-sized box would otherwise be filed in all 4^10 leaves: seconds and megabytes each.
    quadtree tree = world_tree();
    tree.add_object(1, aabb(vec3{0, 0, 0}, vec3{64000, 10, 64000}));
    // The box covers exactly the root's square, so it is filed at the root and no child is
    // created.
    EXPECT_EQ(tree.nodes.size(), 1u);
    tree.add_object(2, aabb(vec3{-32000, 0, -32000}, vec3{32000, 10, 32000})); // the low quarter
    EXPECT_EQ(tree.nodes.size(), 2u);
    tree.add_object(3, aabb(vec3{10, 0, 10}, vec3{2, 2, 2}));

    ASSERT_TRUE(tree.get_objects_at(-64000, 63999));
    EXPECT_EQ(quadtree::point_result(), std::vector<int>{1});
    // This point meets boxes filed at two different depths, so the lookup must gather ids on the
    // way down and not only at the last node.
    ASSERT_TRUE(tree.get_objects_at(-100, -100));
    EXPECT_EQ(sorted(quadtree::point_result()), (std::vector<int>{1, 2}));
    ASSERT_TRUE(tree.get_objects_at(10, 11));
    EXPECT_EQ(sorted(quadtree::point_result()), (std::vector<int>{1, 3}));

    std::vector<int> found;
    EXPECT_TRUE(tree.get_objects_in(aabb(vec3{-5, 0, -5}, vec3{20, 1, 20}), found));
    EXPECT_EQ(sorted(found), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(tree.get_objects_in(aabb(vec3{-5, 50, -5}, vec3{20, 1, 20}), found)); // above them all

    tree.remove_object(1);
    // Only object 1 covered this point, so a hit would mean its entry at the root outlived the
    // removal.
    EXPECT_FALSE(tree.get_objects_at(30000, 30000));
}
