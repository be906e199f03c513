// Missile trails: how a trail grows from the missile's positions (points, segments, smoke
// puffs), and the drawer on the capturing back end with our two shaders: its fixed
// geometry, its materials, the draws per segment, the fade and the order of the smoke.

#include "renderer/missile_trail.h"

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "platform/random.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using renderer::missile_trail;
using zuk_math::vec3;
using zuk_math::vec4;

void expect_vec4(const vec4 &actual, const vec4 &expected, const char *what, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
    EXPECT_NEAR(actual.w, expected.w, tolerance) << what;
}

// ---- growing a trail -------------------------------------------------------------------

TEST(missile_trail_update, a_new_trail_is_empty_and_the_first_update_starts_it)
{
    missile_trail trail;
    EXPECT_TRUE(trail.points.empty());
    EXPECT_TRUE(trail.puffs.empty());
    EXPECT_EQ(trail.time, 0.0f);
    EXPECT_EQ(trail.end_time, 0.0f);
    EXPECT_FALSE(trail.ended);

    // The first puff's fourth value is one of three variants, from the shared sequence.
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        platform::srand15(seed);
        const float variant = static_cast<float>(platform::rand15() % 3) * 0.25f;
        platform::srand15(seed);
        missile_trail fresh;
        fresh.update(vec3(1, 2, 3), 250);
        EXPECT_FLOAT_EQ(fresh.time, 0.25f);
        ASSERT_EQ(fresh.points.size(), 2u);
        for (const missile_trail::point &point : fresh.points) {
            expect_vec4(point.position, vec4(1, 2, 3, 0.25f), "point");
            expect_vec4(point.direction, vec4(), "direction");
        }
        ASSERT_EQ(fresh.puffs.size(), 1u);
        expect_vec4(fresh.puffs[0], vec4(1, 2, 3, variant), "puff");
    }
}

TEST(missile_trail_update, a_straight_flight_only_moves_the_head)
{
    // Along +z, 2 units per 100 ms. The first two moves fix points (there is no direction
    // to compare with yet); from then on the head follows alone and its length grows.
    missile_trail trail;
    for (int k = 0; k <= 20; ++k) {
        trail.update(vec3(0, 0, 2.0f * static_cast<float>(k)), 100);
        const size_t expected = k == 0 ? 2 : k == 1 ? 3 : 4;
        ASSERT_EQ(trail.points.size(), expected) << "update " << k;
        const float z = 2.0f * static_cast<float>(k);
        expect_vec4(trail.points.back().position, vec4(0, 0, z, 0.1f * static_cast<float>(k + 1)), "head");
        if (k >= 3)
            expect_vec4(trail.points.back().direction, vec4(0, 0, 1, z * 0.01f), "head direction");
    }
    expect_vec4(trail.points[2].position, vec4(0, 0, 2, 0.2f), "fixed point");
    expect_vec4(trail.points[2].direction, vec4(0, 0, 1, 0.02f), "fixed direction");
}

TEST(missile_trail_update, a_turn_fixes_the_head_once_it_is_a_unit_from_the_last_fixed_point)
{
    missile_trail trail;
    for (int k = 0; k <= 3; ++k)
        trail.update(vec3(0, 0, 2.0f * static_cast<float>(k)), 100);
    ASSERT_EQ(trail.points.size(), 4u); // fixed ... (0, 0, 2), head (0, 0, 6)

    struct step {
        vec3 position;
        size_t points; // afterwards
    };
    const step steps[] = {
        {{0.5f, 0, 6.5f}, 5},   // turned, 4.5 units from (0, 0, 2): (0, 0, 6) is fixed
        {{0.6f, 0, 6.6f}, 5},   // 0.85 from (0, 0, 6): too close to fix the head
        {{0.6f, 0, 7.0f}, 6},   // a unit and more from it, in another direction
        {{0.7f, 0, 7.3f}, 6},   // 0.71 from (0.6, 0, 6.6): the head moves on
    };
    for (const step &s : steps) {
        trail.update(s.position, 100);
        ASSERT_EQ(trail.points.size(), s.points) << s.position.x << " " << s.position.z;
        expect_vec4(trail.points.back().position, vec4(s.position, trail.time), "head");
    }
    expect_vec4(trail.points[3].position, vec4(0, 0, 6, 0.4f), "first fixed turn point");
    expect_vec4(trail.points[4].position, vec4(0.6f, 0, 6.6f, 0.6f), "second fixed turn point");
    // The head's direction is the unit vector from the last fixed point.
    const vec3 head_dir = trail.points.back().direction.xyz();
    const vec3 chord = (vec3(0.7f, 0, 7.3f) - vec3(0.6f, 0, 6.6f)).normalized();
    expect_vec4(vec4(head_dir, 0), vec4(chord, 0), "head direction");
}

