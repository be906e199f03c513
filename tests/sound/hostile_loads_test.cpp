// A sound bank whose tables claim a million rows through constant columns, which take no
// bytes per row, a bank whose rows all name one large stream, and a bank whose one sound is
// thousands of the smallest blocks: the bank holds no more than its load allows for the bytes
// it was given (table cells and decoded sound honestly expand by their own factors).

#include "containers/utf_table.h"
#include "engine/memory/load_budget.h"
#include "sound/file.h"
#include "sound/pack.h"
#include "tests/fixtures/acb_writer.h"
#include "tests/fixtures/utf_table_writer.h"
#include "tests/sound/bank_fixture.h"
#include "tests/sound/hca_stream.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using fixtures::utf_table_writer;
using fixtures::utf_value;

// A bank of one cue, "cue", whose waveform rows all name one stream.
std::string one_stream_bank(const std::string &stream, size_t rows = 1)
{
    fixtures::acb_bank bank;
    bank.waveforms = {stream};
    bank.waveform_ids.assign(rows, 0);
    bank.cue_names = {{"cue", 0}};
    bank.cue_references = {0};
    bank.synths = {{{1, 0}}};
    return fixtures::acb_bytes(bank);
}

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
    // The in-memory provider hands out a copy of the file and its record.
    EXPECT_LE(peak, bytes.size() * (utf_table::cell_factor + 1) + zuk_memory::load_budget::allowance + 4096) << bytes.size();
}

// Every cue named by one constant name cell of half the bank's bytes, through a per-row
// index of two bytes a cue: the cues share the name's one text.
TEST(hostile_sound_bank, cues_named_by_one_constant_cell_share_its_text)
{
    for (const size_t name_bytes : {26u << 10, 51u << 10}) {
        SCOPED_TRACE(name_bytes);
        const size_t cues = name_bytes / 2;
        std::vector<utf_value> indices;
        for (size_t k = 0; k < cues; ++k)
            indices.push_back(utf_value::u16(static_cast<uint16_t>(k)));
        const std::string name(name_bytes, 'n');
        utf_table_writer top("Header");
        top.constant("AwbFile", utf_value::data(fixtures::awb_bytes({sound_test::silent_hca(22050)})))
            .constant("WaveformTable", utf_value::data(utf_table_writer("Waveforms").constant("Id", utf_value::u16(0)).rows(1).bytes()))
            .constant("CueNameTable", utf_value::data(utf_table_writer("Names")
                                                          .constant("CueName", utf_value::str(name))
                                                          .per_row("CueIndex", indices)
                                                          .bytes()))
            .constant("CueTable", utf_value::data(utf_table_writer("Cues")
                                                      .constant("CueId", utf_value::u32(0))
                                                      .constant("ReferenceIndex", utf_value::u16(0))
                                                      .rows(static_cast<uint32_t>(cues))
                                                      .bytes()))
            .constant("SynthTable", utf_value::data(utf_table_writer("Synths")
                                                        .constant("ReferenceItems", utf_value::data(std::string("\0\1\0\0", 4)))
                                                        .rows(1)
                                                        .bytes()))
            .rows(1);
        const std::string bytes = top.bytes();

        sound_test::provider_scope scope;
        scope.files.add("sound/names.acb", bytes);
        test_support::capture_log log;
        sound::pack pack;
        test_support::alloc_meter meter;
        ASSERT_TRUE(pack.load("sound/names.acb"));
        const uint64_t peak = meter.peak();
        EXPECT_LE(peak, bytes.size() * (utf_table::cell_factor + 1) + zuk_memory::load_budget::allowance) << bytes.size();
        EXPECT_FALSE(log.contains("the load reached")) << log.text();
        ASSERT_EQ(pack.cues.size(), cues);
        EXPECT_EQ(pack.cues.front().name, name);
        EXPECT_EQ(pack.cues.back().name, name);
        EXPECT_EQ(&pack.cues.front().name.str(), &pack.cues.back().name.str()) << "one text for every cue";
        EXPECT_TRUE(pack.has(name.c_str()));
    }
}

TEST(hostile_sound_bank, rows_naming_one_large_waveform_share_it)
{
    // 2000 rows of one 64 KB stream: read once, shared by every row.
    const std::string bytes = one_stream_bank(
        hca_test::stream(hca_test::fmt(1, 44100, 128) + hca_test::dec(0x200, 0), std::string(128 * 0x200, '\0')), 2000);

    sound_test::provider_scope scope;
    scope.files.add("sound/hostile.acb", bytes);
    test_support::capture_log log;
    sound::pack pack;
    test_support::alloc_meter meter;
    ASSERT_TRUE(pack.load("sound/hostile.acb"));
    const uint64_t peak = meter.peak();
    // The bank's bytes, its table's cells and a file slot per row, within the default factor
    // of its bytes; 2000 copies of the stream would be 128 MB.
    EXPECT_LE(peak, zuk_memory::load_budget::default_factor * bytes.size()) << bytes.size();
    EXPECT_FALSE(log.contains("the load reached")) << log.text();
    ASSERT_EQ(pack.files.size(), 2000u);
    EXPECT_FALSE(pack.files.back().empty());
}

// Caching a stream decodes every block to 1024 frames, however few bytes the block has: the
// stream's decode is a load at its own factor, which pays for the decoded sound held twice
// (the decode and the output's copy, as an OpenAL buffer keeps one) at any length.
struct tiny_blocks_case {
    const char *what;
    int output_channels;
    uint32_t blocks;
};

constexpr uint64_t stereo_block_pcm = 2 * sound::file::block_frames * sizeof(int16_t);

TEST(hostile_sound_bank, a_sound_of_many_tiny_blocks_caches_within_the_budget)
{
    const tiny_blocks_case cases[] = {
        {"stereo within the allowance", 2, 1000},
        {"stereo past what the allowance alone pays for", 2, 6145},
        {"the same stream with one channel", 1, 6145},
    };
    for (const tiny_blocks_case &c : cases) {
        // Blocks without their sync word repeat the previous samples: they cost what whole
        // decodes cost in memory, in a fraction of the time.
        const std::string bytes = one_stream_bank(hca_test::stream(
            hca_test::fmt(2, 44100, c.blocks) + hca_test::dec(4, 127), std::string(4 * size_t(c.blocks), '\0')));

        sound_test::provider_scope scope;
        scope.files.add("sound/hostile.acb", bytes);
        test_support::capture_log log;
        sound::pack pack;
        ASSERT_TRUE(pack.load("sound/hostile.acb")) << c.what;
        sound::file played(pack.get("cue", 0));
        ASSERT_FALSE(played.empty()) << c.what;
        played.set_output_channels(c.output_channels);

        // The output keeps its own copy of the decoded sound, as an OpenAL buffer does.
        std::string output;
        test_support::alloc_meter meter;
        const bool cached = played.cache(
            [&](const void *pcm, unsigned size) {
                output.assign(static_cast<const char *>(pcm), size);
                return 1u;
            },
            nullptr);
        const uint64_t peak = meter.peak();
        EXPECT_TRUE(cached) << c.what;
        EXPECT_EQ(output.size(), c.blocks * sound::file::block_frames * 2 * size_t(c.output_channels)) << c.what;
        EXPECT_LE(peak, 4 * uint64_t(c.blocks) * sound::file::cache_factor + zuk_memory::load_budget::allowance)
            << c.what;
        EXPECT_GE(peak, uint64_t(c.blocks) * stereo_block_pcm * size_t(c.output_channels) / 2) << c.what;
        EXPECT_FALSE(log.contains("the load reached")) << c.what << log.text();
    }
}

} // namespace
