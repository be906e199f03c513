/*
 * Checks the writers of map chunks: tree placements (wpdc), map parts (mptx) and the land chunks
 * inside a container. Offsets found in the bytes are followed the way a reader would, from quad
 * table to block to points and from folder item to descriptor to data. Some tests set a count or
 * offset by hand and check that it is written unchanged while the data keeps its real size. That
 * lets the writers produce chunks whose headers disagree with their contents.
 */
#include "tests/fixtures/map_chunks_writer.h"
#include "tests/fixtures_check/read_back.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace fixture_checks;

namespace {

// The cast restores the sign of a 16-bit value: the stored 0x8001 becomes -32767.
int16_t s16_at(const std::string &b, size_t at) { return static_cast<int16_t>(u16_le_at(b, at)); }

TEST(writer_map_chunks, tree_placements_by_quad_block_and_kind)
{
    wpdc_writer w;
    w.x_extent = 512;
    w.z_extent = 256;
    wpdc_writer::block trees;
    trees.kinds[2] = {{-32767, 0}, {100, -5}};
    trees.kinds[5] = {{32767, 7}};
    // add_block returns an index, not a file position. Quads are assigned that index, and the
    // written table holds the offset that block_at gives for it. Two quads may share a block.
    const size_t b = w.add_block(trees);
    w.quad_block[0] = static_cast<uint32_t>(b);
    w.quad_block[17] = static_cast<uint32_t>(b);
    // A value set here goes into the table as it is, instead of the offset of a block, even though
    // it points far beyond this small chunk.
    w.quad_offset[255] = 0x7FFFFFF0;
    const std::string c = w.bytes();

    EXPECT_EQ(c.substr(0, 4), "wpdc");
    EXPECT_EQ(f32_le_at(c, 20), 512.0f);
    EXPECT_EQ(f32_le_at(c, 24), 256.0f);
    // The quad table starts at byte 32 with 4 bytes per quad, so quad 17 is at 100 and quad 255 at
    // 1052.
    const uint32_t o = u32_at(c, 32, false);
    EXPECT_EQ(o, w.block_at(b));
    EXPECT_EQ(u32_at(c, 32 + 4 * 17, false), o);
    EXPECT_EQ(u32_at(c, 32 + 4 * 255, false), 0x7FFFFFF0u);

    // Other quads point at the empty block: sixteen zero counts.
    const uint32_t empty = u32_at(c, 32 + 4 * 1, false);
    // A quad that was given no block refers to block 0, so blocks added by a test come after it.
    EXPECT_EQ(empty, w.block_at(0));
    for (size_t v = 0; v < 16; ++v)
        EXPECT_EQ(u32_at(c, empty + 8 * v + 4, false), 0u);

    // Kind 2: two points, kind 5: one, each from its own `first`.
    EXPECT_EQ(u32_at(c, o + 8 * 2 + 4, false), 2u);
    EXPECT_EQ(u32_at(c, o + 8 * 5 + 4, false), 1u);
    EXPECT_EQ(u32_at(c, o + 8 * 3 + 4, false), 0u);
    // `first` is a byte offset from the start of the points. A point is two 16-bit values, so the
    // second point of kind 2 is at +4 and its second value at +6.
    const uint32_t first2 = u32_at(c, o + 8 * 2, false), first5 = u32_at(c, o + 8 * 5, false);
    EXPECT_EQ(s16_at(c, o + 128 + first2), -32767);
    EXPECT_EQ(s16_at(c, o + 128 + first2 + 4), 100);
    EXPECT_EQ(s16_at(c, o + 128 + first2 + 6), -5);
    EXPECT_EQ(s16_at(c, o + 128 + first5), 32767);
    EXPECT_EQ(s16_at(c, o + 128 + first5 + 2), 7);
}

TEST(writer_map_chunks, tree_block_count_can_lie)
{
    wpdc_writer w;
    wpdc_writer::block trees;
    trees.kinds[0] = {{1, 2}};
    // Replaces only the written count; the block still contains one point.
    trees.counts[0] = 1000000;
    w.quad_block[3] = static_cast<uint32_t>(w.add_block(trees));
    const std::string c = w.bytes();
    const uint32_t o = u32_at(c, 32 + 4 * 3, false);
    EXPECT_EQ(u32_at(c, o + 4, false), 1000000u);
    EXPECT_EQ(s16_at(c, o + 128 + u32_at(c, o, false)), 1);
    // A million points of 4 bytes would need 4000000 bytes after the table, and the chunk must end
    // before that.
    EXPECT_LT(c.size(), o + 128 + 4 * 1000000u);
}

TEST(writer_map_chunks, map_part_header_and_body)
{
    mptx_writer w;
    w.texture_count = 2;
    w.texture_ids = {1000000001, 77};
    w.transparency = -1;
    w.centre = {1, 2, 3};
    w.radius = 9.5f;
    w.instances = {{{10, 20, 30}, 0.5f}, {{-1, -2, -3}, 1.0f}, {{4, 5, 6}, -2.0f}};
    w.vertices = {{{1, 1, 1}, 0.25f, 0.75f, {0, 1, 0}}, {{2, 3, 4}, 0.5f, 1.5f, {0, 0, -1}}};
    // One row per instance with one colour per vertex, so the three rows of two match the three
    // instances and two vertices above.
    w.colours = colour_rows({{0x04030201, 0x08070605}, {0, 0}, {0, 0xFFFFFFFF}});
    const std::string c = w.bytes();

    const size_t n = 2, m = 3, body = 148;
    // An instance takes 16 bytes, a vertex 12 + 8 + 12 over three separate arrays, and there is a
    // 4-byte colour for each pair: 148 + 48 + 64 + 24 = 284.
    ASSERT_EQ(c.size(), body + 16 * m + (12 + 8 + 12) * n + 4 * n * m);
    EXPECT_EQ(c.substr(0, 4), "mptx");
    EXPECT_EQ(u16_le_at(c, 18), 2u);
    EXPECT_EQ(u32_at(c, 40, false), 1000000001u);
    // The second texture id is 24 bytes after the first.
    EXPECT_EQ(u32_at(c, 64, false), 77u);
    // The cast is needed because char may be signed; -1 is stored as the byte 0xFF.
    EXPECT_EQ(static_cast<unsigned char>(c[113]), 0xFFu);
    EXPECT_EQ(u32_at(c, 120, false), n);
    EXPECT_EQ(u32_at(c, 128, false), m);
    EXPECT_EQ(f32_le_at(c, 132), 1.0f);
    EXPECT_EQ(f32_le_at(c, 140), 3.0f);
    EXPECT_EQ(f32_le_at(c, 144), 9.5f);

    const size_t positions = body + 16 * m, uvs = positions + 12 * n, normals = uvs + 8 * n, colours = normals + 12 * n;
    EXPECT_EQ(f32_le_at(c, body + 16 * 1 + 4), -2.0f); // instance 1 y
    EXPECT_EQ(f32_le_at(c, body + 16 * 2 + 12), -2.0f); // instance 2 yaw
    EXPECT_EQ(f32_le_at(c, positions + 12 + 8), 4.0f);  // vertex 1 z
    EXPECT_EQ(f32_le_at(c, uvs + 8 + 4), 1.5f);         // vertex 1 v
    EXPECT_EQ(f32_le_at(c, normals + 4), 1.0f);         // vertex 0 normal y
    EXPECT_EQ(f32_le_at(c, normals + 12 + 8), -1.0f);   // vertex 1 normal z
    EXPECT_EQ(c.substr(colours, 8), "\x01\x02\x03\x04\x05\x06\x07\x08");
    // Instance 2, vertex 1 is colour 2 * 2 + 1 = 5, the last one in the chunk.
    EXPECT_EQ(u32_at(c, colours + 4 * (2 * n + 1), false), 0xFFFFFFFFu);
}

TEST(writer_map_chunks, map_part_counts_can_lie)
{
    mptx_writer w;
    w.vertices.resize(1);
    w.instances.resize(1);
    w.vertex_count = 0x40000000;
    w.instance_count = 0;
    const std::string c = w.bytes();
    EXPECT_EQ(u32_at(c, 120, false), 0x40000000u);
    EXPECT_EQ(u32_at(c, 128, false), 0u);
    // The size follows the vectors and not the two counts: 148 bytes, one instance of 16 and one
    // vertex of 32, with no colours.
    EXPECT_EQ(c.size(), 148u + 16 + 32);
}

// Chunk `i` of a little-endian container with one folder of chunks.
std::string root_chunk(const std::string &b, size_t i)
{
    // The root folder is at byte 48: a count, then 8-byte items whose second word is the
    // descriptor's offset from the folder. The descriptor's data offset at +8 also counts from
    // byte 48, and its size is at +12.
    const size_t descriptor = 48 + u32_at(b, 48 + 4 + 8 * i + 4, false);
    return b.substr(u32_at(b, descriptor + 8, false) + 48, u32_at(b, descriptor + 12, false));
}

TEST(writer_map_chunks, land_chunks_sit_at_their_positions_in_the_container)
{
    map_land land;
    land.height_blocks[0] = 3;
    land.height_blocks[255] = 9;
    land.heights = {1.5f, -20.0f};
    // The list is stored as given: ten bytes come back below, not padded to the 256 that the
    // height blocks have.
    land.texture_blocks.assign(10, 4); // a short block list
    land.texture_pairs = {1, 2, 3};
    std::vector<std::string> chunks = land.chunks();
    ASSERT_EQ(chunks.size(), 10u);
    // The land fills positions 0 to 9, so the map part appended here is chunk 10.
    chunks.push_back(mptx_writer().bytes());
    const std::string b = map_container(chunks);

    ASSERT_EQ(u32_at(b, 48, false), 11u);
    const std::string heights = root_chunk(b, 4), samples = root_chunk(b, 5);
    ASSERT_EQ(heights.size(), 256u);
    EXPECT_EQ(heights[0], 3);
    EXPECT_EQ(heights[255], 9);
    ASSERT_EQ(samples.size(), 8u);
    EXPECT_EQ(f32_le_at(samples, 4), -20.0f);
    EXPECT_EQ(root_chunk(b, 8), std::string(10, '\x04'));
    EXPECT_EQ(root_chunk(b, 9), "\x01\x02\x03");
    EXPECT_EQ(root_chunk(b, 10).substr(0, 4), "mptx");
    // Positions without land data still hold a chunk of filler, which keeps the later chunks at
    // their fixed positions.
    for (size_t other : {0u, 3u, 6u, 7u})
        EXPECT_EQ(u32_at(root_chunk(b, other), 0, false), 0xEEEEEEEEu);
}

} // namespace
