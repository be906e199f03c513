// The synthetic served folder written to disk and read back through the real provider stack,
// as the game reads its data folder: the location loads with relief, map parts on the ground,
// its sky, parameters and clouds; both aircraft load and take their own colours; the effect
// atlas, the lens files, the tone curve and the menu fonts are there; so is what the game
// world reads: flight parameters, weapon parameters and models, unit models, sound banks.

#include "containers/shared_textures.h"
#include "containers/text_params.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "phys/plane.h"
#include "phys/weapons.h"
#include "renderer/aircraft.h"
#include "renderer/clouds.h"
#include "renderer/gui/fonts.h"
#include "renderer/gui/lar.h"
#include "renderer/location.h"
#include "sound/pack.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/synthetic_served.h"
#include "tests/renderer/synthetic_scene_test.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ss = fixtures::synthetic_served;

// Holds what the tests load into: a location, a cloud layer, one aircraft at a time and the
// captured log. The base class opens the synthetic folder on the capturing back end, so uploads
// can be read back from `api.calls`.
class synthetic_served : public renderer_test::synthetic_scene_test<containers_test::served_textures_test> {
protected:
    void TearDown() override
    {
        // The fixture's own objects go first: the base tear-down clears the shared textures and
        // then puts the render API away, and members would otherwise live until the fixture is
        // destroyed, after that.
        plane.reset();
        cloud_layer.release();
        the_location.release();
        synthetic_scene_test::TearDown();
    }

    renderer::location the_location;
    renderer::clouds cloud_layer;
    std::unique_ptr<renderer::aircraft> plane;
    test_support::capture_log log;
};

// Small beside the served game: about half a megabyte for the location and as much again for
// each of the ten ids the menu lists, which serve the same hills.
TEST_F(synthetic_served, the_folder_is_small)
{
    uintmax_t total = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(served.game.folder))
        if (entry.is_regular_file())
            total += entry.file_size();
    // The limit is 8 * 1048576 = 8388608 bytes. Eleven locations at half a megabyte come to about
    // 5.5 MB, which leaves some 2.5 MB for everything else.
    EXPECT_LT(total, 8u << 20);
}

TEST_F(synthetic_served, the_location_loads_its_land_parts_sky_parameters_and_clouds)
{
    ASSERT_TRUE(the_location.load(ss::location));
    renderer::location &l = the_location;

    // Rolling land: every quad stays in the height range and has real relief.
    ASSERT_EQ(l.terrain.land_quads.size(), 256u);
    // Centre minus half extent is the quad's lowest point and centre plus half extent its highest.
    // A half extent above 50 means more than 100 units of relief within one quad, so flat land
    // inside the range still fails.
    for (const renderer::land_quad &q : l.terrain.land_quads) {
        EXPECT_GE(q.box_centre.y - q.box_half_extent.y, ss::land_min_height);
        EXPECT_LE(q.box_centre.y + q.box_half_extent.y, ss::land_max_height);
        EXPECT_GT(q.box_half_extent.y, 50.0f);
    }
    EXPECT_NEAR(ss::land_height(0, 0), 190.0f, 0.01f);

    // One box model standing on the land at each place.
    ASSERT_EQ(l.terrain.opaque_parts.size(), 1u);
    const auto &instances = l.terrain.opaque_parts[0].instances;
    ASSERT_EQ(instances.size(), ss::box_positions.size());
    for (size_t k = 0; k < instances.size(); ++k) {
        const auto [x, z] = ss::box_positions[k];
        EXPECT_FLOAT_EQ(instances[k].position.x, x);
        EXPECT_FLOAT_EQ(instances[k].position.z, z);
        // The base is sunk 10 units into the land: where the land is 190 high, the instance sits
        // at 180.
        EXPECT_NEAR(instances[k].position.y, ss::land_height(x, z) - 10, 0.01f);
        // The bounding box holds the whole box, base included.
        EXPECT_GE(instances[k].box_half_extent.y, ss::box_height / 2);
        EXPECT_LE(instances[k].box_centre.y - instances[k].box_half_extent.y, instances[k].position.y);
    }

    // Sky fog colour, light from above, thin fog, the sun's size.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(l.sky_dome.fog_color[c], ss::fog_colour[c] * 0.0050960784f, 1e-4f);
    const std::array<float, 3> light = ss::light_direction();
    EXPECT_NEAR(l.params.light_dir.x, light[0], 1e-5f);
    EXPECT_NEAR(l.params.light_dir.y, light[1], 1e-5f);
    EXPECT_NEAR(l.params.light_dir.z, light[2], 1e-5f);
    // A negative y means the light travels downwards; for a vector of length one, below -0.8 is
    // within about 37 degrees of straight down.
    EXPECT_LT(l.params.light_dir.y, -0.8f);
    EXPECT_FLOAT_EQ(l.params.fog[0], 0.005f);
    EXPECT_FLOAT_EQ(l.params.light0[37], 5.0f);
    EXPECT_FLOAT_EQ(l.params.cloud.hi_flat_alpha, 160.0f);
    EXPECT_GE(l.sun_disc.material.get_texture_idx("diffuse"), 0);

    ASSERT_TRUE(cloud_layer.load(ss::location, l.params));
    ASSERT_EQ(cloud_layer.groups.size(), 5u);
    // The groups differ in size, 4, 5, 6, 7 and 8 sprites, so groups read in the wrong order would
    // show.
    for (size_t g = 0; g < 5; ++g)
        EXPECT_EQ(cloud_layer.groups[g].sprites.size(), 4 + g);
    EXPECT_EQ(cloud_layer.order.size(), 6u);
    EXPECT_EQ(cloud_layer.flat_vertex_count, 12 * 6);
    // A successful load is not enough: a line with this word anywhere in the captured log fails
    // the test too.
    EXPECT_EQ(log.text().find("missing"), std::string::npos) << log.text();
}

