// Binding scene shaders per draw on the capturing back end: predefined camera, model,
// viewport and bone values, the bone-data writer's passes, material uniforms, and the
// small scene utilities.

#include "engine/math/scalar.h"
#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/skeleton.h"
#include "engine/scene/camera.h"
#include "engine/scene/shader_binding.h"
#include "engine/scene/shader_internal.h"

#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using test_support::render_call;
using zuk_math::quat;
using zuk_math::vec3;
using zuk_scene::shader_internal;

// The smallest pair of stages. Tests put an @all section of uniforms in front of it, which the
// @vertex tag here ends, and predefined or material lines after it.
const char *const plain_code = "@vertex\nvoid main(){gl_Position=gl_Vertex;}\n@fragment\nvoid main(){gl_FragColor=vec4(1.0);}\n";

// Gives each test a default camera, no skeleton and a model transform of its own, since set() on a
// shader reads all three from shared state and not from arguments.
class shader_binding : public scene_test::capturing_scene_test {
protected:
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        // An ASSERT that fails in the base SetUp returns only from that function, so the failure
        // has to be looked for before going on.
        if (HasFatalFailure())
            return;
        zuk_render::reset_current_state();
        zuk_scene::set_camera(zuk_scene::camera_proxy(zuk_scene::camera()));
        zuk_scene::set_current_skeleton(nullptr);
        model = zuk_scene::transform();
        // Makes the fixture's transform the current one. It is a member, so it stays alive through
        // every draw of the test.
        model.set();
    }
    void TearDown() override
    {
        // Skeletons here are locals of the test bodies and are gone by now, so the pointer to one
        // must not stay in the shared state.
        zuk_scene::set_current_skeleton(nullptr);
        // Released before the base fixture is torn down, while the back end that made the writer's
        // objects is still in use.
        zuk_scene::shader_data_texture::get().release();
        capturing_scene_test::TearDown();
        zuk_render::reset_current_state();
    }

    zuk_scene::transform model;
};

void expect_floats(const std::vector<float> &got, const std::vector<float> &want, const char *what)
{
    // The sizes are asserted first because the loop indexes both vectors. A failed ASSERT leaves
    // this helper only; the calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4f) << what << " [" << i << "]";
}

TEST_F(shader_binding, camera_and_model_values_in_world_and_local_space)
{
    // One description per transform of the camera position (a semantic is asked for once).
    const std::string uniforms = "@all\nuniform vec4 cam;uniform vec4 dir_local;uniform vec4 vp;uniform vec4 mpos;"
                                 "uniform vec4 mrot;uniform vec4 mscale;uniform vec4 crot;\n";
    // "zuk camera pos" here and "zuk camera position" in the next file are two spellings of the
    // same value.
    files.add("cam_local.nsh", uniforms + plain_code + "@predefined cam \"zuk camera pos\" : local\n");
    files.add("cam_rot.nsh", uniforms + plain_code + "@predefined cam \"zuk camera position\" : local_rot\n");
    files.add("cam.nsh", uniforms + plain_code +
                             "@predefined cam \"zuk camera pos\"\n"
                             "@predefined dir_local \"zuk camera dir\" : local_rot\n"
                             "@predefined crot \"zuk camera rot\"\n"
                             "@predefined vp \"zuk viewport\"\n"
                             "@predefined mpos \"zuk model pos\"\n"
                             "@predefined mrot \"zuk model rot\"\n"
                             "@predefined mscale \"zuk model scale\"\n");
    shader_internal s("cam.nsh");
    ASSERT_FALSE(s.empty());

    // With the camera at x = 14 and the model at x = 10 with scale 2, a fully local camera
    // position is (14 - 10) / 2 = 2, while undoing only the rotation, here none, leaves 14.
    zuk_scene::get_camera().set_pos({14, 0, 0});
    model.set({10, 0, 0}, quat(), {2, 2, 2});
    zuk_render::get_current_state().viewport.width = 640;
    zuk_render::get_current_state().viewport.height = 480;
    s.set();
    // Setting a shader also makes its program and its uniform buffer current.
    EXPECT_EQ(zuk_render::get_current_state().shader, s.get()->shader.program);
    EXPECT_EQ(zuk_render::get_current_state().uniform_buffer, s.get()->shader.uniform_buffer);
    expect_floats(last_upload(s, "cam"), {14, 0, 0, 0}, "camera");
    // Uploads are looked up per shader, so setting these two does not disturb the values read from
    // the first one below.
    shader_internal local("cam_local.nsh"), rot_only("cam_rot.nsh");
    local.set();
    rot_only.set();
    expect_floats(last_upload(local, "cam"), {2, 0, 0, 0}, "camera, local");
    expect_floats(last_upload(rot_only, "cam"), {14, 0, 0, 0}, "camera, local rotation only");
    // Origin first, then size. Positions and scales, which have three components, get a fourth of
    // 0.
    expect_floats(last_upload(s, "vp"), {0, 0, 640, 480}, "viewport");
    expect_floats(last_upload(s, "mpos"), {10, 0, 0, 0}, "model position");
    expect_floats(last_upload(s, "mscale"), {2, 2, 2, 0}, "model scale");
    expect_floats(last_upload(s, "crot"), {0, 0, 0, 1}, "camera rotation");

    // A model turned a quarter about Y sees the camera's direction turned back.
    const quat yaw90 = quat::from_axis_angle({0, 1, 0}, zuk_math::pi / 2);
    model.set({0, 0, 0}, yaw90, {1, 1, 1});
    s.set();
    // The expected value is the default camera's forward direction, (0, 0, -1), turned by the
    // inverse of the model's rotation; for a unit quaternion the conjugate is that inverse.
    const vec3 local_dir = yaw90.conjugate().rotate({0, 0, -1});
    expect_floats(last_upload(s, "dir_local"), {local_dir.x, local_dir.y, local_dir.z, 0}, "direction, local");
    expect_floats(last_upload(s, "mrot"), {yaw90.x, yaw90.y, yaw90.z, yaw90.w}, "model rotation");
}

