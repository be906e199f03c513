// Text lists and TDP texture packs: entries as the list reader cuts them, and the textures a
// pack registers in the shared cache, built from the fixture writer's files.

#include "containers/texture_packs.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/fixtures/tdp_writer.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using containers_test::served_textures_test;
using strings = std::vector<std::string>;

class texture_packs : public served_textures_test {
protected:
    void add_pack(const std::string &name, const fixtures::tdp_writer &pack)
    {
        files.add(name, pack.list());
        for (const auto &[file, bytes] : pack.files())
            files.add(file, bytes);
    }
};

TEST_F(texture_packs, text_list_entries)
{
    struct list_case {
        const char *what;
        std::string text;
        strings entries;
    };
    const list_case cases[] = {
        {"lines", fixtures::text_list_writer().entry("a/b.fhm").entry("c.tdp", "more\ttext").text(),
         {"a/b.fhm", "c.tdp"}},
        // A line without a TAB runs on into the next entry, its CR kept and its LF dropped.
        {"line without tab", fixtures::text_list_writer().raw("first\r\n").entry("x.img").text(), {"first\rx.img"}},
        {"text after the last tab", fixtures::text_list_writer().entry("one").raw("two\r\n").text(), {"one"}},
        {"bare lf endings", "a\t1\nb\t2\n", {"a", "b"}},
        {"empty entries", "\t\n\tx\n", {"", ""}},
        {"tab in the skipped rest", "a\tb\tc\nd\te", {"a", "d"}},
        {"no line end after the last tab", "a\tb", {"a"}},
        {"empty", "", {}},
    };
    for (const list_case &c : cases) {
        SCOPED_TRACE(c.what);
        files.add("list.lst", c.text);
        EXPECT_EQ(read_text_list("list.lst"), c.entries);
    }
    EXPECT_EQ(read_text_list("missing.lst"), strings{});
    EXPECT_EQ(read_text_list(nullptr), strings{});
}

TEST_F(texture_packs, one_header_and_two_image_pairs_make_two_textures)
{
    // H, P1, P2, I1, I2 register H+P1+I1 and H+P2+I2.
    const fixtures::nut_texture red_green = fixtures::make_nut(0x100, fixtures::dds_red_green_4x4());
    const fixtures::nut_texture blue = fixtures::make_nut(0x200, fixtures::dds_blue_8x8_dxt1());
    fixtures::tdp_writer pack;
    pack.file("m/tex.nfh", red_green.header)
        .file("m/one.pih", red_green.image_header)
        .file("m/two.pih", blue.image_header)
        .file("m/one.img", red_green.dds)
        .file("m/two.img", blue.dds);
    add_pack("m/m_t01.tdp", pack);

    load_tdp("m/m_t01.tdp");
    ASSERT_EQ(renderer::shared_textures.size(), 2u);
    EXPECT_EQ(renderer::get_shared_texture(0x100).get_width(), 4);
    EXPECT_EQ(renderer::get_shared_texture(0x100).get()->format, zuk_render::texture_format::color_bgra);
    EXPECT_EQ(renderer::get_shared_texture(0x200).get_width(), 8);
    EXPECT_EQ(renderer::get_shared_texture(0x200).get()->format, zuk_render::texture_format::dxt1);
    EXPECT_EQ(callbacks, 2);
    EXPECT_TRUE(renderer::shared_texture_ids.empty()); // packs register by id only
}

TEST_F(texture_packs, endings_count_in_any_letter_case_and_other_entries_are_ignored)
{
    const fixtures::nut_texture nut = fixtures::make_nut(0x300, fixtures::dds_red_green_4x4());
    fixtures::tdp_writer pack;
    pack.file("T.NFH", nut.header).file("notes.txt", "ignored").file("T.Pih", nut.image_header).file("T.IMG", nut.dds);
    add_pack("upper.tdp", pack);
    load_tdp("upper.tdp");
    EXPECT_GE(renderer::get_shared_texture(0x300).get_handle(), 0);
    EXPECT_EQ(renderer::shared_textures.size(), 1u);
}

TEST_F(texture_packs, a_later_header_replaces_the_current_one)
{
    // The second texture's blob has a 96-byte header: with the first (64-byte) header it
    // would read its id from the wrong place.
    const fixtures::nut_texture a = fixtures::make_nut(0x401, fixtures::dds_red_green_4x4(), 64);
    const fixtures::nut_texture b = fixtures::make_nut(0x402, fixtures::dds_red_green_4x4(), 96);
    fixtures::tdp_writer pack;
    pack.texture("p/a", a).texture("p/b", b);
    add_pack("two.tdp", pack);
    load_tdp("two.tdp");
    EXPECT_EQ(renderer::shared_textures.size(), 2u);
    EXPECT_NE(renderer::find_shared_texture(0x401), renderer::shared_textures.end());
    EXPECT_NE(renderer::find_shared_texture(0x402), renderer::shared_textures.end());
}

TEST_F(texture_packs, missing_files_read_as_empty_and_unpaired_images_register_nothing)
{
    test_support::capture_log log;
    const fixtures::nut_texture nut = fixtures::make_nut(0x500, fixtures::dds_red_green_4x4());
    fixtures::tdp_writer pack;
    pack.file("x.nfh", nut.header)
        .file("lonely.img", nut.dds)       // no image header before it
        .file("gone.pih")                  // missing: an empty image header
        .file("gone.img")                  // missing: an empty image, paired with gone.pih
        .file("x.pih", nut.image_header)
        .file("x.img", nut.dds);
    add_pack("gaps.tdp", pack);
    load_tdp("gaps.tdp");

    EXPECT_TRUE(log.contains("texture pack gaps.tdp: no image header for lonely.img\n")) << log.text();
    // Only the complete texture is stored, and it paired with its own image header.
    ASSERT_EQ(renderer::shared_textures.size(), 1u);
    EXPECT_GE(renderer::get_shared_texture(0x500).get_handle(), 0);

    load_tdp("missing.tdp");
    EXPECT_EQ(renderer::shared_textures.size(), 1u);
}

} // namespace
