/*
 * Builds small NDXR, MNT and MOP2 chunks with fixture writers, runs them through the static
 * readers of fhm_mesh, and checks the skeleton, animations, mesh payload and render calls that
 * come out. The order of the readers matters: read_mnt fills the skeleton, read_mop2 takes that
 * skeleton to apply the base pose and fill the animation map, and read_ndxr takes both to build a
 * mesh record. The tests share global render state, the current camera, the texture cache and a
 * loading callback, so they put back what they change. The last test feeds the skeleton and
 * animation readers cut and oversized input.
 */
#include "containers/fhm_mesh.h"

#include "containers/fhm_file.h"
#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/mnt_writer.h"
#include "tests/fixtures/mop2_writer.h"
#include "tests/fixtures/ndxr_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/fixtures/synthetic_model.h"
#include "tests/support/capture_log.h"
#include "tests/support/expect_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using zuk_math::quat;
using zuk_math::vec3;

namespace {

constexpr float eps = 1e-5f;

using test_support::expect_near;

// The reader is built from a bare pointer and length, so callers pass a named string that lives
// for as long as the reader is used.
zuk_memory::memory_reader reader(const std::string &bytes) { return {bytes.data(), bytes.size()}; }

// Both hooks run the base class first and reset the render state second, so a test body starts
// from a clear state whatever the base setup did, and the next test does not inherit this one's.
class fhm_mesh_test : public scene_test::capturing_scene_test {
protected:
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        zuk_render::reset_current_state();
    }
    void TearDown() override
    {
        capturing_scene_test::TearDown();
        zuk_render::reset_current_state();
    }

    // The chunks of the synthetic model's pack, read as the model loader reads them.
    static std::vector<std::string> synthetic_chunks()
    {
        // The checks here are EXPECT and not ASSERT because ASSERT macros return without a value,
        // which does not compile in a function that returns the chunks.
        const auto files = fixtures::synthetic_model_files();
        fhm_file pack;
        EXPECT_TRUE(pack.open(test_support::make_memory_resource(files.at(fixtures::model_id_base("p_kstr") + ".fhm"))));
        std::vector<std::string> chunks;
        for (size_t i = 0; i < pack.chunks.size(); ++i) {
            // The buffer gets the chunk's full size before the read, since read_chunk_data
            // receives only a pointer and has no length to stop at.
            std::string bytes(pack.get_chunk_size(int(i)), '\0');
            EXPECT_TRUE(pack.read_chunk_data(int(i), bytes.data()));
            chunks.push_back(bytes);
        }
        return chunks;
    }
};

