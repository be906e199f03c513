// The renderer's world on the capturing back end: the sweep of each update (objects get a
// last update before they go, aircraft go before the others update, missiles hand their
// trails over, the orphaned player goes with its aircraft, explosions age out), the copies
// made for bombs and missiles, and what a location change loads, clears and keeps.

#include "renderer/world.h"

#include "containers/shared_textures.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/renderer/aircraft_test_support.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using aircraft_test::anim_time;

// Keeps a copy of every trail the world hands over, as the scene does.
class recording_world : public renderer::world {
public:
    // The reference is to a trail that goes with its missile, so the copy made by push_back is
    // what the tests read later.
    void on_missile_removed(const renderer::missile_trail &trail) override { removed.push_back(trail); }
    std::vector<renderer::missile_trail> removed;
};

// The texture a group material of a mesh holds for the semantics; -2 when it holds none.
int texture_handle(fhm_mesh &model, int mesh, const char *semantics)
{
    zuk_scene::material_internal &m = model.meshes.at(static_cast<size_t>(mesh)).mesh.modify_material(0);
    const int idx = m.get_texture_idx(semantics);
    // The slot may be absent, or present without a texture, and both have to be ruled out before
    // the proxy is followed. The -2 cannot be mistaken for the handle of a loaded texture, which
    // is zero or more.
    if (idx < 0 || m.textures[static_cast<size_t>(idx)].proxy.empty())
        return -2;
    return m.textures[static_cast<size_t>(idx)].proxy->get_handle();
}

// Raw addresses of a list in its order. Taking them adds no reference, so the use counts that
// decide what an update drops stay as they were; the pointers are good only while something else
// holds the objects.
template <typename T> std::vector<T *> pointers(const std::vector<zuk_scene::proxy<T>> &list)
{
    std::vector<T *> out;
    for (const zuk_scene::proxy<T> &p : list)
        out.push_back(p.get());
    return out;
}

// Builds a fresh world for each test over the aircraft fixture's in-memory files in `served`, plus
// one animated model that bombs and missiles are copied from. `the_world` is a pointer so that it
// can be made after the base set-up and destroyed before the base tear-down.
class world_test : public aircraft_test::aircraft_fixture {
protected:
    void SetUp() override
    {
        aircraft_fixture::SetUp();
        if (HasFatalFailure())
            return;
        for (const char *shader : {"shaders/land.nsh", "shaders/trees.nsh", "shaders/map_parts.nsh", "shaders/sky.nsh",
                                   "shaders/sun.nsh"})
            served.add(shader, test_support::read_program_data(shader));
        the_world = std::make_unique<recording_world>();
        // A model with one animated mesh, placed away from the origin.
        aircraft_test::add_mesh(model, {"root"}, {"spin"}, 1000);
        model.position = {1, 2, 3};
        // The quaternion has length one, 0.36 + 0.64 = 1. A pose other than the default lets the
        // copy test notice one that was left out.
        model.rotation = zuk_math::quat(0, 0.6f, 0, 0.8f);
    }
    void TearDown() override
    {
        // World and model hold meshes, so both go while the base fixture is still set up; the
        // model is a plain member and is emptied by assigning a new one.
        the_world.reset();
        model = fhm_mesh();
        aircraft_fixture::TearDown();
    }

    // The environment textures of a served location, so that it has ibl and reflection.
    void serve_environment(const std::string &n)
    {
        // Textures are shared by id, so the six files take ids 1 to 6 rather than one between
        // them. A second location served this way uses the same six again, which works because a
        // location change clears the shared textures.
        uint32_t id = 1;
        for (const char *file : {"sub_envmap_", "ibl_", "envmap_", "detail_", "ocean_", "ocean_nrm_"})
            served.add("Map/" + std::string(file) + n + ".nut",
                       fixtures::make_nut(id++, fixtures::dds_red_green_4x4()).blob());
    }

