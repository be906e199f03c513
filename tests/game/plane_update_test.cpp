/*
 * The tests set the buttons of the fixture's plane, advance the world in frames of a given length,
 * and look at what appeared in it: bullets, missiles and bombs, with the plane's rails, mounts and
 * counters beside them. Timers count down in milliseconds, so the expected values depend on the
 * exact frame in which something was fired. A weapon goes off on a new press, which makes the
 * previous frame's buttons part of the state. The target list is rebuilt by the step as well, so a
 * test that sets locks by hand must step once first.
 */
#include "tests/game/plane_fixture.h"

#include <cmath>
#include <vector>

using test_support::armed_plane;
using test_support::place_plane;
using test_support::test_missile;
using zuk_math::quat;
using zuk_math::vec3;

namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
struct plane_update_test : test_support::plane_fixture {};

} // namespace

TEST_F(plane_update_test, gun_fires_once_per_150_ms_per_gun_bone)
{
    // 100 ms frames: 100, 200 (fires, 50 left), 150 (not above 150), 250 (fires, 100), 200 (fires, 50).
    p->controls.mgun = true;
    // Totals, not rounds per frame. The model has two gun bones, so each shot adds two.
    const std::vector<size_t> rounds_after_frame = {0, 2, 2, 4, 6};
    for (size_t frame = 0; frame < rounds_after_frame.size(); ++frame) {
        step(100);
        EXPECT_EQ(w.phys_world.bullets.size(), rounds_after_frame[frame]) << "frame " << frame + 1;
    }

    // A model without gun bones never fires.
    w.phys_world.bullets.clear();
    // The trigger stays held, and the 500 ms that follow would be enough for several shots.
    p->render->guns.clear();
    for (int i = 0; i < 5; ++i)
        step(100);
    EXPECT_TRUE(w.phys_world.bullets.empty());
}

TEST_F(plane_update_test, gun_rounds_hit_an_enemy_ahead)
{
    auto enemy = place_plane(w, {0, 1000, 300}, {}, 1000);
    enemy->hit_radius = 10;
    p->controls.mgun = true;
    // Just above the 150 ms interval, so this one step fires exactly once. Both guns hit within
    // the same step, which costs the enemy twice the gun damage.
    step(151);
    EXPECT_EQ(enemy->hp, 1000 - 2 * game::gun_damage);
}

TEST_F(plane_update_test, a_held_missile_button_fires_once_and_an_early_press_is_lost)
{
    p->controls.missile = true;
    for (int i = 0; i < 10; ++i)
        step();
    ASSERT_EQ(w.missiles.size(), 1u);
    EXPECT_EQ(p->missiles, 9);
    // The launch happens in the first of the ten frames and the other nine take 16 ms each: 1000 -
    // 144 = 856.
    EXPECT_EQ(p->missile_launchers[0], 1000 - 9 * 16);  // reloading since the first frame
    EXPECT_EQ(w.missiles[0]->owner.lock(), p);
    EXPECT_FALSE(p->render->missile_mounts[1].visible);  // the mount index moves on before the launch

    // The second rail is ready: a new press fires it.
    p->controls.missile = false;
    // The button must be seen released for a frame before it can count as pressed again.
    step();
    press_missile();
    ASSERT_EQ(w.missiles.size(), 2u);
    EXPECT_GT(p->missile_launchers[1], 0);
    EXPECT_FALSE(p->render->missile_mounts[0].visible);

    // Both rails reload: a press launches nothing and is not kept for later.
    press_missile();
    EXPECT_EQ(w.missiles.size(), 2u);
    EXPECT_FALSE(p->missile_pending);
    // 70 frames of 16 ms are 1120 ms, longer than the 1000 ms reload. A press that had been kept
    // would launch within this time.
    for (int i = 0; i < 70; ++i)
        step();
    EXPECT_EQ(w.missiles.size(), 2u);
}

