// Scene textures through the cache and the capturing back end: the three loaders,
// decoding when the back end cannot take the stored format, the zuk_meta settings,
// building from pixels, binding to layers.

#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/render_buffered.h"
#include "engine/resources/composite_resources_provider.h"
#include "engine/resources/file_resources_provider.h"
#include "engine/scene/texture.h"

#include "tests/fixtures/dds_writer.h"
#include "tests/fixtures/ktx_writer.h"
#include "tests/fixtures/tga_writer.h"
#include "tests/fixtures/zuk_meta_writer.h"
#include "engine/formats/tga_file.h"
#include "engine/memory/load_budget.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"
#include "tests/support/capturing_render_api.h"
#include "tests/support/memory_provider.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using test_support::capturing_render_api;
using test_support::render_call;
using zuk_render::texture_format;
using zuk_scene::texture_internal;

// The ImageMagick-made images of the image reader tests.
std::string image_file(const std::string &name)
{
    std::string folder = KESTRUNE_TEST_DATA; // .../tests/engine/scene/data
    folder.resize(folder.size() - std::string("scene/data").size());
    return test_support::read_file(folder + "formats/data/" + name);
}

// The levels, then zeros up to 128 bytes: the KTX reader refuses any shorter file.
std::string ktx_file(std::uint32_t gl_format, std::uint32_t gl_internal, std::uint32_t w, std::uint32_t h,
                     const std::vector<std::string> &levels)
{
    fixtures::ktx_image image;
    image.gl_format = gl_format;
    image.gl_internal_format = gl_internal;
    image.width = w;
    image.height = h;
    image.levels = levels;
    std::string file = image.bytes();
    if (file.size() < 128)
        file.resize(128, '\0');
    return file;
}

std::string meta_trailer(const fixtures::meta_pairs &pairs) { return fixtures::zuk_meta_appendix(pairs); }

std::string uncompressed_tga(std::uint16_t w, std::uint16_t h, int channels, std::uint8_t descriptor,
                             const std::string &pixels)
{
    return fixtures::tga_image(2, w, h, std::uint8_t(channels * 8), descriptor).bytes() + pixels;
}

class scene_texture : public ::testing::Test {
protected:
    capturing_render_api api;
    zuk_render::render_api_interface *previous_api = nullptr;
    test_support::memory_provider files;

    void SetUp() override
    {
        previous_api = zuk_render::get_render_api();
        ASSERT_TRUE(zuk_render::set_render_api(&api));
        zuk_resources::set_resources_provider(&files);
        zuk_render::reset_current_state();
    }

    void TearDown() override
    {
        zuk_scene::texture_internal::get_empty();
        zuk_resources::set_resources_provider(nullptr);
        if (previous_api)
            zuk_render::set_render_api(previous_api);
        zuk_render::reset_current_state();
        EXPECT_TRUE(api.errors.empty()) << api.errors.front();
    }

    const render_call &created(const char *what = "create_texture")
    {
        const render_call *call = api.last(what);
        EXPECT_NE(call, nullptr) << what;
        static const render_call none;
        return call ? *call : none;
    }
};

// Compares uploaded pixels (rows bottom first when bottom_up) with ImageMagick's decode.
void expect_pixels(const std::vector<unsigned char> &got, int channels, const int *order, const std::string &reference,
                   int width, int height, bool bottom_up)
{
    ASSERT_GE(got.size(), std::size_t(width * height * channels));
    ASSERT_EQ(reference.size(), std::size_t(width * height * 4));
    for (int y = 0; y < height; ++y) {
        const int ry = bottom_up ? height - 1 - y : y;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const int g = got[(y * width + x) * channels + c];
                const int want = static_cast<std::uint8_t>(reference[(ry * width + x) * 4 + order[c]]);
                ASSERT_LE(std::abs(g - want), 1) << "x " << x << " y " << y << " channel " << c;
            }
    }
}

TEST_F(scene_texture, tga_files_arrive_bottom_up_in_their_formats)
{
    const int rgba[4] = {0, 1, 2, 3}, bgra[4] = {2, 1, 0, 3};
    struct tga_case {
        const char *file;
        texture_format format;
        int channels;
        const int *order;
    };
    for (const tga_case &c : {tga_case{"raw24.tga", texture_format::color_rgb, 3, rgba},
                              tga_case{"topright32_rle.tga", texture_format::color_bgra, 4, bgra},
                              tga_case{"topleft32.tga", texture_format::color_bgra, 4, bgra},
                              tga_case{"bottomright24.tga", texture_format::color_rgb, 3, rgba}}) {
        files.add(c.file, image_file(c.file));
        texture_internal t;
        ASSERT_TRUE(t.load(c.file)) << c.file;
        const render_call &call = created();
        EXPECT_EQ(call.args[1], 13);
        EXPECT_EQ(call.args[2], 10);
        EXPECT_EQ(call.args[3], static_cast<long long>(c.format)) << c.file;
        EXPECT_EQ(t.get_width(), 13);
        EXPECT_EQ(t.get_handle(), call.args[0]);
        expect_pixels(call.data, c.channels, c.order, image_file(std::string(c.file) + ".rgba"), 13, 10, true);
    }
}

