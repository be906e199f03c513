/*
 * Checks what one call of `update_hud` writes into a `gui::hud` from the plane, its target list
 * and the world around it. A test sets the plane's fields directly, calls `feed` once per
 * simulated frame and reads the HUD's public fields. The same HUD object lives through a whole
 * test, so weapon changes, marks and launcher indicators depend on what earlier frames left in it.
 * That is why some tests feed twice, or switch the special weapon off and on, before they check
 * anything.
 */
#include "game/angle_2d.h"
#include "tests/game/plane_fixture.h"

#include "renderer/gui/hud.h"

#include <cmath>
#include <vector>

using test_support::place_plane;
using test_support::place_unit;
using test_support::test_missile;
using test_support::yaw_degrees;
using zuk_math::quat;
using zuk_math::vec3;

namespace {

constexpr float pi = 3.14159265f;

struct plane_hud_test : test_support::plane_fixture {
    gui::hud h;

    void feed() { p->update_hud(w, h); }
    // Appends to the plane's target list, so call order matters: the first target added is the
    // current one. The distance is stored as given and need not agree with where the object
    // stands.
    void target(const std::shared_ptr<game::object> &o, int locks, float dist = 1000)
    {
        p->targets.push_back({o, locks, dist, 1});
    }
    // A gauge layer of four elements for each weapon kind.
    void add_gauges()
    {
        // The HUD finds a gauge layer through `layer_index`, so each kind needs both the layer and
        // its entry. The values start at -1, which no gauge reading uses, so elements the update
        // leaves alone can be told from those it writes.
        for (int kind = 0; kind < 2; ++kind) {
            h.aircraft.layers.push_back({});
            h.aircraft.layers.back().values.assign(4, -1.0f);
            h.aircraft.layer_index[406 + kind] = kind;
        }
    }
    const std::vector<float> &gauges(int kind) { return h.aircraft.layers.at(static_cast<size_t>(kind)).values; }
};

} // namespace

TEST_F(plane_hud_test, flight_data_follows_heading_pitch_and_speed)
{
    struct sample {
        quat rot;
        vec3 aim;          // 1000 m along the nose from (0, 1000, 0)
        vec3 angles;       // pitch, yaw, roll
    };
    // 1000 m along a nose pitched by 30 degrees is 500 m of height and 866 m of ground distance. A
    // negative turn about x raises the nose: -pi/6 puts the aim point at height 1500, and the
    // reported pitch keeps that sign.
    const float s30 = 500, c30 = 866.0254f;
    for (const sample &s :
         {sample{quat(), {0, 1000, 1000}, {0, 0, 0}},
          sample{yaw_degrees(90), {1000, 1000, 0}, {0, pi / 2, 0}},
          sample{yaw_degrees(-90), {-1000, 1000, 0}, {0, -pi / 2, 0}},
          sample{quat::from_axis_angle(vec3{1, 0, 0}, -pi / 6), {0, 1000 + s30, c30}, {-pi / 6, 0, 0}},
          sample{quat::from_axis_angle(vec3{1, 0, 0}, pi / 6), {0, 1000 - s30, c30}, {pi / 6, 0, 0}}}) {
        SCOPED_TRACE(testing::Message() << "aim " << s.aim.x << " " << s.aim.y << " " << s.aim.z);
        p->phys->rot = s.rot;
        feed();
        EXPECT_NEAR(h.aim_point.x, s.aim.x, 0.01f);
        EXPECT_NEAR(h.aim_point.y, s.aim.y, 0.01f);
        EXPECT_NEAR(h.aim_point.z, s.aim.z, 0.01f);
        EXPECT_NEAR(h.angles.x, s.angles.x, 1e-4f);
        EXPECT_NEAR(h.angles.y, s.angles.y, 1e-4f);
        EXPECT_NEAR(h.angles.z, s.angles.z, 1e-4f);
    }

    // The fraction is cut off, not rounded: 1000.9 shows as 1000, while `position` keeps the exact
    // value.
    p->phys->pos = {5, 1000.9f, 7};
    p->phys->vel = {0, 0, 100.9f};  // 363.24 km/h
    feed();
    EXPECT_EQ(h.speed, 363);
    EXPECT_EQ(h.altitude, 1000);
    EXPECT_EQ(h.position, p->phys->pos);
    EXPECT_FALSE(h.hidden);

    // A plane placed far beyond any map (a mission's layout says where): the readouts saturate.
    struct far_case {
        float y, speed;
        int32_t altitude, kmh;
    };
    // Converting a float outside the int32 range is undefined in C++, so the value has to be
    // limited first. A speed of 1e9 m/s is 3.6e9 km/h, above the largest int32 of 2147483647. The
    // last row, 2147483520, is the largest float that still fits and must come through unchanged.
    for (const far_case &c : {far_case{9e9f, 1e9f, INT32_MAX, INT32_MAX}, far_case{-9e9f, 0, INT32_MIN, 0},
                              far_case{2147483520.0f, 0, 2147483520, 0}}) {
        SCOPED_TRACE(c.y);
        p->phys->pos = {0, c.y, 0};
        p->phys->vel = {0, 0, c.speed};
        feed();
        EXPECT_EQ(h.altitude, c.altitude);
        EXPECT_EQ(h.speed, c.kmh);
    }
}

