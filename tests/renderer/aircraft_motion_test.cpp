// An aircraft in flight, on models made in memory: the control family driving animations,
// the cockpit instruments and attitude indicator, flashes, engines and thrust vectoring, the
// fire of a dead plane, the wing-tip trails handed to the scene, weapons and drawing.

#include "renderer/aircraft.h"

#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "platform/random.h"
#include "renderer/effects.h"
#include "tests/renderer/aircraft_test_support.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using aircraft_test::add_mesh;
using aircraft_test::anim_time;
using aircraft_test::layer_anim;
using aircraft_test::set_anim_time;
using zuk_math::quat;
using zuk_math::vec3;

constexpr float pi = 3.1415927f;

void expect_near(const vec3 &got, const vec3 &want, float eps = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

const std::vector<std::string> surfaces = {"elvl", "elvr", "elvn", "alrl", "alrr", "rudl", "rudr", "rudn",
                                           "cndl", "cndr", "cndn", "lefn", "tefn", "abkn", "spll", "splr",
                                           "spwc", "swcc", "swc3"};
// These sit on mesh 3 and are driven by the same calls as the body's surfaces: elevators move
// vctl, vctr and vctn, rudders move vcth.
const std::vector<std::string> nozzle_anims = {"vctl", "vctr", "vctn", "vcth", "nzln"};

class aircraft_flight : public aircraft_test::aircraft_fixture {
protected:
    // Body with `body_anims`, cockpit, an empty third mesh, and the nozzle mesh.
    void build(const std::vector<std::string> &body_anims, const std::vector<std::string> &body_bones = {"root"})
    {
        // A new aircraft on each call, so a test that rebuilds in a loop must set flags, bones and
        // animation times after build(), not before.
        plane = std::make_unique<renderer::aircraft>();
        add_mesh(plane->model, body_bones, body_anims);
        add_mesh(plane->model, {"root"}, {});
        // Takes up index 2, which keeps the nozzle mesh at index 3, where the controls look for
        // it.
        add_mesh(plane->model, {}, {});
        add_mesh(plane->model, {"root"}, nozzle_anims);
    }

    // Every animation of the body and the nozzle mesh half-way, playing forwards.
    void centre_all()
    {
        // A model with fewer meshes is walked through the empty map instead of being indexed past
        // its end, so a plane with a body alone can be centred as well.
        for (size_t mesh : {0u, 3u})
            for (auto &[id, info] : mesh < plane->model.meshes.size() ? plane->model.meshes[mesh].animation_ids
                                                                      : no_animations) {
                plane->model.meshes[mesh].mesh.set_anim_time(500, info.layer);
                // Puts back the speed that the previous case left, so that a control which fails
                // to write its animation shows up as 1.
                plane->model.meshes[mesh].mesh.get_anim(info.layer)->speed = 1;
            }
    }

    // A member of the same type as animation_ids, because the choice in centre_all has to yield a
    // reference that the loop can walk over.
    std::map<uint32_t, fhm_mesh::anim_info> no_animations;

    float speed_of(int mesh, const std::string &name) { return layer_anim(plane->model, mesh, name).speed; }
};

TEST_F(aircraft_flight, controls_drive_each_animation_towards_its_target)
{
    struct expect {
        int mesh;
        const char *name;
        float speed;
    };
    struct control_case {
        const char *call;
        std::function<void(renderer::aircraft &)> act;
        std::vector<expect> speeds;
    };
    // A deflection c from -1 to 1 aims at (c + 1) / 2 of the animation, and the speed is five
    // times the way left. From half-way, 0.6 aims at 0.8 and gives 5 * 0.3 = 1.5. elvn follows the
    // left value, while vctn follows the mean: 0.2 and 0.6 make 0.4, aim at 0.7 and give 1. Brake,
    // flaps and bay use fixed speeds, and the brake opens above 0.7.
    const control_case cases[] = {
        {"elevators 1, -1", [](renderer::aircraft &a) { a.update_elevators(1, -1); },
         {{0, "elvl", 2.5f}, {0, "elvr", -2.5f}, {0, "elvn", 2.5f}, {3, "vctl", 2.5f}, {3, "vctr", -2.5f},
          {3, "vctn", 0}}},
        {"elevators 0.2, 0.6", [](renderer::aircraft &a) { a.update_elevators(0.2f, 0.6f); },
         {{0, "elvl", 0.5f}, {0, "elvr", 1.5f}, {0, "elvn", 0.5f}, {3, "vctn", 1.0f}}},
        // From 0.2 of the way, full travel is 0.8 away.
        {"elevators 1, 1 from 0.2",
         [](renderer::aircraft &a) {
             // Runs after centre_all, so elvl alone starts from 0.2 while elvr is still half-way:
             // 5 * 0.8 = 4 against 5 * 0.5 = 2.5.
             set_anim_time(a.model, 0, "elvl", 200);
             a.update_elevators(1, 1);
         },
         {{0, "elvl", 4.0f}, {0, "elvr", 2.5f}}},
        {"ailerons -1, 0.5", [](renderer::aircraft &a) { a.update_ailerons(-1, 0.5f); },
         {{0, "alrl", -2.5f}, {0, "alrr", 1.25f}}},
        {"canards -0.4", [](renderer::aircraft &a) { a.update_canards(-0.4f); },
         {{0, "cndl", -1}, {0, "cndr", -1}, {0, "cndn", -1}}},
        {"air brake 0.71", [](renderer::aircraft &a) { a.update_air_brake(0.71f); },
         {{0, "abkn", 1}, {0, "spll", 1}, {0, "splr", 1}}},
        {"air brake 0.7", [](renderer::aircraft &a) { a.update_air_brake(0.7f); },
         {{0, "abkn", -1}, {0, "spll", -1}, {0, "splr", -1}}},
        {"flaps 1", [](renderer::aircraft &a) { a.update_flaps(1); }, {{0, "lefn", -0.5f}, {0, "tefn", 0.5f}}},
        {"flaps -1", [](renderer::aircraft &a) { a.update_flaps(-1); }, {{0, "lefn", 0.5f}, {0, "tefn", -0.5f}}},
        {"bay open", [](renderer::aircraft &a) { a.update_weapon_bay(true); },
         {{0, "spwc", 1}, {0, "swcc", 1}, {0, "swc3", 1}}},
        {"bay closed", [](renderer::aircraft &a) { a.update_weapon_bay(false); },
         {{0, "spwc", -1}, {0, "swcc", -1}, {0, "swc3", -1}}},
    };
    build(surfaces);
    for (const control_case &c : cases) {
        SCOPED_TRACE(c.call);
        // Needed before each case: the speed depends on where the animation stands, and the 0.2
        // case leaves elvl off centre.
        centre_all();
        c.act(*plane);
        for (const expect &e : c.speeds)
            EXPECT_NEAR(speed_of(e.mesh, e.name), e.speed, 1e-5f) << e.name;
    }
}

TEST_F(aircraft_flight, rudders_follow_yaw_alone_on_split_rudder_models)
{
    struct rudder_case {
        const char *brake; // the animation that makes rudders split, or none
        float left, right;
    };
    // The call below passes 0.6, -0.2 and yaw 1. Without a brake animation the sides follow their
    // own values: 0.6 aims at 0.8 and gives 1.5, -0.2 aims at 0.4 and gives -0.5. With one of the
    // three, both sides follow yaw at 5 * 0.5 = 2.5.
    const rudder_case cases[] = {{nullptr, 1.5f, -0.5f}, {"abkn", 2.5f, 2.5f}, {"spll", 2.5f, 2.5f},
                                 {"splr", 2.5f, 2.5f}};
    for (const rudder_case &c : cases) {
        SCOPED_TRACE(c.brake ? c.brake : "none");
        std::vector<std::string> anims = {"rudl", "rudr", "rudn"};
        if (c.brake)
            anims.push_back(c.brake);
        // The split depends on which animations the body has, so each case needs its own model.
        build(anims);
        centre_all();
        plane->update_rudders(0.6f, -0.2f, 1);
        EXPECT_NEAR(speed_of(0, "rudl"), c.left, 1e-5f);
        EXPECT_NEAR(speed_of(0, "rudr"), c.right, 1e-5f);
        // The single rudder and the sideways nozzle take the yaw value in all four cases, whatever
        // the left and right values are.
        EXPECT_NEAR(speed_of(0, "rudn"), 2.5f, 1e-5f);
        EXPECT_NEAR(speed_of(3, "vcth"), 2.5f, 1e-5f);
    }
}

TEST_F(aircraft_flight, nozzles_set_power_afterburner_and_opening)
{
    struct nozzle_case {
        float power, afterburner, weight;
    };
    // The afterburner rises from 0 at power 0.97 to 1 at full power, so 0.985 gives 0.015 / 0.03 =
    // 0.5. The weights fit 1.2 times the power, folded back at 1: 0.5 gives 0.6, while 0.97 gives
    // 1.164 and so 2 - 1.164 = 0.836.
    const nozzle_case cases[] = {{1.0f, 1.0f, 0.8f}, {0.5f, 0.0f, 0.6f}, {0.985f, 0.5f, 0.818f}, {0.97f, 0.0f, 0.836f}};
    build({});
    for (const nozzle_case &c : cases) {
        SCOPED_TRACE(c.power);
        plane->update_nozzles(c.power);
        EXPECT_EQ(plane->engine_power, c.power);
        EXPECT_NEAR(plane->afterburner, c.afterburner, 1e-4f);
        EXPECT_NEAR(layer_anim(plane->model, 3, "nzln").weight, c.weight, 1e-4f);
    }
}

TEST_F(aircraft_flight, limited_flaps_are_held_at_half_way)
{
    struct flap_case {
        bool limited;
        uint32_t before, after;
    };
    // The limit pulls an animation standing at 800 back to 500 at once, but leaves one at 400
    // where it is, so it is an upper bound and not a target.
    const flap_case cases[] = {{true, 800, 500}, {true, 400, 400}, {false, 800, 800}};
    for (const flap_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.limited << " " << c.before);
        build({"lefn", "tefn"});
        plane->limited_flaps = c.limited;
        set_anim_time(plane->model, 0, "tefn", c.before);
        plane->update_flaps(1);
        EXPECT_EQ(anim_time(plane->model, 0, "tefn"), c.after);
        // The limit acts on the position: the speed is the ordinary 0.5 in all three cases.
        EXPECT_EQ(speed_of(0, "tefn"), 0.5f);
    }
}

