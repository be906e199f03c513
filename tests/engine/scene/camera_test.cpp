/*
 * Checks the scene camera and the scene transform against hand-worked points, directions and
 * matrices. Some tests use a local camera and read its matrices or frustum directly. Others make a
 * camera current through a proxy and then look at what reached the shared render transform, the
 * place where projection and model-view end up. Because the current camera and the render
 * transform are global, the fixture puts in a new camera before and after each test, and tests
 * that need a known matrix set it first.
 */
#include "engine/scene/camera.h"

#include "engine/math/scalar.h"
#include "engine/render/transform.h"
#include "tests/support/expect_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zuk_math::mat4;
using zuk_math::quat;
using zuk_math::vec3;
using zuk_scene::camera;
using zuk_scene::camera_proxy;
using zuk_scene::transform;

using test_support::expect_near;

constexpr float tolerance = 1e-4f;

// Each test starts with a fresh default camera as the current one.
class scene_camera : public ::testing::Test {
protected:
    // The current camera outlives a test, so a position or projection set by one test would
    // otherwise carry over into the next.
    void SetUp() override { zuk_scene::set_camera(camera_proxy(camera())); }
    void TearDown() override { zuk_scene::set_camera(camera_proxy(camera())); }
};

TEST_F(scene_camera, view_matrix_moves_the_camera_to_the_origin_looking_down_minus_z)
{
    camera c;
    EXPECT_EQ(c.get_view_matrix(), mat4());
    c.set_pos({1, 2, 3});
    expect_near(c.get_view_matrix().transform_point({1, 2, 3}), {0, 0, 0}, tolerance, "camera position");
    // The view matrix subtracts the position first: z is -2 - 3 = -5, so a point in front has
    // negative z.
    expect_near(c.get_view_matrix().transform_point({1, 2, -2}), {0, 0, -5}, tolerance, "point ahead");

    // Looking along +X, a point 5 ahead lies 5 down -Z in view space, +Y stays up.
    c.set_dir({1, 0, 0});
    expect_near(c.get_dir(), {1, 0, 0}, tolerance, "direction");
    expect_near(c.get_view_matrix().transform_point({6, 2, 3}), {0, 0, -5}, tolerance, "ahead after turning");
    expect_near(c.get_view_matrix().transform_point({1, 4, 3}), {0, 2, 0}, tolerance, "up stays up");
}

TEST_F(scene_camera, set_dir_gives_back_the_direction)
{
    camera c;
    c.set_dir({0, 0, -1});
    const quat r = c.get_rot();
    // A quaternion and its negation are the same rotation, so w may be 1 or -1 and only its size
    // is compared.
    EXPECT_NEAR(std::fabs(r.w), 1.0f, 1e-5f); // yaw -2 pi: (0, 0, 0, -1)
    EXPECT_NEAR(r.y, 0.0f, 1e-5f);
    expect_near(c.get_dir(), {0, 0, -1}, tolerance, "default direction");

    // The inputs need not have unit length: (3, 0, 4) has length 5 and comes back as (0.6, 0,
    // 0.8).
    for (const vec3 &d : {vec3(3, 0, 4), vec3(-1, 2, -1), vec3(0, -5, 1), vec3(0.2f, 0.1f, -3)})
        c.set_dir(d), expect_near(c.get_dir(), d.normalized(), tolerance, "direction round trip");

    // Straight up keeps the yaw: the camera's right-hand side stays where it was.
    c.set_dir({1, 0, 0});
    // A vertical direction has zero x and z and so holds no heading. The side vector taken here
    // shows whether the earlier heading survives.
    const vec3 right_before = c.get_rot().rotate({1, 0, 0});
    c.set_dir({0, 1, 0});
    expect_near(c.get_dir(), {0, 1, 0}, tolerance, "up");
    expect_near(c.get_rot().rotate({1, 0, 0}), right_before, tolerance, "right-hand side after looking up");
    EXPECT_NEAR(c.get_rot().get_euler().x, -zuk_math::pi / 2, 1e-3f);

    c.set_dir({0, 0, 0}); // degenerate: along +X
    expect_near(c.get_dir(), {1, 0, 0}, tolerance, "zero direction");
}

