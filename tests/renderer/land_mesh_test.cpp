// The land build on the capturing back end: the vertex and index buffers it uploads for tiny
// terrain records (one-fragment quads unless said otherwise), its patches and detail ranges,
// skirts and crack fillers, the tree buffers and atlas, the materials, and the sizes it refuses.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "renderer/location_terrain.h"
#include "tests/containers/served_textures_test.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using renderer::land_patch;
using renderer::land_vertex;
using renderer::location_tiles;
using renderer::tree_vertex;


// 16 x 16 quads of one 64-unit fragment with 4 x 4 cells: 25 vertices a fragment.
location_tiles tiny_tiles(int subfrags = 4, int quad_frags = 1)
{
    location_tiles tiles;
    tiles.quad_size = 64;
    tiles.quad_frags = quad_frags;
    tiles.subfrags = subfrags;
    tiles.frag_size = 8;
    tiles.frag_border = 4;
    return tiles;
}

// Quad 0 reads height block 1, all 0 but the given samples; every other quad reads block 0 (flat).
void raise_quad_0(location_tiles &tiles, const std::map<int, float> &samples)
{
    const int stride = tiles.quad_frags * tiles.subfrags + 1;
    tiles.heights.assign(2 * stride * stride, 0.0f);
    for (const auto &[at, h] : samples)
        tiles.heights[stride * stride + at] = h;
    tiles.height_block[0] = 1;
}

class land_mesh : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        if (HasFatalFailure())
            return;
        for (const char *shader : {"shaders/land.nsh", "shaders/trees.nsh", "shaders/map_parts.nsh"})
            files.add(shader, test_support::read_program_data(shader));
        zuk_render::reset_current_state();
    }
    void TearDown() override
    {
        terrain.release();
        zuk_render::reset_current_state();
        served_textures_test::TearDown();
    }

    std::vector<land_vertex> land_vertices()
    {
        std::vector<land_vertex> out(static_cast<std::size_t>(terrain.land.vertex_count));
        EXPECT_TRUE(api.get_vertex_data(terrain.land.vertex_buffer, out.data()));
        return out;
    }
    std::vector<std::uint32_t> indices_of(const zuk_render::vbo &buffer)
    {
        std::vector<std::uint32_t> out(static_cast<std::size_t>(buffer.index_count));
        EXPECT_EQ(buffer.index_size, 4);
        EXPECT_TRUE(api.get_index_data(buffer.index_buffer, out.data()));
        return out;
    }
    const land_patch &patch(int quad, int k = 0) { return terrain.land_quads.at(quad).patches.at(k); }
    // Index counts of a patch: full, half, lowest.
    std::vector<std::uint32_t> counts(const land_patch &p)
    {
        return {p.ranges[0].count, p.ranges[1].count, p.ranges[2].count};
    }

    renderer::location_terrain terrain;
};

// Building the land's buffers takes a while before anything is uploaded: the loading
// screen is called through it, once a row of quads at least, so that its sprite turns.
TEST_F(land_mesh, the_loading_callback_runs_through_the_build_before_the_upload)
{
    int before_upload = 0;
    renderer::loading_callback = [&] { before_upload += terrain.land.vertex_stride == 0; };
    const bool built = renderer::build_land(terrain, tiny_tiles());
    renderer::loading_callback = nullptr;
    ASSERT_TRUE(built);
    EXPECT_GT(terrain.land.vertex_stride, 0);
    EXPECT_GE(before_upload, renderer::land_quads_per_side);
}