TEST_F(aircraft_flight, missing_meshes_and_animations_are_passed_over)
{
    // A body only: nothing on the nozzle mesh to drive, no weapon bay.
    plane = std::make_unique<renderer::aircraft>();
    // Mesh 0 alone, so meshes 1 to 3 do not exist. The elevator must still move although the
    // nozzle half of the same call finds nothing to drive.
    add_mesh(plane->model, {"root"}, {"elvl"});
    centre_all();
    plane->update_elevators(1, 1);
    plane->update_rudders(1, 1, 1);
    plane->update_nozzles(1);
    EXPECT_EQ(speed_of(0, "elvl"), 2.5f);
    EXPECT_FALSE(plane->has_weapon_bay());
    // One of the three animations is enough to count as a bay.
    for (const char *bay : {"spwc", "swcc", "swc3"}) {
        renderer::aircraft with_bay;
        add_mesh(with_bay.model, {"root"}, {bay});
        EXPECT_TRUE(with_bay.has_weapon_bay()) << bay;
    }

    // No model at all.
    renderer::aircraft empty;
    empty.update_elevators(1, -1);
    empty.update_ailerons(1, -1);
    empty.update_rudders(1, -1, 1);
    empty.update_air_brake(1);
    empty.update_flaps(1);
    empty.update_canards(1);
    empty.update_nozzles(1);
    empty.update_weapon_bay(true);
    empty.guns_firing = true;
    empty.update(16);
    std::vector<renderer::plane_trail> kept;
    // A value high enough to start a trail on a model that has bones; here it must pass without
    // any.
    empty.aoa = 1;
    empty.update_trail(kept);
    empty.draw(0);
    empty.draw_player();
    empty.draw_caster();
    empty.draw_cockpit();
    EXPECT_EQ(empty.clock, 0u) << "no cockpit, no clock";
    // update_nozzles(1) records the flight state even though there is no nozzle animation to set.
    EXPECT_EQ(empty.afterburner, 1.0f);
}

