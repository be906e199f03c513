/*
 * Keeps one current camera and one current model transform and turns both into the matrices the
 * renderer uses. Camera setters store their value and mark the view or frustum stale; the getters
 * rebuild them when asked. transform::set() reads the current camera's view at that moment, so
 * later camera changes reach the model-view matrix only with the next set().
 */
#include "engine/scene/camera.h"

#include "engine/math/scalar.h"
#include "engine/render/transform.h"

#include <cmath>

namespace zuk_scene {
namespace {

camera_proxy &current_camera()
{
    // Built on first call, so a static initialiser that runs early can already use it.
    static camera_proxy current{camera()};
    return current;
}

// Made current before main, so that there is a camera from the start.
[[maybe_unused]] const bool current_camera_ready = (current_camera(), true);

const transform *current_transform = nullptr;

} // namespace

void camera::set_proj(const zuk_math::mat4 &m)
{
    proj = m;
    if (current_camera().get() == this)
        zuk_render::transform::set_projection_matrix(m);
    // The view does not depend on the projection, so only the frustum goes stale.
    frustum_dirty = true;
}

void camera::set_proj(float fov, float aspect, float near, float far)
{
    // fov * pi / 360 is half the angle in radians: fov 90, near 1 and aspect 2 give top = 1 and
    // right = 2.
    const float top = near * zuk_math::tan(fov * zuk_math::pi / 360.0f);
    const float right = top * aspect;
    zuk_math::mat4 m;
    m.frustum(-right, right, -top, top, near, far);
    set_proj(m);
}

void camera::set_pos(const zuk_math::vec3 &p)
{
    pos = p;
    view_dirty = frustum_dirty = true;
}

void camera::set_rot(const zuk_math::quat &q)
{
    rot = q;
    view_dirty = frustum_dirty = true;
}

void camera::set_dir(const zuk_math::vec3 &direction)
{
    zuk_math::vec3 d = direction;
    const float length = d.length();
    d = length < 0.000001f ? zuk_math::vec3(1, 0, 0) : d / length;

    const float h = d.x * d.x + d.z * d.z;
    // Straight up or down says nothing about yaw: keep the current one.
    const float yaw = h > 1e-12f ? -std::atan2(d.x, d.z) - zuk_math::pi : rot.get_euler().y;
    const float pitch = std::fabs(d.y) > 0.000001f ? -std::atan2(d.y, std::sqrt(h)) : 0.0f;

    // Yaw times pitch as quaternions, with no roll part. (1, 0, 0) has yaw -3pi/2 and pitch 0, so
    // rot = (0, -0.707, 0, -0.707); get_dir() turns that back into x = 2 * 0.5 = 1.
    const float sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    const float sy = std::sin(yaw / 2), cy = std::cos(yaw / 2);
    rot = {cy * sp, sy * cp, -sy * sp, cy * cp};
    view_dirty = frustum_dirty = true;
}

zuk_math::vec3 camera::get_dir() const
{
    const float x = rot.x, y = rot.y, z = rot.z, w = rot.w;
    return {2 * (x * z + w * y), 2 * (y * z - w * x), -(1 - 2 * x * x - 2 * y * y)};
}

const zuk_math::mat4 &camera::get_view_matrix()
{
    if (view_dirty) {
        view_dirty = false;
        view = zuk_math::mat4(zuk_math::quat(-rot.x, -rot.y, rot.z, rot.w));
        // Transposing a rotation inverts it; the loop then puts the move by -pos in front of it.
        view.transpose();
        for (int j = 0; j < 4; ++j)
            view[12 + j] -= pos.x * view[j] + pos.y * view[4 + j] + pos.z * view[8 + j];
    }
    return view;
}

const zuk_math::frustum &camera::get_frustum()
{
    if (frustum_dirty) {
        frustum_dirty = false;
        frustum = zuk_math::frustum(get_view_matrix() * proj);
    }
    return frustum;
}

camera_proxy &set_camera(const camera_proxy &p)
{
    camera_proxy &current = current_camera();
    current = p; // proxy assignment keeps itself and a proxy of the same camera
    return current;
}

const camera_proxy &get_camera_proxy() { return current_camera(); }

camera &get_camera()
{
    camera_proxy &current = current_camera();
    return current.empty() ? get_default_camera() : *current;
}

camera &get_default_camera()
{
    static camera default_camera;
    default_camera = camera();
    return default_camera;
}

void transform::set()
{
    current_transform = this;
    // A copy, so the camera's cached view stays as it is. Position, rotation and scale are each
    // put in front in turn, so a vertex is scaled first, then rotated, moved and viewed.
    zuk_math::mat4 m = get_camera().get_view_matrix();
    for (int j = 0; j < 4; ++j)
        m[12 + j] += pos.x * m[j] + pos.y * m[4 + j] + pos.z * m[8 + j];
    m = zuk_math::mat4(rot) * m;
    for (int j = 0; j < 4; ++j) {
        m[j] *= scale.x;
        m[4 + j] *= scale.y;
        m[8 + j] *= scale.z;
    }
    zuk_render::transform::set_modelview_matrix(m);
}

void transform::set(const zuk_math::vec3 &position, const zuk_math::quat &rotation, const zuk_math::vec3 &scaling)
{
    pos = position;
    rot = rotation;
    scale = scaling;
    set();
}

zuk_math::vec3 transform::inverse_transform(const zuk_math::vec3 &point) const
{
    // Undoes the placement backwards: position, rotation, scale. With pos.x 1, scale 2 and no
    // rotation, x = 5 gives (5 - 1) / 2 = 2.
    const zuk_math::vec3 v = rot.conjugate().rotate(point - pos);
    auto divide = [](float value, float by) { return std::fabs(by) > 0.0001f ? value / by : 0.0f; };
    return {divide(v.x, scale.x), divide(v.y, scale.y), divide(v.z, scale.z)};
}

transform &transform::get_identity()
{
    static transform identity;
    identity = transform();
    return identity;
}

const transform *get_current_transform() { return current_transform; }

} // namespace zuk_scene
