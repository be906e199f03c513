// The HUD end to end on the capturing back end: its common container (fonts and layout) read
// once per run, the map chosen by location, and what a frame draws: popup box and text, the
// hidden HUD, radar, target marks and the heading readouts around the gun cross.

#include "renderer/gui/hud.h"

#include "containers/shared_textures.h"
#include "engine/render/transform.h"
#include "platform/random.h"
#include "tests/fixtures/acf_writer.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/lar_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/renderer/gui/ui_layer_test.h"
#include "tests/containers/memory_resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using gui_test::container;
using gui_test::texture_chunk;

using zuk_math::vec2;
using zuk_math::vec3;
using zuk_math::vec4;

// The HUD's fonts, each with every printable ASCII character. A glyph's texture x is its
// code and its width names the font, so that a drawn text tells what it says and in which
// font; each font has its own advance.
struct font_info {
    // The position in this table matters as well as the name: font_chunk stores index + 1 as the
    // width of every glyph, and drawn::font subtracts 1 to get back here. Zurich20 is entry 3, so
    // its glyphs are 4 wide.
    const char *name;
    // Expected positions in the tests are worked out from these advances. "HELLO" is 5 x 10 = 50
    // units in Zurich30 and 5 x 8 = 40 in Zurich20, so changing a value moves every centred or
    // right-aligned text in that font.
    float advance;
};
const font_info hud_fonts[] = {{"Zurich30", 10}, {"Zurich14", 7},  {"Zurich12", 6},      {"Zurich20", 8},
                               {"OCRB15", 9},    {"NowGE20", 11},  {"ZurichXCnBT52", 20}};

// Builds one glyph record per code from 32 to 126 for each entry of hud_fonts. A text with a
// character outside that range has no glyph here, so tests must keep to printable ASCII.
std::string font_chunk()
{
    std::vector<fixtures::acf_font> fonts;
    for (std::size_t i = 0; i < std::size(hud_fonts); ++i) {
        fixtures::acf_font f;
        f.name = hud_fonts[i].name;
        for (uint16_t code = 32; code < 127; ++code) {
            fixtures::acf_glyph g;
            g.code = code;
            g.tex_x = code;
            // Starts at 1 so that no font has glyphs of zero width; the width is an 8-bit field,
            // which bounds the table at 255 fonts.
            g.w = static_cast<uint8_t>(i + 1);
            g.h = 1;
            g.advance = hud_fonts[i].advance;
            f.glyphs.push_back(g);
        }
        fonts.push_back(f);
    }
    return fixtures::acf_chunk(fonts);
}

// A layout whose layer `id` is one 10 x 10 image cut at texture x = id, so a drawn image
// tells its layer.
std::vector<std::string> layout_chunks(const std::vector<int> &ids)
{
    std::vector<fixtures::lar_layer> layers;
    std::vector<fixtures::lar_item> items;
    for (const int id : ids) {
        fixtures::lar_layer layer;
        layer.id = id;
        fixtures::lar_element e;
        e.type = 3;
        // Taken before the item is pushed below, so that it is the index the item is about to get.
        // Layers and items grow in step: the third id gets layer entry 2 and item 2.
        e.image.item = static_cast<uint32_t>(items.size());
        e.image.width = 10;
        e.image.height = 10;
        layer.elements.push_back(e);
        layers.push_back(layer);
        // The id goes in as the item's texture x. The image arrives at the shader with a quarter
        // of it, for example 401 as 100.25, and drawn::layer multiplies by 4 to get 401 back.
        items.push_back({static_cast<uint16_t>(id), 0, 1, 1, 0});
    }
    return {fixtures::lar_hud_chunk(layers), fixtures::lar_uitx_chunk(items)};
}

// The layers the tests look up through images() must be listed here, because a layer missing from
// the container cannot be drawn. The ids from 350 up belong to the map and aircraft containers
// that the tests build separately.
const std::vector<int> common_layers = {1,   2,   5,   10,  16,  100, 101, 102, 103, 104, 105, 106, 107,
                                        116, 117, 121, 122, 123, 124, 141, 145, 170, 173, 181, 183, 187,
                                        207, 208, 209, 211, 212, 213, 214};

// One file holds both what the fonts need and what the common layout needs, each with its own
// texture. The two textures end up with different handles, and the tests rely on that to tell a
// drawn text from a drawn layout image.
std::string common_container()
{
    std::vector<std::string> chunks = {font_chunk(), texture_chunk(1)};
    for (std::string &c : layout_chunks(common_layers))
        chunks.push_back(std::move(c));
    chunks.push_back(texture_chunk(2));
    return container(chunks);
}

// Makes an aircraft or map container. Containers served together in a test are given different
// texture numbers, as images_of tells their layouts apart by texture handle.
std::string layout_container(const std::vector<int> &ids, uint32_t texture)
{
    std::vector<std::string> chunks = layout_chunks(ids);
    chunks.push_back(texture_chunk(texture));
    return container(chunks);
}

// One draw of the 2-D layer with the values it was given.
struct drawn {
    test_support::render_call call;
    // The values last set for each of the layer's uniforms before this draw. A vector stays empty
    // when the draw did not set its uniform, and the accessors below that use at() then throw
    // instead of returning stale numbers.
    std::vector<float> place, source, color, screen, rotation;

