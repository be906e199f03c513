// The HUD's arithmetic: projection onto the virtual screen, ladder, tape, radar, slots,
// SAAM circle, target looks and the target arrow.

#include "renderer/gui/hud_math.h"

#include "tests/support/expect_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace gui::hud_math;
using zuk_math::vec2;
using zuk_math::vec3;

// Not-a-number and infinity go through the functions below to pin their answer to bad input: false
// from project and radar_point, an empty list from the ladder, tape and circle, and a plain
// integer from to_screen.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// The virtual screen is 1366 by 768 with its centre at (683, 384) and y growing downwards, so x =
// 683 + 0.5 * 683 = 1024.5 and y = 384 - 0.5 * 384 = 192 when nothing is stretched. At 2560x1080
// the window is 1.3327 times wider in shape, which gives 683 + 341.5 * 1.3327 = 1138.11. A 0x0
// window must give the unstretched result instead of dividing by zero.
TEST(hud_math, projection_undoes_the_letterbox_of_each_window_shape)
{
    struct row {
        int w, h;
        float x, y;
    };
    // Clip point (0.5, 0.5, 0.1, 1): wider windows stretch x, narrower ones stretch y.
    const row rows[] = {{1366, 768, 1024.5f, 192.0f},
                        {2560, 1080, 1138.111f, 192.0f},
                        {1024, 768, 1024.5f, 127.875f},
                        {1000, 562, 1024.637f, 192.0f},
                        {0, 0, 1024.5f, 192.0f}};
    for (const row &r : rows) {
        vec2 s;
        // The identity matrix leaves the point as its own clip position with w = 1, so only the
        // window shape affects the result.
        ASSERT_TRUE(project(zuk_math::mat4(), vec3(0.5f, 0.5f, 0.1f), r.w, r.h, s)) << r.w << "x" << r.h;
        EXPECT_NEAR(s.x, r.x, 0.01f) << r.w << "x" << r.h;
        EXPECT_NEAR(s.y, r.y, 0.01f) << r.w << "x" << r.h;
    }
}

TEST(hud_math, projection_applies_the_view_before_the_projection_and_drops_points_behind)
{
    zuk_math::mat4 projection;
    projection.frustum(-1, 1, -1, 1, 1, 100);
    // Vectors multiply from the left here, so the left factor acts first: the point moves 10 away
    // from the viewer and is then projected. For (5, -5, 0) that gives w = 10 and (0.5, -0.5)
    // after the divide, hence (1024.5, 576).
    const zuk_math::mat4 view_projection = zuk_math::mat4::translation(vec3(0, 0, -10)) * projection;

    vec2 s;
    ASSERT_TRUE(project(view_projection, vec3(0, 0, 0), 1366, 768, s));
    test_support::expect_near(vec3(s.x, s.y, 0), vec3(683, 384, 0), 0.01f, "ahead");
    ASSERT_TRUE(project(view_projection, vec3(5, -5, 0), 1366, 768, s));
    test_support::expect_near(vec3(s.x, s.y, 0), vec3(1024.5f, 576, 0), 0.01f, "right and below");

    // One marker value runs through all three rejected calls, so the single comparison at the end
    // proves that none of them wrote to the output.
    const vec2 untouched(-7, -7);
    s = untouched;
    EXPECT_FALSE(project(view_projection, vec3(0, 0, 20), 1366, 768, s)) << "behind the viewer";
    EXPECT_FALSE(project(view_projection, vec3(nan_f, 0, 0), 1366, 768, s)) << "NaN";
    EXPECT_FALSE(project(zuk_math::mat4(), vec3(inf_f, 0, 1), 1366, 768, s)) << "infinite";
    EXPECT_EQ(s, untouched);
}

