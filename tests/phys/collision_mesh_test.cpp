#include "phys/collision_mesh.h"

#include "tests/fixtures/colh_writer.h"
#include "tests/phys/phys_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using phys::collision_mesh;
using fixtures::colh_chunk;
using zuk_math::vec3;

namespace {

collision_mesh load(const std::string &bytes)
{
    collision_mesh mesh;
    EXPECT_TRUE(mesh.load(bytes.data(), bytes.size()));
    return mesh;
}

} // namespace

TEST(collision_mesh, crossed_only_from_the_front)
{
    // one upward-facing square at y = 10 (two triangles, lanes 2 and 3 zero)
    collision_mesh mesh = load(colh_chunk({phys_fixtures::roof(10, 5)}, {0, 10, 0}, {5, 1, 5}));
    ASSERT_EQ(mesh.lists.size(), 1u);
    ASSERT_EQ(mesh.lists[0].size(), 1u);
    EXPECT_EQ(mesh.box_origin, vec3(0, 10, 0));
    EXPECT_EQ(mesh.box_delta, vec3(5, 1, 5));

    struct segment_case {
        vec3 start, end;
        bool crossed;
    } cases[] = {
        {{1, 20, 1}, {1, 0, 1}, true},     // down through the face
        {{1, 0, 1}, {1, 20, 1}, false},    // up through its back
        {{-4, 11, 3}, {-3, 9, 2}, true},   // slanted, near a corner
        {{6, 20, 1}, {6, 0, 1}, false},    // beside it
        {{1, 20, 1}, {1, 10.5f, 1}, false}, // stops short
        {{1, 9, 1}, {1, 0, 1}, false},     // below it
        {{100, 0, 100}, {50, -5, 60}, false}, // far away: the zero lanes must not count
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mesh.test_segment(c.start, c.end), c.crossed)
            << c.start.x << "," << c.start.y << "," << c.start.z << " -> " << c.end.x << "," << c.end.y;
        float fraction = -1;
        EXPECT_EQ(mesh.trace(c.start, c.end, fraction), c.crossed);
    }

    float fraction = 0;
    EXPECT_TRUE(mesh.trace({1, 30, 1}, {1, 0, 1}, fraction));
    EXPECT_NEAR(fraction, 2.0f / 3.0f, 1e-6f);
    // a crossing exactly at the start counts, but its fraction 0 does not replace 1
    EXPECT_TRUE(mesh.trace({1, 10, 1}, {1, 0, 1}, fraction));
    EXPECT_EQ(fraction, 1.0f);
}

TEST(collision_mesh, trace_keeps_the_nearest_crossing)
{
    // three walls facing -z; the nearest one along the way wins whatever the list order
    collision_mesh mesh = load(colh_chunk({phys_fixtures::wall(80, 10, -10, 10), phys_fixtures::wall(30, 10, -10, 10),
                                           phys_fixtures::wall(50, 10, -10, 10)},
                                          {0, 0, 50}, {10, 10, 30}));
    float fraction = 0;
    EXPECT_TRUE(mesh.trace({0, 0, 0}, {0, 0, 100}, fraction));
    EXPECT_NEAR(fraction, 0.3f, 1e-6f);
    EXPECT_FALSE(mesh.trace({0, 0, 100}, {0, 0, 0}, fraction));
    EXPECT_EQ(fraction, 1.0f);
}

TEST(collision_mesh, a_zero_packet_is_never_hit)
{
    // a packet of four zeroed lanes: the old rule (denominator >= 0) took every segment as a hit
    collision_mesh mesh = load(colh_chunk({phys_fixtures::roof(10, 5)}, {}, {}));
    mesh.lists[0][0] = phys::collision_packet();
    float fraction = 0;
    for (const vec3 &end : {vec3(0, 0, 0), vec3(1, 2, 3), vec3(-50, 7, 0)}) {
        EXPECT_FALSE(mesh.test_segment({0, 0, 0}, end));
        EXPECT_FALSE(mesh.trace({0, 0, 0}, end, fraction));
    }
}