TEST_F(plane_hud_test, missile_alerts_give_the_angle_off_the_nose)
{
    struct sample {
        float yaw;
        vec3 incoming;
        float value;
    };
    // The angle is zero or negative whichever side the missile is on: 500 m to the right and 500 m
    // to the left both give -pi/2, and straight behind gives -pi. With a yaw of 90 the nose points
    // along +x, so the same offset of (500, 0, 0) reads 0.
    for (const sample &s : {sample{0, {0, 0, 500}, 0}, sample{0, {500, 0, 0}, -pi / 2}, sample{0, {-500, 0, 0}, -pi / 2},
                            sample{0, {0, 0, -500}, -pi}, sample{90, {500, 0, 0}, 0}, sample{90, {0, 0, 500}, -pi / 2},
                            sample{0, {0, 300, 0}, -pi / 2}}) {  // straight from above: (1, 0) on the ground plane
        SCOPED_TRACE(testing::Message() << s.yaw << ": " << s.incoming.x << " " << s.incoming.z);
        p->phys->rot = yaw_degrees(s.yaw);
        p->incoming = {s.incoming};
        feed();
        ASSERT_EQ(h.alerts.size(), 1u);
        EXPECT_NEAR(h.alerts[0], s.value, 1e-3f);
    }
    p->incoming.clear();
    feed();
    EXPECT_TRUE(h.alerts.empty());
    // Two zero vectors have no angle between them; the result must be 0 and not a NaN.
    EXPECT_NEAR(game::angle_2d({0, 0}, {0, 0}), 0, 1e-6f);
}

TEST_F(plane_hud_test, marks_of_targets_allies_and_missiles)
{
    auto locked = place_plane(w, {0, 1000, 2000});
    auto next = place_plane(w, {0, 1000, 3000});
    auto ground = place_unit(w, {1000, 0, 0});
    auto ally = place_plane(w, {500, 1000, 0});
    auto dead_ally = place_plane(w, {600, 1000, 0});
    // Still an ally by the function below, but with no hit points it must get no mark, which is
    // why six marks are expected and not seven.
    dead_ally->hp = 0;
    auto neutral = place_unit(w, {0, 0, -1000}, game::align_neutral);
    // Answers the same for either order of its arguments, so the test does not depend on which
    // plane the HUD passes first.
    w.is_ally_fn = [&](const std::shared_ptr<game::plane> &a, const std::shared_ptr<game::plane> &b) {
        auto is = [&](const std::shared_ptr<game::plane> &x) { return x == ally || x == dead_ally; };
        return (a == p && is(b)) || (b == p && is(a));
    };
    auto m = w.add_missile("MISSILE", fhm_mesh(), true);
    m->phys->pos = {1, 2, 3};
    m->phys->rot = yaw_degrees(90);
    target(locked, 1);
    target(next, 0);
    target(ground, 1);
    feed();

    struct mark {
        const vec3 pos;
        int kind;
        int rank;
    };
    // The order is part of the check: missiles, then the target list, then allies and neutrals.
    // The two air targets are ranked 1 and 2 by their place in the list, and the ground target has
    // rank 0 although it is listed too.
    const std::vector<mark> expected = {{{1, 2, 3}, 6, 0},
                                        {locked->get_pos(), 1, 1},
                                        {next->get_pos(), 0, 2},
                                        {ground->get_pos(), 4, 0},
                                        {ally->get_pos(), 2, 0},
                                        {neutral->get_pos(), 5, 0}};
    ASSERT_EQ(h.targets.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(h.targets[i].position, expected[i].pos);
        EXPECT_EQ(h.targets[i].kind, expected[i].kind);
        EXPECT_EQ(h.targets[i].lock, expected[i].rank);
    }
    EXPECT_NEAR(h.targets[0].yaw, pi / 2, 1e-4f);

    // Unit direction toward the current target.
    EXPECT_TRUE(h.has_target_dir);
    // The plane is at (0, 1000, 0) and the first target at (0, 1000, 2000), so the direction is
    // exactly +z.
    EXPECT_NEAR(h.target_dir.z, 1, 1e-6f);
    p->targets.clear();
    feed();
    EXPECT_FALSE(h.has_target_dir);
    // The vector is cleared along with the flag, so no direction of a former target remains.
    EXPECT_EQ(h.target_dir, vec3());
}

