// Whole models: packs read into meshes with shared or per-mesh skeletons and animations, model
// ids resolved to their folders, and the queries the game makes of a model.

#include "containers/fhm_mesh.h"

#include "containers/paint_data.h"
#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/mate_writer.h"
#include "tests/fixtures/mnt_writer.h"
#include "tests/fixtures/mop2_writer.h"
#include "tests/fixtures/ndxr_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/fixtures/synthetic_model.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using zuk_math::quat;
using zuk_math::vec3;

namespace {

constexpr float eps = 1e-5f;

// Compares each component on its own, so a failure names the axis that is off.
void expect_vec3(const vec3 &got, const vec3 &want)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// Remembers every name the loader asks for, in order.
class recording_provider : public test_support::memory_provider {
public:
    // The name is noted before the lookup, so requests for resources that do not exist are
    // recorded too. A null name is written as "NULL", as appending a null pointer to a string is
    // undefined.
    zuk_resources::resource_data *access(const char *name) override
    {
        asked.push_back(std::string("access ") + (name ? name : "NULL"));
        return memory_provider::access(name);
    }
    bool has(const char *name) override
    {
        asked.push_back(std::string("has ") + (name ? name : "NULL"));
        return memory_provider::has(name);
    }
    std::vector<std::string> asked;
};

// One object with a single triangle whose corner and bounding sphere centre sit at x. Different
// values of x give the meshes of one pack different contents.
std::string small_mesh(float x)
{
    fixtures::ndxr_writer w;
    w.sphere(x, 0, 0, 1);
    fixtures::ndxr_vertex v[3];
    v[0].position = {x, 0, 0};
    v[1].position = {x + 1, 0, 0};
    v[2].position = {x, 1, 0};
    w.object("OBJ_O_part", 0).polygon(0x1000, {v[0], v[1], v[2]}, {0, 1, 2});
    return w.bytes();
}

// The child is bone 1 with the root, bone 0, as its parent; tests tell skeletons apart by the
// child's name.
std::string skeleton_chunk(const std::string &child)
{
    fixtures::mnt_writer w;
    w.bone("root");
    w.bone(child, 0);
    return w.bytes();
}

// A base pose with the child at (0, y, 0), and an animation `name` of `keys` keys.
std::string animation_chunk(float y, const std::string &name, int keys = 3)
{
    fixtures::mop2_writer w;
    w.animation("basepose").position(0, {0, 0, 0}).position(1, {0, y, 0});
    // Four floats per key, each key the identity rotation, so the child never moves. The default
    // three keys give a duration of (3 - 1) * 16 = 32 ms.
    fixtures::mop2_keys still;
    for (int i = 0; i < keys; ++i)
        still.insert(still.end(), {0, 0, 0, 1});
    w.animation(name).rotation(1, still);
    return w.bytes();
}

// Chunks are written in the order given. That order matters, because the loader pairs skeletons
// and animations with meshes by their position in the pack.
std::string pack_of(const std::vector<std::string> &chunks)
{
    fixtures::fhm_writer w;
    for (const std::string &c : chunks)
        w.root().chunk(c);
    return w.bytes();
}

// Packs four characters with the first in the top byte: "gunc" becomes 0x67756e63. The array type
// accepts only four-letter literals plus the terminator, and the uint8_t casts keep a negative
// char from spreading its sign over the higher bytes.
uint32_t id_of(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

// The texture cache and its default textures are emptied after each test, so no later
// test meets handles of this test's back end.
class fhm_model_test : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        // Set after the base setup, so that the recording provider is the one in force when the
        // test body runs.
        zuk_resources::set_resources_provider(&recorded);
        zuk_render::reset_current_state();
    }
    void TearDown() override
    {
        // The model is emptied before the base is torn down. As a member it would otherwise be
        // destroyed only after TearDown, and release its meshes and textures then.
        model = fhm_mesh();
        fhm_mesh::get_invalid_mesh();
        served_textures_test::TearDown();
        zuk_render::reset_current_state();
    }

    void add_synthetic(const std::string &id)
    {
        for (const auto &[name, bytes] : fixtures::synthetic_model_files(id))
            recorded.add(name, bytes);
    }

    // Declared before the model, so it is destroyed after it.
    recording_provider recorded;
    fhm_mesh model;
};

