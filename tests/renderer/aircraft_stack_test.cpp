// A synthetic aircraft served the way the game serves one: its model and colour pack inside
// the QDF archive, the catalogue's camera offsets and AIN records there too, "datapack.bin"
// loose in the game folder, our shaders and aircrafts.xml in the program folder; loaded,
// coloured and baked through the whole provider stack.

#include "containers/dpl_keys.h"
#include "containers/qdf_resources_provider.h"
#include "containers/setup_resources.h"
#include "containers/shared_textures.h"
#include "engine/resources/zip_resources_provider.h"
#include "renderer/aircraft.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/ain_writer.h"
#include "tests/fixtures/camera_offset_writer.h"
#include "tests/fixtures/datapack_writer.h"
#include "tests/fixtures/served_game.h"
#include "tests/fixtures/synthetic_model.h"
#include "tests/renderer/aircraft_test_support.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The plane is a member rather than a local of the test body, so TearDown decides when it dies and
// not the end of the body, also when an ASSERT leaves the body early.
class aircraft_stack : public containers_test::served_textures_test {
protected:
    void TearDown() override
    {
        // The plane goes first, before the catalogue and the keys it was loaded with are cleared
        // and before the base fixture takes down its own part. The catalogue and keys outlive a
        // single test, so leaving them set would let this aircraft leak into the next one.
        plane.reset();
        fhm_mesh::get_invalid_mesh();
        renderer::aircraft_information::reset();
        dpl_keys::set(nullptr);
        served_textures_test::TearDown();
    }

    std::unique_ptr<renderer::aircraft> plane;
};

TEST_F(aircraft_stack, a_synthetic_aircraft_loads_and_takes_its_colours_through_the_provider_stack)
{
    fixtures::served_game_layout layout;
    for (const auto &[name, bytes] : fixtures::synthetic_model_files("p_kstr"))
        layout.qdf.emplace_back("common/" + name, bytes);
    fixtures::camera_offset_writer camera;
    // Only Y and Z are written. The X of the loaded offset is expected to be 0 further down, so an
    // absent entry must leave its component at zero.
    camera.offset("KSTR", "AroundLook.Offset.Y", 1.5f).offset("KSTR", "AroundLook.Offset.Z", -6.0f);
    layout.qdf.emplace_back("target/Camera/AdjustedCameraOffset.txt", camera.text());
    std::array<fixtures::ain_color, 6> colours{};
    // The largest red is 40 * 5 = 200, so the cast to a byte loses nothing and each of the six
    // colours has a red of its own; a swapped order would show in the bake.
    for (uint8_t k = 0; k < 6; ++k)
        colours[k] = {static_cast<uint8_t>(40 * k), 7, 9};
    layout.qdf.emplace_back("target/Information/AircraftInformation.AIN", fixtures::ain_file({{1, 1, colours}}));
    fixtures::datapack_writer datapack;
    // The data files spell the id in capitals while the queries below use "kstr", so the lookups
    // must not depend on case. The sound path is likewise expected back in lower case.
    datapack.sound("KSTR", "Sound/kstr.acb", "Sound/kstr_b.acb").paint_set("KSTR", 0);
    layout.loose.emplace_back("datapack.bin", datapack.bytes());
    for (const char *shader : {"shaders/plane_camo.nsh", "shaders/caster.nsh", "shaders/model_common.nsh",
                               "shaders/player_plane.nsh", "shaders/object.nsh"})
        layout.program.emplace_back(shader, test_support::read_program_data(shader));
    layout.program.emplace_back("aircrafts.xml", "<aircrafts><aircraft id=\"KSTR\"><decal0 name=\"Test grey\"/>"
                                                 "<engine radius=\"0.5\" dist=\"0.25\"/></aircraft></aircrafts>");

    test_support::temp_dir dir;
    const fixtures::served_game game =
        fixtures::write_served_game(dir.path() + "/game", layout, dir.path() + "/program");
    ASSERT_TRUE(dpl_keys::load(game.key_file));
    qdf_resources_provider archive;
    ASSERT_TRUE(archive.open((game.folder + "datafile.qdf").c_str()));
    zuk_resources::zip_resources_provider campaign("");
    target_resource_provider stack(campaign, archive, game.program_folder, game.folder);
    // The provider is registered by address and the stack is a local, so whatever reads resources,
    // loading and colouring alike, has to happen before the body ends.
    zuk_resources::set_resources_provider(&stack);
    // The catalogue is dropped only once the new provider is in place, so that the queries below
    // fill it from this stack and not from what an earlier test left.
    renderer::aircraft_information::reset();

    test_support::capture_log log;
    EXPECT_EQ(renderer::aircraft::get_colors_count("kstr"), 1);
    EXPECT_EQ(renderer::aircraft::get_color_name("kstr", 0), "Test grey");
    EXPECT_EQ(renderer::aircraft::get_sound_pack("kstr"), "sound/kstr.acb");

    plane = std::make_unique<renderer::aircraft>();
    ASSERT_TRUE(plane->load("kstr", true)) << log.text();
    ASSERT_EQ(plane->model.meshes.size(), 1u);
    EXPECT_EQ(plane->model.get_bone_idx("wing"), 1);
    EXPECT_EQ(plane->camera_offset, zuk_math::vec3(0, 1.5f, -6));
    ASSERT_EQ(plane->engine_records.size(), 1u);
    EXPECT_EQ(plane->engine_records[0].p1, 0.5f);
    EXPECT_EQ(plane->engine_records[0].p2, 0.25f);
    // The index is 3 although the model has a single mesh: loading does not check it against the
    // mesh count, so code that uses it must.
    EXPECT_EQ(plane->extra_mesh, 3);

    const zuk_scene::shader_internal camo("shaders/plane_camo.nsh");
    ASSERT_TRUE(plane->set_color(0, true));
    // The AIN colours went into the bake.
    const std::vector<float> baked = last_upload(camo, "colors");
    // Six colours of four floats each. The fourth of each colour is not compared here.
    ASSERT_EQ(baked.size(), 24u);
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_NEAR(baked[4 * k], 40.0f * k / 255.0f, 1e-6f);
        EXPECT_NEAR(baked[4 * k + 1], 7 / 255.0f, 1e-6f);
        EXPECT_NEAR(baked[4 * k + 2], 9 / 255.0f, 1e-6f);
    }
    zuk_scene::material_internal &body = plane->model.meshes[0].mesh.modify_material(0);
    const auto texture = [&](const char *semantics) -> zuk_scene::texture_internal * {
        const int idx = body.get_texture_idx(semantics);
        // The index is tested before the cast, since -1 turned into size_t would index far outside
        // the textures.
        return idx < 0 || body.textures[static_cast<size_t>(idx)].proxy.empty()
                   ? nullptr
                   : body.textures[static_cast<size_t>(idx)].proxy.get();
    };
    // The pack's 4 x 4 base baked with the scheme's colours; its 8 x 8 second texture as specular.
    ASSERT_NE(texture("diffuse"), nullptr);
    EXPECT_EQ(texture("diffuse")->get_width(), 4);
    ASSERT_NE(texture("specular"), nullptr);
    EXPECT_EQ(texture("specular")->get_width(), 8);
    EXPECT_STREQ(body.get_pass(body.get_pass_idx("default")).shader.get_name(), "shaders/player_plane.nsh");
    EXPECT_GE(body.get_pass_idx("caster"), 0);
    // One resolve means one bake, that of the diffuse; the specular is the pack's own texture and
    // needs no pass on the GPU.
    EXPECT_EQ(api.count("resolve_target"), 1);
}

} // namespace
