#include "engine/formats/dds_file.h"
#include "engine/formats/image_meta.h"
#include "engine/formats/ktx_file.h"
#include "engine/formats/tga_file.h"

#include "tests/fixtures/bytes.h"
#include "tests/fixtures/dds_writer.h"
#include "tests/fixtures/ktx_writer.h"
#include "tests/fixtures/tga_writer.h"
#include "tests/fixtures/zuk_meta_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using zuk_formats::dds_file;
using zuk_formats::ktx_file;
using zuk_formats::tga_file;

using bytes = std::vector<std::uint8_t>;

bytes to_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

void set32(bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

bytes tga_header(std::uint8_t image_type, std::uint16_t width, std::uint16_t height, std::uint8_t bits_per_pixel)
{
    return to_bytes(fixtures::tga_image(image_type, width, height, bits_per_pixel).bytes());
}

bytes dds_file_start(const fixtures::dds_header &header) { return to_bytes(header.bytes()); }

// Levels of the given sizes, then zeros up to 128 bytes: the reader refuses any shorter block,
// and bytes after the last level are allowed.
bytes ktx_bytes(fixtures::ktx_image image, const std::vector<std::size_t> &level_sizes)
{
    for (std::size_t size : level_sizes)
        image.levels.push_back(std::string(size, '\0'));
    bytes file = to_bytes(image.bytes());
    if (file.size() < 128)
        file.resize(128, 0);
    return file;
}

bytes read_data(const std::string &name)
{
    const std::string text = test_support::read_file(std::string(KESTRUNE_TEST_DATA) + "/" + name);
    return bytes(text.begin(), text.end());
}

// Compares decoded pixels (channel order given by `order`: indices into R, G, B, A)
// with ImageMagick's own RGBA decode, top row first, within +-1.
void expect_matches_reference(const std::uint8_t *pixels, int width, int height, int channels, const int *order,
                              const bytes &reference, const std::string &what)
{
    ASSERT_EQ(reference.size(), std::size_t(width) * height * 4) << what;
    int mismatches = 0;
    for (int i = 0; i < width * height && mismatches < 5; ++i) {
        for (int c = 0; c < channels; ++c) {
            const int got = pixels[i * channels + c];
            const int want = reference[i * 4 + order[c]];
            if (std::abs(got - want) > 1) {
                ADD_FAILURE() << what << ": pixel " << i << " channel " << c << " is " << got << ", ImageMagick "
                              << want;
                ++mismatches;
            }
        }
    }
}

// ---- TGA ------------------------------------------------------------------------

struct tga_case {
    const char *file;
    int channels;
    bool rle, right_to_left, top_to_bottom;
};

class tga_reference : public ::testing::TestWithParam<tga_case> {};

TEST_P(tga_reference, decodes_like_imagemagick)
{
    const tga_case &c = GetParam();
    const bytes file = read_data(c.file);
    ASSERT_FALSE(file.empty());
    tga_file tga;
    const std::size_t header = tga.decode_header(file.data(), file.size());
    ASSERT_NE(header, 0u);
    EXPECT_EQ(tga.width, 13);
    EXPECT_EQ(tga.height, 10);
    EXPECT_EQ(tga.channels, c.channels);
    EXPECT_EQ(tga.rle, c.rle);
    EXPECT_EQ(tga.right_to_left, c.right_to_left);
    EXPECT_EQ(tga.top_to_bottom, c.top_to_bottom);
    ASSERT_EQ(tga.uncompressed_size, 13u * 10u * c.channels);

    if (tga.rle) {
        ASSERT_LE(tga.min_rle_size(), tga.compressed_size);
    }
    bytes decoded(tga.uncompressed_size);
    ASSERT_TRUE(tga.decode(decoded.data(), false));
    // The rows come bottom row first; ImageMagick gives the top row first.
    const std::size_t row = 13u * c.channels;
    bytes pixels;
    for (std::size_t y = 10; y-- > 0;)
        pixels.insert(pixels.end(), decoded.begin() + y * row, decoded.begin() + (y + 1) * row);

    if (c.channels == 1) {
        const bytes grey = read_data(std::string(c.file) + ".gray");
        ASSERT_EQ(grey.size(), pixels.size());
        for (std::size_t i = 0; i < grey.size(); ++i)
            ASSERT_LE(std::abs(int(pixels[i]) - int(grey[i])), 1) << "pixel " << i;
        return;
    }
    const int bgra[4] = {2, 1, 0, 3};
    expect_matches_reference(pixels.data(), 13, 10, c.channels, bgra, read_data(std::string(c.file) + ".rgba"), c.file);
}

INSTANTIATE_TEST_SUITE_P(files, tga_reference,
                         ::testing::Values(tga_case{"raw24.tga", 3, false, false, false},
                                           tga_case{"rle32.tga", 4, true, false, false},
                                           tga_case{"topleft32.tga", 4, false, false, true},
                                           tga_case{"topright32_rle.tga", 4, true, true, true},
                                           tga_case{"bottomright24.tga", 3, false, true, false},
                                           tga_case{"grey8_rle.tga", 1, true, false, false},
                                           tga_case{"id24.tga", 3, false, false, false}),
                         [](const auto &info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

TEST(tga_file, image_id_moves_the_pixel_data)
{
    const bytes file = read_data("id24.tga");
    tga_file tga;
    EXPECT_EQ(tga.decode_header(file.data(), file.size()), 23u);
    EXPECT_EQ(tga.data, file.data() + 23);
    EXPECT_EQ(tga.compressed_size, file.size() - 23);
}

TEST(tga_file, refuses_what_it_does_not_read)
{
    struct refused {
        const char *why;
        bytes file;
    };
    fixtures::tga_header colour_mapped = fixtures::tga_image(2, 2, 2, 24);
    colour_mapped.colour_map_type = 1;
    fixtures::tga_header map_length = fixtures::tga_image(2, 2, 2, 24);
    map_length.colour_map_length = 1;
    bytes long_id = tga_header(2, 2, 2, 24);
    long_id[0] = 200; // the id length byte: the id runs past the block
    const refused cases[] = {
        {"colour map type", to_bytes(colour_mapped.bytes())},
        {"colour map length", to_bytes(map_length.bytes())},
        {"16 bits", tga_header(2, 2, 2, 16)},
        {"8-bit true colour", tga_header(2, 2, 2, 8)},
        {"32-bit greyscale", tga_header(3, 2, 2, 32)},
        {"colour-mapped type", tga_header(1, 2, 2, 8)},
        {"zero width", tga_header(2, 0, 2, 24)},
        {"short header", bytes(17, 0)},
        {"id past the end", long_id},
    };
    for (const refused &r : cases) {
        tga_file tga;
        EXPECT_EQ(tga.decode_header(r.file.data(), r.file.size()), 0u) << r.why;
    }
    tga_file tga;
    EXPECT_EQ(tga.decode_header(nullptr, 100), 0u);
}

TEST(tga_file, run_length_packets_must_fit_source_and_image)
{
    // 3x1 24-bit: one repeat packet of 2 pixels and one raw packet of 1 decode exactly.
    bytes good = tga_header(10, 3, 1, 24);
    good.insert(good.end(), {0x81, 1, 2, 3, 0x00, 4, 5, 6});
    tga_file tga;
    ASSERT_EQ(tga.decode_header(good.data(), good.size()), 18u);
    bytes out(9, 0xee);
    ASSERT_TRUE(tga.decode(out.data(), false));
    EXPECT_EQ(out, (bytes{1, 2, 3, 1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(tga.decode(out.data(), true));
    EXPECT_EQ(out, (bytes{3, 2, 1, 3, 2, 1, 6, 5, 4}));

    struct failing {
        const char *why;
        bytes packets;
    };
    const failing cases[] = {
        {"repeat packet overflows the image", {0x83, 1, 2, 3}},
        {"raw packet overflows the image", {0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"source ends inside a raw packet", {0x02, 1, 2, 3, 4, 5}},
        {"source ends inside a repeat packet", {0x82, 1}},
        {"source ends before the image is full", {0x81, 1, 2, 3}},
    };
    for (const failing &f : cases) {
        bytes file = tga_header(10, 3, 1, 24);
        file.insert(file.end(), f.packets.begin(), f.packets.end());
        tga_file t;
        ASSERT_NE(t.decode_header(file.data(), file.size()), 0u) << f.why;
        bytes o(9);
        EXPECT_FALSE(t.decode(o.data(), false)) << f.why;
    }
}

TEST(tga_file, rle_size_floor_rejects_a_tiny_source_for_a_huge_image)
{
    // 65535x65535x4 would need gigabytes; four bytes can never expand to it.
    bytes file = tga_header(10, 65535, 65535, 32);
    file.insert(file.end(), {0xff, 1, 2, 3, 4});
    tga_file tga;
    ASSERT_NE(tga.decode_header(file.data(), file.size()), 0u);
    EXPECT_EQ(tga.uncompressed_size, 65535ull * 65535ull * 4ull);
    EXPECT_GT(tga.min_rle_size(), tga.compressed_size);
}

// Every orientation a descriptor can give, stored and run-length, comes out bottom row first
// and left to right; runs that cross rows are cut where the rows end.
TEST(tga_file, decodes_every_orientation_in_one_pass)
{
    // A 3x2 grey image whose pixel in row y (0 at the bottom) and column x is 10y + x + 1.
    const bytes wanted = {1, 2, 3, 11, 12, 13};
    struct orientation {
        const char *what;
        std::uint8_t descriptor;
        bytes stored; // the pixels in the file's order
    };
    const orientation cases[] = {
        {"bottom left", 0x00, {1, 2, 3, 11, 12, 13}},
        {"bottom right", 0x10, {3, 2, 1, 13, 12, 11}},
        {"top left", 0x20, {11, 12, 13, 1, 2, 3}},
        {"top right", 0x30, {13, 12, 11, 3, 2, 1}},
    };
    for (const orientation &o : cases) {
        for (const bool rle : {false, true}) {
            SCOPED_TRACE(std::string(o.what) + (rle ? ", run-length" : ", stored"));
            bytes file = tga_header(rle ? 11 : 3, 3, 2, 8);
            file[17] = o.descriptor;
            if (rle) // a raw packet of 4 pixels over the row end, then one of 2
                file.insert(file.end(), {0x03, o.stored[0], o.stored[1], o.stored[2], o.stored[3], 0x01,
                                         o.stored[4], o.stored[5]});
            else
                file.insert(file.end(), o.stored.begin(), o.stored.end());
            tga_file tga;
            ASSERT_NE(tga.decode_header(file.data(), file.size()), 0u);
            EXPECT_EQ(tga.stored_as_decoded(false), !rle && o.descriptor == 0);
            bytes out(6, 0xee);
            ASSERT_TRUE(tga.decode(out.data(), false));
            EXPECT_EQ(out, wanted);
        }
    }

    // A repeat run across a row end of a right-to-left, top-down image; three-byte pixels
    // swapped to red first, except on request.
    bytes file = tga_header(10, 2, 2, 24);
    file[17] = 0x30;
    file.insert(file.end(), {0x82, 1, 2, 3, 0x00, 4, 5, 6});
    tga_file tga;
    ASSERT_NE(tga.decode_header(file.data(), file.size()), 0u);
    EXPECT_FALSE(tga.stored_as_decoded(true));
    bytes out(12, 0xee);
    ASSERT_TRUE(tga.decode(out.data(), true));
    EXPECT_EQ(out, (bytes{6, 5, 4, 3, 2, 1, 3, 2, 1, 3, 2, 1}));
    ASSERT_TRUE(tga.decode(out.data(), false));
    EXPECT_EQ(out, (bytes{4, 5, 6, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

// Decoded a band of rows at a time, any image comes out as it does whole: packets that run
// past a band's end (repeat and stored, longer than a band) go on in the next band, each band
// lands at its own rows, and the decoder stops at the image's last row.
TEST(tga_file, decodes_in_bands_as_it_does_whole)
{
    // 7x5 three-byte pixels: a stored packet of 9 (past the first row), a repeat of 20 (past
    // two more rows), then stored packets of 3 to the end.
    const unsigned w = 7, h = 5;
    bytes packets, order; // order: each pixel's value in the file's order
    const auto stored = [&](unsigned n) {
        packets.push_back(std::uint8_t(n - 1));
        for (unsigned i = 0; i < n; ++i) {
            const std::uint8_t v = std::uint8_t(order.size() + 1);
            packets.insert(packets.end(), {v, std::uint8_t(v + 100), std::uint8_t(v + 200)});
            order.push_back(v);
        }
    };
    stored(9);
    packets.insert(packets.end(), {0x80 + 19, 99, 199, 44});
    order.insert(order.end(), 20, 99);
    while (order.size() < w * h)
        stored(std::min<unsigned>(3, w * h - unsigned(order.size())));

    for (const std::uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
        bytes file = tga_header(10, w, h, 24);
        file[17] = descriptor;
        file.insert(file.end(), packets.begin(), packets.end());
        tga_file tga;
        ASSERT_NE(tga.decode_header(file.data(), file.size()), 0u);
        bytes whole(w * h * 3);
        ASSERT_TRUE(tga.decode(whole.data(), false));
        // The file's pixel i lands at its row and column as the descriptor turns them.
        for (unsigned i = 0; i < w * h; ++i) {
            const unsigned row = i / w, column = i % w;
            const unsigned y = descriptor & 0x20 ? h - 1 - row : row;
            const unsigned x = descriptor & 0x10 ? w - 1 - column : column;
            ASSERT_EQ(whole[(y * w + x) * 3], order[i]) << "descriptor " << int(descriptor) << ", pixel " << i;
        }
        for (const unsigned band : {1u, 2u, 3u, h}) {
            SCOPED_TRACE("descriptor " + std::to_string(descriptor) + ", bands of " + std::to_string(band));
            zuk_formats::tga_rows rows(tga, false);
            bytes assembled(whole.size(), 0xee), out(w * band * 3);
            while (rows.rows_left() > 0) {
                const unsigned n = std::min(band, rows.rows_left());
                ASSERT_TRUE(rows.next(out.data(), n));
                ASSERT_LE(rows.band_y() + n, h);
                std::copy_n(out.begin(), w * n * 3, assembled.begin() + rows.band_y() * w * 3);
            }
            EXPECT_EQ(assembled, whole);
            EXPECT_FALSE(rows.next(out.data(), 1)) << "a row past the image";
        }
    }

    // Bands of a source cut short fail where it ends, not before.
    bytes file = tga_header(10, w, h, 24);
    file.insert(file.end(), packets.begin(), packets.begin() + 1 + 9 * 3 + 4);
    tga_file tga;
    ASSERT_NE(tga.decode_header(file.data(), file.size()), 0u);
    zuk_formats::tga_rows rows(tga, false);
    bytes out(w * 2 * 3);
    EXPECT_TRUE(rows.next(out.data(), 2));
    EXPECT_TRUE(rows.next(out.data(), 1)) << "the repeat packet fills the third row";
    EXPECT_FALSE(rows.next(out.data(), 2));
}

// A packet that runs on into the next band has claimed those pixels already: a later packet
// may claim only what is left, so one that runs past the image's end fails in the band where it
// does, as it fails whole. The edge: packets that end exactly at the last pixel decode.
TEST(tga_file, a_packet_past_the_image_fails_after_one_that_crossed_a_band)
{
    const unsigned w = 4, h = 2;
    const struct {
        unsigned second; // pixels of the second repeat packet, after one of 6
        bool fits;
    } cases[] = {{2, true}, {3, false}, {4, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE("a repeat of 6, then one of " + std::to_string(c.second));
        bytes file = tga_header(10, w, h, 24);
        file.insert(file.end(), {0x80 + 5, 1, 2, 3});
        file.push_back(std::uint8_t(0x80 + c.second - 1));
        file.insert(file.end(), {4, 5, 6});
        tga_file tga;
        ASSERT_NE(tga.decode_header(file.data(), file.size()), 0u);
        bytes whole(w * h * 3);
        EXPECT_EQ(tga.decode(whole.data(), false), c.fits);

        zuk_formats::tga_rows rows(tga, false);
        bytes band(w * 3);
        ASSERT_TRUE(rows.next(band.data(), 1)) << "the first packet fills the first row and runs on";
        EXPECT_EQ(rows.next(band.data(), 1), c.fits);
        if (c.fits) {
            const bytes last_row = {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6};
            EXPECT_EQ(band, last_row);
        }
    }
}

// ---- DDS ------------------------------------------------------------------------

struct dds_case {
    const char *file;
    dds_file::pixel_format pf;
};

class dds_reference : public ::testing::TestWithParam<dds_case> {};

TEST_P(dds_reference, decodes_like_imagemagick)
{
    const dds_case &c = GetParam();
    const bytes file = read_data(c.file);
    dds_file dds;
    ASSERT_EQ(dds.decode_header(file.data(), file.size()), 128u);
    EXPECT_EQ(dds.pf, c.pf);
    EXPECT_FALSE(dds.cubemap);
    const int w = static_cast<int>(dds.width), h = static_cast<int>(dds.height);
    const bytes reference = read_data(std::string(c.file) + ".rgba");
    const int rgba[4] = {0, 1, 2, 3}, bgra[4] = {2, 1, 0, 3};
    switch (c.pf) {
    case dds_file::pixel_format::bgra:
        expect_matches_reference(dds.data, w, h, 4, bgra, reference, c.file);
        break;
    case dds_file::pixel_format::bgr:
        expect_matches_reference(dds.data, w, h, 3, bgra, reference, c.file);
        break;
    default: {
        bytes out(dds.get_decoded_size());
        dds.decode_dxt(out.data());
        expect_matches_reference(out.data(), w, h, 4, rgba, reference, c.file);
    }
    }
}

INSTANTIATE_TEST_SUITE_P(files, dds_reference,
                         ::testing::Values(dds_case{"dxt1.dds", dds_file::pixel_format::dxt1},
                                           dds_case{"dxt5.dds", dds_file::pixel_format::dxt5},
                                           dds_case{"bgra32.dds", dds_file::pixel_format::bgra},
                                           dds_case{"bgr24.dds", dds_file::pixel_format::bgr},
                                           dds_case{"dxt1_mips.dds", dds_file::pixel_format::dxt1}),
                         [](const auto &info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

TEST(dds_file, mip_chain_from_imagemagick)
{
    const bytes file = read_data("dxt1_mips.dds");
    dds_file dds;
    ASSERT_EQ(dds.decode_header(file.data(), file.size()), 128u);
    EXPECT_EQ(dds.width, 16u);
    EXPECT_EQ(dds.height, 8u);
    EXPECT_EQ(dds.mipmap_count, 4); // 16x8, 8x4, 4x2, 2x1
    EXPECT_FALSE(dds.need_generate_mipmaps);
    EXPECT_EQ(dds.data_size, 64u + 16u + 8u + 8u);
    EXPECT_EQ(dds.get_decoded_size(), 4u * (128 + 32 + 8 + 2));
    // One byte short of the last level is refused.
    EXPECT_EQ(dds.decode_header(file.data(), file.size() - 1), 0u);
}

bytes dxt1_block(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices)
{
    fixtures::byte_sink b;
    b.u16(c0);
    b.u16(c1);
    b.u32(indices);
    return to_bytes(b.take());
}

TEST(dds_file, dxt1_three_colour_mode_and_partial_blocks)
{
    // 6x6: 2x2 blocks. Block 0 has c0 == c1 (pure red): index 3 is transparent black,
    // index 2 the average. The others are four-colour blocks, red to blue.
    bytes file = dds_file_start(fixtures::dds_blocks(6, 6, 1, "DXT1"));
    const bytes b0 = dxt1_block(0xf800, 0xf800, 0xffffff00 | 0xe4); // row 0: 0 1 2 3, rows 1-3: 3
    const bytes b1 = dxt1_block(0xf800, 0x001f, 0xaaaaaaaa);         // all index 2: (2 red + blue) / 3
    for (const bytes *b : {&b0, &b1, &b1, &b1})
        file.insert(file.end(), b->begin(), b->end());
    dds_file dds;
    ASSERT_EQ(dds.decode_header(file.data(), file.size()), 128u);
    EXPECT_EQ(dds.data_size, 32u);
    bytes out(dds.get_decoded_size(), 0x77);
    ASSERT_EQ(out.size(), 6u * 6u * 4u);
    dds.decode_dxt(out.data());
    auto px = [&](int x, int y) { return bytes(out.begin() + (y * 6 + x) * 4, out.begin() + (y * 6 + x) * 4 + 4); };
    EXPECT_EQ(px(0, 0), (bytes{255, 0, 0, 255}));
    EXPECT_EQ(px(2, 0), (bytes{255, 0, 0, 255}));
    EXPECT_EQ(px(3, 0), (bytes{0, 0, 0, 0}));
    EXPECT_EQ(px(0, 3), (bytes{0, 0, 0, 0}));
    EXPECT_EQ(px(4, 0), (bytes{170, 0, 85, 255}));
    EXPECT_EQ(px(5, 5), (bytes{170, 0, 85, 255}));
}

TEST(dds_file, dxt3_and_dxt5_alpha)
{
    // 4x4 images, colour always white (c0 > c1 so four colours, index 0).
    const bytes white = dxt1_block(0xffff, 0x0000, 0);

    bytes dxt3 = dds_file_start(fixtures::dds_blocks(4, 4, 1, "DXT3"));
    bytes alpha3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe}; // pixel i has nibble i
    dxt3.insert(dxt3.end(), alpha3.begin(), alpha3.end());
    dxt3.insert(dxt3.end(), white.begin(), white.end());
    dds_file d3;
    ASSERT_EQ(d3.decode_header(dxt3.data(), dxt3.size()), 128u);
    bytes out3(d3.get_decoded_size());
    d3.decode_dxt(out3.data());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out3[i * 4 + 3], i * 17) << i;
    EXPECT_EQ(out3[0], 255);

    // DXT5 with a0 > a1: indices 0..7 in pixels 0..7, then all 7 in pixels 8..15.
    auto dxt5_file = [&](std::uint8_t a0, std::uint8_t a1) {
        bytes f = dds_file_start(fixtures::dds_blocks(4, 4, 1, "DXT5"));
        std::uint32_t low = 0;
        for (int i = 0; i < 8; ++i)
            low |= std::uint32_t(i) << (3 * i);
        f.insert(f.end(), {a0, a1, std::uint8_t(low), std::uint8_t(low >> 8), std::uint8_t(low >> 16), 0xff, 0xff,
                           0xff});
        f.insert(f.end(), white.begin(), white.end());
        return f;
    };
    const bytes eight = dxt5_file(200, 10);
    dds_file d5;
    ASSERT_EQ(d5.decode_header(eight.data(), eight.size()), 128u);
    bytes out5(d5.get_decoded_size());
    d5.decode_dxt(out5.data());
    const int want8[8] = {200, 10, (6 * 200 + 10) / 7, (5 * 200 + 20) / 7, (4 * 200 + 30) / 7,
                          (3 * 200 + 40) / 7, (2 * 200 + 50) / 7, (200 + 60) / 7};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out5[i * 4 + 3], want8[i]) << i;
    EXPECT_EQ(out5[15 * 4 + 3], want8[7]);

    const bytes six = dxt5_file(10, 200);
    ASSERT_EQ(d5.decode_header(six.data(), six.size()), 128u);
    d5.decode_dxt(out5.data());
    const int want6[8] = {10, 200, (40 + 200) / 5, (30 + 400) / 5, (20 + 600) / 5, (10 + 800) / 5, 0, 255};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out5[i * 4 + 3], want6[i]) << i;
}

TEST(dds_file, level_counts_cube_maps_and_palettes)
{
    // No level count: one level, the builder makes the rest.
    bytes none = dds_file_start(fixtures::dds_pixels(4, 4, 0, 0x40, 32, 0x00ff0000));
    none.resize(128 + 64, 0);
    dds_file dds;
    ASSERT_EQ(dds.decode_header(none.data(), none.size()), 128u);
    EXPECT_EQ(dds.mipmap_count, 1);
    EXPECT_TRUE(dds.need_generate_mipmaps);
    EXPECT_EQ(dds.pf, dds_file::pixel_format::bgra);

    // A level count no image can have is capped at the full chain (4x4: 3 levels).
    bytes many = dds_file_start(fixtures::dds_pixels(4, 4, 0xffffffffu, 0x40, 32, 0xff));
    many.resize(128 + 64 + 16 + 4, 0);
    ASSERT_EQ(dds.decode_header(many.data(), many.size()), 128u);
    EXPECT_EQ(dds.mipmap_count, 3);
    EXPECT_EQ(dds.pf, dds_file::pixel_format::rgba);

    bytes cube = dds_file_start(fixtures::cube_map(fixtures::dds_pixels(64, 64, 1, 0x40, 32, 0x00ff0000)));
    cube.resize(128 + 6 * 16384, 0);
    ASSERT_EQ(dds.decode_header(cube.data(), cube.size()), 128u);
    EXPECT_TRUE(dds.cubemap);
    EXPECT_EQ(dds.data_size, 6u * 16384u);
    EXPECT_EQ(dds.get_decoded_size(), 6u * 16384u);
    EXPECT_EQ(dds.decode_header(cube.data(), cube.size() - 1), 0u);

    // 8-bit palette: 256 RGBA entries, then indices.
    bytes pal = dds_file_start(fixtures::dds_pixels(2, 1, 1, 0x20 | 0x40, 8));
    for (int i = 0; i < 256; ++i)
        pal.insert(pal.end(), {std::uint8_t(i), std::uint8_t(255 - i), 7, 255});
    pal.insert(pal.end(), {3, 250});
    ASSERT_EQ(dds.decode_header(pal.data(), pal.size()), 128u);
    EXPECT_EQ(dds.pf, dds_file::pixel_format::palette8_rgba);
    EXPECT_EQ(dds.data_size, 1024u + 2u);
    bytes out(8);
    dds.decode_palette8(out.data());
    EXPECT_EQ(out, (bytes{3, 252, 7, 255, 250, 5, 7, 255}));

    bytes grey = dds_file_start(fixtures::dds_pixels(2, 2, 1, 0, 8));
    grey.resize(132, 0);
    ASSERT_EQ(dds.decode_header(grey.data(), grey.size()), 128u);
    EXPECT_EQ(dds.pf, dds_file::pixel_format::greyscale);
}

TEST(dds_file, refuses_what_it_does_not_read)
{
    struct refused {
        const char *why;
        bytes file;
    };
    fixtures::dds_header bad_size = fixtures::dds_blocks(4, 4, 1, "DXT1");
    bad_size.size = 100;
    fixtures::dds_header no_pixel_format = fixtures::dds_blocks(4, 4, 1, "DXT1");
    no_pixel_format.flags = 0x1;
    fixtures::dds_header volume = fixtures::dds_blocks(4, 4, 1, "DXT1");
    volume.depth = 2;
    const refused cases[] = {
        {"dwSize", dds_file_start(bad_size)},
        {"flags without 0x1000", dds_file_start(no_pixel_format)},
        {"volume texture", dds_file_start(volume)},
        {"unknown fourCC", dds_file_start(fixtures::dds_blocks(4, 4, 1, "ATI2"))},
        {"16-bit pixels", dds_file_start(fixtures::dds_pixels(4, 4, 1, 0x40, 16))},
        {"zero width", dds_file_start(fixtures::dds_blocks(0, 4, 1, "DXT1"))},
        {"no block data", dds_file_start(fixtures::dds_blocks(4, 4, 1, "DXT1"))},
        {"short header", bytes(100, 0)},
    };
    for (const refused &r : cases) {
        bytes file = r.file;
        if (std::string(r.why) != "no block data" && file.size() >= 128)
            file.resize(file.size() + 64, 0);
        dds_file dds;
        EXPECT_EQ(dds.decode_header(file.data(), file.size()), 0u) << r.why;
    }
    // Huge sizes sum in 64 bits and are checked against the bytes present.
    bytes huge = dds_file_start(fixtures::cube_map(fixtures::dds_pixels(0xffffffffu, 0xffffffffu, 32, 0x40, 32, 0xff)));
    huge.resize(1024, 0);
    dds_file dds;
    EXPECT_EQ(dds.decode_header(huge.data(), huge.size()), 0u);
}

// ---- KTX ------------------------------------------------------------------------

TEST(ktx_file, etc1_chain_sizes)
{
    fixtures::ktx_image image;
    image.gl_format = 0;
    image.gl_internal_format = 0x8D64;
    image.width = image.height = 256;
    image.key_value_data = fixtures::ktx_key_value("zuk", "levels"); // 16 bytes with its count and padding
    const bytes file = ktx_bytes(image, {32768, 8192, 2048, 512});
    ktx_file ktx;
    ASSERT_EQ(ktx.decode_header(file.data(), file.size()), 80u);
    EXPECT_EQ(ktx.pf, ktx_file::pixel_format::etc1);
    EXPECT_EQ(ktx.width, 256u);
    EXPECT_EQ(ktx.mipmap_count, 4u);
    EXPECT_EQ(ktx.data_size, 32768u + 8192u + 2048u + 512u + 16u);
    EXPECT_EQ(ktx.data, file.data() + 80);
    EXPECT_EQ(ktx.decode_header(file.data(), file.size() - 1), 0u);
}

TEST(ktx_file, formats_and_refusals)
{
    struct format_case {
        std::uint32_t gl_format, gl_internal;
        ktx_file::pixel_format pf;
        std::size_t level_bytes; // for 4x4
    };
    const format_case formats[] = {
        {0x1907, 0, ktx_file::pixel_format::rgb, 48},
        {0x80E1, 0, ktx_file::pixel_format::bgra, 64},
        {0, 0x9278, ktx_file::pixel_format::etc2_eac, 16},
        {0, 0x9276, ktx_file::pixel_format::etc2_a1, 8},
        {0, 0x8C01, ktx_file::pixel_format::pvr_rgb2b, 32}, // padded to 16x8
        {0, 0x8C02, ktx_file::pixel_format::pvr_rgba4b, 32}, // padded to 8x8
    };
    for (const format_case &f : formats) {
        fixtures::ktx_image image;
        image.gl_format = f.gl_format;
        image.gl_internal_format = f.gl_internal;
        const bytes file = ktx_bytes(image, {f.level_bytes});
        ktx_file ktx;
        EXPECT_EQ(ktx.decode_header(file.data(), file.size()), 64u) << f.gl_internal;
        EXPECT_EQ(ktx.pf, f.pf);
        EXPECT_EQ(ktx.data_size, f.level_bytes + 4);
    }

    struct refused {
        const char *why;
        fixtures::ktx_image image;
    };
    fixtures::ktx_image two_faces, big_endian, red_format, no_levels, unknown_compressed;
    two_faces.faces = 2;
    big_endian.endianness = 0x01020304;
    red_format.gl_format = 0x1909;
    no_levels.mipmap_levels = 0;
    unknown_compressed.gl_format = 0;
    unknown_compressed.gl_internal_format = 0x83F0;
    for (const refused &r : {refused{"two faces", two_faces}, refused{"big endian", big_endian},
                             refused{"glFormat 0x1909", red_format}, refused{"no levels", no_levels},
                             refused{"unknown compressed format", unknown_compressed}}) {
        const bytes file = ktx_bytes(r.image, {64});
        ktx_file ktx;
        EXPECT_EQ(ktx.decode_header(file.data(), file.size()), 0u) << r.why;
    }
    ktx_file ktx;
    EXPECT_EQ(ktx.decode_header(nullptr, 200), 0u);
}

TEST(ktx_file, level_count_is_capped_and_sizes_do_not_wrap)
{
    // 4x4 RGBA holds three levels; a count of four billion reads as three.
    fixtures::ktx_image image;
    image.mipmap_levels = 0xffffffffu;
    const bytes file = ktx_bytes(image, {64, 16, 4});
    ktx_file ktx;
    ASSERT_EQ(ktx.decode_header(file.data(), file.size()), 64u);
    EXPECT_EQ(ktx.mipmap_count, 3u);
    EXPECT_EQ(ktx.data_size, 64u + 16u + 4u + 12u);

    // 2^32-1 squared RGBA does not wrap into a small size.
    fixtures::ktx_image huge;
    huge.width = huge.height = 0xffffffffu;
    const bytes big = ktx_bytes(huge, {64});
    EXPECT_EQ(ktx.decode_header(big.data(), big.size()), 0u);
}

// ---- zuk_meta -------------------------------------------------------------------

TEST(meta_chunk, block_at_start_or_through_trailer)
{
    using pairs = std::vector<std::pair<std::string, std::string>>;
    const pairs want = {{"zuk_wrap_s", "mirror"}, {"zuk_aniso", "4"}};
    zuk_formats::meta_chunk meta;
    const bytes block = to_bytes(fixtures::zuk_meta_block(want));
    ASSERT_TRUE(meta.read(block.data(), block.size()));
    EXPECT_EQ(meta.pairs, want);

    // Appended to a texture file with its trailer.
    bytes file = read_data("raw24.tga");
    const std::size_t image_size = file.size();
    const std::string appendix = fixtures::zuk_meta_appendix(want);
    file.insert(file.end(), appendix.begin(), appendix.end());
    zuk_formats::meta_chunk appended;
    ASSERT_TRUE(appended.read(file.data(), file.size()));
    EXPECT_EQ(appended.pairs, want);

    // The same file without the trailer reads nothing.
    zuk_formats::meta_chunk bare;
    EXPECT_FALSE(bare.read(file.data(), image_size + block.size()));
    EXPECT_TRUE(bare.pairs.empty());

    // A trailer whose size reaches before the file, or below its own size, is refused.
    for (std::uint32_t bad : {static_cast<std::uint32_t>(file.size() + 1), 11u}) {
        bytes broken = file;
        set32(broken, broken.size() - 4, bad);
        EXPECT_FALSE(bare.read(broken.data(), broken.size())) << bad;
    }
}

TEST(meta_chunk, strings_longer_than_the_block_read_empty)
{
    bytes block = to_bytes(fixtures::zuk_meta_block({{"key", "value"}}));
    block[12] = 200; // key length past the end: empty, its length bytes consumed
    zuk_formats::meta_chunk meta;
    ASSERT_TRUE(meta.read(block.data(), block.size()));
    ASSERT_FALSE(meta.pairs.empty());
    EXPECT_EQ(meta.pairs[0].first, "");

    // A pair count far beyond the block stops at its end.
    bytes many = to_bytes(fixtures::zuk_meta_block({{"a", "b"}}));
    set32(many, 8, 0xffffffffu);
    ASSERT_TRUE(meta.read(many.data(), many.size()));
    EXPECT_EQ(meta.pairs.size(), 1u);
}

} // namespace

TEST(dds_file, sizes_too_large_to_count_are_refused)
{
    // Dimensions whose data size passes 2^64 bytes must not wrap round to something small
    // that a short file seems to hold.
    struct huge_case {
        const char *what;
        fixtures::dds_header header;
    };
    for (const huge_case &c :
         {huge_case{"dxt1", fixtures::dds_blocks(0xFFFFFFFFu, 0xFFFFFFFFu, 1, "DXT1")},
          huge_case{"dxt2 cube", fixtures::cube_map(fixtures::dds_blocks(0xFFFFFFFFu, 0xFFFFFFFFu, 1, "DXT2"))},
          huge_case{"32-bit rows", fixtures::dds_pixels(0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0x40, 32, 0xFF0000)},
          huge_case{"cube of 2^62 bytes a face",
                    fixtures::cube_map(fixtures::dds_pixels(0x80000000u, 0x80000000u, 1, 0x40, 8))}}) {
        SCOPED_TRACE(c.what);
        const std::string file = c.header.bytes() + std::string(256, '\x55');
        zuk_formats::dds_file dds;
        EXPECT_EQ(dds.decode_header(reinterpret_cast<const std::uint8_t *>(file.data()), file.size()), 0u);
    }
}
