// The object rules of units and planes: sides, targeting, speeds, yaw, bays and targets.

#include "tests/game/world/world_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace world_test {

namespace {

// Checks the rules of units and planes on objects built directly, without the served fixture;
// where a call needs a world, one made from three null pointers is enough. Most tests set public
// fields by hand, make one call and read the answer or the changed fields. The tables cover sides,
// targeting and speeds, with a fresh object for every row so that no state carries over. The later
// tests follow one object through several steps, where the order matters.
std::shared_ptr<game::unit> unit_aligned(int align)
{
    auto u = std::make_shared<game::unit>();
    u->set_align(align);
    return u;
}

TEST(unit_sides, which_units_side_together)
{
    using namespace game;
    struct scenario {
        int a, b;
        bool allies;
    };
    // Enemy and target form one side and ally the other, while neutral sides with both.
    const scenario scenarios[] = {
        {align_enemy, align_enemy, true},   {align_enemy, align_target, true}, {align_target, align_target, true},
        {align_ally, align_ally, true},     {align_ally, align_enemy, false},  {align_target, align_ally, false},
        {align_neutral, align_enemy, true}, {align_ally, align_neutral, true},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(std::to_string(s.a) + " " + std::to_string(s.b));
        EXPECT_EQ(unit_aligned(s.a)->is_ally_unit(unit_aligned(s.b)), s.allies);
        // Asked again with the roles swapped, because the answer must not depend on which unit
        // asks.
        EXPECT_EQ(unit_aligned(s.b)->is_ally_unit(unit_aligned(s.a)), s.allies);
    }
    // Neutral sides with other units, but a null unit is still refused, so the null check has to
    // come before the neutral rule.
    EXPECT_FALSE(unit_aligned(align_neutral)->is_ally_unit(nullptr));
    // Against planes: "ally" and "neutral" never attack.
    game::world w(nullptr, nullptr, nullptr);
    const auto p = std::make_shared<game::plane>();
    EXPECT_TRUE(unit_aligned(align_ally)->is_ally(p, w));
    EXPECT_TRUE(unit_aligned(align_neutral)->is_ally(p, w));
    EXPECT_FALSE(unit_aligned(align_enemy)->is_ally(p, w));
    EXPECT_TRUE(unit_aligned(align_target)->is_target());
    EXPECT_FALSE(unit_aligned(align_enemy)->is_target());
}

TEST(unit_targeting, who_a_weapon_may_aim_at)
{
    struct scenario {
        const char *name;
        bool ground_vehicle;
        int hp;
        bool active;
        bool air, ground;
        bool targetable;
    };
    // A flag pair restricts only when exactly one flag is set: air only refuses the ground
    // vehicle, ground only refuses the flying one, and neither set lets both through. Being dead
    // or inactive refuses whatever the flags say.
    const scenario scenarios[] = {
        {"ground, both", true, 1, true, true, true, true},
        {"ground, air only", true, 1, true, true, false, false},
        {"ground, ground only", true, 1, true, false, true, true},
        {"ground, neither", true, 1, true, false, false, true},
        {"flying, ground only", false, 1, true, false, true, false},
        {"flying, air only", false, 1, true, true, false, true},
        {"flying, neither", false, 1, true, false, false, true},
        {"dead", true, 0, true, true, true, false},
        {"inactive", false, 1, false, true, true, false},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        game::unit_vehicle v{game::object_info{}};
        v.ground = s.ground_vehicle;
        v.hp = s.hp;
        v.active = s.active;
        EXPECT_EQ(v.is_targetable(s.air, s.ground), s.targetable);
    }
    // A still object counts as ground and a plane as air, with no flag to change it; hp is set by
    // hand because the check also depends on it.
    game::unit_object still;
    still.hp = 1;
    EXPECT_TRUE(still.is_targetable(false, true));
    EXPECT_FALSE(still.is_targetable(true, false));
    still.hp = 0;
    EXPECT_FALSE(still.is_targetable(false, true));
    game::plane p;
    p.hp = 1;
    EXPECT_TRUE(p.is_targetable(true, false));
    EXPECT_FALSE(p.is_targetable(false, true));
}

TEST(unit_vehicle, kind_from_the_exact_ai_word)
{
    // The last four words differ from a known one by a trailing space, a capital, being empty or a
    // missing letter, and give kind 0, so neither trimming nor prefix matching is allowed.
    const std::pair<const char *, int> cases[] = {
        {"air_to_air", 1},   {"air_to_ground", 2}, {"air_multirole", 3}, {"air_to_air ", 0},
        {"Air_to_air", 0},   {"", 0},              {"air_to_groun", 0},
    };
    for (const auto &[ai, kind] : cases) {
        SCOPED_TRACE(ai);
        game::object_info type;
        // Set before the vehicle is built, since the kind is read from the type during
        // construction.
        type.ai = ai;
        EXPECT_EQ(game::unit_vehicle(type).kind, kind);
    }
}

TEST(unit_vehicle, speed_and_speed_limit)
{
    struct scenario {
        const char *name;
        zuk_math::vec3 velocity;  // m/s before
        bool limit;               // set_speed_limit instead of set_speed
        float kmh;
        zuk_math::vec3 after;
    };
    // Type speeds: 2 to 20 m/s.
    const scenario scenarios[] = {
        {"standing start goes along +x", {}, false, 36, {10, 0, 0}},
        {"direction kept", {0, 0, -4}, false, 36, {0, 0, -10}},
        {"above the maximum", {0, 3, 0}, false, 360, {0, 20, 0}},
        {"below the minimum", {0, 0, 5}, false, 0, {0, 0, 2}},
        {"negative speed", {0, 0, 5}, false, -100, {0, 0, 2}},
        {"not a number", {0, 0, 5}, false, NAN, {0, 0, 5}},
        {"limit above the speed", {0, 0, 5}, true, 36, {0, 0, 5}},
        {"limit below the speed", {0, 0, 15}, true, 36, {0, 0, 10}},
        {"limit below the minimum", {0, 0, 15}, true, 3.6f, {0, 0, 2}},
        {"limit not a number", {0, 0, 15}, true, NAN, {0, 0, 15}},
    };
    // Speeds are given in km/h but kept in m/s: 36 becomes 10, 360 would be 100 and is held to 20,
    // and 0 or -100 is raised to 2. A limit of 3.6 would be 1 m/s and also ends at the minimum of
    // 2.
    game::object_info type;
    type.speed.min = 2;
    type.speed.max = 20;
    test_support::capture_log log;
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        game::unit_vehicle v(type);
        v.velocity = s.velocity;
        if (s.limit)
            v.set_speed_limit(s.kmh);
        else
            v.set_speed(s.kmh);
        // A NaN that slipped into the velocity would fail here too, as no comparison with it
        // holds.
        EXPECT_NEAR(v.velocity.x, s.after.x, 1e-3f);
        EXPECT_NEAR(v.velocity.y, s.after.y, 1e-3f);
        EXPECT_NEAR(v.velocity.z, s.after.z, 1e-3f);
    }
    // After a limit, later speeds stay under it.
    game::unit_vehicle v(type);
    // 18 km/h is 5 m/s. The 72 asked for next is 20 m/s, which the type's own maximum permits, so
    // only the remembered limit can explain a result of 5.
    v.set_speed_limit(18);
    v.set_speed(72);
    EXPECT_NEAR(v.velocity.length(), 5.0f, 1e-3f);
    // Plain units do not move.
    game::unit_object still;
    still.set_speed(100);
    EXPECT_FLOAT_EQ(still.get_vel().length(), 0.0f);
}