TEST(missile_trail_update, a_missile_that_stays_put_divides_by_nothing)
{
    missile_trail trail;
    for (int k = 0; k < 5; ++k)
        trail.update(vec3(4, 5, 6), 16);
    ASSERT_EQ(trail.points.size(), 2u);
    for (const missile_trail::point &point : trail.points) {
        const vec4 &d = point.direction;
        EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && std::isfinite(d.w));
        expect_vec4(d, vec4(), "direction");
    }
    // A move of 0.005 keeps its unnormalised offset as the direction.
    trail.update(vec3(4, 5, 6.005f), 16);
    ASSERT_EQ(trail.points.size(), 2u);
    EXPECT_NEAR(trail.points.back().direction.z, 0.005f, 1e-6f);
    EXPECT_NEAR(trail.points.back().direction.w, 0.00005f, 1e-7f);
}

TEST(missile_trail_update, the_240th_point_starts_a_segment_that_repeats_the_last_point)
{
    // A circle of radius 50, a tenth of a radian per update: every update fixes a point.
    missile_trail trail;
    auto at = [](int k) {
        const float a = 0.1f * static_cast<float>(k);
        return vec3(50 * std::cos(a), 0, 50 * std::sin(a));
    };
    int k = 0;
    for (; k < 239; ++k) {
        trail.update(at(k), 20);
        ASSERT_EQ(trail.points.size(), static_cast<size_t>(k + 2)) << k;
    }
    ASSERT_EQ(trail.points.size(), 240u); // one full segment
    const missile_trail::point last = trail.points[239];

    // The full segment keeps its points; the next begins with a copy of its last one, then the head.
    trail.update(at(k), 20);
    ASSERT_EQ(trail.points.size(), 242u);
    EXPECT_EQ(trail.points[239], last);
    EXPECT_EQ(trail.points[240], last);
    expect_vec4(trail.points[241].position, vec4(at(k), trail.time), "head");
    EXPECT_GT(trail.points[241].direction.w, last.direction.w);

    trail.update(at(++k), 20);
    EXPECT_EQ(trail.points.size(), 243u);

    // The second segment, its copy included, fills to 240 points before the third begins.
    for (++k; k < 1000 && trail.points.size() < 480; ++k)
        trail.update(at(k), 20);
    ASSERT_EQ(trail.points.size(), 480u);
    const missile_trail::point second_last = trail.points[479];
    trail.update(at(k), 20);
    ASSERT_EQ(trail.points.size(), 482u);
    EXPECT_EQ(trail.points[480], second_last);
    expect_vec4(trail.points[481].position, vec4(at(k), trail.time), "third head");
}

TEST(missile_trail_update, smoke_puffs_lie_more_than_five_units_apart)
{
    struct spacing_case {
        float step;
        int updates;
        std::vector<float> puff_z; // after the first
    };
    const spacing_case cases[] = {
        {2.0f, 8, {6, 12}},       // dropped at 6: 36 > 25
        {5.0f, 5, {10, 20}},      // exactly 5 away is not enough
        {5.001f, 3, {5.001f, 10.002f}},
    };
    for (const spacing_case &c : cases) {
        missile_trail trail;
        for (int k = 0; k < c.updates; ++k)
            trail.update(vec3(0, 0, c.step * static_cast<float>(k)), 100);
        const std::vector<vec4> &puffs = trail.puffs;
        ASSERT_EQ(puffs.size(), c.puff_z.size() + 1) << c.step;
        for (size_t i = 0; i < c.puff_z.size(); ++i) {
            EXPECT_NEAR(puffs[i + 1].z, c.puff_z[i], 1e-4f) << c.step;
            // The fourth value is the trail time when the puff was dropped.
            EXPECT_NEAR(puffs[i + 1].w, 0.1f * (c.puff_z[i] / c.step + 1), 1e-4f) << c.step;
        }
    }
}

