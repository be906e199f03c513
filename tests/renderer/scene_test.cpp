// The renderer scene on the capturing back end: what each draw_scene operation of a
// post-process description draws and in which order, the shadow and cockpit passes, the
// explosions' back-to-front order, and the per-update timers, trails and fades.

#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/scene.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/mapset_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/renderer/aircraft_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using zuk_math::vec3;

// A model of `count` meshes, each one triangle in its own vertex buffer, drawn by the passes
// "default" and "caster"; bone 0 of mesh 0 is "ckpp" at the origin.
fhm_mesh model_of(int count)
{
    fhm_mesh model;
    for (int i = 0; i < count; ++i) {
        aircraft_test::add_mesh(model, {"ckpp"}, {});
        model.meshes.back().mesh.get()->materials[0].add_pass("caster");
    }
    return model;
}

// The buffer handle identifies a mesh: each has its own, so a recorded draw can be traced back to
// the mesh it came from. A mesh index out of range throws.
int vertex_buffer_of(const fhm_mesh &model, int mesh = 0)
{
    return model.meshes.at(static_cast<size_t>(mesh)).mesh.get()->vertices.vertex_buffer;
}

// The usual course is to call describe first, as it loads the location and with it the
// description, then fill the scene's lists, clear the recorded calls so that loading leaves no
// trace, and draw or update.
class scene_fixture : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        for (const char *shader :
             {"shaders/bullets.nsh", "shaders/plane_trail.nsh", "shaders/particles.nsh", "shaders/engine_stream.nsh",
              "shaders/air.nsh", "shaders/missile_trail.nsh", "shaders/missile_smoke.nsh",
              "shaders/cockpit_black.nsh"})
            files.add(shader, test_support::read_program_data(shader));
        files.add("Effect/Effect.nut", fixtures::make_nut(0xeffec7, fixtures::dds_red_green_4x4()).blob());
        zuk_render::reset_current_state();
        the_scene = std::make_unique<renderer::scene>();
    }
    // The scene goes first, while the back end it made its buffers on is still up. The shared
    // camera and render state are then reset so that the next test does not inherit them.
    void TearDown() override
    {
        the_scene.reset();
        fhm_mesh::get_invalid_mesh();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        zuk_render::reset_current_state();
        served_textures_test::TearDown();
    }

    // Serves a description of the given draw_scene operations, each {pass, tags}, into the
    // screen, and sets a location up so the scene loads it.
    void describe(const std::vector<std::pair<std::string, std::string>> &operations)
    {
        std::string text;
        for (const auto &[pass, tags] : operations)
            text += "@draw_scene " + pass + "\n" + tags + "\n";
        files.add("postprocess.txt", text);
        the_scene->set_location("");
        the_scene->resize(200, 100);
    }

    // Vertex buffers of the draws recorded since the calls were cleared, in order.
    std::vector<int> drawn_buffers() const
    {
        std::vector<int> out;
        for (const test_support::render_call &call : api.calls)
            if (call.name == "draw")
                out.push_back(call.state.vertex_buffer);
        return out;
    }

    // The player is in the aircraft list as well as in the player field, both sharing one aircraft
    // with the proxy returned, so a test can still change it after it has been added.
    renderer::aircraft_proxy add_plane(bool is_player, int meshes = 1)
    {
        renderer::aircraft_proxy plane{renderer::aircraft()};
        plane->model = model_of(meshes);
        plane->extra_mesh = -1;
        the_scene->aircrafts.push_back(plane);
        if (is_player)
            the_scene->player = plane;
        return plane;
    }

    std::unique_ptr<renderer::scene> the_scene;
};