// Takes one model through all three readers in the order they depend on each other, then plays its
// animation on the resulting mesh to show that bones, keys and layers line up.
TEST_F(fhm_mesh_test, synthetic_model_skeleton_and_animation_drive_the_scene_mesh)
{
    const std::vector<std::string> chunks = synthetic_chunks();
    ASSERT_EQ(chunks.size(), 3u); // NDXR, MNT, MOP2
    zuk_render::skeleton skeleton;
    fhm_mesh::animation_map animations;
    auto mnt = reader(chunks[1]);
    ASSERT_TRUE(fhm_mesh::read_mnt(mnt, skeleton));
    auto mop2 = reader(chunks[2]);
    ASSERT_TRUE(fhm_mesh::read_mop2(mop2, skeleton, animations));
    ASSERT_EQ(skeleton.get_bones_count(), 2);
    EXPECT_EQ(skeleton.bones[1].name, "wing");
    EXPECT_EQ(skeleton.bones[1].parent, 0);
    expect_near(skeleton.get_bone_original_pos(1), {0, 1, 0}, eps);
    ASSERT_EQ(animations.size(), 1u);
    const zuk_scene::animation &elvl = animations.at("elvl");
    // Three keys spaced 16 ms apart fall at 0, 16 and 32, so the last time is 32.
    EXPECT_EQ(elvl.last, 32u);
    EXPECT_NE(elvl.version, 0u);

    // The model's texture is in the shared cache by id before its meshes load, as the model
    // loader's texture pack puts it there; the mesh reader reports its progress once.
    const std::string nut = fixtures::make_nut(fixtures::synthetic::texture_id, fixtures::dds_red_green_4x4()).blob();
    ASSERT_EQ(renderer::add_shared_texture(nut.data(), nut.size(), 0), fixtures::synthetic::texture_id);
    int progress = 0;
    // The callback is global and holds a reference to a local counter, so it must not stay set
    // after this test returns.
    renderer::loading_callback = [&progress] { ++progress; };

    fhm_mesh::mesh_record record;
    auto ndxr = reader(chunks[0]);
    const bool read = fhm_mesh::read_ndxr(ndxr, skeleton, animations, record);
    // Cleared before the result is asserted: a failing ASSERT_TRUE returns at once and would leave
    // the callback pointing at a dead counter.
    renderer::loading_callback = nullptr;
    ASSERT_TRUE(read);
    EXPECT_EQ(progress, 1);
    const zuk_scene::shared_mesh *payload = record.mesh.get();
    ASSERT_NE(payload, nullptr);
    // The stored box is half the sphere's radius on every axis.
    expect_near(payload->box.origin, {0, 0.5f, 0}, eps);
    expect_near(payload->box.delta, {1, 1, 1}, eps);
    // Both objects are opaque with one texture list: one strip, 4 + 3 + 2 indices.
    ASSERT_EQ(payload->groups.size(), 1u);
    EXPECT_EQ(payload->groups[0].count, 9u);
    EXPECT_EQ(payload->groups[0].type, zuk_render::element_type::triangle_strip);
    ASSERT_EQ(payload->materials.size(), 1u);
    const int diffuse = payload->materials[0].get_texture_idx("diffuse");
    ASSERT_GE(diffuse, 0);
    // Compared by handle, because the material reaches the texture through its own proxy; the
    // check after it rules out two equal but invalid handles.
    EXPECT_EQ(payload->materials[0].textures[size_t(diffuse)].proxy->get_handle(),
              renderer::get_shared_texture(fixtures::synthetic::texture_id).get_handle());
    EXPECT_GE(renderer::get_shared_texture(fixtures::synthetic::texture_id).get_handle(), 0);
    EXPECT_GE(payload->materials[0].get_texture_idx("params"), 0);
    renderer::clear_shared_textures();

    // The wing triangle was stored in its bone's space.
    const test_support::render_call *vertices = api.last("create_vertex_buffer");
    ASSERT_NE(vertices, nullptr);
    // Seven vertices, four of the first object and three of the wing, at 84 bytes each make 588
    // bytes.
    ASSERT_EQ(vertices->data.size(), 7u * 84u);
    const float wing_top[3] = {0, 2, 0};
    // The seventh vertex starts at byte 6 * 84 = 504, and its position is the first three floats,
    // 12 bytes. The comparison is by bytes, so no rounding is tolerated.
    EXPECT_EQ(std::memcmp(vertices->data.data() + 6 * 84, wing_top, 12), 0);

    const fhm_mesh::anim_info &info = record.animation_ids.at(fixtures::synthetic::animation_id);
    EXPECT_EQ(info.id, fixtures::synthetic::animation_id);
    EXPECT_EQ(info.duration, 32.0f);
    // 32 is a power of two, so its inverse 0.03125 is exact in a float and can be compared without
    // a tolerance.
    EXPECT_EQ(info.inv_duration, 1.0f / 32.0f);
    EXPECT_EQ(info.layer, 0);
    ASSERT_EQ(record.mesh.layers.size(), 1u);
    // One entry for each skeleton bone, giving its index in the animation: the root has no track
    // and gets -1, the wing is the animation's bone 0.
    EXPECT_EQ(record.mesh.layers[0].bone_map, (std::vector<int32_t>{-1, 0}));

    // The elevator swings the wing about +X from -45 to +45 degrees.
    const float s = std::sin(0.3926990817f), c = std::cos(0.3926990817f);
    const std::pair<uint32_t, quat> poses[] = {{0, {-s, 0, 0, c}}, {16, {0, 0, 0, 1}}, {32, {s, 0, 0, c}}};
    for (const auto &[time, rotation] : poses) {
        SCOPED_TRACE(time);
        record.mesh.set_anim_time(time, 0);
        // An update by zero rebuilds the pose at the time just set without moving it on.
        record.mesh.update(0);
        expect_near(record.mesh.get_bone_rot(1), rotation, eps);
        // The wing turns about its own origin, so its position stays put at each of the three
        // times.
        expect_near(record.mesh.get_bone_pos(1), {0, 1, 0}, eps);
    }
}