TEST_F(synthetic_served, both_aircraft_load_and_upload_their_own_colour)
{
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(ss::aircraft_ids[k]);
        EXPECT_EQ(renderer::aircraft::get_colors_count(ss::aircraft_ids[k]), 1);
        // Marks where this aircraft's calls begin, so the second aircraft cannot pass on textures
        // the first one uploaded.
        const size_t before = api.calls.size();
        plane = std::make_unique<renderer::aircraft>();
        ASSERT_TRUE(plane->load(ss::aircraft_ids[k], true)) << log.text();
        ASSERT_TRUE(plane->set_color(0, true));
        EXPECT_EQ(plane->model.meshes.size(), 1u);

        // A 4 x 4 base with the aircraft's colour on the left and grey on the right went up.
        const ss::rgb c = ss::aircraft_colours[k];
        // Takes a texel in either channel order: for {200, 100, 50}, first and third bytes of 200
        // and 50 match, and so do 50 and 200. The green byte sits in the middle both ways and is
        // left to the caller.
        const auto texel_is = [](const std::vector<unsigned char> &d, size_t at, const ss::rgb &want) {
            return (d[at] == want[0] && d[at + 2] == want[2]) || (d[at] == want[2] && d[at + 2] == want[0]);
        };
        int matching = 0;
        for (size_t i = before; i < api.calls.size(); ++i) {
            const test_support::render_call &call = api.calls[i];
            // A 4 x 4 image of four-byte texels has 64 bytes, and the size is tested before any
            // byte is read. Offset 0 is the first texel of the first row and offset 12 the fourth,
            // 3 * 4 bytes along, so one row shows both halves.
            if (call.name == "create_texture" && call.args[1] == 4 && call.args[2] == 4 && call.data.size() >= 64 &&
                texel_is(call.data, 0, c) && call.data[1] == c[1] && texel_is(call.data, 12, ss::aircraft_grey))
                ++matching;
        }
        EXPECT_GT(matching, 0);
        // Destroyed here because assigning the next make_unique would build the new aircraft while
        // the old one still lived.
        plane.reset();
    }
}

