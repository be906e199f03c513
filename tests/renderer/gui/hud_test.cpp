// The HUD's state: setters, timers, zone meshes and the coloured mesh they are drawn with.

#include "renderer/gui/hud.h"

#include "engine/render/current_state.h"
#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/support/expect_math.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zuk_math::vec3;
using zuk_math::vec4;

// A weapon id becomes a short caption: one leading underscore is dropped, MISSILE turns into MSL,
// and a name shorter than four characters gets one space in front. So "_4AGM" gives "4AGM",
// already four long, while "__X" loses one underscore and gives " _X".
TEST(hud, set_weapon_makes_the_caption_from_the_weapon_id)
{
    struct row {
        const char *id;
        std::wstring caption;
    };
    // The empty id still gets its one padding space. The byte 0xE9 must widen to U+00E9; where
    // char is signed, a plain conversion would give a negative value and another character.
    const row rows[] = {{"_MISSILE", L" MSL"}, {"MISSILE", L" MSL"}, {"SAAM", L"SAAM"}, {"ECM", L" ECM"},
                        {"_4AGM", L"4AGM"},    {"__X", L" _X"},      {"", L" "},        {"LAGM\xE9", L"LAGM\u00E9"}};
    for (const row &r : rows) {
        gui::hud h;
        // Set beforehand so that the check below proves set_weapon cleared the flag, whatever its
        // default is.
        h.show_marks = true;
        h.set_weapon(r.id, 1);
        EXPECT_EQ(h.weapon_name, r.caption) << r.id;
        EXPECT_EQ(h.weapon_mode, 1);
        EXPECT_FALSE(h.show_marks);
    }
    gui::hud h;
    h.set_weapon("GPB", 1);
    h.show_marks = true;
    // A null id leaves just the caption alone: the mode is still taken over and the marks are
    // still switched off.
    h.set_weapon(nullptr, 0);
    EXPECT_EQ(h.weapon_name, L" GPB") << "no name keeps the caption";
    EXPECT_EQ(h.weapon_mode, 0);
    EXPECT_FALSE(h.show_marks);
}

TEST(hud, set_saam_rebuilds_the_circle_only_when_shown)
{
    gui::hud h;
    h.set_saam(0.1f, true);
    EXPECT_TRUE(h.saam_visible);
    ASSERT_EQ(h.saam_points.size(), 60u);
    h.set_saam(0.5f, false);
    EXPECT_FALSE(h.saam_visible);
    EXPECT_EQ(h.saam_points.size(), 60u) << "hiding keeps the last circle";
    // A zero angle while shown is also a rebuild, one that yields no points: the 60 from the first
    // call must go rather than collapse onto one spot.
    h.set_saam(0.0f, true);
    EXPECT_TRUE(h.saam_points.empty());
}

TEST(hud, set_radio_splits_the_text_into_lines)
{
    struct row {
        std::wstring text;
        std::vector<std::wstring> lines;
    };
    // A newline ends a line instead of separating two. "one\ntwo\n" therefore has two lines and no
    // empty third, a lone "\n" is one empty line, and a blank line in the middle is kept.
    const row rows[] = {{L"", {}},
                        {L"one", {L"one"}},
                        {L"one\ntwo", {L"one", L"two"}},
                        {L"one\ntwo\n", {L"one", L"two"}},
                        {L"one\n\ntwo", {L"one", L"", L"two"}},
                        {L"\n", {L""}}};
    for (const row &r : rows) {
        gui::hud h;
        // An old line is planted so that the first row, with empty text, shows that the list is
        // cleared and not just appended to.
        h.radio_lines = {L"old"};
        h.set_radio(3000, gui::color_blue, L"HQ", r.text);
        EXPECT_EQ(h.radio_lines, r.lines);
        EXPECT_EQ(h.radio_time, 3000);
        EXPECT_EQ(h.radio_color, gui::color_blue);
        EXPECT_EQ(h.radio_speaker, L"HQ");
    }

    gui::hud h;
    h.set_radio(3000, gui::color_blue, L"HQ", L"first\nsecond");
    // With no speaker the call resets the time and the speaker but ignores its other arguments:
    // the lines and the blue of the previous message stay.
    h.set_radio(5000, gui::color_red, L"", L"ignored");
    EXPECT_EQ(h.radio_time, 0) << "an empty speaker hides the message";
    EXPECT_TRUE(h.radio_speaker.empty());
    EXPECT_EQ(h.radio_lines, (std::vector<std::wstring>{L"first", L"second"}));
    EXPECT_EQ(h.radio_color, gui::color_blue);
}

