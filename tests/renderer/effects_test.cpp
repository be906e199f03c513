// The effects drawer on the capturing back end: the atlas, the static buffers and the
// materials that init builds, the particle batch, every kind of effect drawn from its
// record, and the sweep of the scene's kept trails.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/effects.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using zuk_math::vec3;

// The same id is written into the texture file served to the drawer and used to look the texture
// up in the shared cache.
constexpr uint32_t atlas_id = 0xeffec7;

// Copies the bytes instead of casting the pointer, since a byte buffer promises no alignment for
// T. Bytes at the end that do not fill a whole T are dropped: 10 bytes give two floats.
template <typename T> std::vector<T> values_of(const std::vector<unsigned char> &bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Serves the shaders and a small atlas to a new drawer for each test. The drawer is created but
// not initialized, so a test calls init itself and can also check what happens without it.
class effects_drawer : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        // A fatal failure in the base's SetUp only returns from that function, so it has to be
        // checked here before its members are used.
        if (HasFatalFailure())
            return;
        for (const char *shader : {"shaders/bullets.nsh", "shaders/plane_trail.nsh", "shaders/particles.nsh",
                                   "shaders/engine_stream.nsh", "shaders/air.nsh"})
            files.add(shader, test_support::read_program_data(shader));
        files.add("Effect/Effect.nut", fixtures::make_nut(atlas_id, fixtures::dds_red_green_4x4()).blob());
        // The current render state outlives a test, so it is reset before and after each one;
        // bindings left by another test would otherwise change what is recorded.
        zuk_render::reset_current_state();
        drawer = std::make_unique<renderer::effects>();
    }
    void TearDown() override
    {
        // The drawer goes first, while everything the base class set up is still in place, and the
        // base is taken down last.
        drawer.reset();
        // The camera is global too. An empty proxy drops the one a test may have set, so the next
        // test does not inherit its view.
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        zuk_render::reset_current_state();
        served_textures_test::TearDown();
    }

    // The material has its pass only after init, so this accessor and the next one must not be
    // used before it.
    const zuk_scene::shader_internal &bullets_shader() const { return drawer->bullets_material.passes.at(0).shader; }
    const zuk_scene::shader_internal &particles_shader() const
    {
        return drawer->particles_material.passes.at(0).shader;
    }

    // The draws recorded since the last clear: (first, count) with the primitive and shader.
    std::vector<const test_support::render_call *> draws() const
    {
        std::vector<const test_support::render_call *> out;
        for (const test_support::render_call &call : api.calls)
            if (call.name == "draw")
                out.push_back(&call);
        return out;
    }

    // One entry of an uploaded array of 4-float entries.
    static std::vector<float> entry(const std::vector<float> &array, size_t i)
    {
        if (array.size() < 4 * (i + 1))
            return {};
        return std::vector<float>(array.begin() + static_cast<std::ptrdiff_t>(4 * i),
                                  array.begin() + static_cast<std::ptrdiff_t>(4 * i + 4));
    }

    // Held by pointer so that TearDown can destroy it at a chosen moment, before the base class is
    // taken down.
    std::unique_ptr<renderer::effects> drawer;
};

TEST_F(effects_drawer, init_builds_the_quad_buffer_and_the_bullets_material_once)
{
    drawer->init();

    // 240 quads with the corners (-1, -1), (-1, 1), (1, 1), (1, -1), the quad's index and
    // the corner as a texture coordinate.
    const test_support::render_call *vertices = api.first_with("create_vertex_buffer", drawer->quads.vertex_buffer);
    ASSERT_NE(vertices, nullptr);
    // Five floats per vertex make 20 bytes, and 240 quads with four corners make 960 vertices.
    EXPECT_EQ(vertices->args[1], 20);
    ASSERT_EQ(vertices->args[2], 960);
    const std::vector<float> v = values_of<float>(vertices->data);
    const float cx[4] = {-1, -1, 1, 1}, cy[4] = {-1, 1, 1, -1};
    for (int q = 0; q < 240; ++q)
        for (int j = 0; j < 4; ++j) {
            // Vertex 4 * q + j is corner j of quad q. The third float carries the quad's number,
            // not a depth; it tells the corners of one quad from those of the next in a shared
            // buffer.
            const float *corner = &v[static_cast<size_t>((4 * q + j) * 5)];
            ASSERT_EQ(std::vector<float>(corner, corner + 5),
                      (std::vector<float>{cx[j], cy[j], float(q), (cx[j] + 1) / 2, (cy[j] + 1) / 2}))
                << "quad " << q << " corner " << j;
        }
    const zuk_render::vertex_layout &layout = drawer->quads.layout;
    EXPECT_EQ(layout.position.offset, 0);
    EXPECT_EQ(layout.position.dimension, 3);
    // The texture coordinate follows the three position floats, hence byte 12.
    EXPECT_EQ(layout.texcoord[0].offset, 12);
    EXPECT_EQ(layout.texcoord[0].dimension, 2);

    const test_support::render_call *indices = api.first_with("create_index_buffer", drawer->quads.index_buffer);
    ASSERT_NE(indices, nullptr);
    // Indices are two bytes wide. The highest one is 4 * 240 - 1 = 959, and six per quad make
    // 1440.
    EXPECT_EQ(indices->args[1], 2);
    ASSERT_EQ(indices->args[2], 1440);
    const std::vector<uint16_t> i = values_of<uint16_t>(indices->data);
    for (int q = 0; q < 240; ++q) {
        const int b = 4 * q;
        // Two triangles share the diagonal from corner 0 to corner 2: quad 1 has 4, 5, 6 and 4, 6,
        // 7.
        ASSERT_EQ(std::vector<uint16_t>(i.begin() + 6 * q, i.begin() + 6 * q + 6),
                  (std::vector<uint16_t>{uint16_t(b), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b), uint16_t(b + 2),
                                         uint16_t(b + 3)}))
            << "quad " << q;
    }

    // The atlas comes from the shared texture cache and feeds the material's "diffuse".
    ASSERT_NE(drawer->atlas.get(), nullptr);
    EXPECT_EQ(drawer->atlas.get(), renderer::get_shared_texture(atlas_id).get());
    zuk_scene::material_internal &m = drawer->bullets_material;
    const int diffuse = m.get_texture_idx("diffuse");
    ASSERT_GE(diffuse, 0);
    EXPECT_EQ(m.textures[static_cast<size_t>(diffuse)].proxy->get(), drawer->atlas.get());

    ASSERT_EQ(m.passes.size(), 1u);
    const zuk_scene::material_internal::pass &pass = m.passes[0];
    EXPECT_EQ(pass.name, "default");
    ASSERT_NE(pass.shader.get(), nullptr);
    // The colour is scaled by its alpha and added to what is already there. Addition gives the
    // same sum in any order, so these quads need no sorting and write no depth, but they are still
    // hidden by nearer geometry.
    EXPECT_EQ(pass.blend, 1);
    EXPECT_EQ(pass.blend_src, zuk_render::blend_mode::src_alpha);
    EXPECT_EQ(pass.blend_dst, zuk_render::blend_mode::one);
    EXPECT_FALSE(pass.depth_write);
    EXPECT_EQ(pass.cull, 0);
    EXPECT_EQ(pass.depth_test, 1);
    EXPECT_EQ(pass.depth_comp, zuk_render::depth_func::less);
    for (const char *name : {"tr pos", "b dir", "b color", "b tc", "b size"})
        EXPECT_GE(m.get_param_idx(name), 0) << name;

    // A second init must not touch the back end at all: no new buffers, textures or shaders.
    const size_t calls = api.calls.size();
    drawer->init();
    EXPECT_EQ(api.calls.size(), calls);
}

