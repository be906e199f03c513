// Loading and colouring an aircraft on the capturing back end: the bones, mounts, guns,
// engines and wing tips found in its model, the textures and passes of player and other
// models, the paths of a colour scheme's files, decal mods, the bake's GPU work and the
// scene's textures.

#include "renderer/aircraft.h"

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/shader_internal.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/mate_writer.h"
#include "tests/fixtures/tga_writer.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/renderer/aircraft_test_support.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using aircraft_test::model_files;
using aircraft_test::pack_mesh;
using aircraft_test::still;

// The texture a group material of a mesh holds for the semantics; -2 when it holds none.
int texture_handle(fhm_mesh &model, int mesh, const char *semantics, int group = 0)
{
    // The result -2 is kept apart from -1, which is the handle of a texture that is set but empty.
    // Tests rely on the difference to tell "never assigned" from "assigned without an image". An
    // index outside the model's meshes throws from at() instead of reading past the end.
    zuk_scene::material_internal &m = model.meshes.at(static_cast<size_t>(mesh)).mesh.modify_material(group);
    const int idx = m.get_texture_idx(semantics);
    if (idx < 0 || m.textures[static_cast<size_t>(idx)].proxy.empty())
        return -2;
    return m.textures[static_cast<size_t>(idx)].proxy->get_handle();
}

// The sample images differ in width, so the width alone tells which of them reached a slot. Only
// group 0 is looked at, and -1 stands for no texture.
int texture_width(fhm_mesh &model, int mesh, const char *semantics)
{
    zuk_scene::material_internal &m = model.meshes.at(static_cast<size_t>(mesh)).mesh.modify_material(0);
    const int idx = m.get_texture_idx(semantics);
    if (idx < 0 || m.textures[static_cast<size_t>(idx)].proxy.empty())
        return -1;
    return m.textures[static_cast<size_t>(idx)].proxy->get_width();
}

bool has_pass(fhm_mesh &model, int mesh, const char *pass)
{
    return model.meshes.at(static_cast<size_t>(mesh)).mesh.modify_material(0).get_pass_idx(pass) >= 0;
}

// A null shader name becomes an empty string, so a comparison with a real path simply fails.
const char *default_shader(fhm_mesh &model, int mesh)
{
    zuk_scene::material_internal &m = model.meshes.at(static_cast<size_t>(mesh)).mesh.modify_material(0);
    const char *name = m.get_pass(m.get_pass_idx("default")).shader.get_name();
    return name ? name : "";
}

class aircraft_loading : public aircraft_test::aircraft_fixture {};