TEST_F(plane_hud_test, the_gun_reticle_shows_within_1500_m_or_while_firing)
{
    auto enemy = place_plane(w, {0, 1000, 1400});
    struct sample {
        float dist;
        bool mgun;
        bool shown;
    };
    // The limit is exclusive: 1499 shows the reticle and 1500 does not. The distance stored in the
    // target entry decides, since the enemy itself stays 1400 m away in each row.
    for (const sample &s : {sample{1499, false, true}, sample{1500, false, false}, sample{5000, true, true}}) {
        p->targets.clear();
        target(enemy, 0, s.dist);
        p->controls.mgun = s.mgun;
        feed();
        EXPECT_EQ(h.gun_range, s.shown) << s.dist;
    }
}

TEST_F(plane_hud_test, free_fall_bomb_mark_lands_ahead_and_a_guided_one_on_the_target)
{
    test_support::raise_ground(w, 0);
    auto weapon = test_missile("UGB", 0);
    weapon.gravity = 9.8f;
    give_special(weapon);
    p->phys->vel = {0, 0, 200};
    // The bomb starts with its mark pending; an update that has a landing point copies it into the
    // bomb and clears the flag.
    p->dropped_bombs.push_back({{}, {}, true});
    feed();  // the weapon caption comes up and hides the marks for this frame
    feed();
    // Fall time sqrt(2 x 9.8 x 1000) / 9.8 = 14.29 s: 2857 m ahead.
    EXPECT_TRUE(h.show_marks);
    EXPECT_NEAR(h.ground_mark.position.z, 2857.1f, 0.5f);
    EXPECT_EQ(h.ground_mark.position.y, 0.0f);
    EXPECT_EQ(h.ground_mark.size, 80.0f);
    EXPECT_EQ(h.ground_mark.color, gui::color_green);
    EXPECT_FALSE(p->dropped_bombs.back().mark_pending);
    EXPECT_NEAR(p->dropped_bombs.back().mark.z, 2857.1f, 0.5f);
    ASSERT_EQ(h.ring_marks.size(), 1u);
    EXPECT_NEAR(h.ring_marks[0].position.z, 2857.1f, 0.5f);

    // No gravity: the mark stays under the plane.
    p->special.gravity = 0;
    // The fall time formula would give 0 / 0 here, so zero gravity needs its own case.
    feed();
    EXPECT_EQ(h.ground_mark.position, vec3(0, 0, 0));

    // A guided bomb marks its locked target; once the target is gone the mark stays.
    p->special = test_missile("GPB", 0);
    auto enemy = place_plane(w, {100, 0, 900});
    target(enemy, 1);
    feed();
    EXPECT_EQ(h.ground_mark.position, enemy->get_pos());
    EXPECT_EQ(h.ground_mark.color, gui::color_red);
    p->dropped_bombs.push_back({{}, {}, true});
    // The enemy was the last plane placed, so `pop_back` removes it from the world; the test's own
    // pointer has to go as well before the object can be gone.
    w.planes.pop_back();
    enemy.reset();
    feed();
    EXPECT_EQ(h.ground_mark.position, vec3(100, 0, 900));
    // The ground mark still shows the last known place, but without a live target the new bomb is
    // not given it.
    EXPECT_EQ(p->dropped_bombs.back().mark, vec3());
}

TEST_F(plane_hud_test, weapon_change_sizes_the_launcher_indicators)
{
    struct sample {
        const char *id;
        int lock_count;
        size_t slots;
        bool saam;
    };
    // With no locks the id decides: MGP and ECM get one indicator, UGB two. SAAM has two for its
    // single lock, and the four-lock weapon has one per lock.
    for (const sample &s : {sample{"MGP", 0, 1, false}, sample{"ECM", 0, 1, false}, sample{"SAAM", 1, 2, true},
                            sample{"UGB", 0, 2, false}, sample{"_4AGM", 4, 4, false}}) {
        SCOPED_TRACE(s.id);
        give_special(test_missile(s.id, s.lock_count));
        feed();
        EXPECT_EQ(h.weapon_mode, 1);
        EXPECT_EQ(h.missile_slots.size(), s.slots);
        EXPECT_EQ(h.saam_visible, s.saam);
        EXPECT_EQ(h.slot_layer_alt, 417);
        EXPECT_EQ(h.slot_layer, 422);
        // Going back to missiles empties the indicators and makes the next row count as a weapon
        // change, which sizes them anew.
        p->special_selected = false;
        feed();
        EXPECT_EQ(h.weapon_mode, 0);
        EXPECT_TRUE(h.missile_slots.empty());
        EXPECT_FALSE(h.saam_visible);
    }
}

