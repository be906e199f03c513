// The shared cache of the served game's textures: NUT files by name and blobs by id, the
// short-image rule, replacement under one id, clearing, the unshared loader and the 1 x 1
// defaults, on the capturing back end.

#include "containers/shared_textures.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/nut_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using containers_test::served_textures_test;

// The 4 x 4 sample as uploaded: BGRA rows, two red pixels then two green ones.
std::vector<unsigned char> red_green_bgra()
{
    std::vector<unsigned char> out;
    // Builds 4 x 4 x 4 = 64 bytes in blue, green, red, alpha order: columns 0 and 1 give 0, 0,
    // 255, 255, columns 2 and 3 give 0, 255, 0, 255. The rows are all alike, so a comparison with
    // these bytes would not notice an image flipped top to bottom.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::vector<unsigned char> px =
                x < 2 ? std::vector<unsigned char>{0, 0, 255, 255} : std::vector<unsigned char>{0, 255, 0, 255};
            out.insert(out.end(), px.begin(), px.end());
        }
    return out;
}

// Gives the tests their suite name; files, api, callbacks and uploaded() come from the base.
// Several tests expect exact callback counts or an empty cache at their start, so the base must
// let nothing carry over from one test to the next. The class shares its name with the cache,
// which the tests therefore write as renderer::shared_textures.
class shared_textures : public served_textures_test {};

TEST_F(shared_textures, a_nut_file_loads_once_and_is_shared_by_id)
{
    files.add("tex/a.nut", fixtures::make_nut(0x1234, fixtures::dds_red_green_4x4()).blob());

    EXPECT_EQ(renderer::load_shared_texture("tex/a.nut"), 0x1234u);
    EXPECT_EQ(callbacks, 2); // one for the texture, one for the file
    const zuk_scene::texture_internal &t = renderer::get_shared_texture(0x1234);
    ASSERT_GE(t.get_handle(), 0);
    EXPECT_EQ(t.get_width(), 4);
    EXPECT_EQ(t.get_height(), 4);
    EXPECT_EQ(t.get()->format, zuk_render::texture_format::color_bgra);
    EXPECT_EQ(uploaded(t.get_handle()), red_green_bgra());
    EXPECT_EQ(t.get_name(), nullptr); // unnamed: the cache holds it by id
    EXPECT_NE(renderer::find_shared_texture(0x1234), renderer::shared_textures.end());

    // The second load must be answered from the remembered name: no further file access, no
    // callback and no second create_texture call.
    const int reads = files.get_access_count();
    EXPECT_EQ(renderer::load_shared_texture("tex/a.nut"), 0x1234u);
    EXPECT_EQ(files.get_access_count(), reads);
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(api.count("create_texture"), 1);
}

TEST_F(shared_textures, missing_or_empty_files_give_0_and_are_tried_again)
{
    EXPECT_EQ(renderer::load_shared_texture(nullptr), 0u);
    EXPECT_EQ(renderer::load_shared_texture("missing.nut"), 0u);
    files.add("empty.nut", "");
    EXPECT_EQ(renderer::load_shared_texture("empty.nut"), 0u);
    // A failed load leaves no name behind. Had the 0 been remembered, the load after the file is
    // added below would still give 0 instead of 7.
    EXPECT_TRUE(renderer::shared_texture_ids.empty());
    EXPECT_EQ(callbacks, 0);

    files.add("missing.nut", fixtures::make_nut(7, fixtures::dds_red_green_4x4()).blob());
    EXPECT_EQ(renderer::load_shared_texture("missing.nut"), 7u);
    EXPECT_GE(renderer::get_shared_texture(7).get_handle(), 0);
}

TEST_F(shared_textures, an_image_part_needs_128_bytes)
{
    // 127 bytes store nothing, yet the name is remembered with the blob's id; 128 bytes (a DDS
    // header alone) are handed to the DDS loader.
    const std::string dds = fixtures::dds_red_green_4x4();
    // The DDS part is one byte under the limit here and exactly at it in the next file. The ids 11
    // and 12 lie outside that part, so the cut does not touch them.
    files.add("short.nut", fixtures::make_nut(11, dds.substr(0, 127)).blob());
    files.add("header.nut", fixtures::make_nut(12, dds.substr(0, 128)).blob());

    EXPECT_EQ(renderer::load_shared_texture("short.nut"), 11u);
    EXPECT_EQ(renderer::find_shared_texture(11), renderer::shared_textures.end());
    EXPECT_TRUE(renderer::get_shared_texture(11).empty());
    EXPECT_EQ(renderer::shared_texture_ids.at("short.nut"), 11u);
    const int reads = files.get_access_count();
    // The remembered name answers although no texture was stored, so a short file costs one read
    // and not one per load.
    EXPECT_EQ(renderer::load_shared_texture("short.nut"), 11u);
    EXPECT_EQ(files.get_access_count(), reads);

    EXPECT_EQ(renderer::load_shared_texture("header.nut"), 12u);
    // Only the entry is checked, not a handle: the 128 bytes carry a header and no pixels.
    EXPECT_NE(renderer::find_shared_texture(12), renderer::shared_textures.end());
}