TEST_F(aircraft_loading, bones_give_mounts_guns_attitude_indicator_trails_and_engines)
{
    // One row holds the bones a model is served with and the bone numbers expected back. A bone's
    // number is its position in the list of its mesh, starting at 0, so reordering the names
    // changes the expected values.
    struct model_case {
        const char *id;
        std::vector<pack_mesh> meshes;
        std::vector<renderer::aircraft_info::engine> engines;
        std::vector<int> missiles, specials, guns;
        // One entry for each of the six indicator bones, numbered within the second mesh; -1 marks
        // a bone that was not found.
        std::array<int32_t, 6> adi;
        int trail0, trail1;
        std::vector<int> engine_bones;
        float tvc_xy, tvc_y;
    };
    // In "kst1" the guns are bones 5 and 6: "wgnn04" is bone 7 but is not taken, because the
    // numbering breaks at the absent "wgnn03". In the second mesh "adimz" and "adimxz2x" are near
    // misses that must leave -1 in their slots. Its thrust-vectoring ranges stay 0 although the
    // catalogue gives 20 and 10, since it has two nozzles. "kst2" has no second mesh, so all six
    // indicator bones are -1.
    const model_case cases[] = {
        {"kst1",
         {{{"root", "wms1", "wms2a", "ws11", "ws32", "wgnn01", "wgnn02", "wgnn04", "clh2", "clh3", "nzlp1",
            "nzlp2"},
           {}},
          {{"adimx", "adimx2", "adimz1", "adimz", "adimxz", "adimxz2x"}, {}}},
         {{1.5f, 2, 0.8f, 20, 10}, {2.5f, 3, 1.2f, 20, 10}},
         {1, 2}, {3, 4}, {5, 6}, {0, 1, 2, -1, 4, -1}, 8, 9, {10, 11}, 0, 0},
        // An exact "wgnn" wins over a numbered gun; one engine takes "nzlp" and the
        // catalogue's thrust-vectoring ranges; only rows 0 to 4 of a special mount are tried.
        {"kst2",
         {{{"wgnn01", "wgnn", "nzlp", "ws41x", "ws52"}, {}}},
         {{1, 0, 1, 30, 15}},
         {}, {3}, {1}, {-1, -1, -1, -1, -1, -1}, -1, -1, {2}, 30 * 3.1415927f / 180, 15 * 3.1415927f / 180},
    };
    for (const model_case &c : cases) {
        SCOPED_TRACE(c.id);
        // The engines go into the catalogue before the load, because the engine records are filled
        // from it while loading.
        catalogue_entry(c.id).engines = c.engines;
        serve(model_files(std::string("p_") + c.id, c.meshes));
        plane = std::make_unique<renderer::aircraft>();
        ASSERT_TRUE(plane->load(c.id, false));
        EXPECT_EQ(plane->name, c.id);

        // Reduces mounts to their bone numbers and checks visibility on the way. The check has to
        // be an EXPECT: the fatal ASSERT macros return without a value and would not compile in a
        // lambda that returns a vector.
        auto bones = [](const std::vector<renderer::aircraft::mount> &mounts) {
            std::vector<int> out;
            for (const auto &m : mounts) {
                EXPECT_TRUE(m.visible);
                out.push_back(m.bone);
            }
            return out;
        };
        EXPECT_EQ(bones(plane->missile_mounts), c.missiles);
        EXPECT_EQ(bones(plane->special_mounts), c.specials);
        std::vector<int> guns;
        for (const auto &g : plane->guns) {
            guns.push_back(g.bone);
            EXPECT_EQ(g.particle.age, 0);
        }
        EXPECT_EQ(guns, c.guns);
        EXPECT_EQ(plane->adi_bones, c.adi);
        EXPECT_EQ(plane->trails[0].bone, c.trail0);
        EXPECT_EQ(plane->trails[1].bone, c.trail1);

        // The sizes are compared fatally because the loop indexes the records by the expected
        // count.
        ASSERT_EQ(plane->engine_records.size(), c.engine_bones.size());
        for (size_t e = 0; e < c.engine_bones.size(); ++e) {
            const renderer::engine_record &r = plane->engine_records[e];
            EXPECT_EQ(r.bone, c.engine_bones[e]);
            // Nozzles and catalogue engines are paired by position: in "kst1" bone 10 takes radius
            // 1.5 and bone 11 takes 2.5.
            EXPECT_EQ(r.p1, c.engines[e].radius);
            EXPECT_EQ(r.p2, c.engines[e].dist);
            EXPECT_EQ(r.p3, c.engines[e].yscale);
            EXPECT_EQ(r.left, zuk_math::vec3(0, 0, -1));
            EXPECT_EQ(r.right, zuk_math::vec3(0, 0, -1));
            EXPECT_EQ(r.rotation, zuk_math::quat());
            EXPECT_EQ(r.time, 0);
        }
        // The ranges are given in degrees and kept in radians, 30 becoming about 0.524. The
        // comparison allows a few units in the last place, as the conversion may round
        // differently.
        EXPECT_FLOAT_EQ(plane->tvc_xy, c.tvc_xy);
        EXPECT_FLOAT_EQ(plane->tvc_y, c.tvc_y);
    }
}

