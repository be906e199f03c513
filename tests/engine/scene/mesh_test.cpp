// Scene meshes on the capturing back end: which groups draw for which pass, frustum
// culling of the whole mesh and of single groups, per-group material copies, and the
// shared payload's life.

#include "engine/math/scalar.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "engine/scene/mesh.h"
#include "engine/scene/shader_binding.h"

#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/engine/scene/mesh_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using mesh_test::drawn_groups;
using mesh_test::triangle_groups;
using zuk_math::aabb;
using zuk_math::quat;
using zuk_math::vec3;
using zuk_scene::material_internal;
using zuk_scene::mesh_internal;
using zuk_scene::shared_mesh;

material_internal with_passes(const std::vector<const char *> &passes)
{
    material_internal m;
    for (const char *p : passes)
        m.add_pass(p);
    return m;
}

class scene_mesh : public scene_test::capturing_scene_test {
protected:
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        if (HasFatalFailure())
            return;
        zuk_render::reset_current_state();
        // At the origin looking down -Z, a quarter turn wide: at z = -10 it sees x and y in -10..10.
        zuk_scene::camera eye;
        eye.set_proj(90, 1, 0.1f, 100);
        zuk_scene::set_camera(zuk_scene::camera_proxy(eye));
        zuk_scene::frustum_culling_enabled = true;
    }
    void TearDown() override
    {
        zuk_scene::frustum_culling_enabled = true;
        zuk_scene::set_camera(zuk_scene::camera_proxy(zuk_scene::camera()));
        capturing_scene_test::TearDown();
        zuk_render::reset_current_state();
    }

    // What drawing one pass draws.
    std::vector<int> draw(mesh_internal &m, const char *pass)
    {
        api.clear_calls();
        m.draw(pass);
        return drawn_groups(api);
    }
};

TEST_F(scene_mesh, draws_the_groups_whose_material_has_the_pass)
{
    // Materials: 0 opaque and shadow, 1 transparent; groups 3 and 4 name none that exists.
    shared_mesh payload = triangle_groups({0, 1, 0, 7, -1});
    payload.materials = {with_passes({"opaque", "shadow"}), with_passes({"transparent"})};
    payload.materials[1].get_pass(0).blend = 1;
    mesh_internal mesh;
    mesh.create(payload);
    ASSERT_TRUE(mesh.init_instance());
    mesh.set_pos({0, 0, -10});

    const struct {
        const char *pass;
        std::vector<int> groups;
    } rows[] = {{"opaque", {0, 2}}, {"shadow", {0, 2}}, {"transparent", {1}}, {"glow", {}}, {"", {}}, {nullptr, {}}};
    for (const auto &row : rows)
        EXPECT_EQ(draw(mesh, row.pass), row.groups) << (row.pass ? row.pass : "null pass");

    // Each draw: the payload's buffers, the group's range, one instance, the pass state;
    // afterwards the buffers, the pass and the skeleton are unbound again.
    draw(mesh, "transparent");
    const test_support::render_call *call = api.last("draw");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->state.vertex_buffer, payload.vertices.vertex_buffer);
    EXPECT_EQ(call->state.index_buffer, payload.vertices.index_buffer);
    EXPECT_EQ(call->state.count, 3);
    EXPECT_EQ(call->state.instances, 1);
    EXPECT_EQ(call->state.blend, 1);
    const zuk_render::render_state &now = zuk_render::get_current_state();
    EXPECT_EQ(now.vertex_buffer, -1);
    EXPECT_EQ(now.index_buffer, -1);
    EXPECT_EQ(now.blend, 0);
    EXPECT_EQ(zuk_scene::get_current_skeleton(), nullptr);
    EXPECT_EQ(zuk_scene::get_current_transform(), &mesh.transform);
    // The model-view places the mesh 10 in front of the camera.
    EXPECT_FLOAT_EQ(call->state.modelview[14], -10);

    const int material_of[] = {0, 1, 0, -1, -1, -1};
    for (int g = -1; g < 6; ++g)
        EXPECT_EQ(mesh.get_material_idx(g), g < 0 ? -1 : material_of[g]) << "group " << g;
    api.clear_calls();
    mesh.draw_group(-1, "opaque");
    mesh.draw_group(5, "opaque");
    EXPECT_TRUE(drawn_groups(api).empty());
}

