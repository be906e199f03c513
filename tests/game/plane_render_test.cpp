/*
 * Checks what `update_render` copies or works out from the plane for its render aircraft: pose,
 * damage, angle of attack, engine level, firing effects and sounds. Each test sets physics,
 * controls or weapon fields by hand, runs one update and reads the render model back. The plane's
 * hit points steer the whole update: at zero the model freezes and the looped sounds are dropped,
 * and once they are restored the next update resumes.
 */
#include "tests/game/plane_fixture.h"

#include <cmath>
#include <limits>

using test_support::test_missile;
using test_support::yaw_degrees;
using zuk_math::vec3;

namespace {

constexpr float pi = 3.14159265f;

struct plane_render_test : test_support::plane_fixture {
    renderer::aircraft &r() { return *p->render; }
    void feed() { p->update_render(w); }
};

} // namespace

TEST_F(plane_render_test, the_model_takes_pose_speed_and_damage)
{
    struct sample {
        int32_t max_hp, hp;
        float damage;
    };
    // Damage is the lost share of the hit points: 25 of 100 left gives 0.75. A maximum of 0 must
    // give 0 instead of a division by zero.
    for (const sample s : {sample{100, 100, 0}, sample{100, 25, 0.75f}, sample{0, 5, 0}}) {
        p->max_hp = s.max_hp;
        p->hp = s.hp;
        p->phys->pos = {1, 2, 3};
        p->phys->rot = yaw_degrees(30);
        p->phys->vel = {0, 0, 100};
        feed();
        EXPECT_EQ(r().damage, s.damage) << s.max_hp << " " << s.hp;
        EXPECT_EQ(r().model.position, p->phys->pos);
        EXPECT_EQ(r().model.rotation, p->phys->rot);
        EXPECT_EQ(r().velocity, p->phys->vel);
        EXPECT_FLOAT_EQ(r().speed, 360.0f);
    }
}

TEST_F(plane_render_test, angle_of_attack_is_positive_when_the_flight_path_is_below_the_nose)
{
    struct sample {
        float yaw;
        vec3 vel;
        float aoa;
    };
    // A level nose with a velocity of (0, -100, 100) flies 45 degrees below it, hence +pi/4. The
    // row with yaw 90 shows that the angle is taken relative to the plane and not to the world
    // axes. A plane at rest has no flight path and reads 0.
    for (const sample s : {sample{0, {0, 0, 100}, 0}, sample{0, {0, -100, 100}, pi / 4}, sample{0, {0, 100, 100}, -pi / 4},
                           sample{90, {100, -100, 0}, pi / 4}, sample{0, {0, 0, 0}, 0}}) {
        p->phys->rot = yaw_degrees(s.yaw);
        p->phys->vel = s.vel;
        feed();
        EXPECT_NEAR(r().aoa, s.aoa, 1e-4f) << s.yaw << ": " << s.vel.y << " " << s.vel.z;
    }
}

TEST_F(plane_render_test, engine_level_mixes_speed_and_spool_without_dividing_by_zero)
{
    struct sample {
        float min, cruise, boost_time, boost_timer, speed_kmh;
        float level;
    };
    // The level is the mean of two shares, each between 0 and 1: speed from minimum to cruise, and
    // boost timer over boost time. Row two gives (400 - 200) / 400 = 0.5 and 2 / 4 = 0.5, so 0.5.
    // Without a speed span the speed share is 1 above the minimum and 0 below it; without a spool
    // time the spool share is 1.
    for (const sample s : {sample{200, 600, 4, 0, 200, 0}, sample{200, 600, 4, 2, 400, 0.5f},
                           sample{200, 600, 4, 4, 900, 1}, sample{200, 200, 4, 0, 300, 0.5f},  // no speed span
                           sample{200, 200, 4, 0, 100, 0}, sample{200, 600, 0, 0, 200, 0.5f}}) {  // no spool time
        SCOPED_TRACE(testing::Message() << s.min << " " << s.cruise << " " << s.boost_time << " at " << s.speed_kmh);
        p->phys->params.min_speed = s.min;
        p->phys->params.cruise_speed = s.cruise;
        p->phys->params.boost_time = s.boost_time;
        p->phys->boost_timer = s.boost_timer;
        // The limits are in km/h and the velocity in m/s.
        p->phys->vel = {0, 0, s.speed_kmh / 3.6f};
        feed();
        EXPECT_NEAR(r().engine_power, s.level, 1e-4f);
    }
}

