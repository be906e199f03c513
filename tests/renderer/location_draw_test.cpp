// Drawing a location on the capturing back end: the land's detail thresholds and distance
// measure, which land ranges and tree ranges a camera gets, the billboard axes, and the order
// of the whole draw.

#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/location.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/fixtures/sph_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using renderer::land_patch;

// The measure is a squared distance: 6.4e7 is 8000 squared and 2.56e8 is 16000 squared. A measure
// equal to a threshold already takes the coarser level, so the rows sit just below and exactly on
// each one.
TEST(land_detail, thresholds_choose_full_half_and_lowest_detail)
{
    land_patch patch;
    patch.ranges[land_patch::half].count = 6;
    // With no half range the patch is expected to stay at full detail even at 1e12, while the
    // other one reaches lowest although only its half count was set: the half count decides
    // whether distance matters.
    land_patch without_half;

    struct row {
        const land_patch *patch;
        float measure;
        land_patch::detail expected;
    };
    for (const row &r : {row{&patch, 0, land_patch::full}, row{&patch, 6.399e7f, land_patch::full},
                         row{&patch, 6.4e7f, land_patch::half}, row{&patch, 2.559e8f, land_patch::half},
                         row{&patch, 2.56e8f, land_patch::lowest}, row{&patch, 1e12f, land_patch::lowest},
                         row{&without_half, 1e12f, land_patch::full}})
        EXPECT_EQ(renderer::land_detail(*r.patch, r.measure), r.expected) << r.measure;
}

// Each axis adds (|centre - point| - half) squared, with no clamp to zero, so a point inside the
// box does not measure 0.
TEST(land_detail, the_distance_measure_squares_each_axis_even_inside_the_box)
{
    const zuk_math::vec3 centre{0, 0, 0}, half{10, 10, 10};
    struct row {
        zuk_math::vec3 point;
        float expected;
    };
    // At the centre each axis gives (0 - 10) squared, 300 in total. At x 30 the first axis gives
    // 20 squared, so 400 + 100 + 100. At (-30, 15, 0) the sign drops out: 20 squared, 5 squared
    // and 10 squared.
    for (const row &r : {row{{0, 0, 0}, 300}, row{{30, 0, 0}, 600}, row{{-30, 15, 0}, 400 + 25 + 100}})
        EXPECT_FLOAT_EQ(renderer::land_distance_measure(centre, half, r.point), r.expected)
            << r.point.x << ", " << r.point.y;
}

// 16 x 16 quads of one 1024-unit fragment (4 x 4 cells, so all three levels), land from
// -8192 to 8192 on x and z, flat at height 0, one land texture.
renderer::location_tiles wide_tiles()
{
    renderer::location_tiles tiles;
    tiles.quad_size = 1024;
    tiles.quad_frags = 1;
    tiles.subfrags = 4;
    tiles.frag_size = 8;
    tiles.frag_border = 4;
    // The texture is really built, so the land patches have a handle that can be looked for in the
    // recorded draws.
    const std::vector<unsigned char> grey(16 * 16 * 4, 128);
    tiles.land_textures.resize(1);
    tiles.land_textures[0].build(grey.data(), 16, 16, zuk_render::texture_format::color_rgba);
    return tiles;
}

// Quads are numbered row by row. With 16 a side, quad_at(8, 8) is 136, the quad with its low
// corner at the origin.
int quad_at(int row, int column) { return row * renderer::land_quads_per_side + column; }