TEST(unit_pose, without_and_with_a_render_object)
{
    game::unit u;
    u.set_pos({1, 2, 3});
    u.set_yaw(90);
    u.set_active(false);
    // Without a render object the pose has nowhere to go: position reads as zero and rotation as
    // identity, although a yaw of 90 would have given a w of about 0.71.
    EXPECT_FLOAT_EQ(u.get_pos().length(), 0.0f);
    EXPECT_FLOAT_EQ(u.get_rot().w, 1.0f);
    EXPECT_FALSE(u.get_active());

    u.render.create();
    // The offset shifts only the drawn model. Height 2 is stored as 2 + 5 = 7, and get_pos takes
    // the 5 off again, so callers never see it.
    u.model_offset.y = 5;
    u.set_pos({1, 2, 3});
    EXPECT_FLOAT_EQ(u.render->model.position.y, 7.0f);
    EXPECT_FLOAT_EQ(u.get_pos().y, 2.0f);
    u.set_yaw(180);
    // A yaw of 180 degrees is a quaternion with y = sin 90 = 1 and w = cos 90 = 0.
    EXPECT_NEAR(u.get_rot().y, 1.0f, 1e-6f);
    EXPECT_NEAR(u.get_rot().w, 0.0f, 1e-6f);
    u.set_active(true);
    EXPECT_TRUE(u.render->visible);
    u.set_active(false);
    EXPECT_FALSE(u.render->visible);
}

