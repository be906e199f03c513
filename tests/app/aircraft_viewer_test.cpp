// The aircraft viewer over the renderer scene on the capturing back end, with the synthetic
// served folder: what each operation asks of the world (through the overridable operations),
// which objects the world then holds, and that closing the viewer leaves nothing behind.

#include "app/aircraft_viewer.h"

#include "renderer/scene.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/synthetic_served.h"
#include "tests/renderer/synthetic_scene_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace ss = fixtures::synthetic_served;

// A scene that notes every call of the world's overridable operations and carries it out.
class recording_scene : public renderer::scene {
public:
    void set_location(const char *name) override
    {
        // A null name is noted as "(null)", because building a std::string from a null pointer is
        // undefined behaviour.
        calls.push_back("set_location " + std::string(name ? name : "(null)"));
        scene::set_location(name);
    }
    renderer::aircraft_proxy add_aircraft(const char *name, int color, bool player) override
    {
        // The note reads like "add_aircraft kstr 3 player", with the last word left out when the
        // aircraft is not the player's. The tests compare whole strings, so any change of wording
        // or spacing here breaks them.
        calls.push_back("add_aircraft " + std::string(name) + " " + std::to_string(color) + (player ? " player" : ""));
        return scene::add_aircraft(name, color, player);
    }
    void update(int dt) override
    {
        calls.push_back("update " + std::to_string(dt));
        scene::update(dt);
    }
    std::vector<std::string> calls;
};

// Puts a recording scene on top of the synthetic one and a viewer on top of that. The viewer gets
// the scene as a raw pointer while the fixture owns both, so the scene has to outlive the viewer.
class aircraft_viewer_test : public renderer_test::synthetic_scene_test<containers_test::served_textures_test> {
protected:
    void SetUp() override
    {
        synthetic_scene_test::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before a scene is built on a setup that failed.
        if (HasFatalFailure())
            return;
        the_scene = std::make_unique<recording_scene>();
        viewer = std::make_unique<app::aircraft_viewer>(the_scene.get());
    }
    void TearDown() override
    {
        // Torn down in the reverse order of SetUp: the viewer before the scene it points to, and
        // the scene before the base takes away what it was built on.
        viewer.reset();
        the_scene.reset();
        synthetic_scene_test::TearDown();
    }

    std::unique_ptr<recording_scene> the_scene;
    std::unique_ptr<app::aircraft_viewer> viewer;
};

TEST_F(aircraft_viewer_test, a_background_loads_the_plain_location_and_replaces_the_previous_hangar)
{
    viewer->set_background("hg01");
    // The hangar's own name does not reach set_location: the world is asked for "def", and the
    // hangar is an object laid into it.
    EXPECT_EQ(the_scene->calls, std::vector<std::string>{"set_location def"});
    EXPECT_EQ(the_scene->location_name, "def");
    ASSERT_EQ(the_scene->objects.size(), 1u);
    EXPECT_EQ(the_scene->objects[0].get(), viewer->background.get());
    EXPECT_EQ(viewer->background->model.meshes.size(), 1u) << "bg_hg01 is served";

    viewer->set_background("hg02");
    // A step of 0 lets the scene drop the replaced hangar without any time passing. The count is
    // checked only after it, since the old hangar may still be listed before.
    the_scene->update(0);
    ASSERT_EQ(the_scene->objects.size(), 1u) << "the first hangar goes at the next update";
    EXPECT_EQ(the_scene->objects[0].get(), viewer->background.get());
    EXPECT_EQ(viewer->background->model.meshes.size(), 1u) << "bg_hg02 is served";
}

TEST_F(aircraft_viewer_test, a_colour_before_any_aircraft_does_nothing)
{
    viewer->set_background("hg01");
    // Drops the set_location note, so that an empty list below means set_color itself asked
    // nothing of the world.
    the_scene->calls.clear();
    viewer->set_color(0);
    EXPECT_TRUE(the_scene->calls.empty());
    EXPECT_TRUE(viewer->aircraft.empty());
    EXPECT_TRUE(the_scene->aircrafts.empty());
    EXPECT_TRUE(the_scene->player.empty());
}

