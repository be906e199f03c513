// Font sets and layouts loaded with each allocation of the load refused in turn: each fails
// whole, gives back every byte, and a fresh set or layout stays empty.

#include "renderer/gui/fonts.h"
#include "renderer/gui/lar.h"
#include "tests/fixtures/acf_writer.h"
#include "tests/fixtures/lar_writer.h"
#include "tests/renderer/gui/ui_layer_test.h"
#include "tests/support/capture_log.h"
#include "tests/support/fail_injection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gui_test::container;
using gui_test::texture_chunk;

class refused_ui_load : public gui_test::ui_layer_test {
protected:
    test_support::capture_log log;
};

fixtures::acf_glyph glyph(wchar_t code, float advance)
{
    fixtures::acf_glyph g;
    g.code = static_cast<uint16_t>(code);
    g.advance = advance;
    g.w = 4;
    g.h = 4;
    return g;
}

TEST_F(refused_ui_load, a_font_set_fails_whole)
{
    fixtures::acf_font zurich;
    zurich.name = "Zurich30";
    zurich.glyphs = {glyph(L'A', 10), glyph(L'B', 11), glyph(0x0141, 12)};
    zurich.kerning = {{0x0041, 0x0042, -1.5f}};
    fixtures::acf_font ocr;
    ocr.name = "OCRB15";
    ocr.glyphs = {glyph(L'0', 8)};
    files.add("fonts.fhm", container({fixtures::acf_chunk({zurich, ocr}), texture_chunk(77)}));
    const auto result = test_support::fail_each_allocation(
        [&] {
            gui::fonts set;
            const bool ok = set.load("fonts.fhm");
            EXPECT_TRUE(ok || set.fonts.empty());
            return ok && set.fonts.size() == 2;
        },
        [] { return true; }, [&] { renderer::clear_shared_textures(); },
        // The font's texture is a load of its own that the set goes on without.
        test_support::fail_injection_limits{.may_succeed_refused = true});
    EXPECT_GT(result.tried, 10u);
}

TEST_F(refused_ui_load, a_layout_fails_whole)
{
    fixtures::lar_image gauge;
    gauge.item = 1;
    gauge.width = 30;
    gauge.height = 40;
    fixtures::lar_element image;
    image.type = 3;
    image.image = gauge;
    fixtures::lar_element lines;
    lines.type = 1;
    lines.lines = {{{1, 2}, {3, 4}}, {{5, 6}}};
    const std::vector<fixtures::lar_layer> hud = {{7, {image, lines}, false}, {9, {image}, true}};
    files.add("ui/test.lar", container({texture_chunk(1), "LAR " + std::string(12, '\0'), fixtures::lar_hud_chunk(hud),
                                        fixtures::lar_uitx_chunk({{1, 2, 3, 4, 0}, {5, 6, 7, 8, -1}})}));
    const auto result = test_support::fail_each_allocation(
        [&] {
            gui::lar layout;
            const bool ok = layout.load("ui/test.lar");
            EXPECT_TRUE(ok || (layout.layers.empty() && layout.layer_index.empty() && layout.tables.empty()));
            return ok && layout.layers.size() == 2;
        },
        [] { return true; }, [&] { renderer::clear_shared_textures(); },
        // Its textures are loads of their own that it goes on without.
        test_support::fail_injection_limits{.may_succeed_refused = true});
    EXPECT_GT(result.tried, 10u);
}

} // namespace
