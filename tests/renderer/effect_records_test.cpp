// The effect records advanced frame by frame: wing trails, the fire trail's ring of puffs,
// explosions, bullet segments and the speed puffs, with their random numbers taken from a
// seeded 15-bit sequence in the order the game draws them.

#include "platform/random.h"
#include "renderer/effect_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using zuk_math::vec3;
using zuk_math::vec4;

// Random angles are checked as unit(r) * two_pi - pi: the number 0 gives -pi, 16384 gives about 0,
// and 32767 stays just below pi.
constexpr float two_pi = 6.2831855f;
constexpr float pi = 3.1415927f;

// The next n numbers of the sequence after seeding; the sequence is seeded again afterwards,
// so the code under test draws the same numbers.
std::vector<int> upcoming(unsigned seed, int n)
{
    // Nothing else may draw from the sequence between this call and the code under test, or the
    // returned numbers no longer line up with the ones that code gets.
    platform::srand15(seed);
    std::vector<int> values;
    for (int i = 0; i < n; ++i)
        values.push_back(platform::rand15());
    // The loop has used up n numbers, so the sequence is rewound here; without this the code under
    // test would start at number n instead of number 0.
    platform::srand15(seed);
    return values;
}

// Maps 0..32767 to [0, 1), the largest value giving 0.99997. A 15-bit number divided by a power of
// two is exact in a float, so this step adds no rounding error to the expected values.
float unit(int value) { return static_cast<float>(value) / 32768.0f; }

// Applied to every stored direction, while only the head's direction is compared by value. A
// direction normalized over a zero distance would show up here as a NaN or an infinity.
bool finite(const vec4 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w); }

// The components are compared with EXPECT, not ASSERT, so one wrong component does not hide the
// others.
void expect_vec4(const vec4 &got, const vec4 &want, const std::string &what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-4f) << what;
}

// Both ends are included: along_x(0, 3) gives four positions one unit apart, and each position
// becomes one update of the trail.
std::vector<vec3> along_x(int from, int to)
{
    std::vector<vec3> path;
    for (int x = from; x <= to; ++x)
        path.push_back({static_cast<float>(x), 0, 0});
    return path;
}

// The first path is taken by value and extended, so the caller's own vector is left as it was.
std::vector<vec3> joined(std::vector<vec3> a, const std::vector<vec3> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each case flies its whole path through a fresh trail, one update per position, and looks only at
// the final state. To follow a case, replay the path from its first position.
TEST(plane_trail, update_follows_the_head_and_adds_a_point_where_a_long_head_segment_turns)
{
    struct trail_case {
        const char *name;
        std::vector<vec3> path;
        std::vector<vec3> points;
        float length;
        // For a normal head, xyz is a unit vector and w the trail length at the head. After
        // along_x(0, 3) that is (1, 0, 0) with 3. At 0.005 units from the segment's start xyz is
        // left unnormalized, and at distance 0 it is zero.
        vec4 head_direction;
    };
    const float bent = std::sqrt(26.0f); // from (5, 0, 0) to (10, 0, 1)
    const trail_case cases[] = {
        {"the first update makes two points at the position", {{1, 2, 3}}, {{1, 2, 3}, {1, 2, 3}}, 0, {}},
        {"short moves only move the head", along_x(0, 3), {{0, 0, 0}, {3, 0, 0}}, 3, {1, 0, 0, 3}},
        // The first segment has no stored direction, so passing 5 units starts a second one;
        // after that a straight flight only stretches the head segment.
        {"a straight line adds no point after the first segment", along_x(0, 30),
         {{0, 0, 0}, {5, 0, 0}, {30, 0, 0}}, 30, {1, 0, 0, 30}},
        {"a jump beyond 5 units adds a point; the former head stays", {{0, 0, 0}, {0, 0, 8}},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 8}}, 8, {0, 0, 1, 8}},
        {"a turn of a head segment longer than 5 adds one point", joined(along_x(0, 10), {{10, 0, 1}}),
         {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 0, 1}}, 10 + bent, {5 / bent, 0, 1 / bent, 10 + bent}},
        {"a turn within 5 units moves the head only", joined(along_x(0, 7), {{7, 0, 1}}),
         {{0, 0, 0}, {5, 0, 0}, {7, 0, 1}}, 5 + std::sqrt(5.0f), {2 / std::sqrt(5.0f), 0, 1 / std::sqrt(5.0f), 5 + std::sqrt(5.0f)}},
        {"a head 0.005 from its start keeps the plain difference", {{0, 0, 0}, {0.005f, 0, 0}},
         {{0, 0, 0}, {0.005f, 0, 0}}, 0.005f, {0.005f, 0, 0, 0.005f}},
        {"a head on its start gets a zero direction", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}},
         {{2, 2, 2}, {2, 2, 2}}, 0, {0, 0, 0, 0}},
        {"a head back on the start of a later segment", {{0, 0, 0}, {0, 0, 8}, {0, 0, 0}},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0, {0, 0, 0, 0}},
    };
    for (const trail_case &c : cases) {
        SCOPED_TRACE(c.name);
        renderer::plane_trail trail;
        for (const vec3 &p : c.path)
            trail.update(p);
        // The sizes are asserted before the loop indexes the arrays. A failed ASSERT leaves the
        // whole test, so the later cases do not run after it.
        ASSERT_EQ(trail.points.size(), c.points.size());
        // Points and directions are parallel arrays: entry i of both belongs to the same point.
        ASSERT_EQ(trail.directions.size(), c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i) {
            expect_vec4(trail.points[i], vec4(c.points[i], 0), "point " + std::to_string(i));
            EXPECT_TRUE(finite(trail.directions[i])) << "direction " << i;
        }
        EXPECT_NEAR(trail.length, c.length, 1e-4f);
        expect_vec4(trail.directions.back(), c.head_direction, "head direction");
    }
}