    int texture() const { return call.state.textures[0]; }
    zuk_render::element_type primitive() const { return call.state.primitive; }
    // The draw parameters, read back from the screen transform of a 1366 x 768 window.
    vec2 offset() const { return {screen.at(0) * 1366, screen.at(1) * 768}; }
    // Screen values are fractions of the window, so the factors here and in offset() hold just for
    // the 1366 x 768 window that SetUp opens. A test with another window size would need other
    // factors.
    float scale() const { return screen.at(2) * 1366; }
    // Reads the cosine from element 0 and the sine from element 2 of the rotation. The result lies
    // between -pi and pi, so compare it with expect_angle and not with a plain difference.
    float angle() const { return std::atan2(rotation.at(2), rotation.at(0)); }
    vec4 tint() const { return {color.at(0), color.at(1), color.at(2), color.at(3)}; }
    // What a text says (from the glyphs' texture x), the font (from their width), where it starts.
    std::wstring text() const
    {
        std::wstring s;
        // Each glyph has four source values, its texture x first. An 'H' has code 72 and arrives
        // as 18; times 4 and rounded it is 72 again. A trailing group of fewer than four values is
        // skipped.
        for (std::size_t i = 0; i + 3 < source.size(); i += 4)
            s.push_back(static_cast<wchar_t>(std::lround(source[i] * 4)));
        return s;
    }
    // Valid only for a draw made with the font texture: the third place value is then the width of
    // the first glyph, 1 to 7. For another quad it would be a size such as 160, far outside
    // hud_fonts, which is why the search helpers compare the texture first.
    std::string font() const { return hud_fonts[static_cast<std::size_t>(place.at(2)) - 1].name; }
    // The corner of the first glyph, which is where the whole text starts, and not its centre.
    vec2 at() const { return {place.at(0), place.at(1)}; }
    // The layer of a layout image (from its texture x).
    int layer() const { return static_cast<int>(std::lround(source.at(0) * 4)); }
    // Line points, in virtual units before the draw parameters.
    std::vector<vec2> points() const
    {
        std::vector<vec2> p;
        // A line point fills a group of four like a rectangle does, but its x and y are the first
        // two values; the other two are dropped.
        for (std::size_t i = 0; i + 3 < place.size(); i += 4)
            p.push_back({place[i], place[i + 1]});
        return p;
    }
};

void expect_near(vec2 got, vec2 want, const std::string &what)
{
    // The small tolerance absorbs the rounding of dividing by the window size in float and
    // multiplying back in drawn::offset. It is far below one unit, so a position off by a whole
    // unit still fails.
    EXPECT_NEAR(got.x, want.x, 0.02f) << what;
    EXPECT_NEAR(got.y, want.y, 0.02f) << what;
}

// Angles compared on the circle.
void expect_angle(float got, float want, const std::string &what)
{
    // The remainder brings the difference into -pi to pi before comparing. An angle of -2 matches
    // a wanted 4.2832, as their difference of -6.2832 is a full turn and leaves about 0.
    EXPECT_NEAR(std::remainder(static_cast<double>(got) - want, 2 * std::numbers::pi), 0, 1e-4) << what << ": " << got << " vs " << want;
}

class hud_draw : public gui_test::ui_layer_test {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before anything uses the back end.
        ui_layer_test::SetUp();
        if (HasFatalFailure())
            return;
        files.add("shaders/color.nsh", test_support::read_program_data("shaders/color.nsh"));
        // The containers have to be in the provider before the load below, which reads them by
        // these names.
        files.add("Hud/hudCommon.fhm", common_container());
        files.add("Hud/aircraft/hudAircraft_f22a.fhm", layout_container({401, 402, 406, 407, 417, 422}, 3));
        // Straight ahead of the default camera is -z; it lands on the screen's centre.
        zuk_math::mat4 projection;
        // A symmetric frustum keeps points on the view axis at the exact centre, so a target at
        // (0, 0, -500) and one at (0, 0, -12000) both land on (683, 384).
        projection.frustum(-1, 1, -1, 1, 1, 100000);
        zuk_render::transform::set_projection_matrix(projection);
        hud = std::make_unique<gui::hud>();
        hud->load("f22a", nullptr);
        // The window size that drawn::offset and drawn::scale assume. frame() draws into the
        // layer, so it can be called once this has run.
        open(1366, 768);
    }
    void TearDown() override
    {
        // The HUD's textures and meshes have to go before the base class takes the back end down.
        hud.reset();
        // The projection is shared by the whole process, so it is put back to the default matrix
        // for the tests that run after this one.
        zuk_render::transform::set_projection_matrix(zuk_math::mat4());
        ui_layer_test::TearDown();
    }

    // Draws one frame and returns the 2-D layer's draws.
    std::vector<drawn> frame()
    {
        // Clears the record first, so that api.calls afterwards holds this frame alone. Tests may
        // still look through it until the next call of frame(), as the zone test does for its
        // mesh.
        api.clear_calls();
        hud->draw(*layer);
        // Uniform indices belong to the program of the layer's shader and are looked up by name,
        // so the order in which the shader declares them does not matter here.
        const zuk_render::shader &program = layer->material.passes.at(0).shader.get()->shader;
        const int place = program.get_uniform_idx("place");
        const int source = program.get_uniform_idx("source");
        const int color = program.get_uniform_idx("color");
        const int screen = program.get_uniform_idx("screen");
        const int rotation = program.get_uniform_idx("rotation");
        std::vector<drawn> found;
        drawn next;
        // Replays the calls in the order they were made: uniform writes gather in `next`, and a
        // draw with the layer's program closes it and stores it. When a uniform is written twice
        // before a draw, the later value wins, as it would on the card.
        for (const test_support::render_call &call : api.calls) {
            if (call.name == "set_uniform" && call.args[0] == program.uniform_buffer) {
                // The chain of conditions picks the vector that receives the floats. A uniform not
                // read by the tests goes to next.call.floats, which is overwritten when the draw
                // replaces next.call.
                const long long u = call.args[1];
                (u == place      ? next.place
                 : u == source   ? next.source
                 : u == color    ? next.color
                 : u == screen   ? next.screen
                 : u == rotation ? next.rotation
                                 : next.call.floats) = call.floats;
            } else if (call.name == "draw" && call.state.shader == program.program) {
                // Draws made with another program, such as the zone meshes, never get here and so
                // are missing from the result.
                next.call = call;
                found.push_back(next);
                // Starting again from empty means that each draw must set its own uniforms to be
                // readable; nothing is carried over from the draw before.
                next = drawn();
            }
        }
        return found;
    }

    int font_texture() const { return hud->fonts.texture.get_handle(); }
    int layout_texture() const { return hud->common.textures.at(0).get_handle(); }

    std::vector<drawn> texts(const std::vector<drawn> &all) const
    {
        std::vector<drawn> found;
        for (const drawn &d : all)
            if (d.texture() == font_texture())
                found.push_back(d);
        return found;
    }
    std::vector<drawn> images(const std::vector<drawn> &all, int layer_id) const
    {
        return images_of(all, layout_texture(), layer_id);
    }
    // The texture is compared before the layer because ids and glyph codes overlap: a text
    // starting with 'y', code 121, would otherwise pass for layer 121. Results keep the order of
    // drawing.
    static std::vector<drawn> images_of(const std::vector<drawn> &all, int texture, int layer_id)
    {
        std::vector<drawn> found;
        for (const drawn &d : all)
            if (d.texture() == texture && d.layer() == layer_id)
                found.push_back(d);
        return found;
    }
    // The text `what` drawn in `font` within `reach` of `near`; null when there is none.
    const drawn *find_text(const std::vector<drawn> &all, const std::wstring &what, const std::string &font,
                           vec2 near, float reach) const
    {
        // Returns the first match in drawing order, with `reach` applied to x and y separately, so
        // the area is a square. The pointer goes into `all`: a caller that passes frame() directly
        // may only compare the result with null in the same expression.
        for (const drawn &d : all)
            if (d.texture() == font_texture() && d.text() == what && d.font() == font &&
                std::fabs(d.at().x - near.x) < reach && std::fabs(d.at().y - near.y) < reach)
                return &d;
        return nullptr;
    }
    // Finds a text by where it starts, whatever it says and in whichever font, so that a test can
    // then report a wrong text or font separately from a missing one.
    const drawn *text_at(const std::vector<drawn> &all, vec2 where) const
    {
        for (const drawn &d : all)
            if (d.texture() == font_texture() && std::fabs(d.at().x - where.x) < 0.5f &&
                std::fabs(d.at().y - where.y) < 0.5f)
                return &d;
        return nullptr;
    }

    std::unique_ptr<gui::hud> hud;
};