TEST(missile_trail_update, the_501st_puff_starts_a_new_smoke_segment)
{
    missile_trail trail;
    for (int k = 0; k < 500; ++k)
        trail.update(vec3(6.0f * static_cast<float>(k), 0, 0), 10);
    ASSERT_EQ(trail.puffs.size(), 500u); // one full smoke segment
    const vec4 last = trail.puffs[499];
    trail.update(vec3(3000, 0, 0), 10);
    // The next segment's first puff carries the trail time like any other, not a variant.
    ASSERT_EQ(trail.puffs.size(), 501u);
    EXPECT_EQ(trail.puffs[499], last);
    expect_vec4(trail.puffs[500], vec4(3000, 0, 0, trail.time), "puff");
}

// ---- drawing ---------------------------------------------------------------------------

std::vector<float> floats_of(const std::vector<unsigned char> &bytes)
{
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

std::vector<float> flat(const std::vector<vec4> &values)
{
    std::vector<float> out;
    for (const vec4 &v : values)
        out.insert(out.end(), {v.x, v.y, v.z, v.w});
    return out;
}

// One part (position or direction) of points [first, first + n), flattened.
std::vector<float> flat(const std::vector<missile_trail::point> &points, size_t first, size_t n,
                        vec4 missile_trail::point::*part)
{
    std::vector<vec4> values;
    for (size_t i = first; i < first + n; ++i)
        values.push_back(points.at(i).*part);
    return flat(values);
}

// Puffs [first, first + n), flattened.
std::vector<float> flat(const std::vector<vec4> &puffs, size_t first, size_t n)
{
    const auto begin = puffs.begin() + static_cast<long>(first);
    return flat(std::vector<vec4>(begin, begin + static_cast<long>(n)));
}

// The first n values, or all there are.
std::vector<float> prefix(const std::vector<float> &values, size_t n)
{
    return {values.begin(), values.begin() + static_cast<long>(std::min(n, values.size()))};
}

// One draw with the arrays and parameter its shader held at that moment.
struct drawn {
    test_support::render_call call;
    bool smoke = false;
    std::vector<float> pos, dir, param;
};

class missile_trail_drawing : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        if (HasFatalFailure())
            return;
        files.add("shaders/missile_trail.nsh", test_support::read_program_data("shaders/missile_trail.nsh"));
        files.add("shaders/missile_smoke.nsh", test_support::read_program_data("shaders/missile_smoke.nsh"));
        ASSERT_FALSE(test_support::read_program_data("shaders/missile_smoke.nsh").empty());
        // The atlas is there: a draw without it would bind the material's stand-in texture,
        // which lives on from the back end of whichever test made it first.
        files.add("Effect/EffectTrinity.nut", fixtures::make_nut(77, fixtures::dds_red_green_4x4()).blob());
        drawer = std::make_unique<renderer::missile_trails>();
    }
    void TearDown() override
    {
        drawer.reset();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        served_textures_test::TearDown();
    }

    // Every draw since the calls were last cleared, with the values each shader held then.
    std::vector<drawn> draws() const
    {
        const zuk_render::shader &trail = drawer->trail_material.passes.at(0).shader.get()->shader;
        const zuk_render::shader &smoke = drawer->smoke_material.passes.at(0).shader.get()->shader;
        struct held {
            std::vector<float> pos, dir, param;
        } trail_values, smoke_values;
        std::vector<drawn> found;
        for (const test_support::render_call &call : api.calls) {
            if (call.name == "set_uniform") {
                for (auto [program, values] : {std::pair{&trail, &trail_values}, std::pair{&smoke, &smoke_values}}) {
                    if (call.args[0] != program->uniform_buffer)
                        continue;
                    if (call.args[1] == program->get_uniform_idx("tr_pos"))
                        values->pos = call.floats;
                    else if (call.args[1] == program->get_uniform_idx("tr_dir"))
                        values->dir = call.floats;
                    else if (call.args[1] == program->get_uniform_idx("tr_param"))
                        values->param = call.floats;
                }
            } else if (call.name == "draw") {
                const bool is_smoke = call.state.shader == smoke.program;
                const held &h = is_smoke ? smoke_values : trail_values;
                found.push_back({call, is_smoke, h.pos, h.dir, h.param});
            }
        }
        return found;
    }

    std::unique_ptr<renderer::missile_trails> drawer;
};