TEST_F(scene_camera, projection_reaches_the_render_transform_only_when_current)
{
    // A known identity in the global projection makes a stray write by the camera that is not
    // current visible below.
    zuk_render::transform::set_projection_matrix(mat4());
    camera lone;
    lone.set_proj(60, 1.5f, 1, 100);
    EXPECT_EQ(zuk_render::transform::get().projection, mat4());
    EXPECT_NE(lone.get_proj_matrix(), mat4());

    camera_proxy p{camera()};
    zuk_scene::set_camera(p);
    // The addresses match, so the proxy shares one camera with the scene and changes made through
    // either are seen by both.
    EXPECT_EQ(&zuk_scene::get_camera(), p.get());
    zuk_scene::get_camera().set_proj(60, 1.5f, 1, 100);
    EXPECT_EQ(zuk_render::transform::get().projection, lone.get_proj_matrix());
    // The vertical field of view: a point at 30 degrees up on the near plane maps to y = 1.
    const zuk_math::vec4 clip = lone.get_proj_matrix().transform({0, std::tan(zuk_math::pi / 6), -1, 1});
    // Half of 60 degrees is 30, and tan 30 at near distance 1 is the top edge of the view. The
    // result is homogeneous, so y counts only after division by w.
    EXPECT_NEAR(clip.y / clip.w, 1.0f, 1e-4f);
}

TEST_F(scene_camera, frustum_follows_the_camera)
{
    camera c;
    c.set_proj(90, 1, 1, 100);
    const zuk_math::aabb ahead{{0, 0, -10}, {1, 1, 1}};
    const zuk_math::aabb behind{{0, 0, 10}, {1, 1, 1}};
    EXPECT_TRUE(c.get_frustum().test_intersect(ahead));
    EXPECT_FALSE(c.get_frustum().test_intersect(behind));
    c.set_dir({0, 0, 1}); // turned around: the frustum is rebuilt
    // The camera has not moved, so turning it round must swap both answers; a frustum kept from
    // before set_dir would still accept the first box.
    EXPECT_FALSE(c.get_frustum().test_intersect(ahead));
    EXPECT_TRUE(c.get_frustum().test_intersect(behind));
}

TEST_F(scene_camera, default_camera_is_reset_on_every_call_and_used_when_none_is_current)
{
    // The position is written to the shared default camera, and the next call must wipe it, giving
    // an identity view again.
    zuk_scene::get_default_camera().set_pos({5, 5, 5});
    EXPECT_EQ(zuk_scene::get_default_camera().get_view_matrix(), mat4());

    zuk_scene::set_camera(camera_proxy());
    EXPECT_EQ(&zuk_scene::get_camera(), &zuk_scene::get_default_camera());
}

TEST_F(scene_camera, transform_loads_view_times_placement)
{
    camera_proxy p{camera()};
    p->set_pos({0, 0, 10});
    zuk_scene::set_camera(p);

    transform t;
    // A default transform places nothing, so the model-view must equal the camera view alone.
    t.set();
    // The address of t itself is recorded, so t has to stay alive while it is the current
    // transform.
    EXPECT_EQ(zuk_scene::get_current_transform(), &t);
    EXPECT_EQ(zuk_render::transform::get().modelview, p->get_view_matrix());

    // Scale first, then rotation, then translation, then the camera view.
    const quat yaw90 = quat::from_axis_angle({0, 1, 0}, zuk_math::pi / 2);
    // The x scale acts on the model's own axis: (1, 0, 0) becomes (2, 0, 0) before the quarter
    // turn. Scaling after the turn would miss it, as the point would then lie on the z axis.
    t.set({1, 2, 3}, yaw90, {2, 1, 1});
    const vec3 model_point(1, 0, 0);
    const vec3 world = vec3(1, 2, 3) + yaw90.rotate({2, 0, 0});
    expect_near(zuk_render::transform::get().modelview.transform_point(model_point),
                p->get_view_matrix().transform_point(world), tolerance, "placed point");

    transform &identity = transform::get_identity();
    // The write goes through a reference to the shared identity, and fetching it again must
    // restore the zero position.
    identity.pos = {4, 4, 4};
    EXPECT_EQ(transform::get_identity().pos, vec3());
}

TEST_F(scene_camera, inverse_transform_gives_local_points)
{
    transform t;
    t.pos = {10, 0, 0};
    t.scale = {2, 2, 2};
    // Translation is undone before scale: (14 - 10) / 2 = 2.
    expect_near(t.inverse_transform({14, 0, 0}), {2, 0, 0}, tolerance, "scaled");

    t.rot = quat::from_axis_angle({0, 1, 0}, zuk_math::pi / 2);
    // The point is placed by hand with scale, rotation and position, and the inverse has to
    // recover the local point. The factor 2 may follow the rotation because it is the same on all
    // axes.
    expect_near(t.inverse_transform(t.pos + t.rot.rotate({1, 2, 3}) * 2), {1, 2, 3}, tolerance, "rotated and scaled");

    t.scale = {0, 2, 1};
    // A zero scale has no inverse; that axis must yield exactly 0 instead of an infinity or NaN
    // from the division.
    EXPECT_EQ(t.inverse_transform({50, 7, 9}).x, 0.0f);
}

} // namespace