// Rungs are 5 degrees and 56 units apart. 12.5 / 5 = 2.5 splits into base 2 and fraction 0.5, so
// rung j sits at (j - 2.5) * 56: j = 0 at -140 and j = 5 at 140.
TEST(hud_math, ladder_rungs_for_a_pitch_of_twelve_and_a_half_degrees)
{
    std::vector<ladder_rung> rungs;
    ladder_rungs(12.5f, rungs);
    // j = -1 at y = -196 is left out; the two at 140 stay.
    const long long j[] = {0, 1, 2, 3, 4, 5};
    const float y[] = {-140, -84, -28, 28, 84, 140};
    ASSERT_EQ(rungs.size(), 6u);
    for (std::size_t i = 0; i < rungs.size(); ++i) {
        EXPECT_EQ(rungs[i].j, j[i]);
        EXPECT_FLOAT_EQ(rungs[i].y, y[i]);
    }
}

TEST(hud_math, ladder_rungs_truncate_toward_zero_and_give_nothing_for_non_finite_pitch)
{
    struct row {
        float pitch;
        long long first_j, last_j;
    };
    // -7.5 degrees: base -1, f -0.5, so rungs sit at (k + 0.5) * 56.
    const row rows[] = {{0, -2, 2}, {-7.5f, -4, 1}, {45, 7, 11}};
    for (const row &r : rows) {
        std::vector<ladder_rung> rungs;
        ladder_rungs(r.pitch, rungs);
        ASSERT_FALSE(rungs.empty()) << r.pitch;
        EXPECT_EQ(rungs.front().j, r.first_j) << r.pitch;
        EXPECT_EQ(rungs.back().j, r.last_j) << r.pitch;
    }
    for (const float pitch : {nan_f, inf_f, -inf_f}) {
        std::vector<ladder_rung> rungs;
        ladder_rungs(pitch, rungs);
        EXPECT_TRUE(rungs.empty()) << pitch;
    }
    std::vector<ladder_rung> rungs;
    ladder_rungs(1e30f, rungs); // precision is gone; nothing may overflow
    for (const ladder_rung &r : rungs)
        EXPECT_LE(std::fabs(r.y), 140.0f);
}

// Points come in pairs, each pair one line. Rung 0 is a single line, a negative rung adds an end
// tick of 8, and a positive rung is broken into dashes of 8, 7 and 6 before its tick. The tick
// points towards rung 0 in both cases, +8 in y for j = -1 and -8 for j = 2. Side -1 mirrors x
// only.
TEST(hud_math, ladder_segments_by_side_and_sign)
{
    struct row {
        long long j;
        int side;
        std::vector<vec2> want;
    };
    const row rows[] = {
        {-1, 1, {{73, 10}, {105, 10}, {105, 10}, {105, 18}}},
        {0, -1, {{-73, 10}, {-105, 10}}},
        {2, 1, {{105, 10}, {97, 10}, {94, 10}, {87, 10}, {83, 10}, {77, 10}, {105, 10}, {105, 2}}},
        {2, -1, {{-105, 10}, {-97, 10}, {-94, 10}, {-87, 10}, {-83, 10}, {-77, 10}, {-105, 10}, {-105, 2}}},
    };
    for (const row &r : rows) {
        std::vector<vec2> got;
        ladder_segments({r.j, 10}, r.side, got);
        // This compares the points exactly and in order, so changing the direction or sequence of
        // the lines fails the test even if the picture stays the same.
        EXPECT_EQ(got, r.want) << "j " << r.j << " side " << r.side;
    }
}

// Joins the letters of the marks in tape order. A letter of -1 means a mark without one and must
// be skipped, because the value is used as an index into compass_letters.
std::wstring letters_of(const std::vector<tape_mark> &marks)
{
    std::wstring s;
    for (const tape_mark &m : marks)
        if (m.letter >= 0)
            s += compass_letters[m.letter];
    return s;
}

