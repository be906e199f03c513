/*
 * Checks the texture and paint writers: sample DDS images, textures wrapped in a header, the lists
 * that split them into parts, material files and colour packs. The two DDS samples come first
 * because the later tests wrap, split and pack the same images and compare the results with them
 * byte for byte. Material files are read by following their offset tables, and packs by splitting
 * them back into chunks.
 */
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/mate_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/fixtures/tdp_writer.h"
#include "tests/fixtures_check/model_read_back.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace fixtures;
using namespace fixture_checks;

namespace {

std::string fixture_data(const std::string &name)
{
    // Two levels are removed from the configured path before fixtures/data is added, so /t/a/b
    // leads to /t/fixtures/data.
    const auto folder = std::filesystem::path(KESTRUNE_TEST_DATA).parent_path().parent_path() / "fixtures" / "data";
    return test_support::read_file((folder / name).string());
}

TEST(writer_dds_samples, compiled_copies_match_the_files_imagemagick_made)
{
    const std::string rg = dds_red_green_4x4(), blue = dds_blue_8x8_dxt1();
    EXPECT_EQ(rg, fixture_data("red_green_4x4.dds"));
    EXPECT_EQ(blue, fixture_data("blue_8x8_dxt1.dds"));

    for (const std::string *d : {&rg, &blue}) {
        EXPECT_EQ(d->substr(0, 4), "DDS ");
        EXPECT_EQ(u32_le_at(*d, 4), 124u);
        // Only these two flag bits are required, and other bits may be set as well.
        EXPECT_EQ(u32_le_at(*d, 8) & 0x1001u, 0x1001u);
        EXPECT_EQ(u32_le_at(*d, 28), 1u); // one level
    }
    EXPECT_EQ(u32_le_at(rg, 12), 4u);
    EXPECT_EQ(u32_le_at(rg, 16), 4u);
    EXPECT_EQ(u32_le_at(rg, 88), 32u);
    EXPECT_EQ(u32_le_at(rg, 92), 0x00FF0000u);
    // 4 bytes of magic and 124 of header make 128, followed by 16 pixels of 4 bytes, 192 in all.
    // The check is an ASSERT because the pixel reads below rely on that size.
    ASSERT_EQ(rg.size(), 128u + 4 * 4 * 4);
    EXPECT_EQ(u32_le_at(rg, 128), 0xFFFF0000u);      // B, G, R, A of a red pixel
    EXPECT_EQ(u32_le_at(rg, 128 + 8), 0xFF00FF00u);  // third pixel of the row: green

    EXPECT_EQ(u32_le_at(blue, 80) & 0x4u, 0x4u);
    EXPECT_EQ(blue.substr(84, 4), "DXT1");
    EXPECT_EQ(u32_le_at(blue, 12), 8u);
    // DXT1 stores each 4x4 block in 8 bytes, and an 8x8 image has four blocks.
    EXPECT_EQ(blue.size(), 128u + 4 * 8);
}

TEST(writer_nut, id_and_dds_part_sit_after_the_header_size_at_48)
{
    // Varying the header size shows that the later positions move with the stored value. With 52
    // the header ends right after the size field itself.
    for (uint32_t h : {64u, 52u, 128u}) {
        const std::string blob = make_nut(0x12345678, dds_red_green_4x4(), h).blob();
        EXPECT_EQ(blob.substr(0, 4), "NTXR");
        EXPECT_EQ(u32_le_at(blob, 48), h);
        EXPECT_EQ(u32_le_at(blob, h + 8), 0x12345678u);
        // The substring runs to the end of the blob, so stray bytes after the image would fail
        // too.
        EXPECT_EQ(blob.substr(h + 16), dds_red_green_4x4());
    }
}

TEST(writer_tdp, list_names_the_three_parts_whose_join_is_the_blob)
{
    const nut_texture one = make_nut(1, dds_red_green_4x4()), two = make_nut(2, dds_blue_8x8_dxt1());
    tdp_writer w;
    // Passing false leaves out the nfh line of tex/b, which then has only its pih and img parts.
    w.texture("tex/a", one).texture("tex/b", two, false).file("tex/readme.txt", "x");
    EXPECT_EQ(w.list().substr(0, 26), "tex/a.nfh\t64\r\ntex/a.pih\t16");
    EXPECT_EQ(text_list_entries(w.list()),
              (std::vector<std::string>{"tex/a.nfh", "tex/a.pih", "tex/a.img", "tex/b.pih", "tex/b.img",
                                        "tex/readme.txt"}));
    const auto &files = w.files();
    ASSERT_EQ(files.size(), 6u);
    EXPECT_EQ(files[0].second + files[1].second + files[2].second, one.blob());
    // The second texture reuses the header part of the first. That works because both headers are
    // the same 64 bytes, while the id, at header size + 8, lies in the 16-byte pih part.
    EXPECT_EQ(files[0].second + files[3].second + files[4].second, two.blob());

    // Raw text for lines a reader runs together.
    text_list_writer raw;
    // An entry's name runs up to a tab, so the tabless first line is swallowed into the name of
    // the next entry. The trailing text has no tab after it and yields no entry.
    raw.raw("no tab\r\n").entry("img").raw("trailing");
    EXPECT_EQ(text_list_entries(raw.text()), (std::vector<std::string>{"no tab\r\nimg"}));
}

TEST(writer_mate, header_tables_and_parameter_records_sit_at_their_offsets)
{
    mate_writer w;
    w.material({{"NU_ACE_vSpecularParam", {1, 2, 3, 4}}, {"NU_ACE_vIBLParam", {5, 6, 7, 8}}}, {77});
    w.material({{"NU_ACE_vRimLightMtr", {9, 10, 11, 12}}});
    w.slot(0, 0).slot(1, 1).slot(2, 0).range(0, 3).range(2, 1);
    const std::string b = w.bytes();

    EXPECT_EQ(b.substr(0, 4), "MATE");
    EXPECT_EQ(u16_le_at(b, 4), 2u);
    EXPECT_EQ(u16_le_at(b, 6), 3u);
    EXPECT_EQ(u32_le_at(b, 8), 2u);
    const size_t slots = u32_le_at(b, 16), ranges = u32_le_at(b, 20);
    // Slot records are 16 bytes apart, and the two arguments of slot() are stored as consecutive
    // 16-bit values.
    EXPECT_EQ(u16_le_at(b, slots + 16), 1u);
    EXPECT_EQ(u16_le_at(b, slots + 16 + 2), 1u);
    EXPECT_EQ(u16_le_at(b, slots + 32), 2u);
    EXPECT_EQ(u16_le_at(b, slots + 32 + 2), 0u);
    EXPECT_EQ(u32_le_at(b, ranges), 0x00000003u);
    // Ranges are 8 bytes apart. The first argument is in the high half and the second in the low
    // half, so range(2, 1) reads as 0x00020001.
    EXPECT_EQ(u32_le_at(b, ranges + 8), 0x00020001u);

    const size_t m0 = u32_le_at(b, u32_le_at(b, 12));
    EXPECT_EQ(u16_le_at(b, m0 + 10), 1u);
    EXPECT_EQ(u32_le_at(b, m0 + 32), 77u);
    // A material has 32 fixed bytes, then 24 bytes for each texture, then parameter records. With
    // one texture the first parameter is at +56, and the first record here is 32 bytes long.
    const size_t p0 = m0 + 32 + 24, p1 = p0 + 32;
    EXPECT_NE(u32_le_at(b, p0), 0u);
    EXPECT_EQ(c_string_at(b, u32_le_at(b, p0 + 4)), "NU_ACE_vSpecularParam");
    EXPECT_EQ(f32_le_at(b, p0 + 16), 1.0f);
    EXPECT_EQ(f32_le_at(b, p0 + 28), 4.0f);
    // The first word of a record is non-zero when another one follows and zero in the last, which
    // also holds for the single parameter of the second material.
    EXPECT_EQ(u32_le_at(b, p1), 0u);
    EXPECT_EQ(c_string_at(b, u32_le_at(b, p1 + 4)), "NU_ACE_vIBLParam");
    EXPECT_EQ(f32_le_at(b, p1 + 16), 5.0f);

    // Entries of the material table are 16 bytes apart and begin with the material's offset.
    const size_t m1 = u32_le_at(b, u32_le_at(b, 12) + 16);
    EXPECT_EQ(u16_le_at(b, m1 + 10), 0u);
    EXPECT_EQ(u32_le_at(b, m1 + 32), 0u);
    EXPECT_EQ(c_string_at(b, u32_le_at(b, m1 + 32 + 4)), "NU_ACE_vRimLightMtr");
    // Without textures the parameter starts at +32, and its fourth value lies 28 bytes into the
    // record.
    EXPECT_EQ(f32_le_at(b, m1 + 32 + 28), 12.0f);
}

TEST(writer_colour_pack, holds_dds_chunks_then_mate_chunks)
{
    const std::string mate = mate_writer().material({{"x", {}}}).bytes();
    const std::string pack = colour_pack({dds_red_green_4x4(), dds_blue_8x8_dxt1()}, {mate});
    // Comparing the complete chunk list proves the order and also that no chunk was added or
    // altered.
    EXPECT_EQ(root_chunks(pack), (std::vector<std::string>{dds_red_green_4x4(), dds_blue_8x8_dxt1(), mate}));
}

} // namespace