// ---- instruments --------------------------------------------------------------------------

TEST_F(aircraft_flight, cockpit_gauges_and_clock_hands_show_the_flight)
{
    plane = std::make_unique<renderer::aircraft>();
    add_mesh(plane->model, {"root"}, {});
    const std::vector<std::string> gauges = {"cmps", "aspk", "acks", "ackm", "ackh", "altk", "altm",
                                             "altr", "alts", "vspm", "erpm", "ecsp", "aoam"};
    // Each gauge lasts 6000 ms, so the times expected below are the shown fraction times 6000. The
    // body before it has to exist for the cockpit to be mesh 1.
    add_mesh(plane->model, {"root"}, gauges, 6000);
    plane->clock = 3725000; // 1 h 2 min 5 s
    plane->speed = 500;
    plane->model.position = {0, 2500, 0};
    plane->model.rotation = quat::from_axis_angle({0, 1, 0}, pi / 2);
    plane->velocity = {0, 100, 0};
    plane->engine_power = 0.5f;
    plane->aoa = 0.1f;
    // Stopped, so that the time read back is the one the instrument was set to and not one that
    // playing has moved on.
    for (const std::string &g : gauges)
        layer_anim(plane->model, 1, g).speed = 0;
    // A step of 0 ms refreshes the instruments without advancing the clock, which keeps the hands
    // at exactly 1:02:05.
    plane->update(0);

    struct gauge {
        const char *name;
        float ms;
    };
    // The clock hands move in whole units: two minutes give 6000 * 2 / 60 = 200 and the five
    // seconds do not push that hand further. Speed 500 and height 2500 each stand at a quarter,
    // 1500 ms, and half power reads 0.45, 2700 ms.
    const gauge shown[] = {
        {"acks", 6000 * 5 / 60.0f},  {"ackm", 6000 * 2 / 60.0f}, {"ackh", 6000 / 12.0f}, {"cmps", 6000 * 0.75f},
        {"aspk", 6000 * 0.25f},      {"altk", 6000 * 0.25f},     {"alts", 6000 * 0.25f}, {"vspm", 6000 * 0.55f},
        {"erpm", 6000 * 0.45f},      {"ecsp", 6000 * 0.45f},     {"aoam", 6000 * (0.8f / pi + 0.2f)},
    };
    // Animation times are whole milliseconds while the expected values are not, so a difference of
    // one is allowed for rounding.
    for (const gauge &g : shown)
        EXPECT_NEAR(static_cast<float>(anim_time(plane->model, 1, g.name)), g.ms,
                    1.01f)
            << g.name;

    // Below the sea the altimeter rests at 0; a stall past the gauge's top reads full.
    plane->model.position = {0, -500, 0};
    plane->aoa = 2;
    plane->update(16);
    EXPECT_EQ(anim_time(plane->model, 1, "altk"), 0u);
    EXPECT_EQ(anim_time(plane->model, 1, "aoam"), 6000u);
    // The update of 0 ms added nothing, and this one added its 16.
    EXPECT_EQ(plane->clock, 3725016u);
}