TEST_F(missile_trail_drawing, init_builds_the_ribbon_and_the_smoke_quads)
{
    platform::srand15(1234);
    drawer->init();

    const test_support::render_call *ribbon = api.first_with("create_vertex_buffer", drawer->trail_buffer.vertex_buffer);
    ASSERT_NE(ribbon, nullptr);
    EXPECT_EQ(ribbon->args[1], 8);
    ASSERT_EQ(ribbon->args[2], 480);
    const std::vector<float> r = floats_of(ribbon->data);
    for (int i = 0; i < 240; ++i)
        ASSERT_EQ(std::vector<float>(r.begin() + 4 * i, r.begin() + 4 * i + 4),
                  (std::vector<float>{-1, float(i), 1, float(i)}))
            << i;
    EXPECT_EQ(drawer->trail_buffer.index_buffer, -1);
    EXPECT_EQ(drawer->trail_buffer.layout.position.offset, 0);
    EXPECT_EQ(drawer->trail_buffer.layout.position.dimension, 2);
    EXPECT_EQ(drawer->trail_buffer.element, zuk_render::element_type::triangle_strip);

    // Smoke: per quad a cell a (0..2) and a turn b (0..999), drawn in that order.
    const test_support::render_call *quads = api.first_with("create_vertex_buffer", drawer->smoke_buffer.vertex_buffer);
    ASSERT_NE(quads, nullptr);
    EXPECT_EQ(quads->args[1], 20);
    ASSERT_EQ(quads->args[2], 2000);
    const std::vector<float> q = floats_of(quads->data);
    platform::srand15(1234);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int g = 0; g < 500; ++g) {
        const int a = platform::rand15() % 3;
        const int b = platform::rand15() % 1000;
        const double angle = b * 0.002 * 3.1415927;
        for (int j = 0; j < 4; ++j) {
            const double x = corners[j][0], y = corners[j][1];
            const float *v = &q[static_cast<size_t>((4 * g + j) * 5)];
            ASSERT_NEAR(v[0], x * std::cos(angle) - y * std::sin(angle), 1e-5) << g << " " << j;
            ASSERT_NEAR(v[1], y * std::cos(angle) + x * std::sin(angle), 1e-5) << g << " " << j;
            ASSERT_EQ(v[2], float(g));
            // The cell a quarter wide and high in the atlas's last row, chosen by a.
            ASSERT_FLOAT_EQ(v[3], 0.25f * float(a) + (x < 0 ? 0.0f : 0.25f)) << g;
            ASSERT_FLOAT_EQ(v[4], y < 0 ? 0.75f : 1.0f) << g;
        }
    }
    EXPECT_EQ(drawer->smoke_buffer.layout.position.offset, 0);
    EXPECT_EQ(drawer->smoke_buffer.layout.position.dimension, 3);
    EXPECT_EQ(drawer->smoke_buffer.layout.texcoord[0].offset, 12);
    EXPECT_EQ(drawer->smoke_buffer.layout.texcoord[0].dimension, 2);
    EXPECT_EQ(drawer->smoke_buffer.element, zuk_render::element_type::triangles);
    const test_support::render_call *indices = api.first_with("create_index_buffer", drawer->smoke_buffer.index_buffer);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices->args[1], 2);
    ASSERT_EQ(indices->args[2], 3000);
    std::vector<std::uint16_t> index(3000);
    std::memcpy(index.data(), indices->data.data(), 6000);
    for (int g = 0; g < 500; ++g) {
        const auto k = static_cast<std::uint16_t>(4 * g);
        ASSERT_EQ(std::vector<std::uint16_t>(index.begin() + 6 * g, index.begin() + 6 * g + 6),
                  (std::vector<std::uint16_t>{k, std::uint16_t(k + 1), std::uint16_t(k + 2), k, std::uint16_t(k + 2),
                                              std::uint16_t(k + 3)}));
    }

    // Both materials: one blended pass without culling or depth writes, their arrays, the
    // one shared parameter and the effect atlas.
    const int effect = renderer::get_shared_texture(77).get_handle();
    ASSERT_GE(effect, 0);
    for (zuk_scene::material_internal *m : {&drawer->trail_material, &drawer->smoke_material}) {
        ASSERT_EQ(m->passes.size(), 1u);
        const zuk_scene::material_internal::pass &pass = m->passes[0];
        EXPECT_EQ(pass.name, "default");
        ASSERT_NE(pass.shader.get(), nullptr);
        EXPECT_EQ(pass.blend, 1);
        EXPECT_EQ(pass.blend_src, zuk_render::blend_mode::src_alpha);
        EXPECT_EQ(pass.blend_dst, zuk_render::blend_mode::one_minus_src_alpha);
        EXPECT_EQ(pass.cull, 0);
        EXPECT_FALSE(pass.depth_write);
        const int param = m->get_param_idx("tr param");
        ASSERT_GE(param, 0);
        EXPECT_EQ(m->params[size_t(param)].value.get(), drawer->param.get());
        const int diffuse = m->get_texture_idx("diffuse");
        ASSERT_GE(diffuse, 0);
        EXPECT_EQ(m->textures[size_t(diffuse)].proxy->get_handle(), effect);
    }
    auto array_of = [](zuk_scene::material_internal &m, const char *name) {
        const int idx = m.get_param_idx(name);
        return idx < 0 ? nullptr : m.params[size_t(idx)].array.get();
    };
    EXPECT_EQ(array_of(drawer->trail_material, "tr pos"), drawer->trail_pos.get());
    EXPECT_EQ(array_of(drawer->trail_material, "tr dir"), drawer->trail_dir.get());
    EXPECT_EQ(array_of(drawer->smoke_material, "tr pos"), drawer->smoke_pos.get());

    // Every init builds them again, in place: no buffer is left behind.
    const int buffers = api.alive_count(test_support::capturing_render_api::kind::vertex_buffer);
    drawer->init();
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::vertex_buffer), buffers);
    EXPECT_EQ(drawer->trail_material.passes.size(), 1u);
}