TEST(hud, marks_scores_and_targets_are_stored_as_given)
{
    gui::hud h;
    h.add_target(L"Su-37", L"Bot", vec3(1, 2, 3), 0.5f, 4, 1, true);
    // The two overloads take yaw and position in opposite order, yet both append to the same
    // target list as kind 6, without name, label or lock. Different values in each call would
    // expose swapped arguments.
    h.add_missile(0.25f, vec3(4, 5, 6));
    h.add_missile(vec3(7, 8, 9), 0.75f);
    // The call passes no colour; the mark is expected to come out green.
    h.add_ring_mark(80, vec3(10, 0, 20));
    h.set_team_scores(12, -3);

    ASSERT_EQ(h.targets.size(), 3u);
    const gui::hud::target &t = h.targets[0];
    EXPECT_EQ(t.name, L"Su-37");
    EXPECT_EQ(t.label, L"Bot");
    EXPECT_EQ(t.position, vec3(1, 2, 3));
    EXPECT_EQ(t.yaw, 0.5f);
    EXPECT_EQ(t.kind, 4);
    EXPECT_EQ(t.lock, 1);
    EXPECT_TRUE(t.tgt);
    for (std::size_t i = 1; i < 3; ++i) {
        const gui::hud::target &m = h.targets[i];
        EXPECT_TRUE(m.name.empty() && m.label.empty());
        EXPECT_EQ(m.kind, 6);
        EXPECT_EQ(m.lock, 0);
        EXPECT_FALSE(m.tgt);
    }
    EXPECT_EQ(h.targets[1].position, vec3(4, 5, 6));
    EXPECT_EQ(h.targets[1].yaw, 0.25f);
    EXPECT_EQ(h.targets[2].position, vec3(7, 8, 9));
    EXPECT_EQ(h.targets[2].yaw, 0.75f);

    ASSERT_EQ(h.ring_marks.size(), 1u);
    EXPECT_EQ(h.ring_marks[0].position, vec3(10, 0, 20));
    EXPECT_EQ(h.ring_marks[0].size, 80);
    EXPECT_EQ(h.ring_marks[0].color, gui::color_green);

    EXPECT_TRUE(h.show_team_scores);
    // Scores are kept as text, with the minus sign of a negative score.
    EXPECT_EQ(h.team_scores[0], L"12");
    EXPECT_EQ(h.team_scores[1], L"-3");
}

TEST(hud, colour_constants)
{
    EXPECT_EQ(gui::color_white, vec4(1, 1, 1, 1));
    EXPECT_EQ(gui::color_green, vec4(103 / 255.0f, 223 / 255.0f, 144 / 255.0f, 1));
    EXPECT_EQ(gui::color_red, vec4(200 / 255.0f, 0, 0, 1));
    EXPECT_EQ(gui::color_blue, vec4(100 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1));
}

TEST(hud, timers_advance_by_the_step)
{
    struct row {
        int blink, popup_time, priority, radio_time, dt;
        int want_blink, want_popup, want_radio;
    };
    // The blink phase wraps at 1000 while the other two count down: 990 + 20 gives 10, and 5 - 20
    // gives 985. With INT_MAX, 999 + 647 leaves 646, though the plain sum would overflow an int.
    // With INT_MIN, 100 minus the step exceeds INT_MAX, so both timers are held there.
    const row rows[] = {
        {990, 2000, 4, 5000, 20, 10, 1980, 4980},
        {0, 2000, 199, 0, 1000, 0, 1000, 0},           // radio at 0 stays
        {500, 5000, 200, 30, 50, 550, 5000, -20},       // priority 200 stays until replaced
        {10, 0, 4, -5, 16, 26, 0, -5},                  // nothing counts below zero again
        {5, 1, 4, 1, -20, 985, 21, 21},                 // a negative step still wraps the phase
        {999, 1, 0, 1, INT_MAX, 646, INT_MIN + 2, INT_MIN + 2},
        {0, 100, 0, 100, INT_MIN, 352, INT_MAX, INT_MAX},
    };
    for (const row &r : rows) {
        gui::hud h;
        // The fields are written directly, so each row starts from an exact state, including radio
        // times below zero.
        h.blink = r.blink;
        h.popup_time = r.popup_time;
        h.popup_priority = r.priority;
        h.radio_time = r.radio_time;
        h.advance_timers(r.dt);
        EXPECT_EQ(h.blink, r.want_blink) << r.dt;
        EXPECT_EQ(h.popup_time, r.want_popup) << r.dt;
        EXPECT_EQ(h.radio_time, r.want_radio) << r.dt;
        EXPECT_EQ(h.popup_priority, r.priority);
    }
}

