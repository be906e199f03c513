#include "phys/weapons.h"
#include "phys/world.h"

#include "tests/phys/phys_fixtures.h"

#include "containers/text_params.h"

#include <gtest/gtest.h>

#include <cmath>

using phys::missile;
using zuk_math::quat;
using zuk_math::vec3;

namespace {

constexpr float pi = 3.14159265f;

class weapons : public ::testing::Test {
protected:
    void SetUp() override { phys_fixtures::install(); }
};

quat yaw_turn(float yaw)
{
    return {0, std::sin(yaw / 2), 0, std::cos(yaw / 2)};
}

// Flat terrain at height 30.
void flat(phys::world &w)
{
    w.quad_size = 1024;
    w.quad_frags = 8;
    w.subfrags = 8;
    w.heights.assign(65 * 65, 30);
}

} // namespace

TEST_F(weapons, parameters_from_the_weapon_file)
{
    EXPECT_EQ(phys::get_arms_params().ints.at(".m_test.action.count"), 4);
    phys::world w;
    auto m = w.add_missile("m_test", false);
    EXPECT_TRUE(w.missiles.empty());
    EXPECT_EQ(m->no_accel_time, 250);
    EXPECT_FLOAT_EQ(m->gravity, 9.8f);
    EXPECT_FLOAT_EQ(m->accel, 100);
    EXPECT_FLOAT_EQ(m->speed_init, 50);
    EXPECT_FLOAT_EQ(m->speed_max, 500);
    EXPECT_FLOAT_EQ(m->rot_ang_max, 90 * 0.017453292f);
    EXPECT_FLOAT_EQ(m->rot_ang_max_hi, 120 * 0.017453292f);
    EXPECT_FLOAT_EQ(m->rot_ang_max_low, 45 * 0.017453292f);
    EXPECT_FALSE(m->started);
    EXPECT_EQ(m->rot, quat());

    auto unknown = w.add_missile("no_such_weapon", true);
    EXPECT_EQ(w.missiles.size(), 1u);
    EXPECT_EQ(unknown->speed_max, 0);
    EXPECT_EQ(unknown->no_accel_time, 0);

    auto b = w.add_bomb("b_test");
    EXPECT_FLOAT_EQ(b->gravity, 9.8f);
    EXPECT_EQ(w.bombs.size(), 1u);
}

TEST_F(weapons, free_fall_then_ignition_then_speed_ramp)
{
    phys::world w;
    auto m = w.add_missile("m_test", false);
    m->target_dir = {0, 0, 1};
    // 250 ms of free fall in 100 ms steps: the timer goes 150, 50, -50, ignition in step 4
    for (int step = 1; step <= 3; ++step) {
        m->update(100);
        EXPECT_FALSE(m->started);
        EXPECT_NEAR(m->vel.y, -9.8f * 0.1f * step, 1e-5f);
    }
    EXPECT_EQ(m->no_accel_time, -50);
    EXPECT_NEAR(m->pos.y, -9.8f * 0.01f * (1 + 2 + 3), 1e-5f); // explicit Euler
    m->update(100);
    EXPECT_TRUE(m->started);
    // ignition adds 50 m/s along the nose, then 100 m/s2 per second up to 500 m/s
    float speed = std::sqrt(50.0f * 50.0f + 2.94f * 2.94f) + 10;
    EXPECT_NEAR(m->vel.length(), speed, 1e-3f);
    for (int step = 0; step < 60; ++step) {
        m->update(100);
        speed = std::min(speed + 10, 500.0f);
        ASSERT_NEAR(m->vel.length(), speed, 1e-2f) << step;
    }
    EXPECT_NEAR(m->vel.length(), 500, 1e-3f);
    // flying where the target points: level, along +z
    EXPECT_NEAR(m->vel.z, 500, 1e-2f);
}

TEST_F(weapons, turn_rate_is_clamped_and_wraps_the_short_way)
{
    phys::world w;
    struct turn_case {
        float yaw;         // the missile's
        float target_yaw;  // the target direction's
        float first_step;  // yaw change of one 100 ms step at 90 degrees per second
    } cases[] = {
        {0, pi, -pi / 20},                  // directly behind: -pi after wrapping, clamped
        {-3 * pi / 4, 3 * pi / 4, -pi / 20}, // a difference of 3 pi / 2 wraps to -pi / 2
        {0.2f, 0.25f, 0.05f},               // within one step's limit: straight there
    };
    for (const auto &c : cases) {
        auto m = w.add_missile("m_test", false);
        m->no_accel_time = 0;
        m->rot = yaw_turn(c.yaw);
        m->target_dir = {std::sin(c.target_yaw) * 3, 0, std::cos(c.target_yaw) * 3}; // any length
        m->update(100);
        float turned = std::remainder(m->rot.get_euler().y - c.yaw, 2 * pi);
        EXPECT_NEAR(turned, c.first_step, 1e-4f) << c.yaw << " -> " << c.target_yaw;
        EXPECT_NEAR(m->rot.get_euler().x, 0, 1e-5f);
    }
}