TEST_F(missile_trail_drawing, without_the_atlas_the_materials_get_an_empty_texture)
{
    files.remove("Effect/EffectTrinity.nut");
    drawer->init();
    const int diffuse = drawer->smoke_material.get_texture_idx("diffuse");
    ASSERT_GE(diffuse, 0);
    EXPECT_EQ(drawer->smoke_material.textures[size_t(diffuse)].proxy->get_handle(), -1);
}

TEST_F(missile_trail_drawing, nothing_is_drawn_before_init)
{
    missile_trail trail;
    trail.update(vec3(1, 1, 1), 10);
    drawer->draw(trail);
    EXPECT_EQ(api.count("draw"), 0);
}

// A trail of `points` points and `puffs` puffs, made by hand: points along +z, puffs
// along -z, every value different.
missile_trail made_trail(size_t points, size_t puffs)
{
    missile_trail trail;
    for (size_t i = 0; i < points; ++i) {
        const float f = static_cast<float>(i);
        trail.points.push_back({vec4(0, 0, 2 * f, 0.1f * f), vec4(0, 0, 1, 0.02f * f)});
    }
    for (size_t i = 0; i < puffs; ++i)
        trail.puffs.emplace_back(0, 0, -6.0f * static_cast<float>(i), 0.25f + static_cast<float>(i));
    trail.time = 2;
    return trail;
}

// Two ribbon segments (a full one and one of two points) and two smoke segments (a full one
// and a single puff).
missile_trail two_segment_trail()
{
    return made_trail(missile_trail::max_points + 2, missile_trail::max_puffs + 1);
}