    bool asked_prefix(const std::string &prefix) const
    {
        // rfind with position 0 can match at the very start only, which makes it a test for a
        // prefix. The asked names pile up until cleared, so clear them before the step under test.
        for (const std::string &n : served.asked)
            if (n.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    std::unique_ptr<recording_world> the_world;
    fhm_mesh model;
};

TEST_F(world_test, bombs_and_missiles_copy_the_model_and_its_pose_and_start_clear)
{
    renderer::object_proxy bomb = the_world->add_bomb(model);
    renderer::missile_proxy missile = the_world->add_missile(model);

    EXPECT_EQ(pointers(the_world->objects), std::vector<renderer::object *>{bomb.get()});
    EXPECT_EQ(pointers(the_world->missiles), std::vector<renderer::missile *>{missile.get()});
    // One reference is the world's list and the other this handle; an update drops an object once
    // the list alone is left.
    EXPECT_EQ(bomb.get_count(), 2);
    EXPECT_TRUE(bomb->visible);
    EXPECT_FALSE(missile->trail_active);
    EXPECT_TRUE(missile->trail.points.empty());
    for (fhm_mesh *copy : {&bomb->model, &missile->model}) {
        ASSERT_EQ(copy->meshes.size(), 1u);
        EXPECT_EQ(copy->position, model.position);
        EXPECT_EQ(copy->rotation, model.rotation);
        EXPECT_EQ(copy->meshes[0].animation_ids.size(), 1u);
    }
}

TEST_F(world_test, an_object_that_fails_to_load_stays_listed_with_an_empty_model)
{
    renderer::object_proxy missing = the_world->add_object("no_such_model");
    ASSERT_EQ(the_world->objects.size(), 1u);
    EXPECT_TRUE(missing->model.meshes.empty());
    the_world->update(16);
    EXPECT_EQ(the_world->objects.size(), 1u);
}

TEST_F(world_test, released_objects_go_in_the_update_that_still_advances_them_and_the_rest_keep_their_order)
{
    renderer::object_proxy first = the_world->add_bomb(model);
    renderer::object_proxy second = the_world->add_bomb(model);
    renderer::object_proxy third = the_world->add_bomb(model);
    renderer::object_proxy fourth = the_world->add_bomb(model);
    // Kept for comparing addresses only; after the update below the object is gone and this must
    // not be followed.
    renderer::object *gone = second.get();
    // Freeing a handle removes nothing by itself: the list still has four entries until the next
    // update. The second and fourth go, one from the middle and one from the end.
    second.free();
    fourth.free();
    ASSERT_EQ(the_world->objects.size(), 4u);

    the_world->update(16);
    EXPECT_EQ(pointers(the_world->objects), (std::vector<renderer::object *>{first.get(), third.get()}));
    for (renderer::object *o : {first.get(), third.get()}) {
        EXPECT_EQ(anim_time(o->model, 0, "spin"), 16u);
        // The pose reaches the meshes.
        EXPECT_EQ(o->model.meshes[0].mesh.get_bone_pos(0), model.position);
    }
    EXPECT_NE(pointers(the_world->objects)[0], gone);

    // The world alone still holding one is enough: a later update drops it too.
    first.free();
    the_world->update(16);
    EXPECT_EQ(pointers(the_world->objects), (std::vector<renderer::object *>{third.get()}));
    EXPECT_EQ(anim_time(third->model, 0, "spin"), 32u);
}

TEST_F(world_test, released_aircraft_go_before_the_others_update_in_their_order)
{
    std::vector<renderer::aircraft_proxy> planes;
    for (int i = 0; i < 3; ++i) {
        planes.push_back(the_world->add_aircraft("unknown", 0, false));
        planes.back()->dead = true; // a burning plane's fire ages by the update's step
    }
    // A copied handle adds a reference, so both it and the one in `planes` have to be freed before
    // the world's list is the last holder.
    renderer::aircraft_proxy released = planes[0];
    planes[0].free();
    released.free();

    // The step is in milliseconds and the fire's age in seconds: 20 gives 0.02.
    the_world->update(20);
    EXPECT_EQ(pointers(the_world->aircrafts), (std::vector<renderer::aircraft *>{planes[1].get(), planes[2].get()}));
    for (size_t i : {1u, 2u})
        EXPECT_FLOAT_EQ(planes[i]->fire.age, 0.02f);
    EXPECT_TRUE(the_world->player.empty());
}

TEST_F(world_test, the_player_goes_from_player_and_aircrafts_in_the_update_after_the_game_lets_go)
{
    renderer::aircraft_proxy other = the_world->add_aircraft("unknown", 0, false);
    renderer::aircraft_proxy first = the_world->add_aircraft("unknown", 0, true);
    renderer::aircraft_proxy player = the_world->add_aircraft("unknown", 0, true);

    // The newer player replaces the older, which stays an ordinary aircraft.
    EXPECT_EQ(the_world->player.get(), player.get());
    // Two holders are left for the older one, the list and this handle. The current player has
    // three, as the world's `player` holds it too.
    EXPECT_EQ(first.get_count(), 2);
    EXPECT_EQ(player.get_count(), 3);

    // Held by the game, the player stays.
    the_world->update(16);
    EXPECT_EQ(the_world->player.get(), player.get());
    EXPECT_EQ(the_world->aircrafts.size(), 3u);

    // After this the world still holds two references, `player` and the list entry, so the rule
    // for ordinary aircraft, one holder left, would not be enough to drop it.
    player.free();
    the_world->update(16);
    EXPECT_TRUE(the_world->player.empty());
    EXPECT_EQ(pointers(the_world->aircrafts), (std::vector<renderer::aircraft *>{other.get(), first.get()}));
}

TEST_F(world_test, a_dropped_missile_hands_its_whole_trail_over_and_only_active_trails_grow)
{
    renderer::missile_proxy flying = the_world->add_missile(model);
    renderer::missile_proxy idle = the_world->add_missile(model);
    renderer::missile_proxy last = the_world->add_missile(model);
    flying->trail_active = true;
    last->trail_active = true;
    // Four updates of 100 ms carry the missile to z = 0, 10, 20 and 30, with x jumping to 10 on
    // the last, so the path bends there and the trail time comes to 0.4 s.
    for (int step = 0; step < 4; ++step) {
        flying->model.position = {0, 0, 10.0f * static_cast<float>(step)};
        flying->model.position.x = step == 3 ? 10.0f : 0.0f; // a turn leaves a fixed point
        the_world->update(100);
    }
    EXPECT_TRUE(idle->trail.points.empty());
    EXPECT_FALSE(last->trail.points.empty());
    const std::vector<renderer::missile_trail::point> points = flying->trail.points;
    ASSERT_GE(points.size(), 3u);
    EXPECT_FLOAT_EQ(flying->trail.time, 0.4f);
    EXPECT_TRUE(the_world->removed.empty());

    flying.free();
    idle.free();
    the_world->update(100);
    // Both dropped missiles are reported in list order, the idle one with an empty trail, so a
    // receiver has to accept a trail without points.
    ASSERT_EQ(the_world->removed.size(), 2u);
    EXPECT_EQ(the_world->removed[0].points, points);
    // Still 0.4, not 0.5: the update that drops a missile hands over the trail as it stood and
    // does not extend it first.
    EXPECT_FLOAT_EQ(the_world->removed[0].time, 0.4f);
    EXPECT_TRUE(the_world->removed[1].points.empty());
    EXPECT_EQ(pointers(the_world->missiles), std::vector<renderer::missile *>{last.get()});
}

TEST_F(world_test, explosions_live_while_their_age_is_at_most_five_seconds)
{
    struct step {
        float age_before;
        int dt;
        bool kept;
        float age_after;
    };
    // The age is judged before the step is added. From 4.99 a step of 20 ms gives 5.01 and the
    // explosion stays; only the next update sees 5.01 and drops it.
    const step steps[] = {
        {4.99f, 20, true, 5.01f}, // survives, now past five seconds
        {5.01f, 20, false, 0},    // and goes in the next update
        {5.0f, 20, true, 5.02f},  // exactly five is not past
        {0.0f, 1000, true, 1.0f},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.age_before);
        the_world->explosions.clear();
        renderer::explosion e({1, 2, 3}, 10);
        e.age = s.age_before;
        the_world->explosions.push_back(e);
        the_world->update(s.dt);
        ASSERT_EQ(the_world->explosions.size(), s.kept ? 1u : 0u);
        if (s.kept) {
            EXPECT_FLOAT_EQ(the_world->explosions[0].age, s.age_after);
        }
    }

    // The ones left keep their order.
    the_world->explosions.clear();
    // The age is put in x as well, so the survivors can be told apart: of 1, 6, 2, 7 and 3 the two
    // above five go.
    for (float age : {1.0f, 6.0f, 2.0f, 7.0f, 3.0f}) {
        renderer::explosion e({age, 0, 0}, 10);
        e.age = age;
        the_world->explosions.push_back(e);
    }
    the_world->update(0);
    std::vector<float> left;
    for (const renderer::explosion &e : the_world->explosions)
        left.push_back(e.position.x);
    EXPECT_EQ(left, (std::vector<float>{1, 2, 3}));
}

// This machine's own explosions are held to one side's share, second by second, however many
// come each frame; those a peer sent (held to it by the network) are not counted against it.
TEST_F(world_test, own_explosions_are_held_to_one_sides_share)
{
    const renderer::explosion_limits &cap = renderer::explosions_of_one_side;
    test_support::capture_log log;
    size_t most = 0;
    // Counts the accepted explosions over the whole run, 48 + 16 = 64. The first second's sixteen
    // leave just after 5 s and make room; the next sixteen would leave after about 6 s, past the
    // end of the loop.
    size_t begun = 0;
    // 320 frames of 16 ms make 5.12 s, just long enough for the first explosions to pass five
    // seconds. Fifty tries a frame are far above the share, so it is the limits that decide the
    // counts.
    for (int frame = 0; frame < 320; ++frame) {
        for (int i = 0; i < 50; ++i)
            begun += the_world->add_explosion({0, 0, 0}, 10, true) ? 1 : 0;
        most = std::max(most, the_world->explosions.size());
        the_world->update(16);
    }
    EXPECT_EQ(most, cap.alive);
    // 16 a second until 48 live; 16 more once the first have lived their five seconds.
    EXPECT_EQ(begun, cap.alive + cap.per_second);
    EXPECT_TRUE(log.contains("explosions dropped: more than 16 a second or 48 at once")) << log.text();
    EXPECT_LT(log.text().size(), 1000u) << "a line a second at most";

    // The first of a new second fits the share (index == per_second would not).
    the_world->explosions.clear();
    the_world->update(0);
    // The list was just emptied, so the limit on live explosions cannot refuse any here, and the
    // refusal of the seventeenth comes from the share per second.
    for (size_t i = 0; i < cap.per_second; ++i)
        EXPECT_TRUE(the_world->add_explosion({0, 0, 0}, 10, true)) << i;
    EXPECT_FALSE(the_world->add_explosion({0, 0, 0}, 10, true));
    EXPECT_TRUE(the_world->add_explosion({0, 0, 0}, 10, false)) << "a peer's counts against its own share";
    the_world->update(1000);
    EXPECT_TRUE(the_world->add_explosion({0, 0, 0}, 10, true)) << "a new second";
    // Sixteen of its own, one from the peer and one of the new second make 18; at an age of one
    // second none has expired.
    EXPECT_EQ(the_world->explosions.size(), cap.per_second + 2);
}

TEST_F(world_test, a_location_change_loads_clouds_only_for_a_served_location_other_than_def)
{
    fixtures::zip_writer pack;
    pack.add_deflated("info.xml", "<location><tiles quad_size=\"64\" quad_frags=\"1\" subfrags=\"2\" frag_size=\"8\" "
                                  "frag_border=\"4\" tex_count=\"0\"/></location>");
    served.add("locations/world_pack", pack.bytes());

    struct load {
        const char *name;
        std::string stored;
        bool clouds_asked;
    };
    const load loads[] = {
        {"ms01", "ms01", true},
        {"def", "def", false},
        {"world_pack", "def", false},
        {"", "", false},
        {nullptr, "", false},
    };
    for (const load &l : loads) {
        SCOPED_TRACE(l.name ? l.name : "null");
        served.asked.clear();
        the_world->set_location(l.name);
        EXPECT_EQ(the_world->location_name, l.stored);
        // Requests under Effect/ stand for cloud loading, so the test sees the attempt whether or
        // not it finds its files.
        EXPECT_EQ(asked_prefix("Effect/"), l.clouds_asked);
        if (l.clouds_asked) {
            EXPECT_TRUE(served.was_asked("Effect/ms01/cloud_ms01.BDD"));
        }
    }
}

TEST_F(world_test, a_location_change_clears_explosions_and_missiles_and_keeps_objects_and_aircraft)
{
    renderer::object_proxy bomb = the_world->add_bomb(model);
    renderer::missile_proxy missile = the_world->add_missile(model);
    renderer::aircraft_proxy player = the_world->add_aircraft("unknown", 0, true);
    the_world->explosions.emplace_back(zuk_math::vec3(0, 0, 0), 10.0f);
    the_world->bullet_list.add({0, 0, 0}, {0, 0, 1});
    // Emptied first so that id 77 can only be the texture put in below by hand.
    renderer::clear_shared_textures();
    const uint8_t pixel[4] = {1, 2, 3, 4};
    zuk_scene::texture_internal cached;
    ASSERT_TRUE(cached.build(pixel, 1, 1, zuk_render::texture_format::color_rgba));
    renderer::shared_textures[77] = cached;

    the_world->set_location("def");
    EXPECT_TRUE(the_world->explosions.empty());
    EXPECT_TRUE(the_world->missiles.empty());
    EXPECT_EQ(missile.get_count(), 1); // the game's handle is the last one
    EXPECT_TRUE(renderer::find_shared_texture(77) == renderer::shared_textures.end());
    EXPECT_EQ(pointers(the_world->objects), std::vector<renderer::object *>{bomb.get()});
    EXPECT_EQ(pointers(the_world->aircrafts), std::vector<renderer::aircraft *>{player.get()});
    EXPECT_EQ(the_world->player.get(), player.get());
    EXPECT_EQ(the_world->bullet_list.segments.size(), 1u); // the game refills it every frame
}

TEST_F(world_test, the_player_takes_the_environment_of_every_location_it_flies_in)
{
    const std::vector<aircraft_test::pack_mesh> four(4, aircraft_test::pack_mesh{{"root"}, {}});
    catalogue_entry("f14d");
    serve(aircraft_test::model_files("p_f14d", four));
    serve_environment("def");
    serve_environment("ms01");
    fixtures::zip_writer pack;
    pack.add_deflated("info.xml", "<location><tiles quad_size=\"64\" quad_frags=\"1\" subfrags=\"2\" frag_size=\"8\" "
                                  "frag_border=\"4\" tex_count=\"0\"/></location>");
    served.add("locations/env_pack", pack.bytes());

    // The location comes before the aircraft, so this part shows that an aircraft takes the
    // environment when it is added.
    the_world->set_location("ms01");
    renderer::aircraft_proxy player = the_world->add_aircraft("f14d", 0, true);
    renderer::aircraft_proxy other = the_world->add_aircraft("f14d", 0, false);
    ASSERT_EQ(player->model.meshes.size(), 4u);
    // Real textures are required first, so that equal handles below mean a shared texture and not
    // two absent ones.
    ASSERT_GE(the_world->location.ibl.get_handle(), 0);
    ASSERT_GE(the_world->location.reflection.get_handle(), 0);
    for (renderer::aircraft *plane : {player.get(), other.get()})
        for (int mesh : {0, 3}) {
            SCOPED_TRACE(mesh);
            EXPECT_EQ(texture_handle(plane->model, mesh, "ibl"), the_world->location.ibl.get_handle());
            EXPECT_EQ(texture_handle(plane->model, mesh, "reflection"), the_world->location.reflection.get_handle());
        }

    // A served location and a custom pack (which lends the "def" environment) alike.
    for (const char *next : {"def", "env_pack"}) {
        SCOPED_TRACE(next);
        // The player is not added again, so the new handles on its materials have to come from
        // set_location itself. The other aircraft is compared when it is added, not after a
        // change.
        the_world->set_location(next);
        ASSERT_GE(the_world->location.ibl.get_handle(), 0);
        for (int mesh : {0, 3}) {
            EXPECT_EQ(texture_handle(player->model, mesh, "ibl"), the_world->location.ibl.get_handle());
            EXPECT_EQ(texture_handle(player->model, mesh, "reflection"),
                      the_world->location.reflection.get_handle());
        }
    }
}

} // namespace
