#include "renderer/plane_camera.h"

#include "engine/math/mat4.h"
#include "engine/math/scalar.h"
#include "engine/scene/camera.h"

#include <cmath>
#include <string_view>

namespace renderer {
namespace {

using zuk_math::quat;
using zuk_math::vec3;

// The engine camera stores its rotation conjugated by a half turn about z (its view is
// built from (-x, -y, z, w)); this maps between that form and a plain rotation.
quat half_turn_z(const quat &q) { return {-q.x, -q.y, q.z, q.w}; }

// Qy(yaw) x Qx(pitch), no roll.
quat orbit(float pitch, float yaw)
{
    const float sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    const float sy = std::sin(yaw / 2), cy = std::cos(yaw / 2);
    return {cy * sp, sy * cp, -sy * sp, cy * cp};
}

float wrap_once(float angle)
{
    constexpr float turn = 6.28f;
    if (angle > turn)
        return angle - turn;
    if (angle < -turn)
        return angle + turn;
    return angle;
}

struct follow_correction {
    std::string_view model;
    float up;
    float distance;
};

// Hand-tuned follow positions for models whose camera offsets frame them badly.
constexpr follow_correction follow_corrections[] = {
    {"f22a", 1, -3}, {"kwmr", 1, -3}, {"su47", 1, -3}, {"pkfa", 1, -3},
    {"mr2k", 0, -2},
    {"b01b", 4, 2},
    {"su25", 2, 0},
    {"su34", 1, 0}, {"f16c", 1, 0}, {"f15m", 1, 0}, {"f02a", 1, 0}, {"su37", 1, 0}, {"f35b", 1, 0},
};

} // namespace

plane_camera::plane_camera() { update(); }

void plane_camera::update()
{
    const quat q = fixed ? orbit(0, zuk_math::pi) : orbit(pitch, yaw);
    const quat r = half_turn_z(target_rot) * q;
    const vec3 o = cockpit ? vec3(0, -0.06f, cockpit_dist - 0.06f) : offset;

    // set_rot and set_pos mark the view and the frustum stale.
    zuk_scene::camera &c = zuk_scene::get_camera();
    c.set_rot(r);
    c.set_pos(target_pos + half_turn_z(r).rotate(o));
}

void plane_camera::add_delta_rot(float pitch_delta, float yaw_delta)
{
    pitch = wrap_once(pitch + pitch_delta);
    yaw = wrap_once(yaw + yaw_delta);
    update();
}

void plane_camera::add_delta_pos(const zuk_math::vec3 &delta)
{
    if (cockpit)
        return;
    offset += delta;
    offset.z = zuk_math::clamp(offset.z, min_distance, max_distance);
    update();
}

void plane_camera::set_aspect(float width_over_height)
{
    aspect = width_over_height;
    build_projection();
}

void plane_camera::set_near_far(float near_plane, float far_plane)
{
    near = near_plane;
    far = far_plane;
    build_projection();
}

void plane_camera::build_projection()
{
    const float h = near * zuk_math::tan(0.4363323f); // half of a 50-degree vertical view
    const float w = h * aspect;
    zuk_math::mat4 m;
    m.frustum(-w, w, -h, h, near, far);
    // Loads the render transform's projection too when the camera is the current one.
    zuk_scene::get_camera().set_proj(m);
    update();
}

void plane_camera::setup_follow(std::string_view model_id, const zuk_math::vec3 &camera_offset)
{
    cockpit = false;
    offset = {};
    update();
    pitch = 0;
    yaw = 3.14f;
    update();

    const vec3 c = camera_offset;
    add_delta_pos({c.x, static_cast<float>(1.5 * c.y + 0.5), static_cast<float>(0.7 * c.z)});
    for (const follow_correction &f : follow_corrections)
        if (f.model == model_id)
            add_delta_pos({0, f.up, f.distance});

    pitch = 0;
    yaw = 3.14f;
    update();
}

} // namespace renderer
