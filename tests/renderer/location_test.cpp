// The location on the capturing back end: which files a load asks for and in what order (a
// served location, "def", a missing one, an empty name), what ends up where, the tree models
// and the billboard target, the tree atlas refresh, the release, and the land animation.

#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/location.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/map_chunks_writer.h"
#include "tests/fixtures/mapset_writer.h"
#include "tests/fixtures/ndxr_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/fixtures/sph_writer.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Passes everything to the in-memory files and notes every name opened.
class recording_provider : public zuk_resources::resources_provider {
public:
    // Keeps only a reference, so the inner provider has to outlive this one.
    explicit recording_provider(zuk_resources::resources_provider &inner) : inner(inner) {}

    zuk_resources::resource_data *access(const char *name) override
    {
        // Noted before the inner provider is asked, so a name that turns out to be missing is in
        // the list too.
        asked.emplace_back(name);
        return inner.access(name);
    }
    // Not noted: a mere check for a file leaves no trace in `asked`, only an access does.
    bool has(const char *name) override { return inner.has(name); }
    int get_resources_count() override { return inner.get_resources_count(); }
    const char *get_resource_name(int index) override { return inner.get_resource_name(index); }
    void lock() override { inner.lock(); }
    void unlock() override { inner.unlock(); }

    std::vector<std::string> asked;

private:
    zuk_resources::resources_provider &inner;
};

std::string nut(std::uint32_t id) { return fixtures::make_nut(id, fixtures::dds_red_green_4x4()).blob(); }

// A model pack of `models` one-triangle models.
std::string tree_pack(int models)
{
    fixtures::fhm_writer pack;
    for (int i = 0; i < models; ++i) {
        fixtures::ndxr_writer ndxr;
        // A bounding sphere centred 0.4 above the ground with radius 0.4. Its diameter of 0.8 is
        // the width the atlas test expects of the orthographic box.
        ndxr.sphere(0, 0.4f, 0, 0.4f);
        fixtures::ndxr_vertex a, b, c;
        a.position = {-0.2f, 0, 0};
        b.position = {0.2f, 0, 0};
        c.position = {0, 0.8f, 0};
        ndxr.object("tree").polygon(0x1000, {a, b, c}, {0, 1, 2});
        // One chunk for each model, so the number of chunks is the number of tree meshes a load
        // should end up with.
        pack.root().chunk(ndxr.bytes());
    }
    return pack.bytes();
}

// A value of a material as it holds it; empty when it has none of that name.
std::vector<float> value(zuk_scene::material_internal &material, const char *name)
{
    material.update_passes_maps();
    // A parameter that exists but holds no value is passed over like one of another name. The
    // empty result then fails a comparison with four floats, with no need for a separate check.
    for (const auto &p : material.params)
        if (p.name == name && !p.value.empty())
            return {p.value->x, p.value->y, p.value->z, p.value->w};
    return {};
}

int texture_handle(zuk_scene::material_internal &material, const char *semantics)
{
    const int idx = material.get_texture_idx(semantics);
    // An unknown semantics and a slot without a texture both give -1, so the tests need only ask
    // for a handle of at least 0.
    if (idx < 0 || material.textures[static_cast<std::size_t>(idx)].proxy.empty())
        return -1;
    return material.textures[static_cast<std::size_t>(idx)].proxy->get_handle();
}