TEST_F(plane_update_test, a_missile_leaves_with_the_locked_target_and_the_plane_velocity)
{
    p->phys->vel = {0, 0, 200};
    auto ahead = place_plane(w, {0, 1000, 2000});
    // Farther away than the one ahead, so it is not the current target until it is selected below.
    // It lies at a right angle to the nose, outside the lock cone.
    auto aside = place_plane(w, {3000, 1000, 0});
    press_missile();
    ASSERT_EQ(w.missiles.size(), 1u);
    EXPECT_EQ(w.missiles[0]->target.lock(), ahead);
    EXPECT_EQ(w.missiles[0]->phys->vel.z, 200.0f);
    EXPECT_EQ(w.missiles[0]->phys->target_dir.z, 1.0f);

    // Out of the lock cone: no target.
    p->select_target(aside);
    w.missiles.clear();
    for (int i = 0; i < 70; ++i)
        step();
    // Selected again right before the press, so the launch surely meets this target as the current
    // one, whatever the 70 frames of reloading did to the list.
    p->select_target(aside);
    press_missile();
    ASSERT_EQ(w.missiles.size(), 1u);
    EXPECT_TRUE(w.missiles[0]->target.expired());
}

TEST_F(plane_update_test, rails_reload_only_the_nearer_one_with_one_missile_left)
{
    struct sample {
        int32_t left;
        int32_t before[2];
        int32_t after[2];
    };
    // With one missile left only the rail closer to ready counts down, and on a tie the first one.
    // A rail that is already ready can take that missile, so the other one waits. With two left
    // every unready rail counts down, and with none left no rail does.
    for (const sample s : {sample{1, {500, 300}, {500, 200}}, sample{1, {300, 300}, {200, 300}},
                           sample{1, {0, 300}, {0, 300}}, sample{2, {500, 300}, {400, 200}},
                           sample{2, {0, 300}, {0, 200}}, sample{0, {500, 300}, {500, 300}}}) {
        SCOPED_TRACE(testing::Message() << s.left << " left, rails " << s.before[0] << " " << s.before[1]);
        p->missiles = s.left;
        // Missiles and specials get the same counts and times, because both must follow the same
        // rule.
        p->specials = s.left;
        for (int i = 0; i < 2; ++i)
            p->missile_launchers[i] = p->special_launchers[i] = s.before[i];
        step(100);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(p->missile_launchers[i], s.after[i]);
            EXPECT_EQ(p->special_launchers[i], s.after[i]);
        }
    }
}

TEST_F(plane_update_test, mount_models_come_back_after_the_reload)
{
    struct sample {
        size_t mounts;
        int32_t left;
        std::vector<int32_t> times;   // before a 100 ms step
        std::vector<bool> visible;    // after it
    };
    // A time of -1 means no reload is running on that mount. 50 runs out within the 100 ms step
    // and shows the model again, 150 does not. With one missile left and the other mount idle,
    // that mount is taken to hold it; if the other is still reloading at 200, the first mount may
    // show it.
    for (const sample &s : {sample{2, 5, {50, -1}, {true, false}}, sample{2, 5, {150, -1}, {false, false}},
                            sample{2, 1, {50, -1}, {false, false}},   // the other mount holds the last one
                            sample{2, 1, {50, 200}, {true, false}}, sample{2, 0, {50, -1}, {false, false}},
                            sample{1, 1, {50}, {true}}}) {            // one mount: no other mount to ask
        SCOPED_TRACE(testing::Message() << s.mounts << " mounts, " << s.left << " left, first " << s.times[0]);
        // Every mount starts hidden, so a visible one can only have been switched on by this step.
        p->render->missile_mounts.assign(s.mounts, {false, -1});
        p->missiles = s.left;
        p->missile_mount_times = s.times;
        step(100);
        for (size_t j = 0; j < s.mounts; ++j)
            EXPECT_EQ(p->render->missile_mounts[j].visible, s.visible[j]) << "mount " << j;
    }

    // A special mount shows again without a load check.
    p->render->special_mounts.assign(2, {false, -1});
    p->specials = 0;
    p->special_mount_times = {50, -1};
    step(100);
    EXPECT_TRUE(p->render->special_mounts[0].visible);
    EXPECT_FALSE(p->render->special_mounts[1].visible);
}

