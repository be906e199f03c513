/*
 * Checks the complete set of files generated for a synthetic model, following the references
 * between them as a loader would. The model id's prefix picks the folder, list files name the
 * texture parts, and joining those parts gives a texture whose id the mesh materials must repeat.
 * The model pack is then opened chunk by chunk to compare mesh, skeleton and animations with the
 * constants in the synthetic namespace.
 */
#include "tests/fixtures/half_float.h"
#include "tests/fixtures/synthetic_model.h"
#include "tests/fixtures_check/model_read_back.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace fixture_checks;

namespace {

TEST(writer_synthetic_model, model_id_prefixes_choose_the_folder)
{
    // The rows with an empty folder cover an unlisted one-letter prefix, an unlisted two-letter
    // prefix, an id without an underscore and an id of a single letter.
    const std::pair<const char *, const char *> rows[] = {
        {"d_x", "model_id/mech/airp/"}, {"o_x", "model_id/mech/airp/"}, {"r_x", "model_id/mech/airp/"},
        {"c_x", "model_id/mech/arms/"}, {"f_x", "model_id/mech/arms/"}, {"s_x", "model_id/mech/arms/"},
        {"p_x", "model_id/mech/plyr/"}, {"k_x", "model_id/mech/weap/"}, {"w_x", "model_id/mech/weap/"},
        {"cc_x", "model_id/demo/char/"}, {"bg_x", "model_id/demo/evbg/"}, {"ic_x", "model_id/demo/itec/"},
        {"ig_x", "model_id/demo/iteg/"}, {"x_y", ""}, {"ab_c", ""}, {"abc", ""}, {"p", ""},
    };
    for (const auto &[id, folder] : rows)
        EXPECT_EQ(model_id_folder(id), folder) << id;
    // The id appears twice, as a folder and as the stem of the file name.
    EXPECT_EQ(model_id_base("f_abc"), "model_id/mech/arms/f_abc/f_abc");
}

TEST(writer_synthetic_model, every_file_is_present_and_every_name_it_uses_resolves)
{
    const auto files = synthetic_model_files("p_kstr");
    const std::string b = "model_id/mech/plyr/p_kstr/p_kstr", t = "model_id/tdb/mech/plyr/p_kstr/00/p_kstr_00";
    std::vector<std::string> names;
    for (const auto &f : files)
        names.push_back(f.first);
    // The whole list is compared, so an extra file fails the test just as a missing one does.
    EXPECT_EQ(names, (std::vector<std::string>{b + ".fhm", b + "_com.lst", b + "_pcol00.fhm", b + "_t01.tdp",
                                               t + ".nfh", t + "_dif.img", t + "_dif.pih"}));

    EXPECT_EQ(text_list_entries(files.at(b + "_com.lst")), std::vector<std::string>{b + ".fhm"});
    const auto tdp = text_list_entries(files.at(b + "_t01.tdp"));
    // The order matters here: the parts are joined as listed, with the pih before the img,
    // although the name list above has them the other way round.
    ASSERT_EQ(tdp, (std::vector<std::string>{t + ".nfh", t + "_dif.pih", t + "_dif.img"}));
    const std::string blob = files.at(tdp[0]) + files.at(tdp[1]) + files.at(tdp[2]);
    // The value at 48 is the size of the texture header. The id is found 8 bytes past that header
    // and the DDS data 16 bytes past it.
    const uint32_t h = u32_le_at(blob, 48);
    EXPECT_EQ(u32_le_at(blob, h + 8), synthetic::texture_id);
    EXPECT_EQ(blob.substr(h + 16, 4), "DDS ");

    const auto paint = root_chunks(files.at(b + "_pcol00.fhm"));
    ASSERT_EQ(paint.size(), 3u);
    EXPECT_EQ(paint[0].substr(0, 4), "DDS ");
    EXPECT_EQ(paint[1].substr(0, 4), "DDS ");
    EXPECT_EQ(paint[2].substr(0, 4), "MATE");
}

TEST(writer_synthetic_model, model_pack_holds_mesh_skeleton_and_animations)
{
    const auto files = synthetic_model_files("w_kstr");
    const auto chunks = root_chunks(files.at("model_id/mech/weap/w_kstr/w_kstr.fhm"));
    ASSERT_EQ(chunks.size(), 3u);
    const std::string &ndxr = chunks[0], &mnt = chunks[1], &mop2 = chunks[2];
    EXPECT_EQ(ndxr.substr(0, 4), "NDXR");
    EXPECT_EQ(mnt.substr(0, 4), std::string("MNT\0", 4));
    EXPECT_EQ(mop2.substr(0, 4), "MOP2");

    // Two objects, one polygon each, 0x1107, textured with the pack's texture id.
    EXPECT_EQ(u16_le_at(ndxr, 10), 2u);
    EXPECT_EQ(f32_le_at(ndxr, 44), 2.0f);
    int vertices = 0;
    // Object records are 48 bytes each and start at 48, so the loop visits 48 and 96.
    for (size_t object = 48; object < 144; object += 48) {
        const size_t polygon = u32_le_at(ndxr, object + 44);
        EXPECT_EQ(u16_le_at(ndxr, polygon + 14), 0x1107u);
        vertices += u16_le_at(ndxr, polygon + 12);
        // Two offsets are followed: the polygon's field at +16 leads to its material, which holds
        // the texture id at +32.
        EXPECT_EQ(u32_le_at(ndxr, u32_le_at(ndxr, polygon + 16) + 32), synthetic::texture_id);
    }
    EXPECT_EQ(vertices, synthetic::vertex_count);
    EXPECT_EQ(static_cast<int16_t>(u16_le_at(ndxr, 96 + 40)), 1); // the wing hangs on bone 1
    // The vertices come after the first 48 bytes and two areas whose sizes stand at 16 and 20.
    const size_t vertex_area = 48 + u32_le_at(ndxr, 16) + u32_le_at(ndxr, 20);
    EXPECT_EQ(f32_le_at(ndxr, vertex_area), -1.0f);
    // The position takes three floats, 12 bytes. The normal is stored in 2-byte half floats, so
    // its third component is 4 bytes further on.
    EXPECT_EQ(u16_le_at(ndxr, vertex_area + 12 + 4), half_from_float(1.0f)); // normal z

    EXPECT_EQ(u32_le_at(mnt, 12), 2u);
    // The +5 steps over a first bone name of four letters and its zero byte.
    EXPECT_EQ(c_string_at(mnt, u32_le_at(mnt, 44) + 5), synthetic::bone_names[1]);
    EXPECT_EQ(u32_le_at(mop2, 16), 2u);
    // The name table at 28 holds 4-byte offsets, and the +4 selects the second animation.
    EXPECT_EQ(c_string_at(mop2, u32_le_at(mop2, u32_le_at(mop2, 28) + 4)), synthetic::animation_name);
}

} // namespace
