// The cloud layer on the capturing back end: reading the placement and sprite files, the
// vertices built from them, the lighting uniforms from the location's parameters, the
// distance keys and their order, culling, and both draws.

#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/clouds.h"
#include "renderer/location_params.h"
#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using renderer::clouds;

// One placement record as bdd_file writes it: 12 bytes, with the unused word first and then the
// ground position. There is no height here; the draws are expected to supply 1500 themselves.
struct placement_in {
    uint32_t unused;
    float x, z;
};

// A placement file: the five counts in the header, then the arrays.
std::string bdd_file(const std::vector<clouds::pair> &flat, const std::vector<placement_in> &placements,
                     uint32_t second = 0)
{
    // The header is 156 zero bytes with three counts patched in at 16, 28 and 68; the counts not
    // set here stay zero. A flat pair takes 8 bytes, a second-array pair 8 and a placement 12, so
    // one flat cloud and one placement make 156 + 8 + 12 = 176 bytes. Tests that cut or patch the
    // result depend on these offsets.
    fixtures::byte_sink out;
    out.zeros(156);
    out.put_u32_at(16, static_cast<uint32_t>(flat.size()));
    out.put_u32_at(28, second);
    out.put_u32_at(68, static_cast<uint32_t>(placements.size()));
    for (const auto &p : flat) {
        out.f32(p[0]);
        out.f32(p[1]);
    }
    // The second array sits between the flat clouds and the placements, so a loader that skipped
    // it wrongly would read -7 as placement data.
    for (uint32_t k = 0; k < 2 * second; ++k)
        out.f32(-7.0f);
    for (const placement_in &p : placements) {
        out.u32(p.unused);
        out.f32(p.x);
        out.f32(p.z);
    }
    return out.take();
}

// A sprite set of `count` sprites; sprite j holds 100 j + field.
std::string boc_file(uint32_t count, float value)
{
    // The header is 12 bytes (count, value, a filler word) and a sprite is 11 floats, or 44 bytes.
    // Sprite 1 therefore holds 100 to 110, which lets an expected vertex name the field each
    // number came from.
    fixtures::byte_sink out;
    out.u32(count);
    out.f32(value);
    out.u32(0xdeadbeef);
    for (uint32_t j = 0; j < count; ++j)
        for (int f = 0; f < 11; ++f)
            out.f32(static_cast<float>(100 * j + f));
    return out.take();
}