// Loads the model by nothing but its id, which covers building the path, the texture pack, the
// list file and the pack that the list names.
TEST_F(fhm_model_test, the_synthetic_model_loads_by_id_with_its_texture_bones_and_animation)
{
    add_synthetic("p_kstr");
    ASSERT_TRUE(model.load_by_id("p_kstr"));
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_NE(renderer::find_shared_texture(fixtures::synthetic::texture_id), renderer::shared_textures.end());
    EXPECT_EQ(model.get_bones_count(), 2);
    // A prefix is enough to find a bone: "wi" finds "wing".
    EXPECT_EQ(model.get_bone_idx("wi"), 1);
    const fhm_mesh::mesh_record &record = model.meshes[0];
    ASSERT_NE(record.mesh.get(), nullptr);
    EXPECT_EQ(record.animation_ids.count(fixtures::synthetic::animation_id), 1u);
    // Rows of polygon-count texels: the two polygons of the model.
    EXPECT_EQ(record.params.size(), 5u * 2u);
    EXPECT_GE(record.params_texture->get_handle(), 0);

    // The texture pack, then the list, then the pack it names.
    const std::string base = "model_id/mech/plyr/p_kstr/p_kstr";
    const std::vector<std::string> first = {"has " + base + "_t01.tdp", "access " + base + "_t01.tdp"};
    ASSERT_GE(recorded.asked.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(recorded.asked.begin(), recorded.asked.begin() + 2), first);
    // Gives the position of a request in the log, or the size of the log if it was never made.
    auto at = [&](const std::string &line) {
        return std::find(recorded.asked.begin(), recorded.asked.end(), line) - recorded.asked.begin();
    };
    EXPECT_LT(at("access " + base + "_com.lst"), at("access " + base + ".fhm"));
    // Without this check the one before it would also pass if the pack had never been opened,
    // because a missing request sorts after all the others.
    EXPECT_LT(at("access " + base + ".fhm"), static_cast<long>(recorded.asked.size()));
}

// No files exist for the ids in the table, so each load shows just the names tried. The second
// half then supplies a model that has only the fallback texture pack.
TEST_F(fhm_model_test, an_id_prefix_selects_the_model_folder_and_a_missing_t01_pack_falls_back_to_t00)
{
    // An id with an unknown prefix, or with no prefix at all, gets an empty folder: "zz_x" is
    // looked up as "zz_x/zz_x".
    const std::pair<const char *, const char *> rows[] = {
        {"d_x", "model_id/mech/airp/"},  {"o_x", "model_id/mech/airp/"},  {"r_x", "model_id/mech/airp/"},
        {"c_x", "model_id/mech/arms/"},  {"f_x1", "model_id/mech/arms/"}, {"s_x", "model_id/mech/arms/"},
        {"p_x", "model_id/mech/plyr/"},  {"k_x", "model_id/mech/weap/"},  {"w_x", "model_id/mech/weap/"},
        {"cc_x", "model_id/demo/char/"}, {"bg_x", "model_id/demo/evbg/"}, {"ic_x", "model_id/demo/itec/"},
        {"ig_x", "model_id/demo/iteg/"}, {"zz_x", ""},                    {"x_x", ""},
        {"plain", ""},                   {"ccc_x", ""},
    };
    for (const auto &[id, folder] : rows) {
        SCOPED_TRACE(id);
        recorded.asked.clear();
        // A missing texture pack and a missing list are not errors; the load succeeds and adds no
        // meshes.
        EXPECT_TRUE(model.load_by_id(id));
        // The digit of "_t01" changes, never one of the id.
        const std::string base = std::string(folder) + id + "/" + id;
        // The first pack is only asked about with has(); when that says no, the t00 name is opened
        // directly without a second has(). The id "f_x1" contains a 1 itself, which must survive
        // the change of digit.
        const std::vector<std::string> want = {"has " + base + "_t01.tdp", "access " + base + "_t00.tdp",
                                               "access " + base + "_com.lst"};
        EXPECT_EQ(recorded.asked, want);
    }
    EXPECT_TRUE(model.meshes.empty());

    // The fallback pack is loaded as it is named.
    auto files = fixtures::synthetic_model_files("f_x1");
    const std::string base = "model_id/mech/arms/f_x1/f_x1";
    // The texture bytes are kept under the t00 name and the t01 entry is removed, so the cache can
    // be filled only through the fallback.
    files[base + "_t00.tdp"] = files.at(base + "_t01.tdp");
    files.erase(base + "_t01.tdp");
    for (const auto &[name, bytes] : files)
        recorded.add(name, bytes);
    ASSERT_TRUE(model.load_by_id("f_x1"));
    EXPECT_NE(renderer::find_shared_texture(fixtures::synthetic::texture_id), renderer::shared_textures.end());
    EXPECT_EQ(model.meshes.size(), 1u);
}