// Builds a chain in which each bone is the parent of the next; the first gets parent -1 and is the
// root. With `rotated`, bone 1 has a bind rotation of half a radian about X, which makes the
// skeleton keep bind rotations. Callers run update() before a shader reads the bones.
zuk_render::skeleton chain(int bones, bool rotated)
{
    zuk_render::skeleton s;
    for (int i = 0; i < bones; ++i)
        s.add_bone("b", {0, float(i), 0}, rotated && i == 1 ? quat::from_axis_angle({1, 0, 0}, 0.5f) : quat(), i - 1);
    return s;
}

TEST_F(shader_binding, bone_arrays_upload_once_per_skeleton_and_clip_to_the_array)
{
    files.add("skin.nsh", std::string("@all\nuniform vec3 bpos[32];uniform vec4 brot[32];\n") + plain_code +
                              "@predefined bpos \"zuk bones pos\"\n"
                              "@predefined brot \"zuk bones rot\"\n");
    files.add("skin_rt.nsh", std::string("@all\nuniform vec4 brot_t[32];\n") + plain_code +
                                 "@predefined brot_t \"zuk bones rot transform\"\n");
    shader_internal s("skin.nsh"), rt("skin_rt.nsh");
    ASSERT_FALSE(s.empty());
    // Forty bones against arrays of 32, so the upload has to stop at the array's end: 32 * 3 = 96
    // floats of positions and 32 * 4 = 128 of rotations.
    zuk_render::skeleton bones = chain(40, false);
    // Tilting the root moves the chain off the Y axis, so the comparison of x below is not one of
    // zeros.
    bones.bones[0].pose_rot = quat::from_axis_angle({0, 0, 1}, 0.3f);
    // World positions and rotations follow from the pose only here; the shader reads those, not
    // the pose.
    bones.update();

    s.set(); // no skeleton: nothing
    EXPECT_TRUE(uploads(s, "bpos").empty());

    zuk_scene::set_current_skeleton(&bones);
    s.set();
    // A second set with the same skeleton must add no upload; the count of one below depends on
    // it.
    s.set();
    // What was last uploaded is remembered per shader, so this one uploads although the other has
    // already seen the skeleton.
    rt.set();
    ASSERT_EQ(uploads(s, "bpos").size(), 1u);
    const std::vector<float> pos = last_upload(s, "bpos");
    ASSERT_EQ(pos.size(), 32u * 3u);
    // Bone 5 starts at float 5 * 3 = 15.
    EXPECT_NEAR(pos[5 * 3 + 0], bones.get_bone_pos(5).x, 1e-5f);
    EXPECT_NEAR(pos[5 * 3 + 1], bones.get_bone_pos(5).y, 1e-5f);
    // Without bind rotations the rotation transforms are the world rotations.
    EXPECT_EQ(last_upload(rt, "brot_t"), last_upload(s, "brot"));
    ASSERT_EQ(last_upload(s, "brot").size(), 32u * 4u);
    // Float 4 * 4 + 2 = 18 is the z of bone 4's quaternion, the component that a turn about Z
    // changes.
    EXPECT_NEAR(last_upload(s, "brot")[4 * 4 + 2], bones.world_rotations[4].z, 1e-6f);

    // Forgetting the skeleton (as a material does for one that changed) uploads again.
    s.get()->last_bones_pos = nullptr;
    s.set();
    EXPECT_EQ(uploads(s, "bpos").size(), 2u);
    // Rotations have a memory of their own, which was not cleared, so they stay at one upload.
    EXPECT_EQ(uploads(s, "brot").size(), 1u);
}