TEST_F(missile_trail_drawing, each_segment_is_one_draw_in_world_space)
{
    drawer->init();
    auto eye = zuk_scene::camera_proxy(zuk_scene::camera());
    eye->set_pos(vec3(1, 2, 3));
    eye->set_rot(zuk_math::quat::from_axis_angle(vec3(0, 1, 0), 0.5f));
    zuk_scene::set_camera(eye);
    const missile_trail trail = two_segment_trail();
    api.clear_calls();
    drawer->draw(trail);

    const std::vector<drawn> found = draws();
    ASSERT_EQ(found.size(), 4u);
    const size_t firsts[] = {0, missile_trail::max_points}, sizes[] = {missile_trail::max_points, 2};
    for (int i = 0; i < 2; ++i) {
        const drawn &d = found[size_t(i)];
        const size_t first = firsts[i], n = sizes[i];
        EXPECT_FALSE(d.smoke);
        EXPECT_EQ(d.call.state.vertex_buffer, drawer->trail_buffer.vertex_buffer);
        EXPECT_EQ(d.call.state.index_buffer, -1);
        EXPECT_EQ(d.call.state.primitive, zuk_render::element_type::triangle_strip);
        EXPECT_EQ(d.call.state.first, 0);
        EXPECT_EQ(d.call.state.count, 2 * static_cast<int>(n));
        EXPECT_TRUE(d.call.state.blend);
        EXPECT_FALSE(d.call.state.depth_write);
        EXPECT_EQ(prefix(d.pos, 4 * n), flat(trail.points, first, n, &missile_trail::point::position)) << i;
        EXPECT_EQ(prefix(d.dir, 4 * n), flat(trail.points, first, n, &missile_trail::point::direction)) << i;
        EXPECT_EQ(d.param.at(0), 2.0f);
        EXPECT_EQ(d.param.at(1), 1.0f);
    }
    const zuk_math::mat4 &view = eye->get_view_matrix();
    for (const drawn &d : found)
        for (int j = 0; j < 16; ++j)
            ASSERT_FLOAT_EQ(d.call.state.modelview[j], view[j]) << j;
    EXPECT_TRUE(found[2].smoke && found[3].smoke);
    EXPECT_EQ(found[2].call.state.vertex_buffer, drawer->smoke_buffer.vertex_buffer);
    EXPECT_EQ(found[2].call.state.index_buffer, drawer->smoke_buffer.index_buffer);
    EXPECT_EQ(zuk_render::get_current_state().vertex_buffer, -1);
    EXPECT_EQ(zuk_render::get_current_state().index_buffer, -1);
}

TEST_F(missile_trail_drawing, segments_end_at_240_points_and_500_puffs)
{
    drawer->init();
    zuk_scene::set_camera(zuk_scene::camera_proxy(zuk_scene::camera()));
    struct draw_case {
        size_t points, puffs;
        std::vector<int> ribbon_counts;               // vertices per ribbon draw
        std::vector<std::pair<int, int>> smoke_draws; // first index, count, in order
    };
    // The puffs run along -z, away from the camera; smoke draws as {first index, count}.
    const draw_case cases[] = {
        {0, 0, {}, {{3000, 0}}},        // not begun: no ribbon, one empty smoke segment
        {2, 1, {4}, {{2994, 6}}},       // just begun
        {239, 499, {478}, {{6, 2994}}}, // one short of full
        {240, 500, {480}, {{0, 3000}}}, // exactly full: still one segment
        {242, 501, {480, 4}, {{0, 3000}, {0, 6}}},
        {480, 1000, {480, 480}, {{0, 3000}, {0, 3000}}},
        {482, 1001, {480, 480, 4}, {{0, 3000}, {0, 3000}, {0, 6}}},
    };
    for (const draw_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " points, " << c.puffs << " puffs");
        const missile_trail trail = made_trail(c.points, c.puffs);
        api.clear_calls();
        drawer->draw(trail);

        const std::vector<drawn> found = draws();
        ASSERT_EQ(found.size(), c.ribbon_counts.size() + c.smoke_draws.size());
        for (size_t i = 0; i < c.ribbon_counts.size(); ++i) {
            const drawn &d = found[i];
            const size_t first = i * missile_trail::max_points, n = size_t(c.ribbon_counts[i] / 2);
            EXPECT_FALSE(d.smoke) << i;
            EXPECT_EQ(d.call.state.count, c.ribbon_counts[i]) << i;
            EXPECT_EQ(prefix(d.pos, 4 * n), flat(trail.points, first, n, &missile_trail::point::position)) << i;
            EXPECT_EQ(prefix(d.dir, 4 * n), flat(trail.points, first, n, &missile_trail::point::direction)) << i;
        }
        for (size_t k = 0; k < c.smoke_draws.size(); ++k) {
            const drawn &d = found[c.ribbon_counts.size() + k];
            const size_t first = k * missile_trail::max_puffs, n = size_t(c.smoke_draws[k].second / 6);
            EXPECT_TRUE(d.smoke) << k;
            EXPECT_EQ(d.call.state.first, c.smoke_draws[k].first) << k;
            EXPECT_EQ(d.call.state.count, c.smoke_draws[k].second) << k;
            EXPECT_EQ(prefix(d.pos, 4 * n), flat(trail.puffs, first, n)) << k;
        }
    }
}