class location_load : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // looked for here before its members are used.
        if (HasFatalFailure())
            return;
        // The shaders are the real ones, copied into the served files, because the recorder set
        // below answers from those files alone.
        for (const char *shader : {"shaders/land.nsh", "shaders/trees.nsh", "shaders/map_parts.nsh", "shaders/sky.nsh",
                                   "shaders/sun.nsh", "shaders/object.nsh", "shaders/model_common.nsh"})
            files.add(shader, test_support::read_program_data(shader));
        // Comes after the base set-up, so that from here on every access goes through the recorder
        // and on to `files`.
        zuk_resources::set_resources_provider(&recorder);
        zuk_render::reset_current_state();
        // The test keeps its own hold on the scene's camera, to turn it and later to check that
        // the same one is back in place.
        zuk_scene::set_camera(eye);
    }
    void TearDown() override
    {
        // The location goes first, while what the base class set up is still there to take its
        // resources back. The camera and the render state are global and are reset so that nothing
        // carries over to the next test.
        the_location.release();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        zuk_render::reset_current_state();
        served_textures_test::TearDown();
    }

    // Every file of a served location `n`: the sky, the parameters, a main map with one land
    // texture and one tree of kind 1 (so two atlas tiles), one map part, both tree packs, and
    // the environment textures.
    void serve(const std::string &n, int nut_trees = 2, int nud_trees = 1)
    {
        files.add("Map/sph_" + n + ".sph", fixtures::sph_writer().bytes());
        fixtures::mapset_bin mapset;
        // The last of the light's eight values. The record keeps it in slot 37 of light0, where
        // the tests look for it.
        mapset.light0.values[7] = 3.5f; // the sun size
        files.add("Map/mapset_" + n + ".bin", mapset.bytes());

        fixtures::map_land land;
        land.heights.assign(65 * 65, 0.0f);
        land.texture_pairs.assign(64 * 2, 0);
        std::vector<std::string> chunks = land.chunks();
        // The container is put together in a fixed order: the land's own chunks, then its texture,
        // then the tree placement.
        chunks.push_back(nut(1000000001));
        fixtures::wpdc_writer trees;
        fixtures::wpdc_writer::block block;
        // Kind 0 stays empty. One tree of kind 1 is enough to make the atlas two tiles wide.
        block.kinds[1] = {{0, 0}};
        // The block's index goes into the entry of the first quad, which ties the tree to that
        // quad.
        trees.quad_block[0] = static_cast<std::uint32_t>(trees.add_block(block));
        chunks.push_back(trees.bytes());
        files.add("Map/" + n + ".fhm", fixtures::map_container(chunks));

        fixtures::mptx_writer part;
        part.instances = {{}};
        part.vertices.resize(3);
        files.add("Map/" + n + "_mpt.fhm", fixtures::map_container({part.bytes()}));
        // A count of 0 leaves the file out altogether instead of serving an empty pack, which is
        // how a test gets a missing pack.
        if (nut_trees > 0)
            files.add("Map/" + n + "_tree_nut.fhm", tree_pack(nut_trees));
        if (nud_trees > 0)
            files.add("Map/" + n + "_tree_nud.fhm", tree_pack(nud_trees));
        // Both sets are served whole, more than a load opens. A load that took a texture from the
        // wrong set would still find it, so it is the list of opened names that tells them apart.
        environment(n);
        environment(n == "def" ? "mapparts_def" : "mapparts_" + n);
    }
    void environment(const std::string &n)
    {
        // The ids differ so that the six textures of a set are not mistaken for one another.
        std::uint32_t id = 1;
        for (const char *file : {"sub_envmap_", "ibl_", "envmap_", "detail_", "ocean_", "ocean_nrm_"})
            files.add("Map/" + std::string(file) + n + ".nut", nut(id++));
        files.add("Map/sun.nut", nut(99));
    }

    // The names of the location's files opened, in order ("Map/" and "locations/" only).
    std::vector<std::string> asked() const
    {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match only at the start, so this keeps names
        // with one of the two prefixes and drops the shaders.
        for (const std::string &name : recorder.asked)
            if (name.rfind("Map/", 0) == 0 || name.rfind("locations/", 0) == 0)
                out.push_back(name);
        return out;
    }

    // `files` belongs to the base class and so exists before the recorder that refers to it.
    // Members are destroyed in reverse order, the location first.
    recording_provider recorder{files};
    zuk_scene::camera_proxy eye{zuk_scene::camera()};
    renderer::location the_location;
};

