#include "sound/pack.h"

#include "tests/fixtures/acb_writer.h"
#include "tests/sound/bank_fixture.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

using fixtures::acb_bank;
using fixtures::acb_reference;
using sound_test::not_hca;
using sound_test::provider_scope;
using sound_test::silent_hca;

namespace {

constexpr acb_reference wave(uint16_t index) { return {1, index}; }
constexpr acb_reference synth(uint16_t index) { return {2, index}; }

// Three waveforms at 11025, 22050 and 32000 Hz; cue "b" is record 0 and "a" record 1, so
// names and records are not in the same order.
acb_bank three_waveforms()
{
    acb_bank bank;
    bank.waveforms = {silent_hca(11025), silent_hca(22050), silent_hca(32000)};
    bank.cue_names = {{"b", 0}, {"a", 1}};
    bank.cue_references = {0, 1};
    bank.synths = {{wave(2)}, {wave(0), wave(1)}};
    return bank;
}

struct loaded_pack {
    provider_scope scope;
    sound::pack pack;
    bool ok = false;
};

void load(loaded_pack &p, const acb_bank &bank)
{
    p.scope.files.add("sound/x.acb", fixtures::acb_bytes(bank));
    p.ok = p.pack.load("sound/x.acb");
}

std::vector<uint16_t> waveforms_of(const acb_bank &bank, size_t cue)
{
    loaded_pack p;
    load(p, bank);
    EXPECT_TRUE(p.ok);
    return cue < p.pack.cues.size() ? p.pack.cues[cue].waveforms : std::vector<uint16_t>{99};
}

} // namespace

TEST(sound_pack, finds_cues_by_name_and_variant)
{
    loaded_pack p;
    load(p, three_waveforms());
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.pack.files.size(), 3u);
    ASSERT_EQ(p.pack.cues.size(), 2u);
    EXPECT_EQ(p.pack.cues[0].name, "b");
    EXPECT_EQ(p.pack.cues[1].name, "a");

    const struct {
        const char *name;
        int variant;
        int rate; // 0: the empty file
    } cases[] = {
        {"a", 0, 11025}, {"a", 1, 22050}, {"b", 0, 32000},
        {"a", 2, 0},     // variant equal to the waveform count
        {"a", -1, 0},    {"c", 0, 0}, {"", 0, 0}, {"A", 0, 0}, {"a ", 0, 0}, {nullptr, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " " + std::to_string(c.variant));
        sound::file &f = p.pack.get(c.name, c.variant);
        EXPECT_EQ(f.get_freq(), c.rate);
        EXPECT_EQ(f.empty(), c.rate == 0);
        if (c.rate) {
            EXPECT_EQ(&f, &p.pack.files[c.variant + (c.name[0] == 'b' ? 2 : 0)]) << "the pack's own file";
        }
    }
    EXPECT_TRUE(p.pack.has("a"));
    EXPECT_TRUE(p.pack.has("b"));
    EXPECT_FALSE(p.pack.has("c"));
    EXPECT_FALSE(p.pack.has("ab"));
    EXPECT_FALSE(p.pack.has(nullptr));
}

TEST(sound_pack, a_miss_returns_the_shared_empty_file_emptied_again)
{
    loaded_pack p;
    load(p, three_waveforms());
    sound::file &miss = p.pack.get("missing", 0);
    miss = p.pack.get("a", 0); // a caller that wrote into it
    ASSERT_FALSE(miss.empty());
    sound::file &again = p.pack.get("a", 7);
    EXPECT_EQ(&again, &miss);
    EXPECT_TRUE(again.empty());
}

