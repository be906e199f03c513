#include "phys/plane.h"
#include "phys/world.h"

#include "tests/fixtures/bytes.h"
#include "tests/phys/phys_fixtures.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using phys::plane;
using zuk_math::quat;
using zuk_math::vec3;

namespace {

constexpr float pi = 3.14159265f;

class flight : public ::testing::Test {
protected:
    void SetUp() override { phys_fixtures::install(); }

    // A plane with the typical block, changed by `changes`, flying level along +z at `kmh`.
    static std::shared_ptr<plane> make(float kmh, const std::map<int, float> &changes = {})
    {
        auto values = phys_fixtures::typical_plane_values();
        for (const auto &[index, value] : changes)
            values[index] = value;
        phys_fixtures::data().add("Player/Behavior/param_p_custom.bin", phys_fixtures::param_block(values));
        auto p = std::make_shared<plane>();
        EXPECT_TRUE(p->params.load("Player/Behavior/param_p_custom.bin"));
        p->vel = {0, 0, kmh / 3.6f};
        return p;
    }
};

bool finite(const vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite(const plane &p)
{
    return finite(p.pos) && finite(p.vel) && std::isfinite(p.rot.x) && std::isfinite(p.rot.y) &&
           std::isfinite(p.rot.z) && std::isfinite(p.rot.w);
}

} // namespace

TEST_F(flight, parameter_block_fields)
{
    auto p = make(0, {{59, 3.5f}, {168, 1.25f}});
    const phys::plane_params &q = p->params;
    EXPECT_EQ(q.hit_points, 1500);
    EXPECT_EQ(q.max_speed, 1200);
    EXPECT_EQ(q.cruise_speed, 500);
    EXPECT_EQ(q.stall_speed, 200);
    EXPECT_EQ(q.min_speed, 150);
    EXPECT_EQ(q.thrust, 4);
    EXPECT_EQ(q.boost_time, 2);
    EXPECT_EQ(q.roll_response, 2);
    EXPECT_EQ(q.pitch_positive_factor, 1.2f);
    EXPECT_EQ(q.rate_table[3], vec3(45, 13, 120));
    EXPECT_EQ(q.bank_table[9], vec3(20, 40, 3.5f));
    EXPECT_EQ(q.speed_curve[9], 900);
    EXPECT_FLOAT_EQ(q.speed_curve[10], 0.01f);
    EXPECT_EQ(q.stored_168, 1.25f);

    // knots that do not increase get reciprocal 0; a short file leaves the rest 0
    phys_fixtures::data().add("short.bin", phys_fixtures::param_block({{60, 100}, {61, 100}, {62, 50}, {63, 80}}).substr(0, 4 + 4 * 64));
    phys::plane_params r;
    EXPECT_TRUE(r.load("short.bin"));
    EXPECT_EQ(r.speed_curve[10], 0);
    EXPECT_EQ(r.speed_curve[11], 0);
    EXPECT_FLOAT_EQ(r.speed_curve[12], 1.0f / 30);
    EXPECT_EQ(r.speed_curve[63 - 60 + 1], 0); // knot 4 absent: 0 < 80
    EXPECT_EQ(r.cruise_speed, 0);

    EXPECT_FALSE(r.load("Player/Behavior/param_p_missing.bin"));
    EXPECT_EQ(r.rate_table[0], vec3());
}

TEST_F(flight, rate_limits_follow_the_speed_curve)
{
    // responses so large that one step reaches the limit
    struct speed_case {
        float kmh;
        std::map<int, float> knots;
        float roll_limit; // rate_table z: 90 + 10 i
    } cases[] = {
        {450, {}, 135},                                   // k = 4.5: mean of 4 and 5
        {50, {{60, 100}, {61, 200}}, 90},                 // below knot 0
        {950, {}, 180},                                   // at or above knot 9
        {900, {}, 180},
        {130, {{60, 100}, {61, 140}}, 90 + 10 * 0.75f},   // k = 0.75 on an uneven curve
    };
    for (auto &c : cases) {
        std::map<int, float> changes = c.knots;
        changes[85] = 1e4f;
        auto p = make(c.kmh, changes);
        p->roll = 1;
        p->throttle = 0.5f; // keep the automatic throttle out
        p->update(100);
        EXPECT_NEAR(p->roll_rate, c.roll_limit, 1e-3f) << c.kmh;
    }
}

TEST_F(flight, roll_rate_builds_up_then_holds)
{
    auto p = make(500);
    p->roll = 1;
    // 2 x 0.02 x 100 = 4 degrees per second more each step, up to about 140 (k = 5)
    for (int step = 1; step <= 20; ++step) {
        p->update(20);
        ASSERT_NEAR(p->roll_rate, 4.0f * step, 1e-3f);
    }
    for (int step = 0; step < 40; ++step)
        p->update(20);
    EXPECT_NEAR(p->roll_rate, 140, 3);
    // released: back to 0 by 2 x 0.02 x 40 = 1.6 per step, ending exactly at 0
    p->roll = 0;
    float before = p->roll_rate;
    p->update(20);
    EXPECT_NEAR(p->roll_rate, before - 1.6f, 1e-3f);
    for (int step = 0; step < 200; ++step)
        p->update(20);
    EXPECT_EQ(p->roll_rate, 0);
}

TEST_F(flight, reset_points_the_velocity_along_the_nose)
{
    auto p = make(0, {{128, 360}});
    p->rot = quat(0, std::sin(pi / 4), 0, std::cos(pi / 4)); // nose along +x
    p->roll_rate = 5;
    p->boost_timer = 1;
    p->reset_state();
    EXPECT_NEAR(p->vel.x, 100, 1e-4f);
    EXPECT_NEAR(p->vel.y, 0, 1e-5f);
    EXPECT_NEAR(p->vel.z, 0, 1e-5f);
    EXPECT_EQ(p->roll_rate, 0);
    EXPECT_EQ(p->boost_timer, 0);
}

TEST_F(flight, level_flight_at_cruise_speed)
{
    auto p = make(500);
    for (int step = 0; step < 500; ++step)
        p->update(20);
    // 10 s at 500 km/h; gravity and lift cancel, no bank term turns it
    EXPECT_NEAR(p->pos.z, 500 / 3.6f * 10, 0.5f);
    EXPECT_NEAR(p->pos.y, 0, 1e-3f);
    EXPECT_NEAR(p->pos.x, 0, 1e-3f);
    EXPECT_NEAR(p->rot.w, 1, 1e-6f);
    EXPECT_NEAR(p->vel.length() * 3.6f, 500, 0.1f);
}

TEST_F(flight, automatic_throttle_holds_the_cruise_speed)
{
    auto p = make(300);
    float last = 300;
    for (int step = 0; step < 300; ++step) {
        p->update(20);
        float kmh = p->vel.length() * 3.6f;
        ASSERT_GE(kmh, last - 1e-3f);
        ASSERT_LE(kmh - last, 4 * 0.5f * 0.02f * 50 + 1e-3f); // at most half throttle
        last = kmh;
    }
    EXPECT_NEAR(last, 500, 1);
    // too fast: the automatic brake brings it back
    p->vel = {0, 0, 800 / 3.6f};
    for (int step = 0; step < 1000; ++step)
        p->update(20);
    EXPECT_NEAR(p->vel.length() * 3.6f, 500, 2);
}

TEST_F(flight, boost_after_holding_the_throttle)
{
    auto p = make(300, {{127, 5000}});
    p->throttle = 1;
    float kmh = 300;
    auto step = [&] {
        p->update(100);
        float now = p->vel.length() * 3.6f;
        float gain = now - kmh;
        kmh = now;
        return gain;
    };
    // thrust 4 x 1 x 0.1 x 50 = 20 km/h per step, doubled once the timer reaches 2 s
    for (int i = 1; i <= 19; ++i) {
        EXPECT_NEAR(step(), 20, 0.05f) << i;
        EXPECT_NEAR(p->boost_timer, 0.1f * i, 1e-4f);
    }
    EXPECT_NEAR(step(), 40, 0.05f); // the 20th step reaches 2 s
    EXPECT_EQ(p->boost_timer, 2);
    EXPECT_NEAR(step(), 40, 0.05f);
    EXPECT_EQ(p->boost_timer, 2);

    p->throttle = 0.2f;
    for (int i = 0; i < 5; ++i)
        p->update(100);
    EXPECT_NEAR(p->boost_timer, 1.5f, 1e-4f);
    for (int i = 0; i < 30; ++i)
        p->update(100);
    EXPECT_EQ(p->boost_timer, 0);
}

TEST_F(flight, crash_five_metres_above_the_terrain)
{
    phys::world w;
    w.quad_size = 1024;
    w.quad_frags = 8;
    w.subfrags = 8;
    w.heights.assign(65 * 65, 30);
    auto low = make(500);
    auto high = make(500);
    low->pos = {0, 34, 0};
    high->pos = {100, 36, 0};
    w.planes = {low, high};
    std::vector<std::shared_ptr<phys::object>> hit;
    w.update_planes(20, [&](const auto &body, const auto &other) {
        EXPECT_FALSE(other);
        hit.push_back(body);
    });
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(hit[0], low);
    EXPECT_EQ(low->vel, vec3());
    EXPECT_NE(high->vel, vec3());
    w.update_planes(20, {}); // an empty callback is not called
}

TEST_F(flight, hit_callbacks_may_change_the_list_being_stepped)
{
    phys::world w;
    w.quad_size = 1024;
    w.quad_frags = 8;
    w.subfrags = 8;
    w.heights.assign(65 * 65, 30);
    std::vector<std::shared_ptr<plane>> game; // the game's references
    for (int i = 0; i < 3; ++i) {
        game.push_back(make(500));
        game.back()->pos = {100.0f * i, 31, 0}; // all three crash
        w.planes.push_back(game.back());
    }
    std::weak_ptr<plane> first = game[0];
    int calls = 0;
    w.update_planes(20, [&](const std::shared_ptr<phys::object> &body, const auto &) {
        if (calls++ == 0) {
            // the game forgets the body and the list drops it, then the list grows past its
            // capacity: the body must stay valid for the rest of the call
            game.erase(game.begin());
            w.planes.erase(w.planes.begin());
            for (int i = 0; i < 40; ++i) {
                game.push_back(make(500));
                game.back()->pos = {0, 2000, 100.0f * i};
                w.planes.push_back(game.back());
            }
        }
        EXPECT_EQ(body->vel, vec3());
        EXPECT_NEAR(body->pos.y, 31, 1);
    });
    EXPECT_GE(calls, 2);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(w.planes.size(), 42u);
}

TEST_F(flight, planes_the_game_dropped_leave_the_world)
{
    phys::world w;
    auto a = w.add_plane("typical", true);
    auto b = w.add_plane("typical", true);
    auto c = w.add_plane("typical", true);
    auto remote = w.add_plane("typical", false);
    EXPECT_EQ(a->params.cruise_speed, 500);
    EXPECT_NEAR(a->vel.z, 500 * 0.2777778f, 1e-3f);
    EXPECT_EQ(w.planes.size(), 3u);
    w.planes.push_back(nullptr);
    for (auto &p : w.planes)
        if (p)
            p->pos.y = 1000;
    b.reset();
    w.update_planes(20, {});
    ASSERT_EQ(w.planes.size(), 2u);
    EXPECT_EQ(w.planes[0], a);
    EXPECT_EQ(w.planes[1], c);
}

TEST_F(flight, never_divides_by_a_zero_speed)
{
    // a missing parameter file: all zero, the plane does not move on its own
    phys::world w;
    auto p = w.add_plane("missing", true);
    EXPECT_EQ(p->params.max_speed, 0);
    for (int i = 0; i < 100; ++i) {
        p->update(20);
        ASSERT_TRUE(finite(*p));
    }
    // only a minimum speed, at rest: it leaves along its nose at that speed
    auto q = make(0);
    q->params = phys::plane_params();
    q->params.min_speed = 180;
    q->update(100);
    ASSERT_TRUE(finite(*q));
    EXPECT_NEAR(q->vel.z, 50, 1e-3f);
}

TEST_F(flight, random_controls_never_give_nan)
{
    std::mt19937 random(61);
    std::uniform_real_distribution<float> axis(-1.2f, 1.2f);
    std::uniform_real_distribution<float> lever(-0.1f, 1.1f);
    std::uniform_int_distribution<int> dt(0, 120);
    auto p = make(500);
    p->pos = {0, 3000, 0};
    for (int step = 0; step < 10000; ++step) {
        p->pitch = axis(random);
        p->yaw = axis(random);
        p->roll = axis(random);
        p->throttle = lever(random);
        p->brake = step % 97 < 10 ? lever(random) : 0;
        p->update(dt(random));
        ASSERT_TRUE(finite(*p)) << "step " << step;
    }

    // garbage parameter blocks, including NaN, infinities and huge values, and wild controls
    std::uniform_int_distribution<uint32_t> bits;
    for (int block = 0; block < 20; ++block) {
        fixtures::byte_sink garbage;
        for (int i = 0; i < 4 + 4 * 183; ++i)
            garbage.u8(static_cast<uint8_t>(bits(random)));
        phys_fixtures::data().add("Player/Behavior/param_p_garbage.bin", garbage.take());
        phys::world w;
        auto g = w.add_plane("garbage", false);
        ASSERT_TRUE(finite(*g));
        for (int step = 0; step < 500; ++step) {
            uint32_t raw = bits(random);
            float wild;
            std::memcpy(&wild, &raw, 4);
            g->pitch = step % 5 == 0 ? wild : axis(random);
            g->yaw = axis(random);
            g->roll = axis(random);
            g->throttle = lever(random);
            g->update(dt(random));
            ASSERT_TRUE(finite(*g)) << "block " << block << " step " << step;
        }
    }
}

// One 100 ms step with a single term acting; expected values worked out from the flight
// model's formulas (deg = 0.017453333, s = 0.1). All speed knots are 0, so every speed uses
// the last table rows; rates stay where set because the responses are 0.
TEST(flight_terms, one_step_of_each_term_against_worked_values)
{
    const float c = std::sqrt(0.5f);
    const quat level;
    const quat rolled(0, 0, c, c);                                      // +90 degrees about the nose: U = (-1, 0, 0), r = 1
    const quat nose_down(0.25881905f, 0, 0, 0.96592583f);                // +30 degrees about the right axis
    struct term_case {
        const char *what;
        quat start;
        float kmh;          // along the nose
        float pitch_rate;
        float brake;
        vec3 bank;          // bank_table[9]
        float stall_speed, stall_turn, pitch_positive_factor, brake_drag, max_speed;
        quat rot;           // expected after the step
        vec3 vel;           // expected, m/s; not checked when x is NaN
    };
    const float unchecked = std::nanf("");
    const term_case cases[] = {
        // a = 0.13 x 20 x s x deg x 1.5 = 0.0068067869; rot = (sin a/2, 0, 0, cos a/2)
        {"pitch rate >= 0 takes the positive factor", level, 600, 20, 0, {}, 0, 0, 1.5f, 0, 5000,
         {0.0034033934f, 0, 0, 0.99999421f}, {unchecked, 0, 0}},
        // a = 0.13 x -20 x s x deg, no factor
        {"pitch rate < 0 ignores it", level, 600, -20, 0, {}, 0, 0, 1.5f, 0, 5000,
         {-0.0022689313f, 0, 0, 0.99999743f}, {unchecked, 0, 0}},
        // braking widens the turn by brake x 0.5 + 1
        {"braking widens the pitch turn", level, 600, 20, 1, {}, 0, 0, 1.5f, 0, 5000,
         {0.0051050777f, 0, 0, 0.99998697f}, {unchecked, 0, 0}},
        // rolled 90: a = -(1 - U.y) x s x deg x 40 x 0.5 = -0.034906666 about the right axis;
        // rolled x (sin a/2, 0, 0, cos a/2) = (c sx, c sx, c cx, c cx)
        {"bank drops the nose", rolled, 600, 0, 0, {40, 0, 0}, 0, 0, 1, 0, 5000,
         {-0.012340744f, -0.012340744f, 0.70699908f, 0.70699908f}, {unchecked, 0, 0}},
        // a = -r x s x deg x 40 x 0.5 about the up axis; rolled x (0, sy, 0, cy) = (-c sy, c sy, c cy, c cy)
        {"bank turns the nose", rolled, 600, 0, 0, {0, 40, 0}, 0, 0, 1, 0, 5000,
         {0.012340744f, -0.012340744f, 0.70699908f, 0.70699908f}, {unchecked, 0, 0}},
        // below the stall speed: a = 3 x s x deg x 10 = 0.05236, a x U.y about the right axis
        {"stall drops a level nose", level, 100, 0, 0, {}, 200, 3, 1, 0, 5000,
         {0.026177009f, 0, 0, 0.99965732f}, {unchecked, 0, 0}},
        // banked: -a x r about the up axis
        {"stall turns a banked nose", rolled, 100, 0, 0, {}, 200, 3, 1, 0, 5000,
         {0.018509941f, -0.018509941f, 0.70686447f, 0.70686447f}, {unchecked, 0, 0}},
        // b = -5 x 1 x min(0 + 1.01, 1) x s x 600 x 0.04 = -12 km/h; 588 x 0.2777778
        {"brake drag in level flight", level, 600, 0, 1, {}, 0, 0, 1, 5, 5000, {0, 0, 0, 1},
         {0, 0, 163.33335f}},
        // F = (0, -0.5, 0.866), U = (0, 0.866, 0.5): b = -5 x min(-0.5 + 1.01, 1) x s x 600 x 0.04 = -6.12;
        // vel = F x 593.88 - (0, g, 0) + U x g, g = 3.528, then x 0.2777778
        {"brake drag with the nose down", nose_down, 600, 0, 1, {}, 0, 0, 1, 5, 5000, nose_down,
         {0, -82.614635f, 143.35534f}},
        // gravity leaves (-3.528, -3.528, 1000); the clamp scales by 900 / 1000, the speed before gravity
        {"maximum speed", rolled, 1000, 0, 0, {}, 0, 0, 1, 0, 900, rolled, {-0.88200007f, -0.88200007f, 250.00002f}},
    };
    for (const term_case &t : cases) {
        SCOPED_TRACE(t.what);
        plane p;
        p.params.bank_table[9] = t.bank;
        p.params.stall_speed = t.stall_speed;
        p.params.stall_turn = t.stall_turn;
        p.params.pitch_positive_factor = t.pitch_positive_factor;
        p.params.brake_drag = t.brake_drag;
        p.params.max_speed = t.max_speed;
        p.rot = t.start;
        p.vel = t.start.rotate(vec3(0, 0, t.kmh / 3.6f));
        p.pitch_rate = t.pitch_rate;
        p.brake = t.brake;
        p.update(100);
        EXPECT_NEAR(p.rot.x, t.rot.x, 2e-6f);
        EXPECT_NEAR(p.rot.y, t.rot.y, 2e-6f);
        EXPECT_NEAR(p.rot.z, t.rot.z, 2e-6f);
        EXPECT_NEAR(p.rot.w, t.rot.w, 2e-6f);
        if (!std::isnan(t.vel.x)) {
            EXPECT_NEAR(p.vel.x, t.vel.x, 2e-4f);
            EXPECT_NEAR(p.vel.y, t.vel.y, 2e-4f);
            EXPECT_NEAR(p.vel.z, t.vel.z, 2e-4f);
        }
    }
}