TEST_F(plane_update_test, a_dead_plane_moves_its_model_and_keeps_weapons_and_controls)
{
    p->hp = 0;
    p->phys->pos = {10, 20, 30};
    p->controls.missile = true;
    p->controls.mgun = true;
    // An entry without a sound is enough to show that the step empties the list.
    p->loop_sounds["75p"] = nullptr;
    // Long enough for the gun to fire if the plane were alive.
    step(200);
    EXPECT_TRUE(p->render->dead);
    EXPECT_TRUE(p->loop_sounds.empty());
    // The buttons are not carried over while the plane is dead, so the held one does not appear
    // among the previous ones.
    EXPECT_FALSE(p->prev_controls.missile);
    EXPECT_TRUE(w.missiles.empty());
    EXPECT_TRUE(w.phys_world.bullets.empty());
}

TEST_F(plane_update_test, first_frame_after_respawn_takes_held_buttons_as_old)
{
    p->reset();
    // Without the first-frame rule this would look like a new press, since the frame before had no
    // button down.
    p->controls.missile = true;
    step();
    EXPECT_TRUE(w.missiles.empty());
    EXPECT_FALSE(p->first_frame);
}

TEST_F(plane_update_test, weapon_switch_drops_locks_and_a_pending_launch)
{
    auto ahead = place_plane(w, {0, 1000, 2000});
    // Builds the target list and gives the current target its lock, so that there is something for
    // the switch to drop.
    step();
    ASSERT_EQ(p->targets.at(0).locks, 1);
    p->missile_pending = true;
    // The launch is made to wait for the bay for 2000 ms. One 16 ms frame cannot use that up, so a
    // zero afterwards comes from the switch.
    p->missile_bay_time = 2000;
    p->controls.change_weapon = true;
    step();
    EXPECT_TRUE(p->special_selected);
    EXPECT_EQ(p->targets.at(0).locks, 0);
    EXPECT_FALSE(p->missile_pending);
    EXPECT_EQ(p->missile_bay_time, 0);
    step();  // held: no second switch
    EXPECT_TRUE(p->special_selected);
}

TEST_F(plane_update_test, counter_measure_jams_enemy_missiles_in_range)
{
    give_special(test_missile("ECM", 0));
    press_missile();
    EXPECT_EQ(p->specials, 9);
    // Pressed on the first of two 16 ms frames.
    EXPECT_EQ(p->special_launchers[0], 1000 - 16);
    // A counter-measure puts both rails into reload at once, unlike a missile, which uses one.
    EXPECT_EQ(p->special_launchers[1], 1000 - 16);
    EXPECT_EQ(p->ecm_time, 1000 - 16);

    auto enemy = place_plane(w, {0, 1000, 5000});
    auto friendly = place_plane(w, {0, 1000, -5000});
    w.is_ally_fn = [&](const std::shared_ptr<game::plane> &a, const std::shared_ptr<game::plane> &b) {
        return (a == friendly && b == p) || (a == p && b == friendly);
    };
    struct sample {
        std::shared_ptr<game::plane> owner;
        float dist;
        bool jammed;
    };
    // The range is inclusive: 1000 m is jammed and 1001 m is not. Missiles of the plane itself and
    // of an ally are left alone even at 10 m, while a missile without an owner counts as hostile.
    // The six samples take 96 ms of the 984 ms left, so the counter-measure runs through all of
    // them.
    for (const sample &s : {sample{enemy, 999, true}, sample{enemy, 1000, true}, sample{enemy, 1001, false},
                            sample{friendly, 10, false}, sample{p, 10, false}, sample{nullptr, 10, true}}) {
        auto m = w.add_missile("MISSILE", fhm_mesh(), true);
        m->owner = s.owner;
        // Aimed at the enemy plane in every sample, so jamming is seen to follow from the owner
        // and the distance, not from whom the missile is chasing.
        m->target = enemy;
        m->phys->pos = {s.dist, 1000, 0};
        step();
        EXPECT_EQ(m->target.expired(), s.jammed) << s.dist;
        w.missiles.clear();
    }
    // Once the counter-measure runs out nothing is jammed.
    for (int i = 0; i < 70; ++i)
        step();
    auto m = w.add_missile("MISSILE", fhm_mesh(), true);
    m->owner = enemy;
    m->target = p;
    step();
    EXPECT_FALSE(m->target.expired());
}