TEST(plane_sides, a_plane_is_its_own_ally)
{
    game::world w(nullptr, nullptr, nullptr);
    auto a = std::make_shared<game::plane>();
    auto b = std::make_shared<game::plane>();
    auto u = unit_aligned(game::align_enemy);
    EXPECT_TRUE(a->is_ally(a, w));
    EXPECT_FALSE(a->is_ally(b, w)) << "no rule: nobody's ally";
    int asked = 0;
    // The rule receives the other plane first and the asking plane second. It returns true here,
    // so a false answer below cannot have come from it.
    w.is_ally_fn = [&](const std::shared_ptr<game::plane> &other, const std::shared_ptr<game::plane> &self) {
        ++asked;
        EXPECT_EQ(other, b);
        EXPECT_EQ(self, a);
        return true;
    };
    EXPECT_TRUE(a->is_ally(a, w));
    EXPECT_TRUE(a->is_ally(b, w));
    EXPECT_FALSE(a->is_ally(u, w));
    EXPECT_FALSE(a->is_ally(nullptr, w));
    // Only the question about another plane reaches the rule; the plane itself, a unit and null
    // are answered before it.
    EXPECT_EQ(asked, 1);
}

TEST(plane_targets, select_moves_a_listed_target_first)
{
    game::plane p;
    auto a = std::make_shared<game::unit>();
    auto b = std::make_shared<game::unit>();
    auto c = std::make_shared<game::unit>();
    auto stranger = std::make_shared<game::unit>();
    // The list holds weak references, so the shared pointers above must stay alive for lock() to
    // find them.
    p.targets = {{a, 0, 1, 1}, {b, 0, 2, 1}, {c, 1, 3, 1}};
    // A target that is not in the list, or an empty reference, leaves the order as it was and is
    // not added.
    p.select_target(stranger);
    EXPECT_EQ(p.targets[0].target.lock(), a);
    p.select_target(std::weak_ptr<game::object>());
    EXPECT_EQ(p.targets[0].target.lock(), a);
    p.select_target(c);
    EXPECT_EQ(p.targets[0].target.lock(), c);
    EXPECT_EQ(p.targets[0].locks, 1);
    // The chosen entry swaps places with the first one, lock count included: a, b, c becomes c, b,
    // a, not c, a, b.
    EXPECT_EQ(p.targets[2].target.lock(), a);
    EXPECT_EQ(p.targets[1].target.lock(), b);
}

TEST(plane_reset, refills_and_keeps_the_selection)
{
    game::plane p;
    p.max_hp = 120;
    p.missile_load = 6;
    p.special_load = 2;
    p.special_selected = true;
    p.controls.throttle = 0.7f;
    // These values differ from what a reset should leave, so a field it forgets shows up below.
    p.missiles = 1;
    p.missile_launchers[1] = 500;
    p.missile_mount_times = {1, 2};
    p.jammed = true;
    p.ecm_time = 40;
    p.targets.push_back({});
    p.reset();
    EXPECT_EQ(p.hp, 120);
    EXPECT_EQ(p.missiles, 6);
    EXPECT_EQ(p.specials, 2);
    EXPECT_EQ(p.missile_launchers[1], 0);
    EXPECT_TRUE(p.missile_mount_times.empty());
    EXPECT_FALSE(p.jammed);
    EXPECT_EQ(p.ecm_time, 0);
    EXPECT_TRUE(p.targets.empty());
    EXPECT_TRUE(p.first_frame);
    // The weapon choice and the throttle survive the reset, unlike ammunition, timers, jamming and
    // targets.
    EXPECT_TRUE(p.special_selected);
    EXPECT_FLOAT_EQ(p.controls.throttle, 0.7f);
    // Without a bay the special weapon is always ready.
    EXPECT_TRUE(p.special_ready());
    p.special_in_bay = true;
    EXPECT_FALSE(p.special_ready()) << "selected, bay closed";
    // The closed bay holds the special weapon back only while it is selected; deselecting it makes
    // the check true again.
    p.special_selected = false;
    EXPECT_TRUE(p.special_ready());
}

} // namespace

} // namespace world_test