TEST_F(aircraft_flight, the_attitude_indicator_turns_its_bones_with_pitch_and_roll)
{
    struct attitude_case {
        const char *name;
        quat rotation;
        quat pitch, roll;
    };
    // A quaternion holds half the angle, so a pitch of 0.4 shows as sin 0.2 and cos 0.2. Roll is
    // turned the opposite way to the plane: 0.3 becomes -0.15 after halving. An empty entry means
    // no turn.
    const attitude_case cases[] = {
        {"pitch 0.4", quat::from_axis_angle({1, 0, 0}, 0.4f), {std::sin(0.2f), 0, 0, std::cos(0.2f)}, {}},
        {"roll 0.3", quat::from_axis_angle({0, 0, 1}, 0.3f), {}, {0, 0, std::sin(-0.15f), std::cos(-0.15f)}},
    };
    for (const attitude_case &c : cases) {
        SCOPED_TRACE(c.name);
        plane = std::make_unique<renderer::aircraft>();
        add_mesh(plane->model, {"root"}, {});
        add_mesh(plane->model, {"p1", "p2", "r1", "r2", "b1", "b2"}, {});
        // The entries go in pairs: two bones for pitch, two for roll, two for both together. The
        // skeleton has six bones, 0 to 5, so 99 stands for an index the model does not have.
        plane->adi_bones = {0, 1, 2, 3, 4, 99};
        plane->model.rotation = c.rotation;
        plane->update(0);
        const auto &controls = plane->model.meshes[1].mesh.bone_controls;
        // In each case one factor is no turn at all, so the bone for both is expected to show the
        // other one.
        const quat both = c.roll * c.pitch;
        const quat want[5] = {c.pitch, c.pitch, c.roll, c.roll, both};
        for (int bone = 0; bone < 5; ++bone) {
            // ASSERT, because at() below throws when the bone has no control.
            ASSERT_EQ(controls.count(bone), 1u) << bone;
            const auto &control = controls.at(bone);
            EXPECT_EQ(control.rot_mode, 1) << "added to the animation";
            EXPECT_NEAR(control.rot.x, want[bone].x, 1e-5f) << bone;
            EXPECT_NEAR(control.rot.z, want[bone].z, 1e-5f) << bone;
            EXPECT_NEAR(control.rot.w, want[bone].w, 1e-5f) << bone;
        }
        EXPECT_EQ(controls.count(99), 0u) << "a bone past the skeleton is left alone";
    }
}