// Reads recorded bytes back as numbers. The copy avoids reading a T through a byte pointer that
// may not be aligned for it, and the division drops trailing bytes too few to make a whole T.
template <typename T> std::vector<T> values_of(const std::vector<unsigned char> &bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Serves the real cloud shaders and small made-up textures for the location "ms01", and leaves the
// placement and sprite files to the test. A test adds those files, calls load with the same
// location name, then inspects the layer's fields or the calls recorded by the back end.
class cloud_layer : public scene_test::capturing_scene_test {
protected:
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before going on.
        if (HasFatalFailure())
            return;
        files.add("shaders/clouds.nsh", test_support::read_program_data("shaders/clouds.nsh"));
        files.add("shaders/clouds_hi_flat.nsh", test_support::read_program_data("shaders/clouds_hi_flat.nsh"));
        files.add("Effect/ms01/ObjCloud.nut", fixtures::make_nut(1, fixtures::dds_red_green_4x4()).blob());
        files.add("Effect/ms01/FlatCloud.nut", fixtures::make_nut(2, fixtures::dds_red_green_4x4()).blob());
        zuk_render::reset_current_state();
        // The test keeps this proxy to the current camera, so moving eye after load changes the
        // view the next draw uses.
        eye = zuk_scene::camera_proxy(zuk_scene::camera());
        zuk_scene::set_camera(eye);
    }
    void TearDown() override
    {
        // The layer goes first, while the back end that made its buffer is still in place; the
        // camera and render state are then cleared so that nothing carries over to the next test.
        layer.reset();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        zuk_render::reset_current_state();
        capturing_scene_test::TearDown();
    }

    // The path is built from the location name, so load finds this file only when called with
    // "ms01". Letters A to E of the sprite sets become groups 0 to 4.
    void add_bdd(const std::string &bytes) { files.add("Effect/ms01/cloud_ms01.BDD", bytes); }
    void add_boc(char letter, const std::string &bytes)
    {
        files.add(std::string("Effect/ms01/ObjCloud/Level2_") + letter + ".BOC", bytes);
    }
    // One sprite in every set, so each group draws.
    void add_all_groups()
    {
        for (char letter = 'A'; letter <= 'E'; ++letter)
            add_boc(letter, boc_file(1, 0));
    }

    // Finds the upload by the layer's current buffer handle, so the creating call must still be in
    // the log: use this before clear_calls. With no such call the result is empty and the caller's
    // size check fails.
    std::vector<float> vertices() const
    {
        const test_support::render_call *call = api.first_with("create_vertex_buffer", layer->buffer.vertex_buffer);
        return call ? values_of<float>(call->data) : std::vector<float>{};
    }

    // The object-cloud draws after clearing the calls: {first vertex, "pos" x, "pos" z}.
    struct obj_draw {
        int first;
        float x, z;
        bool operator==(const obj_draw &) const = default;
    };
    // Pairs each draw with the latest "pos" upload before it, as a uniform keeps its value until
    // set again. The fixed parts of "pos", height 1500 and w 0, are checked here so that the tests
    // list x and z alone. Calls logged before the draw under test would be mixed in, hence the
    // need to clear them first.
    std::vector<obj_draw> object_draws() const
    {
        std::vector<obj_draw> out;
        const zuk_render::shader &program = layer->obj_shader.get()->shader;
        const int pos = program.get_uniform_idx("pos");
        std::vector<float> last_pos;
        for (const test_support::render_call &call : api.calls) {
            if (call.name == "set_uniform" && call.args[0] == program.uniform_buffer && call.args[1] == pos)
                last_pos = call.floats;
            if (call.name == "draw") {
                EXPECT_EQ(last_pos.size(), 4u);
                if (last_pos.size() == 4) {
                    EXPECT_EQ(last_pos[1], 1500.0f);
                    EXPECT_EQ(last_pos[3], 0.0f);
                    out.push_back({call.state.first, last_pos[0], last_pos[2]});
                }
            }
        }
        return out;
    }

    // Built with the fixture, before SetUp has served any file; resources are looked for once load
    // is called.
    std::unique_ptr<clouds> layer = std::make_unique<clouds>();
    renderer::location_params params;
    zuk_scene::camera_proxy eye;
};