// The first level as the back end got it: the last create_texture's data, or, after a create
// without data, the bands of rows that followed it. Bands span whole rows and cover each row
// once; only the last asks for the mip chain.
bytes uploaded_level(const capturing_render_api &api, int bytes_per_pixel)
{
    const render_call *create = api.last("create_texture");
    if (!create)
        return {};
    const long long handle = create->args[0], w = create->args[1], h = create->args[2];
    const std::size_t row = std::size_t(w) * bytes_per_pixel;
    if (create->args[5]) // created with its pixels
        return bytes(create->data.begin(), create->data.begin() + std::ptrdiff_t(row * std::size_t(h)));
    bytes level(row * std::size_t(h));
    std::vector<int> seen(std::size_t(h), 0);
    std::vector<long long> mips;
    for (const render_call &call : api.calls) {
        if (call.name != "update_texture" || call.args[0] != handle)
            continue;
        const long long x = call.args[1], y = call.args[2], width = call.args[3], rows = call.args[4];
        EXPECT_EQ(x, 0);
        EXPECT_EQ(width, w);
        EXPECT_TRUE(y >= 0 && rows > 0 && y + rows <= h) << y << " + " << rows;
        EXPECT_EQ(call.data.size(), row * std::size_t(rows));
        if (y < 0 || rows <= 0 || y + rows > h || call.data.size() != row * std::size_t(rows))
            continue;
        std::copy(call.data.begin(), call.data.end(), level.begin() + std::ptrdiff_t(row * std::size_t(y)));
        for (long long r = y; r < y + rows; ++r)
            ++seen[std::size_t(r)];
        mips.push_back(call.args[5]);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), h) << "every row once";
    EXPECT_FALSE(mips.empty());
    for (std::size_t i = 0; i < mips.size(); ++i)
        EXPECT_EQ(mips[i], i + 1 == mips.size() ? -1 : 0) << "band " << i;
    return level;
}

std::size_t count_of(const std::string &text, const std::string &piece)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// A run-length TGA of repeat packets whose colour follows the run's place in the file: a 4-byte
// pixel 128 times for 5 bytes.
std::string repeat_runs_tga(std::uint16_t side, std::uint8_t descriptor)
{
    std::string file = fixtures::tga_image(10, side, side, 32, descriptor).bytes();
    const std::uint64_t pixels = std::uint64_t(side) * side;
    file.reserve(file.size() + pixels / 128 * 5);
    for (std::uint64_t run = 0; run < pixels / 128; ++run)
        file += std::string{'\xff', char(run), char(run >> 8), char(run >> 16), '\x7f'};
    return file;
}

// Images whose few bytes honestly decode to many: 2.6 MB of run-length TGA hold 268 MB of
// pixels. The load holds the file and one band of rows, never the image: the bands go up one
// after another wherever the file puts its first pixel.
TEST_F(scene_texture, run_length_images_go_up_in_bands_without_holding_the_image)
{
    struct hostile_image {
        const char *what;
        std::uint16_t side;
        std::uint8_t descriptor;
    };
    const hostile_image cases[] = {
        {"8192 squared, bottom up", 8192, 0x00},
        {"8192 squared, top right first", 8192, 0x30},
        {"4096 squared, top left first", 4096, 0x20},
    };
    api.max_texture_dimension = 8192; // a back end that takes the largest image
    for (const hostile_image &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = repeat_runs_tga(c.side, c.descriptor);
        const std::uint64_t pixels = std::uint64_t(c.side) * c.side;
        const std::string name = std::string("hostile") + std::to_string(c.descriptor) + ".tga";
        files.add(name, file);

        test_support::capture_log log;
        std::uint64_t peak;
        texture_internal t;
        {
            test_support::alloc_meter meter;
            EXPECT_TRUE(t.load(name.c_str()));
            peak = meter.peak();
        }
        // The in-memory provider hands out a copy of the file and its record; a band is 4 MiB.
        EXPECT_LT(peak, file.size() * 2 + (std::uint64_t(6) << 20)) << file.size() << " bytes";
        EXPECT_FALSE(log.contains("more than 16 times")) << log.text();
        EXPECT_FALSE(log.contains("the load reached its limit")) << log.text();

        // The first pixel of the file lands where its descriptor says, rows bottom up.
        EXPECT_EQ(created().args[4], -1) << "a band-filled texture still gets its mip chain";
        const bytes level = uploaded_level(api, 4);
        ASSERT_EQ(level.size(), pixels * 4);
        const bool top = c.descriptor & 0x20, right = c.descriptor & 0x10;
        const std::uint64_t first = (top ? std::uint64_t(c.side) - 1 : 0) * c.side + (right ? c.side - 1u : 0);
        EXPECT_EQ(level[first * 4], 0u);
        EXPECT_EQ(level[first * 4 + 3], 0x7fu);
        // The last run, 128 pixels from the file's end: the other corner's row.
        const std::uint64_t last = (top ? 0 : std::uint64_t(c.side) - 1) * c.side + (right ? 0 : c.side - 1u);
        EXPECT_EQ(level[last * 4], static_cast<std::uint8_t>(pixels / 128 - 1));
        t.release();
        api.clear_calls();
    }
}

