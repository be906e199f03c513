#pragma once
// The scene's current camera and model transform. A camera holds a projection, a
// position and a rotation and derives its view matrix and frustum on demand; a
// transform places the next model and loads camera view x placement into the render
// transform. Game thread only.

#include "engine/math/frustum.h"
#include "engine/math/mat4.h"
#include "engine/math/quat.h"
#include "engine/math/vec3.h"
#include "engine/scene/proxy.h"

namespace zuk_scene {

class camera {
public:
    // Also the render transform's projection when this is the current camera.
    void set_proj(const zuk_math::mat4 &m);
    // Perspective from a vertical field of view in degrees.
    void set_proj(float fov, float aspect, float near, float far);
    void set_pos(const zuk_math::vec3 &p);
    void set_rot(const zuk_math::quat &q);
    // Rotation that looks along d, without roll.
    void set_dir(const zuk_math::vec3 &d);

    const zuk_math::vec3 &get_pos() const { return pos; }
    const zuk_math::quat &get_rot() const { return rot; }
    const zuk_math::mat4 &get_proj_matrix() const { return proj; }
    // The viewing direction: the rotation applied to (0, 0, -1).
    zuk_math::vec3 get_dir() const;
    // Rebuilt first when the position or rotation changed.
    const zuk_math::mat4 &get_view_matrix();
    // Rebuilt first when the projection, position or rotation changed.
    const zuk_math::frustum &get_frustum();

private:
    zuk_math::mat4 proj;
    zuk_math::mat4 view;
    zuk_math::vec3 pos;
    zuk_math::quat rot;
    zuk_math::frustum frustum;
    bool view_dirty = true;
    bool frustum_dirty = true;
};

using camera_proxy = proxy<camera>;

// Shares p as the current camera (unless it is the current proxy itself). The render
// transform's projection is left as it is.
camera_proxy &set_camera(const camera_proxy &p);
// The holder made current last; empty while the default camera stands in. Lets a caller that
// draws with a camera of its own put the previous one back.
const camera_proxy &get_camera_proxy();
// The current camera, or the default camera when the current proxy is empty.
camera &get_camera();
// A process-wide camera put back to its defaults on every call.
camera &get_default_camera();

class transform {
public:
    // Makes this the current transform and loads its model-view matrix into the render
    // transform. The caller keeps the object alive and unchanged until its draws are issued.
    void set();
    // Takes the placement, then set().
    void set(const zuk_math::vec3 &position, const zuk_math::quat &rotation, const zuk_math::vec3 &scaling);
    // A point in this transform's local space (scale included); an axis scaled by no
    // more than 0.0001 gives 0.
    zuk_math::vec3 inverse_transform(const zuk_math::vec3 &point) const;

    // A process-wide transform put back to the defaults on every call.
    static transform &get_identity();

    zuk_math::vec3 pos;
    zuk_math::quat rot;
    zuk_math::vec3 scale{1, 1, 1};
};

// The transform last made current with transform::set; null before the first.
const transform *get_current_transform();

} // namespace zuk_scene
