// Scene animation handles and mesh animation layers on the capturing back end: layer
// time advance and wrap (huge and negative times included), blending of weighted layers
// and bone controls into the skeleton, bone maps that follow the handle's version, and
// the animated skeleton reaching the shader when a skinned mesh draws.

#include "engine/math/scalar.h"
#include "engine/render/current_state.h"
#include "engine/scene/animation.h"
#include "engine/scene/camera.h"
#include "engine/scene/mesh.h"
#include "engine/scene/shader_internal.h"

#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/engine/scene/mesh_test_support.h"
#include "tests/support/expect_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using zuk_math::quat;
using zuk_math::vec3;
using zuk_scene::animation;
using zuk_scene::animation_proxy;
using zuk_scene::mesh_internal;
using zuk_scene::shared_mesh;

using test_support::expect_near;

constexpr float tolerance = 1e-4f;

const quat yaw90 = quat::from_axis_angle({0, 1, 0}, zuk_math::pi / 2);
const quat roll90 = quat::from_axis_angle({0, 0, 1}, zuk_math::pi / 2);

// A root at the origin and a tip one ahead of it.
zuk_render::skeleton two_bones()
{
    zuk_render::skeleton s;
    s.add_bone("root", {0, 0, 0}, quat(), -1);
    s.add_bone("tip", {0, 0, 1}, quat(), 0);
    return s;
}

// A handle made and reset as the animation reader does.
animation_proxy handle(const zuk_render::animation &keys)
{
    animation a;
    a.create(keys);
    a.reset();
    return animation_proxy(a);
}

// The root moves from (0, 0, 0) to (10, 0, 0) and turns a quarter about Y over 1000 ms.
zuk_render::animation walk()
{
    zuk_render::animation a;
    const int root = a.add_bone("root");
    a.add_bone_pos_frame(root, 0, {0, 0, 0});
    a.add_bone_pos_frame(root, 1000, {10, 0, 0});
    a.add_bone_rot_frame(root, 0, quat());
    a.add_bone_rot_frame(root, 1000, yaw90);
    return a;
}

// The root held 2 up and the tip rolled a quarter, over 1000 ms; also a bone the skeleton lacks.
zuk_render::animation lift()
{
    zuk_render::animation a;
    const int other = a.add_bone("wheel");
    a.add_bone_pos_frame(other, 0, {5, 5, 5});
    const int tip = a.add_bone("tip");
    a.add_bone_rot_frame(tip, 0, roll90);
    a.add_bone_rot_frame(tip, 1000, roll90);
    const int root = a.add_bone("root");
    a.add_bone_pos_frame(root, 0, {0, 2, 0});
    a.add_bone_pos_frame(root, 1000, {0, 2, 0});
    return a;
}

class mesh_animation : public scene_test::capturing_scene_test {
protected:
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        if (HasFatalFailure())
            return;
        zuk_render::reset_current_state();
        zuk_scene::set_camera(zuk_scene::camera_proxy(zuk_scene::camera()));
        shared_mesh payload;
        payload.skeleton = two_bones();
        mesh.create(payload);
        ASSERT_TRUE(mesh.init_instance());
    }
    void TearDown() override
    {
        capturing_scene_test::TearDown();
        zuk_render::reset_current_state();
    }

    mesh_internal mesh;
};

TEST_F(mesh_animation, handles_reset_to_the_whole_animation_under_new_versions)
{
    animation a;
    a.create(walk());
    a.first = 7;
    a.speed = 3;
    a.reset();
    EXPECT_EQ(a.first, 0u);
    EXPECT_EQ(a.last, 1000u);
    EXPECT_EQ(a.get_duration(), 1000u);
    EXPECT_EQ(a.speed, 1);
    EXPECT_EQ(a.weight, 1);
    const std::uint32_t v = a.version;
    a.reset();
    EXPECT_NE(a.version, v);

    animation none;
    none.create(zuk_render::animation());
    none.reset();
    EXPECT_EQ(none.get_duration(), 0u);

    // Copies of a proxy share the handle; a copied handle shares the key frames.
    animation_proxy p(a);
    animation_proxy q = p;
    q->speed = -2;
    EXPECT_EQ(p->speed, -2);
    EXPECT_EQ(a.speed, 1);
    EXPECT_EQ(p->get(), a.get());
    EXPECT_EQ(a.get_ref().get_ref_count(), 2);
}