TEST_F(fhm_model_test, ids_that_are_paths_or_too_short_are_refused_before_anything_is_opened)
{
    // The real model is present, so a refusal cannot be put down to missing files.
    add_synthetic("p_kstr");
    test_support::capture_log log;
    // Covers null, empty, a prefix with nothing after it, both kinds of slash, and ".." at the
    // start, in the middle and right after a prefix.
    const char *refused[] = {nullptr, "", "p_", "p_a/b", "p_a\\b", "p_..", "../p_kstr", "p_kstr/..", "cc_.."};
    for (const char *id : refused) {
        SCOPED_TRACE(id ? id : "null");
        EXPECT_FALSE(model.load_by_id(id));
    }
    // An empty request log proves that the id was rejected before the provider was asked for
    // anything.
    EXPECT_TRUE(recorded.asked.empty());
    EXPECT_TRUE(model.meshes.empty());
    EXPECT_TRUE(log.contains("model id p_a/b refused"));
    EXPECT_TRUE(log.contains("model id p_.. refused"));
}

TEST_F(fhm_model_test, list_entries_load_by_their_endings_in_any_case_and_lists_are_not_followed)
{
    auto files = fixtures::synthetic_model_files("w_lst");
    const std::string base = "model_id/mech/weap/w_lst/w_lst";
    // The textures come through the list this time, the pack under another name.
    files["other/textures.TDP"] = files.at(base + "_t01.tdp");
    files.erase(base + "_t01.tdp");
    files["other/model.FhM"] = files.at(base + ".fhm");
    // The nested list names the same model as the outer one. If it were followed, the pack would
    // be opened twice and the count of one below would fail.
    files["other/nested.lst"] = "other/model.FhM\tx\n";
    // Each line is a name followed by a tab. The mix holds a list and a text file, which must be
    // passed over, and two packs whose endings vary in case.
    files[base + "_com.lst"] = "other/nested.lst\t\nother/textures.TDP\t\nother/readme.txt\t\nother/model.FhM\t\n";
    files["other/readme.txt"] = "not a pack";
    for (const auto &[name, bytes] : files)
        recorded.add(name, bytes);
    ASSERT_TRUE(model.load_by_id("w_lst"));
    EXPECT_EQ(model.meshes.size(), 1u);
    EXPECT_NE(renderer::find_shared_texture(fixtures::synthetic::texture_id), renderer::shared_textures.end());
    const auto count = [&](const std::string &line) { return std::count(recorded.asked.begin(), recorded.asked.end(), line); };
    EXPECT_EQ(count("access other/nested.lst"), 0);
    EXPECT_EQ(count("access other/readme.txt"), 0);
    EXPECT_EQ(count("access other/model.FhM"), 1);
}

// With one skeleton chunk both meshes get the same bones and the same animation, but the offsets
// of the base pose reach only the first mesh's skeleton.
TEST_F(fhm_model_test, one_skeleton_chunk_is_shared_and_only_the_first_mesh_gets_the_base_pose)
{
    // NDXR, NDXR, MNT, MOP2: c = 1, a = 2; an NTXR chunk before them registers its texture.
    const std::string nut = fixtures::make_nut(0x51, fixtures::dds_red_green_4x4()).blob();
    recorded.add("pack.fhm", pack_of({nut, small_mesh(0), small_mesh(5), skeleton_chunk("gun"),
                                      animation_chunk(2, "gunc")}));
    ASSERT_TRUE(model.load("pack.fhm"));
    EXPECT_NE(renderer::find_shared_texture(0x51), renderer::shared_textures.end());
    ASSERT_EQ(model.meshes.size(), 2u);
    for (const fhm_mesh::mesh_record &record : model.meshes) {
        ASSERT_NE(record.mesh.get(), nullptr);
        const zuk_render::skeleton &bind = record.mesh.get()->skeleton;
        ASSERT_EQ(bind.get_bones_count(), 2);
        EXPECT_EQ(bind.bones[1].name, "gun");
        ASSERT_EQ(record.animation_ids.count(id_of("gunc")), 1u);
        // The default of three keys again gives 32 ms, and both meshes find the animation under
        // the packed form of its name.
        EXPECT_EQ(record.animation_ids.at(id_of("gunc")).duration, 32.0f);
    }
    expect_vec3(model.meshes[0].mesh.get()->skeleton.get_bone_original_pos(1), {0, 2, 0});
    // The second mesh was built from the skeleton as the MNT chunk gave it, so its child is still
    // at the origin.
    expect_vec3(model.meshes[1].mesh.get()->skeleton.get_bone_original_pos(1), {0, 0, 0});
}