// ---- flashes, engines, fire ---------------------------------------------------------------

TEST_F(aircraft_flight, flashes_and_engines_follow_their_bones)
{
    // The bone order fixes the numbers used below: gun 1, pods 2 and 3, nozzle 4.
    build({}, {"root", "gun", "pod1", "pod2", "nozzle"});
    serve(aircraft_test::model_files("w_gpd01", {{{"root"}, {}}}));
    // Set before load_special, which makes one pod for each of these two mounts. Their ages start
    // 100 apart, so the pods do not flash in step.
    plane->special_mounts = {{true, 2}, {true, 3}};
    plane->load_special("gpd01");
    ASSERT_EQ(plane->gun_pods.size(), 2u);
    EXPECT_EQ(plane->gun_pods[0].particle.age, 100);
    EXPECT_EQ(plane->gun_pods[1].particle.age, 200);
    EXPECT_EQ(plane->special_model.meshes.size(), 1u);
    plane->guns = {{1, {}}};
    renderer::engine_record engine;
    engine.bone = 4;
    plane->engine_records = {engine};
    // Full power puts the afterburner at 1, which the engine record is expected to show as its
    // intensity.
    plane->update_nozzles(1);

    // Turned a quarter about +y: forward is +x and bone i of (i, 0, 0) lies at -z.
    plane->model.position = {10, 0, 0};
    plane->model.rotation = quat::from_axis_angle({0, 1, 0}, pi / 2);
    // Nothing fires in this step, so the ages of gun and pod stand still, while the engine's time
    // runs on regardless.
    plane->update(16);
    EXPECT_EQ(plane->guns[0].particle.age, 0) << "not firing";
    EXPECT_EQ(plane->gun_pods[0].particle.age, 100);

    plane->guns_firing = true;
    plane->gun_pods_firing = true;
    plane->update(16);
    expect_near(plane->guns[0].particle.position, {10, 0, -1});
    expect_near(plane->guns[0].particle.direction, {1, 0, 0});
    EXPECT_EQ(plane->guns[0].particle.age, 16);
    // The second pod sits at bone 3, which lies at {10, 0, -3} after the turn. The flash is placed
    // 1.5 further forward, along +x here, and its age goes from 200 to 216.
    expect_near(plane->gun_pods[1].particle.position, {11.5f, 0, -3});
    EXPECT_EQ(plane->gun_pods[1].particle.age, 216);

    const renderer::engine_record &e = plane->engine_records[0];
    expect_near(e.position, {10, 0, -4});
    EXPECT_NEAR(e.rotation.y, plane->model.rotation.y, 1e-5f);
    // Two updates of 16 ms, the one before the guns fired included.
    EXPECT_EQ(e.time, 32);
    EXPECT_EQ(e.intensity, 1.0f);
    EXPECT_EQ(e.left, vec3(0, 0, -1)) << "no thrust vectoring";

    // Other weapons carry no pods.
    plane->load_special("mk82");
    EXPECT_TRUE(plane->gun_pods.empty());
}

TEST_F(aircraft_flight, thrust_vectoring_tilts_both_nozzles)
{
    build({});
    plane->engine_records.resize(1);
    plane->tvc_xy = 0.3f;
    plane->tvc_y = 0.2f;
    // Times out of 1000 become deflections from -1 to 1. vcth at 0.75 gives 0.5, times 0.3 is h =
    // 0.15. vctn is added to each side first: 0.6 + 0.1 = 0.7 gives 0.4, times 0.2 is l = 0.08,
    // and 0.3 + 0.1 = 0.4 gives -0.2, so r = -0.04.
    const std::pair<const char *, uint32_t> times[] = {{"vcth", 750}, {"vctl", 600}, {"vctr", 300}, {"vctn", 100}};
    for (const auto &[name, ms] : times) {
        set_anim_time(plane->model, 3, name, ms);
        // Stopped, or the 16 ms of the update would move the animations off the times just set.
        layer_anim(plane->model, 3, name).speed = 0;
    }
    plane->update(16);
    const float h = 0.15f, l = 0.08f, r = -0.04f;
    expect_near(plane->engine_records[0].left, {std::sin(h), std::sin(l), -std::cos(l) * std::cos(h)});
    expect_near(plane->engine_records[0].right, {std::sin(h), std::sin(r), -std::cos(r) * std::cos(h)});

    // A vertical range of 0.01 or less leaves the nozzles as they are.
    plane->engine_records[0].left = {0, 0, -1};
    plane->tvc_y = 0.01f;
    plane->update(16);
    EXPECT_EQ(plane->engine_records[0].left, vec3(0, 0, -1));
}