// The transparent object is written first on purpose: draw groups must be reordered, while columns
// of the parameter texture must keep the order of the polygons in the file.
TEST_F(fhm_mesh_test, ranges_get_materials_parameters_and_the_vertex_layout)
{
    fixtures::ndxr_writer w;
    w.sphere(0, 0, 0, 3);
    std::vector<fixtures::ndxr_vertex> tri(3);
    w.object("glass_alpha").polygon(0x1000, tri, {0, 1, 2}, {21});
    // The second polygon has no indices. It adds no group and no vertices, yet still takes a
    // column of the parameter texture.
    w.object("OBJ_O_hull_SHR").polygon(0x1000, tri, {0, 1, 2}, {22}).polygon(0x1000, tri, {}, {});
    const std::string bytes = w.bytes();
    fhm_mesh::mesh_record record;
    auto r = reader(bytes);
    ASSERT_TRUE(fhm_mesh::read_ndxr(r, {}, {}, record));
    const zuk_scene::shared_mesh &payload = *record.mesh.get();

    // Opaque first, then transparent; a transparent range blends.
    ASSERT_EQ(payload.groups.size(), 2u);
    EXPECT_EQ(payload.groups[0].offset, 0u);
    // The opaque hull fills indices 0 to 2, so the transparent group starts at 3 even though its
    // object came first.
    EXPECT_EQ(payload.groups[1].offset, 3u);
    ASSERT_EQ(payload.materials.size(), 2u);
    for (int g = 0; g < 2; ++g) {
        zuk_scene::material_internal m = payload.materials[payload.groups[g].material_idx];
        const auto &pass = m.get_pass(m.get_pass_idx("default"));
        EXPECT_EQ(pass.cull, 1);
        EXPECT_EQ(pass.cull_mode, zuk_render::cull_order::ccw);
        EXPECT_EQ(pass.depth_comp, zuk_render::depth_func::not_greater);
        EXPECT_EQ(pass.blend, g == 1 ? 1 : 0);
        if (g == 1) {
            EXPECT_EQ(pass.blend_src, zuk_render::blend_mode::src_alpha);
            EXPECT_EQ(pass.blend_dst, zuk_render::blend_mode::one_minus_src_alpha);
        }
    }

    // Parameter texture: 3 polygons wide, 5 rows; row 3 the alpha marker, row 4 the lighting.
    ASSERT_EQ(record.params.size(), 15u);
    // A texel's index is row * 3 + column: 9 is row 3, column 0, the glass polygon, and 10 and 11
    // are the two hull polygons. Row 4 starts at 12.
    const std::pair<size_t, zuk_math::vec4> texels[] = {
        {9, {8.0f / 255.0f, 0, 0, 0}}, {10, {-1, 0, 0, 0}}, {11, {-1, 0, 0, 0}},
        {12, {1, 0, 0, 0}},            {13, {0.6f, 0.4f, 0, 0}}, {14, {0.6f, 0.4f, 0, 0}},
    };
    for (const auto &[at, value] : texels) {
        EXPECT_EQ(record.params[at].x, value.x) << at;
        EXPECT_EQ(record.params[at].y, value.y) << at;
    }
    // Rows 0 to 2 are texels 0 to 8; no polygon here was given parameters, so they stay zero.
    for (size_t at = 0; at < 9; ++at)
        EXPECT_EQ(record.params[at].x, 0.0f);
    ASSERT_FALSE(record.params_texture.empty());
    EXPECT_EQ(record.params_texture->get_width(), 3);
    EXPECT_EQ(record.params_texture->get_height(), 5);
    const test_support::render_call *filter = api.last("set_texture_filter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->args, (std::vector<long long>{record.params_texture->get_handle(), 0, 0, 0, 0}));
    // Texture defaults are global, so a filter left changed by the loader would carry over to
    // textures created later.
    EXPECT_EQ(zuk_render::get_texture_defaults().min_filter, 1); // restored

    const zuk_render::vbo &vbo = payload.vertices;
    EXPECT_EQ(vbo.vertex_stride, 84);
    // Two polygons of three vertices each; the one without indices would have made it 9.
    EXPECT_EQ(vbo.vertex_count, 6);
    EXPECT_EQ(vbo.index_size, 2);
    using zuk_render::vertex_atrib_type;
    struct attribute_row {
        const zuk_render::vertex_attribute &got;
        int offset, dimension;
        vertex_atrib_type type;
    };
    // The last attribute starts at 68 and holds four 4-byte floats, so it ends at 84, exactly the
    // stride. Half-float triples take 6 bytes, which leaves 2 bytes of padding before the next
    // offset, as from 28 + 6 = 34 to 36.
    const attribute_row attributes[] = {
        {vbo.layout.position, 0, 3, vertex_atrib_type::float32},
        {vbo.layout.texcoord[0], 12, 3, vertex_atrib_type::float32},
        {vbo.layout.normal, 28, 3, vertex_atrib_type::half_float},
        {vbo.layout.texcoord[1], 36, 3, vertex_atrib_type::half_float},
        {vbo.layout.texcoord[2], 44, 3, vertex_atrib_type::half_float},
        {vbo.layout.texcoord[3], 52, 4, vertex_atrib_type::float32},
        {vbo.layout.texcoord[4], 68, 4, vertex_atrib_type::float32},
    };
    for (const attribute_row &a : attributes) {
        EXPECT_EQ(a.got.offset, a.offset);
        EXPECT_EQ(a.got.dimension, a.dimension);
        EXPECT_EQ(a.got.type, a.type);
    }
    // A dimension of zero marks the attribute as absent from the layout.
    EXPECT_EQ(vbo.layout.color.dimension, 0);
}

// The mesh is moved sideways across the edge of the view and its draw calls are counted, which
// tells the box used for culling apart from the box that get_aabb reports.
TEST_F(fhm_mesh_test, culling_goes_by_the_whole_radius_while_the_stored_box_keeps_half)
{
    // At the origin looking down -Z, a quarter turn wide: at z = -10 it sees x in -10..10.
    zuk_scene::camera eye;
    eye.set_proj(90, 1, 0.1f, 100);
    zuk_scene::set_camera(zuk_scene::camera_proxy(eye));
    fixtures::ndxr_writer w;
    w.sphere(0, 0, 0, 4);
    // The three vertices are left at their defaults; the box under test comes from the sphere
    // given to the writer.
    w.object("OBJ_O_hull").polygon(0x1000, std::vector<fixtures::ndxr_vertex>(3), {0, 1, 2});
    const std::string bytes = w.bytes();
    fhm_mesh::mesh_record record;
    auto r = reader(bytes);
    ASSERT_TRUE(fhm_mesh::read_ndxr(r, {}, {}, record));
    // A box of half extent h at z = -10 meets the right-hand plane while x <= 10 + 2h: at
    // x = 16 the half-radius box (h = 2) would be culled, the sphere's (h = 4) is not.
    const std::pair<float, int> rows[] = {{0, 1}, {16, 1}, {19, 0}};
    for (const auto &[x, draws] : rows) {
        record.mesh.set_pos({x, 0, -10});
        // Calls are cleared for each row, so the count covers only the draw that follows.
        api.clear_calls();
        record.mesh.draw("default");
        EXPECT_EQ(api.count("draw"), draws) << x;
    }
    expect_near(record.mesh.get_aabb().delta, {2, 2, 2}, eps);
    // The camera is global and would otherwise stay in force for later tests, so a default one
    // takes its place.
    zuk_scene::set_camera(zuk_scene::camera_proxy(zuk_scene::camera()));
}

// Checks both halves of the base pose: its local transforms become world-space bind transforms in
// the skeleton, and the keys of other animations become offsets from it.
TEST_F(fhm_mesh_test, base_pose_sets_the_bind_pose_and_animations_move_from_it)
{
    fixtures::mnt_writer mnt;
    mnt.bone("root");
    mnt.bone("child", 0);
    const quat r = quat::from_axis_angle({0, 0, 1}, 1.5707963f);
    // A unit quaternion (0.36 + 0.64 = 1) with negative w, chosen so that the sign of the stored
    // key can be seen to flip.
    const quat turn(0.6f, 0, 0, -0.8f);
    // The turn is multiplied on the right, so inverse(r) * k gives it back unchanged. Multiplying
    // in the other order would yield a turn about another axis and fail the check below.
    const quat k = r * turn;
    fixtures::mop2_writer mop2;
    // The base pose comes last in the table; it is read first all the same.
    mop2.animation("move")
        .rotation(0, {r.x, r.y, r.z, r.w, k.x, k.y, k.z, k.w, r.x, r.y, r.z, r.w})
        .position(1, {0, 3, 0});
    // This animation must leave no entry in the map, and its large offsets must not reach the
    // skeleton.
    mop2.animation("swp1").position(1, {9, 9, 9});
    mop2.animation("basepose").rotation(0, {r.x, r.y, r.z, r.w}).position(0, {1, 0, 0}).position(1, {0, 2, 0});

    const std::string mnt_bytes = mnt.bytes(), mop2_bytes = mop2.bytes();
    zuk_render::skeleton skeleton;
    fhm_mesh::animation_map animations;
    animations["move"] = zuk_scene::animation(); // replaced
    auto a = reader(mnt_bytes);
    auto b = reader(mop2_bytes);
    ASSERT_TRUE(fhm_mesh::read_mnt(a, skeleton));
    ASSERT_TRUE(fhm_mesh::read_mop2(b, skeleton, animations));

    // The child's world position is the root's plus the root's rotation applied to its own.
    expect_near(skeleton.get_bone_original_pos(0), {1, 0, 0}, eps);
    // A quarter turn about +Z takes the child's own (0, 2, 0) to (-2, 0, 0); adding the root's (1,
    // 0, 0) gives (-1, 0, 0).
    expect_near(skeleton.get_bone_original_pos(1), {-1, 0, 0}, eps);
    ASSERT_EQ(skeleton.bind_rotations.size(), 2u);
    // The child has no rotation in the base pose, so its world rotation is just the root's.
    expect_near(skeleton.bind_rotations[1].rot, r, eps);

    // Only "move" remains: the base pose is used up on the skeleton and gets no entry of its own.
    ASSERT_EQ(animations.size(), 1u);
    const zuk_render::animation *move = animations.at("move").get();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->get_duration(), 32u);
    const int root = move->get_bone_idx("root"), child = move->get_bone_idx("child");
    ASSERT_GE(root, 0);
    ASSERT_GE(child, 0);
    const auto &rotations = move->rot_tracks[root];
    ASSERT_EQ(rotations.size(), 3u);
    // A key equal to the base rotation is the identity; a product with negative w is negated.
    expect_near(rotations.at(0).rot, {0, 0, 0, 1}, eps);
    expect_near(rotations.at(16).rot, {-0.6f, 0, 0, 0.8f}, eps);
    expect_near(rotations.at(32).rot, {0, 0, 0, 1}, eps);
    // Positions are relative to the base pose.
    expect_near(move->pos_tracks[child].at(0).pos, {0, 1, 0}, eps);
}