TEST_F(land_mesh, flat_land_is_two_triangles_per_fragment_at_every_detail)
{
    const location_tiles tiles = tiny_tiles();
    ASSERT_TRUE(renderer::build_land(terrain, tiles));

    ASSERT_EQ(terrain.land_quads.size(), 256u);
    const std::vector<land_vertex> vertices = land_vertices();
    const std::vector<std::uint32_t> indices = indices_of(terrain.land);
    ASSERT_EQ(vertices.size(), 256u * 25);
    ASSERT_EQ(indices.size(), 256u * 18);
    EXPECT_EQ(terrain.land.vertex_stride, 20);
    const test_support::render_call *layout = api.last("set_vertex_layout");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->layout.texcoord[0].offset, 12);
    EXPECT_EQ(layout->layout.texcoord[0].dimension, 2);

    for (int q : {0, 17, 255}) {
        const renderer::land_quad &quad = terrain.land_quads[static_cast<std::size_t>(q)];
        ASSERT_EQ(quad.patches.size(), 1u);
        const std::uint32_t at = 18 * static_cast<std::uint32_t>(q), first = 25 * static_cast<std::uint32_t>(q);
        for (int level = 0; level < 3; ++level) {
            EXPECT_EQ(patch(q).ranges[level].first, at + 6 * level);
            EXPECT_EQ(patch(q).ranges[level].count, 6u);
            const std::vector<std::uint32_t> six(indices.begin() + at + 6 * level, indices.begin() + at + 6 * level + 6);
            EXPECT_EQ(six, (std::vector<std::uint32_t>{first, first + 20, first + 4, first + 4, first + 20, first + 24}));
        }
        // Quad (row r, column c) starts at ((c - 8) x 64, (r - 8) x 64); 16-unit cells.
        const float x = static_cast<float>((q % 16 - 8) * 64), z = static_cast<float>((q / 16 - 8) * 64);
        EXPECT_EQ(vertices[first].x, x);
        EXPECT_EQ(vertices[first].z, z);
        EXPECT_EQ(vertices[first + 7].x, x + 32); // row 1, column 2
        EXPECT_EQ(vertices[first + 7].z, z + 16);
        EXPECT_EQ(vertices[first + 24].x, x + 64);
        EXPECT_EQ(quad.box_centre, (zuk_math::vec3{x + 32, 0, z + 32}));
        EXPECT_EQ(quad.box_half_extent, (zuk_math::vec3{32, 0, 32}));
    }
    // No land texture in the record: the patches sample an empty texture.
    EXPECT_EQ(patch(0).texture.get_handle(), -1);
}

// The fragment of quad 0 with some samples changed (4 x 4 cells, samples row by row, 5 a row).
struct edge_case {
    const char *name;
    std::map<int, float> samples;
    std::vector<std::uint32_t> counts; // full, half, lowest
    int skirt_vertices;
};

TEST_F(land_mesh, skirts_and_crack_fillers_follow_the_border_heights)
{
    const edge_case cases[] = {
        // The first row's middle sample 1 lies below its ends: one filler (0, 2, 1) at half
        // detail; the first row's skirt lowers both corners 0 and 4 to -1.
        {"dip on the first row", {{1, -1.0f}}, {96, 27, 12}, 2},
        {"a difference within 0.01 is flat", {{1, -0.005f}, {12, 0.009f}}, {6, 6, 6}, 0},
        // Above the mean of the ends: no filler (one-sided) and the edge is no lower than its ends.
        {"bump on the first row", {{1, 1.0f}}, {96, 24, 6}, 0},
        {"interior bump", {{12, 5.0f}}, {96, 24, 6}, 0},
        // The fragment is on every border: the first row and first column each get a skirt
        // of two lowered vertices and two triangles.
        {"two skirts", {{2, -1.0f}, {10, -1.0f}}, {96, 24, 18}, 4},
    };
    for (const edge_case &c : cases) {
        SCOPED_TRACE(c.name);
        location_tiles tiles = tiny_tiles();
        raise_quad_0(tiles, c.samples);
        ASSERT_TRUE(renderer::build_land(terrain, tiles));
        EXPECT_EQ(counts(patch(0)), c.counts);
        // Quad 1 (flat) starts right after quad 0's vertices.
        EXPECT_EQ(terrain.land_quads[1].patches[0].ranges[0].first, c.counts[0] + c.counts[1] + c.counts[2]);
        EXPECT_EQ(land_vertices().size(), 256u * 25 + static_cast<std::size_t>(c.skirt_vertices));
        terrain.release();
    }

    // The first case in full: its triangles and the lowered copies.
    location_tiles tiles = tiny_tiles();
    raise_quad_0(tiles, {{1, -1.0f}});
    ASSERT_TRUE(renderer::build_land(terrain, tiles));
    const std::vector<std::uint32_t> indices = indices_of(terrain.land);
    const std::vector<land_vertex> vertices = land_vertices();
    const std::vector<std::uint32_t> lowest(indices.begin() + 123, indices.begin() + 135);
    EXPECT_EQ(lowest, (std::vector<std::uint32_t>{0, 20, 4, 4, 20, 24, 0, 4, 25, 25, 4, 26}));
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin() + 96, indices.begin() + 102),
              (std::vector<std::uint32_t>{0, 10, 2, 2, 10, 12}));
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin() + 102, indices.begin() + 105),
              (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin(), indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 5, 1, 1, 5, 6}));
    EXPECT_EQ(vertices[25].x, vertices[0].x);
    EXPECT_EQ(vertices[25].z, vertices[0].z);
    EXPECT_EQ(vertices[25].y, -1.0f);
    EXPECT_EQ(vertices[26].x, vertices[4].x);
    EXPECT_EQ(vertices[26].y, -1.0f);
    // The patch box holds the fragment's vertices, not the skirt's copies.
    EXPECT_EQ(patch(0).box_centre.y, -0.5f);
    EXPECT_EQ(patch(0).box_half_extent.y, 0.5f);
}

