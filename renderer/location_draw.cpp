// Drawing a location: map parts, trees, land, sky and sun in that order, the land's three
// levels of detail, and the per-frame refresh of the tree atlas.

#include "renderer/location.h"

#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/transform.h"
#include "engine/render/vbo.h"
#include "engine/scene/camera.h"
#include "renderer/map_fhm.h"

#include <cmath>

namespace renderer {
namespace {

// True only when the box and the frustum don't intersect, so a box that is partly in view is still
// drawn.
bool outside(const zuk_math::frustum &frustum, const zuk_math::vec3 &centre, const zuk_math::vec3 &half_extent)
{
    return !frustum.test_intersect(zuk_math::aabb(centre, half_extent));
}

// Rotation by yaw about y after pitch about x, without roll.
zuk_math::quat yaw_pitch(float pitch, float yaw)
{
    // The product of the yaw and pitch quaternions written out, in x, y, z, w order with angles in
    // radians. Pitch 0 and a yaw of 90 degrees give about (0, 0.707, 0, 0.707).
    const float a = pitch / 2, b = yaw / 2;
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    return {sa * cb, ca * sb, -sa * sb, ca * cb};
}

zuk_scene::texture_internal *tree_atlas(location_terrain &terrain)
{
    const int idx = terrain.trees_material.get_texture_idx("diffuse");
    if (idx < 0)
        return nullptr;
    zuk_scene::texture_proxy &holder = terrain.trees_material.textures[static_cast<std::size_t>(idx)].proxy;
    return holder.empty() ? nullptr : holder.get();
}

// Shows a tree model from straight ahead in a square 0.8 units wide centred 0.4 above its
// base; turned each frame to the scene camera's yaw and pitch.
zuk_scene::camera_proxy &atlas_camera()
{
    // Built once, on the first call; afterwards update_trees() changes only its rotation.
    static zuk_scene::camera_proxy camera = [] {
        zuk_scene::camera_proxy made{zuk_scene::camera()};
        zuk_math::mat4 projection;
        // The depth range also reaches 0.4 to either side of the camera's position, so a model
        // standing around that point is not cut off at the camera.
        projection.ortho(-0.4f, 0.4f, -0.4f, 0.4f, -0.4f, 0.4f);
        made->set_proj(projection);
        made->set_pos({0, 0.4f, 0});
        return made;
    }();
    return camera;
}

} // namespace

// For a box at the origin with half extents of 10 and a point at (30, 0, 0), the axes give 20, -10
// and -10, so the measure is 400 + 100 + 100 = 600, not the true squared distance of 400. The
// limits in the header are tuned to this measure, so the two belong together.
float land_distance_measure(const zuk_math::vec3 &centre, const zuk_math::vec3 &half_extent,
                            const zuk_math::vec3 &point)
{
    const float dx = std::fabs(centre.x - point.x) - half_extent.x;
    const float dy = std::fabs(centre.y - point.y) - half_extent.y;
    const float dz = std::fabs(centre.z - point.z) - half_extent.z;
    return dx * dx + dy * dy + dz * dz;
}

land_patch::detail land_detail(const land_patch &patch, float d)
{
    // A patch without a half range stays at full detail at any distance. The limits are squares:
    // 6.4e7 is 8000 squared and 2.56e8 is 16000 squared. A measure exactly on a limit takes the
    // coarser range.
    if (patch.ranges[land_patch::half].count == 0 || d < half_detail_measure)
        return land_patch::full;
    return d < lowest_detail_measure ? land_patch::half : land_patch::lowest;
}

void location::draw()
{
    // The transparent parts have to follow the opaque parts, trees and land, because they blend
    // with what is already in the frame.
    draw_map_parts_opaque(terrain);
    draw_trees();
    draw_land();
    draw_map_parts_transparent(terrain);
    sky_dome.draw();
    sun_disc.draw();
}

void location::draw_land()
{
    if (terrain.land_quads.empty())
        return;
    zuk_scene::camera &camera = zuk_scene::get_camera();
    const zuk_math::frustum &frustum = camera.get_frustum();
    const zuk_math::vec3 eye = camera.get_pos();
    zuk_render::render_state &state = zuk_render::get_current_state();

    // The boxes are tested against the camera as they are, so the vertices must be drawn without a
    // transform to match them.
    zuk_scene::transform::get_identity().set();
    terrain.land_material.set("default");
    terrain.land.bind();
    for (land_quad &quad : terrain.land_quads) {
        // One test on the quad rejects all its patches at once; only quads in view go on to a test
        // per patch.
        if (outside(frustum, quad.box_centre, quad.box_half_extent))
            continue;
        // Measured from the quad's box, not the patch's, so all patches of a quad are judged by
        // the same distance.
        const float d = land_distance_measure(quad.box_centre, quad.box_half_extent, eye);
        for (land_patch &patch : quad.patches) {
            if (outside(frustum, patch.box_centre, patch.box_half_extent))
                continue;
            // Bound after the material is set, so that the patch's own texture is the one in slot
            // 0 when it draws.
            patch.texture.set(0);
            const index_range &range = patch.ranges[land_detail(patch, d)];
            zuk_render::vbo::draw(static_cast<int>(range.first), static_cast<int>(range.count),
                                  zuk_render::element_type::triangles, 1);
            // Clears the slot in the tracked state, so the patch's texture doesn't linger there
            // after its draw.
            state.textures[0] = -1;
        }
    }
    zuk_render::vbo::unbind();
    terrain.land_material.unset();
}

void location::draw_trees()
{
    // The holders come with the land build.
    if (terrain.up.empty() || terrain.right.empty())
        return;
    zuk_scene::camera &camera = zuk_scene::get_camera();
    const zuk_math::frustum &frustum = camera.get_frustum();
    const zuk_math::vec3 eye = camera.get_pos();

    zuk_scene::transform::get_identity().set();
    // Roll is left out, so the right axis stays horizontal even when the camera banks. The angles
    // are negated here but not in update_trees(), where they turn a camera instead of the
    // billboard axes; the two signs have to be changed together.
    const zuk_math::vec3 euler = camera.get_rot().get_euler();
    const zuk_math::quat q = yaw_pitch(-euler.x, -euler.y);
    *terrain.up = zuk_math::vec4(q.rotate({0, 1, 0}), static_cast<float>(terrain.tree_kind_count));
    *terrain.right = zuk_math::vec4(q.rotate({1, 0, 0}), 0);

    terrain.trees_material.set("default");
    terrain.trees.bind();
    for (const land_quad &quad : terrain.land_quads) {
        if (quad.tree_index_count == 0 || outside(frustum, quad.box_centre, quad.box_half_extent))
            continue;
        // The limit of 4.9e7 is 7000 squared and applies to the whole quad: its trees are one
        // index range, drawn or skipped together.
        if (land_distance_measure(quad.box_centre, quad.box_half_extent, eye) > tree_draw_measure)
            continue;
        zuk_render::vbo::draw(static_cast<int>(quad.first_tree_index), static_cast<int>(quad.tree_index_count),
                              zuk_render::element_type::triangles, 1);
    }
    zuk_render::vbo::unbind();
    terrain.trees_material.unset();
}

void location::update_trees()
{
    zuk_scene::texture_internal *atlas = tree_atlas(terrain);
    // The height is the divisor for the tile count below, so zero has to be ruled out here.
    if (!atlas || atlas->get_height() <= 0)
        return;
    // Without attachments binding would draw into the window.
    if (tree_target.target < 0 && !tree_target.changed)
        return;
    const int width = atlas->get_width(), height = atlas->get_height();

    const zuk_math::vec3 euler = zuk_scene::get_camera().get_rot().get_euler();
    zuk_scene::camera_proxy &camera = atlas_camera();
    camera->set_rot(yaw_pitch(euler.x, euler.y));

    // The projection is saved apart from the camera because both are replaced below, and the one
    // in use need not be the camera's own.
    const zuk_scene::camera_proxy previous = zuk_scene::get_camera_proxy();
    const zuk_math::mat4 previous_projection = zuk_render::transform::get().projection;
    zuk_scene::set_camera(camera);
    zuk_render::transform::set_projection_matrix(camera->get_proj_matrix());

    zuk_render::render_state &state = zuk_render::get_current_state();
    // A copy, taken before bind(), because everything below edits the live viewport in place.
    const zuk_render::viewport_state saved = state.viewport;
    tree_target.bind();
    zuk_render::viewport_state &viewport = state.viewport;
    viewport.x = viewport.y = 0;
    viewport.width = width;
    viewport.height = height;
    // With a scissor left on from earlier drawing, the clear would reach only part of the atlas.
    viewport.scissor_enabled = 0;
    // Transparent, so that the billboards show only the trees.
    for (float &c : viewport.clear_color)
        c = 0;
    viewport.clear_depth = 1;
    zuk_render::render_api_interface *api = zuk_render::get_render_api();
    api->clear(viewport, true, true, false);

    // The atlas is a single row of square tiles as wide as it is high: 1024 x 256 holds 4, and
    // tile 2 starts at x = 512. The scissor matches the tile so that a model can't spill into its
    // neighbour.
    for (int i = 0; i < width / height; ++i) {
        viewport.x = viewport.scissor_x = i * height;
        viewport.y = viewport.scissor_y = 0;
        viewport.width = viewport.scissor_width = height;
        viewport.height = viewport.scissor_height = height;
        viewport.scissor_enabled = 1;
        // Tiles without a model stay transparent from the clear, and models beyond the last tile
        // are not drawn.
        if (static_cast<std::size_t>(i) < tree_models.meshes.size()) {
            zuk_scene::mesh_internal &model = tree_models.meshes[static_cast<std::size_t>(i)].mesh;
            model.set_pos(tree_models.position);
            model.set_rot(tree_models.rotation);
            model.draw("default");
        }
    }

    // Checked again because a target with a negative index is let through at the top when its
    // attachments have changed.
    if (viewport.target >= 0)
        api->resolve_target(viewport.target);
    state.viewport = saved;
    // The scissor and target are not put back as they were: both end up off, so a caller drawing
    // into a target of its own has to bind it again afterwards.
    state.viewport.scissor_enabled = 0;
    state.viewport.target = -1;
    zuk_scene::set_camera(previous);
    zuk_render::transform::set_projection_matrix(previous_projection);
}

} // namespace renderer
