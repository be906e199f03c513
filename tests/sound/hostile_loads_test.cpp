// A sound bank whose tables claim a million rows through constant columns, which take no
// bytes per row: the bank finishes holding no more than its budget allows for the bytes it
// was given (table cells honestly expand by their own factor).

#include "containers/utf_table.h"
#include "engine/memory/load_budget.h"
#include "sound/pack.h"
#include "tests/fixtures/acb_writer.h"
#include "tests/fixtures/utf_table_writer.h"
#include "tests/sound/bank_fixture.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fixtures::utf_table_writer;
using fixtures::utf_value;

TEST(hostile_sound_bank, constant_columns_of_a_million_rows_load_within_the_budget)
{
    const std::string reference("\0\1\0\0", 4); // waveform 0
    utf_table_writer top("Header");
    top.constant("AwbFile", utf_value::data(fixtures::awb_bytes({sound_test::silent_hca(22050)})))
        .constant("WaveformTable", utf_value::data(utf_table_writer("Waveforms").constant("Id", utf_value::u16(0)).rows(1 << 20).bytes()))
        .constant("CueNameTable", utf_value::data(utf_table_writer("Names")
                                                      .constant("CueName", utf_value::str("cue"))
                                                      .constant("CueIndex", utf_value::u16(0))
                                                      .rows(1 << 19)
                                                      .bytes()))
        .constant("CueTable", utf_value::data(utf_table_writer("Cues")
                                                  .constant("CueId", utf_value::u32(0))
                                                  .constant("ReferenceIndex", utf_value::u16(0))
                                                  .rows(1 << 19)
                                                  .bytes()))
        .constant("SynthTable", utf_value::data(utf_table_writer("Synths")
                                                    .constant("ReferenceItems", utf_value::data(reference))
                                                    .rows(1 << 20)
                                                    .bytes()))
        .rows(1);
    const std::string bytes = top.bytes();

    sound_test::provider_scope scope;
    scope.files.add("sound/hostile.acb", bytes);
    test_support::capture_log log;
    sound::pack pack;
    test_support::alloc_meter meter;
    pack.load("sound/hostile.acb");
    const uint64_t peak = meter.peak();
    EXPECT_LE(peak, bytes.size() * utf_table::cell_factor + zuk_memory::load_budget::allowance) << bytes.size();
    EXPECT_TRUE(log.contains("sound/hostile.acb: the load reached its budget")) << log.text();
}

} // namespace