TEST_F(land_mesh, detail_levels_depend_on_the_cell_count)
{
    struct row {
        int subfrags;
        std::vector<std::uint32_t> counts;
    };
    // One raised interior sample (row 1, column 1); subfrags 1 has none and stays flat. Odd
    // counts above 2 have no half or lowest detail, as 1 and 2 have not.
    const row rows[] = {
        {1, {6, 0, 0}}, {2, {24, 0, 0}}, {3, {54, 0, 0}}, {4, {96, 24, 6}}, {6, {216, 54, 6}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.subfrags);
        location_tiles tiles = tiny_tiles(r.subfrags);
        if (r.subfrags > 1)
            raise_quad_0(tiles, {{r.subfrags + 2, 3.0f}});
        ASSERT_TRUE(renderer::build_land(terrain, tiles));
        EXPECT_EQ(counts(patch(0)), r.counts);
        // Every index stays inside the vertex list (and the half detail inside its fragment).
        const std::size_t vertices = land_vertices().size();
        for (std::uint32_t index : indices_of(terrain.land))
            ASSERT_LT(index, vertices);
        terrain.release();
    }
}

TEST_F(land_mesh, a_texture_change_opens_a_patch)
{
    // Quads of 2 x 2 fragments with 2 x 2 cells; quad 0 reads pair block 1.
    location_tiles tiles = tiny_tiles(2, 2);
    tiles.land_textures.resize(2);
    const std::vector<unsigned char> pixels(64 * 32 * 4, 0x80);
    ASSERT_TRUE(tiles.land_textures[0].build(pixels.data(), 64, 32, zuk_render::texture_format::color_rgba));
    ASSERT_TRUE(tiles.land_textures[1].build(pixels.data(), 32, 32, zuk_render::texture_format::color_rgba));
    tiles.texture_block[0] = 1;
    // Block 0: every fragment tile 0 of texture 0. Block 1: texture 0 (tile 7), 1, 0, then 9,
    // which is not in the list.
    tiles.texture_pairs = {0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 1, 0, 0, 3, 9};
    ASSERT_TRUE(renderer::build_land(terrain, tiles));

    const renderer::land_quad &quad = terrain.land_quads[0];
    ASSERT_EQ(quad.patches.size(), 4u);
    EXPECT_EQ(quad.patches[0].texture.get_handle(), tiles.land_textures[0].get_handle());
    EXPECT_EQ(quad.patches[1].texture.get_handle(), tiles.land_textures[1].get_handle());
    EXPECT_EQ(quad.patches[2].texture.get_handle(), tiles.land_textures[0].get_handle());
    EXPECT_EQ(quad.patches[3].texture.get_handle(), -1);
    // Flat fragments, 2 x 2 cells: six indices each, the half and lowest ranges empty.
    EXPECT_EQ(counts(quad.patches[0]), (std::vector<std::uint32_t>{6, 0, 0}));
    EXPECT_EQ(quad.patches[1].ranges[0].first, 18u);
    EXPECT_EQ(quad.patches[1].ranges[1].first, 24u);
    EXPECT_EQ(counts(quad.patches[2]), (std::vector<std::uint32_t>{6, 0, 0}));
    // Quad 1 reads block 0: one patch of four fragments.
    ASSERT_EQ(terrain.land_quads[1].patches.size(), 1u);
    EXPECT_EQ(counts(terrain.land_quads[1].patches[0]), (std::vector<std::uint32_t>{24, 0, 0}));
    EXPECT_EQ(quad.box_centre, (zuk_math::vec3{-960, 0, -960}));
    EXPECT_EQ(quad.box_half_extent, (zuk_math::vec3{64, 0, 64}));

    // Tile 7 of a 64 x 32 texture with 8-pixel images inside 4-pixel borders: five images to a
    // row of 12 pixels each, so row 1, column 2, starting at pixel (2 x 16 + 4, 16 + 4).
    const std::vector<land_vertex> vertices = land_vertices();
    EXPECT_FLOAT_EQ(vertices[0].u, 36.0f / 64);
    EXPECT_FLOAT_EQ(vertices[0].v, 20.0f / 32);
    EXPECT_FLOAT_EQ(vertices[8].u, 44.0f / 64);
    EXPECT_FLOAT_EQ(vertices[8].v, 28.0f / 32);
    EXPECT_FLOAT_EQ(vertices[4].u, 40.0f / 64);
    // The second fragment of the row starts one fragment (64 units) further along x.
    EXPECT_EQ(vertices[9].x, -960.0f);
    EXPECT_EQ(vertices[9].z, -1024.0f);
    // Texture 1 (32 wide, two images to a row), tile 0.
    EXPECT_FLOAT_EQ(vertices[9].u, 4.0f / 32);
    // Fragment 3 (tile 3) samples an empty texture: finite coordinates all the same.
    EXPECT_TRUE(std::isfinite(vertices[27].u));
}