// Checks the whole path from files to vertices, with sets that are whole, missing, too short and
// cut in the middle, since one bad set must not shift or stop the others.
TEST_F(cloud_layer, the_files_build_one_buffer_of_sprites_then_flat_clouds)
{
    add_bdd(bdd_file({{10, 20}, {30, 40}, {50, 60}, {70, 80}, {90, 100}}, {{0, 1, 2}}, 2));
    add_boc('A', boc_file(2, 3.5f));
    // B is missing; C is too short for its header; D promises 3 sprites but holds one and a half.
    add_boc('C', std::string(11, '\x01'));
    // 12 header bytes, one whole sprite of 44 and 20 bytes more: the second sprite has five of its
    // eleven floats.
    add_boc('D', boc_file(3, 0).substr(0, 12 + 44 + 20));
    add_boc('E', boc_file(1, 0));
    ASSERT_TRUE(layer->load("ms01", params));

    ASSERT_EQ(layer->groups.size(), 5u);
    struct group_case {
        int first, count;
        size_t sprites;
    };
    // Six vertices a sprite: A has 2 and fills 0 to 11, B and C are empty but still get a start of
    // 12, D has 2 and fills 12 to 23, and E has 1 from 24. The empty groups keep their places, so
    // a group's index still matches its letter.
    const group_case want[5] = {{0, 12, 2}, {12, 0, 0}, {12, 0, 0}, {12, 12, 2}, {24, 6, 1}};
    for (size_t g = 0; g < 5; ++g) {
        EXPECT_EQ(layer->groups[g].first_vertex, want[g].first) << g;
        EXPECT_EQ(layer->groups[g].vertex_count, want[g].count) << g;
        EXPECT_EQ(layer->groups[g].sprites.size(), want[g].sprites) << g;
    }
    EXPECT_EQ(layer->groups[0].value, 3.5f);
    // The cut sprite keeps its first five floats; the rest read as zero.
    EXPECT_EQ(layer->groups[3].sprites[1], (clouds::sprite{100, 101, 102, 103, 104, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(layer->obj_vertex_count, 30);
    EXPECT_EQ(layer->flat_vertex_count, 30);
    ASSERT_EQ(layer->bdd.second.size(), 2u);
    EXPECT_EQ(layer->bdd.second[1], (clouds::pair{-7, -7}));
    ASSERT_EQ(layer->bdd.placements.size(), 1u);
    EXPECT_EQ(layer->order.size(), 1u);

    const test_support::render_call *created = api.first_with("create_vertex_buffer", layer->buffer.vertex_buffer);
    ASSERT_NE(created, nullptr);
    // The stride is 11 floats of 4 bytes, and 60 vertices are the 30 of the sprites plus 6 for
    // each of the 5 flat clouds. The attributes fill the stride without gaps: 3 floats at 0, 4 at
    // 12 and 4 at 28.
    EXPECT_EQ(created->args[1], 44);
    EXPECT_EQ(created->args[2], 60);
    const zuk_render::vertex_layout &layout = layer->buffer.layout;
    EXPECT_EQ(layout.position.offset, 0);
    EXPECT_EQ(layout.position.dimension, 3);
    EXPECT_EQ(layout.texcoord[0].offset, 12);
    EXPECT_EQ(layout.texcoord[0].dimension, 4);
    EXPECT_EQ(layout.texcoord[1].offset, 28);
    EXPECT_EQ(layout.texcoord[1].dimension, 4);

    const std::vector<float> v = vertices();
    ASSERT_EQ(v.size(), 60u * 11);
    // Vertex k as its 11 floats, counted over the whole buffer, so 6 is the first corner of sprite
    // 1 and 30 the first of the flat clouds.
    auto vertex = [&](int k) { return std::vector<float>(v.begin() + 11 * k, v.begin() + 11 * (k + 1)); };
    // Sprite 1 of group A (s = 100..110) at corners (-1, -1) and (1, 1): a = 0, b = 1 and
    // a = 1, b = 0.
    EXPECT_EQ(vertex(6), (std::vector<float>{100, 101, 102, 104, 105 + 106, 107 + (0 + 0.5f) * 0.01f,
                                             108 + (109 + 0.5f) * 0.01f, -1, -1, 103, 103}));
    EXPECT_EQ(vertex(8), (std::vector<float>{100, 101, 102, 104 + 106, 105, 107 + (109 + 0.5f) * 0.01f,
                                             108 + (0 + 0.5f) * 0.01f, 1, 1, 103, 103}));
    // The other two corners tell the texture axes apart: (-1, 1) gives a = 0, b = 0 and
    // (1, -1) gives a = 1, b = 1.
    EXPECT_EQ(vertex(7), (std::vector<float>{100, 101, 102, 104, 105, 107 + (0 + 0.5f) * 0.01f,
                                             108 + (0 + 0.5f) * 0.01f, -1, 1, 103, 103}));
    EXPECT_EQ(vertex(11), (std::vector<float>{100, 101, 102, 104 + 106, 105 + 106, 107 + (109 + 0.5f) * 0.01f,
                                              108 + (109 + 0.5f) * 0.01f, 1, -1, 103, 103}));
    // The corners of a quad, in order.
    const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    // Two triangles that share the diagonal from (-1, -1) to (1, 1); corners 0 and 3 are the same
    // point, and so are 2 and 4.
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(vertex(c)[7], corners[c][0]) << c;
        EXPECT_EQ(vertex(c)[8], corners[c][1]) << c;
    }
    // Flat cloud k: its ground position, shape k mod 4 of the bottom quarter.
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const float x = 10.0f + 20.0f * static_cast<float>(k);
        // Cloud 4 wraps round to shape 0, so u0 runs 0, 0.25, 0.5, 0.75, 0. Here corner y = -1
        // takes the smaller v, 0.75, the reverse of the sprites, where y = -1 takes the larger
        // one.
        const float u0 = static_cast<float>(k % 4) * 0.25f;
        EXPECT_EQ(vertex(30 + 6 * k), (std::vector<float>{x, 0, x + 10, u0, 0.75f, 0, 0, -1, -1, 0, 0}));
        EXPECT_EQ(vertex(30 + 6 * k + 2), (std::vector<float>{x, 0, x + 10, u0 + 0.25f, 1.0f, 0, 0, 1, 1, 0, 0}));
        EXPECT_EQ(vertex(30 + 6 * k + 1), (std::vector<float>{x, 0, x + 10, u0, 1.0f, 0, 0, -1, 1, 0, 0}));
        EXPECT_EQ(vertex(30 + 6 * k + 5), (std::vector<float>{x, 0, x + 10, u0 + 0.25f, 0.75f, 0, 0, 1, -1, 0, 0}));
    }
}

// The inputs are chosen so that each factor shows: colours are divided by 255, then scaled by
// their power and by the sky intensity.
TEST_F(cloud_layer, the_lighting_uniforms_come_from_the_cloud_parameters)
{
    add_bdd(bdd_file({}, {}));
    renderer::cloud_params &c = params.cloud;
    c.obj_upper = 0.75f;
    c.obj_lower = 0.25f;
    c.lower_color = {255, 51, 0};
    c.upper_color = {0, 102, 255};
    c.ambient_power = 2;
    c.diffuse_color = {255, 255, 51};
    c.diffuse_power = 0.5f;
    c.diffuse_min = 0.125f;
    c.sky_sphere_intensity = 3;
    c.hi_flat_alpha = 51;
    // The shader gets the opposite vector, so the expected upload has both signs flipped.
    params.light_dir = {0.6f, -0.8f, 0};
    ASSERT_TRUE(layer->load("ms01", params));

    // The size check leaves this lambda at once, so the loop can't index past a short upload; the
    // caller then goes on to its next uniform.
    auto near = [](const std::vector<float> &got, const std::vector<float> &want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(got[k], want[k], 1e-5f) << k;
    };
    struct uniform_case {
        const char *name;
        std::vector<float> want;
    };
    // Ambient is 2 x 3 = 6, so the lower colour gives 255/255 x 6 = 6 and 51/255 x 6 = 1.2, and
    // the upper 102/255 x 6 = 2.4. Diffuse is 0.5 x 3 = 1.5, which gives 51/255 x 1.5 = 0.3.
    const uniform_case obj[] = {
        {"upper_lower", {0.75f, 0.25f, 0, 0}}, {"amb_low", {6, 1.2f, 0, 0}},    {"amb_up", {0, 2.4f, 6, 0}},
        {"diff", {1.5f, 1.5f, 0.3f, 0}},       {"diffuse_min", {0.125f, 0, 0, 0}}, {"light_dir", {-0.6f, 0.8f, 0, 0}},
    };
    for (const uniform_case &u : obj) {
        SCOPED_TRACE(u.name);
        near(last_upload(layer->obj_shader, u.name), u.want);
    }
    // Flat clouds are plain white; their alpha is 51/255 = 0.2.
    near(last_upload(layer->flat_shader, "color"), {1, 1, 1, 0.2f});
    EXPECT_EQ(layer->pos_uniform, layer->obj_shader.get_uniform_idx("pos"));
    EXPECT_GE(layer->pos_uniform, 0);
}

// Converting a float that is out of range or not a number to an unsigned integer is undefined in
// C++, so those inputs need a defined result. The largest key also sorts them with the farthest
// clouds, where culling drops them.
TEST(cloud_keys, a_squared_distance_truncates_and_far_or_invalid_ones_saturate)
{
    struct key_case {
        float squared;
        uint32_t want;
    };
    const key_case cases[] = {
        {0.0f, 0u},
        {2.9f, 2u},
        {625000000.0f, 625000000u},
        {4294967040.0f, 4294967040u}, // the largest float below 2^32
        {4294967296.0f, 4294967295u},
        {1e30f, 4294967295u},
        {std::numeric_limits<float>::infinity(), 4294967295u},
        {std::numeric_limits<float>::quiet_NaN(), 4294967295u},
    };
    for (const key_case &c : cases)
        EXPECT_EQ(clouds::distance_key(c.squared), c.want) << c.squared;
}

TEST_F(cloud_layer, placements_draw_farthest_first_within_25000_units_with_group_i_mod_5)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Around a camera at (1000, y, 1000); the first four bytes never choose the group.
    const std::vector<placement_in> placements = {
        {4, 1000 + 100, 1000},       // 0: near
        {4, 1000, 1000 + 25000},     // 1: exactly 25,000 away: drawn
        {0, 1000 + 25001, 1000},     // 2: just beyond: culled
        {0, 1000 - 100, 1000},       // 3: as near as 0
        {0, nan, 1000},              // 4: culled
        {0, 1000 + 3e6f, 1000},      // 5: key saturates: culled
        {0, 1000, 1000 - 5000},      // 6: middle distance, group 1
        {9, 1000, 1000 + 100},       // 7: as near as 0 and 3, group 2
    };
    add_bdd(bdd_file({}, placements));
    add_all_groups();
    ASSERT_TRUE(layer->load("ms01", params));
    // The camera's height differs from the clouds' 1500, yet placement 1 must get a key of exactly
    // 25,000 squared: distance is measured on the ground plane.
    eye->set_pos({1000, 800, 1000});
    api.clear_calls();
    layer->draw_obj();

    // With one sprite a set, group g starts at vertex 6g, so the first vertex tells the group:
    // placement 7 has 7 mod 5 = 2 and starts at 12.
    EXPECT_EQ(object_draws(), (std::vector<obj_draw>{{6, 1000, 26000},   // 1, group 1
                                                     {6, 1000, -4000},   // 6, group 1
                                                     {12, 1000, 1100},   // 7, group 2
                                                     {18, 900, 1000},    // 3, group 3
                                                     {0, 1100, 1000}})); // 0, group 0
    // The keys: ties and saturated ones by the higher index first.
    std::vector<int> order;
    for (const clouds::order_entry &e : layer->order)
        order.push_back(e.index);
    // Placements 5 and 4 share the saturated key, and 7, 3 and 0 share 100 squared = 10,000.
    // Culled placements stay in the order and are passed over when drawing.
    EXPECT_EQ(order, (std::vector<int>{5, 4, 2, 1, 6, 7, 3, 0}));
    EXPECT_EQ(layer->order[3].key, 625000000u);

    const zuk_render::render_state &drawn = api.last("draw")->state;
    EXPECT_EQ(drawn.count, 6);
    EXPECT_EQ(drawn.primitive, zuk_render::element_type::triangles);
    EXPECT_EQ(drawn.vertex_buffer, layer->buffer.vertex_buffer);
    EXPECT_EQ(drawn.shader, layer->obj_shader.get()->shader.program);
    EXPECT_EQ(drawn.textures[0], layer->obj_texture.get_handle());
    EXPECT_GE(drawn.textures[0], 0);
    EXPECT_EQ(drawn.blend, 1);
    EXPECT_EQ(drawn.blend_src, zuk_render::blend_mode::src_alpha);
    EXPECT_EQ(drawn.blend_dst, zuk_render::blend_mode::one_minus_src_alpha);
    EXPECT_EQ(drawn.cull, 0);
    EXPECT_EQ(drawn.depth_test, 1);
    EXPECT_EQ(drawn.depth_comp, zuk_render::depth_func::less);
    // Blended sprites are tested against the scene's depth but don't write their own, so a cloud
    // can't hide another one drawn later behind its transparent parts.
    EXPECT_FALSE(drawn.depth_write);
    zuk_math::mat4 modelview;
    std::memcpy(modelview.m, drawn.modelview, sizeof(modelview.m));
    // The model view is the bare view matrix, since the placement reaches the shader through "pos"
    // and not through a transform.
    EXPECT_EQ(std::memcmp(modelview.m, eye->get_view_matrix().m, sizeof(modelview.m)), 0);

    // The draw must hand back the state it changed, or whatever draws next would inherit blending,
    // a disabled depth write or stale bindings.
    const zuk_render::render_state &now = zuk_render::get_current_state();
    EXPECT_EQ(now.blend, 0);
    EXPECT_TRUE(now.depth_write);
    EXPECT_EQ(now.textures[0], -1);
    EXPECT_EQ(now.vertex_buffer, -1);
}