TEST_F(weapons, without_a_turn_limit_it_turns_at_once)
{
    phys::world w;
    auto m = w.add_missile("m_turn", false); // 100 m/s, no turn limit, no free fall
    m->target_dir = {1, 1, 0};
    m->update(100);
    EXPECT_TRUE(m->started);
    const vec3 nose = m->rot.rotate({0, 0, 1});
    EXPECT_NEAR(nose.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(nose.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(nose.z, 0, 1e-5f);
    EXPECT_NEAR(m->vel.x, 100 * std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(m->pos.y, 10 * std::sqrt(0.5f), 1e-3f);

    // no target at all: toward +x
    m->target_dir = {};
    m->update(100);
    EXPECT_NEAR(m->rot.rotate({0, 0, 1}).x, 1, 1e-5f);
}

TEST_F(weapons, terrain_margins_and_the_callback)
{
    phys::world w;
    flat(w);
    // a weapon without parameters ignites at once without speed: it stays where it is
    auto low = w.add_missile("none", true);
    auto high = w.add_missile("none", true);
    low->pos = {0, 30.5f, 0};
    high->pos = {10, 31.5f, 0};
    std::vector<std::shared_ptr<phys::object>> hit;
    phys::hit_callback on_hit = [&](const auto &body, const auto &other) {
        EXPECT_FALSE(other);
        hit.push_back(body);
    };
    w.update_missiles(50, on_hit);
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(hit[0], low);

    // the game's own list, and dropped missiles leave it
    std::vector<std::shared_ptr<missile>> remote = {w.add_missile("none", false), w.add_missile("none", false)};
    remote[0]->pos = {0, 1000, 0};
    remote[1]->pos = {0, 20, 0};
    auto keep = remote[1];
    remote[0] = w.add_missile("none", false); // the first one: nobody else holds it
    remote[0]->pos = {0, 500, 0};
    auto keep_first = remote[0];
    hit.clear();
    w.update_missiles(50, remote, on_hit);
    EXPECT_EQ(remote.size(), 2u);
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(hit[0], keep);

    keep_first.reset();
    w.update_missiles(50, remote, {});
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_EQ(remote[0], keep);
    low.reset();
    w.update_missiles(50, {});
    ASSERT_EQ(w.missiles.size(), 1u);
    EXPECT_EQ(w.missiles[0], high);
}

// A weapon diving into the ground stops where its way meets the ground's margin (a unit
// above it), not up to a step short of it, whatever the step.
TEST_F(weapons, a_weapon_stops_where_it_strikes_the_ground)
{
    phys::world w;
    flat(w); // 30 everywhere
    for (const int step : {16, 50, 100, 400}) {
        SCOPED_TRACE(step);
        auto b = w.add_bomb("none"); // no gravity: it keeps the speed it is given
        b->vel = {0, -300, 300};
        // After its step 0.5 m above the margin; the next would take it below.
        b->pos = {0, 31 + 300 * 0.001f * static_cast<float>(step) + 0.5f, -1000};
        int hits = 0;
        w.update_bombs(step, [&](const auto &, const auto &) { ++hits; });
        ASSERT_EQ(hits, 1);
        EXPECT_NEAR(b->pos.y, 31, 0.01f);
        EXPECT_NEAR(b->pos.z, -1000 + 300 * 0.001f * static_cast<float>(step) + 0.5f, 0.01f);
        EXPECT_EQ(b->vel, vec3());
        w.bombs.clear();
    }
}

TEST_F(weapons, bombs_fall_under_explicit_euler)
{
    phys::world w;
    flat(w);
    auto b = w.add_bomb("b_test");
    b->pos = {0, 1000, 0};
    b->vel = {20, 0, 0};
    int hits = 0;
    for (int n = 1; n <= 100; ++n) {
        w.update_bombs(50, [&](const auto &, const auto &) { ++hits; });
        ASSERT_NEAR(b->vel.y, -9.8f * 0.05f * n, 1e-3f);
        ASSERT_NEAR(b->pos.y, 1000 - 9.8f * 0.05f * 0.05f * n * (n + 1) / 2, 1e-2f);
        ASSERT_NEAR(b->pos.x, 20 * 0.05f * n, 1e-3f);
    }
    EXPECT_EQ(hits, 0);
    // down to the ground: one hit, then it lies still
    for (int n = 0; n < 400 && hits == 0; ++n)
        w.update_bombs(50, [&](const auto &body, const auto &) {
            EXPECT_EQ(body, b);
            ++hits;
        });
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(b->vel, vec3());
    EXPECT_GT(b->pos.y, 30);
    EXPECT_LT(b->pos.y, 31 + 9.8f * 0.05f * 0.05f * 400);
}

TEST_F(weapons, bullets_fly_then_expire)
{
    phys::world w;
    vec3 point;
    EXPECT_FALSE(w.spawn_bullet({0, 100, 0}, {0.6f, 0, 0.8f}, point));
    EXPECT_NEAR(point.x, 0.6f * 1500, 1e-2f);
    EXPECT_NEAR(point.z, 0.8f * 1500, 1e-2f);
    ASSERT_EQ(w.bullets.size(), 1u);
    EXPECT_EQ(w.bullets[0].time_ms, 1500);

    w.update_bullets(100);
    EXPECT_EQ(w.bullets[0].time_ms, 1400);
    EXPECT_NEAR(w.bullets[0].pos.z, 80, 1e-4f);
    EXPECT_NEAR(w.bullets[0].pos.y, 100, 1e-4f); // moved before gravity acts
    EXPECT_NEAR(w.bullets[0].vel.y, -0.98f, 1e-5f);

    w.bullets[0].time_ms = 0;
    w.update_bullets(10); // still moved
    ASSERT_EQ(w.bullets.size(), 1u);
    EXPECT_EQ(w.bullets[0].time_ms, -10);
    w.update_bullets(10); // then dropped
    EXPECT_TRUE(w.bullets.empty());
}
