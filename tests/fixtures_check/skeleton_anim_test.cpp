/*
 * Builds a skeleton file and an animation file in memory and walks their bytes the way a reader
 * would, from header offsets to tables to single values. The skeleton test follows offsets to the
 * parent and name arrays. The animation test goes from the file header to each animation, then to
 * its tracks, its block table and the keys in a block. Offsets in the file header count from the
 * start of the file, those within an animation from that animation, and key offsets from their
 * block.
 */
#include "tests/fixtures/mnt_writer.h"
#include "tests/fixtures/mop2_writer.h"
#include "tests/fixtures_check/model_read_back.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace fixture_checks;

namespace {

TEST(writer_mnt, bone_count_parents_and_names_sit_where_the_header_points)
{
    mnt_writer w;
    w.bone("root");
    w.bone("arm", 0);
    w.bone("hand", 1);
    // bone() returns the index of the new bone, which later calls can pass as the parent.
    EXPECT_EQ(w.bone("head", 0), 3);
    const std::string b = w.bytes();

    EXPECT_EQ(b.substr(0, 4), std::string("MNT\0", 4));
    EXPECT_EQ(u32_le_at(b, 12), 4u);
    const size_t parents = u32_le_at(b, 32);
    // Parents are signed 16-bit values, so 0xFFFF has to be cast to read as -1, the mark of a bone
    // added without a parent.
    EXPECT_EQ(static_cast<int16_t>(u16_le_at(b, parents)), -1);
    EXPECT_EQ(static_cast<int16_t>(u16_le_at(b, parents + 2)), 0);
    EXPECT_EQ(static_cast<int16_t>(u16_le_at(b, parents + 4)), 1);
    EXPECT_EQ(static_cast<int16_t>(u16_le_at(b, parents + 6)), 0);
    const size_t names = u32_le_at(b, 44);
    EXPECT_EQ(c_string_at(b, names), "root");
    // Names are packed with one zero byte each: root takes 5 bytes, arm 4, hand 5 and head 5,
    // giving starts 0, 5, 9 and 14 and an end at 19 with no padding.
    EXPECT_EQ(c_string_at(b, names + 5), "arm");
    EXPECT_EQ(c_string_at(b, names + 9), "hand");
    EXPECT_EQ(c_string_at(b, names + 14), "head");
    EXPECT_EQ(b.size(), names + 19);
}

TEST(writer_mop2, tables_tracks_blocks_and_keys_follow_their_offsets)
{
    mop2_writer w;
    w.animation("basepose").rotation(0, {0, 0, 0, 1}).position(1, {0, 2, 0});
    // Twelve floats make three rotation keys of four components.
    mop2_animation &gun = w.animation("gunc").rotation(3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    gun.list_b.push_back({4, 0x999}); // a kind that readers take as a position
    // This second block serves the single list B track, and its six floats make two keys of three.
    gun.blocks.push_back({{20, 21, 22, 23, 24, 25}});
    const std::string b = w.bytes();

    EXPECT_EQ(b.substr(0, 4), "MOP2");
    ASSERT_EQ(u32_le_at(b, 16), 2u);
    const size_t sizes = u32_le_at(b, 20), datas = u32_le_at(b, 24), names = u32_le_at(b, 28);
    EXPECT_EQ(c_string_at(b, u32_le_at(b, names)), "basepose");
    EXPECT_EQ(c_string_at(b, u32_le_at(b, names + 4)), "gunc");
    // The last animation must end exactly at the end of the file, while the next check lets
    // padding lie between the two.
    EXPECT_EQ(u32_le_at(b, datas + 4) + u32_le_at(b, sizes + 4), b.size());
    EXPECT_LE(u32_le_at(b, datas) + u32_le_at(b, sizes), u32_le_at(b, datas + 4));

    // basepose: two tracks on list A, one block.
    const size_t base = u32_le_at(b, datas);
    EXPECT_EQ(u16_le_at(b, base + 18), 2u);
    EXPECT_EQ(u16_le_at(b, base + 20), 0u);
    EXPECT_EQ(u16_le_at(b, base + 22), 1u);
    // Track records are 32 bytes apart, with the bone index at +6 and the kind at +8.
    const size_t base_tracks = base + u32_le_at(b, base + 24);
    EXPECT_EQ(u16_le_at(b, base_tracks + 6), 0u);
    EXPECT_EQ(u16_le_at(b, base_tracks + 8), 0x407u);
    EXPECT_EQ(u16_le_at(b, base_tracks + 32 + 6), 1u);
    EXPECT_EQ(u16_le_at(b, base_tracks + 32 + 8), 0x305u);
    // Each block table entry is a size followed by an offset, so the +4 picks the offset of block
    // 0.
    const size_t base_block = base + u32_le_at(b, base + u32_le_at(b, base + 32) + 4);
    EXPECT_EQ(u32_le_at(b, base_block + 8 + 8), 1u); // the position channel: one key
    // Channel records are 8 bytes and start 8 bytes into the block, so this is the second one. Its
    // field at +6 locates the keys, and the +4 skips x to read y.
    EXPECT_EQ(f32_le_at(b, base_block + u16_le_at(b, base_block + 8 + 8 + 6) + 4), 2.0f);

    // gunc: block 0 uses list A (one rotation track), block 1 list B.
    const size_t anim = u32_le_at(b, datas + 4);
    EXPECT_EQ(u16_le_at(b, anim + 18), 1u);
    EXPECT_EQ(u16_le_at(b, anim + 20), 1u);
    EXPECT_EQ(u16_le_at(b, anim + 22), 2u);
    const size_t tracks = anim + u32_le_at(b, anim + 24);
    EXPECT_EQ(u16_le_at(b, tracks + 6), 3u);
    EXPECT_EQ(u16_le_at(b, tracks + 32 + 6), 4u);
    EXPECT_EQ(u16_le_at(b, tracks + 32 + 8), 0x999u);
    const size_t table = anim + u32_le_at(b, anim + 32);
    const size_t block0 = anim + u32_le_at(b, table + 4), block1 = anim + u32_le_at(b, table + 12);
    EXPECT_EQ(block0 + u32_le_at(b, table), block1);
    // 8 bytes of block header, 8 for one channel and 24 for six floats make 40.
    EXPECT_EQ(u32_le_at(b, table + 8), 8u + 8 + 6 * 4);

    EXPECT_EQ(u32_le_at(b, block0 + 8) & 0xffff, 3u);
    const size_t keys0 = block0 + u16_le_at(b, block0 + 8 + 6);
    EXPECT_EQ(f32_le_at(b, keys0), 1.0f);
    // Keys are 16 bytes apart, so +16 is the key {5, 6, 7, 8} and +12 its last component.
    EXPECT_EQ(f32_le_at(b, keys0 + 16 + 12), 8.0f); // w of the second key
    EXPECT_EQ(f32_le_at(b, keys0 + 32 + 12), 12.0f);
    EXPECT_EQ(u32_le_at(b, block1 + 8) & 0xffff, 2u);
    const size_t keys1 = block1 + u16_le_at(b, block1 + 8 + 6);
    EXPECT_EQ(f32_le_at(b, keys1 + 12), 23.0f); // x of the second three-float key
}

} // namespace