TEST_F(aircraft_flight, a_dead_plane_stops_firing_and_trails_fire_until_it_respawns)
{
    build({});
    // A fixed seed makes the random numbers drawn after it the same on each run.
    platform::srand15(1);
    // A leftover count, to show that dying starts a new fire instead of adding to an old one.
    plane->fire.count = 7;
    plane->guns_firing = true;
    plane->gun_pods_firing = true;
    plane->set_dead(true);
    EXPECT_TRUE(plane->dead);
    EXPECT_FALSE(plane->guns_firing);
    EXPECT_FALSE(plane->gun_pods_firing);
    EXPECT_EQ(plane->fire.size, 5.0f);
    EXPECT_EQ(plane->fire.count, 0);

    plane->model.position = {1, 2, 3};
    plane->update(100);
    ASSERT_EQ(plane->fire.count, 1);
    expect_near(plane->fire.puffs[0].xyz(), {1, 2, 3});
    // The fire counts in seconds while update() takes milliseconds: 100 ms make 0.1.
    EXPECT_NEAR(plane->fire.age, 0.1f, 1e-6f);

    // Respawning stops the fire without clearing it: the puff and its age stay as they were, and
    // the move to x = 100 adds no puff there.
    plane->set_dead(false);
    plane->model.position = {100, 2, 3};
    plane->update(100);
    EXPECT_EQ(plane->fire.count, 1) << "the fire is no longer fed";
    EXPECT_NEAR(plane->fire.age, 0.1f, 1e-6f);
}

// ---- trails -------------------------------------------------------------------------------

class aircraft_trails : public aircraft_flight {
protected:
    void SetUp() override
    {
        aircraft_flight::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // stop by itself before using what may not be there.
        if (HasFatalFailure())
            return;
        build({}, {"clh2", "clh3"});
        // The bones are assigned by hand, as the model is put together in memory: trail 0 follows
        // the tip at the plane's position, trail 1 the one a unit along x.
        plane->trails[0].bone = 0;
        plane->trails[1].bone = 1;
    }
    // Frame k flies to the k-th point of a wide circle (6 units a frame, always turning).
    void fly(int frame, float aoa)
    {
        const float a = 0.06f * static_cast<float>(frame);
        plane->model.position = {100 * std::cos(a), 0, 100 * std::sin(a)};
        plane->aoa = aoa;
        // The pose is updated before the trail is, since the new point is taken from the tip's
        // position in this frame.
        plane->update(16);
        plane->update_trail(kept);
    }
    vec3 tip() { return plane->model.get_bone_pos(0); }

    // Finished trails are appended here, two at a time, and the tests count them to see when a
    // pull was handed over.
    std::vector<renderer::plane_trail> kept;
};

TEST_F(aircraft_trails, a_trail_of_240_points_goes_to_the_scene_and_restarts_at_the_tip)
{
    int frame = 1;
    // The bound of 400 ends the loop with a failure below, instead of running for ever, if no
    // trail is handed over.
    for (; frame < 400 && kept.empty(); ++frame)
        fly(frame, 0.2f);
    ASSERT_EQ(kept.size(), 2u) << "both wing tips at once";
    // The loop steps `frame` once more after the last flight, hence the - 1. The first frame lays
    // two points and the next 238 one each: 2 + 238 = 240.
    EXPECT_EQ(frame - 1, 239) << "one point a frame after the first two";
    for (const renderer::plane_trail &t : kept) {
        EXPECT_EQ(t.points.size(), 240u);
        EXPECT_EQ(t.directions.size(), 240u);
        // Holds for the right-hand trail as well: the bone number stays with the plane, and the
        // trail handed over no longer follows a bone.
        EXPECT_EQ(t.bone, 0);
        EXPECT_EQ(t.age, 0u);
    }
    expect_near(kept[0].points.back().xyz(), tip());
    expect_near(kept[1].points.back().xyz(), tip() + vec3(1, 0, 0));
    // The new trail starts with both its points at the tip where the old one ended, so no gap
    // opens between them while the pull goes on.
    ASSERT_EQ(plane->trails[0].points.size(), 2u);
    expect_near(plane->trails[0].points[0].xyz(), tip());
    expect_near(plane->trails[0].points[1].xyz(), tip());
    EXPECT_EQ(plane->trails[0].bone, 0);
    EXPECT_EQ(plane->trails[1].bone, 1);
    EXPECT_TRUE(plane->trail_active);
}