TEST_F(hud_draw, the_popup_draws_a_box_around_its_centred_caption_over_a_dark_copy)
{
    hud->popup_text = L"HELLO";
    // The remaining time is what makes the popup show: the last part of this test sets it to 0 and
    // leaves the text, priority and colour as they are.
    hud->popup_time = 2000;
    hud->popup_priority = 4;
    hud->popup_color = gui::color_red;
    const std::vector<drawn> all = frame();
    ASSERT_GE(all.size(), 3u);

    // "HELLO" in Zurich30 is 50 wide: the box spans (1366 - 70) / 2 to (70 + 1366) / 2.
    const drawn &box = all[0];
    EXPECT_EQ(box.primitive(), zuk_render::element_type::line_strip);
    // The strip repeats its first corner to close the box, hence five points. The 50 units of text
    // get 10 on each side, which gives 648 to 718, and the caption starts at (1366 - 50) / 2 =
    // 658.
    EXPECT_EQ(box.points(), (std::vector<vec2>{{648, 313}, {648, 343}, {718, 343}, {718, 313}, {648, 313}}));
    EXPECT_EQ(box.tint(), gui::color_red);

    // Over a dark copy two units down and right, so that it reads over land of its own colour.
    const drawn &shadow = all[1];
    EXPECT_EQ(shadow.text(), L"HELLO");
    EXPECT_EQ(shadow.at(), vec2(660, 313));
    EXPECT_LT(shadow.tint().x + shadow.tint().y + shadow.tint().z, 0.3f);
    EXPECT_GT(shadow.tint().w, 0.5f);

    const drawn &caption = all[2];
    EXPECT_EQ(caption.text(), L"HELLO");
    EXPECT_EQ(caption.font(), "Zurich30");
    EXPECT_EQ(caption.at(), vec2(658, 311));
    EXPECT_EQ(caption.tint(), gui::color_red);

    hud->popup_time = 0;
    // The rest of the HUD is still drawn, so the check looks for a text at the caption's place and
    // does not ask for an empty frame.
    const std::vector<drawn> later = frame();
    EXPECT_EQ(text_at(later, {658, 311}), nullptr) << "a popup whose time ran out is gone";
}

// The line under a result popup telling how to go on is white over a dark copy of itself, so
// that it reads over the white smoke of a crash as well as over the sky.
TEST_F(hud_draw, the_popups_hint_is_centred_under_it_over_a_dark_copy)
{
    hud->popup_text = L"HELLO";
    hud->popup_hint = L"HELLO";
    hud->popup_time = 2000;
    hud->popup_color = gui::color_green;
    const std::vector<drawn> all = frame();
    // "HELLO" in Zurich20 is 40 wide.
    const drawn *shadow = find_text(all, L"HELLO", "Zurich20", {665, 354}, 0.5f);
    // The two copies have the same text and font and lie 2 units apart, so a reach of 0.5
    // separates them. The hint starts at (1366 - 40) / 2 = 663. The caption has the same words but
    // is in Zurich30.
    const drawn *hint = find_text(all, L"HELLO", "Zurich20", {663, 352}, 0.5f);
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(hint, nullptr);
    // Both pointers go into `all`, so the lower address is the earlier draw.
    EXPECT_LT(shadow, hint) << "the dark copy is drawn first";
    EXPECT_EQ(hint->tint(), gui::color_white);
    EXPECT_LT(shadow->tint().x + shadow->tint().y + shadow->tint().z, 0.3f);
    EXPECT_GT(shadow->tint().w, 0.5f);

    // The popup itself is still running here; clearing the hint takes away its line alone.
    hud->popup_hint.clear();
    EXPECT_EQ(find_text(frame(), L"HELLO", "Zurich20", {663, 352}, 0.5f), nullptr);
}