// Through the recording back end the bands are copied into the frame until it is replayed,
// after the load: the copies count toward the load, so 2.6 MB of file cannot keep 268 MB
// recorded. The whole image is weighed when its texture is made, before a band is decoded:
// the load stops there with one line, leaves no texture, and has decoded nothing. An image
// whose pixels fit goes up in bands as through any back end.
TEST_F(scene_texture, banded_images_recorded_for_later_count_toward_their_load)
{
    api.max_texture_dimension = 8192;
    zuk_render::render_buffered recorder(&api);
    ASSERT_TRUE(zuk_render::set_render_api(&recorder));
    const struct {
        std::uint16_t side;
        bool fits;
    } cases[] = {{8192, false}, {1536, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.side);
        const std::string file = repeat_runs_tga(c.side, 0);
        const std::string name = "recorded" + std::to_string(c.side) + ".tga";
        files.add(name, file);
        test_support::capture_log log;
        uint64_t allocated = 0;
        bool loaded = false;
        {
            test_support::alloc_meter meter;
            texture_internal t;
            loaded = t.load(name.c_str());
            allocated = meter.allocated();
        }
        const uint64_t pixels = uint64_t(c.side) * c.side * 4;
        EXPECT_EQ(loaded, c.fits);
        EXPECT_EQ(count_of(log.text(), name + ": the load reached its limit"), c.fits ? 0u : 1u) << log.text();
        EXPECT_EQ(count_of(log.text(), "\n"), c.fits ? 0u : 1u) << log.text();
        // The file's copy, one band of 4 MiB, and the recorded pixels when they fit.
        EXPECT_LE(allocated, 2 * file.size() + (uint64_t(5) << 20) + (c.fits ? pixels : 0));

        // The frame replays what was recorded.
        ASSERT_TRUE(recorder.commit());
        ASSERT_TRUE(recorder.push());
        recorder.execute();
        EXPECT_EQ(api.count("update_texture") > 0, c.fits);
        if (c.fits) {
            EXPECT_EQ(uploaded_level(api, 4).size(), pixels);
        }
        EXPECT_EQ(api.alive_count(capturing_render_api::kind::texture), 0);
        api.clear_calls();
    }
    ASSERT_TRUE(zuk_render::set_render_api(&api));
}

