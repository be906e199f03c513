// The map containers on the capturing back end: which chunks a container reads (land tables
// only in a main map), game textures, tree placements, map parts with their buffers and
// colour textures, lying counts, the material values, instanced map-part drawing and the
// release of what was loaded.

#include "containers/shared_textures.h"
#include "engine/memory/load_budget.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/map_fhm.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/map_chunks_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/support/capture_log.h"
#include "tests/support/fail_injection.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

namespace {

using renderer::map_part;
using renderer::map_part_vertex;

// One shader for all three materials, declaring every value the map loader hands them and
// the map-part draw's "transform" array, so the tests can read each one back.
const char *const all_values_shader = R"(
@vertex
uniform vec4 transform[127];
uniform vec4 light_dir;
uniform vec4 fog_color;
uniform vec4 fog_height;
uniform vec4 map_vs;
void main() { gl_Position = transform[0] + light_dir + fog_color + fog_height + map_vs; }
@fragment
uniform sampler2D diffuse_map;
uniform sampler2D color_map;
uniform sampler2D specular_map;
uniform vec4 map_ps;
uniform vec4 map2_ps;
uniform vec4 specular_color;
void main() { gl_FragColor = map_ps + map2_ps + specular_color + texture2D(diffuse_map, vec2(0.0)) +
                             texture2D(color_map, vec2(0.0)) + texture2D(specular_map, vec2(0.0)); }
@sampler diffuse_map diffuse
@sampler color_map color
@sampler specular_map specular
@uniform transform transform
@uniform light_dir "light dir" = 9, 9, 9, 9
@uniform fog_color "fog color" = 9, 9, 9, 9
@uniform fog_height "fog height" = 9, 9, 9, 9
@uniform map_vs "map param vs" = 9, 9, 9, 9
@uniform map_ps "map param ps" = 9, 9, 9, 9
@uniform map2_ps "map param2 ps" = 9, 9, 9, 9
@uniform specular_color "specular color" = 9, 9, 9, 9
)";

// Matches the 9, 9, 9, 9 default that all_values_shader gives each vec4 material value. A value
// that still reads as this was not set by the loader, and no test feeds in a 9, so the two cannot
// be confused.
const std::vector<float> untouched{9, 9, 9, 9};

std::string ntxr(std::uint32_t id) { return fixtures::make_nut(id, fixtures::dds_red_green_4x4()).blob(); }

// The tests share one terrain, one set of parameters and one fog colour, which start fresh for
// each test. The served files, the capturing api and the upload records come from the base
// fixture. The camera and the current render state live outside the object, so set-up and
// tear-down have to reset them by hand.
class map_fhm : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so this one has to
        // check for it before going on to use what the base was meant to prepare.
        if (HasFatalFailure())
            return;
        for (const char *shader : {"shaders/land.nsh", "shaders/trees.nsh", "shaders/map_parts.nsh"})
            files.add(shader, all_values_shader);
        zuk_render::reset_current_state();
    }
    void TearDown() override
    {
        // The terrain gives back its buffers and textures before the base fixture is torn down.
        // Were this left to the member's destructor, it would run only after TearDown had
        // finished.
        terrain.release();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        zuk_render::reset_current_state();
        served_textures_test::TearDown();
    }

    // Registers the container under the name first, since load_fhm finds it by that name. The name
    // matters beyond lookup: it also decides whether the land chunks are read.
    bool load(const std::string &name, const std::vector<std::string> &chunks)
    {
        files.add(name, fixtures::map_container(chunks));
        return renderer::load_fhm(terrain, name.c_str(), params, fog);
    }

    // A material value as the material holds it; empty when it has none of that name.
    static std::vector<float> value(zuk_scene::material_internal &material, const char *name)
    {
        // The material's parameter list is read only after this update. A parameter that is listed
        // but holds no value is passed over, so a caller sees the same empty vector as for an
        // unknown name.
        material.update_passes_maps();
        for (const auto &p : material.params)
            if (p.name == name && !p.value.empty())
                return {p.value->x, p.value->y, p.value->z, p.value->w};
        return {};
    }

    std::vector<map_part_vertex> vertices_of(const map_part &part)
    {
        // The vector is sized from the buffer's own vertex count because get_vertex_data writes
        // straight into it. This relies on map_part_vertex having the buffer's stride, which the
        // map-part test checks as 36 bytes.
        std::vector<map_part_vertex> out(static_cast<std::size_t>(part.vertex_buffer->vertex_count));
        EXPECT_TRUE(api.get_vertex_data(part.vertex_buffer->vertex_buffer, out.data()));
        return out;
    }

    // Builds the map-part material and its holders (a tiny land stands in for a main map's).
    void build_tiny_land()
    {
        // The smallest grid the tests need: one fragment a quad and one subfragment a fragment.
        // Tests call this before reading material values or drawing map parts, because without it
        // the draw functions issue nothing.
        renderer::location_tiles tiles;
        tiles.quad_size = 4;
        tiles.quad_frags = 1;
        tiles.subfrags = 1;
        ASSERT_TRUE(renderer::build_land(terrain, tiles));
    }

    renderer::location_terrain terrain;
    renderer::location_params params;
    float fog[3] = {0.25f, 0.5f, 0.75f};
};