// The factor sqrt(0.4) multiplies the size, and the squares are what the cases compare: 0.4 * 5 *
// 5 = 10 and 0.4 * 10 * 10 = 40. In units the limits are about 3.162 and 6.325.
TEST(fire_trail, a_puff_is_added_only_beyond_the_square_root_of_0_4_times_the_size)
{
    struct step_case {
        float size;
        vec3 second;
        int count;
    };
    const step_case cases[] = {
        {5, {0, 0, 0}, 1},     // standing still: no puff after the first
        {5, {3.16f, 0, 0}, 1}, // 9.9856 is not above 10
        {5, {0, 3.17f, 0}, 2}, // 10.0489 is
        {10, {0, 0, 6.3f}, 1}, // 39.69 is not above 40
        {10, {0, 0, 6.33f}, 2},
    };
    for (const step_case &c : cases) {
        SCOPED_TRACE(c.size);
        renderer::fire_trail fire(c.size);
        // The first update adds a puff wherever it is, so a count of 1 means that the second
        // update added nothing. An elapsed time of 0 keeps growth out of this test.
        fire.update({0, 0, 0}, 0);
        fire.update(c.second, 0);
        EXPECT_EQ(fire.count, c.count);
        // The head is the next slot to write, so it equals the count until the ring wraps.
        EXPECT_EQ(fire.head, c.count);
    }
}

TEST(fire_trail, the_ring_keeps_the_last_20_puffs_and_its_head_stays_in_range)
{
    renderer::fire_trail fire(5);
    for (int i = 0; i < 45; ++i) {
        // Steps of 10 units exceed the limit of 3.162 for size 5, so each of the 45 updates adds a
        // puff.
        fire.update({10.0f * static_cast<float>(i), 0, 0}, 0);
        ASSERT_GE(fire.head, 0);
        ASSERT_LT(fire.head, 20);
    }
    // The count stops at the ring's capacity while the head goes on around it: 45 mod 20 = 5.
    EXPECT_EQ(fire.count, 20);
    EXPECT_EQ(fire.head, 5);
    // Puff i sits in slot i mod 20: slots 0..4 hold puffs 40..44, slots 5..19 puffs 25..39.
    for (int slot = 0; slot < 20; ++slot) {
        // For example, slot 3 was written by puffs 3 and 23 and last by puff 43, while slot 7 was
        // last written by puff 27, since puff 47 never came.
        const int puff = slot < 5 ? 40 + slot : 20 + slot;
        EXPECT_EQ(fire.puffs[static_cast<size_t>(slot)].x, 10.0f * static_cast<float>(puff)) << slot;
    }

    // A head that arrives out of range is taken modulo 20, never as a negative slot.
    struct head_case {
        int head, slot;
    };
    // The remainder operator keeps the sign in C++, so -1 % 20 is -1 and has to be brought up to
    // 19 before it can index the arrays.
    for (const head_case c : {head_case{-1, 19}, head_case{27, 7}, head_case{-40, 0}}) {
        renderer::fire_trail odd(5);
        odd.head = c.head;
        odd.update({1, 2, 3}, 0);
        EXPECT_EQ(odd.puffs[static_cast<size_t>(c.slot)].xyz(), vec3(1, 2, 3)) << c.head;
        // The head is back in range after one update: slot 19 is followed by 0, and slot 7 by 8.
        EXPECT_EQ(odd.head, (c.slot + 1) % 20) << c.head;
    }
}