TEST_F(land_mesh, unusable_sizes_build_nothing)
{
    struct row {
        const char *name;
        int quad_size, quad_frags, subfrags, frag_size, frag_border;
        bool accepted;
    };
    const row rows[] = {
        {"quad_size 0", 0, 1, 4, 8, 4, false},
        {"quad_frags 0", 64, 0, 4, 8, 4, false},
        {"subfrags negative", 64, 1, -2, 8, 4, false},
        {"frag_size + frag_border 0", 64, 1, 4, 4, -4, false},
        {"too many vertices", 64, 64, 16, 8, 4, false},           // 256 x 64^2 x 17^2
        {"quad_frags at the int limit", 64, INT_MAX, 1, 8, 4, false},
        {"subfrags at the int limit", 64, 1, INT_MAX, 8, 4, false},
        {"frag_border 0", 64, 1, 4, 8, 0, true},
        {"negative size, positive sum", 64, 1, 4, -4, 8, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        location_tiles tiles;
        tiles.quad_size = r.quad_size;
        tiles.quad_frags = r.quad_frags;
        tiles.subfrags = r.subfrags;
        tiles.frag_size = r.frag_size;
        tiles.frag_border = r.frag_border;
        tiles.tree_kind_count = 2;
        test_support::capture_log log;
        api.clear_calls();
        EXPECT_EQ(renderer::build_land(terrain, tiles), r.accepted);
        if (!r.accepted) {
            EXPECT_TRUE(log.contains("land: ")) << log.text();
            EXPECT_EQ(api.names(), "");
            EXPECT_TRUE(terrain.land_quads.empty());
            EXPECT_TRUE(terrain.land_material.passes.empty());
        } else {
            EXPECT_EQ(terrain.land_quads.size(), 256u);
        }
        terrain.release();
    }
}

TEST_F(land_mesh, packed_tree_values_keep_their_bit_fields)
{
    struct row {
        float height;
        int kind, corner;
        long expected;
    };
    const row rows[] = {
        {0, 0, 0, 0},
        {1, 2, 0, 13 * 128 + 2 * 4},
        {1, 2, 2, 13 * 128 + 3 * 4 + 2}, // corners 2 and 3 carry kind + 1
        {155, 1, 3, 2031 * 128 + 2 * 4 + 3},
        {-5, 3, 1, 3 * 4 + 1},
        {NAN, 3, 1, 3 * 4 + 1},
        {10000, 0, 0, 131071L * 128},       // 10000 x 13.1072 = 131072, one too many for 17 bits
        {1e30f, 0, 1, 131071L * 128 + 1},
        {10000, 30, 3, (1L << 24) - 1},     // the largest value: below 2^24
        {10000, 99, 3, (1L << 24) - 1},     // kinds past the five bits are held at the last
        {5, -4, 0, 65 * 128},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.height);
        const float packed = renderer::pack_tree_value(r.height, r.kind, r.corner);
        EXPECT_EQ(static_cast<long>(packed), r.expected);
        EXPECT_EQ(static_cast<float>(r.expected), packed);
    }
}