// Two triangles' worth of vertices, `instances` instances along x, colours of `bytes` per value.
fixtures::mptx_writer small_part(int instances = 2, int bytes_per_value = 4)
{
    fixtures::mptx_writer w;
    w.radius = 2;
    w.centre = {0, 1, 0};
    for (int i = 0; i < 3; ++i)
        w.vertices.push_back({{float(i), float(2 * i), 1}, 0.25f * i, 0.5f, {0, 1, 0}});
    for (int i = 0; i < instances; ++i)
        w.instances.push_back({{10.0f * i, 0, -20}, 0.5f * i});
    // The size is vertices times instances times bytes per value: by default 3 * 2 * 4 = 24 bytes.
    // Passing 0 bytes leaves the part with no colour data at all.
    w.colours.assign(3 * static_cast<std::size_t>(instances) * bytes_per_value, '\0');
    // Each byte holds its own index, so an upload taken from the wrong offset or with the wrong
    // row length compares unequal.
    for (std::size_t k = 0; k < w.colours.size(); ++k)
        w.colours[k] = static_cast<char>(k);
    return w;
}

TEST_F(map_fhm, a_main_map_builds_its_land_from_the_untagged_chunks_and_its_game_textures)
{
    fixtures::map_land land;
    const int samples = 65 * 65; // one block with the default quad_frags and subfrags
    // Two blocks of 65 * 65 = 4225 heights each, the first flat at 0 and the second at 5. The
    // height of a quad's box centre therefore tells which block the quad was built from.
    land.heights.assign(2 * samples, 0.0f);
    std::fill(land.heights.begin() + samples, land.heights.end(), 5.0f);
    land.height_blocks[0] = 1;          // quad 0 stands on block 1
    land.texture_pairs.assign(2 * 64 * 2, 0);
    // Each block has 64 pairs of texture indices, so block 1 starts at pair 64. The index (64 + f)
    // * 2 + 1 runs from 129 to 255 and sets the second value of each pair in that block, leaving
    // the first at 0.
    for (int f = 0; f < 64; ++f)
        land.texture_pairs[(64 + f) * 2 + 1] = 1; // block 1: land texture 1
    land.texture_blocks[1] = 1;         // quad 1 shows it
    std::vector<std::string> chunks = land.chunks();
    // The small id sits between the two large ones on purpose. If it were counted as a land
    // texture, index 1 of the list would be texture 5 and the check on quad 1 would fail.
    for (std::uint32_t id : {1000000001u, 5u, 1000000002u})
        chunks.push_back(ntxr(id));

    ASSERT_TRUE(load("Map/ms01.fhm", chunks));

    ASSERT_EQ(terrain.land_quads.size(), 256u);
    EXPECT_FLOAT_EQ(terrain.land_quads[0].box_centre.y, 5.0f);
    EXPECT_FLOAT_EQ(terrain.land_quads[1].box_centre.y, 0.0f);
    // The land texture list holds the two textures above 1,000,000,000, in chunk order.
    ASSERT_EQ(terrain.land_quads[0].patches.size(), 1u);
    EXPECT_EQ(terrain.land_quads[0].patches[0].texture.get_handle(), renderer::get_shared_texture(1000000001).get_handle());
    EXPECT_EQ(terrain.land_quads[1].patches[0].texture.get_handle(), renderer::get_shared_texture(1000000002).get_handle());
    EXPECT_NE(renderer::find_shared_texture(5), renderer::shared_textures.end());
    EXPECT_EQ(api.last("set_texture_filter")->args[4], 16);
}

// A map container loaded with each allocation refused in turn, inside a load around it as
// its fuzz targets read it: it fails whole, leaves no map part, and gives back every byte,
// its resource too when the refusal comes while its own load opens.
TEST_F(map_fhm, every_refused_allocation_fails_the_map_whole)
{
    files.add("Map/ms01_mpt.fhm", fixtures::map_container({small_part().bytes(), ntxr(1000000001)}));
    test_support::capture_log log;
    // The first function is the operation under test, the second says whether a failed attempt
    // left the terrain clean, and the third undoes an attempt before the next one. The load counts
    // as done only when it returns true and has exactly one opaque part.
    const auto result = test_support::fail_each_allocation(
        [&] {
            return zuk_memory::run_load("location", 0, [&] {
                const bool ok = renderer::load_fhm(terrain, "Map/ms01_mpt.fhm", params, fog);
                EXPECT_TRUE(ok || terrain.opaque_parts.empty());
                return ok && terrain.opaque_parts.size() == 1;
            });
        },
        [&] { return terrain.opaque_parts.empty(); },
        [&] {
            // Both steps are needed between attempts. A texture left in the shared cache or a part
            // left in the terrain would carry over, and the next attempt would not start from the
            // same state.
            terrain.release();
            renderer::clear_shared_textures();
        },
        // The container's texture is a load of its own that the map goes on without.
        test_support::fail_injection_limits{.may_succeed_refused = true});
    // Guards against a run that passes because hardly any allocation was reached: the load must
    // have had more than 20 of them refused.
    EXPECT_GT(result.tried, 20u);
}