TEST_F(aircraft_loading, player_and_other_models_get_their_textures_passes_and_flags)
{
    // Four identical meshes, so that the extra mesh at index 3 exists and meshes 1 and 2 can show
    // that nothing else is touched.
    const std::vector<pack_mesh> four = {{{"root"}, {}}, {{"root"}, {}}, {{"root"}, {}}, {{"root"}, {}}};
    catalogue_entry("f14d");
    catalogue_entry("av8b").camera_offset[1] = 2.5f;
    serve(model_files("p_f14d", four));
    serve(model_files("p_av8b", four));
    const std::string plyr = "model_id/tdb/mech/plyr/";
    // The ambient image is 4 wide and the normal image 8, so the widths checked below also catch
    // the two being swapped.
    served.add(plyr + "p_f14d/00/p_f14d_00_amb.img", fixtures::dds_red_green_4x4());
    served.add(plyr + "p_f14d/00/p_f14d_00_nor.img", fixtures::dds_blue_8x8_dxt1());

    // Another plane's model: the 1 x 1 defaults on the body only, no shadow caster.
    ASSERT_TRUE(plane->load("f14d", false));
    EXPECT_TRUE(served.was_asked("model_id/mech/plyr/p_f14d/p_f14d_com.lst"));
    // The image is served and would be found; it is the player argument of load that keeps it from
    // being asked for.
    EXPECT_FALSE(served.was_asked(plyr + "p_f14d/00/p_f14d_00_amb.img"));
    EXPECT_EQ(texture_handle(plane->model, 0, "ambient"), renderer::get_white_texture().get_handle());
    EXPECT_EQ(texture_handle(plane->model, 0, "normal"), renderer::get_flat_normal_texture().get_handle());
    EXPECT_EQ(texture_handle(plane->model, 3, "ambient"), -2);
    EXPECT_FALSE(has_pass(plane->model, 0, "caster"));
    EXPECT_EQ(plane->extra_mesh, 3);
    EXPECT_FALSE(plane->limited_flaps);

    // The player's: its own ambient and normal images on the body and the extra mesh, and
    // the caster pass culling clockwise fronts.
    plane = std::make_unique<renderer::aircraft>();
    ASSERT_TRUE(plane->load("f14d", true));
    // Mesh 0 is the body and mesh 3 the extra mesh; for the player's plane both get the same
    // textures and passes.
    for (int mesh : {0, 3}) {
        SCOPED_TRACE(mesh);
        EXPECT_EQ(texture_width(plane->model, mesh, "ambient"), 4);
        EXPECT_EQ(texture_width(plane->model, mesh, "normal"), 8);
        ASSERT_TRUE(has_pass(plane->model, mesh, "caster"));
        zuk_scene::material_internal &m = plane->model.meshes[static_cast<size_t>(mesh)].mesh.modify_material(0);
        const auto &caster = m.get_pass(m.get_pass_idx("caster"));
        EXPECT_STREQ(caster.shader.get_name(), "shaders/caster.nsh");
        EXPECT_EQ(caster.cull, 1);
        EXPECT_EQ(caster.cull_mode, zuk_render::cull_order::cw);
    }
    EXPECT_FALSE(has_pass(plane->model, 1, "caster"));

    // "av8b": no extra mesh, half flaps; the camera offset comes from the catalogue.
    plane = std::make_unique<renderer::aircraft>();
    ASSERT_TRUE(plane->load("av8b", true));
    // With -1 there is no extra mesh, so mesh 3 must stay bare even though this model has one at
    // that index.
    EXPECT_EQ(plane->extra_mesh, -1);
    EXPECT_TRUE(plane->limited_flaps);
    EXPECT_EQ(plane->camera_offset, zuk_math::vec3(0, 2.5f, 0));
    EXPECT_TRUE(has_pass(plane->model, 0, "caster"));
    EXPECT_FALSE(has_pass(plane->model, 3, "caster"));
    EXPECT_EQ(texture_handle(plane->model, 3, "ambient"), -2);
    for (const char *id : {"f22a", "m21b"}) {
        catalogue_entry(id);
        renderer::aircraft flaps;
        // No model is served for these two ids, so the result of load is ignored: the flap flag is
        // set before the model is looked for, and that is all this loop needs.
        flaps.load(id, false);
        EXPECT_TRUE(flaps.limited_flaps) << id;
    }
}