// Zone meshes on the capturing back end, with the program's colour shader.
class hud_scene : public scene_test::capturing_scene_test {
protected:
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so the failure has to be
        // tested here before its back end is used.
        if (HasFatalFailure())
            return;
        files.add("shaders/color.nsh", test_support::read_program_data("shaders/color.nsh"));
        zuk_render::reset_current_state();
    }

    // The vertices a buffer was created with.
    std::vector<vec4> vertices_of(int handle) const
    {
        // The data comes from the recorded creation call, so this must run before
        // api.clear_calls(); afterwards the handle is not found and the result is empty.
        for (const test_support::render_call &call : api.calls)
            if (call.name == "create_vertex_buffer" && call.args[0] == handle) {
                std::vector<vec4> v(call.data.size() / sizeof(vec4));
                std::memcpy(v.data(), call.data.data(), v.size() * sizeof(vec4));
                return v;
            }
        return {};
    }

    std::vector<uint16_t> indices_of(int handle) const
    {
        for (const test_support::render_call &call : api.calls)
            if (call.name == "create_index_buffer" && call.args[0] == handle) {
                std::vector<uint16_t> v(call.data.size() / 2);
                std::memcpy(v.data(), call.data.data(), v.size() * 2);
                return v;
            }
        return {};
    }

    static vec4 color_of(gui::color_mesh &mesh)
    {
        // A missing or unset colour gives -1 in every component, which equals no colour used here,
        // so a check fails cleanly instead of reading through an empty value.
        const int idx = mesh.material.get_param_idx("color");
        if (idx < 0 || mesh.material.params[static_cast<std::size_t>(idx)].value.empty())
            return vec4(-1, -1, -1, -1);
        return *mesh.material.params[static_cast<std::size_t>(idx)].value;
    }
};

TEST_F(hud_scene, a_ring_zone_follows_the_ground)
{
    gui::hud h;
    // The ground function depends on both x and z, so a height taken at the centre, or the
    // centre's own 50, would show up in the vertices.
    h.add_zone(vec3(100, 50, 200), 10, false, [](float x, float z) { return x * 0.5f + z; });
    ASSERT_EQ(h.zones.size(), 1u);
    gui::hud::zone &z = h.zones[0];
    EXPECT_EQ(z.position, vec3(100, 50, 200));
    EXPECT_FALSE(z.icon);
    // 36 steps of 10 degrees plus the first point again, which a line strip needs to close.
    EXPECT_EQ(z.mesh.vertex_count, 37);
    EXPECT_EQ(z.mesh.index_count, 0);
    ASSERT_FALSE(z.mesh.vbo.empty());
    EXPECT_EQ(z.mesh.vbo->buffer.index_buffer, -1);
    EXPECT_EQ(color_of(z.mesh), gui::color_green);

    const std::vector<vec4> v = vertices_of(z.mesh.vbo->buffer.vertex_buffer);
    ASSERT_EQ(v.size(), 37u);
    EXPECT_EQ(v[0], vec4(110, 110 * 0.5f + 200, 200, 1));
    EXPECT_EQ(v[36], v[0]) << "closed";
    // Vertex 9 lies at 90 degrees: x is back at 100, z is 200 + 10, and the ground there is 50 +
    // 210 = 260. The sine and cosine are rounded, hence the tolerance.
    EXPECT_NEAR(v[9].x, 100, 1e-3f);
    EXPECT_NEAR(v[9].z, 210, 1e-3f);
    EXPECT_NEAR(v[9].y, 100 * 0.5f + v[9].z, 1e-3f);
    EXPECT_EQ(z.mesh.vbo->buffer.layout.position.dimension, 4);

    const zuk_scene::material_internal::pass &p = z.mesh.material.passes.at(0);
    EXPECT_EQ(p.name, "default");
    EXPECT_FALSE(p.shader.empty());
    EXPECT_TRUE(p.blend);
    EXPECT_EQ(p.blend_src, zuk_render::blend_mode::src_alpha);
    EXPECT_EQ(p.blend_dst, zuk_render::blend_mode::one_minus_src_alpha);
    EXPECT_FALSE(p.depth_test);
    EXPECT_FALSE(p.depth_write);
}

