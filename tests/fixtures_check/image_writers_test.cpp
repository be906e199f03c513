/*
 * Builds small DDS, TGA, KTX and zuk_meta images with the fixture writers and compares the bytes
 * with literal values at fixed offsets. Sizes and field values are chosen so that swapped fields,
 * a wrong byte order or a missing pad byte change the result. Where a writer derives a count or
 * length from its data, the derived number is checked as well, and for KTX also the field that
 * overrides it.
 */
#include "tests/fixtures/dds_writer.h"
#include "tests/fixtures/ktx_writer.h"
#include "tests/fixtures/tga_writer.h"
#include "tests/fixtures/zuk_meta_writer.h"
#include "tests/fixtures_check/read_back.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace fixture_checks;

namespace {

uint32_t le32(const std::string &b, size_t at) { return u32_at(b, at, false); }

TEST(writer_dds, header_fields_sit_at_their_offsets)
{
    // Only the header is produced: the 4-byte magic plus the 124 bytes announced at offset 4.
    const std::string blocks = dds_blocks(6, 5, 3, "DXT5").bytes();
    ASSERT_EQ(blocks.size(), 128u);
    EXPECT_EQ(blocks.substr(0, 4), "DDS ");
    EXPECT_EQ(le32(blocks, 4), 124u);
    // Masking checks that these two flag bits are set and leaves the other bits open.
    EXPECT_EQ(le32(blocks, 8) & 0x1001, 0x1001u);
    EXPECT_EQ(le32(blocks, 12), 5u); // height before width
    EXPECT_EQ(le32(blocks, 16), 6u);
    // 6 and 5 pixels both round up to two 4-pixel blocks, giving 64 bytes.
    EXPECT_EQ(le32(blocks, 20), 2u * 2u * 16u); // top level: 2 x 2 blocks of 16 bytes
    EXPECT_EQ(le32(blocks, 24), 0u);
    EXPECT_EQ(le32(blocks, 28), 3u);
    EXPECT_EQ(le32(blocks, 76), 32u);
    EXPECT_EQ(le32(blocks, 80), 0x4u);
    EXPECT_EQ(blocks.substr(84, 4), "DXT5");
    EXPECT_EQ(le32(blocks, 108) & 0x1000, 0x1000u);

    const std::string pixels = cube_map(dds_pixels(3, 2, 1, 0x40, 24, 0xff0000)).bytes();
    // 3 pixels of 24 bits are 9 bytes, with no padding to a multiple of 4.
    EXPECT_EQ(le32(pixels, 20), 9u); // row pitch
    EXPECT_EQ(le32(pixels, 80), 0x40u);
    EXPECT_EQ(le32(pixels, 84), 0u);
    EXPECT_EQ(le32(pixels, 88), 24u);
    EXPECT_EQ(le32(pixels, 92), 0xff0000u);
    EXPECT_EQ(le32(pixels, 96), 0xff00u);
    EXPECT_EQ(le32(pixels, 100), 0xffu);
    // 0x200 marks the cube map and 0xfc00 holds the six face bits.
    EXPECT_EQ(le32(pixels, 112), 0xfe00u); // cube map and its six faces
}

TEST(writer_tga, header_then_image_id)
{
    tga_header h = tga_image(10, 300, 2, 32, 0x28);
    h.id = "hello";
    // Two different bytes make a swapped byte order show up. Byte 1 is still expected to be 0
    // below, so setting this length does not change it.
    h.colour_map_length = 0x0102;
    const std::string b = h.bytes();
    ASSERT_EQ(b.size(), 18u + 5u);
    // The id length is derived from the string, five characters for "hello", and the id follows
    // the 18 header bytes.
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 10);
    EXPECT_EQ(u16_le_at(b, 5), 0x0102u);
    EXPECT_EQ(u16_le_at(b, 12), 300u);
    EXPECT_EQ(u16_le_at(b, 14), 2u);
    EXPECT_EQ(b[16], 32);
    EXPECT_EQ(b[17], 0x28);
    EXPECT_EQ(b.substr(18), "hello");
}

TEST(writer_ktx, header_key_values_and_levels)
{
    ktx_image k;
    k.gl_format = 0;
    k.gl_internal_format = 0x8D64;
    k.width = 8;
    k.height = 4;
    k.key_value_data = ktx_key_value("a", "bcd");
    k.levels = {std::string(16, '\1'), std::string(8, '\2')};
    const std::string b = k.bytes();
    EXPECT_EQ(b.substr(0, 12), std::string("\xAB\x4B\x54\x58\x20\x31\x31\xBB\x0D\x0A\x1A\x0A", 12));
    // Read as little-endian, the endianness mark 0x04030201 is stored as the bytes 1, 2, 3, 4,
    // which the next check confirms.
    EXPECT_EQ(le32(b, 12), 0x04030201u);
    EXPECT_EQ(b.substr(12, 4), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(le32(b, 24), 0u);      // glFormat
    EXPECT_EQ(le32(b, 28), 0x8D64u); // glInternalFormat
    EXPECT_EQ(le32(b, 36), 8u);
    EXPECT_EQ(le32(b, 40), 4u);
    EXPECT_EQ(le32(b, 52), 1u); // faces
    EXPECT_EQ(le32(b, 56), 2u); // levels, counted from the data
    // 4 bytes of count, 5 of "a", zero and "bcd", and 3 of padding make 12, so the first level's
    // size word lands at 64 + 12 = 76.
    EXPECT_EQ(le32(b, 60), 12u);
    // the count of "a", zero and "bcd", then those, padded to 4
    EXPECT_EQ(b.substr(64, 12), std::string("\x05\0\0\0a\0bcd\0\0\0", 12));
    EXPECT_EQ(le32(b, 76), 16u);
    EXPECT_EQ(b.substr(80, 16), std::string(16, '\1'));
    // Each level is preceded by its size: 16 bytes from 80 end at 96, where the second size sits,
    // and its 8 bytes run from 100 to 108.
    EXPECT_EQ(le32(b, 96), 8u);
    EXPECT_EQ(b.size(), 100u + 8u);

    // An explicit level count replaces the one taken from the data, even when it is 0.
    k.mipmap_levels = 0;
    EXPECT_EQ(le32(k.bytes(), 56), 0u);
}

TEST(writer_zuk_meta, block_and_trailer)
{
    const meta_pairs pairs = {{"ab", "c"}, {"", "xyz"}};
    const std::string block = zuk_meta_block(pairs);
    EXPECT_EQ(block.substr(0, 8), "zuk_meta");
    EXPECT_EQ(le32(block, 8), 2u);
    // Each string is a 16-bit little-endian length followed by its bytes without a terminator, so
    // the empty key is just two zero bytes. The explicit length of 14 keeps the literal's embedded
    // zeros.
    EXPECT_EQ(block.substr(12), std::string("\x02\0ab\x01\0c\0\0\x03\0xyz", 14));

    const std::string appended = zuk_meta_appendix(pairs);
    EXPECT_EQ(appended.substr(0, block.size()), block);
    ASSERT_EQ(appended.size(), block.size() + 12);
    EXPECT_EQ(appended.substr(block.size(), 8), "zuk_meta");
    // The trailer is the name again plus a 32-bit size that counts the whole appendix, these 12
    // bytes included.
    EXPECT_EQ(le32(appended, appended.size() - 4), appended.size());
}

} // namespace