TEST_F(location_load, a_served_location_reads_its_files_in_order_and_puts_each_in_its_place)
{
    serve("ms01");
    ASSERT_TRUE(the_location.load("ms01"));

    // "locations/ms01" would pass the filter if it had been opened, so the list also shows that a
    // served location without a pack does not try to read one.
    EXPECT_EQ(asked(), (std::vector<std::string>{
                           "Map/sph_ms01.sph", "Map/sub_envmap_ms01.nut", "Map/ibl_ms01.nut", "Map/mapset_ms01.txt",
                           "Map/mapset_ms01.bin", "Map/ms01.fhm", "Map/ms01_mpt.fhm", "Map/ms01_tree_nut.fhm",
                           "Map/ms01_tree_nud.fhm", "Map/envmap_mapparts_ms01.nut", "Map/detail_ms01.nut",
                           "Map/ocean_ms01.nut", "Map/ocean_nrm_ms01.nut", "Map/sun.nut"}));

    renderer::location &l = the_location;
    EXPECT_GE(l.reflection.get_handle(), 0);
    EXPECT_GE(l.ibl.get_handle(), 0);
    EXPECT_GE(texture_handle(l.terrain.map_parts_material, "reflection"), 0);
    for (const char *semantics : {"detail", "ocean", "normal"})
        EXPECT_GE(texture_handle(l.terrain.land_material, semantics), 0) << semantics;
    EXPECT_EQ(l.terrain.land_quads.size(), 256u);
    EXPECT_EQ(l.terrain.opaque_parts.size(), 1u);

    // The parameters came from the .bin: its sun size, and the light towards the sun.
    EXPECT_FLOAT_EQ(l.params.light0[37], 3.5f);
    const zuk_math::vec3 d = l.params.light_dir;
    // The record holds the direction the light travels in; the disc needs the way to the sun,
    // hence the minus signs. The fourth component is the 3.5 put into the file as the sun size.
    EXPECT_EQ(value(l.sun_disc.material, "light dir"), (std::vector<float>{-d.x, -d.y, -d.z, 3.5f}));

    // The second tree pack wins; every tree model draws both faces.
    ASSERT_EQ(l.tree_models.meshes.size(), 1u);
    // The packs hold two models and one, so a single mesh can only have come from the second.
    zuk_scene::mesh_internal &tree = l.tree_models.meshes[0].mesh;
    ASSERT_GT(tree.get_groups_count(), 0);
    for (int g = 0; g < tree.get_groups_count(); ++g) {
        zuk_scene::material_internal &material = tree.modify_material(g);
        EXPECT_EQ(material.get_pass(material.get_pass_idx("default")).cull, 0);
    }

    // The atlas (two 256-pixel tiles) is the billboard target's colour, with a 16-bit depth of its size.
    const int atlas = texture_handle(l.terrain.trees_material, "diffuse");
    // Has to stop the test: with a handle of -1 the comparison with the target's colour could hold
    // without any texture there.
    ASSERT_GE(atlas, 0);
    ASSERT_EQ(l.tree_target.color_textures, (std::vector<int>{atlas}));
    EXPECT_EQ(l.tree_target.depth_texture, l.tree_depth.get_handle());
    // Two tiles of 256 side by side, so 512 by 256.
    EXPECT_EQ(l.tree_depth.get_width(), 512);
    EXPECT_EQ(l.tree_depth.get_height(), 256);
    EXPECT_EQ(l.tree_depth.get()->format, zuk_render::texture_format::depth16);
    std::vector<long long> atlas_wrap;
    // Each match overwrites the one before, which leaves the last wrap set on the atlas. Both
    // directions must be off, so that sampling at one edge does not bring in the opposite one.
    for (const test_support::render_call &call : api.calls)
        if (call.name == "set_texture_wrap" && call.args[0] == atlas)
            atlas_wrap = call.args;
    EXPECT_EQ(atlas_wrap, (std::vector<long long>{atlas, 0, 0}));
}

TEST_F(location_load, only_the_first_tree_pack_gives_the_models_when_the_second_is_missing)
{
    // Three models in the first pack and no second file, so the count of three names its source.
    serve("ms02", 3, 0);
    ASSERT_TRUE(the_location.load("ms02"));
    EXPECT_EQ(the_location.tree_models.meshes.size(), 3u);
}