TEST_F(effects_drawer, a_particle_is_one_streak_of_six_indices_in_world_space)
{
    drawer->init();
    zuk_scene::camera_proxy eye{zuk_scene::camera()};
    // With the camera away from the origin the view matrix is not the identity, so the modelview
    // comparison below means something.
    eye->set_pos({10, 20, 30});
    zuk_scene::set_camera(eye);

    struct age_case {
        int age, frame;
    };
    // 16 frames of 10 ms each, then the row starts again.
    const age_case cases[] = {{0, 0}, {9, 0}, {10, 1}, {159, 15}, {165, 0}, {1234, 11}};
    for (const age_case &c : cases) {
        SCOPED_TRACE(c.age);
        api.clear_calls();
        const float a = static_cast<float>(c.age);
        // The age also goes into the position and the direction, so values left over from the
        // previous case cannot pass for this one's.
        drawer->draw_particle({{1, 2, a}, {0, 0, -a}, c.age});

        ASSERT_EQ(api.count("draw"), 1);
        const zuk_render::render_state &drawn = api.last("draw")->state;
        EXPECT_EQ(drawn.first, 0);
        EXPECT_EQ(drawn.count, 6);
        EXPECT_EQ(drawn.instances, 1);
        EXPECT_EQ(drawn.primitive, zuk_render::element_type::triangles);
        EXPECT_EQ(drawn.vertex_buffer, drawer->quads.vertex_buffer);
        EXPECT_EQ(drawn.index_buffer, drawer->quads.index_buffer);
        EXPECT_EQ(drawn.shader, bullets_shader().get()->shader.program);
        EXPECT_EQ(drawn.textures[0], drawer->atlas.get_handle());
        EXPECT_EQ(drawn.blend, 1);
        EXPECT_EQ(drawn.blend_dst, zuk_render::blend_mode::one);
        EXPECT_FALSE(drawn.depth_write);
        // The modelview is the view matrix alone: the particle's position is already in world
        // space and reaches the shader as an array entry.
        EXPECT_EQ(std::vector<float>(drawn.modelview, drawn.modelview + 16),
                  std::vector<float>(eye->get_view_matrix().m, eye->get_view_matrix().m + 16));

        EXPECT_EQ(last_upload(bullets_shader(), "positions"), (std::vector<float>{1, 2, a, 0}));
        EXPECT_EQ(last_upload(bullets_shader(), "directions"), (std::vector<float>{0, 0, -a, 0}));
        EXPECT_EQ(last_upload(bullets_shader(), "color"),
                  (std::vector<float>{1.5686275f, 0.5772549f, 0.4392157f, 0.5019608f}));
        // A frame is 1/32 of the atlas wide, so frame 11 starts at 0.34375. The negative height
        // turns the rectangle over vertically.
        EXPECT_EQ(last_upload(bullets_shader(), "source"),
                  (std::vector<float>{static_cast<float>(c.frame) / 32, 0.6875f, 0.03125f, -0.0625f}));
        EXPECT_EQ(last_upload(bullets_shader(), "size"), (std::vector<float>{0.6f, 3, 0, 0}));

        // The pass and the buffer are let go again.
        const zuk_render::render_state &now = zuk_render::get_current_state();
        EXPECT_EQ(now.vertex_buffer, -1);
        EXPECT_EQ(now.index_buffer, -1);
        EXPECT_EQ(now.shader, -1);
        EXPECT_EQ(now.blend, 0);
        EXPECT_TRUE(now.depth_write);
    }
}

