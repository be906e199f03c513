// Fonts and layouts whose bytes are named many times over: folder items sharing one chunk,
// font offsets sharing one glyph table, shared texture tables and unknown chunks. Each load
// finishes holding no more than its budget allows for the bytes it was given.

#include "engine/memory/load_budget.h"
#include "renderer/gui/fonts.h"
#include "renderer/gui/lar.h"
#include "tests/fixtures/acf_writer.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/lar_writer.h"
#include "tests/renderer/gui/ui_layer_test.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// An ACF chunk of `fonts` font offsets that all name one record of `glyphs` glyphs, or with
// `step`, records that many bytes apart, whose glyph tables overlap.
std::string shared_font_chunk(unsigned fonts, unsigned glyphs, unsigned step = 0)
{
    fixtures::acf_font font;
    font.name = "shared";
    for (unsigned g = 0; g < glyphs; ++g) {
        fixtures::acf_glyph glyph;
        glyph.code = static_cast<uint16_t>(g);
        glyph.advance = 1;
        font.glyphs.push_back(glyph);
    }
    std::string chunk = fixtures::acf_chunk({font});
    // Widen the offset table to `fonts` entries in front of the record, every one naming it.
    const uint32_t record = 16 + 4 * fonts;
    std::string widened = chunk.substr(0, 16);
    widened[15] = static_cast<char>(fonts);
    for (unsigned k = 0; k < fonts; ++k)
        widened += fixtures::u32_bytes(record + k * step, false);
    return widened + chunk.substr(20);
}

// `count` items that all name chunk 0.
std::vector<uint32_t> same_item(unsigned count)
{
    return std::vector<uint32_t>(count, 0);
}

struct hostile_case {
    const char *name;
    std::function<std::string()> file;
    bool layout; // a layout, else a font set
    bool past_limit = true; // else what many items name is read once and fits
};

void PrintTo(const hostile_case &c, std::ostream *out)
{
    *out << c.name;
}

class hostile_gui_loads : public gui_test::ui_layer_test, public testing::WithParamInterface<hostile_case> {
protected:
    void TearDown() override
    {
        layout = gui::lar(); // its textures go while the back end is still current
        set.reset();
        ui_layer_test::TearDown();
    }

    gui::lar layout;
    std::unique_ptr<gui::fonts> set = std::make_unique<gui::fonts>();
};

TEST_P(hostile_gui_loads, load_within_the_budget_of_their_bytes)
{
    const std::string bytes = GetParam().file();
    files.add("hostile.fhm", bytes);
    test_support::capture_log log;
    testing::internal::CaptureStdout(); // unknown chunks are dumped there
    test_support::alloc_meter meter;
    if (GetParam().layout)
        layout.load("hostile.fhm");
    else
        set->load("hostile.fhm");
    const uint64_t peak = meter.peak();
    testing::internal::GetCapturedStdout();
    // The in-memory provider hands out a copy of the file and its record, before the load opens.
    EXPECT_LE(peak, bytes.size() * (zuk_memory::load_budget::default_factor + 1) + zuk_memory::load_budget::allowance + 4096)
        << bytes.size() << " bytes";
    EXPECT_EQ(log.contains("hostile.fhm: the load reached its limit"), GetParam().past_limit) << log.text();
}

const hostile_case cases[] = {
    {"a_thousand_items_name_one_chunk_of_255_fonts",
     [] { return fixtures::fhm_shared_items({shared_font_chunk(255, 600)}, same_item(1000)); }, false, false},
    // Read once, held once.
    {"255_fonts_name_one_table_of_40000_glyphs",
     [] { return fixtures::fhm_shared_items({shared_font_chunk(255, 40000)}, same_item(1)); }, false, false},
    {"255_fonts_read_overlapping_tables_of_40000_glyphs",
     [] { return fixtures::fhm_shared_items({shared_font_chunk(255, 40000, 24)}, same_item(1)); }, false},
    {"items_name_one_texture_table",
     [] {
         std::vector<fixtures::lar_item> items(4000);
         return fixtures::fhm_shared_items({fixtures::lar_uitx_chunk(items)}, same_item(1000));
     },
     true},
    {"items_name_one_unknown_chunk",
     [] { return fixtures::fhm_shared_items({"WHAT" + std::string(60000, 'x')}, same_item(400)); }, true},
};

INSTANTIATE_TEST_SUITE_P(cases, hostile_gui_loads, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<hostile_case> &info) { return info.param.name; });

} // namespace