TEST_F(map_fhm, other_containers_ignore_the_untagged_chunks)
{
    fixtures::map_land land;
    land.heights.assign(65 * 65, 1.0f);
    std::vector<std::string> chunks = land.chunks();
    chunks.push_back(ntxr(1000000001));
    // Each name departs from the main-map form Map/ms01.fhm in one way: a suffix, another prefix
    // letter, no folder, and a capital M. The last shows that the match is case sensitive.
    for (const char *name : {"Map/ms01_mpt.fhm", "Map/xs01.fhm", "ms01.fhm", "Map/Ms01.fhm"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(load(name, chunks));
        EXPECT_TRUE(terrain.land_quads.empty());
        EXPECT_EQ(api.count("create_vertex_buffer"), 0);
    }
    // Game textures go to the cache in any container.
    EXPECT_NE(renderer::find_shared_texture(1000000001), renderer::shared_textures.end());
}

TEST_F(map_fhm, a_container_that_cannot_be_opened_changes_nothing)
{
    // The materials must exist before the failed loads, or there would be no values to read back.
    // The three loads fail for different reasons: a file that is not there, contents that are no
    // container, and a null name.
    build_tiny_land();
    params.fog[0] = 50;
    EXPECT_FALSE(renderer::load_fhm(terrain, "Map/ms02.fhm", params, fog));
    files.add("Map/ms03.fhm", "not a container");
    EXPECT_FALSE(renderer::load_fhm(terrain, "Map/ms03.fhm", params, fog));
    EXPECT_FALSE(renderer::load_fhm(terrain, nullptr, params, fog));
    EXPECT_EQ(value(terrain.land_material, "fog color"), untouched);
    EXPECT_EQ(value(terrain.map_parts_material, "fog color"), untouched);
}

TEST_F(map_fhm, the_parameters_reach_the_materials_and_the_map_part_values_need_map_parts)
{
    build_tiny_land();
    // The inputs differ from each other within and across the groups, mostly as primes, so every
    // number expected below can be traced to one slot and a swapped pair would show.
    params.light_dir = {1, -2, 3};
    params.fog = {2, 3, 5, 7, 11};
    params.map = {13, 17, 19, 23, 29, 31};
    params.map2 = {37, 41, 43};
    params.specular = {0.25f, 0.5f, 0.75f, 47};
    // The light direction is negated and gets a zero w.
    const std::vector<float> light{-1, 2, -3, 0};
    // The fog colour passes through as it is, and w is the first fog parameter negated and divided
    // by 100: 2 becomes -0.02.
    const std::vector<float> fog_color{0.25f, 0.5f, 0.75f, -0.02f};
    // From fog {2, 3, 5, 7, 11} come the fifth and second values unchanged, then the fourth and
    // third negated and divided by 100: 11, 3, -0.07, -0.05.
    const std::vector<float> fog_height{11, 3, -0.07f, -0.05f};

    // Land and trees take theirs from any container; the map parts only from one with map parts.
    ASSERT_TRUE(load("Map/ms01_tree.fhm", {"SBT2", "edlc"}));
    EXPECT_EQ(value(terrain.land_material, "light dir"), light);
    EXPECT_EQ(value(terrain.land_material, "fog color"), fog_color);
    EXPECT_EQ(value(terrain.land_material, "fog height"), fog_height);
    EXPECT_EQ(value(terrain.trees_material, "fog color"), fog_color);
    EXPECT_EQ(value(terrain.trees_material, "fog height"), fog_height);
    EXPECT_EQ(value(terrain.map_parts_material, "fog color"), untouched);

    ASSERT_TRUE(load("Map/ms01_mpt.fhm", {small_part().bytes()}));
    zuk_scene::material_internal &m = terrain.map_parts_material;
    EXPECT_EQ(value(m, "light dir"), light);
    EXPECT_EQ(value(m, "fog color"), fog_color);
    EXPECT_EQ(value(m, "fog height"), fog_height);
    // Only the fourth value of map goes to the vertex stage. The pixel values below reorder the
    // rest: map param ps takes the sixth, first, third and second of map, and map param2 ps takes
    // the second, first and third of map2 with the fifth of map as w.
    EXPECT_EQ(value(m, "map param vs"), (std::vector<float>{23, 0, 0, 0}));
    EXPECT_EQ(value(m, "map param ps"), (std::vector<float>{31, 13, 19, 17}));
    EXPECT_EQ(value(m, "map param2 ps"), (std::vector<float>{41, 37, 43, 29}));
    EXPECT_EQ(value(m, "specular color"), (std::vector<float>{0.25f, 0.5f, 0.75f, 47}));
}

TEST_F(map_fhm, a_map_part_holds_its_instances_vertices_textures_and_colours)
{
    files.add("t1.nut", ntxr(71));
    files.add("t2.nut", ntxr(72));
    // The shared textures have to be in the cache before read_mptx runs, because the part names
    // them only by the ids 71 and 72.
    renderer::load_shared_texture("t1.nut");
    renderer::load_shared_texture("t2.nut");
    fixtures::mptx_writer w = small_part();
    w.texture_count = 2;
    w.texture_ids = {71, 72};
    // The words are chosen so that their little-endian bytes run 1, 2, 3 and so on to 24:
    // 0x04030201 is stored as 1, 2, 3, 4. The upload can then be compared with a plain count.
    w.colours = fixtures::colour_rows({{0x04030201, 0x08070605, 0x0c0b0a09}, {0x100f0e0d, 0x14131211, 0x18171615}});
    // Cleared after the two texture loads, so that the count of 1 checked at the end belongs to
    // read_mptx alone.
    callbacks = 0;

    ASSERT_TRUE(renderer::read_mptx(terrain, w.bytes().data(), w.bytes().size()));

    ASSERT_EQ(terrain.opaque_parts.size(), 1u);
    EXPECT_TRUE(terrain.transparent_parts.empty());
    const map_part &part = terrain.opaque_parts[0];
    // The distance is kept squared. A radius of 2 gives 400 here and a radius of 0.5 gives 100 in
    // the group test, which is 200 times the radius in both.
    EXPECT_FLOAT_EQ(part.draw_distance_sq, 400.0f * 400.0f);
    ASSERT_EQ(part.groups.size(), 1u);
    EXPECT_EQ(part.groups[0].first_vertex, 0u);
    EXPECT_EQ(part.groups[0].vertex_count, 3u);
    EXPECT_EQ(part.groups[0].diffuse.get_handle(), renderer::get_shared_texture(71).get_handle());
    EXPECT_EQ(part.groups[0].specular.get_handle(), renderer::get_shared_texture(72).get_handle());

    ASSERT_EQ(part.instances.size(), 2u);
    const map_part::instance &second = part.instances[1];
    EXPECT_FLOAT_EQ(second.position.x, 10.0f);
    EXPECT_FLOAT_EQ(second.position.z, -20.0f);
    EXPECT_FLOAT_EQ(second.yaw, 0.5f);
    // The box is the part's centre moved by the instance position, so y is 0 + 1. Its half extent
    // is the part's radius, 2.
    EXPECT_FLOAT_EQ(second.box_centre.y, 1.0f);
    EXPECT_FLOAT_EQ(second.box_half_extent.z, 2.0f);
    EXPECT_EQ(second.group, -1);

    const std::vector<map_part_vertex> vertices = vertices_of(part);
    ASSERT_EQ(vertices.size(), 3u);
    EXPECT_FLOAT_EQ(vertices[2].position.y, 4.0f);
    EXPECT_FLOAT_EQ(vertices[2].u, 0.5f);
    EXPECT_FLOAT_EQ(vertices[2].normal.y, 1.0f);
    // The third texture coordinate is the middle of the vertex's column in the colour texture:
    // 1/6, 1/2 and 5/6 for three vertices. Aiming at the middle keeps a lookup off the border
    // between two vertices' texels.
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(vertices[static_cast<std::size_t>(i)].w, (i + 0.5f) / 3);
    // The offsets describe a packed vertex: position in bytes 0 to 11, normal from 12, then u, v
    // and w from 24, which ends at the stride of 36.
    const zuk_render::vertex_layout &layout = api.last("set_vertex_layout")->layout;
    EXPECT_EQ(layout.normal.offset, 12);
    EXPECT_EQ(layout.normal.dimension, 3);
    EXPECT_EQ(layout.texcoord[0].offset, 24);
    EXPECT_EQ(layout.texcoord[0].dimension, 3);
    EXPECT_EQ(part.vertex_buffer->vertex_stride, 36);

    // The colour texture: one row per instance, one RGBA texel per vertex, sampled exactly.
    const int colour = part.color.get_handle();
    EXPECT_EQ(part.color.get_width(), 3);
    EXPECT_EQ(part.color.get_height(), 2);
    std::vector<unsigned char> expected(24);
    for (int k = 0; k < 24; ++k)
        expected[static_cast<std::size_t>(k)] = static_cast<unsigned char>(k + 1);
    EXPECT_EQ(uploaded(colour), expected);
    EXPECT_EQ(api.last("set_texture_filter")->args, (std::vector<long long>{colour, 0, 0, 0, 0}));
    EXPECT_EQ(api.last("set_texture_wrap")->args, (std::vector<long long>{colour, 0, 0}));
    EXPECT_EQ(callbacks, 1);
}

TEST_F(map_fhm, transparency_and_texture_count_choose_the_list_and_the_textures)
{
    files.add("t.nut", ntxr(71));
    renderer::load_shared_texture("t.nut");
    const int shared = renderer::get_shared_texture(71).get_handle();
    const int black = renderer::get_black_texture().get_handle();
    // Only a transparency above zero picks the transparent list. The texture count decides how
    // many ids are looked at: with 1 the specular falls back to black although its id is valid,
    // and with 0 both do. An id of 0 also gives black.
    struct row {
        std::int8_t transparency;
        std::uint16_t texture_count;
        std::array<std::uint32_t, 2> ids;
        bool transparent;
        int diffuse, specular;
    } rows[] = {
        {1, 2, {71, 71}, true, shared, shared},
        {0, 2, {0, 71}, false, black, shared},
        {-128, 1, {71, 71}, false, shared, black}, // 0x80 is negative: opaque
        {127, 0, {71, 71}, true, black, black},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(int(r.transparency));
        // Each row starts from empty lists, so the size checks below see only the part this row
        // adds.
        terrain.release();
        fixtures::mptx_writer w = small_part();
        w.transparency = r.transparency;
        w.texture_count = r.texture_count;
        w.texture_ids = r.ids;
        renderer::read_mptx(terrain, w.bytes().data(), w.bytes().size());
        const std::vector<map_part> &list = r.transparent ? terrain.transparent_parts : terrain.opaque_parts;
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ((r.transparent ? terrain.opaque_parts : terrain.transparent_parts).size(), 0u);
        EXPECT_EQ(list[0].groups[0].diffuse.get_handle(), r.diffuse);
        EXPECT_EQ(list[0].groups[0].specular.get_handle(), r.specular);
    }
}

TEST_F(map_fhm, colour_data_of_4_or_12_bytes_a_value_makes_the_texture_else_one_white_texel)
{
    // 5 and 13 lie just above the two accepted sizes and 8 between them, which shows that the
    // match is exact and not a minimum. In the rejected cases the part is still added, with the
    // single white texel as its colour.
    for (int bytes : {4, 12, 0, 8, 5, 13}) {
        SCOPED_TRACE(bytes);
        terrain.release();
        const fixtures::mptx_writer w = small_part(2, bytes);
        renderer::read_mptx(terrain, w.bytes().data(), w.bytes().size());
        ASSERT_EQ(terrain.opaque_parts.size(), 1u);
        const zuk_scene::texture_internal &colour = terrain.opaque_parts[0].color;
        if (bytes == 4 || bytes == 12) {
            EXPECT_EQ(colour.get_width(), 3);
            EXPECT_EQ(colour.get_height(), 2);
            // Both forms are four channels a texel from the start of the data.
            EXPECT_EQ(uploaded(colour.get_handle()), std::vector<unsigned char>(w.colours.begin(), w.colours.begin() + 24));
        } else {
            EXPECT_EQ(colour.get_width(), 1);
            EXPECT_EQ(colour.get_height(), 1);
            EXPECT_EQ(uploaded(colour.get_handle()), (std::vector<unsigned char>{255, 255, 255, 255}));
        }
        EXPECT_EQ(api.last("set_texture_filter")->args[1], 0);
    }
}

TEST_F(map_fhm, map_parts_with_no_or_lying_counts_add_nothing)
{
    // The part really has 3 vertices and 2 instances, so 4 and 3 are the smallest lies. An empty
    // optional leaves the true count in place. A count of zero is quietly skipped, while a count
    // the chunk cannot hold is logged. The largest counts would wrap a byte size worked out in 32
    // bits.
    struct row {
        const char *what;
        std::optional<std::uint32_t> vertices, instances;
        bool logged;
    } rows[] = {
        {"no vertices", 0u, {}, false},
        {"no instances", {}, 0u, false},
        {"one vertex too many", 4u, {}, true},
        {"one instance too many", {}, 3u, true},
        {"2^32 - 1 vertices", 0xffffffffu, {}, true},
        {"2^32 - 1 of both", 0xffffffffu, 0xffffffffu, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        fixtures::mptx_writer w = small_part(2, 0);
        w.vertex_count = r.vertices;
        w.instance_count = r.instances;
        test_support::capture_log log;
        EXPECT_TRUE(renderer::read_mptx(terrain, w.bytes().data(), w.bytes().size()));
        EXPECT_TRUE(terrain.opaque_parts.empty());
        EXPECT_EQ(log.text().find("map part") != std::string::npos, r.logged) << log.text();
    }
    // A header cut short reads as zeros past its end: no counts, nothing added.
    const std::string cut = small_part().bytes().substr(0, 124);
    EXPECT_TRUE(renderer::read_mptx(terrain, cut.data(), cut.size()));
    EXPECT_TRUE(terrain.opaque_parts.empty());
    EXPECT_EQ(api.count("create_vertex_buffer"), 0);
}

TEST_F(map_fhm, tree_placements_give_runs_per_quad_and_shared_blocks_share_their_points)
{
    fixtures::wpdc_writer w;
    w.x_extent = 100;
    w.z_extent = 50;
    fixtures::wpdc_writer::block b;
    // Only kinds 2 and 6 are used, which leaves gaps that must not produce runs. The kind count is
    // the highest used kind plus one, here 7.
    b.kinds[2] = {{-32768, 0}, {32767, 16384}};
    b.kinds[6] = {{0, -32767}};
    const std::size_t trees = w.add_block(b);
    fixtures::wpdc_writer::block lone;
    lone.kinds[0] = {{100, 200}};
    // Quads 3 and 200 name one block with three points, and quad 17 names another with one. The
    // shared points are stored when quad 3 is read, so the lone point lands at index 3 and the
    // total is 4, not 7.
    w.quad_block[3] = static_cast<std::uint32_t>(trees);
    w.quad_block[200] = static_cast<std::uint32_t>(trees);
    w.quad_block[17] = static_cast<std::uint32_t>(w.add_block(lone));
    const std::string bytes = w.bytes();

    renderer::location_tiles tiles;
    EXPECT_TRUE(renderer::read_wpdc(bytes.data(), bytes.size(), tiles));

    EXPECT_EQ(tiles.tree_kind_count, 7);
    ASSERT_EQ(tiles.tree_runs[3].size(), 2u);
    EXPECT_EQ(tiles.tree_runs[3][0].kind, 2);
    EXPECT_EQ(tiles.tree_runs[3][0].first_point, 0);
    EXPECT_EQ(tiles.tree_runs[3][0].point_count, 2);
    EXPECT_EQ(tiles.tree_runs[3][1].kind, 6);
    EXPECT_EQ(tiles.tree_runs[3][1].first_point, 2);
    EXPECT_EQ(tiles.tree_runs[3][1].point_count, 1);
    // The later quad on the same block refers to the same points.
    ASSERT_EQ(tiles.tree_runs[200].size(), 2u);
    EXPECT_EQ(tiles.tree_runs[200][1].first_point, 2);
    ASSERT_EQ(tiles.tree_runs[17].size(), 1u);
    EXPECT_EQ(tiles.tree_runs[17][0].first_point, 3);
    EXPECT_TRUE(tiles.tree_runs[0].empty());
    EXPECT_TRUE(tiles.tree_runs[4].empty());

    ASSERT_EQ(tiles.tree_points.size(), 4u);
    // A stored value spans the extent: 0 is the middle, 16384 of 50 gives about 37.5, and -32768
    // of 100 gives about -0.0008. The float division followed by a double addition is deliberate,
    // because near the low edge the two terms almost cancel and a different rounding would show in
    // the result.
    auto at = [](std::int16_t s, float extent) { return static_cast<float>((double(s / 65535.0f) + 0.5) * extent); };
    EXPECT_FLOAT_EQ(tiles.tree_points[0].x, at(-32768, 100)); // just below 0
    EXPECT_FLOAT_EQ(tiles.tree_points[1].x, at(32767, 100));
    EXPECT_FLOAT_EQ(tiles.tree_points[1].z, at(16384, 50));
    EXPECT_FLOAT_EQ(tiles.tree_points[2].x, 50.0f);
    EXPECT_FLOAT_EQ(tiles.tree_points[2].z, at(-32767, 50));
}

TEST_F(map_fhm, quads_sharing_a_placement_block_pay_for_the_trees_each_builds)
{
    // One block of 1000 trees named by every quad: the points are stored once, but each quad
    // builds its own trees, so the quads past what the load has room for get none.
    fixtures::wpdc_writer w;
    fixtures::wpdc_writer::block b;
    b.kinds[0].assign(1000, {1, 2});
    // All 256 quads name the same block, so building every quad's trees would mean 256,000 trees
    // from 1000 stored points.
    w.quad_block.fill(static_cast<std::uint32_t>(w.add_block(b)));
    const std::string bytes = w.bytes();

    renderer::location_tiles tiles;
    test_support::capture_log log;
    std::uint64_t limit = 0;
    {
        // The budget is not handed to read_wpdc, so it has to be alive while the call runs. Its
        // limit is copied out first because the checks come after the scope has ended.
        zuk_memory::load_budget budget("Map/ms01.fhm", bytes.size(), renderer::map_factor);
        limit = budget.get_limit();
        EXPECT_TRUE(renderer::read_wpdc(bytes.data(), bytes.size(), tiles));
    }
    EXPECT_EQ(tiles.tree_points.size(), 1000u);
    ASSERT_EQ(tiles.tree_runs[0].size(), 1u);
    EXPECT_EQ(tiles.tree_runs[1].size(), 1u);
    EXPECT_TRUE(tiles.tree_runs[255].empty());
    std::uint64_t built = 0;
    // The sum goes over the runs and not over the stored points, since a shared point costs memory
    // again in each quad that builds a tree from it.
    for (const auto &runs : tiles.tree_runs)
        for (const renderer::location_tiles::tree_run &run : runs)
            built += static_cast<std::uint64_t>(run.point_count);
    EXPECT_LE(built * renderer::tree_build_bytes, limit);
    EXPECT_TRUE(log.contains("repeats 1000 trees past the load's limit")) << log.text();
}

TEST_F(map_fhm, placement_counts_and_offsets_beyond_the_chunk_give_no_trees)
{
    fixtures::wpdc_writer w;
    fixtures::wpdc_writer::block b;
    b.kinds[1] = {{1, 1}, {2, 2}};
    b.kinds[3] = {{3, 3}};
    const std::size_t block = w.add_block(b);
    w.quad_block[0] = static_cast<std::uint32_t>(block);
    // Both offsets point far past the chunk. The first is also close enough to 2^32 that adding 16
    // to it in 32 bits gives 0, so a check made after such an addition would take it for a place
    // inside the chunk.
    w.quad_offset[2] = 0xfffffff0u;
    w.quad_offset[3] = 1u << 31;
    // The most points kind 3 can have: those from its first point to the chunk's end.
    const std::string honest = w.bytes();
    const std::size_t at = w.block_at(block);
    std::uint32_t first = 0;
    // A block opens with 16 entries of 8 bytes, the offset of a kind's first point and then its
    // count. Kind 3's entry is therefore at 8 * 3, and its points start at the end of the 128-byte
    // table plus that offset. A point takes 4 bytes, hence the division below.
    std::memcpy(&first, honest.data() + at + 8 * 3, 4);
    const std::uint32_t most = static_cast<std::uint32_t>((honest.size() - (at + 128 + first)) / 4);

    // The first claim just fits and the second is one too many. 0x40000000 points of 4 bytes come
    // to 2^32, which is 0 in 32-bit arithmetic, so this claim would pass a size check made in that
    // width.
    for (std::uint32_t claimed : {most, most + 1, 0x40000000u, 0xffffffffu}) {
        SCOPED_TRACE(claimed);
        w.blocks[block].counts[3] = claimed;
        const std::string bytes = w.bytes();
        // Changing the count must not move any bytes, otherwise the largest honest count worked
        // out above would no longer hold.
        ASSERT_EQ(bytes.size(), honest.size());
        renderer::location_tiles tiles;
        test_support::capture_log log;
        renderer::read_wpdc(bytes.data(), bytes.size(), tiles);

        // A rejected kind is dropped alone: kind 1 keeps its run and its two points. The kind
        // count then falls from 4 to 2, because it follows the runs that were kept.
        const bool kept = claimed == most;
        ASSERT_EQ(tiles.tree_runs[0].size(), kept ? 2u : 1u);
        EXPECT_EQ(tiles.tree_runs[0][0].kind, 1);
        EXPECT_EQ(tiles.tree_points.size(), kept ? 2u + most : 2u);
        EXPECT_EQ(tiles.tree_kind_count, kept ? 4 : 2);
        EXPECT_EQ(log.contains("kind 3"), !kept) << log.text();
        EXPECT_TRUE(tiles.tree_runs[2].empty());
        EXPECT_TRUE(tiles.tree_runs[3].empty());
    }

    // A chunk too short for its offset table reads offset 0 for the quads beyond it.
    const std::string cut = honest.substr(0, 40);
    renderer::location_tiles short_tiles;
    test_support::capture_log quiet;
    // The 40 bytes hold the 32-byte header and the offsets of quads 0 and 1 only, so the block
    // that quad 0 names lies past the end as well.
    renderer::read_wpdc(cut.data(), cut.size(), short_tiles);
    EXPECT_TRUE(short_tiles.tree_points.empty());
}

TEST_F(map_fhm, overlapping_placement_blocks_take_no_more_points_than_the_chunk_holds)
{
    // Every quad's block starts 8 bytes after the previous one, all of them claiming 1000
    // points from the same bytes: 4 million points asked of a chunk of 7 kilobytes.
    fixtures::byte_sink s;
    s.fill(32, 0);
    // The 32-byte header and 256 offsets of 4 bytes put the first block at 1056.
    const std::uint32_t blocks_at = 32 + 4 * 256;
    for (std::uint32_t q = 0; q < 256; ++q)
        s.u32(blocks_at + 8 * q);
    // Each block's table of 16 entries starts one entry after the previous one, so the last needs
    // entries 255 to 270. Every offset is 0, so points begin right behind each table. Even the
    // last block's 1000 points end at byte 7224 of 7232, so each claim fits when looked at alone
    // and only a limit on the total can stop them.
    for (int e = 0; e < 256 + 16; ++e) {
        s.u32(0);
        s.u32(1000);
    }
    s.zeros(4000);
    const std::string bytes = s.take();
    renderer::location_tiles tiles;
    test_support::capture_log log;
    renderer::read_wpdc(bytes.data(), bytes.size(), tiles);
    // At 4 bytes a point, the 7232 bytes allow 1808 points at most, against 256 * 16 * 1000
    // claimed. Some must still be read, so refusing the whole chunk would fail the next check.
    EXPECT_LE(tiles.tree_points.size(), bytes.size() / 4);
    EXPECT_GT(tiles.tree_points.size(), 0u);
}

TEST_F(map_fhm, game_texture_chunks_above_a_billion_are_land_textures)
{
    const std::string short_image = fixtures::make_nut(1000000003, std::string(64, 'x')).blob();
    struct row {
        std::string blob;
        bool result;
        std::size_t land_textures;
    } rows[] = {
        {ntxr(5), true, 0},
        {ntxr(1000000000), true, 0},
        {ntxr(1000000001), true, 1},
        {short_image, false, 1},
        {ntxr(0), false, 1},
        {"NTXR", false, 1},
    };
    // One set of tiles serves all rows, so the expected counts add up: the three chunks that fail
    // after the first land texture must leave the count at 1.
    renderer::location_tiles tiles;
    for (const row &r : rows) {
        SCOPED_TRACE(r.land_textures);
        EXPECT_EQ(renderer::read_ntxr(r.blob.data(), r.blob.size(), tiles), r.result);
        EXPECT_EQ(tiles.land_textures.size(), r.land_textures);
    }
    EXPECT_NE(renderer::find_shared_texture(1000000000), renderer::shared_textures.end());
    EXPECT_EQ(tiles.land_textures[0].get_handle(), renderer::get_shared_texture(1000000001).get_handle());
}

// A camera at the origin looking down -z, 90 degrees wide, seeing to 10000.
zuk_scene::camera_proxy looking_down_minus_z()
{
    zuk_scene::camera c;
    c.set_proj(90, 1, 1, 10000);
    return zuk_scene::camera_proxy(c);
}

TEST_F(map_fhm, visible_instances_are_drawn_127_at_a_time)
{
    build_tiny_land();
    fixtures::mptx_writer w = small_part(300, 0);
    // Every instance has to pass the visibility tests for the batch sizes to hold. With z from
    // -100 to -399 and x from -5 to 4 they all lie well inside the view, and the farthest, about
    // 399.02 away, is just within the draw distance of 400.
    for (std::size_t i = 0; i < w.instances.size(); ++i)
        w.instances[i] = {{float(i % 10) - 5, 0, -100 - float(i)}, 0.001f * float(i)};
    renderer::read_mptx(terrain, w.bytes().data(), w.bytes().size());
    zuk_scene::set_camera(looking_down_minus_z());
    api.clear_calls();

    renderer::draw_map_parts_opaque(terrain);

    std::vector<int> batches;
    for (const auto &call : api.calls)
        if (call.name == "draw") {
            batches.push_back(call.state.instances);
            EXPECT_EQ(call.state.first, 0);
            EXPECT_EQ(call.state.count, 3);
            EXPECT_EQ(call.state.vertex_buffer, terrain.opaque_parts[0].vertex_buffer->vertex_buffer);
            EXPECT_EQ(call.state.blend, 0);
            EXPECT_TRUE(call.state.depth_write);
        }
    // The 127 is the length of the shader's transform array. 300 instances give two full batches
    // and a rest of 46, so the last instance is entry 45 of the last upload.
    EXPECT_EQ(batches, (std::vector<int>{127, 127, 46}));

    // The last batch's entries: position, and the yaw in 1/512 steps plus the instance's row.
    const zuk_scene::shader_internal &shader = terrain.map_parts_material.passes[0].shader;
    const std::vector<float> last = last_upload(shader, "transform");
    ASSERT_GE(last.size(), 46u * 4);
    const std::size_t i = 299;
    EXPECT_FLOAT_EQ(last[45 * 4 + 0], float(i % 10) - 5);
    EXPECT_FLOAT_EQ(last[45 * 4 + 2], -100 - float(i));
    // One float carries two things. For instance 299 the whole part is floor(0.299 * 512) = 153,
    // the yaw step, and the fraction is 299.5 / 300, the middle of its row among 300. The fraction
    // stays below 1, so it cannot spill into the yaw.
    EXPECT_FLOAT_EQ(last[45 * 4 + 3], static_cast<float>(std::floor(double(0.001f * 299) * 512) + (299.5 / 300)));
}

TEST_F(map_fhm, instances_are_chosen_by_group_distance_and_frustum)
{
    build_tiny_land();
    fixtures::mptx_writer w = small_part(1, 0);
    w.radius = 0.5f; // draw distance 100
    renderer::read_mptx(terrain, w.bytes().data(), w.bytes().size());
    map_part &part = terrain.opaque_parts[0];
    // The second group covers vertices 1 and 2 of the same buffer, so the first vertex and count
    // recorded with a draw tell which group it was for.
    part.groups.push_back(part.groups[0]);
    part.groups[1].first_vertex = 1;
    part.groups[1].vertex_count = 2;
    map_part::instance base = part.instances[0];
    // The box centre is put on the position itself. With the part's own centre, 1 higher, the
    // instance at z = -100 would be slightly more than 100 away and would no longer test the exact
    // limit.
    auto at = [&](float x, float z, int group) {
        map_part::instance i = base;
        i.position = {x, 0, z};
        i.box_centre = i.position;
        i.group = group;
        return i;
    };
    // Group 0 should draw the instances at -50 and -100, and group 1 those at -50 and -60. The box
    // of the instance at -100.5 reaches back to -100, so leaving it out shows that the distance is
    // taken to the centre and not to the nearest face.
    part.instances = {
        at(0, -50, -1),   // every group
        at(0, -60, 1),    // group 1 only
        at(0, -100, 0),   // exactly at the draw distance: drawn
        at(0, -100.5f, 0), // beyond it
        at(0, 50, -1),    // behind the camera
        at(0, -70, 2),    // a group the part does not have
    };
    zuk_scene::set_camera(looking_down_minus_z());
    api.clear_calls();

    // Even with an empty list this call leaves blending on and depth writes off. The draws that
    // follow through draw_map_parts, which sets neither, are checked for just that.
    renderer::draw_map_parts_transparent(terrain); // the list is empty: nothing
    EXPECT_EQ(api.count("draw"), 0);
    renderer::draw_map_parts(terrain, terrain.opaque_parts);

    std::vector<std::vector<long long>> draws;
    for (const auto &call : api.calls)
        if (call.name == "draw")
            draws.push_back({call.state.first, call.state.count, call.state.instances, call.state.blend});
    // The transparent settings stay on the pass until the opaque draw sets its own.
    EXPECT_EQ(draws, (std::vector<std::vector<long long>>{{0, 3, 2, 1}, {1, 2, 2, 1}}));
    const zuk_scene::shader_internal &shader = terrain.map_parts_material.passes[0].shader;
    const std::vector<std::vector<float>> entries = uploads(shader, "transform");
    ASSERT_GE(entries.size(), 2u);
    // Every instance takes four floats, so index 2 is the z of the first entry and index 6 that of
    // the second. The last two uploads belong to the two groups in order.
    EXPECT_FLOAT_EQ(entries[entries.size() - 2][2], -50.0f);
    EXPECT_FLOAT_EQ(entries[entries.size() - 2][6], -100.0f);
    EXPECT_FLOAT_EQ(entries.back()[2], -50.0f);
    EXPECT_FLOAT_EQ(entries.back()[6], -60.0f);
    EXPECT_FALSE(api.last("draw")->state.depth_write);
}

TEST_F(map_fhm, map_parts_without_the_land_holders_are_not_drawn)
{
    // The part is read and its instances stand in front of the camera, so the missing land set-up
    // is the only reason nothing is drawn.
    const fixtures::mptx_writer w = small_part();
    renderer::read_mptx(terrain, w.bytes().data(), w.bytes().size());
    zuk_scene::set_camera(looking_down_minus_z());
    renderer::draw_map_parts_opaque(terrain);
    EXPECT_EQ(api.count("draw"), 0);
}

TEST_F(map_fhm, releasing_the_terrain_gives_back_the_map_part_buffers_with_their_last_holder)
{
    build_tiny_land();
    fixtures::mptx_writer transparent = small_part();
    transparent.transparency = 1;
    ASSERT_TRUE(load("Map/ms01_mpt.fhm", {small_part().bytes(), transparent.bytes()}));
    ASSERT_EQ(terrain.opaque_parts.size(), 1u);
    ASSERT_EQ(terrain.transparent_parts.size(), 1u);
    // The copy shares the vertex buffer with the part in the list and is taken before the release,
    // so it becomes the buffer's last holder.
    const map_part copy = terrain.opaque_parts[0];
    const int shared = copy.vertex_buffer->vertex_buffer;

    terrain.release();
    EXPECT_TRUE(terrain.opaque_parts.empty());
    EXPECT_TRUE(terrain.transparent_parts.empty());
    EXPECT_TRUE(terrain.land_quads.empty());
    EXPECT_TRUE(terrain.color.empty());
    // Only the copy's buffer is still alive.
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::vertex_buffer), 1);
    EXPECT_TRUE(api.is_alive(shared));
}

} // namespace
