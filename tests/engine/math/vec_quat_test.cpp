/*
 * Checks the scalar helpers, vectors and quaternions against values worked out by hand, with most
 * weight on inputs where the plain formula breaks down: NaN, out-of-range numbers, zero vectors,
 * opposite directions and a pitch of a quarter turn. Tables of cases run one check over many
 * inputs. Results that involve rounding are compared within a tolerance, and exact equality is
 * kept for values that must come out exactly.
 */
#include "engine/math/quat.h"
#include "engine/math/scalar.h"
#include "engine/math/vec3.h"
#include "engine/math/vec4.h"
#include "tests/support/expect_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zuk_math;

namespace {

using test_support::expect_near;

constexpr float tolerance = 1e-5f;

const float not_a_number = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(math_scalar, min_max_take_the_number_over_nan_and_clamp_bounds)
{
    // Comparisons with NaN are false, so a plain comparison returns whichever operand it falls
    // back on. NaN stands first here and second in the next check.
    EXPECT_EQ(zuk_math::min(not_a_number, 2.0f), 2.0f);
    EXPECT_EQ(zuk_math::max(3.0f, not_a_number), 3.0f);
    EXPECT_EQ(zuk_math::clamp(5.0f, -1.0f, 1.0f), 1.0f);
    EXPECT_EQ(zuk_math::clamp(-5.0f, -1.0f, 1.0f), -1.0f);
    EXPECT_EQ(zuk_math::clamp(not_a_number, -1.0f, 1.0f), 1.0f); // min(NaN, hi) is hi
    EXPECT_EQ(zuk_math::abs(-2.5f), 2.5f);
}

TEST(math_scalar, truncate_within_truncates_toward_zero_and_saturates)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Converting a double outside the integer type's range is undefined in C++, so the limits must
    // apply before the cast. NaN has no nearer limit and gives 0.
    const struct {
        double x;
        long long expected;
    } cases[] = {
        {2.9, 2},     {-2.9, -2},  {0.0, 0},     {99.0, 99},   {100.0, 100},   {100.5, 100}, {1e300, 100},
        {inf, 100},   {-50.0, -50}, {-50.5, -50}, {-1e300, -50}, {-inf, -50},    {std::nan(""), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zuk_math::truncate_within(c.x, -50, 100), c.expected) << c.x;
    // Both int limits are exact as doubles. As a float, 2147483647 would round up to 2147483648
    // and the upper limit would be off by one.
    EXPECT_EQ(zuk_math::truncate_within(3e9, -2147483648.0, 2147483647.0), 2147483647);
    EXPECT_EQ(zuk_math::truncate_within(-3e9, -2147483648.0, 2147483647.0), -2147483648LL);
}

TEST(math_vec3, normalize_falls_back_to_right_for_tiny_vectors)
{
    // A length of 1e-7 is not zero but still takes the fallback, since dividing by so small a
    // length would magnify rounding noise into a direction.
    struct { vec3 in, out; } cases[] = {
        {{0, 0, 0}, {1, 0, 0}},
        {{1e-7f, 0, 0}, {1, 0, 0}},
        {{0, -1e-7f, 0}, {1, 0, 0}},
        {{0, 3, 4}, {0, 0.6f, 0.8f}},
        {{-2, 0, 0}, {-1, 0, 0}},
    };
    for (const auto &c : cases) {
        expect_near(c.in.normalized(), c.out, tolerance);
        vec3 v = c.in;
        v.normalize();
        expect_near(v, c.out, tolerance);
    }
}

TEST(math_vec3, products_and_constants)
{
    EXPECT_FLOAT_EQ(dot(vec3(1, 2, 3), vec3(4, -5, 6)), 12.0f);
    // Swapping the operands of a cross product flips its sign, so these two checks pin down the
    // handedness of the axes.
    EXPECT_EQ(cross(vec3::right(), vec3::up()), vec3::forward());
    EXPECT_EQ(cross(vec3::up(), vec3::forward()), vec3::right());
    EXPECT_FLOAT_EQ(vec3(2, 3, 6).length(), 7.0f);
    vec3 v(-1, 2, -3);
    v.abs();
    EXPECT_EQ(v, vec3(1, 2, 3));
    EXPECT_EQ(vec3(1, 2, 3) - vec3(1, 1, 1), vec3(0, 1, 2));
    EXPECT_EQ(vec3(1, 2, 3) * 2.0f / 4.0f, vec3(0.5f, 1, 1.5f));
}

TEST(math_vec3, angle_matches_closed_form_and_never_nan)
{
    const vec3 v(0.37f, 1.11f, 0.7f); // its normalised dot with itself rounds above 1
    struct { vec3 a, b; float angle; } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, pi / 2},
        {{1, 0, 0}, {1, 1, 0}, pi / 4},
        {{0, 0, 2}, {0, 0, -5}, pi},
        {{0, 0, 0}, {1, 0, 0}, 0},   // a zero vector counts as (1, 0, 0)
        {{0, 0, 0}, {-1, 0, 0}, pi},
        {v, v, 0},
        {v, -v, pi},
    };
    for (const auto &c : cases) {
        float a = vec3::angle(c.a, c.b);
        ASSERT_FALSE(std::isnan(a));
        // The tolerance is wide because arccosine is steep near 1 and -1: an error of 1e-7 in the
        // cosine there moves the angle by about 4.5e-4.
        EXPECT_NEAR(a, c.angle, 1e-3f);
    }
}