TEST_F(hud_draw, a_hidden_hud_shows_only_popups_of_priority_200_and_the_radio)
{
    hud->hidden = true;
    // The radio is set before the first frame on purpose. While a popup of low priority is running
    // on a hidden HUD, not even the radio is drawn; it appears together with the popup of priority
    // 200, and alone once no popup is left.
    hud->set_radio(3000, gui::color_blue, L"HQ", L"one\ntwo");
    hud->popup_text = L"MISSION FAILED";
    hud->popup_time = 2000;

    hud->popup_priority = 4;
    EXPECT_TRUE(frame().empty()) << "a low-priority popup on a hidden HUD: nothing at all";

    hud->popup_priority = 200;
    const std::vector<drawn> all = frame();
    // Three draws for the popup and six for the radio: speaker, underline, opening mark, two lines
    // of text and closing mark. The indices below depend on this order.
    ASSERT_EQ(all.size(), 9u) << "popup box, caption's dark copy and caption, then the radio";
    EXPECT_EQ(all[2].text(), L"MISSION FAILED");
    // Speaker, underline, then "<< " "one" on the first line and "two" " >>" on the last.
    EXPECT_EQ(all[3].text(), L"HQ");
    EXPECT_EQ(all[3].at(), vec2(673, 50));
    EXPECT_EQ(all[4].points(), (std::vector<vec2>{{673, 85}, {693, 85}}));
    const std::wstring pieces[] = {L"<< ", L"one", L"two", L" >>"};
    // All in the font with an advance of 10. "<< one" and "two >>" are both 60 wide and centred on
    // 683, so they start at 653, and the second piece follows 30 units later at 683. The marks
    // take the radio's colour while the words stay white.
    const vec2 where[] = {{653, 95}, {683, 95}, {653, 130}, {683, 130}};
    const vec4 tints[] = {gui::color_blue, gui::color_white, gui::color_white, gui::color_blue};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all[5 + i].text(), pieces[i]);
        EXPECT_EQ(all[5 + i].at(), where[i]);
        EXPECT_EQ(all[5 + i].tint(), tints[i]);
    }

    // Running out of time removes the popup whatever its priority, and the hidden HUD goes back to
    // the radio.
    hud->popup_time = 0;
    EXPECT_EQ(frame().size(), 6u) << "no popup: the radio alone";
    hud->radio_time = 0;
    EXPECT_TRUE(frame().empty());
}

TEST_F(hud_draw, the_radar_sits_on_a_dark_square_and_its_range_follows_the_nearest_target)
{
    hud->position = vec3(0, 0, 0);
    hud->jammers = {vec3(-300, 0, 0)};
    std::vector<drawn> all = frame();
    int backgrounds = 0;
    for (const drawn &d : all)
        if (d.texture() == renderer::get_white_texture().get_handle() &&
            d.primitive() == zuk_render::element_type::triangles) {
            // Counted as well as compared, because a loop that finds no white square would
            // otherwise pass without checking anything.
            ++backgrounds;
            // A square of 160 from (105, 548) has its centre at (185, 628), the radar centre used
            // for all the other radar positions in these tests.
            EXPECT_EQ(d.place, (std::vector<float>{105, 548, 160, 160}));
            EXPECT_EQ(d.tint(), vec4(0, 0.02f, 0, 0.5f));
        }
    EXPECT_EQ(backgrounds, 1);

    // A shaken HUD moves the radar by two draws of the game's generator: 41 and 18467 after
    // seed 1 give (-4.795, -2.665).
    hud->shake = true;
    // Seeded directly before the frame, since a draw from the generator in between would change
    // the offset. The corner becomes 105 - 4.795 = 100.2 and 548 - 2.665 = 545.3, cut to 100 and
    // 545.
    platform::srand15(1);
    all = frame();
    // Switched off again so that the range checks below see the radar in its usual place.
    hud->shake = false;
    backgrounds = 0;
    for (const drawn &d : all) {
        if (d.texture() == renderer::get_white_texture().get_handle() &&
            d.primitive() == zuk_render::element_type::triangles) {
            ++backgrounds;
            EXPECT_EQ(d.place, (std::vector<float>{100, 545, 160, 160}));
        }
    }
    EXPECT_EQ(backgrounds, 1);

    struct row {
        float nearest;
        int jammer_layer;
        float jammer_scale;
        std::vector<int> rings;
        std::vector<int> absent;
    };
    // The distances probe the limits: 999 is still inside the range of 1000, while 5000 is no
    // longer inside the range of 5000 and gets 15000. The rings and the jammer's layer and scale
    // change with the range.
    const row rows[] = {{999, 208, 1.6f, {}, {211, 212, 213}},
                        {3000, 208, 0.6f, {213}, {211, 212}},
                        {5000, 207, 0.6f, {211, 212}, {213}},
                        {-1, 207, 0.6f, {211, 212}, {213}}}; // no target: the widest range
    for (const row &r : rows) {
        const std::string what = "nearest " + std::to_string(r.nearest);
        hud->targets.clear();
        // The last row adds no enemy at all, which leaves the ally below as the sole target.
        if (r.nearest > 0)
            hud->add_target(L"", L"", vec3(r.nearest, 0, 0), 0, 0, 0, false);
        // At a distance of 1 this ally would force the range to 1000 in every row if it were
        // counted.
        hud->add_target(L"", L"", vec3(1, 0, 0), 0, 2, 0, false); // allies do not count
        all = frame();
        const std::vector<drawn> jammer = images(all, r.jammer_layer);
        ASSERT_EQ(jammer.size(), 1u) << what;
        EXPECT_NEAR(jammer[0].scale(), r.jammer_scale, 1e-4f) << what;
        // 300 units east, truncated to whole units: 22.5, 4.5 or 1.5 right of the centre.
        const float range = r.nearest < 0 ? 15000.0f : r.nearest < 1000 ? 1000.0f : r.nearest < 5000 ? 5000.0f : 15000.0f;
        // The jammer has x = -300 but lies to the right of the centre, because the radar mirrors
        // x. For a range of 1000 that is 185 + 22.5 = 207.5, cut to 207.
        expect_near(jammer[0].offset(), {std::trunc(185 + 300 * 75 / range), 628}, what);
        for (const int ring : r.rings)
            EXPECT_EQ(images(all, ring).size(), 1u) << what << " layer " << ring;
        for (const int ring : r.absent)
            EXPECT_TRUE(images(all, ring).empty()) << what << " layer " << ring;
    }
}

