/*
 * Checks 4x4 matrices against known values and against quaternions, then uses their projections to
 * build view volumes and cull boxes. The tests rest on one convention: a product applies its left
 * operand first, and the projection calls put their matrix on the left of what was held.
 * Projections are compared element by element with the OpenGL formulas, and culling is checked
 * with boxes placed around the planes.
 */
#include "engine/math/frustum.h"
#include "engine/math/mat4.h"
#include "engine/math/scalar.h"
#include "tests/support/expect_math.h"

#include <gtest/gtest.h>

using namespace zuk_math;

namespace {

// Compares in the matrix's own index order, so expected must list its 16 values in that order; a
// failure names the element.
void expect_near(const mat4 &actual, const float (&expected)[16], float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

using test_support::expect_near;

// Points and directions through a matrix.
constexpr float vector_tolerance = 1e-4f;

} // namespace

TEST(math_mat4, product_maps_by_left_operand_first)
{
    mat4 t = mat4::translation({1, 2, 3});
    mat4 s = mat4::scale({2, 2, 2});
    // Moved first, then scaled: (1 + 1) * 2 = 4. The swapped product below scales first: 1 * 2 + 1
    // = 3.
    expect_near((t * s).transform_point({1, 1, 1}), {4, 6, 8}, vector_tolerance);
    expect_near((s * t).transform_point({1, 1, 1}), {3, 4, 5}, vector_tolerance);
    expect_near(t.transform_direction({1, 1, 1}), {1, 1, 1}, vector_tolerance);
    EXPECT_EQ(mat4() * t, t);
}

TEST(math_mat4, rotation_matrix_agrees_with_quaternion)
{
    const quat qs[] = {quat::from_axis_angle({1, 2, 3}, 0.7f), quat::from_axis_angle({0, 1, 0}, pi / 2),
                       quat::from_axis_angle({-1, 0, 0.5f}, 2.9f)};
    const vec3 vs[] = {{1, 0, 0}, {0, 1, 0}, {0.3f, -2, 5}};
    for (const quat &q : qs)
        for (const vec3 &v : vs)
            expect_near(mat4(q).transform_point(v), q.rotate(v), vector_tolerance);
    // The transpose of a pure rotation is its inverse, so it must turn vectors as the conjugate
    // quaternion does.
    mat4 m(qs[0]);
    m.transpose();
    expect_near(m.transform_point(vs[2]), qs[0].conjugate().rotate(vs[2]), vector_tolerance);
}

TEST(math_mat4, inverse_undoes_and_refuses_singular)
{
    // The scale differs per axis and there is a translation, so a mere transpose could not pass
    // for the inverse.
    mat4 m = mat4::scale({2, 0.5f, 4}) * mat4(quat::from_axis_angle({1, 1, 0}, 0.8f)) * mat4::translation({3, -1, 7});
    mat4 inv = m;
    ASSERT_TRUE(inv.invert());
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expect_near(m * inv, identity);
    expect_near(inv * m, identity);
    expect_near(inv.transform_point(m.transform_point({1, 2, 3})), {1, 2, 3}, vector_tolerance);

    // A zero scale on y flattens space and cannot be undone. A refused invert must leave the
    // matrix as it was, not half changed.
    mat4 singular = mat4::scale({1, 0, 1});
    mat4 before = singular;
    EXPECT_FALSE(singular.invert());
    EXPECT_EQ(singular, before);
}

TEST(math_mat4, frustum_and_ortho_match_gl_matrices)
{
    float l = -1, r = 2, b = -0.5f, t = 1.5f, n = 0.5f, f = 100;
    mat4 p;
    p.frustum(l, r, b, t, n, f);
    const float gl_frustum[16] = {2 * n / (r - l), 0, 0, 0, 0, 2 * n / (t - b), 0, 0,
                                  (r + l) / (r - l), (t + b) / (t - b), -(f + n) / (f - n), -1,
                                  0, 0, -2 * f * n / (f - n), 0};
    expect_near(p, gl_frustum);

    mat4 o;
    o.ortho(l, r, b, t, n, f);
    const float gl_ortho[16] = {2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -2 / (f - n), 0,
                                -(r + l) / (r - l), -(t + b) / (t - b), -(f + n) / (f - n), 1};
    expect_near(o, gl_ortho);

    // Combined like glFrustum (current matrix times P): P maps first, then what was held.
    mat4 held = mat4::translation({0, 0, -10});
    // A translation and a projection do not commute, so the two checks below tell the orders
    // apart.
    mat4 combined = held;
    combined.frustum(l, r, b, t, n, f);
    EXPECT_EQ(combined, p * held);
    EXPECT_NE(combined, held * p);
}

TEST(math_mat4, degenerate_projections_leave_identity)
{
    // In turn: near at zero, far at zero, left beyond right, no height, near beyond far. The
    // translation held before is dropped as well, so the result is identity and not the earlier
    // matrix.
    struct { float l, r, b, t, n, f; } frustums[] = {
        {-1, 1, -1, 1, 0, 10}, {-1, 1, -1, 1, 1, 0}, {1, -1, -1, 1, 1, 10}, {-1, 1, 1, 1, 1, 10}, {-1, 1, -1, 1, 10, 1},
    };
    for (const auto &c : frustums) {
        mat4 m = mat4::translation({5, 6, 7});
        m.frustum(c.l, c.r, c.b, c.t, c.n, c.f);
        EXPECT_EQ(m, mat4());
    }
    mat4 m = mat4::scale({3, 3, 3});
    // A width of 0.005 is already too thin to divide by, though it is not zero.
    m.ortho(0, 0.005f, 0, 1, 0, 1);
    EXPECT_EQ(m, mat4());
    m = mat4::scale({3, 3, 3});
    m.ortho(1, 0, 1, 0, 1, 0); // reversed extents are allowed
    EXPECT_NE(m, mat4());
}

TEST(math_frustum, culls_boxes_behind_a_plane)
{
    // With the identity matrix the volume is the cube from -1 to 1. A box is a centre and half its
    // size, so the one at x = 3 starts at 2.5, outside, and the one at 1.4 starts at 0.9, inside.
    frustum from_identity{mat4()};
    EXPECT_TRUE(from_identity.test_intersect({{0, 0, 0}, {0.5f, 0.5f, 0.5f}}));
    EXPECT_FALSE(from_identity.test_intersect({{3, 0, 0}, {0.5f, 0.5f, 0.5f}}));
    EXPECT_TRUE(from_identity.test_intersect({{1.4f, 0, 0}, {0.5f, 0.5f, 0.5f}})); // straddles x = 1

    // Built without a matrix, it culls nothing, not even a box without size a million units away.
    frustum everything;
    EXPECT_TRUE(everything.test_intersect({{1e6f, -1e6f, 1e6f}, {0, 0, 0}}));

    mat4 projection;
    projection.frustum(-1, 1, -1, 1, 1, 100); // 90 degrees, looking down -Z
    frustum view(projection);
    // At this angle the volume reaches as far sideways as it is deep. The box at x = 7 comes no
    // nearer than x = 6.5, at a depth of at most 5.5, so it is out. The last box ends at z = -0.7,
    // short of the near plane at -1.
    struct { vec3 centre; bool visible; } cases[] = {
        {{0, 0, -5}, true}, {{0, 0, 5}, false}, {{0, 0, -150}, false}, {{4, 0, -5}, true},
        {{7, 0, -5}, false}, {{0, -7, -5}, false}, {{0, 0, -0.2f}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(view.test_intersect({c.centre, {0.5f, 0.5f, 0.5f}}), c.visible)
            << c.centre.x << " " << c.centre.y << " " << c.centre.z;
    for (const auto &p : view.planes)
        EXPECT_NEAR(p.n.length(), 1.0f, 1e-5f);
}