TEST_F(shader_binding, bone_position_transforms_undo_the_bind_pose)
{
    files.add("skin_t.nsh", std::string("@all\nuniform vec3 bpt[8];uniform vec4 brt[8];\n") + plain_code +
                                "@predefined bpt \"zuk bones pos transform\"\n"
                                "@predefined brt \"zuk bones rot transform\"\n");
    shader_internal s("skin_t.nsh");
    zuk_render::skeleton bones = chain(3, true);
    // Makes sure that the skeleton has bind rotations; without them the test would not show that
    // they are undone.
    ASSERT_FALSE(bones.bind_rotations.empty());
    bones.update();
    zuk_scene::set_current_skeleton(&bones);
    s.set();
    // At the bind pose every transform is the identity: no move, no turn.
    const std::vector<float> t = last_upload(s, "bpt");
    // Three bones in an array of eight: the upload covers the bones there are, 3 * 3 floats here
    // and 3 * 4 below, not the whole array.
    ASSERT_EQ(t.size(), 9u);
    for (float v : t)
        EXPECT_NEAR(v, 0.0f, 1e-5f);
    const std::vector<float> r = last_upload(s, "brt");
    ASSERT_EQ(r.size(), 12u);
    // A quaternion and its negative are the same rotation, so w may be 1 or -1 for no turn.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(std::fabs(r[i * 4 + 3]), 1.0f, 1e-5f) << i;

    // Moving the root by (1, 0, 0) moves every transform by it.
    bones.bones[0].pose_pos = {1, 0, 0};
    bones.update();
    // The shader recognises a skeleton by its address, not by its pose. Without this the moved
    // bones would not be uploaded, since the pointer is the same as before.
    s.get()->last_bones_pos = nullptr;
    s.set();
    const std::vector<float> moved = last_upload(s, "bpt");
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(moved[i * 3], 1.0f, 1e-5f) << i;
}