class location_draw : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // asked for here.
        if (HasFatalFailure())
            return;
        for (const char *shader : {"shaders/land.nsh", "shaders/trees.nsh", "shaders/map_parts.nsh", "shaders/sky.nsh",
                                   "shaders/sun.nsh"})
            files.add(shader, test_support::read_program_data(shader));
        // The current state is shared by the whole program, so what an earlier test left bound is
        // dropped first.
        zuk_render::reset_current_state();
        zuk_scene::set_camera(eye);
        // Looking straight down, a 90-degree view reaches as far to each side as the camera is
        // high.
        eye->set_proj(90, 1, 1, 100000);
    }
    void TearDown() override
    {
        // The location lets go of its render objects before the base fixture is torn down, and the
        // empty proxy keeps the scene from holding on to this test's camera.
        the_location.release();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        zuk_render::reset_current_state();
        served_textures_test::TearDown();
    }

    void look_down_from(const zuk_math::vec3 &at)
    {
        // A quarter turn about x. Which way it tips the camera depends on the engine's convention,
        // so the direction is checked; a failure there ends this helper, not the calling test.
        const float half_turn = static_cast<float>(std::sqrt(0.5));
        eye->set_pos(at);
        eye->set_rot(zuk_math::quat(half_turn, 0, 0, half_turn));
        ASSERT_LT(eye->get_dir().y, -0.99f);
    }

    // The draws whose range starts at `first`.
    std::vector<const test_support::render_call *> draws_from(std::uint32_t first) const
    {
        // The pointers lead into api.calls, so use them before the log is cleared or grows.
        std::vector<const test_support::render_call *> out;
        for (const test_support::render_call &call : api.calls)
            if (call.name == "draw" && call.state.first == static_cast<int>(first))
                out.push_back(&call);
        return out;
    }

    // The scene is given this same proxy, so moving eye moves the camera that the draws use.
    zuk_scene::camera_proxy eye{zuk_scene::camera()};
    renderer::location the_location;
};

TEST_F(location_draw, the_land_takes_the_detail_of_its_distance_and_skips_quads_outside_the_view)
{
    ASSERT_TRUE(renderer::build_land(the_location.terrain, wide_tiles()));
    land_patch &below = the_location.terrain.land_quads[quad_at(8, 8)].patches.at(0);
    const land_patch &corner = the_location.terrain.land_quads[quad_at(0, 0)].patches.at(0);
    // A patch without a half range would stay at full detail, and the rows below would say nothing
    // about distance.
    ASSERT_GT(below.ranges[land_patch::half].count, 0u);

    struct row {
        float height;
        land_patch::detail expected;
    };
    // The quad below spans (0..1024, 0, 0..1024); only the height counts in its measure.
    for (const row &r : {row{7000, land_patch::full}, row{9000, land_patch::half}, row{17000, land_patch::lowest}}) {
        // The heights squared are 49e6, 81e6 and 289e6, on different sides of 64e6 and 256e6. The
        // quad's 512-unit half widths can add only about 0.5e6, too little to change a level.
        look_down_from({512, r.height, 512});
        api.clear_calls();
        the_location.draw_land();

        // All three levels are searched, so a count of one means that the expected level was drawn
        // and the other two were not.
        std::vector<const test_support::render_call *> drawn;
        for (int level = 0; level < 3; ++level)
            for (const test_support::render_call *call : draws_from(below.ranges[level].first))
                if (call->state.textures[0] == below.texture.get_handle())
                    drawn.push_back(call);
        ASSERT_EQ(drawn.size(), 1u) << r.height;
        EXPECT_EQ(drawn[0]->state.first, static_cast<int>(below.ranges[r.expected].first)) << r.height;
        EXPECT_EQ(drawn[0]->state.count, static_cast<int>(below.ranges[r.expected].count)) << r.height;
        EXPECT_EQ(drawn[0]->state.primitive, zuk_render::element_type::triangles);
        // Drawing must leave texture slot 0 empty, so the next draw does not inherit the land's
        // texture.
        EXPECT_EQ(zuk_render::get_current_state().textures[0], -1);
        // From 7000 up the view covers x and z from -6488 to 7512, while the corner quad ends at
        // -7168. From 9000 it reaches -8488 and takes the corner in, hence the condition.
        if (r.height < 8000) { // the corner quad lies outside a 90-degree view from there
            EXPECT_TRUE(draws_from(corner.ranges[land_patch::full].first).empty());
        }
    }
}