TEST_F(hud_draw, target_marks_show_their_texts_only_within_10000)
{
    hud->aim_point = vec3(0, 0, -1000);
    hud->add_target(L"Su-37", L"Bot", vec3(0, 0, -12000), 0, 0, 0, true);
    std::vector<drawn> all = frame();
    for (const int layer_id : {121, 122}) {
        const std::vector<drawn> mark = images(all, layer_id);
        ASSERT_EQ(mark.size(), 1u) << layer_id;
        // The target is on the view axis, so its mark falls on the middle of the screen, 1366 / 2
        // and 768 / 2.
        expect_near(mark[0].offset(), {683, 384}, "the mark sits on the target");
        EXPECT_EQ(mark[0].tint(), gui::color_green);
    }
    for (const drawn &t : texts(all))
        EXPECT_NE(t.text(), L"Su-37") << "no texts beyond 10000";

    // The far target is removed first, so that each mark and label found below belongs to the near
    // one.
    hud->targets.clear();
    hud->missile_slots.resize(2);
    hud->add_target(L"Su-37", L"Bot", vec3(0, 0, -500), 0, 1, 1, true);
    all = frame();
    for (const int layer_id : {101, 102, 103, 117}) {
        const std::vector<drawn> mark = images(all, layer_id);
        ASSERT_EQ(mark.size(), 1u) << layer_id;
        EXPECT_EQ(mark[0].tint(), gui::color_red) << layer_id;
    }
    const struct {
        vec2 at;
        std::wstring text;
    } labels[] = {{{700, 359}, L"500"}, {{643, 359}, L"TGT"}, {{700, 374}, L"Su-37"}, {{700, 388}, L"Bot"}};
    for (const auto &l : labels) {
        const drawn *t = text_at(all, l.at);
        ASSERT_NE(t, nullptr) << l.at.x << "," << l.at.y;
        EXPECT_EQ(t->text(), l.text);
        EXPECT_EQ(t->font(), "Zurich14");
        EXPECT_EQ(t->tint(), gui::color_red);
    }
}

TEST_F(hud_draw, the_gun_cross_carries_the_heading_and_the_ladder_turns_with_the_roll)
{
    const float deg = 3.14159265f / 180;
    hud->aim_point = vec3(0, 0, -1000); // the gun cross at (682, 384)
    hud->show_ladder = true;
    hud->angles = vec3(0, 100 * deg, 0.3f);
    hud->speed = 512;
    const std::vector<drawn> all = frame();

    // The speed is padded to four characters, so 512 comes with a leading space and starts at the
    // same place as a speed of four digits.
    const drawn *speed = text_at(all, {682 - 212, 384 - 8});
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->text(), L" 512");
    EXPECT_EQ(speed->font(), "OCRB15");
    const drawn *heading = text_at(all, {682 - 9, 384 - 163});
    ASSERT_NE(heading, nullptr);
    // The heading runs against the yaw: 360 - 100 = 260.
    EXPECT_EQ(heading->text(), L"260");
    // "W" for 90 degrees, centred 86 right of the gun cross (give or take the rounding of
    // the yaw), in green; the only letter on the tape.
    std::vector<drawn> letters;
    for (const drawn &t : texts(all))
        if (t.text().size() == 1 && t.font() == "Zurich14" && t.at().y == 384 - 165)
            letters.push_back(t);
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_EQ(letters[0].text(), L"W");
    // The letter is 10 degrees away from the yaw of 100 and 86 units from the cross, so the tape
    // has 8.6 units to a degree. The 3 is half of the letter's width of 7, cut to a whole number.
    EXPECT_NEAR(letters[0].at().x, 682 + 86 - 3, 1);
    EXPECT_EQ(letters[0].tint(), gui::color_green);

    int ladders = 0;
    for (const drawn &d : all)
        if (d.primitive() == zuk_render::element_type::lines && d.offset().y > 300) {
            ++ladders;
            expect_near(d.offset(), {682, 384}, "the ladder hangs on the gun cross");
            EXPECT_NEAR(d.angle(), -0.3f, 1e-5f);
        }
    EXPECT_EQ(ladders, 1);
}

// Records the names opened through it.
class recording_provider : public test_support::memory_provider {
public:
    zuk_resources::resource_data *access(const char *name) override
    {
        // Noted before the lookup, so a name that is not found is listed too. A null name is kept
        // as an empty string, since std::string cannot be built from null.
        opened.push_back(name ? name : "");
        return test_support::memory_provider::access(name);
    }
    std::vector<std::string> opened;
};