TEST(fire_trail, puffs_take_four_random_numbers_in_order_and_grow_15_units_a_second)
{
    // Four numbers belong to the puff; the fifth is there to show later that nothing more was
    // drawn.
    const std::vector<int> r = upcoming(12345, 5);
    renderer::fire_trail fire(5);
    fire.update({1, 2, 3}, 0);
    // The starting size is at least 3 and below 5.
    EXPECT_FLOAT_EQ(fire.puffs[0].w, 3.0f + unit(r[0]) * 2.0f);
    EXPECT_EQ(fire.frames[0], r[1] % 32);
    EXPECT_EQ(fire.variants[0], r[2] % 5);
    EXPECT_FLOAT_EQ(fire.rotations[0], unit(r[3]) * two_pi - pi);
    EXPECT_EQ(fire.puffs[0].xyz(), vec3(1, 2, 3));

    // Standing still draws nothing more; every slot, filled or not, grows by 1.5 in 100 ms.
    const float before = fire.puffs[0].w;
    fire.update({1, 2, 3}, 100);
    // Drawing from the live sequence here returns the fifth number only if the second update left
    // the sequence alone.
    EXPECT_EQ(platform::rand15(), r[4]);
    EXPECT_EQ(fire.count, 1);
    EXPECT_FLOAT_EQ(fire.puffs[0].w, before + 1.5f);
    // The unfilled slots start at size 0, so after the growth step they hold exactly the 1.5.
    for (size_t slot = 1; slot < 20; ++slot)
        EXPECT_FLOAT_EQ(fire.puffs[slot].w, 1.5f) << slot;
    // The update takes milliseconds, whereas the age is kept in seconds.
    EXPECT_FLOAT_EQ(fire.age, 0.1f);
}