TEST_F(location_draw, trees_are_drawn_only_within_7000_units_of_measure)
{
    renderer::location_tiles tiles = wide_tiles();
    tiles.tree_kind_count = 3;
    tiles.tree_points = {{512, 512}};
    for (int q : {quad_at(8, 8), quad_at(8, 14), quad_at(8, 15), quad_at(0, 0)})
        tiles.tree_runs[static_cast<std::size_t>(q)] = {{2, 0, 1}};
    ASSERT_TRUE(renderer::build_land(the_location.terrain, tiles));

    // From 3000 above quad (8, 8), with a 150-degree view that holds the whole land: the
    // measure of column 14 is 5632^2 + ~3000^2, of column 15 6656^2 + ~3000^2.
    look_down_from({512, 3000, 512});
    // 75 degrees to each side from 3000 up reaches about 11200 units, past the edges of the land,
    // so a quad left out here is left out for its distance and not by the view.
    eye->set_proj(150, 1, 1, 100000);
    api.clear_calls();
    the_location.draw_trees();

    struct row {
        int quad;
        bool drawn;
    };
    // The limit squared is 49e6. Column 14 comes to about 31.7e6 + 9e6 = 40.7e6 and is drawn;
    // column 15 comes to about 44.3e6 + 9e6 = 53.3e6 and is not.
    for (const row &r : {row{quad_at(8, 8), true}, row{quad_at(8, 14), true}, row{quad_at(8, 15), false},
                         row{quad_at(0, 0), false}}) {
        const renderer::land_quad &quad = the_location.terrain.land_quads[static_cast<std::size_t>(r.quad)];
        // An empty range would also give no draw, so the quads expected to be skipped must have
        // trees to skip.
        ASSERT_GT(quad.tree_index_count, 0u);
        const auto draws = draws_from(quad.first_tree_index);
        ASSERT_EQ(draws.size(), r.drawn ? 1u : 0u) << r.quad;
        if (r.drawn) {
            EXPECT_EQ(draws[0]->state.count, static_cast<int>(quad.tree_index_count));
        }
    }
    // The w of the up axis carries the number of tree kinds, three here.
    EXPECT_EQ(the_location.terrain.up->w, 3.0f);
}