// Bands of a large image go up in the format the back end takes, and one that cannot be
// finished leaves no texture behind: a file cut short after its first bands, or a back end
// that lacks the image's format and the one it would be converted to.
TEST_F(scene_texture, banded_images_convert_per_band_and_fail_whole)
{
    // 1024 x 3000 pixels of three bytes (9.2 MB, three bands): a stored packet of 4 pixels whose
    // blue byte counts the packet, then a repeat packet of 124, over and over.
    const unsigned w = 1024, h = 3000;
    std::string file = fixtures::tga_image(10, w, h, 24, 0x20).bytes();
    std::vector<std::uint8_t> order; // each pixel's blue byte in the file's order
    for (unsigned packet = 0; order.size() < w * h; ++packet) {
        file += char(3);
        for (int i = 0; i < 4; ++i) {
            file += {char(packet), char(i), '\x11'};
            order.push_back(std::uint8_t(packet));
        }
        file += {char(0x80 + 123), char(packet + 1), '\x22', '\x33'};
        order.insert(order.end(), 124, std::uint8_t(packet + 1));
    }
    files.add("bands.tga", file);
    files.add("bands_again.tga", file);

    const struct {
        const char *what, *name;
        bool takes_rgb;
        int bytes_per_pixel;
    } backs[] = {{"takes three-byte pixels", "bands.tga", true, 3},
                 {"takes only four-byte pixels", "bands_again.tga", false, 4}};
    for (const auto &back : backs) {
        SCOPED_TRACE(back.what);
        api.supported_formats[static_cast<int>(texture_format::color_rgb)] = back.takes_rgb;
        texture_internal t;
        ASSERT_TRUE(t.load(back.name));
        EXPECT_EQ(created().args[3],
                  static_cast<long long>(back.takes_rgb ? texture_format::color_rgb : texture_format::color_rgba));
        EXPECT_EQ(api.count("update_texture"), 3);
        const bytes level = uploaded_level(api, back.bytes_per_pixel);
        ASSERT_EQ(level.size(), std::size_t(w) * h * back.bytes_per_pixel);
        // Stored top row first; red first in the texture, so the file's blue byte is the third.
        for (unsigned i = 0; i < w * h; i += 97) {
            const std::size_t at = (std::size_t(h - 1 - i / w) * w + i % w) * back.bytes_per_pixel;
            ASSERT_EQ(level[at + 2], order[i]) << "pixel " << i;
            if (back.bytes_per_pixel == 4) {
                ASSERT_EQ(level[at + 3], 255) << "pixel " << i;
            }
        }
        t.release();
        api.clear_calls();
    }
    api.supported_formats[static_cast<int>(texture_format::color_rgb)] = true;

    test_support::capture_log log;
    files.add("short_bands.tga", file.substr(0, file.size() * 2 / 3));
    texture_internal cut;
    EXPECT_FALSE(cut.load("short_bands.tga"));
    EXPECT_GT(api.count("update_texture"), 0) << "the first bands went up";
    EXPECT_TRUE(log.contains("unable to load tga: unable to decode rle in file short_bands.tga\n")) << log.text();
    EXPECT_EQ(api.alive_count(capturing_render_api::kind::texture), 0);
    EXPECT_TRUE(cut.empty());

    api.supported_formats[static_cast<int>(texture_format::color_rgb)] = false;
    api.supported_formats[static_cast<int>(texture_format::color_rgba)] = false;
    files.add("bands_nowhere.tga", file);
    texture_internal none;
    EXPECT_FALSE(none.load("bands_nowhere.tga"));
    EXPECT_EQ(api.alive_count(capturing_render_api::kind::texture), 0);
}

// The capturing back end keeps a cleared call's storage for the next large image: each record
// holds exactly its own pixels, whether it is smaller than the kept storage or larger.
TEST_F(scene_texture, large_images_recorded_after_cleared_calls_hold_their_own_pixels)
{
    const struct {
        std::uint16_t height;
        char seed;
    } images[] = {{1100, 'a'}, {1030, 'b'}, {1200, 'c'}, {1100, 'd'}};
    for (const auto &image : images) {
        SCOPED_TRACE(image.height);
        std::string pixels(std::size_t(1024) * image.height * 4, '\0');
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<char>(image.seed + i % 251);
        const std::string name = std::string("large_") + image.seed + ".tga";
        files.add(name, uncompressed_tga(1024, image.height, 4, 0x00, pixels));
        texture_internal t;
        ASSERT_TRUE(t.load(name.c_str()));
        const render_call &call = created();
        ASSERT_EQ(call.data.size(), pixels.size());
        EXPECT_TRUE(std::equal(call.data.begin(), call.data.end(), pixels.begin(),
                               [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }));
        t.release();
        files.remove(name);
        api.clear_calls();
    }
}

TEST_F(scene_texture, tga_errors_are_logged)
{
    test_support::capture_log log;
    std::string short_rle = image_file("rle32.tga");
    short_rle.resize(short_rle.size() - 40);
    files.add("short.tga", short_rle);
    std::string short_raw = image_file("raw24.tga");
    short_raw.resize(short_raw.size() - 1);
    files.add("lack.tga", short_raw);

    texture_internal t;
    EXPECT_FALSE(t.load("short.tga"));
    EXPECT_TRUE(log.contains("unable to load tga: unable to decode rle in file short.tga\n"));
    EXPECT_FALSE(t.load("lack.tga"));
    EXPECT_TRUE(log.contains("unable to load tga: lack of data, probably corrupted file lack.tga\n"));
    EXPECT_TRUE(log.contains("unable to load scene resource: unknown format or invalid data in lack.tga\n"));
    EXPECT_EQ(api.count("create_texture"), 0);
    EXPECT_TRUE(t.empty());

    files.add("notes.txt", "not a picture at all, just some words");
    log.clear();
    EXPECT_FALSE(t.load("notes.txt"));
    EXPECT_EQ(log.text(), "unable to load scene resource: unknown format or invalid data in notes.txt\n");
}