TEST_F(effects_drawer, nothing_is_drawn_before_init)
{
    drawer->draw_particle({{1, 2, 3}, {0, 0, 1}, 50});
    renderer::fire_trail fire(5);
    // One update gives the trail a puff, so an empty record cannot be the reason why nothing is
    // drawn.
    fire.update({0, 0, 0}, 16);
    drawer->draw_fire_trail(fire);
    // The queue is filled and flushed as well: without the buffers and the material, the flush
    // must not reach the back end.
    drawer->add_particle(1, {}, {}, false, {}, false, {}, {}, 0, 1);
    drawer->flush_particles();
    EXPECT_TRUE(api.calls.empty());
}

TEST_F(effects_drawer, init_builds_the_trail_strip_and_the_engine_cones)
{
    drawer->init();

    const test_support::render_call *strip = api.first_with("create_vertex_buffer", drawer->trail_strip.vertex_buffer);
    ASSERT_NE(strip, nullptr);
    // A strip vertex is two floats, the side (-1 or 1) and the number of the trail point. With two
    // vertices per point, 480 vertices serve 240 points.
    EXPECT_EQ(strip->args[1], 8);
    ASSERT_EQ(strip->args[2], 480);
    const std::vector<float> s = values_of<float>(strip->data);
    for (int i = 0; i < 240; ++i)
        ASSERT_EQ(std::vector<float>(s.begin() + 4 * i, s.begin() + 4 * i + 4),
                  (std::vector<float>{-1, float(i), 1, float(i)}))
            << "point " << i;
    EXPECT_EQ(drawer->trail_strip.element, zuk_render::element_type::triangle_strip);

    const test_support::render_call *cone = api.first_with("create_vertex_buffer", drawer->engine_stream.vertex_buffer);
    ASSERT_NE(cone, nullptr);
    // Three position floats and three texture floats make 24 bytes. The 128 vertices are four
    // rings of 32: a wide and a narrow ring for each of the two cones.
    EXPECT_EQ(cone->args[1], 24);
    ASSERT_EQ(cone->args[2], 128);
    const std::vector<float> v = values_of<float>(cone->data);
    struct vertex_case {
        int index;
        std::vector<float> expected;
    };
    // Vertex 8 of 32 is a quarter turn, so these are the cosine and sine of 90 degrees.
    const float c8 = std::cos(8 * 2 * 3.1415927f / 32), s8 = std::sin(8 * 2 * 3.1415927f / 32);
    // The wide ring has radius 1 at z = 0, the narrow one radius 0.5 at z = 1. The first texture
    // value falls from 0.5 at vertex 0 to 0 at vertex 16 and climbs back, reaching 15/32 at vertex
    // 31, so it meets vertex 0 without a jump. The last value is -1 for one cone and 1 for the
    // other.
    const vertex_case vertices[] = {
        {0, {1, 0, 0, 0.5f, 0, -1}},
        {8, {c8, s8, 0, 0.25f, 0, -1}},
        {32 + 16, {-0.5f, 0.5f * std::sin(3.1415927f), 1, 0, 1, -1}},
        {64 + 8, {c8, s8, 0, 0.25f, 0, 1}},
        {96 + 31, {0.5f * std::cos(31 * 2 * 3.1415927f / 32), 0.5f * std::sin(31 * 2 * 3.1415927f / 32), 1,
                   15.0f / 32, 1, 1}},
    };
    for (const vertex_case &c : vertices)
        for (size_t k = 0; k < 6; ++k)
            EXPECT_NEAR(v[static_cast<size_t>(c.index) * 6 + k], c.expected[k], 1e-5) << c.index << "." << k;
    EXPECT_EQ(drawer->engine_stream.layout.texcoord[0].offset, 12);
    EXPECT_EQ(drawer->engine_stream.layout.texcoord[0].dimension, 3);

    const test_support::render_call *strips = api.first_with("create_index_buffer", drawer->engine_stream.index_buffer);
    ASSERT_NE(strips, nullptr);
    // Each cone takes 33 pairs, 66 indices, and two more join them: 66 + 2 + 66 = 134.
    ASSERT_EQ(strips->args[2], 134);
    std::vector<uint16_t> expected;
    // The loop runs to 32 inclusive; the last pair wraps to vertices 0 and 32 and closes the ring.
    for (int k = 0; k <= 32; ++k)
        expected.insert(expected.end(), {uint16_t(k % 32), uint16_t(32 + k % 32)});
    // The first strip ends on 32 and the second begins with 64. Repeating both makes triangles of
    // zero area, which join the cones invisibly. The second cone then starts at index 68, an even
    // place, so its triangles keep their winding; this matters because the material culls.
    expected.insert(expected.end(), {32, 64});
    for (int k = 0; k <= 32; ++k)
        expected.insert(expected.end(), {uint16_t(64 + k % 32), uint16_t(96 + k % 32)});
    EXPECT_EQ(values_of<uint16_t>(strips->data), expected);

    // Each material: its blending, culling and the parameters the draws write.
    struct material_case {
        const char *name;
        // A reference, so that the checks look at the drawer's own material and not at a copy.
        zuk_scene::material_internal &material;
        zuk_render::blend_mode destination;
        int cull;
        std::vector<const char *> params;
    };
    const material_case materials[] = {
        {"trail", drawer->trail_material, zuk_render::blend_mode::one_minus_src_alpha, 0,
         {"tr pos", "tr dir", "tr param"}},
        {"particles", drawer->particles_material, zuk_render::blend_mode::one_minus_src_alpha, 0,
         {"tr pos", "tr off rot asp", "tr tc_rgb", "tr tc_a", "color"}},
        {"engine stream", drawer->engine_stream_material, zuk_render::blend_mode::one, 1,
         {"param", "vector l", "vector r"}},
        {"air", drawer->air_material, zuk_render::blend_mode::one, 0, {"pos", "dir", "param"}},
    };
    for (const material_case &c : materials) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.material.passes.size(), 1u);
        const zuk_scene::material_internal::pass &pass = c.material.passes[0];
        // The pass is looked up by name when a material is drawn, so all of them use the same one.
        EXPECT_EQ(pass.name, "default");
        ASSERT_NE(pass.shader.get(), nullptr);
        EXPECT_EQ(pass.blend, 1);
        EXPECT_EQ(pass.blend_src, zuk_render::blend_mode::src_alpha);
        EXPECT_EQ(pass.blend_dst, c.destination);
        EXPECT_EQ(pass.cull, c.cull);
        EXPECT_EQ(pass.cull_mode, zuk_render::cull_order::ccw);
        EXPECT_FALSE(pass.depth_write);
        EXPECT_EQ(pass.depth_test, 1);
        EXPECT_GE(c.material.get_texture_idx("diffuse"), 0);
        for (const char *name : c.params)
            EXPECT_GE(c.material.get_param_idx(name), 0) << name;
    }
    // Bullets and particles read one "tr pos" array.
    EXPECT_EQ(drawer->particles_material.params[static_cast<size_t>(drawer->particles_material.get_param_idx("tr pos"))]
                  .array.get(),
              drawer->bullets_material.params[static_cast<size_t>(drawer->bullets_material.get_param_idx("tr pos"))]
                  .array.get());
}