TEST_F(synthetic_served, every_aircraft_flies_carries_weapons_and_sounds_its_engine)
{
    std::vector<std::pair<const char *, float>> fleet{{ss::aircraft_ids[0], ss::aircraft_hit_points[0]},
                                                      {ss::aircraft_ids[1], ss::aircraft_hit_points[1]}};
    for (const char *id : ss::table_aircraft_ids)
        fleet.emplace_back(id, ss::table_aircraft_hit_points);
    for (const auto &[id, hit_points] : fleet) {
        SCOPED_TRACE(id);
        // One scheme each; "av8b" always has three.
        EXPECT_GE(renderer::aircraft::get_colors_count(id), 1);
        plane = std::make_unique<renderer::aircraft>();
        ASSERT_TRUE(plane->load(id, false)) << log.text();
        EXPECT_TRUE(plane->set_color(0, false));
        EXPECT_EQ(plane->missile_mounts.size(), 2u);
        EXPECT_EQ(plane->special_mounts.size(), 2u);
        EXPECT_EQ(plane->guns.size(), 1u);
        // Despite its name this is a bone index, negative when the model has no such bone, so it
        // is checked before the position is asked for.
        const int gun_offset = plane->model.get_bone_idx("clv1");
        ASSERT_GE(gun_offset, 0);
        EXPECT_NEAR(plane->model.get_bone_pos(gun_offset).z, 2.0f, 1e-5f);
        plane.reset();

        phys::plane_params params;
        ASSERT_TRUE(params.load("Player/Behavior/param_p_" + std::string(id) + ".bin"));
        EXPECT_EQ(params.hit_points, hit_points);
        EXPECT_EQ(params.cruise_speed, 500.0f);
        EXPECT_LT(params.min_speed, params.cruise_speed);
        EXPECT_GT(params.max_speed, params.cruise_speed);

        EXPECT_EQ(renderer::aircraft::get_sound_pack(id), "sound/" + std::string(id) + ".acb");
    }
}

TEST_F(synthetic_served, every_weapon_has_parameters_and_every_weapon_and_unit_a_model)
{
    const text_params &arms = phys::get_arms_params();
    for (const ss::weapon &w : ss::weapons) {
        SCOPED_TRACE(w.id);
        // Keys are flat paths with a leading dot. `at` throws on an absent key, so a parameter
        // that was not served fails the test instead of reading as zero. The lock count is stored
        // as a float, the two target flags as integers.
        const std::string lockon = "." + std::string(w.id) + ".lockon.";
        EXPECT_EQ(arms.floats.at(lockon + "range"), w.lock_range);
        EXPECT_EQ(arms.floats.at(lockon + "lockonNum"), w.lock_count);
        EXPECT_EQ(arms.ints.at(lockon + "target_air"), w.target_air);
        EXPECT_EQ(arms.ints.at(lockon + "target_grd"), w.target_grd);
        EXPECT_EQ(arms.floats.at("." + std::string(w.id) + ".lockon_dfm.timeLockon"), w.lock_time);
        EXPECT_EQ(phys::get_arms_param(w.id, "endTime"), w.end_time);
        EXPECT_EQ(phys::get_arms_param(w.id, "hormingAng"), w.homing_angle);
        phys::missile m;
        m.load_params(w.id);
        // The missile scales the table's speed by 0.2777778, which is 1 / 3.6, so 3600 becomes
        // 1000; gravity is taken unscaled.
        EXPECT_FLOAT_EQ(m.speed_max, w.speed_max * 0.2777778f);
        EXPECT_EQ(m.gravity, w.gravity);
    }
    std::vector<std::string> models;
    for (const char *name : ss::weapon_models)
        models.push_back("w_" + std::string(name));
    models.insert(models.end(), std::begin(ss::unit_models), std::end(ss::unit_models));
    for (const std::string &id : models) {
        fhm_mesh model;
        EXPECT_TRUE(model.load_by_id(id.c_str())) << id;
        EXPECT_EQ(model.meshes.size(), 1u) << id;
    }
    EXPECT_EQ(log.text().find("cannot be read"), std::string::npos) << log.text();
}