TEST_F(aircraft_loading, an_unknown_id_changes_nothing_and_a_missing_model_fails_after_setting_up)
{
    // An id missing from the catalogue is refused before anything is written or read: the name
    // stays empty, the extra mesh keeps its initial 0 and no resource is asked for. Colouring a
    // plane that was never loaded is refused as well.
    EXPECT_FALSE(plane->load("zzzz", true));
    EXPECT_TRUE(plane->name.empty());
    EXPECT_EQ(plane->extra_mesh, 0);
    EXPECT_TRUE(served.asked.empty());
    EXPECT_FALSE(plane->set_color(0, true));

    // Here the id is known but no model is served. Load has already taken the name and camera
    // offset when it fails, so a false result does not mean an untouched object.
    catalogue_entry("kst0").camera_offset[0] = 1;
    test_support::capture_log log;
    EXPECT_FALSE(plane->load("kst0", false));
    EXPECT_TRUE(log.contains("p_kst0")) << log.text();
    EXPECT_EQ(plane->name, "kst0");
    EXPECT_EQ(plane->camera_offset, zuk_math::vec3(1, 0, 0));
    EXPECT_TRUE(plane->model.meshes.empty());
}

TEST_F(aircraft_loading, wing_tips_are_taken_at_both_ends_of_the_sweep_and_rudders_rest_half_way)
{
    fixtures::mop2_animation sweep;
    sweep.name = "vwgn";
    // Keys are the bone's local position: it swings back from (1, 0, 0) to (1, 0, -3).
    sweep.position(1, {1, 0, 0, 1, 0, -1.5f, 1, 0, -3});
    const std::vector<pack_mesh> swept = {{{"root", "clh2"}, {sweep, still("rudl"), still("rudn")}}};
    const std::vector<pack_mesh> fixed = {{{"root", "clh2"}, {still("rudr")}}};
    catalogue_entry("kstw");
    catalogue_entry("kstf");
    serve(model_files("p_kstw", swept));
    serve(model_files("p_kstf", fixed));

    ASSERT_TRUE(plane->load("kstw", false));
    EXPECT_EQ(plane->wingtip_forward, zuk_math::vec3(1, 0, 0));
    EXPECT_EQ(plane->wingtip_back, zuk_math::vec3(1, 0, -3));
    // Measuring the tips moves the sweep to its end and back, so the animation must be found at
    // its start again afterwards; otherwise the plane would appear with its wings swept.
    EXPECT_EQ(aircraft_test::anim_time(plane->model, 0, "vwgn"), 0u);
    EXPECT_EQ(aircraft_test::anim_time(plane->model, 0, "rudl"), 16u);
    EXPECT_EQ(aircraft_test::anim_time(plane->model, 0, "rudn"), 16u);

    plane = std::make_unique<renderer::aircraft>();
    ASSERT_TRUE(plane->load("kstf", false));
    EXPECT_EQ(plane->wingtip_forward, zuk_math::vec3(1, 0, 0));
    // Without a "vwgn" animation there is only one position to read, and both tips take it.
    EXPECT_EQ(plane->wingtip_back, plane->wingtip_forward);
    EXPECT_EQ(aircraft_test::anim_time(plane->model, 0, "rudr"), 16u);
}

// ---- colours ------------------------------------------------------------------------------

class aircraft_colours : public aircraft_test::aircraft_fixture {
protected:
    void SetUp() override
    {
        aircraft_fixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before its state is used.
        if (HasFatalFailure())
            return;
        // Only the model is served. Each test adds the colour files it needs, and what it does not
        // add counts as missing.
        serve(model_files("p_f14d", {{{"root"}, {}}, {{"root"}, {}}, {{"root"}, {}}, {{"root"}, {}}}));
    }

    // A colour pack with the two sample textures and `records` MATE chunks, record k painting
    // group 0 with a specular value of k.
    static std::string colour_pack(int records)
    {
        std::vector<std::string> chunks;
        for (int k = 0; k < records; ++k) {
            fixtures::mate_writer mate;
            // The record's number is stored as its specular value, so a test can read back from a
            // mesh which record painted it.
            mate.material({{"NU_ACE_vSpecularParam", {static_cast<float>(k), 0, 0, 0}}});
            mate.slot(0, 0).range(0, 1);
            chunks.push_back(mate.bytes());
        }
        // The order of the textures matters: the first is the base that gets baked, the second the
        // specular. Their widths of 4 and 8 tell them apart later.
        return fixtures::colour_pack({fixtures::dds_red_green_4x4(), fixtures::dds_blue_8x8_dxt1()}, chunks);
    }