TEST(collision_mesh, last_group_wins)
{
    fixtures::colh_writer w;
    w.add_group({1, 1, 1}, {2, 2, 2}).lists = {phys_fixtures::roof(10, 5)};
    w.add_group({3, 3, 3}, {4, 4, 4}).lists = {phys_fixtures::roof(-10, 5), phys_fixtures::roof(-20, 5)};

    collision_mesh mesh = load(w.bytes());
    EXPECT_EQ(mesh.box_origin, vec3(3, 3, 3));
    EXPECT_EQ(mesh.box_delta, vec3(4, 4, 4));
    ASSERT_EQ(mesh.lists.size(), 2u);
    EXPECT_TRUE(mesh.test_segment({0, -15, 0}, {0, -25, 0}));
    EXPECT_FALSE(mesh.test_segment({0, 15, 0}, {0, 5, 0}));
}

TEST(collision_mesh, counts_are_capped_by_the_bytes_present)
{
    fixtures::colh_list many;
    for (int i = 0; i < 8; ++i) {
        auto square = phys_fixtures::roof(static_cast<float>(i), 5);
        many.insert(many.end(), square.begin(), square.end());
    }
    fixtures::colh_writer w;
    w.add_group({}, {5, 5, 5}).lists = {many};
    const std::string whole = w.bytes();
    const size_t group = w.group_at(0), list = w.list_at(0, 0);
    ASSERT_EQ(whole.size(), list + 16 + 4 * 192);

    {
        // cut inside the third packet: two whole packets and one padded with zeros
        std::string cut = whole.substr(0, list + 16 + 2 * 192 + 100);
        collision_mesh mesh = load(cut);
        ASSERT_EQ(mesh.lists.size(), 1u);
        EXPECT_EQ(mesh.lists[0].size(), 3u);
        EXPECT_TRUE(mesh.test_segment({1, 20, 2}, {1, 2.5f, 2}));
        EXPECT_FALSE(mesh.test_segment({1, 20, 2}, {1, 4.5f, 2})); // squares at 4..7 are gone
    }
    {
        // a packet count of 65535 over four packets
        std::string big = whole;
        big[list + 2] = '\xff';
        big[list + 3] = '\xff';
        collision_mesh mesh = load(big);
        EXPECT_EQ(mesh.lists[0].size(), 4u);
    }
    {
        // 65535 lists all pointing at the same packets: memory stays near the chunk's size
        std::string alias = whole;
        const uint32_t at = static_cast<uint32_t>(group + 176 + 4 * 65535);
        alias.resize(at + 16, '\0');
        alias.replace(at, 16, whole.substr(list, 16));
        alias += whole.substr(list + 16);
        for (size_t i = 0; i < 65535; ++i)
            std::memcpy(&alias[group + 176 + 4 * i], &at, 4);
        alias[group + 22] = '\xff';
        alias[group + 23] = '\xff';
        collision_mesh mesh = load(alias);
        size_t total = 0;
        for (const auto &l : mesh.lists)
            total += l.size();
        EXPECT_EQ(mesh.lists.size(), 65535u);
        EXPECT_LE(total * 192, alias.size() + 192);
        EXPECT_TRUE(mesh.test_segment({1, 20, 2}, {1, -1, 2}));
    }
    {
        // group table and groups past the end, and an empty chunk: an empty mesh, no read past the end
        std::string header = whole.substr(0, 24);
        collision_mesh mesh = load(header);
        EXPECT_TRUE(mesh.lists.empty());
        collision_mesh nothing;
        EXPECT_TRUE(nothing.load(nullptr, 0));
        EXPECT_TRUE(nothing.lists.empty());
        EXPECT_FALSE(nothing.test_segment({0, 1, 0}, {0, -1, 0}));
    }
}