TEST_F(location_load, def_reads_no_map_parameters_or_trees_and_takes_its_own_reflection)
{
    // The map, parameter and tree files of "def" are served as well. Their absence from the list
    // therefore means they were not asked for, not that they could not be found.
    serve("def");
    ASSERT_TRUE(the_location.load("def"));

    EXPECT_EQ(asked(), (std::vector<std::string>{"Map/sph_def.sph", "Map/sub_envmap_def.nut", "Map/ibl_def.nut",
                                                 "Map/envmap_def.nut", "Map/detail_def.nut", "Map/ocean_def.nut",
                                                 "Map/ocean_nrm_def.nut", "Map/sun.nut"}));
    // The default fog density is not zero, while a parameter file that is missing reads as zeros.
    // Equality here shows that no such read took place.
    EXPECT_EQ(the_location.params.fog[0], renderer::location_params().fog[0]);
    EXPECT_GE(texture_handle(the_location.terrain.map_parts_material, "reflection"), 0);
    EXPECT_TRUE(the_location.tree_models.meshes.empty());
    EXPECT_TRUE(the_location.terrain.land_quads.empty());
}

TEST_F(location_load, a_pack_named_like_a_served_location_brings_its_land_and_takes_the_def_environment)
{
    // Both locations are complete, so whatever the pack does not bring could have been taken from
    // either of them, and the list shows which was used.
    serve("ms01");
    serve("def");
    fixtures::zip_writer pack;
    pack.add_deflated("info.xml", "<location><tiles quad_size=\"64\" quad_frags=\"1\" subfrags=\"2\" frag_size=\"8\" "
                                  "frag_border=\"4\" tex_count=\"0\"/></location>");
    files.add("locations/ms01", pack.bytes());

    ASSERT_TRUE(the_location.load("ms01"));
    EXPECT_EQ(asked(), (std::vector<std::string>{"locations/ms01", "Map/sub_envmap_def.nut", "Map/ibl_def.nut",
                                                 "Map/envmap_def.nut", "Map/detail_def.nut", "Map/ocean_def.nut",
                                                 "Map/ocean_nrm_def.nut", "Map/sun.nut"}));
    EXPECT_EQ(the_location.terrain.land_quads.size(), 256u);
    // Half of the quad_size of 64 given in info.xml.
    EXPECT_EQ(the_location.terrain.land_quads[0].box_half_extent.x, 32.0f);
    EXPECT_TRUE(the_location.tree_models.meshes.empty());
    EXPECT_EQ(the_location.params.fog[0], renderer::location_params().fog[0]);
    // The served ".bin" of the same name holds 3.5 here; 0 shows that the pack kept it from being
    // read.
    EXPECT_EQ(the_location.params.light0[37], 0.0f);
}

TEST_F(location_load, a_location_without_files_still_loads_and_says_so_once)
{
    test_support::capture_log log;
    EXPECT_TRUE(the_location.load("nowhere"));
    const std::string text = log.text();
    const std::string line = "location nowhere: none of its files was found\n";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // The first and the last occurrence are at the same place, so the line was logged exactly
    // once.
    EXPECT_EQ(text.find(line), text.rfind(line));

    serve("ms03");
    // Without this the line from the first load would still be in the log and the check below
    // would fail.
    log.clear();
    EXPECT_TRUE(the_location.load("ms03"));
    EXPECT_FALSE(log.contains("none of its files")) << log.text();
}

TEST_F(location_load, an_empty_name_loads_nothing_and_draws_nothing)
{
    serve("ms01");
    // Starts from a full location, so the empty name has to clear what an earlier load left and
    // not merely load nothing.
    ASSERT_TRUE(the_location.load("ms01"));
    // The cast gives both elements one type; a bare nullptr would leave the type of the list
    // undeduced.
    for (const char *name : {"", static_cast<const char *>(nullptr)}) {
        EXPECT_FALSE(the_location.load(name));
        EXPECT_TRUE(the_location.terrain.land_quads.empty());
        EXPECT_TRUE(the_location.tree_models.meshes.empty());
        EXPECT_EQ(the_location.reflection.get_handle(), -1);
        EXPECT_EQ(the_location.params.fog[0], renderer::location_params().fog[0]);
    }
    // The load above made calls of its own, which must not count towards the draws and clears
    // looked for below.
    api.clear_calls();
    the_location.draw();
    the_location.update_trees();
    EXPECT_EQ(api.count("draw"), 0);
    EXPECT_EQ(api.count("clear"), 0);
}