// Three meshes and three skeletons leave one mesh for each, so chunk k of every kind belongs to
// mesh k.
TEST_F(fhm_model_test, three_skeleton_chunks_give_each_mesh_its_own_bones_and_animations)
{
    recorded.add("pack.fhm", pack_of({small_mesh(0), small_mesh(1), small_mesh(2), skeleton_chunk("a_bone"),
                                      skeleton_chunk("b_bone"), skeleton_chunk("c_bone"), animation_chunk(1, "aaaa"),
                                      animation_chunk(2, "bbbb"), animation_chunk(3, "cccc")}));
    ASSERT_TRUE(model.load("pack.fhm"));
    ASSERT_EQ(model.meshes.size(), 3u);
    const char *bones[] = {"a_bone", "b_bone", "c_bone"};
    const uint32_t ids[] = {id_of("aaaa"), id_of("bbbb"), id_of("cccc")};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const zuk_scene::shared_mesh *payload = model.meshes[k].mesh.get();
        ASSERT_NE(payload, nullptr);
        ASSERT_EQ(payload->skeleton.get_bones_count(), 2);
        EXPECT_EQ(payload->skeleton.bones[1].name, bones[k]);
        // The base poses put the child at heights 1, 2 and 3, so a swapped animation chunk would
        // show up here as well as in the id.
        expect_vec3(payload->skeleton.get_bone_original_pos(1), {0, float(k + 1), 0});
        ASSERT_EQ(model.meshes[k].animation_ids.size(), 1u);
        EXPECT_EQ(model.meshes[k].animation_ids.begin()->first, ids[k]);
    }
}

TEST_F(fhm_model_test, two_skeleton_chunks_serve_halves_and_spare_animation_chunks_are_passed_over)
{
    // a = 4, c = 2: meshes 0-1 and 2-3; a third MOP2 chunk would start at mesh 4.
    test_support::capture_log log;
    recorded.add("pack.fhm", pack_of({small_mesh(0), small_mesh(1), small_mesh(2), small_mesh(3),
                                      skeleton_chunk("front"), skeleton_chunk("back"), animation_chunk(1, "frnt"),
                                      animation_chunk(2, "back"), animation_chunk(3, "more")}));
    ASSERT_TRUE(model.load("pack.fhm"));
    ASSERT_EQ(model.meshes.size(), 4u);
    // Four meshes over two skeletons make two meshes each: 0 and 1 take the first skeleton and
    // animation chunk, 2 and 3 the second.
    const std::pair<const char *, uint32_t> want[] = {
        {"front", id_of("frnt")}, {"front", id_of("frnt")}, {"back", id_of("back")}, {"back", id_of("back")}};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(model.meshes[k].mesh.get(), nullptr);
        EXPECT_EQ(model.meshes[k].mesh.get()->skeleton.bones.at(1).name, want[k].first);
        ASSERT_EQ(model.meshes[k].animation_ids.size(), 1u);
        EXPECT_EQ(model.meshes[k].animation_ids.begin()->first, want[k].second);
    }
    // The third animation chunk is reported and skipped; the load still succeeds and no mesh
    // carries its id.
    EXPECT_TRUE(log.contains("has no skeleton"));
}