TEST_F(effects_drawer, the_particle_batch_fills_five_arrays_and_draws_at_most_240_quads)
{
    drawer->init();
    // Rectangles are given in pixels of a 2048-pixel atlas and stored as fractions: 128 / 2048 =
    // 0.0625. A true flag after a rectangle negates its height and leaves its origin alone, so 64
    // becomes -0.03125.
    drawer->add_particle(2.5f, {1, 2, 3}, {128, 256, 128, 64}, true, {640, 1408, 32, 128}, false, {0.1f, 0.2f, 0.3f, 0.4f},
                         {0.5f, -0.9f}, 1.25f, 0.4f);
    drawer->add_particle(1, {4, 5, 6}, {0, 0, 2048, 2048}, false, {1920, 1664, 128, 128}, true, {1, 1, 1, 1}, {0, 0},
                         0, 1);
    using v4 = zuk_math::vec4;
    // The size travels in w next to the position. Entry i of all five arrays describes quad i, so
    // they must grow together.
    EXPECT_EQ(*drawer->tr_pos, (std::vector<v4>{{1, 2, 3, 2.5f}, {4, 5, 6, 1}}));
    // Offset x and y, rotation and aspect share one entry.
    EXPECT_EQ(*drawer->tr_off_rot_asp, (std::vector<v4>{{0.5f, -0.9f, 1.25f, 0.4f}, {0, 0, 0, 1}}));
    EXPECT_EQ(*drawer->tr_tc_rgb, (std::vector<v4>{{0.0625f, 0.125f, 0.0625f, -0.03125f}, {0, 0, 1, 1}}));
    EXPECT_EQ(*drawer->tr_tc_a, (std::vector<v4>{{0.3125f, 0.6875f, 0.015625f, 0.0625f},
                                                 {0.9375f, 0.8125f, 0.0625f, -0.0625f}}));
    EXPECT_EQ(*drawer->color, (std::vector<v4>{{0.1f, 0.2f, 0.3f, 0.4f}, {1, 1, 1, 1}}));

    struct flush_case {
        int quads;
        int drawn_indices; // 0: nothing drawn
    };
    // Each quad takes six indices, so 240 of them use the whole index buffer, 1440. A batch of 241
    // is dropped whole and not cut down to 240.
    const flush_case cases[] = {{2, 12}, {240, 1440}, {241, 0}};
    for (const flush_case &c : cases) {
        SCOPED_TRACE(c.quads);
        // Empties the batch of the two particles added above, or of the previous case, and the
        // clear then removes the draw this flush may have recorded.
        drawer->flush_particles();
        api.clear_calls();
        for (int q = 0; q < c.quads; ++q)
            drawer->add_particle(1, {}, {}, false, {}, false, {}, {}, 0, 1);
        drawer->flush_particles();
        const auto drawn = draws();
        if (c.drawn_indices == 0) {
            EXPECT_TRUE(drawn.empty());
        } else {
            ASSERT_EQ(drawn.size(), 1u);
            EXPECT_EQ(drawn[0]->state.first, 0);
            EXPECT_EQ(drawn[0]->state.count, c.drawn_indices);
            EXPECT_EQ(drawn[0]->state.primitive, zuk_render::element_type::triangles);
            EXPECT_EQ(drawn[0]->state.index_buffer, drawer->quads.index_buffer);
            EXPECT_EQ(drawn[0]->state.shader, particles_shader().get()->shader.program);
            EXPECT_EQ(drawn[0]->state.blend_dst, zuk_render::blend_mode::one_minus_src_alpha);
        }
        // A flush always leaves the batch empty.
        EXPECT_TRUE(drawer->tr_pos->empty());
        EXPECT_TRUE(drawer->color->empty());
    }
}