TEST_F(location_load, the_atlas_refresh_draws_each_tree_model_into_its_tile_from_the_camera_direction)
{
    serve("ms01");
    ASSERT_TRUE(the_location.load("ms01"));
    const float quarter = static_cast<float>(std::sqrt(0.5));
    // A turn by an angle has the sine and cosine of half of it in its quaternion, and for 90
    // degrees both are the root of one half.
    eye->set_rot(zuk_math::quat(0, quarter, 0, quarter)); // yaw 90 degrees
    // A reference to the live state, so the checks at the end read what update_trees left there.
    // The size 640 by 480 differs from the atlas, which makes a viewport that was not put back
    // visible.
    zuk_render::viewport_state &viewport = zuk_render::get_current_state().viewport;
    viewport.width = 640;
    viewport.height = 480;

    api.clear_calls();
    the_location.update_trees();

    // One clear of the whole atlas, in the billboard target.
    ASSERT_EQ(api.count("clear"), 1);
    const test_support::render_call *clear = api.last("clear");
    ASSERT_GE(the_location.tree_target.target, 0);
    EXPECT_EQ(clear->state.viewport.target, the_location.tree_target.target);
    EXPECT_EQ(clear->state.viewport.width, 512);
    EXPECT_EQ(clear->state.viewport.height, 256);
    EXPECT_EQ(clear->args, (std::vector<long long>{1, 1, 0}));

    // Only tile 0 has a model; it is drawn there, scissored, with the atlas camera's ortho box.
    ASSERT_GE(api.count("draw"), 1);
    for (const test_support::render_call &call : api.calls) {
        if (call.name != "draw")
            continue;
        // The state as captured with the call. The live one has already been restored by now and
        // would say nothing about the draw.
        const zuk_render::viewport_state &v = call.state.viewport;
        EXPECT_EQ(v.target, the_location.tree_target.target);
        EXPECT_EQ((std::vector<int>{v.x, v.y, v.width, v.height}), (std::vector<int>{0, 0, 256, 256}));
        EXPECT_EQ((std::vector<int>{v.scissor_x, v.scissor_width, v.scissor_enabled}), (std::vector<int>{0, 256, 1}));
        // The first entry of an orthographic projection is 2 divided by the width, here 2 / 0.8 =
        // 2.5 for the tree's sphere of radius 0.4.
        EXPECT_FLOAT_EQ(call.state.projection[0], 2 / 0.8f);
    }
    EXPECT_EQ(api.count("resolve_target"), 1);

    // Everything is put back: viewport, no scissor, no target, the scene's camera.
    EXPECT_EQ(viewport.width, 640);
    EXPECT_EQ(viewport.scissor_enabled, 0);
    EXPECT_EQ(viewport.target, -1);
    // Compares the pointers: it has to be the very same camera, not one with equal values.
    EXPECT_EQ(zuk_scene::get_camera_proxy().get(), eye.get());
}

TEST_F(location_load, loading_again_rebuilds_and_release_gives_everything_back)
{
    serve("ms01");
    ASSERT_TRUE(the_location.load("ms01"));
    // The refresh brings the billboard target into use, so that the second load and later the
    // release have one to deal with.
    the_location.update_trees();
    const int land_buffer = the_location.terrain.land.vertex_buffer;
    ASSERT_TRUE(the_location.load("ms01"));
    // The old buffer must be gone, not just replaced. The check relies on the second load not
    // being given the same handle again.
    EXPECT_FALSE(api.is_alive(land_buffer));
    EXPECT_GE(the_location.terrain.land.vertex_buffer, 0);
    the_location.update_trees();

    // Called once more in TearDown, so a release has to cope with a location that is already
    // empty.
    the_location.release();
    using kind = test_support::capturing_render_api::kind;
    EXPECT_EQ(api.alive_count(kind::vertex_buffer), 0);
    EXPECT_EQ(api.alive_count(kind::index_buffer), 0);
    EXPECT_EQ(api.alive_count(kind::target), 0);
    EXPECT_EQ(the_location.tree_target.target, -1);
    EXPECT_TRUE(the_location.tree_models.meshes.empty());
    EXPECT_EQ(the_location.sun_disc.quad.vertex_buffer, -1);
}

