/*
 * Checks a bounded cursor over raw bytes in both byte orders. Reads advance the offset, and one
 * that does not fit gives zero and uses up the rest. A failed skip or seek also leaves the offset
 * at the end, while a failed test leaves it in place.
 */
#include "engine/memory/memory_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using zuk_memory::memory_reader;

TEST(memory_reader, short_block_reads_zero_and_stops_at_end)
{
    const uint8_t bytes[] = {1, 2, 3};
    memory_reader r(bytes, sizeof(bytes));
    EXPECT_EQ(r.read_uint32(), 0u);
    EXPECT_EQ(r.get_remained(), 0u);
    EXPECT_EQ(r.read_uint8(), 0u);
    EXPECT_EQ(r.get_data(), nullptr);
}

TEST(memory_reader, little_endian_values)
{
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3f, 0x34, 0x12, 0xff};
    memory_reader r(bytes, sizeof(bytes));
    EXPECT_EQ(r.read_uint32(), 0x12345678u);
    EXPECT_EQ(r.read_float(), 1.0f);
    EXPECT_EQ(r.read_uint16(), 0x1234u);
    EXPECT_EQ(r.read_uint8(), 0xffu);
    EXPECT_EQ(r.get_data(), nullptr);
    // A vec3 needs 12 bytes and gets 8, so even x, whose four bytes are present, is zero.
    auto v = memory_reader(bytes, 8).read_vec3();
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
}

TEST(memory_reader, big_endian_values_and_switching_order)
{
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x3f, 0x80, 0x00, 0x00, 0x12, 0x34,
                             0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x34, 0x12};
    memory_reader r(bytes, sizeof(bytes), zuk_memory::byte_order::big);
    EXPECT_EQ(r.read_uint32(), 0x12345678u);
    EXPECT_EQ(r.read_float(), 1.0f);
    EXPECT_EQ(r.read_uint16(), 0x1234u);
    EXPECT_EQ(r.read_uint64(), 0x0102030405060708ull);
    // The switch affects later reads only: 0x34, 0x12 now gives 0x1234.
    r.set_order(zuk_memory::byte_order::little);
    EXPECT_EQ(r.read_uint16(), 0x1234u);
    EXPECT_EQ(r.read_uint64(), 0u); // past the end
}

TEST(memory_reader, skip_seek_and_test_stay_in_bounds)
{
    const char bytes[] = {'F', 'H', 'M', ' '};
    memory_reader r(bytes, 4);
    EXPECT_FALSE(r.test("FHMX", 4));
    EXPECT_EQ(r.get_offset(), 0u);
    EXPECT_TRUE(r.test("FHM ", 4));
    EXPECT_EQ(r.get_offset(), 4u);

    EXPECT_TRUE(r.seek(3));
    EXPECT_FALSE(r.seek(4));
    EXPECT_EQ(r.get_offset(), 4u);

    r.seek(2);
    // 2 + 2 lands exactly on the end, which already counts as false.
    EXPECT_FALSE(r.skip(2));
    EXPECT_EQ(r.get_offset(), 4u);
    r.seek(1);
    // 1 plus the maximum wraps to 0, so a bounds check on the plain sum would let this through.
    EXPECT_FALSE(r.skip(std::numeric_limits<size_t>::max()));
    EXPECT_EQ(r.get_offset(), 4u);

    // A null block counts as empty whatever length is passed.
    memory_reader null_reader(nullptr, 100);
    EXPECT_EQ(null_reader.get_remained(), 0u);
    EXPECT_TRUE(null_reader.test("", 0));
    EXPECT_FALSE(null_reader.test("F", 1));
    EXPECT_EQ(null_reader.read_uint8(), 0u);
    EXPECT_FALSE(null_reader.skip(0));
    EXPECT_FALSE(null_reader.seek(0));
}