TEST_F(scene_mesh, a_mesh_outside_the_frustum_draws_nothing)
{
    // Every payload has buffers of its own: the cache removes them with the payload.
    auto payload = [](const aabb &box) {
        shared_mesh p = triangle_groups({0});
        p.materials = {with_passes({"opaque"})};
        p.box = box;
        return p;
    };
    // The model's box lies 30 ahead of its origin (along its -Z).
    const aabb sized({0, 0, -30}, {1, 1, 1});

    const quat half_turn = quat::from_axis_angle({0, 1, 0}, zuk_math::pi);
    const struct {
        const char *name;
        bool sized;
        vec3 pos;
        quat rot;
        vec3 scale;
        bool culling;
        bool draws;
    } rows[] = {
        {"ahead", true, {0, 0, 20}, quat(), {1, 1, 1}, true, true},
        {"turned round, box behind", true, {0, 0, 20}, half_turn, {1, 1, 1}, true, false},
        {"scaled down, box behind", true, {0, 0, 20}, quat(), {0.1f, 0.1f, 0.1f}, true, false},
        {"off to the side", true, {40, 0, 20}, quat(), {1, 1, 1}, true, false},
        {"behind with culling off", true, {0, 0, 20}, half_turn, {1, 1, 1}, false, true},
        {"no box is never culled", false, {0, 0, 500}, quat(), {1, 1, 1}, true, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        mesh_internal mesh;
        mesh.create(payload(row.sized ? sized : aabb()));
        ASSERT_TRUE(mesh.init_instance());
        mesh.set_pos(row.pos);
        mesh.set_rot(row.rot);
        mesh.set_scale(row.scale);
        zuk_scene::frustum_culling_enabled = row.culling;
        EXPECT_EQ(draw(mesh, "opaque"), row.draws ? std::vector<int>{0} : std::vector<int>{});
    }
    zuk_scene::frustum_culling_enabled = true;

    // Moving the mesh boxes it again before the next test.
    mesh_internal mesh;
    mesh.create(payload(sized));
    ASSERT_TRUE(mesh.init_instance());
    mesh.set_pos({0, 0, 20});
    EXPECT_EQ(draw(mesh, "opaque").size(), 1u);
    mesh.set_pos({0, 0, 60});
    EXPECT_TRUE(draw(mesh, "opaque").empty());
    mesh.set_pos({0, 0, 20});
    EXPECT_EQ(draw(mesh, "opaque").size(), 1u);

    // The world box of a rotated, scaled model: half extents follow the turned axes.
    mesh_internal turned;
    turned.create(payload(aabb({1, 0, 0}, {3, 2, 1})));
    ASSERT_TRUE(turned.init_instance());
    turned.set_scale({2, 2, 2});
    turned.set_rot(quat::from_axis_angle({0, 1, 0}, zuk_math::pi / 2));
    turned.set_pos({10, 0, 0});
    const aabb box = turned.get_aabb();
    EXPECT_NEAR(box.delta.x, 2, 1e-4f);
    EXPECT_NEAR(box.delta.y, 4, 1e-4f);
    EXPECT_NEAR(box.delta.z, 6, 1e-4f);
    EXPECT_NEAR(box.origin.x, 10, 1e-4f);
    EXPECT_NEAR(box.origin.z, -2, 1e-4f);
}

TEST_F(scene_mesh, a_group_outside_the_frustum_is_skipped)
{
    // The mesh box straddles the right edge of the view; group 1's own box lies beyond it.
    shared_mesh payload = triangle_groups({0, 0, 0});
    payload.materials = {with_passes({"opaque"})};
    payload.box = aabb({0, 0, 0}, {1, 1, 1});
    payload.groups[0].box = aabb({-0.5f, 0, 0}, {0.2f, 0.2f, 0.2f});
    payload.groups[1].box = aabb({0.8f, 0, 0}, {0.1f, 0.1f, 0.1f});
    mesh_internal mesh;
    mesh.create(payload);
    ASSERT_TRUE(mesh.init_instance());
    mesh.set_pos({10.5f, 0, -10});
    // Group 2 has no box of its own and goes by the mesh's.
    EXPECT_EQ(draw(mesh, "opaque"), (std::vector<int>{0, 2}));
    zuk_scene::frustum_culling_enabled = false;
    EXPECT_EQ(draw(mesh, "opaque"), (std::vector<int>{0, 1, 2}));
}

TEST_F(scene_mesh, modified_materials_are_the_instances_own)
{
    // Group 2 names a material that does not exist.
    shared_mesh payload = triangle_groups({0, 1, 9});
    payload.materials = {with_passes({"opaque"}), with_passes({"opaque"})};
    mesh_internal mesh;
    mesh.create(payload);
    ASSERT_TRUE(mesh.init_instance());
    mesh.set_pos({0, 0, -10});
    mesh_internal other = mesh;

    material_internal &own = mesh.modify_material(1);
    EXPECT_EQ(&mesh.modify_material(1), &own);
    // Every group has an override; only group 1 has a copy of its material.
    EXPECT_EQ(mesh.material_overrides, (std::vector<int>{0, 3, -1}));
    ASSERT_EQ(mesh.own_materials.size(), 3u);
    EXPECT_TRUE(mesh.own_materials[0].passes.empty());
    EXPECT_EQ(own.passes.size(), 1u);
    EXPECT_EQ(mesh.get_material_idx(2), -1);

    own.get_pass(0).depth_comp = zuk_render::depth_func::greater;
    own.add_pass("glow");
    EXPECT_EQ(draw(mesh, "opaque"), (std::vector<int>{0, 1}));
    EXPECT_EQ(api.calls.back().state.depth_comp, zuk_render::depth_func::greater);
    EXPECT_EQ(draw(mesh, "glow"), (std::vector<int>{1}));
    // The other instance still draws the shared material.
    EXPECT_TRUE(draw(other, "glow").empty());
    EXPECT_EQ(draw(other, "opaque"), (std::vector<int>{0, 1}));
    EXPECT_EQ(api.calls.back().state.depth_comp, zuk_render::depth_func::less);

    // A group without a valid material gets an empty copy that it draws once given a pass.
    mesh.modify_material(2).add_pass("opaque");
    EXPECT_EQ(mesh.get_material_idx(2), 4);
    EXPECT_EQ(draw(mesh, "opaque"), (std::vector<int>{0, 1, 2}));

    // Outside the groups: a placeholder that forgets what was written to it.
    mesh.modify_material(3).add_pass("opaque");
    EXPECT_TRUE(mesh.modify_material(-1).passes.empty());
}

TEST_F(scene_mesh, the_payload_lives_while_an_instance_holds_it)
{
    mesh_internal empty;
    EXPECT_FALSE(empty.init_instance());
    EXPECT_EQ(empty.get_groups_count(), 0);
    EXPECT_TRUE(draw(empty, "opaque").empty());
    empty.set_anim(zuk_scene::animation_proxy(zuk_scene::animation()), 0);
    EXPECT_TRUE(empty.layers.empty());

    shared_mesh payload = triangle_groups({0});
    payload.materials = {with_passes({"opaque"})};
    const int buffers = api.alive_count(test_support::capturing_render_api::kind::vertex_buffer);
    {
        auto first = std::make_unique<mesh_internal>();
        first->create(payload);
        ASSERT_TRUE(first->init_instance());
        mesh_internal copy = *first;
        EXPECT_EQ(copy.get_ref().get_ref_count(), 2);
        first.reset();
        EXPECT_TRUE(api.is_alive(payload.vertices.vertex_buffer));
        EXPECT_EQ(draw(copy, "opaque").size(), 1u);
    }
    // The last instance gone, the payload's buffers are removed.
    EXPECT_FALSE(api.is_alive(payload.vertices.vertex_buffer));
    EXPECT_FALSE(api.is_alive(payload.vertices.index_buffer));
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::vertex_buffer), buffers - 1);
}

} // namespace