TEST_F(effects_drawer, a_fire_trail_draws_its_filled_slots_oldest_first_with_the_seven_newest_burning)
{
    drawer->init();
    struct fire_case {
        int head, count;
        std::vector<int> slots; // oldest first
    };
    // The oldest slot is head - count, taken modulo 20: a full ring with its head at 3 starts at
    // slot 3, and 12 puffs with the head at 12 start at slot 0.
    const fire_case cases[] = {
        {5, 5, {0, 1, 2, 3, 4}},                                                           // all flames
        {12, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},                                   // five smoke
        {3, 20, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 1, 2}}, // wrapped ring
    };
    for (const fire_case &c : cases) {
        SCOPED_TRACE(c.head);
        renderer::fire_trail fire(5);
        // All 20 slots get recognizable values, even those beyond the count, so drawing an
        // unfilled slot would show up as a wrong position or size.
        for (int s = 0; s < 20; ++s) {
            const size_t k = static_cast<size_t>(s);
            fire.puffs[k] = zuk_math::vec4(float(s), 0, 0, 10.0f + float(s));
            // Frame 17 lies in the second row of 16, at column 1, so the split of a frame into
            // column and row is exercised in both rows.
            fire.frames[k] = s == 1 ? 17 : s;
            fire.rotations[k] = 0.1f * float(s);
            fire.variants[k] = s % 5;
        }
        fire.head = c.head;
        fire.count = c.count;
        api.clear_calls();
        drawer->draw_fire_trail(fire);

        const auto drawn = draws();
        ASSERT_EQ(drawn.size(), 1u);
        // The whole trail goes out in one draw, six indices for each filled slot.
        EXPECT_EQ(drawn[0]->state.count, 6 * c.count);
        const std::vector<float> pos = last_upload(particles_shader(), "positions");
        const std::vector<float> shape = last_upload(particles_shader(), "shapes");
        const std::vector<float> rgb = last_upload(particles_shader(), "color_rects");
        const std::vector<float> alpha = last_upload(particles_shader(), "alpha_rects");
        const std::vector<float> tint = last_upload(particles_shader(), "colors");
        for (size_t i = 0; i < c.slots.size(); ++i) {
            SCOPED_TRACE(i);
            const int s = c.slots[i];
            const int frame = s == 1 ? 17 : s;
            // With 12 puffs, entries 0 to 4 are smoke and 5 to 11 flames; with 5 puffs, 0 + 7 is
            // already past the count, so all are flames.
            const bool flame = static_cast<int>(i) + 7 >= c.count;
            const float light = flame ? 1.6f : 1.0f;
            EXPECT_EQ(entry(pos, i), (std::vector<float>{float(s), 0, 0, 10.0f + float(s)}));
            EXPECT_EQ(entry(shape, i), (std::vector<float>{0, 0, 0.1f * float(s), 1}));
            // For frame 17 a flame starts at (128, 128) pixels. Smoke starts 128 pixels lower, at
            // (128, 256), with a negative height.
            EXPECT_EQ(entry(rgb, i), (std::vector<float>{float(128 * (frame % 16)) / 2048,
                                                         float(128 * (frame / 16) + (flame ? 0 : 128)) / 2048,
                                                         0.0625f, flame ? 0.0625f : -0.0625f}));
            EXPECT_EQ(entry(alpha, i), (std::vector<float>{float(640 + s % 5) / 2048, 0.6875f, 0.0625f, -0.0625f}));
            // Opacity rises with the place in the draw order, not with the slot: 0.1 for the
            // oldest puff and 0.1 + 19 * 0.025 = 0.575 for the newest of a full ring. The light
            // factor above 1 is for flames only.
            EXPECT_EQ(entry(tint, i), (std::vector<float>{light, light, light, 0.1f + float(i) * 0.5f / 20}));
        }
    }
}