TEST_F(mesh_animation, layer_time_advances_and_wraps)
{
    const float huge = 4294967296.0f; // the float nearest the largest step
    const struct {
        const char *name;
        bool loop;
        float speed;
        std::uint32_t start;
        std::uint32_t dt;
        float time;
    } rows[] = {
        {"loop past the end", true, 1, 0, 2500, 500},
        {"one-shot past the end", false, 1, 0, 2500, 1000},
        {"loop backwards over the start", true, -1, 100, 300, 800},
        {"one-shot backwards over the start", false, -1, 100, 300, 0},
        {"loop onto a whole number of periods", true, 1, 0, 2000, 1000},
        {"loop backwards onto the start", true, -1, 500, 1500, 0},
        {"loop with the largest step", true, 1, 0, 0xffffffffu, std::fmod(huge, 1000.0f)},
        {"loop backwards with the largest step", true, -1, 0, 0xffffffffu, 1000 - std::fmod(huge, 1000.0f)},
        {"loop at a wild speed", true, 1e30f, 0, 16, std::fmod(1e30f * 16.0f, 1000.0f)},
        {"one-shot with the largest step", false, 1, 0, 0xffffffffu, 1000},
        {"loop with a speed that is not a number", true, std::numeric_limits<float>::quiet_NaN(), 300, 16, 0},
        {"loop with an endless speed", true, std::numeric_limits<float>::infinity(), 300, 16, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        animation_proxy anim = handle(walk());
        anim->loop = row.loop;
        anim->speed = row.speed;
        mesh.set_anim(anim, 2);
        mesh.set_anim_time(row.start, 2);
        mesh.update(row.dt);
        ASSERT_EQ(mesh.layers.size(), 1u);
        EXPECT_NEAR(mesh.layers[0].time, row.time, 1e-3f);
        EXPECT_EQ(mesh.get_anim_time(2), static_cast<std::uint32_t>(row.time));
    }

    // Setting a time: only times past the end wrap, so the full duration stays.
    const struct {
        bool loop;
        std::uint32_t set;
        std::uint32_t time;
    } set_rows[] = {{true, 1000, 1000}, {true, 2500, 500}, {true, 3000, 1000}, {false, 2500, 1000},
                    {true, 0xffffffffu, static_cast<std::uint32_t>(std::fmod(huge, 1000.0f))}};
    for (const auto &row : set_rows) {
        mesh.get_anim(2)->loop = row.loop;
        mesh.set_anim_time(row.set, 2);
        EXPECT_EQ(mesh.get_anim_time(2), row.time) << "set " << row.set << (row.loop ? " looped" : "");
    }

    // An animation without key frames keeps its layers at 0; absent layers are ignored.
    mesh.set_anim(handle(zuk_render::animation()), 2);
    mesh.set_anim_time(500, 2);
    mesh.update(300);
    EXPECT_EQ(mesh.get_anim_time(2), 0u);
    mesh.set_anim_time(500, 9);
    EXPECT_EQ(mesh.get_anim_time(9), 0u);
    EXPECT_TRUE(mesh.get_anim(9).empty());
}

TEST_F(mesh_animation, layers_blend_with_their_weights_and_bone_controls_apply_last)
{
    mesh.set_anim(handle(walk()), 0);
    mesh.set_anim(handle(lift()), 1);
    mesh.update(500);

    // Offsets add up; rotations multiply in layer order.
    expect_near(mesh.skeleton.bones[0].pose_pos, {0, 0, 0}, tolerance); // posed lazily
    expect_near(mesh.get_bone_pos(0), {5, 2, 0}, tolerance);
    const quat yaw45 = quat::from_axis_angle({0, 1, 0}, zuk_math::pi / 4);
    expect_near(mesh.get_bone_rot(0), yaw45, tolerance);
    expect_near(mesh.skeleton.bones[1].pose_rot, roll90, tolerance);
    expect_near(mesh.get_bone_pos(1), vec3(5, 2, 0) + yaw45.rotate({0, 0, 1}), tolerance);

    // Half weight: the offset halves and the rotation leans towards the identity, unnormalised.
    mesh.get_anim(1)->weight = 0.5f;
    mesh.update(0);
    expect_near(mesh.get_bone_pos(0), {5, 1, 0}, tolerance);
    expect_near(mesh.skeleton.bones[1].pose_rot, quat(0, 0, roll90.z * 0.5f, roll90.w * 0.5f + 0.5f), tolerance);

    // Controls: an additive offset, a replacing rotation.
    mesh.set_bone_pos(0, {0, 0, 1}, true);
    mesh.set_bone_rot(1, yaw90, false);
    expect_near(mesh.get_bone_pos(0), {5, 1, 1}, tolerance);
    expect_near(mesh.skeleton.bones[1].pose_rot, yaw90, tolerance);
    mesh.set_bone_rot(0, roll90, true);
    mesh.set_bone_pos(0, {1, 1, 1}, false);
    expect_near(mesh.get_bone_rot(0), yaw45 * roll90, tolerance);
    expect_near(mesh.get_bone_pos(0), {1, 1, 1}, tolerance);

    // Bones are placed by the instance: scale, then rotation, then position.
    mesh.set_pos({100, 0, 0});
    mesh.set_scale({2, 2, 2});
    mesh.set_rot(yaw90);
    expect_near(mesh.get_bone_pos(0), vec3(100, 0, 0) + yaw90.rotate({2, 2, 2}), tolerance);
    expect_near(mesh.get_bone_rot(0), yaw90 * yaw45 * roll90, tolerance);
    expect_near(mesh.get_bone_pos(7), {100, 0, 0}, tolerance);
    expect_near(mesh.get_bone_rot(-1), yaw90, tolerance);
}

TEST_F(mesh_animation, layers_come_and_go_and_bone_maps_follow_the_handle)
{
    // Removing an absent layer changes nothing; removing a present one only it.
    mesh.set_anim(handle(walk()), 0);
    mesh.set_anim(handle(lift()), 4);
    mesh.set_anim(animation_proxy(), 2);
    EXPECT_EQ(mesh.layers.size(), 2u);
    mesh.set_anim(animation_proxy(), 0);
    ASSERT_EQ(mesh.layers.size(), 1u);
    EXPECT_EQ(mesh.layers[0].layer, 4);
    mesh.set_anim(handle(lift()), -1);
    EXPECT_EQ(mesh.layers.size(), 1u);

    // Bone maps go by name: the lift's root is its third bone; the skeleton's tip its second.
    mesh.update(0);
    EXPECT_EQ(mesh.layers[0].bone_map, (std::vector<std::int32_t>{2, 1}));
    expect_near(mesh.get_bone_pos(0), {0, 2, 0}, tolerance);

    // New key frames in the same handle count only after a reset gives a new version.
    animation &h = *mesh.get_anim(4);
    h.create(walk());
    mesh.update(0);
    EXPECT_EQ(mesh.layers[0].bone_map, (std::vector<std::int32_t>{2, 1}));
    h.reset();
    mesh.update(0);
    EXPECT_EQ(mesh.layers[0].bone_map, (std::vector<std::int32_t>{0, -1}));
    // The tip has nothing in the walk: it rests.
    expect_near(mesh.get_bone_rot(1), quat(), tolerance);

    // A handle never reset still plays.
    animation raw;
    raw.create(walk());
    raw.last = 1000;
    mesh.set_anim(animation_proxy(raw), 4);
    mesh.update(250);
    expect_near(mesh.get_bone_pos(0), {2.5f, 0, 0}, tolerance);
}

TEST_F(mesh_animation, a_skinned_draw_uploads_the_animated_skeleton)
{
    files.add("skin.nsh", "@all\nuniform vec3 bones[2];\n"
                          "@vertex\nvoid main(){gl_Position=gl_Vertex;}\n"
                          "@fragment\nvoid main(){gl_FragColor=vec4(1.0);}\n"
                          "@predefined bones \"zuk bones pos\"\n");
    zuk_scene::shader_internal skin("skin.nsh");
    ASSERT_FALSE(skin.empty());
    shared_mesh payload = mesh_test::triangle_groups({0});
    payload.skeleton = two_bones();
    payload.materials.resize(1);
    payload.materials[0].get_pass(payload.materials[0].add_pass("opaque")).set_shader(skin);
    mesh_internal skinned;
    skinned.create(payload);
    ASSERT_TRUE(skinned.init_instance());
    skinned.set_anim(handle(walk()), 0);

    const struct {
        std::uint32_t dt;
        float root_x;
    } steps[] = {{0, 0}, {250, 2.5f}, {500, 7.5f}};
    for (const auto &step : steps) {
        skinned.update(step.dt);
        skinned.draw("opaque");
        const std::vector<float> bones = last_upload(skin, "bones");
        ASSERT_EQ(bones.size(), 6u);
        EXPECT_NEAR(bones[0], step.root_x, 1e-4f);
        EXPECT_NEAR(bones[3], step.root_x + std::sin(step.root_x / 10 * zuk_math::pi / 2), 1e-4f) << "the tip turns";
    }
    EXPECT_EQ(uploads(skin, "bones").size(), 3u);
    // Drawn again unchanged, the bones are not sent again.
    skinned.draw("opaque");
    EXPECT_EQ(uploads(skin, "bones").size(), 3u);
}

} // namespace