TEST_F(shader_binding, bone_textures_are_written_seventeen_texels_per_pass)
{
    // The number after the semantic is the width of the bone texture in texels, one per bone.
    files.add("tex.nsh", std::string("@all\nuniform sampler2D bone_pos;uniform sampler2D bone_rot;\n") + plain_code +
                             "@predefined bone_pos \"zuk bones pos texture\" = 40\n"
                             "@predefined bone_rot \"zuk bones rot texture\" = 40\n");
    shader_internal s("tex.nsh");
    ASSERT_FALSE(s.empty());
    zuk_scene::shader_data_texture &writer = zuk_scene::shader_data_texture::get();
    // Loading a shader with a bone texture semantic is enough to prepare the writer; no draw is
    // needed.
    ASSERT_TRUE(writer.is_ready());
    ASSERT_NE(s.get()->bones_textures, nullptr);

    zuk_render::skeleton bones = chain(40, false);
    zuk_scene::set_current_skeleton(&bones);
    zuk_render::render_state &state = zuk_render::get_current_state();
    // Values unlike any the writer uses, so that a viewport it failed to restore would show.
    state.viewport.width = 320;
    state.viewport.height = 200;
    api.clear_calls();
    s.set();

    // Draws are sorted by program: program3 writes the three-component positions, the writer's
    // other program the rotations.
    std::vector<int> offsets3, offsets4;
    for (const render_call &call : api.calls) {
        if (call.name != "draw")
            continue;
        // Each pass draws a strip one row high over 17 texels, and the viewport's x picks the
        // texels. The last pass keeps the full width although only six bones remain.
        EXPECT_EQ(call.state.viewport.width, 17);
        EXPECT_EQ(call.state.viewport.height, 1);
        EXPECT_EQ(call.state.primitive, zuk_render::element_type::triangle_strip);
        (call.state.shader == writer.program3.program ? offsets3 : offsets4).push_back(call.state.viewport.x);
    }
    // Forty bones make passes of 17, 17 and 6, starting at 0, 17 and 34.
    EXPECT_EQ(offsets3, (std::vector<int>{0, 17, 34}));
    EXPECT_EQ(offsets4, (std::vector<int>{0, 17, 34}));
    std::vector<long long> sizes;
    for (const render_call &call : api.calls)
        if (call.name == "set_uniform" && call.args[0] == writer.program3.uniform_buffer)
            sizes.push_back(call.args[2]);
    // Floats per upload, three for each bone: 51, 51 and 18. The last upload is cut to the bones
    // left, unlike the viewport.
    EXPECT_EQ(sizes, (std::vector<long long>{17 * 3, 17 * 3, 6 * 3}));

    // Texels of the last pass carry bones 34 to 39.
    const render_call *last = nullptr;
    // Runs to the end without a break, so `last` is the upload of the third pass.
    for (const render_call &call : api.calls)
        if (call.name == "set_uniform" && call.args[0] == writer.program3.uniform_buffer)
            last = &call;
    ASSERT_NE(last, nullptr);
    // Float 1 is the y of the first bone in the pass, bone 34.
    EXPECT_FLOAT_EQ(last->floats[1], bones.get_bone_pos(34).y);

    // The textures are bound at their sampler layers and the state is back.
    const zuk_scene::bones_texture_pair &pair = *s.get()->bones_textures;
    const int pos_layer = s.get()->shader.get_sampler_idx("bone_pos");
    const int rot_layer = s.get()->shader.get_sampler_idx("bone_rot");
    ASSERT_GE(pos_layer, 0);
    EXPECT_EQ(state.textures[pos_layer], pair.positions.handle);
    EXPECT_EQ(state.textures[rot_layer], pair.rotations.handle);
    EXPECT_EQ(state.viewport.width, 320);
    // The writer has drawn into the bone textures; the target must be back at -1 before the
    // caller's own draw.
    EXPECT_EQ(state.viewport.target, -1);
    EXPECT_EQ(state.shader, s.get()->shader.program);
    // The skeleton's address is kept with the textures, which is why the next set draws nothing.
    EXPECT_EQ(pair.last_positions, &bones);

    // The same skeleton again writes nothing.
    api.clear_calls();
    s.set();
    EXPECT_EQ(api.count("draw"), 0);

    // The last shader leaving the cache releases the writer; a new texture semantic prepares it again.
    const int program = writer.program3.program;
    s.unload();
    EXPECT_FALSE(writer.is_ready());
    EXPECT_FALSE(api.is_alive(program));
    shader_internal again("tex.nsh");
    EXPECT_TRUE(writer.is_ready());
}

