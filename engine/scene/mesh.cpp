// Scene mesh: instance set-up, placement, world boxes, culling, drawing by pass and
// per-group materials. Animation and the posed skeleton are in mesh_animation.cpp.

#include "engine/scene/mesh.h"

#include "engine/scene/shader_binding.h"

#include <algorithm>
#include <cmath>

namespace zuk_scene {

// When off, draws skip both the tests and the world box updates they need.
bool frustum_culling_enabled = true;

namespace {

// Boxes of (almost) no size are never culled.
bool is_valid_box(const zuk_math::aabb &box) { return box.delta.length_sq() > 0.0001f; }

// The world box of a model-space box under a placement: scale, then rotation, then position.
zuk_math::aabb place_box(const zuk_math::aabb &box, const transform &t)
{
    const zuk_math::vec3 h(box.delta.x * t.scale.x, box.delta.y * t.scale.y, box.delta.z * t.scale.z);
    // The other four corners are the negatives of these.
    const zuk_math::vec3 corners[4] = {{h.x, h.y, h.z}, {h.x, -h.y, h.z}, {h.x, h.y, -h.z}, {h.x, -h.y, -h.z}};
    zuk_math::aabb placed;
    // The largest absolute reach on each axis is the new half size: (2, 1, 1) turned 90 degrees
    // about y gives (1, 1, 2). Absolute values also cover mirrored scales.
    for (const zuk_math::vec3 &corner : corners) {
        const zuk_math::vec3 r = t.rot.rotate(corner);
        placed.delta.x = std::max(placed.delta.x, std::fabs(r.x));
        placed.delta.y = std::max(placed.delta.y, std::fabs(r.y));
        placed.delta.z = std::max(placed.delta.z, std::fabs(r.z));
    }
    // The centre may lie away from the model's origin, so it is scaled and turned too before the
    // position is added.
    const zuk_math::vec3 origin(box.origin.x * t.scale.x, box.origin.y * t.scale.y, box.origin.z * t.scale.z);
    placed.origin = t.pos + t.rot.rotate(origin);
    return placed;
}

bool in_frustum(const zuk_math::aabb &box) { return get_camera().get_frustum().test_intersect(box); }

} // namespace

bool shared_mesh::release()
{
    box = zuk_math::aabb();
    cull_box = zuk_math::aabb();
    vertices.release();
    groups.clear();
    materials.clear();
    skeleton = zuk_render::skeleton();
    return true;
}

bool mesh_internal::init_instance()
{
    const shared_mesh *payload = get();
    if (!payload)
        return false;
    own_materials.clear();
    material_overrides.clear();
    layers.clear();
    // Each instance poses a skeleton of its own, copied from the shared one.
    skeleton = payload->skeleton;
    bone_controls.clear();
    // The skeleton's contents changed while its address did not, and shaders recognise bones by
    // address, so they must be told.
    for (material_internal &m : get()->materials)
        m.invalidate_skeleton(&skeleton);
    box_stale = true;
    mesh_box_valid = is_valid_box(payload->box) || is_valid_box(payload->cull_box);
    group_boxes.assign(payload->groups.size(), group_box());
    for (std::size_t i = 0; i < payload->groups.size(); ++i)
        group_boxes[i].valid = is_valid_box(payload->groups[i].box);
    return true;
}

void mesh_internal::set_pos(const zuk_math::vec3 &p)
{
    transform.pos = p;
    // Only marks the boxes; update_aabb() places them when they are next needed, so several moves
    // in a row cost one update.
    box_stale = true;
}

void mesh_internal::set_rot(const zuk_math::quat &q)
{
    transform.rot = q;
    box_stale = true;
}

void mesh_internal::set_scale(const zuk_math::vec3 &s)
{
    transform.scale = s;
    box_stale = true;
}

void mesh_internal::update_aabb()
{
    const shared_mesh *payload = get();
    if (!payload || !box_stale)
        return;
    box_stale = false;
    world_box = place_box(payload->box, transform);
    // A mesh without a usable cull box is culled by its ordinary box.
    world_cull_box = is_valid_box(payload->cull_box) ? place_box(payload->cull_box, transform) : world_box;
    // A group without a usable box is left out here; draw_group() falls back to the mesh's cull
    // box for it.
    for (std::size_t i = 0; i < group_boxes.size() && i < payload->groups.size(); ++i)
        if (group_boxes[i].valid)
            group_boxes[i].box = place_box(payload->groups[i].box, transform);
}

const zuk_math::aabb &mesh_internal::get_aabb()
{
    update_aabb();
    return world_box;
}

void mesh_internal::draw(const char *pass)
{
    if (!pass)
        return;
    // One test here can drop the whole mesh; a mesh with no usable box of its own is left to the
    // group tests.
    if (frustum_culling_enabled && mesh_box_valid) {
        update_aabb();
        if (!in_frustum(world_cull_box))
            return;
    }
    const int count = get_groups_count();
    for (int i = 0; i < count; ++i)
        draw_group(i, pass);
}

void mesh_internal::draw_group(int idx, const char *pass)
{
    if (!pass || idx < 0 || idx >= get_groups_count())
        return;
    material_internal *material = resolve_material(get_material_idx(idx));
    if (!material || material->get_pass_idx(pass) < 0)
        return;
    // Tested again because callers may draw single groups without going through draw().
    if (frustum_culling_enabled) {
        update_aabb();
        const bool group_valid = idx < static_cast<int>(group_boxes.size()) && group_boxes[idx].valid;
        if (group_valid) {
            if (!in_frustum(group_boxes[idx].box))
                return;
        } else if (mesh_box_valid && !in_frustum(world_cull_box)) {
            return;
        }
    }

    // Comes after the culling, so hidden groups cost no posing. Transform and skeleton must be
    // current before material->set(), which uploads the bones to the shader.
    update_skeleton();
    transform.set();
    set_current_skeleton(&skeleton);
    material->set(pass);
    const shared_mesh::group &g = get()->groups[idx];
    get()->vertices.bind();
    // Ranges beyond what an int holds come out negative and are refused by the draw.
    zuk_render::vbo::draw(static_cast<int>(g.offset), static_cast<int>(g.count), g.type, 1);
    zuk_render::vbo::unbind();
    material->unset();
    // Keeps a later draw without bones from picking up this mesh's skeleton.
    set_current_skeleton(nullptr);
}

int mesh_internal::get_groups_count() const
{
    const shared_mesh *payload = get();
    return payload ? static_cast<int>(payload->groups.size()) : 0;
}

int mesh_internal::get_material_idx(int idx) const
{
    const shared_mesh *payload = get();
    if (!payload || idx < 0)
        return -1;
    // Empty until modify_material() first fills it for all groups; from then on it answers instead
    // of the payload.
    if (idx < static_cast<int>(material_overrides.size()))
        return material_overrides[idx];
    if (idx >= static_cast<int>(payload->groups.size()))
        return -1;
    const int m = payload->groups[idx].material_idx;
    return m >= 0 && m < static_cast<int>(payload->materials.size()) ? m : -1;
}

material_internal *mesh_internal::resolve_material(int material_idx)
{
    shared_mesh *payload = get();
    if (!payload || material_idx < 0)
        return nullptr;
    const int shared_count = static_cast<int>(payload->materials.size());
    // Indexes run through the shared materials first and then this instance's copies: with 3
    // shared, index 4 is own_materials[1].
    if (material_idx < shared_count)
        return &payload->materials[material_idx];
    const int own = material_idx - shared_count;
    return own < static_cast<int>(own_materials.size()) ? &own_materials[own] : nullptr;
}

material_internal &mesh_internal::modify_material(int idx)
{
    shared_mesh *payload = get();
    const int groups = get_groups_count();
    if (!payload || idx < 0 || idx >= groups) {
        static material_internal placeholder;
        // Reset on each call with a bad index; changes made to it reach no mesh.
        placeholder = material_internal();
        return placeholder;
    }
    const int shared_count = static_cast<int>(payload->materials.size());
    if (material_overrides.size() != static_cast<std::size_t>(groups)) {
        // A group whose own index names no shared material keeps none (-1) rather than
        // an index that would later be read as someone's own copy.
        material_overrides.resize(static_cast<std::size_t>(groups));
        for (int i = 0; i < groups; ++i) {
            const int m = payload->groups[i].material_idx;
            material_overrides[i] = m >= 0 && m < shared_count ? m : -1;
        }
        // One entry per group, so a group's copy sits at the group's own index and later calls for
        // other groups do not move it.
        own_materials.assign(static_cast<std::size_t>(groups), material_internal());
    }
    if (material_overrides[idx] >= shared_count)
        return own_materials[idx];
    // With 3 shared materials, group 1 gets index 3 + 1 = 4; a second call sees 4 >= 3 and returns
    // the same copy.
    material_overrides[idx] = shared_count + idx;
    const int m = payload->groups[idx].material_idx;
    // The copy starts from the payload's material; without a valid index it stays an empty one.
    if (m >= 0 && m < shared_count)
        own_materials[idx] = payload->materials[m];
    return own_materials[idx];
}

} // namespace zuk_scene