// Visible marks are 33 apart. From 86 the row would run 53, 20, -13, -46, -79, and the two in the
// middle are left out, which is why four remain.
TEST(hud_math, heading_tape_marks_and_letters)
{
    std::vector<tape_mark> marks;
    heading_tape(100, marks);
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_FLOAT_EQ(marks[0].x, 86);
    EXPECT_EQ(marks[0].letter, 1) << "W for 90 degrees";
    for (std::size_t i = 1; i < marks.size(); ++i)
        EXPECT_EQ(marks[i].letter, -1);
    EXPECT_FLOAT_EQ(marks[1].x, 53);
    EXPECT_FLOAT_EQ(marks[2].x, -46);
    EXPECT_FLOAT_EQ(marks[3].x, -79);
    // The number shown runs opposite to the yaw, 360 - 100 = 260, while the letters are looked up
    // by the yaw itself: 90 is W.
    EXPECT_EQ(heading_value(100), 260);

    struct row {
        float yaw;
        std::wstring letters;
    };
    // 90 would sit under the heading box; negative and large headings wrap.
    const row rows[] = {{90, L""}, {0, L""}, {-170, L"S"}, {-440, L"E"}, {10, L"N"}, {-80, L"E"}, {3610, L"N"}, {3700, L"W"}};
    for (const row &r : rows) {
        // The vector is shared by all rows, so it is emptied to keep marks of an earlier yaw out
        // of the letters.
        marks.clear();
        heading_tape(r.yaw, marks);
        EXPECT_EQ(letters_of(marks), r.letters) << r.yaw;
    }
}

// The % operator keeps the sign of its left operand, so a negative heading needs an extra step to
// land in 0 to 3: -450 leaves -90, which must become 270 and letter 3. The two largest headings do
// not fit in 32 bits and guard the long long arithmetic.
TEST(hud_math, compass_letters_wrap_whatever_the_heading)
{
    struct row {
        long long heading;
        int letter;
    };
    const row rows[] = {{0, 0},    {90, 1},    {180, 2},   {270, 3},  {360, 0},
                        {-90, 3},  {-180, 2},  {-360, 0},  {-450, 3}, {-3600, 0},
                        {4500, 2}, {9000000000000000LL, 0}, {-9000000000000090LL, 3}};
    for (const row &r : rows)
        EXPECT_EQ(compass_letter(r.heading), r.letter) << r.heading;
    for (const float yaw : {nan_f, inf_f, -inf_f}) {
        std::vector<tape_mark> marks;
        heading_tape(yaw, marks);
        EXPECT_TRUE(marks.empty()) << yaw;
    }
    // These yaws are finite but too large for a float to resolve single degrees, so which marks
    // appear is left open and only the range of the letter index is checked.
    for (const float yaw : {1e30f, -1e30f, 3.4e38f}) {
        std::vector<tape_mark> marks;
        heading_tape(yaw, marks);
        for (const tape_mark &m : marks)
            EXPECT_TRUE(m.letter >= -1 && m.letter < 4) << yaw;
    }
}

// Each limit is exclusive: a target at 999 keeps the 1000 range, while one at exactly 1000 moves
// up to 5000. From 5000 on the range stays at 15000, however far the target is.
TEST(hud_math, radar_range_follows_the_nearest_target)
{
    const int nearest[] = {0, 999, 1000, 4999, 5000, 100000000};
    const int range[] = {1000, 1000, 5000, 5000, 15000, 15000};
    for (std::size_t i = 0; i < std::size(nearest); ++i)
        EXPECT_EQ(radar_range(nearest[i]), range[i]) << nearest[i];
}