TEST_F(cloud_layer, the_flat_clouds_draw_after_the_sprites_and_only_when_there_are_some)
{
    add_bdd(bdd_file({{1, 2}, {3, 4}}, {}));
    add_boc('B', boc_file(3, 0));
    ASSERT_TRUE(layer->load("ms01", params));
    api.clear_calls();
    layer->draw_obj(); // no placement
    EXPECT_EQ(api.count("draw"), 0);
    layer->draw_flat();
    ASSERT_EQ(api.count("draw"), 1);
    const zuk_render::render_state &drawn = api.last("draw")->state;
    // Set B's 3 sprites take vertices 0 to 17, so the flat clouds start at 18 and the two of them
    // take 12. The sprites are in the buffer even though no placement draws them.
    EXPECT_EQ(drawn.first, 18);
    EXPECT_EQ(drawn.count, 12);
    EXPECT_EQ(drawn.shader, layer->flat_shader.get()->shader.program);
    EXPECT_EQ(drawn.textures[0], layer->flat_texture.get_handle());
    EXPECT_GE(drawn.textures[0], 0);
    EXPECT_EQ(drawn.blend, 1);
    EXPECT_FALSE(drawn.depth_write);
    EXPECT_EQ(zuk_render::get_current_state().blend, 0);

    // The reverse case: one placement and no flat cloud, so the flat draw has an empty range and
    // must issue no call.
    add_bdd(bdd_file({}, {{0, 0, 0}}));
    ASSERT_TRUE(layer->load("ms01", params));
    api.clear_calls();
    layer->draw_flat();
    EXPECT_EQ(api.count("draw"), 0);
}

