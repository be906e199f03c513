#include "renderer/plane_camera.h"

#include "engine/math/mat4.h"
#include "engine/math/scalar.h"
#include "engine/render/transform.h"
#include "engine/scene/camera.h"
#include "tests/support/expect_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using renderer::plane_camera;
using test_support::expect_near;
using zuk_math::mat4;
using zuk_math::quat;
using zuk_math::vec3;

constexpr float pi = zuk_math::pi;

quat about_x(float a) { return quat::from_axis_angle({1, 0, 0}, a); }
quat about_y(float a) { return quat::from_axis_angle({0, 1, 0}, a); }
quat about_z(float a) { return quat::from_axis_angle({0, 0, 1}, a); }

// The view matrix of an eye at `eye` looking along `forward` with `up` as its up
// direction, built by hand: the rows are right, up and backwards.
mat4 look_along(const vec3 &eye, const vec3 &forward, const vec3 &up)
{
    const vec3 f = forward.normalized();
    const vec3 r = zuk_math::cross(f, up).normalized();
    const vec3 u = zuk_math::cross(r, f);
    mat4 m;
    const vec3 rows[3] = {r, u, -f};
    for (int i = 0; i < 3; ++i) {
        m[i] = rows[i].x;
        m[4 + i] = rows[i].y;
        m[8 + i] = rows[i].z;
        m[12 + i] = -zuk_math::dot(rows[i], eye);
    }
    return m;
}

void expect_near(const mat4 &got, const mat4 &want, float tolerance, const std::string &what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << what << ", element " << i;
}

// Each test writes into a fresh current camera.
class plane_camera_test : public ::testing::Test {
protected:
    void SetUp() override { zuk_scene::set_camera(current); }
    void TearDown() override { zuk_scene::set_camera(zuk_scene::camera_proxy(zuk_scene::camera())); }

    zuk_scene::camera_proxy current{zuk_scene::camera()};
};