TEST_F(plane_update_test, gun_pod_spends_one_round_per_150_ms_from_every_special_mount)
{
    give_special(test_missile("MGP", 0));
    p->specials = 2;
    p->controls.missile = true;
    // 100 ms frames as the gun; the pod stops when its rounds are spent.
    const std::vector<int32_t> left_after_frame = {2, 1, 1, 0, 0};
    for (size_t frame = 0; frame < left_after_frame.size(); ++frame) {
        step(100);
        EXPECT_EQ(p->specials, left_after_frame[frame]) << "frame " << frame + 1;
        // A round spent puts out one bullet at each of the two special mounts, so two rounds make
        // four bullets.
        EXPECT_EQ(w.phys_world.bullets.size(), 2u * static_cast<size_t>(2 - p->specials));
    }
}

TEST_F(plane_update_test, bombs_fall_free_or_lead_a_locked_target)
{
    test_support::raise_ground(w, 0);
    p->phys->pos = {0, 500, 0};
    p->phys->vel = {0, 0, 100};
    auto target = place_plane(w, {0, 500, 1000});
    target->phys->vel = {10, 0, 0};

    struct sample {
        const char *id;
        float gravity;
        float plane_height;
        bool guided;
    };
    for (const sample &s : {sample{"UGB", 9.8f, 500, false}, sample{"GPB", 9.8f, 500, true},
                            sample{"GPB", 0.0f, 500, false},     // no fall time without gravity
                            sample{"GPB", 9.8f, -20, false}}) {  // dropped below the ground
        SCOPED_TRACE(testing::Message() << s.id << " g " << s.gravity << " at " << s.plane_height);
        w.bombs.clear();
        p->dropped_bombs.clear();
        p->phys->pos.y = s.plane_height;
        // Kept level with the plane, so the expected aim has no vertical part.
        target->phys->pos.y = s.plane_height;
        auto weapon = test_missile(s.id, 0);
        weapon.gravity = s.gravity;
        weapon.speed_init = 5;
        give_special(weapon);
        // The previous sample left a rail reloading, and this press would otherwise depend on the
        // other one.
        p->special_launchers[0] = p->special_launchers[1] = 0;
        p->specials = 3;
        press_missile();
        ASSERT_EQ(w.bombs.size(), 1u);
        EXPECT_EQ(p->specials, 2);
        EXPECT_EQ(p->dropped_bombs.size(), 1u);
        EXPECT_EQ(w.bombs[0]->owner.lock(), p);
        const vec3 v = w.bombs[0]->phys->vel;
        if (!s.guided) {
            // The plane's 100 m/s plus the weapon's initial speed of 5 along the nose.
            EXPECT_FLOAT_EQ(v.z, 105.0f);
            continue;
        }
        // Fall time sqrt(2 x 9.8 x 500) / 9.8 = 10.10 s; the aim point leads the target (at the
        // plane's height) by 101 m.
        const float t = std::sqrt(2 * 9.8f * 500) / 9.8f;
        EXPECT_NEAR(t, 10.1f, 0.01f);
        // The target moves at 10 m/s along x, so in 10.1 s it gets 101 m to the side.
        const vec3 d{10 * t, 0, 1000};
        const float level = std::sqrt(d.x * d.x + d.z * d.z);
        // With d.y at 0 both lengths are equal, and the speed comes down to distance over fall
        // time: about 10 m/s along x and 99 m/s along z. The plane's own velocity is not added to
        // a guided bomb.
        EXPECT_NEAR(v.x, d.x / level * d.length() / t, 1e-3f);
        EXPECT_NEAR(v.z, d.z / level * d.length() / t, 1e-3f);
        EXPECT_EQ(v.y, 0.0f);
    }

    // Without special mounts the bomb leaves from the plane itself.
    p->render->special_mounts.clear();
    give_special(test_missile("UGB", 0));
    w.bombs.clear();
    press_missile();
    ASSERT_EQ(w.bombs.size(), 1u);
    EXPECT_EQ(w.bombs[0]->phys->pos, p->phys->pos);

    // A record whose bomb is gone is dropped.
    w.bombs.clear();
    step();
    EXPECT_TRUE(p->dropped_bombs.empty());
}