TEST_F(aircraft_trails, each_pull_hands_its_trails_over_once)
{
    // First pull: five frames.
    for (int frame = 1; frame <= 5; ++frame)
        fly(frame, 0.3f);
    // Ends the pull: 0.05 is below the threshold. This frame adds no point, so the trail has the
    // two of the first frame plus four, six in all.
    fly(6, 0.05f);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_FALSE(plane->trail_active);
    EXPECT_EQ(kept[0].points.size(), 6u);
    expect_near(kept[0].points.front().xyz(), {100 * std::cos(0.06f), 0, 100 * std::sin(0.06f)});

    // Flying on below the threshold hands nothing more.
    for (int frame = 7; frame <= 9; ++frame)
        fly(frame, -0.1f);
    EXPECT_EQ(kept.size(), 2u);

    // Second pull, the other way: new trails from where it began, handed over when it ends.
    for (int frame = 10; frame <= 12; ++frame)
        fly(frame, -0.4f);
    EXPECT_TRUE(plane->trail_active);
    fly(13, 0);
    ASSERT_EQ(kept.size(), 4u);
    // Frames 10 to 12 give 2 + 1 + 1 points, and the first lies where frame 10 was, at 0.06 * 10 =
    // 0.6 round the circle.
    EXPECT_EQ(kept[2].points.size(), 4u);
    expect_near(kept[2].points.front().xyz(), {100 * std::cos(0.6f), 0, 100 * std::sin(0.6f)});

    // Death ends a pull the same way.
    fly(14, 0.5f);
    plane->set_dead(true);
    // The angle would keep the pull going, so it is death that ends it here. The next frame shows
    // that a dead plane starts no new one.
    fly(15, 0.5f);
    EXPECT_EQ(kept.size(), 6u);
    fly(16, 0.5f);
    EXPECT_EQ(kept.size(), 6u);
    EXPECT_FALSE(plane->trail_active);
}

// ---- drawing ------------------------------------------------------------------------------

class aircraft_drawing : public aircraft_flight {
protected:
    void SetUp() override
    {
        aircraft_flight::SetUp();
        if (HasFatalFailure())
            return;
        // A switch shared by the whole process. It is off so that no mesh is dropped for lying out
        // of view, and TearDown must turn it on again for later tests.
        zuk_scene::frustum_culling_enabled = false;
        build({}, {"root", "rail", "pylon", "belly"});
        // The body and nozzle materials get a caster pass, while the cockpit and the weapons do
        // not, so draw_caster has two meshes to draw.
        for (int mesh : {0, 3})
            plane->model.meshes[static_cast<size_t>(mesh)].mesh.modify_material(0).add_pass("caster");
        add_mesh(plane->missile_model, {"root"}, {});
        add_mesh(plane->special_model, {"root"}, {});
        // Each mount is a visible flag and a bone. The second is hidden and the third has no bone,
        // so of three missiles just the one on the rail is drawn.
        plane->missile_mounts = {{true, 1}, {false, 2}, {true, -1}};
        plane->special_mounts = {{true, 3}};
        plane->model.position = {5, 6, 7};
        plane->model.rotation = quat::from_axis_angle({0, 1, 0}, pi / 2);
        plane->extra_mesh = 3;
        camera = zuk_scene::camera_proxy(zuk_scene::camera());
        zuk_scene::set_camera(camera);
    }
    void TearDown() override
    {
        // The camera set for the test is replaced by an empty one before the member that holds it
        // goes away.
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        zuk_scene::frustum_culling_enabled = true;
        aircraft_flight::TearDown();
    }

    // Per draw: the vertex buffer (which mesh) and the translation it was drawn at.
    struct drawn {
        int buffer;
        vec3 at;
    };
    std::vector<drawn> draws(const std::function<void()> &act)
    {
        // Forgets earlier calls, those of the set-up included, so the result holds just what `act`
        // draws.
        api.clear_calls();
        act();
        std::vector<drawn> out;
        for (const test_support::render_call &call : api.calls)
            if (call.name == "draw")
                out.push_back({call.state.vertex_buffer,
                               {call.state.modelview[12], call.state.modelview[13], call.state.modelview[14]}});
        return out;
    }
    // Each mesh has a vertex buffer of its own, which makes the buffer number usable as the mesh's
    // identity in the recorded calls.
    int buffer_of(fhm_mesh &model, int mesh)
    {
        return model.meshes[static_cast<size_t>(mesh)].mesh.get()->vertices.vertex_buffer;
    }