// The radar radius is 75 units, so 12000 of 15000 lands 60 from the centre. At yaw 0 a point along
// +z goes to the top, negative y, and a point along -x goes to the right.
TEST(hud_math, radar_points_turn_with_the_yaw_and_scale_to_the_range)
{
    struct row {
        vec3 point;
        float yaw, range;
        bool shown;
        vec2 offset;
    };
    // This is pi/2 radians, a quarter of a full circle, which carries the point from the top (0,
    // -60) to the right (60, 0).
    const float half_turn = 1.5707964f;
    const row rows[] = {
        {{0, 0, 12000}, 0, 15000, true, {0, -60}},
        {{0, 0, 12000}, half_turn, 15000, true, {60, 0}},
        {{-500, 0, 0}, 0, 1000, true, {37.5f, 0}},
        {{0, 0, 16000}, 0, 15000, false, {}},
        {{0, 300, 0}, 0, 1000, true, {0, 0}}, // height does not count; the centre is not scaled
        {{nan_f, 0, 0}, 0, 15000, false, {}},
    };
    for (const row &r : rows) {
        // Starts away from every expected offset, so a call that returns true without writing the
        // result fails, even for the point at the centre.
        vec2 o(99, 99);
        EXPECT_EQ(radar_point(vec3(0, 0, 0), r.yaw, r.point, r.range, o), r.shown) << r.point.x << " " << r.point.z;
        if (r.shown) {
            EXPECT_NEAR(o.x, r.offset.x, 1e-3f);
            EXPECT_NEAR(o.y, r.offset.y, 1e-3f);
        }
    }
}

// The offset is 16 * i - 8 * (n - 1): slot 0 of 4 gives -24 and slot 3 gives 24. An odd count puts
// one slot on the centre, an even count none.
TEST(hud_math, missile_slots_sit_16_apart_around_the_centre)
{
    struct row {
        int n;
        std::vector<int> x;
    };
    const row rows[] = {{1, {0}}, {2, {-8, 8}}, {3, {-16, 0, 16}}, {4, {-24, -8, 8, 24}}};
    for (const row &r : rows)
        for (int i = 0; i < r.n; ++i)
            EXPECT_EQ(slot_offset(i, r.n), r.x[static_cast<std::size_t>(i)]) << i << " of " << r.n;
}

TEST(hud_math, saam_circle_size_follows_the_angle)
{
    std::vector<vec2> points;
    saam_circle(0.1f, points);
    ASSERT_EQ(points.size(), 60u) << "59 points and the first again";
    EXPECT_EQ(points.front(), points.back());
    EXPECT_NEAR(points[0].x, 79.87f, 0.01f);
    // A point about halfway round must have the same radius as the first, which shows that the
    // line is a circle and not just right at its start.
    EXPECT_NEAR(std::hypot(points[30].x, points[30].y), 79.87f, 0.01f);
    for (const float angle : {0.0f, -0.3f, nan_f, inf_f}) {
        points.clear();
        saam_circle(angle, points);
        EXPECT_TRUE(points.empty()) << angle;
    }
}

// Distance 10000 still counts as near; beyond it the texts disappear and kind 0 changes its mark
// from 102 to 121. Locked rows are red and carry a box, 101 with slots and 100 without, plus lock
// mark 117 for lock 1 and 116 for lock 2. Kind 2 has texts when near but no distance.
TEST(hud_math, target_looks_by_kind_distance_and_lock)
{
    using c = hud_color;
    struct row {
        int kind, lock, distance;
        bool slots;
        bool drawn;
        int mark;
        c color;
        int box, lock_mark;
        bool texts, distance_text;
    };
    const row rows[] = {
        {0, 0, 500, false, true, 102, c::green, 0, 0, true, true},
        {0, 0, 12000, false, true, 121, c::green, 0, 0, false, false},
        {0, 0, 10000, false, true, 102, c::green, 0, 0, true, true},
        {1, 1, 500, true, true, 102, c::red, 101, 117, true, true},
        {1, 2, 500, false, true, 102, c::red, 100, 116, true, true},
        {3, 0, 12000, false, true, 123, c::green, 0, 0, false, false},
        {4, 1, 500, false, true, 104, c::red, 100, 117, true, true},
        {2, 0, 500, false, true, 106, c::blue, 0, 0, true, false},
        {5, 0, 12000, false, true, 106, c::blue, 0, 0, false, false},
        {6, 0, 500, false, false, 0, c::green, 0, 0, false, false},
    };
    for (const row &r : rows) {
        const target_look look = look_of_target(r.kind, r.lock, r.distance, r.slots);
        const std::string at = "kind " + std::to_string(r.kind) + " at " + std::to_string(r.distance);
        EXPECT_EQ(look.drawn, r.drawn) << at;
        // When nothing is drawn the other fields carry no meaning, so the values in the row for
        // kind 6 are fillers.
        if (!r.drawn)
            continue;
        EXPECT_EQ(look.mark, r.mark) << at;
        EXPECT_EQ(look.color, r.color) << at;
        EXPECT_EQ(look.locked_box, r.box) << at;
        EXPECT_EQ(look.lock_mark, r.lock_mark) << at;
        EXPECT_EQ(look.texts, r.texts) << at;
        EXPECT_EQ(look.distance_text, r.distance_text) << at;
    }

    // Indexed by kind. Kind 6, which look_of_target does not draw, still has a radar look of its
    // own.
    const int layer[] = {181, 181, 181, 187, 187, 187, 209};
    const hud_color color[] = {c::red, c::red, c::blue, c::red, c::red, c::blue, c::white};
    for (int kind = 0; kind <= 6; ++kind) {
        EXPECT_EQ(look_on_radar(kind).layer, layer[kind]) << kind;
        EXPECT_EQ(look_on_radar(kind).color, color[kind]) << kind;
    }
}

