#pragma once
// The player's view: a follow camera orbiting an aircraft, a cockpit camera at the
// cockpit bone, and a fixed death view that backs away from a dead aircraft. It owns no
// engine camera: every operation writes into the scene layer's current camera (the
// default camera when none is current). The scene writes the public fields directly and
// then calls update. Game thread only.

#include "engine/math/quat.h"
#include "engine/math/vec3.h"

#include <string_view>

namespace renderer {

class plane_camera {
public:
    // The defaults below, then update.
    plane_camera();

    // Writes rotation and position into the current engine camera.
    void update();
    // Adds to the orbit angles, wraps each once by 6.28, updates.
    void add_delta_rot(float pitch_delta, float yaw_delta);
    // Adds to the follow offset and clamps its distance into 5..20000, then updates;
    // nothing while `cockpit` is set.
    void add_delta_pos(const zuk_math::vec3 &delta);
    // Width / height; rebuilds the projection.
    void set_aspect(float width_over_height);
    // Rebuilds the projection with the 50-degree vertical field of view.
    void set_near_far(float near_plane, float far_plane);
    // Follow set-up for a newly added player aircraft: its model id and the camera
    // offset of its aircraft information.
    void setup_follow(std::string_view model_id, const zuk_math::vec3 &camera_offset);

    float pitch = 0;                 // orbit angle about x, radians
    float yaw = 3.14f;               // orbit angle about y; 3.14 faces the aircraft's tail
    zuk_math::vec3 offset;           // follow offset (x, y, distance along z)
    zuk_math::vec3 target_pos;       // point the camera is attached to
    zuk_math::quat target_rot;       // rotation of the followed aircraft
    bool cockpit = false;            // cockpit offset in place of `offset`
    bool fixed = false;              // forward view whatever the orbit angles (death view)
    float cockpit_dist = 0;          // distance along z while `cockpit` is set
    float aspect = 1;
    float near = 1;
    float far = 1000;

    static constexpr float min_distance = 5;
    static constexpr float max_distance = 20000;

private:
    void build_projection();
};

} // namespace renderer
