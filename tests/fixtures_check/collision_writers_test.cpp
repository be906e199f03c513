/*
 * Checks the COLH collision writer and the placement writer by reading their chunks back. The COLH
 * tests walk from the chunk header to the group table, a group, its lists and their packets, where
 * four triangles are stored side by side. They also compare stored offsets with those the writer
 * reports. Placement records are flat, so fixed positions are enough there.
 */
#include "tests/fixtures/colh_writer.h"
#include "tests/fixtures/placement_writer.h"
#include "tests/fixtures_check/read_back.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace fixture_checks;

namespace {

uint32_t le32(const std::string &b, size_t at) { return u32_at(b, at, false); }

// Five triangles: a full packet and one with three zero lanes.
colh_list five_triangles()
{
    // The triangles differ in height alone, so a y value tells which triangle landed in which
    // lane.
    colh_list list;
    for (int i = 0; i < 5; ++i) {
        const float y = static_cast<float>(i);
        list.push_back({{1, y, 2}, {1, y, 5}, {4, y, 2}});
    }
    return list;
}

TEST(writer_colh, group_box_lists_and_packets_by_offset)
{
    const std::string b = colh_chunk({five_triangles()}, {1.5f, 2.5f, 3.5f}, {4, 5, 6});
    EXPECT_EQ(b.substr(0, 4), "COLH");
    EXPECT_EQ(u16_le_at(b, 16), 1u);
    // Two steps: the word at 20 locates the group table, and the table's first word locates the
    // group.
    const size_t group = le32(b, le32(b, 20));
    EXPECT_EQ(group % 16, 0u);
    EXPECT_EQ(u16_le_at(b, group + 22), 1u);
    EXPECT_EQ(f32_le_at(b, group + 32), 1.5f);
    EXPECT_EQ(f32_le_at(b, group + 40), 3.5f);
    EXPECT_EQ(f32_le_at(b, group + 48), 4.0f);
    EXPECT_EQ(f32_le_at(b, group + 56), 6.0f);

    const size_t list = le32(b, group + 176);
    // Four triangles fit in a packet, so five need two. A packet is 4 vectors * 3 axes * 4 lanes *
    // 4 bytes = 192.
    EXPECT_EQ(u16_le_at(b, list + 2), 2u);
    ASSERT_EQ(b.size(), list + 16 + 2 * 192);
    const size_t p0 = list + 16, p1 = p0 + 192;
    // Runs of four lanes: P0 at +0, Q1 at +48, Q2 at +96, N at +144, each x[4] y[4] z[4].
    EXPECT_EQ(f32_le_at(b, p0 + 16 + 4 * 3), 3.0f);  // P0.y, lane 3
    EXPECT_EQ(f32_le_at(b, p0 + 48 + 32), 3.0f);     // Q1.z = 5 - 2
    EXPECT_EQ(f32_le_at(b, p0 + 96), 3.0f);          // Q2.x = 4 - 1
    // The normal is the plain cross product of the two edges, not scaled to unit length: 3 * 3 =
    // 9.
    EXPECT_EQ(f32_le_at(b, p0 + 144 + 16), 9.0f);    // N.y = (0,0,3) x (3,0,0)
    EXPECT_EQ(f32_le_at(b, p1 + 16), 4.0f);          // P0.y of the fifth triangle
    for (size_t lane = 1; lane < 4; ++lane)
        for (size_t run = 0; run < 12; ++run)
            EXPECT_EQ(le32(b, p1 + 16 * run + 4 * lane), 0u) << run << " " << lane;
}

TEST(writer_colh, every_group_in_the_table_with_offsets_from_the_chunk_start)
{
    colh_writer w;
    w.add_group({1, 1, 1}, {2, 2, 2}).lists = {five_triangles()};
    w.add_group({3, 3, 3}, {4, 4, 4}).lists = {five_triangles(), {}, five_triangles()};
    const std::string b = w.bytes();
    ASSERT_EQ(u16_le_at(b, 16), 2u);
    const size_t table = le32(b, 20);
    // Table entries are 8 bytes apart, and their first word is the group's offset.
    for (size_t g = 0; g < 2; ++g)
        EXPECT_EQ(le32(b, table + 8 * g), w.group_at(g));
    const size_t second = w.group_at(1);
    EXPECT_EQ(f32_le_at(b, second + 32), 3.0f);
    ASSERT_EQ(u16_le_at(b, second + 22), 3u);
    // The empty list in the middle keeps its place in the offset table and its header, with a
    // packet count of zero.
    const uint16_t packets[] = {2, 0, 2};
    for (size_t l = 0; l < 3; ++l) {
        const size_t list = le32(b, second + 176 + 4 * l);
        EXPECT_EQ(list, w.list_at(1, l));
        EXPECT_EQ(u16_le_at(b, list + 2), packets[l]);
    }
    EXPECT_EQ(b.size(), w.list_at(1, 2) + 16 + 2 * 192);
}

TEST(writer_placement, count_at_128_and_records_from_148)
{
    const std::string b = placement_chunk({{{1, 2, 3}, 0.5f}, {{-4, 5, -6}, -1}});
    ASSERT_EQ(b.size(), 148u + 2 * 16);
    EXPECT_EQ(le32(b, 128), 2u);
    const float want[] = {1, 2, 3, 0.5f, -4, 5, -6, -1};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(f32_le_at(b, 148 + 4 * i), want[i]) << i;
    // The second argument replaces the written count, so a chunk without records can claim
    // 0x7fffffff of them.
    EXPECT_EQ(le32(placement_chunk({}, 0x7fffffff), 128), 0x7fffffffu);
}

} // namespace