TEST_F(plane_camera_test, views_place_the_current_camera)
{
    const quat level;
    const quat nose_east = about_y(pi / 2);  // nose along +x
    const quat nose_up = about_x(-pi / 2);   // nose along +y, belly towards +z
    const quat rolled = about_z(pi / 2);     // top towards -x

    struct view_case {
        const char *name;
        quat aircraft;
        vec3 target;
        float pitch, yaw;
        vec3 offset;
        bool cockpit, fixed;
        float cockpit_dist;
        vec3 eye, forward, up;
    };
    const view_case cases[] = {
        // Follow: behind and above the tail, looking along the nose; offset x goes to the
        // camera's right.
        {"follow level", level, {100, 50, -20}, 0, pi, {0, 2, 10}, false, false, 0,
         {100, 52, -30}, {0, 0, 1}, {0, 1, 0}},
        {"follow offset to the right", level, {0, 0, 0}, 0, pi, {3, 2, 10}, false, false, 0,
         {-3, 2, -10}, {0, 0, 1}, {0, 1, 0}},
        {"follow nose east", nose_east, {0, 0, 0}, 0, pi, {0, 2, 10}, false, false, 0,
         {-10, 2, 0}, {1, 0, 0}, {0, 1, 0}},
        {"follow nose up", nose_up, {0, 0, 0}, 0, pi, {0, 2, 10}, false, false, 0,
         {0, -10, -2}, {0, 1, 0}, {0, 0, -1}},
        {"follow rolled", rolled, {0, 0, 0}, 0, pi, {0, 2, 10}, false, false, 0,
         {-2, 0, -10}, {0, 0, 1}, {-1, 0, 0}},
        // A positive pitch raises the camera over the aircraft, looking down at it.
        {"orbit pitch", level, {0, 0, 0}, pi / 6, pi, {0, 0, 10}, false, false, 0,
         {0, 5, -8.660254f}, {0, -0.5f, 0.8660254f}, {0, 0.8660254f, 0.5f}},
        {"orbit yaw", level, {0, 0, 0}, 0, pi / 2, {0, 0, 10}, false, false, 0,
         {-10, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        // Cockpit: just below and in front of the bone; the follow offset does not count.
        {"cockpit level", level, {1, 2, 3}, 0, pi, {0, 2, 10}, true, false, 0,
         {1, 1.94f, 3.06f}, {0, 0, 1}, {0, 1, 0}},
        {"cockpit nose east", nose_east, {1, 2, 3}, 0, pi, {0, 2, 10}, true, false, 0,
         {1.06f, 1.94f, 3}, {1, 0, 0}, {0, 1, 0}},
        {"cockpit looking back", level, {0, 0, 0}, 0, 0, {0, 2, 10}, true, false, 0,
         {0, -0.06f, -0.06f}, {0, 0, -1}, {0, 1, 0}},
        // Death: forward view whatever the angles, backing away by the cockpit distance.
        {"death level", level, {0, 100, 0}, 1.0f, 0.5f, {0, 2, 10}, true, true, 40,
         {0, 99.94f, -39.94f}, {0, 0, 1}, {0, 1, 0}},
        {"death nose east", nose_east, {0, 100, 0}, -0.3f, 2.0f, {0, 2, 10}, true, true, 40,
         {-39.94f, 99.94f, 0}, {1, 0, 0}, {0, 1, 0}},
    };

    plane_camera cam;
    for (const view_case &c : cases) {
        cam.target_rot = c.aircraft;
        cam.target_pos = c.target;
        cam.pitch = c.pitch;
        cam.yaw = c.yaw;
        cam.offset = c.offset;
        cam.cockpit = c.cockpit;
        cam.fixed = c.fixed;
        cam.cockpit_dist = c.cockpit_dist;
        cam.update();

        zuk_scene::camera &engine = *current;
        expect_near(engine.get_pos(), c.eye, 1e-4f, c.name);
        expect_near(engine.get_dir(), c.forward, 1e-5f, c.name);
        expect_near(engine.get_view_matrix(), look_along(c.eye, c.forward, c.up), 2e-4f, c.name);
    }
}

TEST_F(plane_camera_test, construction_sets_the_defaults_and_writes_the_current_camera)
{
    current->set_pos({7, 7, 7});
    plane_camera cam;
    EXPECT_EQ(cam.pitch, 0.0f);
    EXPECT_EQ(cam.yaw, 3.14f); // not pi: the default view is a little off the tail
    EXPECT_EQ(cam.offset, vec3());
    EXPECT_EQ(cam.target_pos, vec3());
    EXPECT_EQ(cam.target_rot, quat());
    EXPECT_FALSE(cam.cockpit);
    EXPECT_FALSE(cam.fixed);
    EXPECT_EQ(cam.cockpit_dist, 0.0f);
    EXPECT_EQ(cam.aspect, 1.0f);
    EXPECT_EQ(cam.near, 1.0f);
    EXPECT_EQ(cam.far, 1000.0f);

    expect_near(current->get_pos(), {0, 0, 0}, 1e-6f, "at the target");
    expect_near(current->get_rot(), about_y(3.14f), 1e-6f, "orbit of the default yaw");

    // 3.14 shows at a distance: the camera sits about 0.016 to the side of the tail.
    cam.add_delta_pos({0, 0, 10});
    expect_near(current->get_pos(), {-0.0159255f, 0, -9.9999873f}, 2e-6f, "default yaw");
}

TEST_F(plane_camera_test, turning_wraps_each_angle_once)
{
    struct wrap_case {
        float start, delta, expected;
    };
    const wrap_case cases[] = {
        {6.0f, 1.0f, 0.72f},     // over 6.28: one turn off
        {0.0f, 20.0f, 13.72f},   // far out: still only one turn off
        {-6.0f, -1.0f, -0.72f},  // below -6.28: one turn on
        {0.0f, -20.0f, -13.72f},
        {6.0f, 0.28f, 6.28f},    // the bound itself stays
        {1.0f, 2.0f, 3.0f},
    };
    plane_camera cam;
    cam.offset = {0, 0, 10};
    for (const wrap_case &c : cases) {
        cam.pitch = c.start;
        cam.yaw = c.start;
        cam.add_delta_rot(c.delta, c.delta);
        EXPECT_NEAR(cam.pitch, c.expected, 1e-5f) << c.start << " + " << c.delta;
        EXPECT_NEAR(cam.yaw, c.expected, 1e-5f) << c.start << " + " << c.delta;
        // The view follows at once.
        const quat orbit = about_y(cam.yaw) * about_x(cam.pitch);
        expect_near(current->get_rot(), orbit, 1e-5f, "rotation after turning");
    }
}

TEST_F(plane_camera_test, fixed_view_ignores_the_orbit_angles)
{
    plane_camera cam;
    cam.cockpit = true;
    cam.fixed = true;
    cam.cockpit_dist = 40;
    cam.target_rot = about_y(0.7f);
    cam.update();
    const mat4 before = current->get_view_matrix();

    cam.add_delta_rot(1.2f, -2.5f);
    expect_near(current->get_view_matrix(), before, 1e-6f, "after turning");

    cam.fixed = false; // the same angles now turn the view
    cam.update();
    EXPECT_GT(std::fabs(current->get_view_matrix()[0] - before[0]), 0.1f);
}

TEST_F(plane_camera_test, follow_distance_is_clamped_and_frozen_in_the_cockpit)
{
    struct drag_case {
        vec3 delta, expected;
    };
    const drag_case cases[] = {
        {{0, 0, -7}, {0, 0, 5}},          // would reach 3
        {{0, 0, 29990}, {0, 0, 20000}},   // would reach 30000
        {{0, 0, -5}, {0, 0, 5}},          // exactly the lower bound
        {{1, -2, 3}, {1, -2, 13}},        // x and y are not clamped
        {{0, 0, 19990}, {0, 0, 20000}},   // exactly the upper bound
    };
    for (const drag_case &c : cases) {
        plane_camera cam;
        cam.offset = {0, 0, 10};
        cam.add_delta_pos(c.delta);
        expect_near(cam.offset, c.expected, 1e-6f, "offset after the drag");
        expect_near(current->get_pos(), about_y(-3.14f).rotate(c.expected), 1e-3f, "camera after the drag");
    }

    plane_camera cam;
    cam.offset = {0, 0, 10};
    cam.cockpit = true;
    cam.update();
    const vec3 eye = current->get_pos();
    cam.add_delta_pos({0, 0, 50});
    EXPECT_EQ(cam.offset, vec3(0, 0, 10));
    EXPECT_EQ(current->get_pos(), eye);
}

TEST_F(plane_camera_test, projection_has_a_fifty_degree_vertical_view)
{
    zuk_render::transform::set_projection_matrix(mat4());
    plane_camera cam;
    cam.set_aspect(2);
    EXPECT_EQ(cam.aspect, 2.0f);

    // Half extents at the near plane: a point there at (w, h) lands on the corner.
    const mat4 &p = current->get_proj_matrix();
    EXPECT_NEAR(1 / p[0], 0.9326f, 1e-4f);
    EXPECT_NEAR(1 / p[5], 0.4663f, 1e-4f);
    EXPECT_EQ(zuk_render::transform::get().projection, p) << "current camera loads the render transform";

    struct depth_case {
        float near_plane, far_plane;
    };
    for (const depth_case &d : {depth_case{1, 21000}, depth_case{0.01f, 10}}) {
        cam.set_near_far(d.near_plane, d.far_plane);
        EXPECT_EQ(cam.near, d.near_plane);
        EXPECT_EQ(cam.far, d.far_plane);
        const mat4 &m = current->get_proj_matrix();
        const zuk_math::vec4 at_near = m.transform({0, 0, -d.near_plane, 1});
        const zuk_math::vec4 at_far = m.transform({0, 0, -d.far_plane, 1});
        EXPECT_NEAR(at_near.z / at_near.w, -1.0f, 1e-3f);
        EXPECT_NEAR(at_far.z / at_far.w, 1.0f, 1e-3f);
        // The field of view does not change with the planes.
        const zuk_math::vec4 top = m.transform({0, d.near_plane * std::tan(25 * pi / 180), -d.near_plane, 1});
        EXPECT_NEAR(top.y / top.w, 1.0f, 1e-4f);
        EXPECT_NEAR(m[5] / m[0], 2.0f, 1e-5f) << "aspect kept";
    }

    // With no current camera the default one takes the writes; the render transform stays.
    zuk_render::transform::set_projection_matrix(mat4());
    zuk_scene::set_camera(zuk_scene::camera_proxy());
    cam.set_aspect(1.5f);
    EXPECT_EQ(zuk_render::transform::get().projection, mat4());
}

TEST_F(plane_camera_test, follow_setup_places_the_camera_by_model)
{
    struct setup_case {
        const char *model;
        vec3 camera_offset, expected;
    };
    const setup_case cases[] = {
        {"su25", {0, 2, 10}, {0, 5.5f, 7}},
        {"f22a", {1, 2, 20}, {1, 4.5f, 11}},
        {"pkfa", {0, 0, 5}, {0, 1.5f, 5}},           // 3.5 clamps to 5 before the -3, and again after
        {"mr2k", {0, 1, 10}, {0, 2, 5}},
        {"b01b", {0, 1, 30}, {0, 6, 23}},
        {"f16c", {0, 2, 10}, {0, 4.5f, 7}},
        {"F22A", {0, 2, 20}, {0, 3.5f, 14}},         // ids match exactly
        {"xxxx", {0.5f, 2, 40000}, {0.5f, 3.5f, 20000}},
    };
    for (const setup_case &c : cases) {
        plane_camera cam;
        cam.cockpit = true;
        cam.offset = {9, 9, 900};
        cam.pitch = 1;
        cam.yaw = 2;
        cam.setup_follow(c.model, c.camera_offset);
        expect_near(cam.offset, c.expected, 1e-5f, c.model);
        EXPECT_FALSE(cam.cockpit) << c.model;
        EXPECT_EQ(cam.pitch, 0.0f) << c.model;
        EXPECT_EQ(cam.yaw, 3.14f) << c.model;
        expect_near(current->get_pos(), about_y(-3.14f).rotate(c.expected), 2e-3f, c.model);
    }
}

} // namespace