TEST_F(land_mesh, trees_become_four_vertices_each_per_quad)
{
    // Cells of 32 units; heights 10 x column + 100 x row, the same block for every quad.
    location_tiles tiles = tiny_tiles(2);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            tiles.heights.push_back(static_cast<float>(10 * i + 100 * j));
    tiles.tree_kind_count = 3;
    tiles.tree_points = {{16, 48}, {1000, 16}, {32, -5}};
    // Quads 0 and 1 share a run of two points; quad 17's run asks for more than the list holds.
    tiles.tree_runs[0] = {{1, 0, 2}};
    tiles.tree_runs[1] = {{1, 0, 2}};
    tiles.tree_runs[17] = {{2, 2, 5}};
    ASSERT_TRUE(renderer::build_land(terrain, tiles));

    EXPECT_EQ(terrain.tree_kind_count, 3);
    // One a row of quads built, then one after each upload.
    EXPECT_EQ(callbacks, renderer::land_quads_per_side + 5);
    EXPECT_EQ(terrain.trees.vertex_stride, 12);
    std::vector<tree_vertex> vertices(static_cast<std::size_t>(terrain.trees.vertex_count));
    ASSERT_EQ(vertices.size(), 20u);
    ASSERT_TRUE(api.get_vertex_data(terrain.trees.vertex_buffer, vertices.data()));
    const auto expect_tree = [&](std::size_t first, float x, float z, float height, int kind) {
        for (int corner = 0; corner < 4; ++corner) {
            const tree_vertex &v = vertices[first + static_cast<std::size_t>(corner)];
            EXPECT_EQ(v.x, x);
            EXPECT_EQ(v.z, z);
            EXPECT_EQ(v.packed, renderer::pack_tree_value(height, kind, corner)) << corner;
        }
    };
    // Quad 0 starts at (-512, -512), quad 1 at (-448, -512), quad 17 at (-448, -448).
    expect_tree(0, -496, -464, 155, 1);
    expect_tree(4, 488, -496, 70, 1);   // far outside its quad: the height of the quad's edge
    expect_tree(8, -432, -464, 155, 1);
    expect_tree(12, 552, -496, 70, 1);
    expect_tree(16, -416, -453, 10, 2); // before the quad's first row: its first row's height

    const std::vector<std::uint32_t> indices = indices_of(terrain.trees);
    ASSERT_EQ(indices.size(), 30u);
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin() + 24, indices.end()),
              (std::vector<std::uint32_t>{16, 17, 18, 16, 18, 19}));
    const auto range = [&](int q) {
        const renderer::land_quad &quad = terrain.land_quads[static_cast<std::size_t>(q)];
        return std::vector<std::uint32_t>{quad.first_tree_index, quad.tree_index_count};
    };
    EXPECT_EQ(range(0), (std::vector<std::uint32_t>{0, 12}));
    EXPECT_EQ(range(1), (std::vector<std::uint32_t>{12, 12}));
    EXPECT_EQ(range(2), (std::vector<std::uint32_t>{24, 0}));
    EXPECT_EQ(range(17), (std::vector<std::uint32_t>{24, 6}));
    EXPECT_EQ(range(255), (std::vector<std::uint32_t>{30, 0}));

    // The atlas: a zeroed 256 x 256 BGRA tile per kind, the tree material's "diffuse".
    const zuk_scene::material_internal &trees = terrain.trees_material;
    const int slot = trees.get_texture_idx("diffuse");
    ASSERT_GE(slot, 0);
    const zuk_scene::texture_internal &atlas = *trees.textures[static_cast<std::size_t>(slot)].proxy;
    EXPECT_EQ(atlas.get_width(), 768);
    EXPECT_EQ(atlas.get_height(), 256);
    const test_support::render_call *created = api.last("create_texture");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->args.at(0), atlas.get_handle());
    EXPECT_EQ(uploaded(atlas.get_handle()), std::vector<unsigned char>(768 * 256 * 4, 0));
    EXPECT_EQ(atlas.get()->format, zuk_render::texture_format::color_bgra);
}

TEST_F(land_mesh, without_tree_points_no_tree_buffers_are_built)
{
    location_tiles tiles = tiny_tiles();
    tiles.tree_kind_count = 2;
    tiles.tree_runs[3] = {{1, 0, 4}}; // refers to points the list does not hold
    terrain.tree_kind_count = 7;
    ASSERT_TRUE(renderer::build_land(terrain, tiles));
    EXPECT_EQ(terrain.trees.vertex_buffer, -1);
    EXPECT_EQ(terrain.trees.index_buffer, -1);
    EXPECT_EQ(terrain.tree_kind_count, 7);
    EXPECT_EQ(callbacks, renderer::land_quads_per_side + 3);
    const int slot = terrain.trees_material.get_texture_idx("diffuse");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(terrain.trees_material.textures[static_cast<std::size_t>(slot)].proxy->get_width(), 512);

    // No kinds at all: the atlas is an empty texture.
    terrain.release();
    tiles.tree_kind_count = 0;
    ASSERT_TRUE(renderer::build_land(terrain, tiles));
    const int empty_slot = terrain.trees_material.get_texture_idx("diffuse");
    ASSERT_GE(empty_slot, 0);
    EXPECT_EQ(terrain.trees_material.textures[static_cast<std::size_t>(empty_slot)].proxy->get_handle(), -1);
}