TEST(sound_pack, synth_references_expand_in_place)
{
    acb_bank bank = three_waveforms();
    bank.cue_names = {{"cue", 0}};
    bank.cue_references = {0};
    const struct {
        const char *what;
        std::vector<std::vector<acb_reference>> synths;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"nested rows at the place of their reference",
         {{wave(0), synth(1), wave(2)}, {wave(1), synth(2), wave(1)}, {wave(7), wave(0)}},
         {0, 1, 7, 0, 1, 2}},
        {"other reference types add nothing",
         {{{3, 1}, wave(2), {0, 1}, {0xffff, 0}, {4, 0}, wave(1)}},
         {2, 1}},
        {"a row used twice expands twice", {{synth(1), synth(1)}, {wave(2)}}, {2, 2}},
        {"a reference past the synth table adds nothing", {{wave(1), synth(9), wave(0)}}, {1, 0}},
        {"an empty row adds nothing", {{}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bank.synths = c.synths;
        EXPECT_EQ(waveforms_of(bank, 0), c.expected);
    }
}

TEST(sound_pack, bounds_cycles_deep_nesting_and_fan_out)
{
    // A chain of rows, each naming its own waveform and then the next row.
    std::vector<std::vector<acb_reference>> chain;
    for (uint16_t i = 0; i < 40; ++i)
        chain.push_back({wave(i), synth(static_cast<uint16_t>(i + 1))});
    std::vector<uint16_t> chain_head;
    for (uint16_t i = 0; i < sound::max_synth_depth; ++i)
        chain_head.push_back(i);

    // Every row names the next one 64 times: 64^depth paths if nothing stopped the walk.
    std::vector<std::vector<acb_reference>> fan(20);
    for (uint16_t i = 0; i < 20; ++i)
        fan[i].assign(64, synth(static_cast<uint16_t>(i + 1)));
    fan.push_back({wave(1)});

    const std::vector<acb_reference> many_waves(sound::max_cue_waveforms + 50, wave(2));

    const struct {
        const char *what;
        std::vector<std::vector<acb_reference>> synths;
        std::vector<uint16_t> expected; // empty: only the size is checked
        size_t size;
    } cases[] = {
        {"a row that names itself", {{wave(0), synth(0), wave(1)}}, {0, 1}, 2},
        {"two rows that name each other", {{wave(0), synth(1)}, {wave(1), synth(0), wave(2)}}, {0, 1, 2}, 3},
        {"a chain deeper than the limit", chain, chain_head, chain_head.size()},
        {"waveforms beyond the cap", {many_waves}, {}, sound::max_cue_waveforms},
        {"references fanning out", fan, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        acb_bank bank = three_waveforms();
        bank.cue_names = {{"cue", 0}, {"after", 1}};
        bank.cue_references = {0, static_cast<uint32_t>(c.synths.size())};
        bank.synths = c.synths;
        bank.synths.push_back({wave(1)}); // the next cue still gets its own waveform
        test_support::capture_log log;
        loaded_pack p;
        load(p, bank);
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.pack.cues.size(), 2u);
        if (!c.expected.empty()) {
            EXPECT_EQ(p.pack.cues[0].waveforms, c.expected);
        }
        if (c.size) {
            EXPECT_EQ(p.pack.cues[0].waveforms.size(), c.size);
        }
        EXPECT_LE(p.pack.cues[0].waveforms.size(), sound::max_cue_waveforms);
        EXPECT_EQ(p.pack.cues[1].waveforms, std::vector<uint16_t>{1});
        EXPECT_TRUE(log.contains("cut short")) << log.text();
    }
}

TEST(sound_pack, the_walks_of_one_bank_share_a_bound)
{
    // Each fanning cue reads its whole allowance of references and finds no waveform. With the
    // first cue's one reference and a last row of 4095 references of no kind, the bank's
    // allowance is met exactly; the cue after it collects nothing, however simple its row.
    std::vector<std::vector<acb_reference>> fan(20);
    for (uint16_t i = 0; i < 20; ++i)
        fan[i].assign(64, synth(static_cast<uint16_t>(i + 1)));
    fan.push_back({wave(1)});
    fan.push_back(std::vector<acb_reference>(sound::max_cue_references - 1, acb_reference{3, 0}));
    const size_t spending = sound::max_bank_references / sound::max_cue_references;
    acb_bank bank = three_waveforms();
    bank.synths = fan;
    bank.cue_references = {20};
    bank.cue_references.insert(bank.cue_references.end(), spending - 1, 0);
    bank.cue_references.push_back(21);
    bank.cue_references.push_back(20);
    bank.cue_names = {{"simple", 0}, {"late", static_cast<uint32_t>(spending + 1)}};
    loaded_pack p;
    load(p, bank);
    ASSERT_EQ(p.pack.cues.size(), spending + 2);
    EXPECT_EQ(p.pack.get("simple", 0).get_freq(), 22050);
    EXPECT_TRUE(p.pack.cues[spending].waveforms.empty());
    EXPECT_TRUE(p.pack.has("late"));
    EXPECT_TRUE(p.pack.get("late", 0).empty());
}

TEST(sound_pack, collect_waveforms_counts_the_references_it_reads)
{
    // Rows written by hand: 4-byte big-endian references, a stray tail byte ignored.
    utf_table::column items;
    items.values.resize(2);
    items.values[0].data = {0, 1, 0, 5, 0, 2, 0, 1, 0, 3, 0, 0, 0xee};
    items.values[1].data = {0, 1, 0x12, 0x34};
    std::vector<uint16_t> waveforms{9};
    EXPECT_EQ(sound::collect_waveforms(0, items, waveforms), 4u);
    EXPECT_EQ(waveforms, (std::vector<uint16_t>{9, 5, 0x1234}));
    EXPECT_EQ(sound::collect_waveforms(2, items, waveforms), 0u);
    EXPECT_EQ(waveforms.size(), 3u);
}

TEST(sound_pack, name_rows_that_point_nowhere_rename_nothing)
{
    acb_bank bank = three_waveforms();
    bank.cue_references = {0, 1, 1};
    bank.synths = {{wave(0)}, {wave(1)}};
    const struct {
        const char *what;
        std::vector<std::pair<std::string, uint32_t>> names;
        std::vector<std::string> expected;
    } cases[] = {
        {"each row names its record", {{"x", 2}, {"y", 0}, {"z", 1}}, {"y", "z", "x"}},
        {"an index past the cue list", {{"x", 0}, {"y", 3}, {"z", 0xffff}}, {"x", "", ""}},
        {"fewer name rows than cues", {{"x", 1}}, {"", "x", ""}},
        {"more name rows than cues: the extra rows are not read", {{"x", 0}, {"y", 1}, {"z", 2}, {"w", 0}},
         {"x", "y", "z"}},
        {"a later row renames a record again", {{"x", 1}, {"y", 1}}, {"", "y", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bank.cue_names = c.names;
        loaded_pack p;
        load(p, bank);
        ASSERT_EQ(p.pack.cues.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(p.pack.cues[i].name, c.expected[i]) << "cue " << i;
        EXPECT_EQ(p.pack.cues[2].waveforms, std::vector<uint16_t>{1});
    }
}

TEST(sound_pack, two_cues_of_one_name_the_first_wins)
{
    acb_bank bank = three_waveforms();
    bank.cue_names = {{"twin", 1}, {"twin", 0}};
    loaded_pack p;
    load(p, bank);
    // Record 0 is the first cue in the list whichever name row came first.
    EXPECT_EQ(p.pack.get("twin", 0).get_freq(), 32000);
    EXPECT_TRUE(p.pack.get("twin", 1).empty());
}

TEST(sound_pack, a_waveform_that_does_not_load_keeps_its_slot)
{
    acb_bank bank;
    bank.waveforms = {silent_hca(11025), not_hca(), silent_hca(32000), silent_hca(44100)};
    bank.waveform_ids = {0, 1, 2, 9, 3}; // row 3 names an entry the bank lacks
    bank.cue_names = {{"first", 0}, {"second", 1}, {"third", 2}, {"fourth", 3}, {"fifth", 4}};
    bank.cue_references = {0, 1, 2, 3, 4};
    bank.synths = {{wave(0)}, {wave(1)}, {wave(2)}, {wave(3)}, {wave(4)}};
    test_support::capture_log log;
    loaded_pack p;
    load(p, bank);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.pack.files.size(), 5u);
    EXPECT_EQ(p.pack.get("first", 0).get_freq(), 11025);
    EXPECT_TRUE(p.pack.get("second", 0).empty());
    EXPECT_EQ(p.pack.get("third", 0).get_freq(), 32000);
    EXPECT_TRUE(p.pack.get("fourth", 0).empty());
    EXPECT_EQ(p.pack.get("fifth", 0).get_freq(), 44100);
    EXPECT_TRUE(log.contains("sound/x.acb: 2 waveforms do not load")) << log.text();
}

TEST(sound_pack, waveform_rows_map_to_bank_entries_by_id)
{
    acb_bank bank;
    bank.waveforms = {silent_hca(11025, 2), silent_hca(22050, 2), silent_hca(32000, 2)};
    bank.waveform_ids = {2, 2, 0};
    bank.cue_names = {{"a", 0}};
    bank.cue_references = {0};
    bank.synths = {{wave(0), wave(1), wave(2)}};
    loaded_pack p;
    load(p, bank);
    ASSERT_EQ(p.pack.files.size(), 3u);
    const int rates[] = {32000, 32000, 11025};
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(p.pack.get("a", v).get_freq(), rates[v]) << v;
    // Rows that share an entry are separate files: forcing one to mono leaves the other.
    p.pack.files[0].set_output_channels(1);
    EXPECT_EQ(p.pack.files[0].get_buf_size(), 2048u);
    EXPECT_EQ(p.pack.files[1].get_buf_size(), 4096u);
}

TEST(sound_pack, a_bank_without_a_waveform_bank_changes_nothing)
{
    acb_bank no_awb = three_waveforms();
    no_awb.with_awb = false;
    std::string not_cpk = fixtures::acb_bytes(three_waveforms());
    const size_t magic = not_cpk.find("CPK ");
    ASSERT_NE(magic, std::string::npos);
    not_cpk[magic] = 'X';

    const struct {
        const char *what;
        const char *name;
        std::string bytes;
    } cases[] = {
        {"a missing resource", "sound/missing.acb", {}},
        {"no \"AwbFile\"", "sound/bad.acb", fixtures::acb_bytes(no_awb)},
        {"an \"AwbFile\" that is no CPK archive", "sound/bad.acb", not_cpk},
        {"no table at all", "sound/bad.acb", "@UTF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        loaded_pack p;
        load(p, three_waveforms());
        ASSERT_TRUE(p.ok);
        if (!c.bytes.empty())
            p.scope.files.add(c.name, c.bytes);
        test_support::capture_log log;
        EXPECT_FALSE(p.pack.load(c.name));
        EXPECT_TRUE(log.contains(std::string("sound bank ") + c.name + " has no waveform bank")) << log.text();
        EXPECT_EQ(p.pack.files.size(), 3u);
        ASSERT_EQ(p.pack.cues.size(), 2u);
        EXPECT_EQ(p.pack.get("a", 1).get_freq(), 22050);
    }
    sound::pack empty;
    provider_scope scope;
    EXPECT_FALSE(empty.load("sound/missing.acb"));
    EXPECT_FALSE(empty.has("a"));
    EXPECT_TRUE(empty.get("a", 0).empty());
}