TEST_F(fhm_model_test, reloading_resizes_the_mesh_list_and_an_unreadable_pack_changes_nothing)
{
    // The empty chunk stands between meshes to show that later meshes keep their position: the
    // third real mesh ends up at index 3, not 2.
    recorded.add("three.fhm", pack_of({small_mesh(0), small_mesh(1), "", small_mesh(2), skeleton_chunk("x")}));
    recorded.add("one.fhm", pack_of({small_mesh(0)}));
    recorded.add("no_meshes.fhm", pack_of({skeleton_chunk("x")}));
    recorded.add("broken.fhm", "FHM");
    ASSERT_TRUE(model.load("three.fhm"));
    // A short chunk between meshes takes a slot of its own and leaves its record empty.
    ASSERT_EQ(model.meshes.size(), 4u);
    EXPECT_EQ(model.meshes[2].mesh.get(), nullptr);
    EXPECT_NE(model.meshes[3].mesh.get(), nullptr);

    test_support::capture_log log;
    // All three failures come after a good load, so the count of four afterwards shows that a
    // failed load leaves the old meshes in place.
    EXPECT_FALSE(model.load("broken.fhm"));
    EXPECT_FALSE(model.load("missing.fhm"));
    EXPECT_FALSE(model.load(nullptr));
    EXPECT_TRUE(log.contains("model pack missing.fhm cannot be read"));
    EXPECT_EQ(model.meshes.size(), 4u);
    // A pack without meshes reads but keeps the model as it was.
    EXPECT_TRUE(model.load("no_meshes.fhm"));
    EXPECT_EQ(model.meshes.size(), 4u);
    ASSERT_TRUE(model.load("one.fhm"));
    // The list shrinks from four records to one, so nothing of the earlier pack stays behind.
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_NE(model.meshes[0].mesh.get(), nullptr);
}

TEST_F(fhm_model_test, chunks_past_the_end_of_a_pack_are_skipped_with_a_log_line)
{
    // Forty bytes are taken off the end, which shortens the second mesh's data and leaves the
    // first one whole.
    std::string pack = pack_of({small_mesh(0), small_mesh(1)});
    // The last chunk's data is cut short; the first mesh still loads.
    pack.resize(pack.size() - 40);
    recorded.add("cut.fhm", pack);
    test_support::capture_log log;
    ASSERT_TRUE(model.load("cut.fhm"));
    // The damaged chunk still gets its record, with no mesh in it, so the indices of the other
    // meshes do not shift.
    ASSERT_EQ(model.meshes.size(), 2u);
    EXPECT_NE(model.meshes[0].mesh.get(), nullptr);
    EXPECT_EQ(model.meshes[1].mesh.get(), nullptr);
    EXPECT_TRUE(log.contains("lies past the end"));
}

TEST_F(fhm_model_test, animation_time_bones_and_placement_follow_update)
{
    add_synthetic("p_kstr");
    ASSERT_TRUE(model.load_by_id("p_kstr"));
    const uint32_t elvl = fixtures::synthetic::animation_id;
    EXPECT_EQ(model.get_relative_anim_time(0, elvl), 0.0f);
    model.position = {10, 0, 0};
    model.update(16);
    // The animation lasts 32 ms, so 16 ms is 0.5 of it.
    EXPECT_FLOAT_EQ(model.get_relative_anim_time(0, elvl), 0.5f);
    model.update(16);
    // At exactly the full duration the result is 1, not wrapped round to 0.
    EXPECT_FLOAT_EQ(model.get_relative_anim_time(0, elvl), 1.0f);
    // An animation the mesh does not have, and mesh indices past either end, answer 0 instead of
    // failing.
    EXPECT_EQ(model.get_relative_anim_time(0, id_of("gunc")), 0.0f);
    EXPECT_EQ(model.get_relative_anim_time(1, elvl), 0.0f);
    EXPECT_EQ(model.get_relative_anim_time(-1, elvl), 0.0f);
    // The wing's (0, 1, 0) in the model plus the model's own position of (10, 0, 0).
    expect_vec3(model.get_bone_pos(1), {10, 1, 0});
    const quat turn = quat::from_axis_angle({0, 1, 0}, 1.5707963f);
    model.rotation = turn;
    // Position and rotation are plain fields that reach the meshes on update; a step of zero
    // passes them on without moving the animation.
    model.update(0);
    expect_vec3(model.meshes[0].mesh.transform.pos, {10, 0, 0});
    // The wing sits one metre up whatever the turn about +Y.
    expect_vec3(model.get_bone_pos(1), {10, 1, 0});
    const quat r = model.get_bone_rot(0);
    // q and -q are the same rotation, so the absolute value of the dot product is compared with 1
    // instead of the components.
    EXPECT_NEAR(std::abs(r.x * turn.x + r.y * turn.y + r.z * turn.z + r.w * turn.w), 1.0f, eps);
}