TEST_F(scene_texture, dds_blocks_upload_as_stored_or_decode)
{
    files.add("dxt1.dds", image_file("dxt1.dds")); // 13x10: even height
    texture_internal stored("dxt1.dds");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(created().args[3], static_cast<long long>(texture_format::dxt1));

    // Without DXT support the blocks are decoded into RGBA.
    api.supported_formats[static_cast<int>(texture_format::dxt1)] = false;
    files.add("dxt5.dds", image_file("dxt5.dds"));
    texture_internal decoded("dxt5.dds");
    ASSERT_FALSE(decoded.empty());
    const render_call &call = created();
    EXPECT_EQ(call.args[3], static_cast<long long>(texture_format::color_rgba));
    const int rgba[4] = {0, 1, 2, 3};
    expect_pixels(call.data, 4, rgba, image_file("dxt5.dds.rgba"), 13, 10, false);
}

TEST_F(scene_texture, dds_odd_heights_decode_and_level_counts)
{
    // Mip counts as the back end receives them: a generated chain (-1) survives only
    // for the 8-bit colour formats, so the level-count cases decode.
    struct dds_case {
        const char *name;
        std::uint32_t w, h, levels;
        const char *fourcc;
        bool dxt_supported;
        texture_format format;
        int mips;
    };
    const dds_case cases[] = {
        {"odd.dds", 64, 63, 1, "DXT5", true, texture_format::color_rgba, 1},
        {"even.dds", 64, 64, 1, "DXT5", true, texture_format::dxt5, 1},
        {"dxt3.dds", 64, 64, 1, "DXT3", true, texture_format::dxt3, 1},
        {"dxt2.dds", 64, 64, 1, "DXT2", true, texture_format::dxt3, 1},
        {"dxt4.dds", 64, 64, 1, "DXT4", true, texture_format::dxt5, 1},
        {"chain.dds", 64, 64, 3, "DXT1", true, texture_format::dxt1, 3},
        {"decoded_chain.dds", 64, 64, 3, "DXT1", false, texture_format::color_rgba, -1},
        {"decoded_single.dds", 64, 64, 1, "DXT1", false, texture_format::color_rgba, 1},
        {"no_levels.dds", 64, 64, 0, "DXT1", false, texture_format::color_rgba, -1},
    };
    for (const dds_case &c : cases) {
        api.supported_formats[static_cast<int>(texture_format::dxt1)] = c.dxt_supported;
        std::string file = fixtures::dds_blocks(c.w, c.h, c.levels, c.fourcc).bytes();
        file.resize(file.size() + 64 * 64 * 2, 0);
        files.add(c.name, file);
        texture_internal t;
        ASSERT_TRUE(t.load(c.name)) << c.name;
        EXPECT_EQ(created().args[3], static_cast<long long>(c.format)) << c.name;
        EXPECT_EQ(created().args[4], c.mips) << c.name;
    }
}

TEST_F(scene_texture, dds_blue_first_pixels_are_swapped_in_every_level_and_cube_faces_split)
{
    // 24-bit, blue first, 4x4 with 3 levels: every pixel is (B=1, G=2, R=3).
    std::string bgr = fixtures::dds_pixels(4, 4, 3, 0x40, 24, 0x00ff0000).bytes();
    for (int i = 0; i < 16 + 4 + 1; ++i)
        bgr += std::string("\x01\x02\x03", 3);
    files.add("bgr.dds", bgr);
    texture_internal t("bgr.dds");
    ASSERT_FALSE(t.empty());
    const render_call &call = created();
    EXPECT_EQ(call.args[3], static_cast<long long>(texture_format::color_rgb));
    EXPECT_EQ(call.args[4], 3);
    ASSERT_EQ(call.data.size(), 21u * 3u);
    for (std::size_t i = 0; i < call.data.size(); i += 3)
        ASSERT_EQ((bytes{call.data[i], call.data[i + 1], call.data[i + 2]}), (bytes{3, 2, 1})) << i;

    // A cube map: six faces of 2x2 BGRA, face k filled with k.
    std::string cube = fixtures::cube_map(fixtures::dds_pixels(2, 2, 1, 0x40, 32, 0x00ff0000)).bytes();
    for (int face = 0; face < 6; ++face)
        cube += std::string(16, char(face));
    files.add("cube.dds", cube);
    texture_internal c("cube.dds");
    ASSERT_FALSE(c.empty());
    const render_call &cube_call = created("create_cubemap");
    EXPECT_EQ(cube_call.args[1], 2);
    EXPECT_EQ(cube_call.args[2], static_cast<long long>(texture_format::color_bgra));
    ASSERT_EQ(cube_call.data.size(), 6u * 16u);
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(cube_call.data[face * 16 + 5], face);
    EXPECT_TRUE(c.get()->cube);
}

