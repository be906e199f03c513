// Scene mesh: animation layers, bone overrides and the posed skeleton they blend into.

#include "engine/scene/mesh.h"

#include <cmath>
#include <limits>

namespace zuk_scene {

namespace {

// Layers are looked up by the caller's number, so their order in the vector is free to mean
// blending order. The pointer goes stale as soon as a layer is added or erased.
mesh_internal::anim_layer *find_layer(std::vector<mesh_internal::anim_layer> &layers, int layer)
{
    for (mesh_internal::anim_layer &l : layers)
        if (l.layer == layer)
            return &l;
    return nullptr;
}

// Whole milliseconds of a layer time; the time is normally within its animation's range,
// but a caller may write the field, and an out-of-range float must not be cast.
std::uint32_t whole_ms(float time)
{
    // A negated test, because NaN fails every comparison and so ends up here together with the
    // negative times.
    if (!(time >= 0))
        return 0;
    // The bound is 2^32, one past the largest 32-bit value. That largest value has no exact float,
    // hence the power itself with >=.
    if (time >= 4294967296.0f)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(time);
}

} // namespace

float wrap_layer_time(float time, float duration, bool loop)
{
    if (std::isnan(time))
        return 0;
    if (!loop)
        return time > duration ? duration : (time < 0 ? 0 : time);
    // One division instead of stepping by the duration: a huge time (a long pause, a
    // wild speed) must not cost a loop turn per period.
    if (std::isinf(time))
        return 0;
    // An exact multiple lands on the end, not the start: with a duration of 1000, 2500 gives 500
    // and 2000 gives 1000. fmod by zero is NaN, so the callers here deal with a zero duration
    // first.
    if (time > duration) {
        const float r = std::fmod(time, duration);
        return r == 0 ? duration : r;
    }
    // fmod keeps the sign of the time: -300 in a duration of 1000 leaves -300, which becomes 700,
    // while -2000 leaves no remainder and gives 0.
    if (time < 0) {
        const float r = std::fmod(time, duration);
        return r < 0 ? r + duration : 0;
    }
    return time;
}

void mesh_internal::set_anim(const animation_proxy &anim, int layer)
{
    if (!get() || layer < 0)
        return;
    if (anim.empty()) {
        // Erasing keeps the remaining layers in order, which matters because update_skeleton
        // multiplies their rotations in vector order.
        for (auto it = layers.begin(); it != layers.end(); ++it)
            if (it->layer == layer) {
                layers.erase(it);
                break;
            }
        return;
    }
    anim_layer *l = find_layer(layers, layer);
    if (!l) {
        layers.emplace_back();
        l = &layers.back();
        l->layer = layer;
    }
    // An existing layer is restarted in place and keeps its turn in the blend. The emptied map
    // makes update build a new one; until then update_skeleton skips the layer for every bone.
    l->anim = anim;
    l->time = 0;
    l->version = 0;
    l->bone_map.clear();
}

animation_proxy &mesh_internal::get_anim(int layer)
{
    anim_layer *l = find_layer(layers, layer);
    return l ? l->anim : animation_proxy::get_empty();
}

void mesh_internal::set_anim_time(std::uint32_t time, int layer)
{
    anim_layer *l = find_layer(layers, layer);
    if (!l)
        return;
    if (l->anim.empty() || l->anim->get_duration() == 0) {
        l->time = 0;
        return;
    }
    const animation &a = *l->anim;
    l->time = wrap_layer_time(static_cast<float>(time), static_cast<float>(a.get_duration()), a.loop);
}

std::uint32_t mesh_internal::get_anim_time(int layer) const
{
    for (const anim_layer &l : layers)
        if (l.layer == layer)
            return whole_ms(l.time);
    return 0;
}

void mesh_internal::update(std::uint32_t dt)
{
    // Bone controls without any layer still count, since they alone can move the skeleton.
    if (!get() || (layers.empty() && bone_controls.empty()))
        return;
    const int bones = skeleton.get_bones_count();
    for (anim_layer &l : layers) {
        if (l.anim.empty()) {
            // A caller emptied the handle through get_anim: the layer moves nothing.
            l.time = 0;
            l.bone_map.clear();
            continue;
        }
        const animation &a = *l.anim;
        // Looping, with speed 2, dt 16, time 990 and duration 1000, this gives 1022, which wraps
        // to 22. A negative speed runs backwards through the same wrap.
        const float t = a.speed * static_cast<float>(dt) + l.time;
        l.time = a.get_duration() == 0 ? 0 : wrap_layer_time(t, static_cast<float>(a.get_duration()), a.loop);

        // Also built when the map does not cover the skeleton: a handle that was never
        // reset has version 0, the same as a new layer's.
        if (l.version != a.version || static_cast<int>(l.bone_map.size()) != bones) {
            // Bones are matched by name, so animation and skeleton may order theirs differently.
            // Without key data every entry stays -1 and the layer moves nothing.
            l.bone_map.assign(static_cast<std::size_t>(bones), -1);
            if (const shared_animation *keys = a.get())
                for (int i = 0; i < bones; ++i)
                    l.bone_map[i] = keys->get_bone_idx(skeleton.bones[i].name.c_str());
            l.version = a.version;
        }
        l.full_weight = std::fabs(1 - a.weight) < 0.0001f;
    }
    skeleton_stale = true;
}

void mesh_internal::set_bone_pos(int bone, const zuk_math::vec3 &pos, bool additive)
{
    // A new entry starts with both modes 0, so setting a position leaves the rotation alone. The
    // index is not checked here; update_skeleton only looks up bones the skeleton has.
    bone_control &c = bone_controls[bone];
    c.pos = pos;
    c.pos_mode = additive ? 1 : 2;
    skeleton_stale = true;
}

void mesh_internal::set_bone_rot(int bone, const zuk_math::quat &rot, bool additive)
{
    bone_control &c = bone_controls[bone];
    c.rot = rot;
    c.rot_mode = additive ? 1 : 2;
    skeleton_stale = true;
}

template <typename F> void mesh_internal::for_each_material(F &&f)
{
    if (shared_mesh *payload = get())
        for (material_internal &m : payload->materials)
            f(m);
    for (material_internal &m : own_materials)
        f(m);
}

void mesh_internal::update_skeleton()
{
    if (!skeleton_stale)
        return;
    skeleton_stale = false;
    const int bones = skeleton.get_bones_count();
    for (int i = 0; i < bones; ++i) {
        zuk_math::vec3 offset;
        zuk_math::quat rotation;
        for (const anim_layer &l : layers) {
            if (l.anim.empty() || i >= static_cast<int>(l.bone_map.size()) || l.bone_map[i] == -1)
                continue;
            const animation &a = *l.anim;
            const shared_animation *keys = a.get();
            if (!keys)
                continue;
            // Layer times count from the start of the animation's range, so its first millisecond
            // is added to reach the time the keys use.
            const std::uint32_t time = whole_ms(l.time) + a.first;
            zuk_math::vec3 p = keys->get_bone_pos(l.bone_map[i], time, a.loop);
            zuk_math::quat r = keys->get_bone_rot(l.bone_map[i], time, a.loop);
            if (!l.full_weight) {
                const float w = a.weight;
                // A partial weight shrinks the offset and mixes the rotation linearly with
                // identity (0, 0, 0, 1): at weight 0.25 an r.w of 0.6 becomes 0.15 + 0.75 = 0.9.
                // The mixed quaternion is not normalised here.
                p *= w;
                r = zuk_math::quat(r.x * w, r.y * w, r.z * w, r.w * w + (1 - w));
            }
            offset += p;
            rotation = rotation * r;
        }
        // Controls come after the layers, so mode 2 discards the whole blend and mode 1 adds to
        // its result.
        const auto control = bone_controls.find(i);
        if (control != bone_controls.end()) {
            const bone_control &c = control->second;
            if (c.pos_mode == 1)
                offset += c.pos;
            else if (c.pos_mode == 2)
                offset = c.pos;
            if (c.rot_mode == 1)
                rotation = rotation * c.rot;
            else if (c.rot_mode == 2)
                rotation = c.rot;
        }
        skeleton.bones[i].pose_pos = offset;
        skeleton.bones[i].pose_rot = rotation;
    }
    // The bones' new poses must all be written before this call, and the materials are notified
    // only once it is done.
    skeleton.update();
    for_each_material([this](material_internal &m) { m.invalidate_skeleton(&skeleton); });
}

zuk_math::vec3 mesh_internal::get_bone_pos(int bone)
{
    update_skeleton();
    const zuk_math::vec3 p = skeleton.get_bone_pos(bone);
    // Scale first, then rotate, then translate: a bone at (1, 0, 0) with scale 2, no rotation and
    // the mesh at (5, 0, 0) ends at (7, 0, 0).
    const zuk_math::vec3 scaled(p.x * transform.scale.x, p.y * transform.scale.y, p.z * transform.scale.z);
    return transform.pos + transform.rot.rotate(scaled);
}

zuk_math::quat mesh_internal::get_bone_rot(int bone)
{
    update_skeleton();
    // A bone outside the skeleton yields the rotation of the instance itself, so a rigid mesh
    // still gets a usable answer.
    const bool in_range = bone >= 0 && bone < static_cast<int>(skeleton.world_rotations.size());
    return in_range ? transform.rot * skeleton.world_rotations[bone] : transform.rot;
}

} // namespace zuk_scene