TEST_F(shader_binding, material_uniforms_and_lookups)
{
    files.add("mat.nsh", std::string("@all\nuniform vec4 light;uniform vec4 spot;uniform vec4 list[4];"
                                     "uniform mat4 m;uniform sampler2D tex;uniform sampler2D nrm;\n") +
                             plain_code +
                             "@sampler tex diffuse\n@sampler nrm normal\n"
                             "@uniform light light_pos : local\n"
                             "@uniform spot spot_dir : local_rot\n"
                             "@uniform list waves\n@uniform m matrix\n@uniform gone missing\n");
    // Indices of material uniforms follow the order of the @uniform lines: light_pos is 0,
    // spot_dir 1, waves 2, matrix 3 and missing 4.
    shader_internal s("mat.nsh");
    ASSERT_FALSE(s.empty());
    // An empty handle answers like a shader that has nothing: -1, 0 or an empty name, and setting
    // a value through it does nothing.
    shader_internal none;

    // The fifth, "missing", names a uniform that the program does not have; it is counted all the
    // same, so the indices of a description do not shift.
    EXPECT_EQ(s.get_uniforms_count(), 5);
    EXPECT_EQ(s.get_uniform_idx("light_pos"), 0);
    EXPECT_EQ(s.get_uniform_idx("waves"), 2);
    EXPECT_EQ(s.get_uniform_idx("undeclared"), -1);
    EXPECT_EQ(s.get_uniform_idx(nullptr), -1);
    EXPECT_EQ(none.get_uniform_idx("light_pos"), -1);
    EXPECT_EQ(none.get_uniforms_count(), 0);
    EXPECT_EQ(s.get_uniform_name(1), "spot_dir");
    // An index past the end gives the empty name and is no error.
    EXPECT_EQ(s.get_uniform_name(9), "");
    EXPECT_EQ(none.get_uniform_name(0), "");
    EXPECT_EQ(s.get_texture_slots_count(), 2);
    // Asked for by semantic, answered with the sampler's index in the program.
    EXPECT_EQ(s.get_texture_slot("normal"), s.get()->shader.get_sampler_idx("nrm"));
    EXPECT_EQ(s.get_texture_slot("specular"), -1);
    EXPECT_EQ(s.get_texture_slot(nullptr), -1);
    EXPECT_EQ(none.get_texture_slot("normal"), -1);

    model.set({10, 0, 0}, quat(), {2, 2, 2});
    // (14 - 10) / 2 = 2 in x, while the fourth component passes through untouched.
    s.set_uniform_value(0, 14, 0, 0, 7);
    expect_floats(last_upload(s, "light"), {2, 0, 0, 7}, "local");
    // Only the rotation is undone here, and the model has none, so 14 stays.
    s.set_uniform_value(1, 14, 0, 0, 7);
    expect_floats(last_upload(s, "spot"), {14, 0, 0, 7}, "local rotation");

    const zuk_math::vec4 values[6] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}, {6, 6, 6, 6}};
    s.set_uniform4_array(2, values, 6);
    EXPECT_EQ(last_upload(s, "list").size(), 16u); // clipped to the array's 4
    api.clear_calls();
    // From here each call has a reason to do nothing: the wrong type, an index without a uniform,
    // null values, an empty handle. The count at the end shows that none of them reached the back
    // end.
    s.set_uniform4_array(3, values, 1); // a mat4 takes no vectors
    s.set_uniform4_array(4, values, 1); // declared but not in the program
    s.set_uniform_value(4, 1, 2, 3, 4);
    s.set_uniform4_array(2, nullptr, 3);
    none.set_uniform_value(0, 1, 2, 3, 4);
    EXPECT_EQ(api.count("set_uniform"), 0);
}

// A back end whose linker drops the uniforms named "dropped...", as OpenGL does with
// those the code never reads: they stay listed, with the invalid type.
struct dropping_render_api : test_support::capturing_render_api {
    zuk_render::uniform get_uniform(int shader, int index) override
    {
        // Only the type in the returned copy changes. The entry keeps its place, so indices agree
        // with those of the plain back end.
        zuk_render::uniform u = capturing_render_api::get_uniform(shader, index);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and takes in "dropped_t" too.
        if (u.name.rfind("dropped", 0) == 0)
            u.type = zuk_render::uniform_type::invalid;
        return u;
    }
};