TEST_F(scene_texture, dds_palettes)
{
    std::string pal = fixtures::dds_pixels(2, 1, 1, 0x20 | 0x40, 8).bytes();
    for (int i = 0; i < 256; ++i)
        pal += std::string{char(i), char(255 - i), 7, char(255)};
    pal += std::string{3, char(250)};
    files.add("pal.dds", pal);
    texture_internal t("pal.dds");
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(created().args[3], static_cast<long long>(texture_format::color_rgba));
    EXPECT_EQ(created().data, (bytes{3, 252, 7, 255, 250, 5, 7, 255}));

    test_support::capture_log log;
    std::string two_levels = fixtures::dds_pixels(2, 1, 2, 0x20 | 0x40, 8).bytes();
    two_levels.resize(two_levels.size() + 1024 + 3, 0);
    files.add("pal2.dds", two_levels);
    EXPECT_FALSE(t.load("pal2.dds"));
    EXPECT_TRUE(log.contains("unable to load dds: uncomplete palette8_rgba support, unable to load file pal2.dds\n"));

    std::string pal4 = fixtures::dds_pixels(2, 2, 1, 0x8 | 0x40, 8).bytes();
    pal4.resize(pal4.size() + 4, 0);
    files.add("pal4.dds", pal4);
    EXPECT_FALSE(t.load("pal4.dds"));
    EXPECT_TRUE(log.contains("unable to load dds: unsupported color format in file pal4.dds\n"));

    std::string truncated = image_file("dxt1.dds");
    truncated.resize(truncated.size() - 1);
    files.add("cut.dds", truncated);
    EXPECT_FALSE(t.load("cut.dds"));
    EXPECT_TRUE(log.contains("unable to load dds: invalid or unsupported dds header in file cut.dds\n"));
}

TEST_F(scene_texture, ktx_levels_are_packed_without_their_count_words)
{
    // 4x4 RGBA with three levels, each filled with its level number.
    files.add("chain.ktx", ktx_file(0x1908, 0x8058, 4, 4,
                                    {std::string(64, '\1'), std::string(16, '\2'), std::string(4, '\3')}));
    texture_internal t("chain.ktx");
    ASSERT_FALSE(t.empty());
    const render_call &call = created();
    EXPECT_EQ(call.args[3], static_cast<long long>(texture_format::color_rgba));
    EXPECT_EQ(call.args[4], 3);
    bytes want(64, 1);
    want.insert(want.end(), 16, 2);
    want.insert(want.end(), 4, 3);
    EXPECT_EQ(call.data, want);

    api.supported_formats[static_cast<int>(texture_format::etc1)] = true;
    files.add("etc1.ktx", ktx_file(0, 0x8D64, 8, 8, {std::string(32, '\7')}));
    ASSERT_TRUE(t.load("etc1.ktx"));
    EXPECT_EQ(created().args[3], static_cast<long long>(texture_format::etc1));

    test_support::capture_log log;
    // The header's sizes fit, but a level's own count runs past the file.
    std::string lying = ktx_file(0x1908, 0x8058, 2, 2, {std::string(16, '\1')});
    lying[64] = char(0xff);
    files.add("lying.ktx", lying);
    EXPECT_FALSE(t.load("lying.ktx"));
    EXPECT_TRUE(log.contains("unable to load ktx: invalid texture mipmap size in file lying.ktx\n"));

    std::string faces = ktx_file(0x1908, 0x8058, 2, 2, {std::string(16, '\1')});
    faces[12 + 4 * 10] = 6;
    files.add("faces.ktx", faces);
    EXPECT_FALSE(t.load("faces.ktx"));
    EXPECT_TRUE(log.contains("unable to load ktx: invalid or unsupported ktx header in file faces.ktx\n"));
}