TEST_F(plane_update_test, a_salvo_shares_the_locks_in_list_order)
{
    auto near = place_plane(w, {0, 1000, 1000});
    auto far = place_plane(w, {0, 1000, 2000});
    struct sample {
        int32_t specials;
        std::vector<game::plane *> targets;
    };
    // The nearer target's locks are used up before the farther one gets a missile. When there are
    // fewer specials than the four locks, the end of the list goes without.
    for (const sample &s : {sample{10, {near.get(), near.get(), far.get(), far.get()}},
                            sample{3, {near.get(), near.get(), far.get()}}, sample{1, {near.get()}}}) {
        SCOPED_TRACE(s.specials);
        w.missiles.clear();
        give_special(test_missile("_4AGM", 4));
        p->specials = s.specials;
        p->special_launchers[0] = p->special_launchers[1] = 0;
        // Fills the target list, which the lines below index with at().
        step();
        p->targets.at(0).locks = 2;
        p->targets.at(1).locks = 2;
        // Restarts the lock count, so that the frames of the press do not begin with time already
        // gathered.
        p->lock_time = 0;
        press_missile();
        ASSERT_EQ(w.missiles.size(), s.targets.size());
        for (size_t i = 0; i < s.targets.size(); ++i)
            EXPECT_EQ(w.missiles[i]->target.lock().get(), s.targets[i]) << i;
        EXPECT_EQ(p->specials, s.specials - static_cast<int32_t>(s.targets.size()));
        // With none left the rails stop reloading.
        const int32_t rail = p->specials > 0 ? 1000 - 16 : 1000;
        EXPECT_EQ(p->special_launchers[0], rail);
        EXPECT_EQ(p->special_launchers[1], rail);
    }
}

TEST_F(plane_update_test, lock_on_special_weapons)
{
    auto ahead = place_plane(w, {0, 1000, 2000});

    // A QAAM locks after staying in the cone longer than the lock time, then fires.
    auto qaam = test_missile("QAAM", 1);
    qaam.lock_time = 100;
    give_special(qaam);
    // The count is 0 and then 60 when the first two frames compare it with 100; the third finds
    // 120 and locks.
    const std::vector<int32_t> locks_after_frame = {0, 0, 1};
    for (size_t frame = 0; frame < locks_after_frame.size(); ++frame) {
        step(60);
        EXPECT_EQ(p->targets.at(0).locks, locks_after_frame[frame]) << frame;
    }
    press_missile();
    ASSERT_EQ(w.missiles.size(), 1u);
    EXPECT_EQ(w.missiles[0]->target.lock(), ahead);
    EXPECT_EQ(p->special_launchers[0], 1000 - 16);
    // A single launch takes one rail and leaves the other ready.
    EXPECT_EQ(p->special_launchers[1], 0);

    // A SAAM steers its missile with the lock and lets go when the lock is lost.
    w.missiles.clear();
    give_special(test_missile("SAAM", 1));
    p->special_launchers[0] = 0;
    // The lock has to exist before the press, because the missile takes its target from it.
    step();
    press_missile();
    ASSERT_EQ(w.missiles.size(), 1u);
    auto guided = p->guided_missile.lock();
    ASSERT_EQ(guided, w.missiles[0]);
    EXPECT_EQ(guided->target.lock(), ahead);
    ahead->phys->pos = {4000, 1000, 0};  // out of the cone
    step();
    EXPECT_TRUE(guided->target.expired());
    // The plane still refers to the missile in flight, so a regained lock steers it again without
    // a new launch.
    ahead->phys->pos = {0, 1000, 2000};
    step();
    EXPECT_EQ(guided->target.lock(), ahead);
}