    // The names asked for that hold `piece`, in order.
    std::vector<std::string> asked_with(const std::string &piece) const
    {
        std::vector<std::string> out;
        // Order and repeats are kept, so a test can compare the whole sequence of requests and
        // notice a file that is asked for twice.
        for (const std::string &n : served.asked)
            if (n.find(piece) != std::string::npos)
                out.push_back(n);
        return out;
    }
};

TEST_F(aircraft_colours, scheme_files_are_named_by_paint_set_player_and_detail)
{
    struct path_case {
        bool player;
        bool pack;
        std::vector<std::string> asked;
    };
    const std::string packs = "model_id/mech/plyr/p_f14d/p_f14d_pcol";
    const std::string plyr = "model_id/tdb/mech/plyr/p_f14d/";
    const std::string airp = "model_id/tdb/mech/airp/d_f14d/";
    const path_case cases[] = {
        {true, false,
         {packs + "07.fhm", plyr + "07/p_f14d_07_col.img", plyr + "coledit07/p_f14d_07_mkx.img",
          plyr + "coledit07/p_f14d_07_mky.img", plyr + "07/p_f14d_07_spe.img"}},
        {false, false,
         {packs + "07.fhm", airp + "07/d_f14d_07_l_col.img", airp + "coledit07/d_f14d_07_l_mkx.img",
          airp + "coledit07/d_f14d_07_l_mky.img", airp + "07/d_f14d_07_l_spe.img"}},
        // With a colour pack the textures come from it and its mask pack, for every model.
        {false, true, {packs + "07.fhm", "model_id/mech/plyr/p_f14d/p_f14d_pcoledit07.fhm"}},
    };
    // Colour index 1 selects the second paint set, 7, and it is the paint set, not the index, that
    // appears in the file names as "07".
    catalogue_entry("f14d", {3, 7});
    for (const path_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "player " << c.player << ", pack " << c.pack);
        // A served file stays served for the cases that follow, so the case with the pack has to
        // come last. In the first two cases none of the listed files exists, and set_color is
        // still expected to succeed.
        if (c.pack)
            served.add(packs + "07.fhm", colour_pack(1));
        plane = std::make_unique<renderer::aircraft>();
        ASSERT_TRUE(plane->load("f14d", c.player));
        served.asked.clear();
        test_support::capture_log log;
        ASSERT_TRUE(plane->set_color(1, c.player));
        // Filtering by the id leaves out requests that belong to no scheme, such as shaders.
        std::vector<std::string> asked = asked_with("f14d");
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(aircraft_colours, a_colour_pack_paints_body_and_extra_mesh_and_gives_base_and_specular)
{
    // Three records, of which the body takes 0 and the extra mesh 2. Record 1 goes to neither, so
    // taking the next record instead would show as a specular value of 1.
    served.add("model_id/mech/plyr/p_f14d/p_f14d_pcol00.fhm", colour_pack(3));
    catalogue_entry("f14d");
    ASSERT_TRUE(plane->load("f14d", true));
    ASSERT_TRUE(plane->set_color(0, true));

    for (int mesh : {0, 3}) {
        SCOPED_TRACE(mesh);
        // The bake of the 4 x 4 base, the pack's 8 x 8 second texture as specular.
        EXPECT_EQ(texture_width(plane->model, mesh, "diffuse"), 4);
        EXPECT_EQ(texture_width(plane->model, mesh, "specular"), 8);
        EXPECT_EQ(texture_handle(plane->model, mesh, "shadows"), renderer::get_white_texture().get_handle());
        EXPECT_STREQ(default_shader(plane->model, mesh), "shaders/player_plane.nsh");
    }
    // Record 0 on the body, record 2 on the extra mesh: the specular row of group 0.
    EXPECT_EQ(plane->model.meshes[0].params.at(0).x, 0.0f);
    EXPECT_EQ(plane->model.meshes[3].params.at(0).x, 2.0f);
    // Mesh 1 lies between the two painted meshes and must keep its own shader and get no diffuse.
    EXPECT_EQ(texture_handle(plane->model, 1, "diffuse"), -2);
    EXPECT_STRNE(default_shader(plane->model, 1), "shaders/player_plane.nsh");
}

TEST_F(aircraft_colours, indices_outside_the_colours_are_refused_without_a_trace)
{
    renderer::aircraft_info &info = catalogue_entry("f14d", {0, 1});
    // Two paint sets and one mod give the valid indices 0 to 2, which makes 3 the first one
    // outside.
    info.decals.push_back({"mod", 0, {}, "decals/none.zip", "", ""});
    ASSERT_TRUE(plane->load("f14d", false));
    served.asked.clear();
    // The smallest int is written as a subtraction because the literal 2147483648 does not fit an
    // int. Both extremes are tried so that arithmetic on the index cannot wrap into the valid
    // range unnoticed.
    for (int index : {-1, -2147483647 - 1, 3, 2147483647}) {
        EXPECT_FALSE(plane->set_color(index, false)) << index;
        EXPECT_TRUE(served.asked.empty()) << index;
    }
    EXPECT_EQ(texture_handle(plane->model, 0, "diffuse"), -2);
    // The last valid index is the mod. Its zip is not served, yet the colour is accepted: a
    // missing decal is no reason to refuse.
    EXPECT_TRUE(plane->set_color(2, false));
}

TEST_F(aircraft_colours, a_decal_mod_takes_its_base_scheme_files_and_its_own_colours_and_images)
{
    // Red decal, translucent green specular decal, both 2 x 2.
    auto tga = [](uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
        // The header comes from the fixture and four pixels are appended by hand. A TGA stores
        // blue first, hence the order of the parameters.
        std::string bytes = fixtures::tga_image(2, 2, 2, 32, 8).bytes();
        for (int i = 0; i < 4; ++i)
            bytes += std::string{char(b), char(g), char(r), char(a)};
        return bytes;
    };
    fixtures::zip_writer zip;
    zip.add_stored("decal.tga", tga(0, 0, 255, 255));
    zip.add_stored("shine.tga", tga(0, 255, 0, 128));
    served.add("decals/camo.zip", zip.bytes());
    served.add("model_id/mech/plyr/p_f14d/p_f14d_pcol09.fhm", colour_pack(1));

    renderer::aircraft_info &info = catalogue_entry("f14d", {4, 5, 9});
    renderer::decal_mod mod;
    mod.name = "camo";
    // The base is an index into the paint sets, not a set number: 2 picks 9 out of 4, 5 and 9, so
    // the pack asked for is "pcol09".
    mod.base = 2;
    for (uint8_t k = 0; k < 6; ++k)
        mod.colors[k] = {static_cast<uint8_t>(10 * k), 51, 255};
    mod.path = "decals/camo.zip";
    mod.image = "decal.tga";
    mod.specular = "shine.tga";
    info.decals.push_back(mod);

    ASSERT_TRUE(plane->load("f14d", true));
    // Holding the shader here lets its uploads be picked out of the recorded calls further down.
    const zuk_scene::shader_internal camo("shaders/plane_camo.nsh");
    ASSERT_FALSE(camo.empty());
    served.asked.clear();
    api.clear_calls();
    // Mods are numbered after the paint sets: with three sets, index 3 is the first mod.
    ASSERT_TRUE(plane->set_color(3, true));

    EXPECT_TRUE(served.was_asked("model_id/mech/plyr/p_f14d/p_f14d_pcol09.fhm"));
    // The mask pack is named "pcoledit09" and so does not match "pcol0"; the count covers the
    // colour packs alone.
    EXPECT_EQ(asked_with("pcol0").size(), 1u) << "only the base scheme's pack";
    // Two bakes: the specular with the mod's specular decal, then the diffuse.
    EXPECT_EQ(api.count("create_target"), 2);
    // The diffuse is baked after the specular, so the last upload of the colours belongs to it and
    // is the one compared.
    const std::vector<std::vector<float>> colours = uploads(camo, "colors");
    ASSERT_FALSE(colours.empty());
    std::vector<float> want;
    // For k = 5 the four floats are 50 / 255, 0.2, 1 and 1. The mod gives three channels and the
    // fourth is filled with 1.
    for (uint8_t k = 0; k < 6; ++k)
        for (float v : {10.0f * k / 255.0f, 51 / 255.0f, 1.0f, 1.0f})
            want.push_back(v);
    ASSERT_EQ(colours.back().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(colours.back()[i], want[i], 1e-6f) << i;
    // The decal images were read from the zip: textures of red and of green pixels.
    int decals = 0;
    // The 2 x 2 size picks out the decals, as the other images here are 4 x 4 or 8 x 8 and the
    // defaults 1 x 1. The argument count is tested before the arguments are read.
    for (const test_support::render_call &call : api.calls)
        if (call.name == "create_texture" && call.args.size() >= 3 && call.args[1] == 2 && call.args[2] == 2 &&
            call.data.size() >= 4)
            ++decals;
    EXPECT_EQ(decals, 2);
    EXPECT_EQ(texture_width(plane->model, 0, "specular"), 8) << "the specular bake keeps the base's size";
}

// ---- the bake on the capturing back end ---------------------------------------------------

TEST_F(aircraft_colours, a_bake_draws_one_quad_into_a_target_of_the_base_size_and_gives_everything_back)
{
    zuk_scene::texture_internal base;
    // 8 x 4 pixels of four bytes. The base is not square, so a width and height that change places
    // would be noticed.
    const std::vector<uint8_t> pixels(8 * 4 * 4, 0x80);
    ASSERT_TRUE(base.build(pixels.data(), 8, 4, zuk_render::texture_format::color_rgba));
    renderer::aircraft::camo_material camo;
    camo.set_base(base);
    camo.set_colors({renderer::rgb{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {51, 102, 153}});
    ASSERT_EQ(camo.colors.size(), 6u);
    // Bytes are divided by 255: 51, 102 and 153 become 0.2, 0.4 and 0.6, with an alpha of 1 added.
    EXPECT_EQ(camo.colors[5], zuk_math::vec4(0.2f, 0.4f, 0.6f, 1));

    // A reference to the global state, so the same variable shows after the bake whether the
    // values set here were put back.
    zuk_render::viewport_state &viewport = zuk_render::get_current_state().viewport;
    viewport.x = 3;
    viewport.width = 640;
    viewport.height = 480;
    api.clear_calls();
    const int alive = api.alive_count();
    zuk_scene::texture_internal baked = renderer::aircraft::bake_camo(camo);

    ASSERT_FALSE(baked.empty());
    EXPECT_EQ(baked.get_width(), 8);
    EXPECT_EQ(baked.get_height(), 4);
    const test_support::render_call *target = api.last("create_target");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->args[1], 8);
    EXPECT_EQ(target->args[2], 4);
    EXPECT_EQ(target->args[3], 1) << "one sample";
    ASSERT_EQ(target->args.size(), 8u);
    // The texture attached to the target is the very one handed back, so the result needs no
    // further copy.
    EXPECT_EQ(target->args[6], baked.get_handle());
    ASSERT_EQ(api.count("draw"), 1);
    const zuk_render::render_state &drawn = api.last("draw")->state;
    // The state stored with the draw call is what was bound at that moment; the global state has
    // been restored by now and could not show it.
    EXPECT_EQ(drawn.viewport.target, target->args[0]);
    EXPECT_EQ(drawn.viewport.width, 8);
    EXPECT_EQ(drawn.viewport.height, 4);
    EXPECT_EQ(drawn.viewport.x, 0);
    // Four vertices in a strip form two triangles, which together make the quad.
    EXPECT_EQ(drawn.count, 4);
    EXPECT_EQ(drawn.primitive, zuk_render::element_type::triangle_strip);
    EXPECT_EQ(api.count("resolve_target"), 1);
    EXPECT_EQ(api.count("remove_target"), 1);
    EXPECT_EQ(api.count("remove_vertex_buffer"), 1);
    // What stays is the new texture alone (and the shader, held by the material).
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::target), 0);
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::vertex_buffer), 0);
    // The count before the bake was taken with the base already built, so the growth comes from
    // the bake.
    EXPECT_GT(api.alive_count(), alive);
    EXPECT_EQ(viewport.x, 3);
    EXPECT_EQ(viewport.width, 640);
    EXPECT_EQ(viewport.target, -1);
    // Masks and decal the material lacked are the clear 1 x 1 black.
    for (const char *semantics : {"colx", "coly", "decal"}) {
        const int idx = camo.material.get_texture_idx(semantics);
        ASSERT_GE(idx, 0) << semantics;
        EXPECT_EQ(camo.material.textures[static_cast<size_t>(idx)].proxy->get_handle(),
                  renderer::get_black_texture().get_handle())
            << semantics;
    }

    // Without a base nothing is drawn and the result is empty.
    renderer::aircraft::camo_material bare;
    bare.set_base(zuk_scene::texture_internal());
    api.clear_calls();
    EXPECT_TRUE(renderer::aircraft::bake_camo(bare).empty());
    EXPECT_EQ(api.count("draw"), 0);
    EXPECT_EQ(api.count("create_target"), 0);
}