TEST_F(scene_texture, meta_settings_set_wrap_and_anisotropy)
{
    const std::string pot = uncompressed_tga(4, 4, 4, 0, std::string(64, '\x40'));
    const std::string npot = uncompressed_tga(100, 64, 4, 0, std::string(100 * 64 * 4, '\x40'));
    files.add("mirror.tga", pot + meta_trailer({{"zuk_wrap_s", "mirror"}}));
    files.add("wide.tga", npot + meta_trailer({{"zuk_wrap_s", "mirror"}}));
    files.add("aniso.tga", pot + meta_trailer({{"zuk_aniso", "-3"}, {"zuk_aniso_x", "8"}}));
    files.add("aniso8.tga", pot + meta_trailer({{"zuk_aniso", "8"}, {"zuk_wrap_t", "clamp"}}));

    texture_internal t("mirror.tga");
    const render_call *wrap = api.last("set_texture_wrap");
    ASSERT_NE(wrap, nullptr);
    EXPECT_EQ(wrap->args, (std::vector<long long>{t.get_handle(), 2, 1}));

    t.load("wide.tga");
    wrap = api.last("set_texture_wrap");
    EXPECT_EQ(wrap->args, (std::vector<long long>{t.get_handle(), 0, 0}));

    // Without a wrap key only the build's own wrap call is made.
    files.add("plain.tga", pot);
    api.clear_calls();
    t.load("plain.tga");
    const int build_wraps = api.count("set_texture_wrap");
    api.clear_calls();
    t.load("aniso.tga");
    EXPECT_EQ(api.count("set_texture_wrap"), build_wraps);
    ASSERT_NE(api.last("set_texture_filter"), nullptr);
    EXPECT_EQ(api.last("set_texture_filter")->args.back(), 0);
    EXPECT_EQ(t.get()->anisotropy, 0);

    t.load("aniso8.tga");
    EXPECT_EQ(api.last("set_texture_filter")->args.back(), 8);
    EXPECT_EQ(t.get()->anisotropy, 8);
    EXPECT_EQ(api.last("set_texture_wrap")->args, (std::vector<long long>{t.get_handle(), 1, 0}));

    // A cube map keeps its wrap modes.
    std::string cube = fixtures::cube_map(fixtures::dds_pixels(2, 2, 1, 0x40, 32, 0x00ff0000)).bytes();
    cube += std::string(6 * 16, '\0');
    files.add("cube.dds", cube + meta_trailer({{"zuk_wrap_s", "mirror"}}));
    api.clear_calls();
    ASSERT_TRUE(t.load("cube.dds"));
    for (const render_call &call : api.calls) {
        if (call.name == "set_texture_wrap") {
            EXPECT_NE(call.args[1], 2) << "mirror set on a cube map";
        }
    }
}

TEST_F(scene_texture, one_entry_per_name_and_build_never_overwrites_a_loaded_texture)
{
    files.add("Wall.tga", uncompressed_tga(2, 2, 4, 0, std::string(16, '\x10')));
    texture_internal a("Wall.tga");
    texture_internal b;
    ASSERT_TRUE(b.load("wall.tga"));
    EXPECT_EQ(api.count("create_texture"), 1);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.get_ref().get_ref_count(), 2);

    // Building on a handle that shares a loaded texture takes a new unnamed entry.
    const std::uint8_t red[4] = {255, 0, 0, 255};
    ASSERT_TRUE(b.build(red, 1, 1, texture_format::color_rgba));
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(b.get_name(), nullptr);
    EXPECT_STREQ(a.get_name(), "wall.tga");
    EXPECT_EQ(a.get_ref().get_ref_count(), 1);
    EXPECT_EQ(api.count("create_texture"), 2);

    // Building again on the sole unnamed entry rebuilds it in place.
    const int handle = b.get_handle();
    const std::uint8_t blue[4] = {0, 0, 255, 255};
    ASSERT_TRUE(b.build(blue, 1, 1, texture_format::color_rgba));
    EXPECT_EQ(b.get_handle(), handle);
    EXPECT_EQ(api.count("update_texture"), 1);

    // Without data: an uninitialised image.
    texture_internal target;
    ASSERT_TRUE(target.build(nullptr, 64, 32, texture_format::color_rgba));
    EXPECT_EQ(created().args[5], 0);

    // The last release removes the render texture.
    const int loaded = a.get_handle();
    a.release();
    EXPECT_FALSE(api.is_alive(loaded));
}