TEST_F(hud_draw, the_common_container_is_read_once_and_every_plane_starts_a_fresh_hud)
{
    recording_provider served;
    served.add("shaders/color.nsh", test_support::read_program_data("shaders/color.nsh"));
    served.add("Hud/hudCommon.fhm", common_container());
    served.add("Hud/aircraft/hudAircraft_su37.fhm", layout_container({401, 406}, 4));
    served.add("Hud/mission/hudMission_on_cap02.fhm", layout_container({350}, 5));
    served.add("Hud/mission/hudMission_ms06.fhm", layout_container({350, 351}, 6));
    // From here on loads go to `served`. The fixture's own files are not in it, which is why the
    // shader and the common container were added again.
    const containers_test::scoped_provider current(served);
    // The HUD containers opened, in order.
    auto hud_files = [&served] {
        std::vector<std::string> found;
        for (const std::string &name : served.opened)
            if (name.rfind("Hud/", 0) == 0)
                found.push_back(name);
        return found;
    };

    // The HUD from SetUp is destroyed before the new one is built, so the new one has nothing
    // loaded to share and has to read the common container itself.
    hud.reset();
    hud = std::make_unique<gui::hud>();
    hud->load("su37", "ms30");
    // The common container is opened twice in a first load, as it holds both the fonts and the
    // common layout. The location "ms30" has its map under another name, on_cap02, so the file
    // name cannot be built from the location alone.
    EXPECT_EQ(hud_files(), (std::vector<std::string>{"Hud/hudCommon.fhm", "Hud/hudCommon.fhm",
                                                        "Hud/aircraft/hudAircraft_su37.fhm",
                                                        "Hud/mission/hudMission_on_cap02.fhm"}));
    EXPECT_TRUE(hud->common_loaded);
    EXPECT_EQ(hud->location, "ms30");
    EXPECT_FLOAT_EQ(hud->map_scale, 1.0f / 60);
    EXPECT_EQ(hud->map_origin_x, -5000);
    EXPECT_EQ(hud->map_origin_y, -3000);
    EXPECT_EQ(hud->map.layer_index.count(350), 1u);
    EXPECT_EQ(hud->aircraft.layer_index.count(401), 1u);
    // Kept to show below that the second load reuses the mesh: a rebuilt one could not be told
    // apart by its contents.
    const int ring_buffer = hud->ring_mesh.vbo->buffer.vertex_buffer;
    EXPECT_EQ(hud->ring_mesh.vertex_count, 37);

    served.opened.clear();
    hud->set_location("ms30");
    EXPECT_TRUE(hud_files().empty()) << "the same location again";

    // Leaves marks of the first flight in the HUD, so that the checks after the next load prove a
    // reset and do not merely see initial values.
    hud->targets.resize(3);
    hud->popup_time = 500;
    hud->hidden = true;
    // An empty aircraft name means no aircraft. The log was cleared above, so the list below shows
    // that the common container is not opened a second time.
    hud->load("", "ms06");
    EXPECT_EQ(hud_files(), (std::vector<std::string>{"Hud/mission/hudMission_ms06.fhm"}));
    EXPECT_NE(hud->fonts.find_font("Zurich14"), hud->fonts.fonts.cend()) << "the fonts stay";
    EXPECT_EQ(hud->common.layer_index.count(214), 1u) << "the common layout stays";
    EXPECT_EQ(hud->ring_mesh.vbo->buffer.vertex_buffer, ring_buffer) << "the ring mesh stays";
    EXPECT_TRUE(hud->aircraft.layers.empty()) << "no aircraft: no aircraft layout";
    EXPECT_TRUE(hud->targets.empty());
    EXPECT_EQ(hud->popup_time, 0);
    EXPECT_FALSE(hud->hidden);
    EXPECT_EQ(hud->location, "ms06");
    EXPECT_EQ(hud->map_origin_x, 0);
    EXPECT_EQ(hud->map_origin_y, 10000);
    EXPECT_FLOAT_EQ(hud->map_scale, 1.0f / 150);

    for (const char *none : {static_cast<const char *>(nullptr), ""}) {
        // Sets a real location first in each round, so that null and the empty string both have a
        // map to remove. The y origin goes from 10000 to 0, while the scale is 1/150 with ms06 and
        // without a location.
        hud->set_location("ms06");
        hud->set_location(none);
        EXPECT_TRUE(hud->map.layers.empty());
        EXPECT_TRUE(hud->location.empty());
        EXPECT_EQ(hud->map_origin_y, 0);
        EXPECT_FLOAT_EQ(hud->map_scale, 1.0f / 150);
    }

    // A name that points into the HUD's own location survives the reset.
    hud->set_location("ms06");
    served.opened.clear();
    // The argument points into the string that the load itself resets, so the name has to be saved
    // before the reset. The map is read again even though the location is the same, unlike with
    // set_location, because a load starts afresh.
    hud->load(nullptr, hud->location.c_str());
    EXPECT_EQ(hud->location, "ms06");
    EXPECT_EQ(hud_files(), (std::vector<std::string>{"Hud/mission/hudMission_ms06.fhm"}));
}

