// Bone animation key frames: interpolation, looping and holding, shaping curves, frames
// replaced at the same time, and bones out of range.

#include "engine/math/scalar.h"
#include "engine/render/animation.h"
#include "tests/support/expect_math.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using zuk_math::quat;
using zuk_math::vec3;
using zuk_render::animation;

using test_support::expect_near;

constexpr float tolerance = 1e-4f;

// A curve that stays at 0 until its last sample, which is 1.
animation::curve step_curve()
{
    animation::curve c;
    c.linear = false;
    c.points[16] = 1;
    return c;
}

TEST(animation, samples_between_frames_and_past_the_end)
{
    animation a;
    const int b = a.add_bone("wing");
    a.add_bone_pos_frame(b, 0, {0, 0, 0});
    a.add_bone_pos_frame(b, 1000, {10, 0, 0});
    const quat quarter = quat::from_axis_angle({0, 1, 0}, zuk_math::pi / 2);
    a.add_bone_rot_frame(b, 0, quat());
    a.add_bone_rot_frame(b, 1000, quarter);
    ASSERT_EQ(a.get_duration(), 1000u);

    struct row {
        std::uint32_t time;
        bool looped;
        float x;        // position along x
        float fraction; // of the quarter turn
    } rows[] = {
        {0, false, 0, 0},       {250, false, 2.5f, 0.25f}, {1000, false, 10, 1},
        {1250, false, 10, 1},   {1250, true, 2.5f, 0.25f}, {1000, true, 10, 1}, // only later times wrap
        {2000, true, 0, 0},     {0xffffffffu, false, 10, 1},
        {0xffffffffu, true, 2.95f, 0.295f}, // 4294967295 mod 1000
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "time " << r.time << (r.looped ? " looped" : ""));
        expect_near(a.get_bone_pos(b, r.time, r.looped), {r.x, 0, 0}, tolerance);
        expect_near(a.get_bone_rot(b, r.time, r.looped), quat::from_axis_angle({0, 1, 0}, r.fraction * zuk_math::pi / 2),
                    tolerance);
    }
}

TEST(animation, holds_the_first_frame_before_it_and_a_lone_frame_always)
{
    animation a;
    const int late = a.add_bone("late");
    a.add_bone_pos_frame(late, 500, {1, 2, 3});
    a.add_bone_pos_frame(late, 700, {3, 2, 1});
    expect_near(a.get_bone_pos(late, 100, false), {1, 2, 3}, tolerance);
    expect_near(a.get_bone_pos(late, 600, false), {2, 2, 2}, tolerance);

    // All frames at time 0: duration 0, and a looped sample never divides by it.
    animation still;
    const int b = still.add_bone("b");
    still.add_bone_pos_frame(b, 0, {4, 5, 6});
    still.add_bone_rot_frame(b, 0, quat(0, 1, 0, 0));
    EXPECT_EQ(still.get_duration(), 0u);
    expect_near(still.get_bone_pos(b, 12345, true), {4, 5, 6}, tolerance);
    expect_near(still.get_bone_rot(b, 12345, true), quat(0, 1, 0, 0), tolerance);
}

TEST(animation, the_later_frames_curve_shapes_the_segment)
{
    animation a;
    const int b = a.add_bone("b");
    const quat quarter = quat::from_axis_angle({0, 0, 1}, zuk_math::pi / 2);
    a.add_bone_frame(b, 0, quat(), animation::curve());
    a.add_bone_frame(b, 1600, quarter, step_curve());
    expect_near(a.get_bone_rot(b, 800, false), quat(), tolerance);        // still the earlier value
    expect_near(a.get_bone_rot(b, 1499, false), quat(), tolerance); // the last sample begins at 15/16
    expect_near(a.get_bone_rot(b, 1600, false), quarter, tolerance);

    // Between samples the curve is linear: k = 16 t, mixing samples trunc(k) and trunc(k) + 1.
    animation::curve ramp;
    ramp.linear = false;
    for (int i = 0; i <= 16; ++i)
        ramp.points[i] = float(i * i) / 256.0f;
    struct row {
        float t, factor;
    } rows[] = {{0, 0}, {0.5f, 0.25f}, {0.53125f, 0.5f * (64 + 81) / 256.0f}, {1, 1}, {2, 1}, {-1, 0}};
    for (const row &r : rows)
        EXPECT_NEAR(ramp.factor(r.t), r.factor, 1e-6f) << "t " << r.t;

    // Position curves are per axis: only y follows the step.
    animation p;
    const int c = p.add_bone("c");
    p.add_bone_pos_frame(c, 0, {0, 0, 0});
    p.add_bone_pos_frame(c, 100, {10, 10, 10});
    p.pos_tracks[c][100].curves[1] = step_curve();
    expect_near(p.get_bone_pos(c, 50, false), {5, 0, 5}, tolerance);
}

TEST(animation, bones_frames_and_duration)
{
    animation a;
    EXPECT_EQ(a.add_bone(nullptr), -1);
    EXPECT_EQ(a.add_bone("a"), 0);
    EXPECT_EQ(a.add_bone("b"), 1);
    EXPECT_EQ(a.add_bone("a"), 0);
    EXPECT_EQ(a.get_bone_idx("b"), 1);
    EXPECT_EQ(a.get_bone_idx("c"), -1);
    EXPECT_EQ(a.get_bone_idx(nullptr), -1);
    ASSERT_EQ(a.rot_tracks.size(), 2u);

    // A frame at a time already present replaces it; the duration never shrinks.
    a.add_bone_pos_frame(0, 1000, {1, 0, 0});
    a.add_bone_pos_frame(0, 1000, {2, 0, 0});
    a.add_bone_pos_frame(0, 400, {0, 0, 0});
    EXPECT_EQ(a.pos_tracks[0].size(), 2u);
    EXPECT_EQ(a.get_duration(), 1000u);
    expect_near(a.get_bone_pos(0, 1000, false), {2, 0, 0}, tolerance);

    // Bones out of range: frames are ignored, samples are the rest pose.
    a.add_bone_pos_frame(2, 5000, {1, 1, 1});
    a.add_bone_rot_frame(-1, 5000, quat(1, 0, 0, 0));
    EXPECT_EQ(a.get_duration(), 1000u);
    expect_near(a.get_bone_pos(2, 0, false), {0, 0, 0}, tolerance);
    expect_near(a.get_bone_rot(-1, 0, false), quat(), tolerance);
    // A bone without rotation frames rests too.
    expect_near(a.get_bone_rot(1, 300, true), quat(), tolerance);

    a.release();
    EXPECT_EQ(a.add_bone("z"), 0);
    EXPECT_EQ(a.get_duration(), 1000u);
}

} // namespace