TEST_F(scene_fixture, tags_draw_in_one_fixed_order_whatever_order_the_description_gives)
{
    // The tags are listed in a different order from the one expected, and "missing" matches
    // nothing the scene draws, so it must be passed over without upsetting the rest.
    describe({{"main", "particles,player,missing,aircrafts,objects"}});
    renderer::object_proxy thing{renderer::object()};
    thing->model = model_of(1);
    the_scene->objects.push_back(thing);
    renderer::object_proxy hidden{renderer::object()};
    hidden->model = model_of(1);
    hidden->visible = false;
    the_scene->objects.push_back(hidden);
    // The player is in the aircraft list too, yet the expected sequence has it after the missile:
    // the aircrafts tag leaves it out and the player tag draws it.
    renderer::aircraft_proxy other = add_plane(false);
    renderer::aircraft_proxy me = add_plane(true);
    renderer::missile_proxy missile{renderer::missile()};
    missile->model = model_of(1);
    missile->visible = false; // drawn all the same
    the_scene->missiles.push_back(missile);
    the_scene->explosions.emplace_back(vec3(0, 0, -50), 10.0f);

    api.clear_calls();
    the_scene->draw();
    const int quads = the_scene->effects.quads.vertex_buffer;
    const std::vector<int> drawn = drawn_buffers();
    ASSERT_GE(drawn.size(), 5u);
    EXPECT_EQ(std::vector<int>(drawn.begin(), drawn.begin() + 4),
              (std::vector<int>{vertex_buffer_of(thing->model), vertex_buffer_of(other->model),
                                vertex_buffer_of(missile->model), vertex_buffer_of(me->model)}));
    EXPECT_NE(std::find(drawn.begin() + 4, drawn.end(), quads), drawn.end()) << "the explosion, last";
    for (int buffer : drawn)
        EXPECT_NE(buffer, vertex_buffer_of(hidden->model));
}

TEST_F(scene_fixture, the_shadows_pass_draws_the_player_caster_from_the_shadow_camera_and_puts_the_camera_back)
{
    describe({{"shadows", "player"}, {"main", "player"}});
    renderer::aircraft_proxy me = add_plane(true);
    // A camera made for this test, so the pointer compared at the end tells whether the very same
    // camera was put back and not just one with equal values.
    const zuk_scene::camera_proxy view{zuk_scene::camera()};
    zuk_scene::set_camera(view);

    api.clear_calls();
    the_scene->draw();
    std::vector<const test_support::render_call *> draws;
    for (const test_support::render_call &call : api.calls)
        if (call.name == "draw" && call.state.vertex_buffer == vertex_buffer_of(me->model))
            draws.push_back(&call);
    // The description lists shadows before main, so draws[0] is the caster and draws[1] the normal
    // pass. The indexing below relies on exactly two.
    ASSERT_EQ(draws.size(), 2u);
    // The caster draw uses the shadow camera's orthographic projection, the normal one the view's.
    const zuk_math::mat4 &shadow = the_scene->shadow_camera->get_proj_matrix();
    const zuk_math::mat4 &normal = zuk_scene::get_camera().get_proj_matrix();
    EXPECT_EQ(std::vector<float>(draws[0]->state.projection, draws[0]->state.projection + 16),
              std::vector<float>(shadow.m, shadow.m + 16));
    EXPECT_EQ(std::vector<float>(draws[1]->state.projection, draws[1]->state.projection + 16),
              std::vector<float>(normal.m, normal.m + 16));
    EXPECT_EQ(zuk_scene::get_camera_proxy().get(), view.get());
}

TEST_F(scene_fixture, cockpit_view_and_destruction_choose_between_the_outside_model_and_the_cockpit)
{
    describe({{"main", "cockpit,player"}});
    renderer::aircraft_proxy me = add_plane(true, 2);
    struct row {
        int view;
        bool destroyed;
        bool outside;
        bool cockpit;
    };
    // View 0 shows the outside model (mesh 0), 1 the cockpit (mesh 1) and 2 neither. Destruction
    // takes away the cockpit of view 1 without bringing the outside model back, and leaves the
    // other two views as they were.
    const row rows[] = {
        {0, false, true, false}, {1, false, false, true}, {2, false, false, false},
        {0, true, true, false},  {1, true, false, false}, {2, true, false, false},
    };
    for (const row &r : rows) {
        me->cockpit_view = r.view;
        me->destroyed = r.destroyed;
        api.clear_calls();
        the_scene->draw();
        const std::vector<int> drawn = drawn_buffers();
        auto has = [&](int buffer) { return std::find(drawn.begin(), drawn.end(), buffer) != drawn.end(); };
        SCOPED_TRACE("view " + std::to_string(r.view) + (r.destroyed ? " destroyed" : ""));
        EXPECT_EQ(has(vertex_buffer_of(me->model, 0)), r.outside);
        EXPECT_EQ(has(vertex_buffer_of(me->model, 1)), r.cockpit);
        // The black quad follows the cockpit, after a clear of the depth alone.
        EXPECT_EQ(has(the_scene->screen_quad.vertex_buffer), r.cockpit);
        bool depth_only_clear = false;
        // A clear counts when its first argument is 0 and its second 1, colour off and depth on.
        // The size check keeps the indexing in range.
        for (const test_support::render_call &call : api.calls)
            if (call.name == "clear" && call.args.size() >= 3 && call.args[0] == 0 && call.args[1] == 1)
                depth_only_clear = true;
        EXPECT_EQ(depth_only_clear, r.cockpit);
        // Whatever ran, the usual projection stands afterwards.
        EXPECT_FLOAT_EQ(the_scene->camera.near, 1.0f);
        EXPECT_FLOAT_EQ(the_scene->camera.far, 21000.0f);
    }
}