TEST_F(aircraft_viewer_test, the_aircraft_is_the_players_above_the_floor_and_a_colour_replaces_it)
{
    viewer->set_aircraft(ss::aircraft_ids[0]);
    EXPECT_EQ(viewer->aircraft_id, ss::aircraft_ids[0]);
    ASSERT_FALSE(viewer->aircraft.empty());
    EXPECT_EQ(the_scene->player.get(), viewer->aircraft.get());
    const zuk_math::vec3 at = viewer->aircraft->model.position;
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 3);
    EXPECT_EQ(at.z, 0);

    // Kept only to compare addresses. The first model stays in the scene until the update below,
    // so its address cannot be reused and a different address does prove a new object.
    const renderer::aircraft *first = viewer->aircraft.get();
    viewer->set_color(3);
    // Colour 0 comes from set_aircraft, as no colour was chosen yet. set_color(3) then adds the
    // same id again instead of repainting the model in place.
    EXPECT_EQ(the_scene->calls,
              (std::vector<std::string>{"add_aircraft kstr 0 player", "add_aircraft kstr 3 player"}));
    ASSERT_FALSE(viewer->aircraft.empty());
    EXPECT_NE(viewer->aircraft.get(), first);
    EXPECT_EQ(the_scene->player.get(), viewer->aircraft.get());
    // The replacement is a new model, so the height of 3 has to be applied to it again.
    EXPECT_EQ(viewer->aircraft->model.position.y, 3);

    the_scene->update(0);
    ASSERT_EQ(the_scene->aircrafts.size(), 1u) << "the first model goes at the next update";
    EXPECT_EQ(the_scene->aircrafts[0].get(), viewer->aircraft.get());
}

TEST_F(aircraft_viewer_test, an_empty_id_forgets_the_aircraft_so_colours_do_nothing)
{
    viewer->set_aircraft(ss::aircraft_ids[1]);
    const renderer::aircraft *shown = viewer->aircraft.get();
    // The id is already empty when the null pass begins, so that pass shows that null is accepted,
    // while the "" pass shows an id being cleared.
    for (const char *none : {"", static_cast<const char *>(nullptr)}) {
        viewer->set_aircraft(none);
        EXPECT_TRUE(viewer->aircraft_id.empty());
        EXPECT_EQ(viewer->aircraft.get(), shown) << "the aircraft shown stays";
        // On the first pass this drops the add_aircraft note from above the loop, leaving only
        // what set_color would add.
        the_scene->calls.clear();
        viewer->set_color(0);
        EXPECT_TRUE(the_scene->calls.empty());
    }
}

TEST_F(aircraft_viewer_test, after_release_the_world_holds_neither_hangar_nor_aircraft)
{
    viewer->set_background("hg01");
    viewer->set_aircraft(ss::aircraft_ids[0]);
    // Recolouring just before the release leaves a replaced model waiting for removal as well, so
    // release has two aircraft to get rid of.
    viewer->set_color(0);
    the_scene->calls.clear();

    viewer->release();
    // release runs the zero step itself, and that empties the lists checked below; its caller
    // needs no further update.
    EXPECT_EQ(the_scene->calls, std::vector<std::string>{"update 0"});
    EXPECT_TRUE(viewer->aircraft.empty());
    EXPECT_TRUE(viewer->background.empty());
    EXPECT_TRUE(the_scene->objects.empty());
    EXPECT_TRUE(the_scene->aircrafts.empty());
    EXPECT_TRUE(the_scene->player.empty());

    // Opened again, it starts from nothing.
    viewer->set_background("hg01");
    // Another aircraft than before, with both counts at 1, shows that nothing of the first session
    // is carried over.
    viewer->set_aircraft(ss::aircraft_ids[1]);
    EXPECT_EQ(the_scene->objects.size(), 1u);
    EXPECT_EQ(the_scene->aircrafts.size(), 1u);
}

} // namespace