    zuk_scene::camera_proxy camera;
};

TEST_F(aircraft_drawing, meshes_and_weapons_draw_where_they_belong)
{
    const int body = buffer_of(plane->model, 0), pit = buffer_of(plane->model, 1),
              extra = buffer_of(plane->model, 3), missile = buffer_of(plane->missile_model, 0),
              special = buffer_of(plane->special_model, 0);
    const vec3 at(5, 6, 7);
    // Bone i of (i, 0, 0) turned a quarter about +y lies at -i on z.
    const vec3 rail = at + vec3(0, 0, -1), belly = at + vec3(0, 0, -3);

    auto buffers = [](const std::vector<drawn> &d) {
        std::vector<int> out;
        for (const drawn &x : d)
            out.push_back(x.buffer);
        return out;
    };
    std::vector<drawn> d = draws([&] { plane->draw(0); });
    ASSERT_EQ(buffers(d), (std::vector<int>{body, missile, special})) << "the hidden and boneless mounts stay empty";
    expect_near(d[0].at, at);
    expect_near(d[1].at, rail);
    expect_near(d[2].at, belly);
    // One weapon model serves its mounts by being moved from one to the next, so afterwards it
    // stands at the last mount drawn.
    expect_near(plane->missile_model.position, rail);

    d = draws([&] { plane->draw(1); });
    ASSERT_EQ(buffers(d), std::vector<int>{pit});
    expect_near(d[0].at, at);
    // The model has meshes 0 to 3, so 4 is the first index past the end and is passed over.
    EXPECT_TRUE(draws([&] { plane->draw(4); }).empty());

    EXPECT_EQ(buffers(draws([&] { plane->draw_player(); })), (std::vector<int>{body, missile, special, extra}));

    d = draws([&] { plane->draw_caster(); });
    ASSERT_EQ(buffers(d), (std::vector<int>{body, extra}));
    // The caster and the cockpit below are drawn at the origin, although the plane stands at (5,
    // 6, 7): these two calls leave its position out of the matrix.
    expect_near(d[0].at, {0, 0, 0});

    d = draws([&] { plane->draw_cockpit(); });
    ASSERT_EQ(buffers(d), std::vector<int>{pit});
    expect_near(d[0].at, {0, 0, 0});

    // Hidden: no outside model, no caster; the cockpit is the scene's to decide.
    plane->hidden = true;
    EXPECT_TRUE(draws([&] { plane->draw(0); }).empty());
    EXPECT_TRUE(draws([&] { plane->draw_player(); }).empty());
    EXPECT_TRUE(draws([&] { plane->draw_caster(); }).empty());
    EXPECT_EQ(draws([&] { plane->draw_cockpit(); }).size(), 1u);

    // No extra mesh.
    plane->hidden = false;
    // -1 stands for no extra mesh, which leaves the body as the sole caster.
    plane->extra_mesh = -1;
    EXPECT_EQ(buffers(draws([&] { plane->draw_caster(); })), std::vector<int>{body});
}

TEST_F(aircraft_drawing, sparks_are_drawn_while_their_guns_fire)
{
    served.add("shaders/bullets.nsh", test_support::read_program_data("shaders/bullets.nsh"));
    test_support::capture_log log; // the effects' atlas is not served
    renderer::effects fx;
    fx.init();
    // Two guns and one pod make the counts tell them apart: one draw for each spark, so 2 means
    // the guns, 1 the pod and 3 both.
    plane->guns = {{1, {}}, {2, {}}};
    plane->gun_pods = {{3, {}}};
    struct spark_case {
        bool guns, pods;
        int draws;
    };
    for (const spark_case &c : {spark_case{false, false, 0}, {true, false, 2}, {false, true, 1}, {true, true, 3}}) {
        plane->guns_firing = c.guns;
        plane->gun_pods_firing = c.pods;
        // Drops the calls of the previous case, whose draws would otherwise be added to this one's
        // count.
        api.clear_calls();
        plane->draw_particles(fx);
        EXPECT_EQ(api.count("draw"), c.draws) << c.guns << c.pods;
    }
}

} // namespace