TEST_F(plane_hud_test, launcher_indicators_show_lock_and_ready_rails)
{
    auto enemy = place_plane(w, {0, 1000, 2000});
    auto other = place_plane(w, {0, 1000, 3000});
    give_special(test_missile("LAGM", 1));
    // The indicators must exist before the rows below are checked, so this frame registers the
    // weapon and sizes them.
    feed();
    struct sample {
        int locks;
        int32_t rails[2];
        bool red[2];
        bool alt[2];
    };
    // A rail value is the reload time left, and 0 means ready, shown by `alt`. A lock turns the
    // first ready rail red: with rails at 100 and 0 the second one is red, and with 100 and 1
    // neither is, lock or not.
    for (const sample &s : {sample{1, {0, 0}, {true, false}, {true, true}}, sample{1, {100, 0}, {false, true}, {false, true}},
                            sample{0, {0, 0}, {false, false}, {true, true}},
                            sample{1, {100, 1}, {false, false}, {false, false}}}) {
        p->targets.clear();
        target(enemy, s.locks);
        p->special_launchers[0] = s.rails[0];
        p->special_launchers[1] = s.rails[1];
        feed();
        ASSERT_EQ(h.missile_slots.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(h.missile_slots[i].red, s.red[i]) << s.locks << " " << s.rails[0] << " slot " << i;
            EXPECT_EQ(h.missile_slots[i].alt, s.alt[i]) << s.locks << " " << s.rails[0] << " slot " << i;
        }
    }

    // Multi-lock: three locks of four, two weapons left.
    give_special(test_missile("_4AGM", 4));
    // One frame with missiles selected makes the switch to the four-lock weapon a change; going
    // from one special weapon to another leaves the mode the same.
    p->special_selected = false;
    feed();
    p->special_selected = true;
    p->special_launchers[0] = 0;
    p->specials = 2;
    p->targets.clear();
    target(enemy, 2);
    target(other, 1);
    feed();  // the indicators are sized after they are written
    feed();
    ASSERT_EQ(h.missile_slots.size(), 4u);
    // Red counts the locks, 2 + 1 = 3, while `alt` counts the weapons left, 2. The third indicator
    // is therefore red without a weapon for it.
    const bool red[] = {true, true, true, false};
    const bool alt[] = {true, true, false, false};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(h.missile_slots[i].red, red[i]) << i;
        EXPECT_EQ(h.missile_slots[i].alt, alt[i]) << i;
    }
    EXPECT_EQ(h.ammo, 2);
}

TEST_F(plane_hud_test, dead_plane_keeps_its_hud_and_respawn_resets_the_indicators)
{
    give_special(test_missile("ECM", 0));
    feed();
    ASSERT_EQ(h.missile_slots.size(), 1u);
    const vec3 shown = h.position;
    p->hp = 0;
    p->phys->pos = {9, 9, 9};
    // A state the update would not give a ready launcher without a lock: it must survive the dead
    // frame and be overwritten after the respawn.
    h.missile_slots[0] = {true, false};
    feed();
    EXPECT_TRUE(h.hidden);
    EXPECT_EQ(h.position, shown);
    EXPECT_EQ(h.missile_slots[0].red, true);

    // Restoring the hit points is all a respawn takes here; the HUD notices the change by itself.
    p->hp = p->max_hp;
    feed();
    EXPECT_FALSE(h.hidden);
    EXPECT_FALSE(h.missile_slots[0].red);
    EXPECT_TRUE(h.missile_slots[0].alt);
}

TEST_F(plane_hud_test, reload_gauges)
{
    add_gauges();
    p->missile_launchers[0] = 250;  // of 1000
    feed();
    // The gauge shows the finished part of the reload: 1 - 250 / 1000 = 0.75. There are two
    // launchers, so the last two elements keep their -1.
    EXPECT_EQ(gauges(0), (std::vector<float>{0.75f, 1.0f, -1.0f, -1.0f}));

    // A weapon without a reload time shows ready.
    p->missile.reload = 0;
    feed();
    EXPECT_EQ(gauges(0)[0], 1.0f);

    // Multi-lock: one value per lock while weapons are left.
    give_special(test_missile("_4AGM", 4));
    p->special_launchers[0] = 500;
    p->specials = 3;
    feed();
    // 500 of 1000 left gives 0.5, repeated for the three weapons left; the fourth lock has no
    // weapon and shows 0.
    EXPECT_EQ(gauges(1), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.0f}));
}