TEST_F(effects_drawer, an_explosion_picks_its_frames_sizes_and_fade_by_age)
{
    drawer->init();
    std::srand(7);
    renderer::explosion blast({10, 20, 30}, 40);
    // The group sizes are random, so the expected counts are taken from the record instead of
    // being written out.
    const size_t one = blast.group_one_angles.size(), two = blast.group_two_angles.size();
    const size_t debris = blast.debris_angles.size();
    struct age_case {
        float age;
        int flame_frame, debris_frame;
        float flame_size, flame_alpha, w, debris_alpha;
    };
    // In these cases the flame's alpha is 2 - age, held at 1 from above but not at 0 from below:
    // an age of 0.5 gives 1, 1.5 gives 0.5 and 2.5 gives -0.5. The debris alpha goes below zero in
    // the same way.
    const age_case cases[] = {
        {0.5f, 3, 8, 16, 1, 0.51f, 0.9f},
        {1.5f, 9, 24, 48, 0.5f, 1.03f, 0.9f},
        {2.5f, 16, 33, 64, -0.5f, 1.05f, 0.9f - 1.6f},
    };
    for (const age_case &c : cases) {
        SCOPED_TRACE(c.age);
        blast.age = c.age;
        api.clear_calls();
        drawer->draw_explosion(blast);
        const auto drawn = draws();
        ASSERT_EQ(drawn.size(), 1u);
        // Flames of both groups and the debris share one batch and one draw, so their order in the
        // arrays is group one, group two, debris.
        ASSERT_EQ(drawn[0]->state.count, static_cast<int>(6 * (one + two + debris)));

        const std::vector<float> pos = last_upload(particles_shader(), "positions");
        const std::vector<float> shape = last_upload(particles_shader(), "shapes");
        const std::vector<float> rgb = last_upload(particles_shader(), "color_rects");
        const std::vector<float> alpha = last_upload(particles_shader(), "alpha_rects");
        const std::vector<float> tint = last_upload(particles_shader(), "colors");
        // Flame frames lie 16 to a row, starting 512 pixels down: frame 16 is column 0 of the
        // second row, at y = 640 / 2048 = 0.3125.
        const std::vector<float> flame_rgb{float(128 * (c.flame_frame % 16)) / 2048,
                                           float(128 * (c.flame_frame / 16) + 512) / 2048, 0.0625f, -0.0625f};
        // Both flame groups use the same position, size, frame and tint; they differ in aspect,
        // 0.4 against 0.2, and in the alpha rectangle.
        for (size_t k = 0; k < one + two; ++k) {
            SCOPED_TRACE(k);
            const bool first = k < one;
            const size_t j = first ? k : k - one;
            const int flag = first ? blast.group_one_flags[j] : blast.group_two_flags[j];
            const float angle = first ? blast.group_one_angles[j] : blast.group_two_angles[j];
            EXPECT_EQ(entry(pos, k), (std::vector<float>{10, 20, 30, c.flame_size}));
            EXPECT_EQ(entry(shape, k), (std::vector<float>{0, -0.9f, angle, first ? 0.4f : 0.2f}));
            EXPECT_EQ(entry(rgb, k), flame_rgb);
            // The flag chooses between two neighbouring masks: x = 1920 or 1984 with a width of 64
            // pixels for group one, 1664 or 1792 with a width of 128 for group two.
            EXPECT_EQ(entry(alpha, k), first ? (std::vector<float>{float(1920 + 64 * flag) / 2048, 0.375f,
                                                                    0.03125f, 0.125f})
                                             : (std::vector<float>{float(1664 + 128 * flag) / 2048, 0.375f,
                                                                   0.0625f, 0.125f}));
            EXPECT_EQ(entry(tint, k), (std::vector<float>{1, 1, 1, c.flame_alpha}));
        }
        for (size_t k = 0; k < debris; ++k) {
            SCOPED_TRACE(k);
            const size_t q = one + two + k;
            // Debris flies out along its own direction, and w scales both distance and size. At
            // age 0.5, w is 0.51: the distance is 0.51 * 40 * 0.25 = 5.1 and the size 40 * 0.51 *
            // 0.75 = 15.3.
            const zuk_math::vec3 at = blast.position + blast.debris_directions[k] * (c.w * 40 * 0.25f);
            const std::vector<float> p = entry(pos, q);
            ASSERT_EQ(p.size(), 4u);
            EXPECT_NEAR(p[0], at.x, 1e-4);
            EXPECT_NEAR(p[1], at.y, 1e-4);
            EXPECT_NEAR(p[2], at.z, 1e-4);
            EXPECT_NEAR(p[3], 40 * c.w * 0.75f, 1e-4);
            EXPECT_EQ(entry(shape, q), (std::vector<float>{0, 0, blast.debris_angles[k], 1}));
            // Debris frames start at the top of the atlas: frame 33 is column 1 of the third row,
            // at (128, 256) pixels.
            EXPECT_EQ(entry(rgb, q), (std::vector<float>{float(128 * (c.debris_frame % 16)) / 2048,
                                                         float(128 * (c.debris_frame / 16)) / 2048, 0.0625f,
                                                         0.0625f}));
            EXPECT_EQ(entry(alpha, q), (std::vector<float>{float(128 * blast.debris_variants[k]) / 2048, 0.9375f,
                                                           0.0625f, -0.0625f}));
            const std::vector<float> t = entry(tint, q);
            ASSERT_EQ(t.size(), 4u);
            EXPECT_EQ(t[0], 1.6f);
            EXPECT_NEAR(t[3], c.debris_alpha, 1e-5);
        }
    }
}

TEST_F(effects_drawer, heat_is_one_quad_per_explosion_for_three_seconds_and_four_or_two_per_engine)
{
    drawer->init();
    zuk_scene::camera_proxy eye{zuk_scene::camera()};
    eye->set_pos({0, 0, 0});
    zuk_scene::set_camera(eye);
    // The pixel rectangle (1920, 1664, 128, 128) as fractions of 2048. Heat uses it for both the
    // colour and the alpha lookup.
    const std::vector<float> heat{0.9375f, 0.8125f, 0.0625f, 0.0625f};

    renderer::explosion blast({0, 0, 50}, 10);
    struct heat_case {
        float age;
        bool drawn;
        float size, strength;
    };
    // The limit of three seconds is inclusive: 3.0 still draws and 3.01 does not. The size is 15.5
    // at age 0.5 and 33 at age 3, while the strength falls from 0.33 to 0.18.
    const heat_case cases[] = {{0.5f, true, 10 * (0.5f + 0.5f / 3 * 0.1f) * 3, (2 - 0.5f / 3) * 0.18f},
                               {3.0f, true, 10 * 1.1f * 3, (2 - 1.0f) * 0.18f},
                               {3.01f, false, 0, 0}};
    for (const heat_case &c : cases) {
        SCOPED_TRACE(c.age);
        blast.age = c.age;
        api.clear_calls();
        drawer->draw_explosion_heat(blast);
        ASSERT_EQ(draws().size(), c.drawn ? 1u : 0u);
        // Without a draw there are no uploads of this case to look at.
        if (!c.drawn)
            continue;
        EXPECT_EQ(draws()[0]->state.count, 6);
        const std::vector<float> pos = last_upload(particles_shader(), "positions");
        ASSERT_EQ(pos.size(), 4u);
        EXPECT_NEAR(pos[3], c.size, 1e-4);
        EXPECT_EQ(last_upload(particles_shader(), "color_rects"), heat);
        EXPECT_EQ(last_upload(particles_shader(), "alpha_rects"), heat);
        const std::vector<float> tint = last_upload(particles_shader(), "colors");
        ASSERT_EQ(tint.size(), 4u);
        // The strength goes into all four channels alike, so it scales colour and opacity
        // together.
        for (float v : tint)
            EXPECT_NEAR(v, c.strength, 1e-5);
    }

    renderer::engine_record engine;
    engine.position = {100, 0, 0};
    engine.time = 1000;
    // An engine too weak for a stream still shimmers.
    engine.intensity = 0.0099f;
    // For a time of 1000 this is about 0.262 radians.
    const float turn = 1000 * 4.1710115e-5f * 2 * 3.1415927f;
    for (float p2 : {0.0f, 4.0f}) {
        SCOPED_TRACE(p2);
        engine.p2 = p2;
        api.clear_calls();
        drawer->draw_engine_heat(engine);
        ASSERT_EQ(draws().size(), 1u);
        const std::vector<float> pos = last_upload(particles_shader(), "positions");
        const std::vector<float> shape = last_upload(particles_shader(), "shapes");
        std::vector<std::vector<float>> expected_pos, expected_turn;
        float c = turn;
        for (float y : {-1.0f, 0.0f}) {
            // The angle is multiplied before each row: about 0.459 for y = -1 and 0.803 for y = 0.
            // The products are built step by step because the values are compared exactly below.
            c *= 1.75f;
            // A positive p2 makes a pair of quads per row, here at 98 and 102, 4 units apart and
            // turning in opposite directions. With p2 at 0 one quad per row stays at the engine's
            // centre, so the totals are four and two.
            if (p2 > 0) {
                expected_pos.push_back({98, y, 0, 2});
                expected_turn.push_back({0, 0, -c, 1});
                expected_pos.push_back({102, y, 0, 2});
                expected_turn.push_back({0, 0, c, 1});
            } else {
                expected_pos.push_back({100, y, 0, 2});
                expected_turn.push_back({0, 0, c, 1});
            }
        }
        ASSERT_EQ(draws()[0]->state.count, static_cast<int>(6 * expected_pos.size()));
        for (size_t i = 0; i < expected_pos.size(); ++i) {
            EXPECT_EQ(entry(pos, i), expected_pos[i]) << i;
            EXPECT_EQ(entry(shape, i), expected_turn[i]) << i;
        }
        EXPECT_EQ(entry(last_upload(particles_shader(), "colors"), 0), (std::vector<float>{0.1f, 0.1f, 0.1f, 0.1f}));
    }
}

