#pragma once
// One drawable, animatable model instance. Geometry, materials, bind-pose skeleton and
// bounding box live in a shared payload (an unnamed entry of the mesh cache, made from
// reader data with create()); the instance adds its placement, its own posed skeleton,
// blended animation layers, bone overrides, per-group material copies and world boxes.
// It draws by pass name, culled against the current camera's frustum. Game thread only.

#include "engine/math/aabb.h"
#include "engine/render/render_state.h"
#include "engine/render/skeleton.h"
#include "engine/render/vbo.h"
#include "engine/scene/animation.h"
#include "engine/scene/camera.h"
#include "engine/scene/material.h"
#include "engine/scene/scene_shared.h"

#include <cstdint>
#include <map>
#include <vector>

namespace zuk_scene {

// When false, no mesh is tested against the camera frustum. On at start.
extern bool frustum_culling_enabled;

struct shared_mesh {
    struct group {
        zuk_math::aabb box;                // model space; all zero when the reader has none
        std::int32_t material_idx = 0;     // into materials
        std::uint32_t offset = 0;          // first element in the index (or vertex) buffer
        std::uint32_t count = 0;
        zuk_render::element_type type = zuk_render::element_type::triangles;
    };

    // Removes the buffers and empties everything (the cache calls it for the last reference).
    bool release();

    zuk_math::aabb box; // the whole model, model space
    // Model space; when valid, the frustum tests use it in place of `box` (a reader whose
    // stored box is smaller than the model keeps visible meshes from being culled this way).
    zuk_math::aabb cull_box;
    zuk_render::vbo vertices;
    std::vector<group> groups; // in draw order
    std::vector<material_internal> materials;
    zuk_render::skeleton skeleton; // bind pose; empty for a rigid model
};

class mesh_internal : public scene_shared<shared_mesh> {
public:
    struct anim_layer {
        std::int32_t layer = 0;           // chosen by the caller, not an index
        float time = 0;                   // ms from the animation's first frame
        std::vector<std::int32_t> bone_map; // per skeleton bone: the animation's bone, or -1
        animation_proxy anim;
        std::uint32_t version = 0;        // of the animation the map was built for
        bool full_weight = false;
    };

    struct bone_control {
        zuk_math::vec3 pos;
        std::int32_t pos_mode = 0; // 0 none, 1 added to the animated offset, 2 replaces it
        zuk_math::quat rot;
        std::int32_t rot_mode = 0; // 0 none, 1 animated x control, 2 replaces it
    };

    struct group_box {
        zuk_math::aabb box; // world space
        bool valid = false;
    };

    // Starts the instance over from the payload: its skeleton, no layers, controls or own
    // materials, boxes to be computed. False without a payload.
    bool init_instance();

    void set_pos(const zuk_math::vec3 &p);
    void set_rot(const zuk_math::quat &q);
    void set_scale(const zuk_math::vec3 &s);

    // Draws every group that has this pass, unless the whole mesh is outside the frustum.
    void draw(const char *pass);
    void draw_group(int idx, const char *pass);
    int get_groups_count() const;
    // The group's material index (own copies count from the shared count on); -1 when none.
    int get_material_idx(int idx) const;
    // The group's own writable material copy, made on first use. For no payload or an
    // index outside the groups, a process-wide default material reset on every such call.
    material_internal &modify_material(int idx);
    // Recomputes the world boxes when the transform changed.
    void update_aabb();
    const zuk_math::aabb &get_aabb();

    // An empty proxy removes the layer; otherwise the layer plays anim from time 0.
    void set_anim(const animation_proxy &anim, int layer);
    // The layer's handle; for an absent layer a process-wide empty proxy.
    animation_proxy &get_anim(int layer);
    // Time within the animation's range: a looping one wraps, any other is clamped.
    void set_anim_time(std::uint32_t time, int layer);
    // Whole milliseconds; 0 for an absent layer.
    std::uint32_t get_anim_time(int layer) const;
    // Advances every layer by dt milliseconds times its speed.
    void update(std::uint32_t dt);
    // Bone overrides, added to (additive) or replacing the animated pose.
    void set_bone_pos(int bone, const zuk_math::vec3 &pos, bool additive);
    void set_bone_rot(int bone, const zuk_math::quat &rot, bool additive);

    // World position and rotation of a bone of the posed skeleton.
    zuk_math::vec3 get_bone_pos(int bone);
    zuk_math::quat get_bone_rot(int bone);

    // Blends the layers and controls into the skeleton when something changed.
    void update_skeleton();

    zuk_scene::transform transform;
    bool skeleton_stale = true;
    zuk_render::skeleton skeleton;
    std::vector<anim_layer> layers;
    std::map<std::int32_t, bone_control> bone_controls;
    std::vector<std::int32_t> material_overrides;
    std::vector<material_internal> own_materials;
    bool box_stale = true;
    zuk_math::aabb world_box;
    bool mesh_box_valid = false;
    // World form of the payload's cull box, or of its box when it has none.
    zuk_math::aabb world_cull_box;
    std::vector<group_box> group_boxes;

private:
    // The material a material index names; null when it names none.
    material_internal *resolve_material(int material_idx);
    // Every material of the instance, shared ones first.
    template <typename F> void for_each_material(F &&f);
};

// Where a looping layer's time lands in 0..duration: times past the end wrap (one full
// duration stays at the end), times before the start wrap back from the end. Any other
// layer is clamped. A NaN time gives 0.
float wrap_layer_time(float time, float duration, bool loop);

} // namespace zuk_scene