// The fins sit 40 behind b on the axis, 500 - 40 = 460, at radius 20 and 120 degrees apart: 20 *
// cos 30 = 17.3205 and -20 * sin 30 = -10.
TEST(hud_math, target_arrow_has_three_fins_around_its_axis)
{
    const arrow a = arrow_geometry(vec3(0, 0, 0), vec3(0, 0, 1));
    test_support::expect_near(a.b, vec3(0, 0, 500), 1e-3f, "tip");
    test_support::expect_near(a.f, vec3(0, 0, 800), 1e-3f, "tail");
    test_support::expect_near(a.fins[0], vec3(0, 20, 460), 1e-3f, "fin 0");
    test_support::expect_near(a.fins[1], vec3(17.3205f, -10, 460), 1e-3f, "fin 1");
    test_support::expect_near(a.fins[2], vec3(-17.3205f, -10, 460), 1e-3f, "fin 2");

    // Any direction: fins 20 from the axis, square to it.
    for (const vec3 d : {vec3(1, 0, 0), vec3(0, 1, 0), vec3(0.6f, 0, 0.8f), vec3(0, 0.8f, -0.6f)}) {
        const arrow b = arrow_geometry(vec3(10, 20, 30), d);
        const vec3 k = b.b - d * 40;
        for (const vec3 &fin : b.fins) {
            EXPECT_NEAR((fin - k).length(), 20, 1e-3f);
            EXPECT_NEAR(zuk_math::dot(fin - k, d), 0, 1e-3f);
        }
    }
}

// Converting a real number that does not fit the integer type is undefined in C++, so the value
// has to be limited before the cast. to_screen stops at 100000000 either way and turns NaN into 0,
// while trunc_int uses the full int range.
TEST(hud_math, real_numbers_become_integers_without_overflow)
{
    // Truncation goes towards zero, so -2.7 becomes -2 where rounding down would give -3.
    EXPECT_EQ(to_screen(-2.7), -2);
    EXPECT_EQ(to_screen(nan_f), 0);
    EXPECT_EQ(to_screen(1e30), 100000000);
    EXPECT_EQ(to_screen(-inf_f), -100000000);
    EXPECT_EQ(trunc_int(2.9), 2);
    EXPECT_EQ(trunc_int(1e30), std::numeric_limits<int>::max());
    EXPECT_EQ(trunc_int(-1e30), std::numeric_limits<int>::min());
    // The limit is 2 to the power 53, up to which a double holds every whole number exactly.
    EXPECT_EQ(trunc_ll(-1e300), -9007199254740992LL);
}

} // namespace