TEST_F(shared_textures, blob_fields_past_the_end_read_as_0)
{
    struct blob_case {
        const char *what;
        std::string blob;
        uint32_t id;
    };
    // Shorter than 52 bytes: the header size counts as 0, so the id sits at offset 8.
    std::string tiny(40, '\0');
    tiny.replace(8, 4, fixtures::u32_bytes(0xABCD, false));
    // A header size far beyond the blob: the id word is past the end.
    std::string far = fixtures::make_nut(99, fixtures::dds_red_green_4x4()).blob();
    // The id is looked for 8 bytes after the header, here at 0xFFFFFFF8. That still fits in 32
    // bits, so the sum does not wrap round to a small offset inside the blob, and the blob's real
    // id 99 must not come back.
    far.replace(48, 4, fixtures::u32_bytes(0xFFFFFFF0u, false));
    // The id word cut in half by the end of the blob.
    std::string cut = fixtures::make_nut(0x01020304, "").blob();
    // With a 64-byte header the id fills bytes 72 to 75, and 74 bytes keep just two of them. All
    // four id bytes are nonzero, so a partial read would give something other than 0.
    cut.resize(64 + 10);
    for (const blob_case &c : {blob_case{"tiny", tiny, 0xABCD}, blob_case{"far header", far, 0},
                               blob_case{"cut id", cut, 0}, blob_case{"empty", "", 0}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(renderer::add_shared_texture(c.blob.data(), c.blob.size(), 0), c.id);
        EXPECT_TRUE(renderer::shared_textures.empty());
    }
    EXPECT_EQ(renderer::add_shared_texture(nullptr, 100, 0), 0u);
    EXPECT_EQ(api.count("create_texture"), 0);
}

TEST_F(shared_textures, a_second_file_with_the_same_id_replaces_the_first)
{
    files.add("a.nut", fixtures::make_nut(5, fixtures::dds_red_green_4x4()).blob());
    // Size, format and header length (80 bytes) all differ from a.nut, so the checks below can
    // tell which file the entry came from.
    files.add("b.nut", fixtures::make_nut(5, fixtures::dds_blue_8x8_dxt1(), 80).blob());
    ASSERT_EQ(renderer::load_shared_texture("a.nut"), 5u);
    const int first = renderer::get_shared_texture(5).get_handle();
    ASSERT_EQ(renderer::load_shared_texture("b.nut"), 5u);

    const zuk_scene::texture_internal &now = renderer::get_shared_texture(5);
    EXPECT_EQ(now.get_width(), 8);
    EXPECT_EQ(now.get()->format, zuk_render::texture_format::dxt1);
    EXPECT_FALSE(api.is_alive(first)); // the replaced texture is given up
    EXPECT_EQ(renderer::shared_texture_ids.at("a.nut"), 5u);
    EXPECT_EQ(renderer::shared_texture_ids.at("b.nut"), 5u);
    EXPECT_EQ(renderer::shared_textures.size(), 1u);
}

TEST_F(shared_textures, clearing_gives_the_textures_up_and_loads_read_again)
{
    files.add("a.nut", fixtures::make_nut(5, fixtures::dds_red_green_4x4()).blob());
    ASSERT_EQ(renderer::load_shared_texture("a.nut"), 5u);
    const int handle = renderer::get_shared_texture(5).get_handle();
    // Asking for the white texture here makes sure it exists before the clear; the same handle
    // afterwards shows it was kept and not made anew.
    const int white = renderer::get_white_texture().get_handle();

    renderer::clear_shared_textures();
    EXPECT_TRUE(renderer::shared_textures.empty());
    EXPECT_TRUE(renderer::shared_texture_ids.empty());
    EXPECT_FALSE(api.is_alive(handle));
    EXPECT_TRUE(renderer::get_shared_texture(5).empty());
    EXPECT_EQ(renderer::get_white_texture().get_handle(), white); // the defaults survive

    const int reads = files.get_access_count();
    EXPECT_EQ(renderer::load_shared_texture("a.nut"), 5u);
    EXPECT_EQ(files.get_access_count(), reads + 1);
    EXPECT_GE(renderer::get_shared_texture(5).get_handle(), 0);
}

TEST_F(shared_textures, anisotropy_is_applied_to_the_new_texture)
{
    const std::string blob = fixtures::make_nut(3, fixtures::dds_red_green_4x4()).blob();
    ASSERT_EQ(renderer::add_shared_texture(blob.data(), blob.size(), 8), 3u);
    const zuk_scene::texture_internal &t = renderer::get_shared_texture(3);
    EXPECT_EQ(t.get()->anisotropy, 8);
    const test_support::render_call *filter = api.last("set_texture_filter");
    ASSERT_NE(filter, nullptr);
    // The arguments are the handle, the min, mag and mip filters, then the anisotropy. The three
    // filters are compared with the texture's own values, so this pins the handle and the 8 but no
    // particular filter.
    EXPECT_EQ(filter->args, (std::vector<long long>{t.get_handle(), t.get()->min_filter, t.get()->mag_filter,
                                                    t.get()->mip_filter, 8}));
    // The blob comes straight from memory, so the callback for the file is missing and the one for
    // the texture remains.
    EXPECT_EQ(callbacks, 1);
}

TEST_F(shared_textures, load_nut_texture_makes_an_unshared_texture)
{
    files.add("one.nut", fixtures::make_nut(21, fixtures::dds_red_green_4x4()).blob());
    files.add("short.nut", fixtures::make_nut(22, std::string(127, 'x')).blob());
    {
        zuk_scene::texture_internal t = renderer::load_nut_texture("one.nut");
        ASSERT_GE(t.get_handle(), 0);
        EXPECT_EQ(uploaded(t.get_handle()), red_green_bgra());
        EXPECT_TRUE(renderer::shared_textures.empty());
        EXPECT_TRUE(renderer::shared_texture_ids.empty());
        EXPECT_EQ(callbacks, 1);
        // Each call reads and makes its own texture.
        zuk_scene::texture_internal again = renderer::load_nut_texture("one.nut");
        EXPECT_NE(again.get_handle(), t.get_handle());
    }
    // Both owners have left their block and nothing was put in the cache, so a texture still alive
    // here would be a leak.
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::texture), 0);
    EXPECT_TRUE(renderer::load_nut_texture("short.nut").empty());
    EXPECT_TRUE(renderer::load_nut_texture("missing.nut").empty());
    EXPECT_TRUE(renderer::load_nut_texture(nullptr).empty());
}