TEST_F(scene_fixture, explosions_draw_farthest_first_and_equal_distances_higher_index_first)
{
    describe({{"main", "particles"}});
    zuk_scene::get_camera().set_pos({0, 0, 0});
    // With the camera at the origin, the distances by index are 10, 30, 30 and 20. Indices 1 and 2
    // tie at 30 and the higher index goes first, so the expected order is -30, 30, 20, 10.
    for (float x : {10.0f, 30.0f, -30.0f, 20.0f})
        the_scene->explosions.emplace_back(vec3(x, 0, 0), 5.0f);

    api.clear_calls();
    the_scene->draw();
    std::vector<float> order;
    // Each explosion uploads its positions separately, and the first float is its x, which
    // identifies it. Comparing whole vectors also fails on a missing or extra upload.
    for (const std::vector<float> &positions :
         uploads(the_scene->effects.particles_material.passes.at(0).shader, "positions"))
        order.push_back(positions.at(0));
    EXPECT_EQ(order, (std::vector<float>{-30, 30, 20, 10}));
}

TEST_F(scene_fixture, an_update_step_is_capped_at_50_ms_for_trails_fps_and_timers)
{
    describe({});
    renderer::plane_trail trail;
    trail.age = 4800;
    the_scene->kept_plane_trails.push_back(trail);
    the_scene->hud.popup_time = 1000;

    // The step becomes 50, so the age goes from 4800 to 4850 and the popup from 1000 to 950. A
    // fade of 1950 after this step means 2000 stood there before it.
    the_scene->update(200); // counts as 50
    ASSERT_EQ(the_scene->kept_plane_trails.size(), 1u);
    EXPECT_EQ(the_scene->kept_plane_trails[0].age, 4850u);
    EXPECT_EQ(the_scene->fps_time, 50);
    EXPECT_EQ(the_scene->hud.popup_time, 950);
    EXPECT_EQ(the_scene->fade_time, 1950);

    // Three full steps take the age from 4850 to 5000, the limit itself. One more millisecond
    // passes it and the trail is dropped.
    for (int i = 0; i < 3; ++i)
        the_scene->update(50);
    EXPECT_EQ(the_scene->kept_plane_trails.at(0).age, 5000u); // still kept at exactly 5000
    the_scene->update(1);
    EXPECT_TRUE(the_scene->kept_plane_trails.empty());
}

TEST_F(scene_fixture, the_fps_count_shows_0_until_a_second_of_updates_has_passed)
{
    describe({});
    // Twenty steps of 50 add up to exactly 1000, which is not yet past the second. The 21st makes
    // 1050: the count of 21 updates becomes the figure shown, and 1000 comes off the timer,
    // leaving 50.
    for (int i = 0; i < 20; ++i)
        the_scene->update(50);
    EXPECT_EQ(the_scene->fps, 0);
    the_scene->update(50);
    EXPECT_EQ(the_scene->fps, 21);
    EXPECT_EQ(the_scene->fps_time, 50);
}

TEST_F(scene_fixture, a_dropped_missile_trail_fades_out_over_5_seconds_from_its_first_update)
{
    describe({});
    renderer::missile_trail trail;
    trail.update({0, 0, 0}, 10);
    trail.update({0, 0, 100}, 10);
    the_scene->on_missile_removed(trail);
    ASSERT_EQ(the_scene->kept_missile_trails.size(), 1u);
    EXPECT_EQ(the_scene->kept_missile_trails[0].points, trail.points);

    the_scene->update(40); // marked as ended at this update's time
    ASSERT_EQ(the_scene->kept_missile_trails.size(), 1u);
    EXPECT_TRUE(the_scene->kept_missile_trails[0].ended);
    // 99 * 50 = 4950 ms after the mark, still inside 5000. Two more steps reach 5050, so the trail
    // has to be gone by then, while the moment of exactly 5000 is left open.
    for (int i = 0; i < 99; ++i)
        the_scene->update(50); // 4.95 s later
    EXPECT_EQ(the_scene->kept_missile_trails.size(), 1u);
    the_scene->update(50);
    the_scene->update(50);
    EXPECT_TRUE(the_scene->kept_missile_trails.empty());
}