TEST_F(land_mesh, materials_and_their_holders)
{
    const location_tiles tiles = tiny_tiles();
    ASSERT_TRUE(renderer::build_land(terrain, tiles));

    const auto pass_of = [](zuk_scene::material_internal &m) -> zuk_scene::material_internal::pass & {
        EXPECT_EQ(m.passes.size(), 1u);
        return m.get_pass(m.get_pass_idx("default"));
    };
    EXPECT_STREQ(pass_of(terrain.land_material).shader.get_name(), "shaders/land.nsh");
    EXPECT_EQ(pass_of(terrain.land_material).cull, 1);
    EXPECT_EQ(pass_of(terrain.land_material).cull_mode, zuk_render::cull_order::ccw);
    EXPECT_STREQ(pass_of(terrain.trees_material).shader.get_name(), "shaders/trees.nsh");
    EXPECT_EQ(pass_of(terrain.trees_material).cull, 0);
    EXPECT_STREQ(pass_of(terrain.map_parts_material).shader.get_name(), "shaders/map_parts.nsh");
    EXPECT_EQ(pass_of(terrain.map_parts_material).cull, 1);

    // The materials read the location's holders: what the draws write there, they see.
    zuk_scene::material_internal &parts = terrain.map_parts_material;
    const std::pair<const char *, zuk_scene::texture_proxy *> holders[] = {
        {"color", &terrain.color}, {"diffuse", &terrain.diffuse}, {"specular", &terrain.specular}};
    for (const auto &[semantics, holder] : holders) {
        const int slot = parts.get_texture_idx(semantics);
        ASSERT_GE(slot, 0) << semantics;
        EXPECT_EQ(parts.textures[static_cast<std::size_t>(slot)].proxy.get(), holder->get()) << semantics;
        EXPECT_NE(holder->get(), nullptr);
    }
    const int transform = parts.get_param_idx("transform");
    ASSERT_GE(transform, 0);
    EXPECT_EQ(parts.params[static_cast<std::size_t>(transform)].array.get(), terrain.transform.get());
    zuk_scene::material_internal &trees = terrain.trees_material;
    const int up = trees.get_param_idx("up"), right = trees.get_param_idx("right");
    ASSERT_GE(up, 0);
    ASSERT_GE(right, 0);
    EXPECT_EQ(trees.params[static_cast<std::size_t>(up)].value.get(), terrain.up.get());
    EXPECT_EQ(trees.params[static_cast<std::size_t>(right)].value.get(), terrain.right.get());

    // A second build keeps the map-part pass and its holders and replaces the land buffers.
    const zuk_scene::texture_internal *color = terrain.color.get();
    const int land_buffer = terrain.land.index_buffer;
    ASSERT_TRUE(renderer::build_land(terrain, tiles));
    EXPECT_EQ(terrain.color.get(), color);
    EXPECT_EQ(terrain.map_parts_material.passes.size(), 1u);
    EXPECT_FALSE(api.is_alive(land_buffer));
    EXPECT_EQ(terrain.land_quads.size(), 256u);

    // Release gives every buffer back and drops the holders, so the next build makes them anew.
    terrain.release();
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::vertex_buffer), 0);
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::index_buffer), 0);
    EXPECT_TRUE(terrain.color.empty());
    EXPECT_TRUE(terrain.up.empty());
    EXPECT_TRUE(terrain.land_quads.empty());
}

TEST_F(land_mesh, map_part_buffers_go_with_their_last_holder)
{
    std::vector<renderer::map_part> parts(1);
    parts[0].vertex_buffer = renderer::map_part::make_vertex_buffer();
    const renderer::map_part_vertex vertex{};
    ASSERT_TRUE(parts[0].vertex_buffer->set_vertex_data(&vertex, sizeof vertex, 1));
    const int handle = parts[0].vertex_buffer->vertex_buffer;
    parts.push_back(parts[0]); // copies share the buffer
    parts.erase(parts.begin());
    EXPECT_TRUE(api.is_alive(handle));
    parts.clear();
    EXPECT_FALSE(api.is_alive(handle));
}

} // namespace
