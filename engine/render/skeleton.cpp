/*
 * Builds a bone hierarchy and turns bone poses into model-space transforms. add_bone stores each
 * bone relative to its parent and computes its transform at once; later pose changes reach the
 * world arrays only through update. bones and both world arrays share one index, and
 * bind_rotations is either empty or just as long.
 */
#include "engine/render/skeleton.h"

namespace zuk_render {

namespace {

// Rotations below this (x² + y² + z²) count as none: a skeleton of such bones keeps no
// bind rotations at all.
constexpr float unrotated_limit = 0.001f;

} // namespace

int skeleton::add_bone(const char *name, const zuk_math::vec3 &pos, const zuk_math::quat &rot, int parent)
{
    const int count = static_cast<int>(bones.size());
    // Requiring an existing parent gives it a lower index than its child, which lets update work
    // in a single pass.
    if (!name || parent >= count)
        return -1;
    // Served skeletons mark a root with any negative value; ours store -1.
    if (parent < 0)
        parent = -1;

    const int idx = count;
    names.emplace(name, idx); // an earlier bone of the same name keeps the name
    bones.emplace_back();
    world_positions.emplace_back();
    world_rotations.emplace_back();
    // The first rotated bone also creates entries for those before it: if it is the fourth, the
    // array grows from 0 to 4 and the first three get default values.
    if (!bind_rotations.empty() || rot.x * rot.x + rot.y * rot.y + rot.z * rot.z > unrotated_limit)
        bind_rotations.resize(bones.size());

    bone &b = bones.back();
    b.parent = parent;
    b.name = name;
    b.pos = pos;
    b.offset = parent < 0 ? pos : pos - bones[parent].pos;
    if (!bind_rotations.empty()) {
        bind_rotation &br = bind_rotations.back();
        br.rot = rot;
        if (parent < 0) {
            br.relative = rot;
        } else {
            // For a unit quaternion the conjugate is the inverse, so k brings the model-space
            // offset and rotation into the parent's bind frame. update_bone applies the parent's
            // rotation again.
            const zuk_math::quat k = bind_rotations[parent].rot.conjugate();
            br.relative = k * rot;
            b.offset = k.rotate(b.offset);
        }
    }
    update_bone(idx);
    return idx;
}

int skeleton::get_bone_idx(const char *name) const
{
    if (!name)
        return -1;
    const auto it = names.find(name);
    return it == names.end() ? -1 : it->second;
}

zuk_math::vec3 skeleton::get_bone_pos(int idx) const
{
    if (idx < 0 || idx >= static_cast<int>(world_positions.size()))
        return {};
    return world_positions[idx];
}

zuk_math::vec3 skeleton::get_bone_original_pos(int idx) const
{
    if (idx < 0 || idx >= static_cast<int>(bones.size()))
        return {};
    return bones[idx].pos;
}

void skeleton::update()
{
    // Ascending order is needed: a child reads the world transform its parent got in this same
    // pass.
    for (int i = 0; i < static_cast<int>(bones.size()); ++i)
        update_bone(i);
}

void skeleton::update_bone(int idx)
{
    const bone &b = bones[idx];
    const zuk_math::vec3 local = b.offset + b.pose_pos;
    const bool bound = !bind_rotations.empty();
    const zuk_math::quat rot = bound ? bind_rotations[idx].relative * b.pose_rot : b.pose_rot;
    if (b.parent < 0) {
        world_positions[idx] = local;
        world_rotations[idx] = rot;
    } else {
        const zuk_math::quat &parent_rot = world_rotations[b.parent];
        world_positions[idx] = world_positions[b.parent] + parent_rot.rotate(local);
        world_rotations[idx] = parent_rot * rot;
    }
}

} // namespace zuk_render