TEST_F(missile_trail_drawing, the_smoke_column_is_drawn_in_the_order_the_camera_sees_it)
{
    drawer->init();
    // The column runs from A, the last puff of the first segment, to B, the first puff of
    // the last. Forward when the camera's rotation of (0, 0, 1), z negated, points along
    // B - A.
    const zuk_math::quat yaw_half = zuk_math::quat::from_axis_angle(vec3(0, 1, 0), 3.1415927f);
    const zuk_math::quat yaw_quarter = zuk_math::quat::from_axis_angle(vec3(0, 1, 0), 1.5707964f);
    const zuk_math::quat pitch_quarter = zuk_math::quat::from_axis_angle(vec3(1, 0, 0), 1.5707964f);
    struct order_case {
        zuk_math::quat rotation;
        vec3 run; // B - A
        bool forward;
    };
    const order_case cases[] = {
        {zuk_math::quat(), {0, 0, 1}, false},   // test vector (0, 0, -1)
        {zuk_math::quat(), {0, 0, -1}, true},
        {yaw_half, {0, 0, 1}, true},            // (0, 0, 1)
        {yaw_quarter, {1, 0, 0}, true},         // (1, 0, 0)
        {yaw_quarter, {-1, 0, 0}, false},
        {pitch_quarter, {0, 1, 0}, false},      // (0, -1, 0)
        {pitch_quarter, {0, -1, 0}, true},
    };
    for (const order_case &c : cases) {
        auto eye = zuk_scene::camera_proxy(zuk_scene::camera());
        eye->set_rot(c.rotation);
        zuk_scene::set_camera(eye);
        // A full first segment ending at A = run x 6, then B = run x 12 alone.
        missile_trail trail;
        for (size_t i = 0; i < missile_trail::max_puffs; ++i)
            trail.puffs.emplace_back(c.run * (6.0f * static_cast<float>(i) / 499.0f), 0.25f);
        trail.puffs.emplace_back(c.run * 12, 0.6f);
        trail.time = 2;
        api.clear_calls();
        drawer->draw(trail);

        const std::vector<drawn> found = draws();
        ASSERT_EQ(found.size(), 2u);
        struct part {
            size_t first, n;
        };
        const part full{0, missile_trail::max_puffs}, single{missile_trail::max_puffs, 1};
        const part &first = c.forward ? full : single;
        const part &second = c.forward ? single : full;
        for (auto [d, puffs] : {std::pair{&found[0], &first}, std::pair{&found[1], &second}}) {
            const int count = 6 * static_cast<int>(puffs->n);
            EXPECT_EQ(d->call.state.count, count) << c.forward;
            EXPECT_EQ(d->call.state.first, c.forward ? 0 : 3000 - count) << c.forward;
            EXPECT_EQ(d->call.state.primitive, zuk_render::element_type::triangles);
            EXPECT_EQ(prefix(d->pos, 4 * puffs->n), flat(trail.puffs, puffs->first, puffs->n));
            ASSERT_EQ(d->param.size(), 4u);
            EXPECT_EQ(d->param[2], c.forward ? 0.0f : 499.0f);
            EXPECT_EQ(d->param[3], c.forward ? 1.0f : -1.0f);
        }
    }
}

TEST_F(missile_trail_drawing, an_ended_trail_fades_over_five_seconds)
{
    drawer->init();
    struct fade_case {
        bool ended;
        float time, strength;
    };
    const fade_case cases[] = {{false, 14, 1}, {true, 10, 1}, {true, 12.5f, 0.5f}, {true, 15, 0}};
    for (const fade_case &c : cases) {
        missile_trail trail = two_segment_trail();
        trail.ended = c.ended;
        trail.end_time = 10;
        trail.time = c.time;
        api.clear_calls();
        drawer->draw(trail);
        const std::vector<drawn> found = draws();
        ASSERT_FALSE(found.empty());
        for (const drawn &d : found) {
            ASSERT_GE(d.param.size(), 2u);
            EXPECT_FLOAT_EQ(d.param[0], c.time);
            EXPECT_NEAR(d.param[1], c.strength, 1e-6f) << c.time;
        }
    }
}

} // namespace
