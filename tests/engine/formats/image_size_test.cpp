// Image sizes that do not fit in 64 bits: DDS and KTX headers whose width and height
// would wrap the data size to a few bytes must be refused, as must empty images. The
// headers are built here byte by byte.

#include "engine/formats/dds_file.h"
#include "engine/formats/image_size.h"
#include "engine/formats/ktx_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using zuk_formats::dds_file;
using zuk_formats::ktx_file;
using zuk_formats::size_rule;

using bytes = std::vector<std::uint8_t>;

void put32(bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t code(const char (&c)[5])
{
    return std::uint32_t(std::uint8_t(c[0])) | std::uint32_t(std::uint8_t(c[1])) << 8 |
           std::uint32_t(std::uint8_t(c[2])) << 16 | std::uint32_t(std::uint8_t(c[3])) << 24;
}

// "DDS ", a 124-byte header of one level, then `data` zero bytes. A non-zero fourCC
// selects a compressed format, else `bits` an uncompressed one with red mask 0xFF0000.
bytes dds(std::uint32_t width, std::uint32_t height, std::uint32_t fourcc, std::uint32_t bits, bool cube,
          std::size_t data)
{
    bytes b(128 + data, 0);
    put32(b, 0, code("DDS "));
    put32(b, 4, 124);
    put32(b, 8, 0x1 | 0x2 | 0x4 | 0x1000);
    put32(b, 12, height);
    put32(b, 16, width);
    put32(b, 28, 1);
    put32(b, 76, 32);
    put32(b, 80, fourcc ? 0x4 : 0x40);
    put32(b, 84, fourcc);
    put32(b, 88, bits);
    put32(b, 92, 0xFF0000);
    put32(b, 112, cube ? 0x200 | 0xFC00 : 0);
    return b;
}

// A KTX 1.1 header without key/value data, then 64 bytes (the file must be at least 128).
bytes ktx(std::uint32_t width, std::uint32_t height, std::uint32_t gl_format, std::uint32_t gl_internal_format,
          std::uint32_t levels)
{
    const std::uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    bytes b(128, 0);
    std::copy(identifier, identifier + 12, b.begin());
    put32(b, 12, 0x04030201);
    put32(b, 16, gl_format ? 0x1401 : 0); // glType
    put32(b, 24, gl_format);
    put32(b, 28, gl_internal_format);
    put32(b, 36, width);
    put32(b, 40, height);
    put32(b, 52, 1); // faces
    put32(b, 56, levels);
    return b;
}

TEST(image_size, dds_sizes_that_wrap_are_refused)
{
    const std::uint32_t max = 0xFFFFFFFF;
    const struct {
        const char *what;
        bytes file;
    } cases[] = {
        // ceil(w/4) x ceil(h/4) = 2^60 blocks of 16 bytes: 2^64.
        {"DXT2 near 2^32 square", dds(max, max, code("DXT2"), 0, false, 0)},
        {"DXT3 near 2^32 square", dds(max - 2, max, code("DXT3"), 0, false, 0)},
        {"DXT4 near 2^32 square", dds(max, max - 1, code("DXT4"), 0, false, 0)},
        {"DXT5 near 2^32 square", dds(max, max, code("DXT5"), 0, false, 0)},
        // 2^60 blocks of 8 bytes fit; six faces of them do not.
        {"DXT1 cube near 2^32 square", dds(max, max, code("DXT1"), 0, true, 0)},
        // 2^62 pixels of 32 bits.
        {"32-bit 2^31 square", dds(0x80000000u, 0x80000000u, 0, 32, false, 0)},
        {"zero width", dds(0, 4, code("DXT5"), 0, false, 16)},
        {"zero height", dds(4, 0, 0, 32, false, 64)},
    };
    for (const auto &c : cases) {
        dds_file file;
        EXPECT_EQ(file.decode_header(c.file.data(), c.file.size()), 0u) << c.what << ": data_size " << file.data_size;
    }

    // The same builder gives a file that is read when its data is all there.
    const bytes small = dds(4, 4, code("DXT5"), 0, false, 16);
    dds_file file;
    ASSERT_EQ(file.decode_header(small.data(), small.size()), 128u);
    EXPECT_EQ(file.pf, dds_file::pixel_format::dxt5);
    EXPECT_EQ(file.data_size, 16u);
    EXPECT_EQ(file.decode_header(small.data(), small.size() - 1), 0u);
}

TEST(image_size, ktx_sizes_that_wrap_and_empty_images_are_refused)
{
    const std::uint32_t max = 0xFFFFFFFF;
    const struct {
        const char *what;
        bytes file;
    } cases[] = {
        // 2^62 pixels of 32 bits in each of the two levels: the sum of sizes would be 8.
        {"RGBA 2^31 square, 2 levels", ktx(0x80000000u, 0x80000000u, 0x1908, 0, 2)},
        // 2^60 blocks of 16 bytes.
        {"ETC2 EAC near 2^32 square", ktx(max, max, 0, 0x9278, 1)},
        // 2^62 pixels of 4 bits, padded.
        {"PVRTC 4-bit 2^31 square", ktx(0x80000000u, 0x80000000u, 0, 0x8C02, 1)},
        {"zero width", ktx(0, 2, 0x1908, 0, 1)},
        {"zero height", ktx(2, 0, 0x1908, 0, 1)},
        {"zero width, compressed", ktx(0, 4, 0, 0x8D64, 1)},
    };
    for (const auto &c : cases) {
        ktx_file file;
        EXPECT_EQ(file.decode_header(c.file.data(), c.file.size()), 0u) << c.what << ": data_size " << file.data_size;
    }

    const bytes small = ktx(2, 2, 0x1908, 0, 1);
    ktx_file file;
    ASSERT_EQ(file.decode_header(small.data(), small.size()), 64u);
    EXPECT_EQ(file.data_size, 4u + 16u);
}

TEST(image_size, sizes_past_64_bits_saturate_rather_than_wrap)
{
    const std::uint64_t huge = 0xFFFFFFFFull;
    const std::uint64_t too_large = zuk_formats::image_size_too_large;
    EXPECT_EQ(zuk_formats::image_level_size(size_rule::blocks4x4, 8, huge, huge), too_large);
    EXPECT_EQ(zuk_formats::image_level_size(size_rule::rows, 32, 1ull << 31, 1ull << 31), too_large);
    EXPECT_EQ(zuk_formats::image_level_size(size_rule::rows, 128, 1ull << 31, 1ull << 31), too_large);
    // Just below the limit, exact (also where the count in bits would not fit); a sum of
    // levels saturates too.
    EXPECT_EQ(zuk_formats::image_level_size(size_rule::blocks4x4, 4, huge, huge), 1ull << 63);
    EXPECT_EQ(zuk_formats::image_level_size(size_rule::pvrtc, 4, 1ull << 31, 1ull << 31), 1ull << 61);
    EXPECT_EQ(zuk_formats::image_data_size(size_rule::rows, 8, huge, huge, 1), huge * huge);
    EXPECT_EQ(zuk_formats::image_data_size(size_rule::rows, 8, huge, huge, 2), too_large);
    EXPECT_EQ(zuk_formats::image_data_size(size_rule::pvrtc, 2, 5, 3, 2), 2u * 32u);
    EXPECT_EQ(zuk_formats::image_level_size(size_rule::rows, 4, 3, 3), 4u);
    EXPECT_EQ(zuk_formats::image_level_size(size_rule::pvrtc, 4, 9, 9), (9u * 9u * 4u + 7u) / 8u);
}

} // namespace