// Covers keys split over blocks, a track kind the reader does not know, and tracks for a bone
// index the skeleton lacks.
TEST_F(fhm_mesh_test, blocks_restart_key_times_and_odd_kinds_read_as_positions)
{
    zuk_render::skeleton skeleton;
    skeleton.add_bone("only", {}, {}, -1);
    fixtures::mop2_writer mop2;
    mop2.animation("basepose").position(1, {4, 4, 4}); // bone 1 is just past the one-bone skeleton
    fixtures::mop2_animation &a = mop2.animation("odd");
    a.list_a = {{0, 0x999}, {1, fixtures::mop2_position}};
    // Each block holds one key list per entry of list_a. Bone 0 gets x = 1, 2, 3 in the first
    // block and 7 in the second; the lists of fives and sixes belong to the missing bone 1.
    a.blocks = {{{1, 0, 0, 2, 0, 0, 3, 0, 0}, {5, 5, 5}}, {{7, 0, 0}, {6, 6, 6}}};
    const std::string bytes = mop2.bytes();
    fhm_mesh::animation_map animations;
    auto r = reader(bytes);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(fhm_mesh::read_mop2(r, skeleton, animations));
    // 0x999 is 2457 in decimal. It is printed once, although the entry has keys in two blocks.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2457\n");
    const zuk_render::animation *odd = animations.at("odd").get();
    // The entry for bone 1 was dropped, so only the bone the skeleton knows is in the animation.
    ASSERT_EQ(odd->get_bones_count(), 1);
    const auto &track = odd->pos_tracks[0];
    // The first block puts keys at 0, 16 and 32; the second block's single key lands on 0 again
    // and replaces 1 with 7, so the count stays at three.
    ASSERT_EQ(track.size(), 3u);
    EXPECT_EQ(track.at(0).pos.x, 7.0f); // block 1 starts again at 0 ms
    EXPECT_EQ(track.at(16).pos.x, 2.0f);
    EXPECT_EQ(track.at(32).pos.x, 3.0f);
}

