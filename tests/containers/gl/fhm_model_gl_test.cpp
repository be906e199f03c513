// A served-game model loaded by its id through the whole provider stack of a served game's
// folder (QDF archive levels, the game folder, the program folder with our shaders) and drawn
// on Mesa by the object shader.

#include "containers/dpl_keys.h"
#include "containers/fhm_mesh.h"
#include "containers/setup_resources.h"
#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/render/transform.h"
#include "engine/scene/mesh.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/fixtures/served_game.h"
#include "tests/fixtures/synthetic_model.h"
#include "tests/support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using render_gl_test::near_color;

class fhm_model_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        draw_in_clip_space();
        zuk_scene::frustum_culling_enabled = false;
    }
    void TearDown() override
    {
        model = fhm_mesh();
        zuk_resources::set_resources_provider(&files);
        stack.reset();
        renderer::clear_shared_textures();
        dpl_keys::set(nullptr);
        zuk_scene::frustum_culling_enabled = true;
        zuk_render::reset_current_state();
        scene_gl_test::TearDown();
    }

    // The model's files spread over the levels of the stack: its pack in the QDF archive under
    // "target/", its list under "common/", its texture pack under its plain name, the texture
    // pack's files loose in the game folder; our shaders in the program folder.
    void install_served_game(const std::string &id)
    {
        fixtures::served_game_layout layout = fixtures::default_served_game();
        const std::string base = fixtures::model_id_base(id);
        for (const auto &[name, bytes] : fixtures::synthetic_model_files(id)) {
            if (name == base + ".fhm")
                layout.qdf.emplace_back("target/" + name, bytes);
            else if (name == base + "_com.lst")
                layout.qdf.emplace_back("common/" + name, bytes);
            else if (name == base + "_t01.tdp")
                layout.qdf.emplace_back(name, bytes);
            else
                layout.loose.emplace_back(name, bytes);
        }
        for (const char *name : {"shaders/model_common.nsh", "shaders/object.nsh"})
            layout.program.emplace_back(name, test_support::read_program_data(name));

        const fixtures::served_game game =
            fixtures::write_served_game(dir.path() + "/Drevanta", layout, dir.path() + "/program");
        ASSERT_TRUE(dpl_keys::load(game.key_file));
        ASSERT_TRUE(archive.open((game.folder + "datafile.qdf").c_str()));
        stack = std::make_unique<target_resource_provider>(campaign, archive, game.program_folder, game.folder);
        zuk_resources::set_resources_provider(stack.get());
    }

    std::vector<std::uint8_t> draw()
    {
        const render_gl_test::color_target target = make_target(8, 8);
        api.clear(viewport_of(target), true, false, false);
        zuk_render::get_current_state().viewport = viewport_of(target);
        for (fhm_mesh::mesh_record &record : model.meshes)
            record.mesh.draw("default");
        return read(target);
    }

    test_support::temp_dir dir;
    zuk_resources::zip_resources_provider campaign{""};
    qdf_resources_provider archive;
    std::unique_ptr<target_resource_provider> stack;
    fhm_mesh model;
};

TEST_F(fhm_model_gl, the_synthetic_model_loads_by_id_from_a_served_game_and_draws_its_texture)
{
    install_served_game("p_kstr");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(model.load_by_id("p_kstr"));
    ASSERT_EQ(model.meshes.size(), 1u);
    ASSERT_NE(model.meshes[0].mesh.get(), nullptr);
    ASSERT_NE(renderer::find_shared_texture(fixtures::synthetic::texture_id), renderer::shared_textures.end());
    EXPECT_EQ(model.get_bones_count(), 2);
    model.update(0);

    // The body quad fills the view: the texture's red half on the left, its green half on the
    // right, each lit at 0.5 + 0.5·(n·l) with the light 0.408 along the normal.
    const std::vector<std::uint8_t> shown = draw();
    EXPECT_TRUE(near_color(pixel(shown, 8, 1, 4), {180, 0, 0, 255}));
    EXPECT_TRUE(near_color(pixel(shown, 8, 6, 4), {0, 180, 0, 255}));
}

} // namespace