// The cache keys a name as the provider resolves it: a folder's file spelled 96 ways with "."
// and ".." segments and doubled separators is decoded once and held once.
TEST_F(scene_texture, one_file_under_many_spellings_is_one_entry)
{
    test_support::temp_dir folder;
    folder.write("tex/wall.tga", uncompressed_tga(2, 2, 4, 0, std::string(16, '\x20')));
    folder.make_dir("a/b");
    folder.make_dir("tex/x");
    zuk_resources::file_resources_provider provider;
    provider.set_folder(folder.path().c_str());
    zuk_resources::set_resources_provider(&provider);

    std::vector<std::string> spellings;
    for (const char *start : {"", "./", "a/../", "./a/../", "a/b/../../", "a/./../", ".//", "a//../"})
        for (const char *middle : {"tex/", "tex/./", "tex/../tex/", "tex//"})
            for (const char *end : {"wall.tga", "./wall.tga", "x/../wall.tga"})
                spellings.push_back(std::string(start) + middle + end);
    ASSERT_EQ(spellings.size(), 96u);
    std::vector<texture_internal> held(spellings.size());
    test_support::alloc_meter meter;
    for (size_t i = 0; i < spellings.size(); ++i)
        ASSERT_TRUE(held[i].load(spellings[i].c_str())) << spellings[i];
    EXPECT_EQ(api.count("create_texture"), 1);
    for (const texture_internal &t : held) {
        EXPECT_EQ(t.get(), held.front().get());
        EXPECT_STREQ(t.get_name(), "tex/wall.tga");
    }
    EXPECT_EQ(held.front().get_ref().get_ref_count(), 96);
    EXPECT_LT(meter.live(), std::uint64_t(64) << 10) << "nothing held per spelling";

    // Loading a spelling of the name already held keeps the entry, without a reload.
    held[0].load("./tex/wall.tga");
    EXPECT_EQ(held[0].get(), held[1].get());
    held.clear();
    EXPECT_EQ(api.count("create_texture"), 1);
    EXPECT_EQ(api.alive_count(capturing_render_api::kind::texture), 0);
}

// Spellings are joined only where they reach one file: in a chain whose first provider takes
// names as written, "tex/wall.tga" is its file, while "a/../tex/wall.tga" is the folder's.
TEST_F(scene_texture, spellings_that_reach_different_files_stay_apart)
{
    test_support::temp_dir folder;
    folder.write("tex/wall.tga", uncompressed_tga(1, 1, 4, 0, std::string(4, '\x22')));
    folder.write("tex/floor.tga", uncompressed_tga(1, 1, 4, 0, std::string(4, '\x33')));
    folder.make_dir("a");
    zuk_resources::file_resources_provider on_disk;
    on_disk.set_folder(folder.path().c_str());
    files.add("tex/wall.tga", uncompressed_tga(1, 1, 4, 0, std::string(4, '\x11')));
    zuk_resources::composite_resources_provider chain;
    chain.add_provider(&files);
    chain.add_provider(&on_disk);
    zuk_resources::set_resources_provider(&chain);

    texture_internal archived("tex/wall.tga"), on_disk_wall("a/../tex/wall.tga");
    ASSERT_FALSE(archived.empty());
    ASSERT_FALSE(on_disk_wall.empty());
    EXPECT_NE(archived.get(), on_disk_wall.get());
    EXPECT_STREQ(on_disk_wall.get_name(), "a/../tex/wall.tga");
    // A file only the folder has is joined under its resolved name.
    texture_internal floor_a("a/../tex/floor.tga"), floor_b("tex/./floor.tga");
    EXPECT_EQ(floor_a.get(), floor_b.get());
    EXPECT_STREQ(floor_a.get_name(), "tex/floor.tga");
    EXPECT_EQ(api.count("create_texture"), 3);
}

TEST_F(scene_texture, set_binds_layers_and_get_empty_stays_empty)
{
    zuk_render::render_state &state = zuk_render::get_current_state();
    texture_internal none;
    state.textures[2] = 55;
    EXPECT_FALSE(none.set(2));
    EXPECT_EQ(state.textures[2], -1);

    files.add("a.tga", uncompressed_tga(2, 2, 4, 0, std::string(16, '\x10')));
    texture_internal t("a.tga");
    EXPECT_TRUE(t.set(3));
    EXPECT_EQ(state.textures[3], t.get_handle());
    EXPECT_TRUE(t.set(9));
    EXPECT_EQ(t.get_last_layer(), 9);
    for (int layer : state.textures)
        EXPECT_TRUE(layer == -1 || layer == t.get_handle());

    texture_internal copy = t;
    EXPECT_EQ(copy.get_last_layer(), 9);

    texture_internal::get_empty() = t;
    EXPECT_TRUE(texture_internal::get_empty().empty());
    EXPECT_EQ(t.get_ref().get_ref_count(), 2); // t and copy
}

} // namespace