TEST(math_vec4, zero_is_reset_on_every_call)
{
    // Writing to what zero() returns must not leave 1, 2, 3, 4 behind for the next caller.
    vec4::zero() = {1, 2, 3, 4};
    EXPECT_EQ(vec4::zero(), vec4(0, 0, 0, 0));
}

TEST(math_quat, between_vectors)
{
    // A quarter turn about z has the half angle pi/4, so z and w are both sin(pi/4) = cos(pi/4) =
    // 0.7071068.
    expect_near(quat(vec3(1, 0, 0), vec3(0, 1, 0)), {0, 0, 0.7071068f, 0.7071068f}, tolerance);
    expect_near(quat(vec3(0, 2, 0), vec3(0, 2, 0)), {}, tolerance);
    expect_near(quat(vec3(0, 0, 0), vec3(0, 1, 0)), {}, tolerance); // degenerate: identity

    // Any pair, including exactly opposite ones: a finite unit rotation turning a onto b.
    struct { vec3 a, b; } cases[] = {
        {{1, 0, 0}, {-1, 0, 0}},
        {{0, 1, 0}, {0, -3, 0}},
        {{0, 0, 2}, {0, 0, -1}},
        {{1, 2, 3}, {-1, -2, -3}},
        {{1, 2, 3}, {-3, 0.5f, 2}},
        {{0.3f, -0.2f, 5}, {0.3f, -0.2f, 5.1f}},
    };
    // Opposite vectors have a zero cross product and no single axis, as any perpendicular one will
    // do. The test therefore checks the effect of the rotation, not its components.
    for (const auto &c : cases) {
        quat q(c.a, c.b);
        ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
        EXPECT_NEAR(dot(q, q), 1.0f, 1e-5f);
        expect_near(q.rotate(c.a.normalized()), c.b.normalized(), tolerance);
    }
}

TEST(math_quat, product_applies_right_operand_first)
{
    quat about_x = quat::from_axis_angle(vec3::right(), pi / 2);
    quat about_z = quat::from_axis_angle(vec3(0, 0, 3), pi / 2); // axis normalised
    // X first: up -> forward; then Z leaves forward alone.
    expect_near((about_z * about_x).rotate(vec3::up()), vec3::forward(), tolerance);
    // Z first: up -> -right; then X leaves it.
    expect_near((about_x * about_z).rotate(vec3::up()), vec3(-1, 0, 0), tolerance);
    // For a unit quaternion the conjugate is the inverse, so the product is the identity.
    expect_near((about_x * about_x.conjugate()), quat(), tolerance);
    expect_near(about_z.rotate(vec3(1, 0, 0)), vec3(0, 1, 0), tolerance);
}

TEST(math_quat, slerp_weights)
{
    quat a;
    quat b = quat::from_axis_angle(vec3::up(), pi / 2);
    expect_near(quat::slerp(a, b, 0.5f), quat::from_axis_angle(vec3::up(), pi / 4), tolerance);
    expect_near(quat::slerp(a, b, 0.0f), a, tolerance);
    expect_near(quat::slerp(a, b, 1.0f), b, tolerance);

    // Nearly equal (dot 0.9995): linear weights 0.5 and 0.5.
    quat p(0, 0, 0, 1);
    // y is chosen so that r has unit length: about 0.0316 beside w = 0.9995.
    quat r(0, std::sqrt(1 - 0.9995f * 0.9995f), 0, 0.9995f);
    quat m = quat::slerp(p, r, 0.5f);
    // The blend is not rescaled to unit length: w comes out as 0.99975 and the whole quaternion is
    // about 0.0001 short of 1.
    EXPECT_FLOAT_EQ(m.y, 0.5f * r.y);
    EXPECT_FLOAT_EQ(m.w, 0.5f * (1 + r.w));

    // q and -q: the target is negated, so both ends give q.
    quat q = quat::from_axis_angle(vec3(1, 1, 0), 1.0f);
    quat neg(-q.x, -q.y, -q.z, -q.w);
    expect_near(quat::slerp(q, neg, 0.0f), q, tolerance);
    expect_near(quat::slerp(q, neg, 1.0f), q, tolerance);

    // The shorter arc: slerp towards -b ends on b's rotation, as b.
    expect_near(quat::slerp(a, quat(-b.x, -b.y, -b.z, -b.w), 1.0f), b, tolerance);
}

TEST(math_quat, euler_angles)
{
    expect_near(quat().get_euler(), {0, 0, 0}, tolerance);
    expect_near(quat(0, 0.7071068f, 0, 0.7071068f).get_euler(), {0, pi / 2, 0}, tolerance);
    // Each case turns about a single axis, so the order in which the three angles combine cannot
    // matter. The 2.5 is past pi/2, which an arcsine could not return.
    struct { vec3 axis; float angle; vec3 euler; } cases[] = {
        {{1, 0, 0}, 0.3f, {0.3f, 0, 0}},
        {{0, 1, 0}, -1.2f, {0, -1.2f, 0}},
        {{0, 0, 1}, 2.5f, {0, 0, 2.5f}},
    };
    for (const auto &c : cases)
        expect_near(quat::from_axis_angle(c.axis, c.angle).get_euler(), c.euler, tolerance);

    // Straight up: pitch pi/2, roll folded into yaw.
    vec3 e = quat::from_axis_angle(vec3::right(), pi / 2).get_euler();
    // The sine of the pitch is at its peak here, so a tiny rounding error shifts the angle
    // noticeably, hence the looser tolerance.
    EXPECT_NEAR(e.x, pi / 2, 1e-3f);
    EXPECT_EQ(e.z, 0.0f);
    EXPECT_FALSE(std::isnan(e.y));
}