TEST_F(hud_draw, the_radar_turns_its_compass_letters_and_targets_with_the_yaw)
{
    // Ally 1000 west: it leaves the range at 15000. Its mark, turned by yaw - its own yaw.
    hud->add_target(L"", L"", vec3(-1000, 0, 0), 0.25f, 2, 0, false);
    hud->add_target(L"", L"", vec3(0, 0, 2000), -0.5f, 0, 0, false);
    hud->add_target(L"", L"", vec3(0, 0, -3000), 1.0f, 6, 0, false);
    hud->add_target(L"", L"", vec3(3000, 0, 0), 0.0f, 4, 0, false);
    // Besides the straight case there is a quarter turn and one negative yaw, which catch swapped
    // sines and cosines or a wrong sign that small angles could hide.
    for (const float yaw : {0.0f, 0.5f, 1.5707964f, -2.0f}) {
        const std::string what = "yaw " + std::to_string(yaw);
        hud->angles = vec3(0, yaw, 0);
        const std::vector<drawn> all = frame();
        const float co = std::cos(yaw), si = std::sin(yaw);
        const struct {
            const wchar_t *letter;
            vec2 at;
        } letters[] = {
            {L"N", {185 + 70 * si - 4, 628 - 70 * co - 8}},
            {L"S", {185 - 70 * si - 3, 628 + 70 * co - 8}},
            {L"E", {185 + 70 * co - 3, 628 + 70 * si - 8}},
            {L"W", {185 - 70 * co - 5, 628 - 70 * si - 8}},
        };
        for (const auto &l : letters) {
            // The search is wide, covering the whole circle of letters, so that a letter in the
            // wrong place is reported with its position and not just as missing.
            const drawn *d = find_text(all, l.letter, "Zurich14", {185, 620}, 90);
            ASSERT_NE(d, nullptr) << what << " " << static_cast<char>(l.letter[0]);
            EXPECT_EQ(d->tint(), gui::color_green);
            // Texts start at whole units.
            expect_near(d->at(), {std::trunc(l.at.x), std::trunc(l.at.y)}, what + " " + static_cast<char>(l.letter[0]));
        }

        // The nearest enemy is 2000 away: range 5000, 75 units for 5000.
        const struct {
            vec3 position;
            int layer;
            float own_yaw;
            vec4 tint;
        } marks[] = {
            {vec3(-1000, 0, 0), 181, 0.25f, gui::color_blue},
            {vec3(0, 0, 2000), 181, -0.5f, gui::color_red},
            {vec3(0, 0, -3000), 209, 1.0f, gui::color_white},
            {vec3(3000, 0, 0), 187, 0.0f, gui::color_red},
        };
        int found = 0;
        for (const auto &m : marks) {
            // The same mirrored turn as on the radar. With yaw 0 the target at z = 2000 has dz =
            // -2000, so ry is -30 and its mark is at y = 598, on the side of the N.
            const float dx = -m.position.x, dz = -m.position.z;
            const float rx = (dx * co - dz * si) * 75 / 5000, ry = (dx * si + dz * co) * 75 / 5000;
            for (const drawn &d : images(all, m.layer)) {
                // Two of the targets share layer 181, so marks of the right layer in another place
                // are passed over; the count after the loops makes sure that all four were met.
                if (std::fabs(d.offset().x - std::trunc(185 + rx)) > 0.05f ||
                    std::fabs(d.offset().y - std::trunc(628 + ry)) > 0.05f)
                    continue;
                ++found;
                EXPECT_EQ(d.tint(), m.tint) << what << " layer " << m.layer;
                expect_angle(d.angle(), yaw - m.own_yaw, what + " layer " + std::to_string(m.layer));
            }
        }
        EXPECT_EQ(found, 4) << what;
    }
}

TEST_F(hud_draw, the_map_takes_the_radar_place_with_the_plane_on_it)
{
    files.add("Hud/mission/hudMission_testmap.fhm", layout_container({350}, 5));
    // The file has to be there before this call. The origin and scale are set by hand afterwards,
    // because choosing a location sets them too.
    hud->set_location("testmap");
    ASSERT_EQ(hud->map.layer_index.count(350), 1u);
    hud->show_map = true;
    hud->map_origin_x = 200;
    hud->map_origin_y = 400;
    hud->map_scale = 0.05f;
    hud->position = vec3(1000, 50, 2000);
    hud->angles = vec3(0, 0.3f, 0);
    const std::vector<drawn> all = frame();

    const std::vector<drawn> map = images_of(all, hud->map.textures.at(0).get_handle(), 350);
    ASSERT_EQ(map.size(), 1u);
    expect_near(map[0].offset(), {250, 518}, "map");
    EXPECT_EQ(map[0].tint(), gui::color_white);

    const std::vector<drawn> plane = images(all, 181);
    ASSERT_EQ(plane.size(), 1u);
    // This gives 800 x 0.05 + 250 = 290 and 1600 x 0.05 + 518 = 598. The y axis of the map follows
    // the world's z; the height of 50 plays no part.
    expect_near(plane[0].offset(), {(1000 - 200) * 0.05f + 250, (2000 - 400) * 0.05f + 518}, "plane");
    EXPECT_EQ(plane[0].tint(), gui::color_green);
    expect_angle(plane[0].angle(), std::numbers::pi_v<float> - 0.3f, "plane");

    // These two layers belong to the radar, so finding neither of them shows that the map replaces
    // it and is not drawn on top.
    for (const int radar_layer : {183, 214})
        EXPECT_TRUE(images(all, radar_layer).empty()) << radar_layer;
    EXPECT_EQ(find_text(all, L"N", "Zurich14", {185, 620}, 90), nullptr);
}