TEST_F(effects_drawer, an_engine_stream_draws_one_cone_or_both_placed_at_the_engine)
{
    drawer->init();
    zuk_scene::camera_proxy eye{zuk_scene::camera()};
    eye->set_pos({0, 5, 40});
    zuk_scene::set_camera(eye);
    renderer::engine_record engine;
    engine.position = {1, 2, 3};
    engine.rotation = zuk_math::quat::from_axis_angle({0, 1, 0}, 0.5f);
    engine.p1 = 0.7f;
    engine.p3 = 1.2f;
    engine.left = {0, 0, -1};
    engine.right = {0.1f, 0, -1};
    // Chosen beyond the point where the time wraps, so the remainder and not the full time shows
    // in the parameter below.
    engine.time = 4500;

    struct stream_case {
        float intensity, p2;
        int indices; // 0: nothing drawn
    };
    // Below an intensity of 0.01 nothing is drawn. A p2 of 0.001 counts as a single engine and
    // takes half the strip: the 66 indices of the first cone and the repeated index 32, whose
    // extra triangle has no area.
    const stream_case cases[] = {{0.0099f, 3, 0}, {0.5f, 0.001f, 67}, {0.5f, 3, 134}};
    for (const stream_case &c : cases) {
        SCOPED_TRACE(c.p2);
        engine.intensity = c.intensity;
        engine.p2 = c.p2;
        api.clear_calls();
        drawer->draw_engine_stream(engine);
        const auto drawn = draws();
        if (c.indices == 0) {
            EXPECT_TRUE(drawn.empty());
            continue;
        }
        ASSERT_EQ(drawn.size(), 1u);
        const zuk_render::render_state &state = drawn[0]->state;
        EXPECT_EQ(state.first, 0);
        EXPECT_EQ(state.count, c.indices);
        EXPECT_EQ(state.primitive, zuk_render::element_type::triangle_strip);
        EXPECT_EQ(state.vertex_buffer, drawer->engine_stream.vertex_buffer);
        EXPECT_EQ(state.cull, 1);
        EXPECT_EQ(state.blend_dst, zuk_render::blend_mode::one);
        // The factors apply from left to right: rotation about the engine's own centre, then the
        // move to its position, then the view. With the first two swapped, the rotation would
        // swing the engine around the world's origin.
        const zuk_math::mat4 placement = zuk_math::mat4(engine.rotation) * zuk_math::mat4::translation({1, 2, 3}) *
                                         eye->get_view_matrix();
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(state.modelview[k], placement.m[k], 1e-5) << k;
        const zuk_scene::shader_internal &shader = drawer->engine_stream_material.passes.at(0).shader;
        // The time of 4500 wraps to 500, and 500 * 0.0005 gives a phase of 0.25.
        EXPECT_EQ(last_upload(shader, "param"), (std::vector<float>{0.7f, c.p2, 1.2f, 500 * 0.0005f}));
        // At this intensity both vectors are stretched by 2.5 before the upload; the record itself
        // keeps the unscaled ones.
        EXPECT_EQ(last_upload(shader, "vector_l"), (std::vector<float>{0, 0, -2.5f, 0}));
        EXPECT_EQ(last_upload(shader, "vector_r"), (std::vector<float>{0.25f, 0, -2.5f, 0}));
    }
}