TEST(land_animation, counters_restart_at_zero_past_their_period_minus_one)
{
    renderer::land_animation animation;
    EXPECT_EQ((std::vector<std::int64_t>(animation.phases, animation.phases + 4)),
              (std::vector<std::int64_t>{124, 6363, 36262, 47392}));

    struct step {
        std::int64_t before;
        int dt;
        std::int64_t after;
    };
    // Against the first period, 51732.
    for (const step &s : {step{51731 - 500, 1000, 0}, step{51730, 1, 51731}, step{51731, 1, 0}, step{0, 16, 16}}) {
        // In the first case 51231 + 1000 = 52231 lies past 51731 and gives 0; the excess is
        // dropped, where a remainder would leave 499. The value 51731 itself is still allowed, and
        // one more step takes it to 0.
        animation.phases[0] = s.before;
        animation.advance(s.dt);
        EXPECT_EQ(animation.phases[0], s.after) << s.before << " + " << s.dt;
    }

    animation.phases[0] = 51731;
    animation.phases[1] = 73164 / 2;
    animation.phases[2] = 62695;
    animation.phases[3] = 0;
    // Each counter is divided by its period minus one and the last two are negated: 51731 / 51731
    // = 1, 36582 / 73164 = 0.5, and 62695 gives -1. Since -0 equals 0, the sign of the last one is
    // not tested.
    const zuk_math::vec4 v = animation.value();
    EXPECT_EQ((std::vector<float>{v.x, v.y, v.z, v.w}),
              (std::vector<float>{1.0f, static_cast<float>(73164 / 2) / 73164.0f, -1.0f, -0.0f}));
}

// A smaller fixture for tests that build the land directly: it needs no recorder, no camera and
// none of the real shaders.
class location_update : public containers_test::served_textures_test {
protected:
    void TearDown() override
    {
        the_location.release();
        served_textures_test::TearDown();
    }
    renderer::location the_location;
};

TEST_F(location_update, an_update_advances_the_shared_counters_and_sets_the_land_anim)
{
    // The shader gives `anim` the default 9, 9, 9, 9, which no counter can produce, so an update
    // that failed to set it would be noticed.
    files.add("shaders/land.nsh", R"(
@vertex
uniform vec4 anim;
void main() { gl_Position = gl_Vertex + anim; }
@fragment
void main() { gl_FragColor = vec4(1.0); }
@uniform anim anim = 9, 9, 9, 9
)");
    renderer::location_tiles tiles;
    tiles.quad_size = 4;
    tiles.quad_frags = 1;
    tiles.subfrags = 1;
    // Builds a small land without going through a load, which is enough to give the land material
    // its shader.
    ASSERT_TRUE(renderer::build_land(the_location.terrain, tiles));

    renderer::land_animation &shared = renderer::get_land_animation();
    // A copy, while `shared` stays a reference. The counters are shared and may already have moved
    // on from their starting values, so the expectation has to be built on what they hold now.
    const renderer::land_animation before = shared;
    the_location.update(40);
    for (int i = 0; i < 4; ++i) {
        const std::int64_t advanced = before.phases[i] + 40;
        // The same rule as in advance, repeated here because the starting point is not known and a
        // counter may happen to restart during this update.
        EXPECT_EQ(shared.phases[i], advanced > renderer::land_animation::periods[i] - 1 ? 0 : advanced) << i;
    }
    const zuk_math::vec4 expected = shared.value();
    EXPECT_EQ(value(the_location.terrain.land_material, "anim"),
              (std::vector<float>{expected.x, expected.y, expected.z, expected.w}));
}

} // namespace