TEST_F(shader_binding, uniforms_the_linker_dropped_take_no_vectors_anywhere)
{
    dropping_render_api dropping;
    ASSERT_TRUE(zuk_render::set_render_api(&dropping));
    // Puts the fixture's back end back even when an ASSERT leaves the test early. It is declared
    // after `dropping` and before the shader, so on the way out the shader goes first, then the
    // back end is swapped, and only then is `dropping` destroyed.
    struct restore_api {
        test_support::capturing_render_api &api;
        ~restore_api() { zuk_render::set_render_api(&api); }
    } restore{api};
    files.add("drop.nsh", std::string("@all\nuniform vec4 dropped[4];uniform vec4 dropped_t[4];uniform vec4 kept[4];\n") +
                              plain_code +
                              "@uniform dropped d\n@uniform kept k\n"
                              "@procedural dropped = vec4(1, 2, 3, 4)\n@procedural kept = vec4(1, 2, 3, 4)\n"
                              "@predefined dropped \"zuk bones rot\"\n"
                              "@predefined dropped_t \"zuk bones rot transform\"\n");
    shader_internal s("drop.nsh");
    ASSERT_FALSE(s.empty());
    const zuk_render::shader &program = s.get()->shader;
    const int dropped = program.get_uniform_idx("dropped");
    const int dropped_t = program.get_uniform_idx("dropped_t");
    const int kept = program.get_uniform_idx("kept");
    ASSERT_EQ(program.uniforms[static_cast<std::size_t>(dropped)].type, zuk_render::uniform_type::invalid);

    // Uploads per uniform, after the defaults that every listed uniform gets.
    auto vector_uploads = [&](int index) {
        int n = 0;
        for (const render_call &c : dropping.calls)
            if (c.name == "set_uniform" && c.args[1] == index && c.floats.size() > 4)
                ++n;
        return n;
    };
    // Procedural values are uploaded during the load, so this is checked before anything is set.
    EXPECT_EQ(vector_uploads(kept), 1) << "procedural";
    EXPECT_EQ(vector_uploads(dropped), 0) << "procedural";

    // Forgets the uploads of the load, so the counts below are those of the material array and the
    // bones alone.
    dropping.clear_calls();
    const zuk_math::vec4 values[2] = {{1, 1, 1, 1}, {2, 2, 2, 2}};
    s.set_uniform4_array(s.get_uniform_idx("k"), values, 2);
    s.set_uniform4_array(s.get_uniform_idx("d"), values, 2);
    zuk_render::skeleton bones = chain(3, false);
    bones.update();
    // Without rotations to upload, the zero counts below would hold for the wrong reason.
    ASSERT_EQ(bones.world_rotations.size(), 3u);
    zuk_scene::set_current_skeleton(&bones);
    s.set();
    EXPECT_EQ(vector_uploads(kept), 1) << "uniform array";
    EXPECT_EQ(vector_uploads(dropped), 0) << "uniform array and bone rotations";
    EXPECT_EQ(vector_uploads(dropped_t), 0) << "bone rotation transforms";

    // Released by hand so that errors raised while giving the program back are counted too.
    s.release();
    EXPECT_TRUE(dropping.errors.empty());
}

TEST(scene_utilities, tags_quad_and_empty_string)
{
    zuk_scene::tags set;
    EXPECT_FALSE(set.has("opaque"));
    set.add("opaque");
    set.add("transparent");
    EXPECT_TRUE(set.has("opaque"));
    EXPECT_TRUE(set.has("transparent"));
    // Tags match as whole words; the beginning of one is not enough.
    EXPECT_FALSE(set.has("opaq"));
    EXPECT_FALSE(set.has(nullptr));

    std::string &a = zuk_scene::get_empty_string();
    // The string is shared and handed out as writable, so this write has to be gone at the next
    // call: asking for it empties it again.
    a += "written";
    std::string &b = zuk_scene::get_empty_string();
    EXPECT_EQ(&a, &b);
    EXPECT_TRUE(b.empty());

    test_support::capturing_render_api api;
    // There is no fixture here, so the test installs its own back end and has to put back the one
    // it found before `api` goes out of scope.
    zuk_render::render_api_interface *previous = zuk_render::get_render_api();
    ASSERT_TRUE(zuk_render::set_render_api(&api));
    zuk_render::vbo quad;
    zuk_scene::init_screen_quad(quad);
    EXPECT_EQ(quad.vertex_count, 4);
    // Two floats of position and two of texture coordinate make 16 bytes, with the coordinate
    // starting at byte 8.
    EXPECT_EQ(quad.vertex_stride, 16);
    EXPECT_EQ(quad.layout.position.dimension, 2);
    EXPECT_EQ(quad.layout.texcoord[0].offset, 8);
    const render_call *created = api.last("create_vertex_buffer");
    ASSERT_NE(created, nullptr);
    std::vector<float> v(16);
    // Four vertices of 16 bytes are 64 bytes, or 16 floats. They are copied out because the
    // capture keeps raw bytes.
    std::memcpy(v.data(), created->data.data(), 64);
    // Each vertex is x, y, u, v in the order of a triangle strip, with the coordinates mapped from
    // -1..1 to 0..1: (1, -1) goes with (1, 0).
    EXPECT_EQ(v, (std::vector<float>{1, -1, 1, 0, 1, 1, 1, 1, -1, -1, 0, 0, -1, 1, 0, 1}));
    // Given back while the back end that made the buffer is still installed.
    quad.release();
    zuk_render::set_render_api(previous);
}

} // namespace