// Bone 0 is unnamed and must never be the answer, even when the name asked for is empty.
TEST_F(fhm_model_test, bone_names_match_by_prefix_and_empty_names_never_match)
{
    fixtures::mnt_writer mnt;
    mnt.bone("");
    mnt.bone("gun_left", 0);
    mnt.bone("gun", 0);
    mnt.bone("bay", 0);
    recorded.add("bones.fhm", pack_of({small_mesh(0), mnt.bytes()}));
    ASSERT_TRUE(model.load("bones.fhm"));
    // The first bone in order that starts with the name wins, even over a later exact match: "gun"
    // gives 1, "gun_left", not 2. A query longer than the bone's name does not match, so
    // "gun_left_x" gives -1.
    const std::pair<const char *, int> rows[] = {
        {"gun", 1}, {"gun_", 1}, {"g", 1}, {"", 1}, {"bay", 3}, {"gun_left_x", -1}, {"tail", -1}, {nullptr, -1}};
    for (const auto &[name, want] : rows)
        EXPECT_EQ(model.get_bone_idx(name), want) << (name ? name : "null");
    EXPECT_EQ(model.get_bones_count(), 4);
}

// The loader has not run here, so each query must answer without a mesh to ask: -1 for counts and
// indices, zero for positions and times, the identity for rotations.
TEST_F(fhm_model_test, a_model_without_meshes_answers_every_query_with_its_empty_result)
{
    EXPECT_EQ(model.get_bones_count(), -1);
    EXPECT_EQ(model.get_bone_idx("root"), -1);
    expect_vec3(model.get_bone_pos(0), {0, 0, 0});
    const quat r = model.get_bone_rot(0);
    EXPECT_EQ(r.w, 1.0f);
    EXPECT_EQ(model.get_relative_anim_time(0, 1), 0.0f);
    // These calls return nothing to check; the test is that they do nothing on an empty model.
    model.update(5);
    model.set_texture(0, "diffuse", renderer::get_white_texture());
    model.apply_paint(0, paint_data());

    // Whatever a caller leaves on the stand-in mesh is gone on the next call.
    zuk_scene::mesh_internal &invalid = fhm_mesh::get_invalid_mesh();
    invalid.set_pos({1, 2, 3});
    EXPECT_EQ(invalid.get(), nullptr);
    expect_vec3(fhm_mesh::get_invalid_mesh().transform.pos, {0, 0, 0});
}

TEST_F(fhm_model_test, textures_and_paint_go_to_the_mesh_named_and_indices_out_of_range_do_nothing)
{
    add_synthetic("p_kstr");
    ASSERT_TRUE(model.load_by_id("p_kstr"));
    zuk_scene::mesh_internal &mesh = model.meshes[0].mesh;
    ASSERT_EQ(mesh.get_groups_count(), 1);

    zuk_scene::texture_internal &white = renderer::get_white_texture();
    model.set_texture(1, "diffuse", white);
    model.set_texture(0, nullptr, white);
    // A mesh has no materials of its own until one is changed, so an empty list shows that the bad
    // index and the null name changed nothing.
    EXPECT_TRUE(mesh.own_materials.empty());
    model.set_texture(0, "detail", white);
    // The mesh has one group, and the first real change gives it one material of its own.
    ASSERT_EQ(mesh.own_materials.size(), 1u);
    const zuk_scene::material_internal &own = mesh.modify_material(0);
    const int slot = own.get_texture_idx("detail");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(own.textures[size_t(slot)].proxy->get_handle(), white.get_handle());

    const std::string pack = fixtures::synthetic_model_files().at(fixtures::model_id_base("p_kstr") + "_pcol00.fhm");
    recorded.add("paint.fhm", pack);
    paint_data_list schemes;
    ASSERT_TRUE(schemes.load("paint.fhm"));
    ASSERT_EQ(schemes.records.size(), 1u);
    // A copy, not a reference, because apply_paint writes to the mesh's own parameters and the old
    // values are needed for comparison.
    const std::vector<zuk_math::vec4> before = model.meshes[0].params;
    model.apply_paint(1, schemes.records[0]);
    model.apply_paint(-1, schemes.records[0]);
    EXPECT_EQ(model.meshes[0].params.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(model.meshes[0].params[i].x, before[i].x);
    model.apply_paint(0, schemes.records[0]);
    // Group 0 takes the specular parameter in row 0.
    const auto &specular = fixtures::synthetic::specular_param;
    // Texel 0 is row 0, column 0, the first polygon's entry; x and z are compared with the
    // scheme's first and third values.
    EXPECT_EQ(model.meshes[0].params[0].x, specular[0]);
    EXPECT_EQ(model.meshes[0].params[0].z, specular[2]);
}

} // namespace