TEST_F(aircraft_colours, a_scheme_without_a_base_image_leaves_the_diffuse_empty)
{
    catalogue_entry("f14d");
    ASSERT_TRUE(plane->load("f14d", false));
    test_support::capture_log log;
    ASSERT_TRUE(plane->set_color(0, false));
    // The slot exists but holds an empty texture, whose handle is -1; -2 would mean that the
    // colouring never reached the diffuse. The scheme is still accepted, and no target is created
    // for it.
    EXPECT_EQ(texture_handle(plane->model, 0, "diffuse"), -1);
    EXPECT_EQ(api.count("create_target"), 0);
}

TEST_F(aircraft_colours, reflection_and_shadow_textures_reach_every_group_of_body_and_extra_mesh)
{
    catalogue_entry("f14d");
    ASSERT_TRUE(plane->load("f14d", true));
    // All three are built from the same pixel, so only their handles tell them apart, and those
    // are what is compared below.
    zuk_scene::texture_internal ibl, reflection, shadows;
    const uint8_t pixel[4] = {1, 2, 3, 4};
    ASSERT_TRUE(ibl.build(pixel, 1, 1, zuk_render::texture_format::color_rgba));
    ASSERT_TRUE(reflection.build(pixel, 1, 1, zuk_render::texture_format::color_rgba));
    ASSERT_TRUE(shadows.build(pixel, 1, 1, zuk_render::texture_format::color_rgba));
    plane->set_reflection(ibl, reflection);
    zuk_math::mat4 matrix;
    // Each element holds its own index, so row r must read 4r to 4r + 3: row 1 is 4, 5, 6, 7. A
    // transposed matrix would give 1, 5, 9, 13 there.
    for (int i = 0; i < 16; ++i)
        matrix[i] = static_cast<float>(i);
    plane->set_shadow_texture(shadows, matrix);

    for (int mesh : {0, 3}) {
        SCOPED_TRACE(mesh);
        EXPECT_EQ(texture_handle(plane->model, mesh, "ibl"), ibl.get_handle());
        EXPECT_EQ(texture_handle(plane->model, mesh, "reflection"), reflection.get_handle());
        EXPECT_EQ(texture_handle(plane->model, mesh, "shadows"), shadows.get_handle());
        zuk_scene::material_internal &m = plane->model.meshes[static_cast<size_t>(mesh)].mesh.modify_material(0);
        const int idx = m.get_param_idx("shadows tr");
        ASSERT_GE(idx, 0);
        // The matrix reaches the shader as an array parameter of four vectors, one per row. The
        // array is held through a proxy, so it is tested for being set before its size is read.
        const auto &rows = m.params[static_cast<size_t>(idx)].array;
        ASSERT_FALSE(rows.empty());
        ASSERT_EQ(rows->size(), 4u);
        EXPECT_EQ((*rows)[1], zuk_math::vec4(4, 5, 6, 7));
        EXPECT_EQ((*rows)[3], zuk_math::vec4(12, 13, 14, 15));
    }
    // A mesh that is neither body nor extra mesh gets none of the scene's textures.
    EXPECT_EQ(texture_handle(plane->model, 1, "ibl"), -2);
}

} // namespace