// Tries every possible cut of both chunks, from nothing to the whole, then counts that claim far
// more than the data holds.
TEST_F(fhm_mesh_test, truncated_and_oversized_skeletons_and_animations_fail_cleanly)
{
    fixtures::mnt_writer mnt;
    mnt.bone("root");
    mnt.bone("child", 0);
    fixtures::mop2_writer mop2;
    mop2.animation("basepose").rotation(0, {0, 0, 0, 1}).position(1, {0, 2, 0});
    mop2.animation("move").rotation(1, {0, 0, 0, 1, 0, 0, 0, 1}).position(0, {1, 1, 1});
    const std::string mnt_bytes = mnt.bytes(), mop2_bytes = mop2.bytes();

    test_support::capture_log log;
    for (size_t cut = 0; cut <= mnt_bytes.size(); ++cut) {
        // The prefix is copied into a buffer of exactly its own length, so a read past the end
        // leaves the allocation instead of quietly finding the rest of the chunk.
        std::vector<char> part(mnt_bytes.begin(), mnt_bytes.begin() + std::ptrdiff_t(cut));
        zuk_memory::memory_reader r(part.data(), part.size());
        zuk_render::skeleton s;
        const bool read = fhm_mesh::read_mnt(r, s);
        EXPECT_LE(s.get_bones_count(), 2);
        if (cut >= 48 && cut < 54) { // the parent table, or room for two names, is missing
            EXPECT_FALSE(read) << cut;
        }
    }
    EXPECT_TRUE(log.contains("mnt: "));

    zuk_render::skeleton full;
    auto m = reader(mnt_bytes);
    ASSERT_TRUE(fhm_mesh::read_mnt(m, full));
    for (size_t cut = 0; cut <= mop2_bytes.size(); ++cut) {
        std::vector<char> part(mop2_bytes.begin(), mop2_bytes.begin() + std::ptrdiff_t(cut));
        zuk_memory::memory_reader r(part.data(), part.size());
        // A fresh copy for each cut, because reading the base pose changes the skeleton and one
        // cut must not affect the next.
        zuk_render::skeleton s = full;
        fhm_mesh::animation_map animations;
        // The result is not checked, since some cuts may still be readable in part. What must hold
        // is that at most "move" is added and the bone count never changes.
        fhm_mesh::read_mop2(r, s, animations);
        EXPECT_LE(animations.size(), 1u);
        EXPECT_EQ(s.get_bones_count(), 2);
    }

    // Counts far beyond the bytes present allocate nothing.
    std::string huge = mnt_bytes;
    const uint32_t many = 0xffffffffu;
    std::memcpy(huge.data() + 12, &many, 4);
    auto h = reader(huge);
    zuk_render::skeleton s;
    EXPECT_FALSE(fhm_mesh::read_mnt(h, s));
    // The count is refused before any bone is added, so the skeleton stays empty.
    EXPECT_EQ(s.get_bones_count(), 0);
    huge = mop2_bytes;
    std::memcpy(huge.data() + 16, &many, 4);
    auto h2 = reader(huge);
    fhm_mesh::animation_map animations;
    EXPECT_FALSE(fhm_mesh::read_mop2(h2, s, animations));
    EXPECT_TRUE(animations.empty());
    EXPECT_TRUE(log.contains("mop2: "));
}

} // namespace
