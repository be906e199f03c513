#include "engine/render/skeleton.h"
#include "tests/support/expect_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zuk_math::quat;
using zuk_math::vec3;
using zuk_render::skeleton;

using test_support::expect_near;

constexpr float tolerance = 1e-5f;

const float half = std::sqrt(0.5f);
const quat yaw90(0, half, 0, half); // +90 degrees about Y: (0, 0, 1) -> (1, 0, 0)

TEST(skeleton, parents_must_exist_and_negative_parents_make_roots)
{
    skeleton s;
    EXPECT_EQ(s.add_bone("root", {0, 1, 0}, {}, -1), 0);
    EXPECT_EQ(s.add_bone("self", {0, 2, 0}, {}, 1), -1); // parent index equals the bone count
    EXPECT_EQ(s.add_bone(nullptr, {0, 2, 0}, {}, 0), -1);
    EXPECT_EQ(s.get_bones_count(), 1);
    EXPECT_EQ(s.world_positions.size(), 1u);
    EXPECT_EQ(s.get_bone_idx("self"), -1);

    EXPECT_EQ(s.add_bone("other_root", {5, 0, 0}, {}, -7), 1);
    EXPECT_EQ(s.bones[1].parent, -1);
    expect_near(s.get_bone_pos(1), {5, 0, 0}, tolerance, "served root");
    expect_near(s.get_bone_pos(-1), {}, tolerance, "index -1");
    expect_near(s.get_bone_original_pos(2), {}, tolerance, "index past the end");
    EXPECT_EQ(s.get_bone_idx(nullptr), -1);
}

TEST(skeleton, unrotated_bones_keep_no_bind_rotations)
{
    skeleton s;
    s.add_bone("a", {0, 0, 0}, {}, -1);
    s.add_bone("b", {0, 0, 2}, {0.01f, 0, 0, 1}, 0); // 0.0001 is below the limit
    s.add_bone("c", {0, 1, 2}, {}, 1);
    EXPECT_TRUE(s.bind_rotations.empty());

    // World rotation is the parent's world rotation times the pose rotation.
    s.bones[0].pose_rot = yaw90;
    s.update();
    EXPECT_EQ(s.world_rotations[1], s.world_rotations[0] * quat());
    expect_near(s.get_bone_pos(1), {2, 0, 0}, tolerance, "child turned with the root");
    expect_near(s.get_bone_pos(2), {2, 1, 0}, tolerance, "grandchild");

    // A pose position moves the bone and its children.
    s.bones[1].pose_pos = {0, 3, 0};
    s.update();
    expect_near(s.get_bone_pos(2), {2, 4, 0}, tolerance, "after a pose offset");
}

TEST(skeleton, first_rotated_bone_creates_identities_for_earlier_ones)
{
    skeleton s;
    for (int i = 0; i < 3; ++i)
        s.add_bone("plain", {0, float(i), 0}, {}, i - 1);
    EXPECT_TRUE(s.bind_rotations.empty());
    EXPECT_EQ(s.add_bone("turned", {0, 3, 1}, yaw90, 2), 3);
    ASSERT_EQ(s.bind_rotations.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.bind_rotations[i].rot, quat());
        EXPECT_EQ(s.bind_rotations[i].relative, quat());
    }
    EXPECT_EQ(s.get_bone_idx("plain"), 0); // the first of a repeated name

    // A child of the turned bone: its offset is kept in the parent's bind frame, so
    // with all poses at their defaults every bone sits at its bind position.
    EXPECT_EQ(s.add_bone("tip", {1, 3, 1}, yaw90, 3), 4);
    s.update();
    for (int i = 0; i < s.get_bones_count(); ++i)
        expect_near(s.get_bone_pos(i), s.get_bone_original_pos(i), tolerance, s.bones[i].name.c_str());
    expect_near(s.bones[4].offset, {0, 0, 1}, tolerance, "offset in the parent's bind frame");

    // Posing the turned bone by another 90 degrees swings the tip about it.
    s.bones[3].pose_rot = yaw90;
    s.update();
    expect_near(s.get_bone_pos(4), {0, 3, 0}, tolerance, "tip after the pose");
}

TEST(skeleton, is_a_value)
{
    skeleton a;
    a.add_bone("root", {1, 2, 3}, yaw90, -1);
    skeleton b = a;
    b.bones[0].pose_pos = {1, 0, 0};
    b.update();
    expect_near(a.get_bone_pos(0), {1, 2, 3}, tolerance, "original");
    expect_near(b.get_bone_pos(0), {2, 2, 3}, tolerance, "copy");
}

} // namespace