TEST_F(cloud_layer, without_a_placement_file_nothing_loads_and_nothing_draws)
{
    add_all_groups();
    // The first pass has no placement file at all and the second serves one without contents; both
    // must fail the load. The sprite sets are present, which shows that they aren't enough by
    // themselves.
    for (const std::string &bdd : {std::string("missing"), std::string()}) {
        SCOPED_TRACE(bdd);
        if (bdd.empty())
            add_bdd("");
        EXPECT_FALSE(layer->load("ms01", params));
        EXPECT_TRUE(layer->groups.empty());
        EXPECT_EQ(layer->buffer.vertex_buffer, -1);
        EXPECT_EQ(layer->obj_shader.get(), nullptr);
        // Drawing after a failed load must be harmless, as the shaders and the buffer were never
        // set up.
        layer->draw_flat();
        layer->draw_obj();
        EXPECT_EQ(api.count("draw"), 0);
    }
    EXPECT_FALSE(layer->load(nullptr, params));

    // A later load replaces everything; release gives the buffer back.
    add_bdd(bdd_file({{1, 2}}, {{0, 0, 0}}));
    ASSERT_TRUE(layer->load("ms01", params));
    // The old handle is kept because the next load overwrites the field, and the test has to show
    // that the first buffer was freed and not leaked.
    const int buffer = layer->buffer.vertex_buffer;
    ASSERT_TRUE(layer->load("ms01", params));
    EXPECT_FALSE(api.is_alive(buffer));
    layer->release();
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::vertex_buffer), 0);
    EXPECT_EQ(layer->obj_vertex_count + layer->flat_vertex_count, 0);
    EXPECT_TRUE(layer->order.empty());
}