TEST_F(hud_draw, a_missile_alert_points_at_each_missile_and_turns_the_readouts_red)
{
    hud->angles = vec3(0, 0.2f, 0);
    hud->alerts = {0.0f, 1.0f};
    const std::vector<drawn> all = frame();
    const drawn *caption = find_text(all, L"MISSILE ALERT", "Zurich20", {623, 235}, 0.5f);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->tint(), gui::color_red);
    const std::vector<drawn> pointers = images(all, 170);
    ASSERT_EQ(pointers.size(), 2u);
    // The camera is not turned: a0 = 0.77 - (0 + yaw + pi).
    const float a0 = 0.77f - (0.2f + std::numbers::pi_v<float>);
    // Pointers are compared by index because they are drawn in the order of the alerts. With a0 =
    // -2.5716 the second one is expected at -1.5716.
    for (size_t i = 0; i < 2; ++i) {
        expect_near(pointers[i].offset(), {683, 384}, "pointer");
        EXPECT_EQ(pointers[i].tint(), gui::color_red);
        expect_angle(pointers[i].angle(), hud->alerts[i] + a0, "pointer " + std::to_string(i));
    }

    hud->alerts.clear();
    const std::vector<drawn> calm = frame();
    EXPECT_TRUE(images(calm, 170).empty());
    EXPECT_EQ(find_text(calm, L"MISSILE ALERT", "Zurich20", {623, 235}, 0.5f), nullptr);
}

TEST_F(hud_draw, the_weapon_mode_picks_the_picture_and_gauge)
{
    hud->weapon_name = L"MSL";
    hud->ammo = 35;
    // The aircraft layout has a texture of its own, so images() would not find these layers;
    // images_of is called with this handle instead.
    const int texture = hud->aircraft.textures.at(0).get_handle();
    const struct {
        int mode;
        int picture, gauge;
    } modes[] = {{0, 401, 406}, {1, 402, 407}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        hud->weapon_mode = m.mode;
        const std::vector<drawn> all = frame();
        for (const int id : {401, 402, 406, 407}) {
            const std::vector<drawn> found = images_of(all, texture, id);
            const bool wanted = id == m.picture || id == m.gauge;
            // Checks all four layers in both modes, so a picture or gauge of the other mode that
            // is left on screen fails as well.
            ASSERT_EQ(found.size(), wanted ? 1u : 0u) << id;
            if (wanted) {
                expect_near(found[0].offset(), {1256, 708}, std::to_string(id));
                EXPECT_EQ(found[0].tint(), gui::color_green);
            }
        }
        EXPECT_NE(find_text(all, L"MSL", "NowGE20", {1176, 648}, 0.5f), nullptr);
        // "35": two glyphs of 20, right-aligned to 1221.
        EXPECT_NE(find_text(all, L"35", "ZurichXCnBT52", {1181, 665}, 0.5f), nullptr);
    }
}

TEST_F(hud_draw, zones_draw_an_icon_where_they_land_on_screen_or_their_mesh)
{
    hud->add_zone(vec3(0, 0, -500), 100, false, nullptr);
    ASSERT_EQ(hud->zones.size(), 1u);
    // These zones are added directly with the icon flag set and an empty mesh, while add_zone
    // above made one that draws its mesh.
    hud->zones.push_back({vec3(0, 0, -1000), gui::color_mesh(), true}); // straight ahead: the centre
    // A point behind the camera on the view axis also divides out to the screen's centre, so a
    // missing test of its depth would show up as a second icon there.
    hud->zones.push_back({vec3(0, 0, 1000), gui::color_mesh(), true});  // behind: nothing
    const std::vector<drawn> all = frame();
    const std::vector<drawn> icons = images(all, 173);
    ASSERT_EQ(icons.size(), 1u);
    expect_near(icons[0].offset(), {683, 384}, "icon");
    EXPECT_EQ(icons[0].tint(), gui::color_green);

    const int mesh_buffer = hud->zones[0].mesh.vbo->buffer.vertex_buffer;
    int mesh_draws = 0;
    // The mesh is drawn with another program and is not in `all`, so it is looked for in the raw
    // calls of the same frame by its vertex buffer.
    for (const test_support::render_call &call : api.calls)
        mesh_draws += call.name == "draw" && call.state.vertex_buffer == mesh_buffer;
    EXPECT_EQ(mesh_draws, 1);
}

TEST_F(hud_draw, score_lines_keep_their_rows_and_team_scores_flank_the_top_centre)
{
    // A place of -1 hides a line but keeps its row: rows are 20 apart from y = 5, so the third
    // entry is at 45 and the row at 25 stays empty.
    hud->scoreboard = {{1, L"Ace", L"10"}, {-1, L"Hidden", L"99"}, {3, L"Bob", L"7"}};
    hud->set_team_scores(12, 3);
    const std::vector<drawn> all = frame();
    const struct {
        std::wstring text;
        const char *font;
        vec2 at;
        vec4 tint;
    } expected[] = {
        {L" 1", "Zurich14", {10, 5}, gui::color_green},   {L"Ace", "Zurich14", {40, 5}, gui::color_green},
        {L"10", "Zurich14", {226, 5}, gui::color_green},  {L" 3", "Zurich14", {10, 45}, gui::color_green},
        {L"Bob", "Zurich14", {40, 45}, gui::color_green}, {L"7", "Zurich14", {233, 45}, gui::color_green},
        {L"12", "ZurichXCnBT52", {613, 0}, gui::color_blue}, {L"3", "ZurichXCnBT52", {713, 0}, gui::color_red},
    };
    for (const auto &e : expected) {
        const drawn *d = find_text(all, e.text, e.font, e.at, 0.5f);
        ASSERT_NE(d, nullptr) << std::string(e.text.begin(), e.text.end());
        EXPECT_EQ(d->tint(), e.tint);
    }
    // The reach of 200 around the empty row covers the whole board, so the hidden entry would be
    // found even if it had been moved to another row.
    for (const wchar_t *hidden : {L"Hidden", L"99"})
        EXPECT_EQ(find_text(all, hidden, "Zurich14", {120, 25}, 200), nullptr);

    hud->show_team_scores = false;
    EXPECT_EQ(find_text(frame(), L"12", "ZurichXCnBT52", {613, 0}, 0.5f), nullptr);
}

} // namespace