TEST(explosion, counts_stay_within_their_ranges_and_values_are_well_formed)
{
    // The sets collect every count seen over the 300 seeds. Comparing them with the full ranges
    // below proves two things at once: no count falls outside its range, and each count in it does
    // occur.
    std::set<size_t> one, two, debris;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        platform::srand15(seed);
        const renderer::explosion x({1, 2, 3}, 40);
        EXPECT_EQ(x.position, vec3(1, 2, 3));
        EXPECT_EQ(x.radius, 40);
        EXPECT_EQ(x.age, 0);
        // The arrays of a group are parallel, so a flag, angle, direction or variant without its
        // partner would be an error for whoever draws the explosion.
        ASSERT_EQ(x.group_one_flags.size(), x.group_one_angles.size());
        ASSERT_EQ(x.group_two_flags.size(), x.group_two_angles.size());
        ASSERT_EQ(x.debris_angles.size(), x.debris_directions.size());
        ASSERT_EQ(x.debris_variants.size(), x.debris_directions.size());
        one.insert(x.group_one_angles.size());
        two.insert(x.group_two_angles.size());
        debris.insert(x.debris_directions.size());
        for (const std::vector<float> *angles : {&x.group_one_angles, &x.group_two_angles, &x.debris_angles})
            for (float a : *angles) {
                EXPECT_GE(a, -pi);
                // The upper end is exclusive because unit() never reaches 1.
                EXPECT_LT(a, pi);
            }
        for (const std::vector<int32_t> *flags : {&x.group_one_flags, &x.group_two_flags})
            for (int32_t f : *flags)
                EXPECT_TRUE(f == 0 || f == 1);
        for (int32_t v : x.debris_variants) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 4);
        }
        for (const vec3 &d : x.debris_directions)
            EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
    }
    EXPECT_EQ(one, (std::set<size_t>{7, 8, 9, 10}));
    EXPECT_EQ(two, (std::set<size_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(debris, (std::set<size_t>{5, 6, 7}));
}

TEST(explosion, random_numbers_are_drawn_group_by_group_and_debris_directions_z_first)
{
    // The largest explosion draws 1 + 10 + 10 numbers for group one, 1 + 7 + 7 for group two and 1
    // + 21 + 7 + 7 for the debris, 72 in all. With the one checked at the end, 80 are enough.
    const std::vector<int> r = upcoming(777, 80);
    const renderer::explosion x({0, 0, 0}, 10);
    size_t next = 0;
    // Each call consumes one number through the shared index, so the checks below must run in the
    // same order as the constructor's draws.
    auto angle = [&] { return unit(r[next++]) * two_pi - pi; };

    // The increment inside the assertion is sound because gtest evaluates each argument once.
    ASSERT_EQ(x.group_one_angles.size(), static_cast<size_t>(7 + r[next++] % 4));
    for (float a : x.group_one_angles)
        EXPECT_FLOAT_EQ(a, angle());
    // All angles of a group are drawn before its first flag; the two are not interleaved.
    for (int32_t f : x.group_one_flags)
        EXPECT_EQ(f, r[next++] % 2);
    ASSERT_EQ(x.group_two_angles.size(), static_cast<size_t>(3 + r[next++] % 5));
    for (float a : x.group_two_angles)
        EXPECT_FLOAT_EQ(a, angle());
    for (int32_t f : x.group_two_flags)
        EXPECT_EQ(f, r[next++] % 2);
    ASSERT_EQ(x.debris_directions.size(), static_cast<size_t>(5 + r[next++] % 3));
    for (const vec3 &d : x.debris_directions) {
        // The first number of each triple goes to z and the last to x. Each is spread over [-1, 1)
        // before the vector is normalized.
        const float z = 2 * unit(r[next]) - 1, y = 2 * unit(r[next + 1]) - 1, xx = 2 * unit(r[next + 2]) - 1;
        next += 3;
        const float length = std::sqrt(xx * xx + y * y + z * z);
        EXPECT_NEAR(d.x, xx / length, 1e-6f);
        EXPECT_NEAR(d.y, y / length, 1e-6f);
        EXPECT_NEAR(d.z, z / length, 1e-6f);
    }
    for (float a : x.debris_angles)
        EXPECT_FLOAT_EQ(a, angle());
    for (int32_t v : x.debris_variants)
        EXPECT_EQ(v, r[next++] % 5);
    // The next live number must be the first one not accounted for, so a surplus or a missing draw
    // is caught even if all values above match.
    EXPECT_EQ(platform::rand15(), r[next]);
}

TEST(bullets, every_240_bullets_start_a_new_segment)
{
    struct count_case {
        int bullets;
        std::vector<size_t> segments;
    };
    // A segment is opened only when a bullet needs it: 240 bullets leave one full segment and no
    // empty second one.
    const count_case cases[] = {{0, {}}, {1, {1}}, {240, {240}}, {241, {240, 1}}, {481, {240, 240, 1}}};
    for (const count_case &c : cases) {
        SCOPED_TRACE(c.bullets);
        renderer::bullets list;
        // The bullet's number is written into the position's x and the direction's z, so a bullet
        // in the wrong place can be recognized by its value.
        for (int i = 0; i < c.bullets; ++i)
            list.add({static_cast<float>(i), 1, 2}, {0, 0, static_cast<float>(i)});
        ASSERT_EQ(list.segments.size(), c.segments.size());
        for (size_t s = 0; s < c.segments.size(); ++s) {
            const renderer::bullets::segment &segment = list.segments[s];
            ASSERT_EQ(segment.positions.size(), c.segments[s]);
            ASSERT_EQ(segment.directions.size(), c.segments[s]);
            // Bullets keep their order across segments.
            const float first = static_cast<float>(240 * s);
            EXPECT_EQ(segment.positions.front(), vec4(first, 1, 2, 0));
            EXPECT_EQ(segment.directions.front(), vec4(0, 0, first, 0));
        }
    }
}

TEST(air_effect, the_number_of_puffs_follows_the_speed)
{
    struct speed_case {
        float speed;
        size_t puffs;
    };
    // One puff appears at 200 and one more for each further 50, up to 16 at 950: 350 gives 1 + 150
    // / 50 = 4. For 1e30 the squared length is beyond the float range, and the count must still
    // end at 16.
    const speed_case cases[] = {{0, 0},     {199.9f, 0},   {200, 1},  {349.9f, 3}, {350, 4},
                                {949.9f, 15}, {950, 16}, {5000, 16}, {1e30f, 16}};
    for (const speed_case &c : cases) {
        SCOPED_TRACE(c.speed);
        renderer::air_effect air;
        // Across two axes, so that the whole vector's length counts (3-4-5: exact lengths).
        const vec3 velocity(c.speed * 3 / 5, 0, -c.speed * 4 / 5);
        air.update(16, {1, 2, 3}, velocity);
        ASSERT_EQ(air.puffs.size(), c.puffs);
        EXPECT_EQ(air.position, vec3(1, 2, 3));
        EXPECT_EQ(air.velocity, velocity);
        for (const vec4 &puff : air.puffs) {
            // x and y are a point on the unit circle, z a whole number from 0 to 5 and w the time
            // left to live, in seconds.
            EXPECT_NEAR(puff.x * puff.x + puff.y * puff.y, 1.0f, 1e-5f);
            EXPECT_EQ(puff.z, std::floor(puff.z));
            EXPECT_GE(puff.z, 0);
            EXPECT_LE(puff.z, 5);
            EXPECT_GE(puff.w, 0.1f);
            EXPECT_LT(puff.w, 1.0f);
        }
    }
}

TEST(air_effect, puffs_respawn_from_three_random_numbers_and_fade_out_when_the_speed_drops)
{
    // The order is z, then the time to live, then the angle.
    const std::vector<int> r = upcoming(2024, 3);
    renderer::air_effect air;
    air.update(16, {}, {0, 0, 220}); // one puff
    ASSERT_EQ(air.puffs.size(), 1u);
    const float a = unit(r[2]) * two_pi;
    EXPECT_FLOAT_EQ(air.puffs[0].x, -std::sin(a));
    EXPECT_FLOAT_EQ(air.puffs[0].y, std::cos(a));
    EXPECT_EQ(air.puffs[0].z, static_cast<float>(r[0] % 6));
    // The 16 ms of this update are not taken off a puff that appears in it, so the full starting
    // time is expected.
    EXPECT_FLOAT_EQ(air.puffs[0].w, unit(r[1]) * 0.9f + 0.1f);

    // Full speed, then slow: the puffs that are no longer wanted live out their time, the
    // wanted ones come back; after a second only the wanted ones are left.
    air.update(16, {}, {0, 0, 1000});
    ASSERT_EQ(air.puffs.size(), 16u);
    // Ten frames of 100 ms make one second, longer than any puff lives, so the 13 unwanted ones
    // are gone. A speed of 300 still wants 1 + 100 / 50 = 3.
    for (int frame = 0; frame < 10; ++frame)
        air.update(100, {}, {0, 0, 300});
    EXPECT_EQ(air.puffs.size(), 3u);
    for (int frame = 0; frame < 11; ++frame)
        air.update(100, {}, {0, 0, 0});
    EXPECT_TRUE(air.puffs.empty());
}

TEST(air_effect, a_dead_puff_before_a_live_one_stays_in_the_list)
{
    renderer::air_effect air;
    // In a step of 0.1 s the first and last puffs run out and the middle one survives. Only dead
    // puffs at the end are removed, so the first one keeps its slot.
    air.puffs = {{0, 1, 0, 0.05f}, {0, 1, 0, 0.5f}, {0, 1, 0, 0.05f}};
    air.update(100, {}, {}); // no puff wanted
    ASSERT_EQ(air.puffs.size(), 2u);
    // The time left stops at 0 and does not go on to -0.05.
    EXPECT_EQ(air.puffs[0].w, 0);
    EXPECT_NEAR(air.puffs[1].w, 0.4f, 1e-6f);
}

} // namespace