TEST_F(synthetic_served, every_bank_holds_its_cues_with_their_variants)
{
    for (const ss::bank &b : ss::banks) {
        SCOPED_TRACE(b.name);
        sound::pack bank;
        ASSERT_TRUE(bank.load(b.name));
        for (const ss::cue &c : b.cues) {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(bank.has(c.name));
            // Addresses of the files the bank hands out, kept to see whether two variants are one
            // object; this needs `get` to return references that stay good while the bank lives.
            std::vector<const sound::file *> variants;
            for (int v = 0; v < c.variants; ++v) {
                sound::file &f = bank.get(c.name, v);
                ASSERT_FALSE(f.empty()) << v;
                EXPECT_EQ(f.get_freq(), 44100);
                // The buffer size is in bytes, so it is halved to count 16-bit samples.
                std::vector<int16_t> block(f.get_buf_size() / sizeof(int16_t));
                EXPECT_GT(f.decode_block(block.data(), 0, false), 0);
                variants.push_back(&f);
            }
            // std::unique drops adjacent duplicates only, so the addresses are sorted first; it
            // returns the end when all differ.
            std::sort(variants.begin(), variants.end());
            EXPECT_EQ(std::unique(variants.begin(), variants.end()), variants.end()) << "variants share a waveform";
            // The index one past the last gives an empty file, not a wrapped one: with three
            // variants, 0 to 2 are filled and 3 is empty.
            EXPECT_TRUE(bank.get(c.name, c.variants).empty());
        }
    }
}

TEST_F(synthetic_served, effects_lens_tone_curve_and_fonts_are_served)
{
    for (const char *name : {"Effect/Effect.nut", "PostProcess/lens.nut"})
        EXPECT_TRUE(renderer::get_shared_texture(renderer::load_shared_texture(name)).get_width() > 0) << name;
    const zuk_memory::tmp_buffer_ref lens = zuk_resources::read_resource("PostProcess/LensParam.bin");
    EXPECT_EQ(lens.get_size(), 232u);

    const zuk_memory::tmp_buffer_ref curve =
        zuk_resources::read_resource(("Map/tonecurve_" + std::string(ss::location) + ".tcb").c_str());
    ASSERT_EQ(curve.get_size(), 768u);
    const auto *bytes = static_cast<const unsigned char *>(curve.get_data());
    // Three planes of 256 levels, each mapping a level to itself: byte 300 is level 44 of the
    // second plane and holds 44. ASSERT stops at the first wrong byte instead of reporting up to
    // 768.
    for (size_t i = 0; i < 768; ++i)
        ASSERT_EQ(bytes[i], i % 256) << i;

    gui::fonts fonts;
    ASSERT_TRUE(fonts.load("UI/text/menuCommon.acf"));
    for (const char *name : {"NowGE20", "ZurichBD20outline", "ZurichBD_M"}) {
        const auto font = fonts.find_font(name);
        ASSERT_NE(font, fonts.fonts.end()) << name;
        EXPECT_GT(fonts.get_text_width(L"FPS 60", name), 0) << name;
    }
    EXPECT_GT(fonts.texture.get_width(), 0);
    // The base tear-down releases the shared and default textures, and this one is a member of the
    // local object.
    fonts.texture.release();
}

TEST_F(synthetic_served, the_menu_finds_its_hangars_and_the_loading_layout)
{
    for (const char *name : ss::hangar_names) {
        const std::string id = "bg_" + std::string(name);
        fhm_mesh model;
        EXPECT_TRUE(model.load_by_id(id.c_str())) << id;
        EXPECT_EQ(model.meshes.size(), 1u) << id;
    }
    gui::lar layout;
    ASSERT_TRUE(layout.load("UI/comp_loading.lar"));
    ASSERT_EQ(layout.tables.size(), 1u);
    ASSERT_EQ(layout.tables[0].items.size(), 2u);
    ASSERT_EQ(layout.textures.size(), 1u);
    EXPECT_EQ(layout.textures[0].get_width(), 32);
    // The second item takes the right half of the texture: 16 from the left and 16 wide in an
    // image of 32.
    const gui::lar::uitx_item &sprite = layout.tables[0].items[1];
    EXPECT_EQ(sprite.tx, 16);
    EXPECT_EQ(sprite.tw, 16);
    EXPECT_EQ(sprite.texture, 0);
}

} // namespace