TEST_F(hud_scene, a_cylinder_zone_is_a_fading_wall_of_74_vertices)
{
    gui::hud h;
    // Without a ground function the wall stands on the zone's own height, 20, and reaches 1000
    // above it.
    h.add_zone(vec3(0, 20, 0), 500, true, nullptr);
    gui::color_mesh &mesh = h.zones.at(0).mesh;
    EXPECT_EQ(mesh.vertex_count, 74);
    EXPECT_EQ(mesh.index_count, 74);
    vec4 faint = gui::color_green;
    // Only the alpha is reduced; the wall keeps the green of the ring.
    faint.w *= 0.3f;
    EXPECT_EQ(color_of(mesh), faint);

    const std::vector<vec4> v = vertices_of(mesh.vbo->buffer.vertex_buffer);
    ASSERT_EQ(v.size(), 74u);
    EXPECT_EQ(v[0], vec4(500, 20, 0, 1));
    EXPECT_EQ(v[37], vec4(500, 1020, 0, 0)) << "the top of the wall fades out";
    EXPECT_EQ(v[73], v[37]);
    const std::vector<uint16_t> idx = indices_of(mesh.vbo->buffer.index_buffer);
    ASSERT_EQ(idx.size(), 74u);
    // The indices alternate between the bottom row, 0 to 36, and the top row, 37 to 73: 0, 37, 1,
    // 38 and so on. A triangle strip over them forms the wall.
    for (uint16_t j = 0; j < 37; ++j) {
        EXPECT_EQ(idx[2 * j], j);
        EXPECT_EQ(idx[2 * j + 1], j + 37);
    }

    // mesh refers into h.zones, so it must not be used after this call. Dropping the zones has to
    // release both buffers.
    h.clear_zones();
    EXPECT_TRUE(h.zones.empty());
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::vertex_buffer), 0);
    EXPECT_EQ(api.alive_count(test_support::capturing_render_api::kind::index_buffer), 0);
}

TEST_F(hud_scene, colour_meshes_draw_strips_and_share_their_buffer)
{
    gui::color_mesh wall, ring, empty;
    gui::build_zone_mesh(vec3(0, 0, 0), 1, 1000, nullptr, wall);
    gui::build_zone_mesh(vec3(0, 0, 0), 1, 0.1f, nullptr, ring); // not above 0.1: a ring
    // Building the meshes was recorded too; clearing leaves just the draws to be counted. The
    // empty mesh must add none, so two are expected from three calls.
    api.clear_calls();

    wall.draw();
    ring.draw();
    empty.draw();
    ASSERT_EQ(api.count("draw"), 2);
    std::vector<const test_support::render_call *> draws;
    for (const test_support::render_call &call : api.calls)
        if (call.name == "draw")
            draws.push_back(&call);
    EXPECT_EQ(draws[0]->state.primitive, zuk_render::element_type::triangle_strip);
    EXPECT_EQ(draws[0]->state.count, 74);
    EXPECT_EQ(draws[0]->state.index_buffer, wall.vbo->buffer.index_buffer);
    EXPECT_TRUE(draws[0]->state.blend);
    EXPECT_FALSE(draws[0]->state.depth_test);
    EXPECT_EQ(draws[1]->state.primitive, zuk_render::element_type::line_strip);
    EXPECT_EQ(draws[1]->state.count, 37);
    EXPECT_EQ(draws[1]->state.index_buffer, -1);
    // The meshes are locals, so a transform pointer left behind by draw() would dangle once they
    // are gone.
    EXPECT_NE(zuk_scene::get_current_transform(), &ring.transform) << "no current transform left inside a mesh";

    // Copies share one buffer; the last to go gives it back.
    const int buffer = wall.vbo->buffer.vertex_buffer;
    {
        // Overwriting wall drops one of two owners, so the buffer survives until copy goes at the
        // end of this block.
        gui::color_mesh copy = wall;
        wall = gui::color_mesh();
        EXPECT_TRUE(api.is_alive(buffer));
        EXPECT_EQ(copy.vbo->buffer.vertex_buffer, buffer);
    }
    EXPECT_FALSE(api.is_alive(buffer));
}

} // namespace