TEST_F(effects_drawer, bullets_trails_and_air_each_draw_from_their_records)
{
    drawer->init();
    // Bullets: one draw per segment; the 241st starts the second.
    renderer::bullets shots;
    // The bullet's number is its x, so an uploaded entry can be traced back to the bullet.
    for (int i = 0; i < 245; ++i)
        shots.add({float(i), 0, 0}, {0, 0, -1});
    api.clear_calls();
    drawer->draw_bullets(shots);
    auto drawn = draws();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0]->state.count, 1440);
    // The second segment holds 5 bullets, 5 * 6 = 30 indices.
    EXPECT_EQ(drawn[1]->state.count, 30);
    EXPECT_EQ(drawn[1]->state.shader, bullets_shader().get()->shader.program);
    // Uploads are per segment: entry 4 of the second one is bullet 240 + 4 = 244.
    EXPECT_EQ(entry(last_upload(bullets_shader(), "positions"), 4), (std::vector<float>{244, 0, 0, 0}));
    EXPECT_EQ(last_upload(bullets_shader(), "color"), (std::vector<float>{1.5874511f, 0.627451f, 0.5207843f, 0.627451f}));
    EXPECT_EQ(last_upload(bullets_shader(), "source"), (std::vector<float>{0.71875f, 0.5625f, 0.03125f, 0.03125f}));
    // Single particles are drawn with the same material but another colour, source and size, so
    // each kind has to set all three for itself.
    EXPECT_EQ(last_upload(bullets_shader(), "size"), (std::vector<float>{0.15f, 30, 0, 0}));

    // A plane trail: two strip vertices per point, up to the full strip.
    const zuk_scene::shader_internal &trail = drawer->trail_material.passes.at(0).shader;
    // The two ends of the range: one segment, and as many points as the strip buffer has vertices
    // for.
    for (int points : {2, 240}) {
        SCOPED_TRACE(points);
        renderer::plane_trail t;
        // The record is filled by hand, since update would merge a straight flight into a few
        // points. The w of each direction is the length up to that point.
        for (int i = 0; i < points; ++i) {
            t.points.emplace_back(float(i), 0, 0, 0);
            t.directions.emplace_back(1, 0, 0, float(i));
        }
        t.length = float(points - 1);
        api.clear_calls();
        drawer->draw_plane_trail(t);
        drawn = draws();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0]->state.count, 2 * points);
        EXPECT_EQ(drawn[0]->state.primitive, zuk_render::element_type::triangle_strip);
        EXPECT_EQ(drawn[0]->state.vertex_buffer, drawer->trail_strip.vertex_buffer);
        EXPECT_EQ(last_upload(trail, "tr_param"), (std::vector<float>{float(points - 1), 0, 0, 0}));
        // Only the trail's own points are uploaded, four floats each, not the full 240 entries.
        EXPECT_EQ(last_upload(trail, "tr_pos").size(), 4u * static_cast<size_t>(points));
        EXPECT_EQ(entry(last_upload(trail, "tr_dir"), static_cast<size_t>(points - 1)),
                  (std::vector<float>{1, 0, 0, float(points - 1)}));
    }

    // Air: a quad per puff, the velocity split into its direction and speed; a stopped
    // aircraft's puffs are not drawn, nor an empty list.
    const zuk_scene::shader_internal &air = drawer->air_material.passes.at(0).shader;
    renderer::air_effect puffs;
    // The third puff has no time left but still takes its place in the draw: three puffs give 18
    // indices.
    puffs.puffs = {{0, 1, 2, 0.5f}, {-1, 0, 5, 0.25f}, {0, 0, 0, 0}};
    puffs.position = {7, 8, 9};
    puffs.velocity = {0, 0, -300};
    api.clear_calls();
    drawer->draw_air(puffs);
    drawn = draws();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->state.count, 18);
    EXPECT_EQ(drawn[0]->state.blend_dst, zuk_render::blend_mode::one);
    EXPECT_EQ(last_upload(air, "pos"), (std::vector<float>{7, 8, 9, 0}));
    // The velocity (0, 0, -300) is sent as its unit direction with the speed in w.
    EXPECT_EQ(last_upload(air, "dir"), (std::vector<float>{0, 0, -1, 300}));
    EXPECT_EQ(entry(last_upload(air, "puffs"), 1), (std::vector<float>{-1, 0, 5, 0.25f}));
    // The first record moves but has no puffs; the second has puffs but stands still, and a zero
    // velocity has no direction to normalize.
    for (const renderer::air_effect &quiet : {renderer::air_effect{{}, {7, 8, 9}, {0, 0, -300}},
                                              renderer::air_effect{puffs.puffs, {7, 8, 9}, {0, 0, 0}}}) {
        api.clear_calls();
        drawer->draw_air(quiet);
        EXPECT_TRUE(draws().empty());
    }
}

TEST(kept_trails, are_swept_once_past_five_seconds_keeping_the_others_in_order)
{
    std::vector<renderer::plane_trail> planes(4);
    // Ages are in milliseconds and the limit is exclusive: 5000 stays and 5001 goes. A trail to be
    // removed stands at each end, so the sweep is tried on the first and last elements.
    const uint32_t ages[] = {5001, 0, 5000, 70000};
    for (size_t i = 0; i < planes.size(); ++i) {
        planes[i].age = ages[i];
        // The length serves as a label to recognize the trails that are left.
        planes[i].length = float(i);
    }
    renderer::sweep_kept_trails(planes);
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0].length, 1);
    EXPECT_EQ(planes[1].length, 2);

    std::vector<renderer::missile_trail> missiles(3);
    // Each pair is the time and the end time in seconds, and what counts is the difference: 9 - 4
    // = 5 stays, 10 - 4.5 = 5.5 goes and 3 - 0 = 3 stays. The first is kept although its total
    // time is above five.
    const float times[][2] = {{9.0f, 4.0f}, {10.0f, 4.5f}, {3.0f, 0.0f}};
    for (size_t i = 0; i < missiles.size(); ++i) {
        missiles[i].time = times[i][0];
        missiles[i].end_time = times[i][1];
        missiles[i].ended = true;
    }
    renderer::sweep_kept_trails(missiles);
    ASSERT_EQ(missiles.size(), 2u);
    EXPECT_EQ(missiles[0].time, 9.0f);
    EXPECT_EQ(missiles[1].time, 3.0f);
}

} // namespace