TEST_F(plane_render_test, gun_and_gun_pod_fire_effects)
{
    struct sample {
        bool mgun, missile, special_selected;
        const char *special;
        int32_t specials;
        size_t guns;
        bool gun_fire, pod_fire;
    };
    // The gun effect needs the trigger and at least one gun on the model. The pod effect needs the
    // missile button, the special weapon selected, the id MGP and ammunition left; the last four
    // rows meet all of these once and then break one at a time.
    for (const sample s : {sample{true, false, false, "MGP", 5, 2, true, false}, sample{true, false, false, "MGP", 5, 0, false, false},
                           sample{false, true, true, "MGP", 5, 2, false, true}, sample{false, true, true, "MGP", 0, 2, false, false},
                           sample{false, true, false, "MGP", 5, 2, false, false},
                           sample{false, true, true, "ECM", 5, 2, false, false}}) {
        SCOPED_TRACE(testing::Message() << s.mgun << s.missile << s.special_selected << " " << s.special << " "
                                        << s.specials << " guns " << s.guns);
        p->controls.mgun = s.mgun;
        p->controls.missile = s.missile;
        p->special = test_missile(s.special, 0);
        p->special_selected = s.special_selected;
        p->specials = s.specials;
        r().guns.resize(s.guns);
        feed();
        EXPECT_EQ(r().guns_firing, s.gun_fire);
        EXPECT_EQ(r().gun_pods_firing, s.pod_fire);
    }
}

TEST_F(plane_render_test, death_drops_the_looped_sounds_and_respawn_clears_the_dead_flag)
{
    feed();
    for (const char *cue : {"VULCAN_REAR", "MGP", "75p", "JET_REAR_AB"})
        EXPECT_EQ(p->loop_sounds.count(cue), 1u) << cue;  // asked for every frame, silent without a sound world
    // A real source in one entry makes sure that death drops a sound that exists, not just empty
    // entries.
    p->loop_sounds["75p"] = std::make_shared<sound::source>();

    p->hp = 0;
    const vec3 shown = r().model.position;
    // Moved after death, so an update that still copied the pose would show up below.
    p->phys->pos = {7, 7, 7};
    feed();
    EXPECT_TRUE(r().dead);
    EXPECT_TRUE(p->loop_sounds.empty());
    EXPECT_EQ(r().model.position, shown);

    p->hp = p->max_hp;
    feed();
    EXPECT_FALSE(r().dead);
    EXPECT_EQ(r().model.position, p->phys->pos);
}

TEST_F(plane_render_test, attached_sounds_follow_the_plane_until_they_end)
{
    // The test's pointer keeps this source alive, while nothing here holds on to the second one,
    // whose entry must be removed.
    auto playing = std::make_shared<sound::source>();
    p->attached_sounds.push_back({{0, 0, 10}, playing});
    p->attached_sounds.push_back({{0, 0, 10}, std::make_shared<sound::source>()});  // the world let go
    p->phys->pos = {100, 200, 300};
    p->phys->rot = yaw_degrees(90);
    p->phys->vel = {1, 2, 3};
    feed();
    ASSERT_EQ(p->attached_sounds.size(), 1u);
    // The offset turns with the plane: 10 m ahead at yaw 90 is (10, 0, 0), and added to (100, 200,
    // 300) it gives x = 110.
    EXPECT_NEAR(playing->position.x, 110, 1e-3f);
    EXPECT_NEAR(playing->position.y, 200, 1e-3f);
    EXPECT_NEAR(playing->position.z, 300, 1e-3f);
    EXPECT_EQ(playing->velocity, p->phys->vel);
}