TEST_F(shared_textures, default_textures_are_one_rgba_pixel_each)
{
    struct default_case {
        const char *what;
        // The getters return a reference to one lasting object, which the test compares by address
        // and releases itself.
        zuk_scene::texture_internal &(*get)();
        std::vector<unsigned char> pixel;
    };
    for (const default_case &c : {default_case{"white", renderer::get_white_texture, {255, 255, 255, 255}},
                                  default_case{"black", renderer::get_black_texture, {0, 0, 0, 0}},
                                  default_case{"flat normal", renderer::get_flat_normal_texture, {0, 128, 0, 128}}}) {
        SCOPED_TRACE(c.what);
        zuk_scene::texture_internal &t = c.get();
        ASSERT_GE(t.get_handle(), 0);
        EXPECT_EQ(t.get_width(), 1);
        EXPECT_EQ(t.get_height(), 1);
        EXPECT_EQ(t.get()->format, zuk_render::texture_format::color_rgba);
        const test_support::render_call *made = nullptr;
        // Other textures may have been made before this one, so the call is picked by its handle,
        // args[0]; the last match is kept.
        for (const test_support::render_call &call : api.calls)
            if (call.name == "create_texture" && call.args[0] == t.get_handle())
                made = &call;
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->args[4], -1); // the back end generates the mip chain
        EXPECT_EQ(made->data, c.pixel);
        const int first = t.get_handle();
        EXPECT_EQ(&c.get(), &t);
        EXPECT_EQ(c.get().get_handle(), first); // made once

        // A default that lost its texture is made again on the next call.
        t.release();
        EXPECT_GE(c.get().get_handle(), 0);
        // Comparing handles shows a new texture only as long as the back end does not give a
        // released number out again.
        EXPECT_NE(c.get().get_handle(), first);
    }
}

} // namespace