TEST_F(location_draw, the_billboard_axes_turn_against_the_camera_yaw_and_pitch)
{
    renderer::location_tiles tiles = wide_tiles();
    tiles.tree_kind_count = 1;
    tiles.tree_points = {{512, 512}};
    tiles.tree_runs[0] = {{0, 0, 1}};
    ASSERT_TRUE(renderer::build_land(the_location.terrain, tiles));

    // Quaternions hold the sine and cosine of half the angle, so 30 and 90 degrees, given in
    // radians, are halved first.
    const float s30 = std::sin(0.5235988f / 2), c30 = std::cos(0.5235988f / 2);
    const float s90 = std::sin(1.5707964f / 2), c90 = std::cos(1.5707964f / 2);
    struct row {
        zuk_math::quat rotation;
        zuk_math::vec3 up, right;
    };
    // Right turned by -90 about y goes from +x to +z; up turned by -30 about x becomes (0, cos 30,
    // -sin 30). Yaw leaves up alone and pitch leaves right alone.
    for (const row &r : {row{{0, 0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
                         // yaw 90 degrees: the axes turn by -90 about y
                         row{{0, s90, 0, c90}, {0, 1, 0}, {0, 0, 1}},
                         // pitch 30 degrees: by -30 about x
                         row{{s30, 0, 0, c30}, {0, 0.8660254f, -0.5f}, {1, 0, 0}}}) {
        eye->set_rot(r.rotation);
        the_location.draw_trees();
        const zuk_math::vec4 &up = *the_location.terrain.up, &right = *the_location.terrain.right;
        EXPECT_NEAR(up.x, r.up.x, 1e-5f);
        EXPECT_NEAR(up.y, r.up.y, 1e-5f);
        EXPECT_NEAR(up.z, r.up.z, 1e-5f);
        EXPECT_EQ(up.w, 1.0f);
        EXPECT_NEAR(right.x, r.right.x, 1e-5f);
        EXPECT_NEAR(right.y, r.right.y, 1e-5f);
        EXPECT_NEAR(right.z, r.right.z, 1e-5f);
        EXPECT_EQ(right.w, 0.0f);
    }
}

TEST_F(location_draw, opaque_parts_then_trees_land_transparent_parts_sky_and_sun)
{
    files.add("Map/sph_here.sph", fixtures::sph_writer().bytes());
    files.add("Map/sun.nut", fixtures::make_nut(7, fixtures::dds_red_green_4x4()).blob());
    renderer::location_tiles tiles = wide_tiles();
    tiles.tree_kind_count = 1;
    tiles.tree_points = {{512, 100}};
    tiles.tree_runs[static_cast<std::size_t>(quad_at(8, 8))] = {{0, 0, 1}};
    ASSERT_TRUE(renderer::build_land(the_location.terrain, tiles));
    ASSERT_TRUE(the_location.sky_dome.load("here"));
    ASSERT_TRUE(the_location.sun_disc.load());
    the_location.sun_disc.set_light({0, 0, -1}, 1); // ahead of the camera

    // One triangle, one instance ahead of the camera, in each list.
    for (auto *list : {&the_location.terrain.opaque_parts, &the_location.terrain.transparent_parts}) {
        renderer::map_part part;
        part.vertex_buffer = renderer::map_part::make_vertex_buffer();
        // Zero vertices are enough, since the order is read from recorded calls and not from
        // pixels.
        const renderer::map_part_vertex triangle[3] = {};
        part.vertex_buffer->set_vertex_data(triangle, sizeof(renderer::map_part_vertex), 3);
        part.groups.resize(1);
        part.groups[0].vertex_count = 3;
        renderer::map_part::instance instance;
        instance.position = instance.box_centre = {512, 300, 200};
        instance.box_half_extent = {10, 10, 10};
        part.instances = {instance};
        // The instance is 312 units ahead of the camera, about 97000 squared, well under this
        // limit of 1000 squared.
        part.draw_distance_sq = 1e6f;
        list->push_back(part);
    }

    eye->set_pos({512, 300, 512}); // looking along -z
    api.clear_calls();
    the_location.draw();

    auto program = [](zuk_scene::material_internal &material) {
        return material.passes.at(0).shader.get()->shader.program;
    };
    renderer::location &l = the_location;
    std::vector<std::string> order;
    for (const test_support::render_call &call : api.calls) {
        if (call.name != "draw")
            continue;
        // A draw from no known material stays in the list as a question mark, so it breaks the
        // comparison instead of passing unseen.
        std::string what = "?";
        // Both part lists share one material, so blending is what separates them.
        if (call.state.shader == program(l.terrain.map_parts_material))
            what = call.state.blend ? "transparent parts" : "opaque parts";
        else if (call.state.shader == program(l.terrain.trees_material))
            what = "trees";
        else if (call.state.shader == program(l.terrain.land_material))
            what = "land";
        else if (call.state.shader == program(l.sky_dome.material))
            what = "sky";
        else if (call.state.shader == program(l.sun_disc.material))
            what = "sun";
        // Neighbouring draws of one kind collapse into one entry, so the many land quads count
        // once, but a kind that came back later would show up twice.
        if (order.empty() || order.back() != what)
            order.push_back(what);
    }
    // Blended parts come after the land because they mix with what is already in the frame.
    EXPECT_EQ(order, (std::vector<std::string>{"opaque parts", "trees", "land", "transparent parts", "sky", "sun"}));
}

} // namespace