TEST_F(scene_fixture, a_respawn_starts_a_1000_ms_fade_over_a_1500_ms_scale)
{
    describe({});
    renderer::aircraft_proxy me = add_plane(true);
    // The first update with a dead player fixes the camera at a distance of 40. The next, 50 ms
    // long, adds 0.5, so the camera backs away from the aircraft.
    me->dead = true;
    the_scene->update(50);
    EXPECT_TRUE(the_scene->camera.fixed);
    EXPECT_FLOAT_EQ(the_scene->camera.cockpit_dist, 40.0f);
    the_scene->update(50);
    EXPECT_FLOAT_EQ(the_scene->camera.cockpit_dist, 40.5f);

    // The change from dead to alive starts the fade. 1000 less the 20 ms of this step leaves 980,
    // and against a scale of 1500 the fade begins at two thirds, not at the full value.
    me->dead = false;
    the_scene->update(20);
    EXPECT_FALSE(the_scene->camera.fixed);
    EXPECT_EQ(the_scene->fade_duration, 1500);
    EXPECT_EQ(the_scene->fade_time, 980); // counted down in the same update
    the_scene->update(20);
    EXPECT_EQ(the_scene->fade_time, 960);
}

TEST_F(scene_fixture, loading_shows_for_one_frame_and_a_zero_height_keeps_the_aspect)
{
    describe({});
    the_scene->resize(300, 150);
    EXPECT_FLOAT_EQ(the_scene->camera.aspect, 2.0f);
    // Dividing by a height of 0 would give no usable aspect, so the camera keeps 300 / 150 = 2,
    // while the interface still receives the sizes as given.
    the_scene->resize(300, 0);
    EXPECT_FLOAT_EQ(the_scene->camera.aspect, 2.0f);
    EXPECT_EQ(the_scene->ui.width, 300);
    EXPECT_EQ(the_scene->ui.height, 0);

    the_scene->loading = true;
    the_scene->draw();
    EXPECT_FALSE(the_scene->loading);
}

// The scene's post-process values, which only the scene itself and its description see.
struct inspected_scene : renderer::scene {
    // The value of a post-process variable; none when it was never set.
    std::optional<zuk_math::vec4> variable(const std::string &name) const
    {
        for (const auto &v : variables)
            if (v.name == name)
                return v.value;
        return std::nullopt;
    }
};

TEST_F(scene_fixture, a_location_sets_the_post_process_values_from_its_parameters)
{
    fixtures::mapset_bin bin;
    // Place i holds 0.5 + i, so a result names its source: 3.5 comes from post[3], 0.5 from
    // post[0], 2.5 from post[2] and 7.5 from post[7].
    for (size_t i = 0; i < bin.post.size(); ++i)
        bin.post[i] = 0.5f + static_cast<float>(i); // every post value tells its place
    bin.saturation = 80;
    files.add("Map/mapset_pp01.bin", bin.bytes()); // a name no other test loads
    files.add("postprocess.txt", "");

    the_scene.reset();
    auto probe = std::make_unique<inspected_scene>();
    probe->set_location("pp01");
    const renderer::location_params &p = probe->location.params;
    ASSERT_EQ(p.post[3], 3.5f) << "the parameters were read";

    EXPECT_EQ(probe->variable("bloom_param"), (zuk_math::vec4{3.5f, 0.5f, 2.5f, 1}));
    EXPECT_EQ(probe->variable("saturation"), (zuk_math::vec4{0.8f, 0, 0, 0}));
    // A zero vector would let the negation check below pass without proving anything.
    EXPECT_GT(p.light_dir.length(), 0.5f);
    EXPECT_EQ(probe->variable("light dir"), (zuk_math::vec4{-p.light_dir.x, -p.light_dir.y, -p.light_dir.z, 0}));
    EXPECT_EQ(probe->lum_adapt, 7.5f);
    probe.reset();
}

} // namespace