TEST_F(cloud_layer, header_counts_beyond_the_file_keep_only_the_records_it_holds)
{
    // Created before the load so that it is listening when the warning is written.
    test_support::capture_log log;
    // A header cut at 70 bytes: the placement count's last two bytes read as zero.
    std::string cut = bdd_file({}, {});
    cut.resize(70);
    // Counts are little-endian, so setting the lowest byte asks for 3 flat clouds and 1 placement.
    // No record bytes follow the cut header, so both lists end up empty, yet the load succeeds.
    cut[16] = 3;
    cut[68] = 1;
    add_bdd(cut);
    ASSERT_TRUE(layer->load("ms01", params));
    EXPECT_TRUE(layer->bdd.flat.empty());
    EXPECT_TRUE(layer->bdd.placements.empty());
    EXPECT_EQ(layer->bdd.header[16], 3);
    EXPECT_EQ(layer->bdd.header[100], 0);
    EXPECT_TRUE(log.contains("Effect/ms01/cloud_ms01.BDD: 3 flat-cloud records past the end of the file\n"))
        << log.text();

    // Huge counts never allocate; a placement cut short reads its missing bytes as zero.
    std::string huge = bdd_file({{5, 6}}, {{1, 2, 3}});
    huge.resize(huge.size() - 2);
    huge[16] = huge[17] = huge[18] = huge[19] = '\xff';
    add_bdd(huge);
    ASSERT_TRUE(layer->load("ms01", params));
    // After the header 174 - 156 = 18 bytes remain, and the flat count claims them all: two whole
    // pairs of 8 bytes and a third with 2 bytes. The second pair is made of the placement's unused
    // word and its x, and nothing is left for the placements.
    ASSERT_EQ(layer->bdd.flat.size(), 3u);
    EXPECT_EQ(layer->bdd.flat[0], (clouds::pair{5, 6}));
    EXPECT_EQ(layer->bdd.flat[1][1], 2.0f); // the placement's x
    EXPECT_EQ(layer->bdd.flat[2], (clouds::pair{0, 0})); // only two of its bytes remain
    EXPECT_TRUE(layer->bdd.placements.empty());
}

} // namespace
