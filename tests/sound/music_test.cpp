#include "sound/music.h"

#include "tests/fixtures/acb_writer.h"
#include "tests/fixtures/cpk_writer.h"
#include "tests/sound/bank_fixture.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

using fixtures::acb_bank;
using sound_test::not_hca;
using sound_test::provider_scope;
using sound_test::silent_hca;

namespace {

constexpr const char *archive_name = "target/DATA10.PAC";

// Waveform rows map to bank entries 2, 0, 1 and 3; "battle" plays row 0 (entry 2, 32000 Hz).
acb_bank music_bank()
{
    acb_bank bank;
    bank.waveforms = {silent_hca(11025), silent_hca(22050, 2), silent_hca(32000), not_hca()};
    bank.waveform_ids = {2, 0, 1, 3, 7};
    bank.cue_names = {{"battle", 0}, {"menu", 1}, {"silence", 2}, {"broken", 3}, {"lost", 4},
                      {"beyond", 5}, {"menu", 6}};
    bank.cue_references = {0, 1, 2, 3, 4, 5, 6};
    bank.synths = {{{1, 0}, {1, 1}}, {{1, 2}}, {{3, 0}}, {{1, 3}}, {{1, 4}}, {{1, 9}}, {{1, 0}}};
    return bank;
}

// Each test starts with no music cues read.
class music : public ::testing::Test {
protected:
    void SetUp() override { sound::reset_music_cues(); }
    void TearDown() override { sound::reset_music_cues(); }

    provider_scope scope;
};

} // namespace

TEST_F(music, loads_the_first_waveform_of_the_cue)
{
    scope.files.add(archive_name, fixtures::music_archive_bytes(music_bank()));
    const struct {
        const char *cue;
        int rate; // 0: nothing loads
        bool stereo;
    } cases[] = {
        {"battle", 32000, false},
        {"menu", 22050, true},   // the first of two cues of that name
        {"silence", 0, false},   // no waveform reference, only another type
        {"broken", 0, false},    // the waveform does not decode
        {"lost", 0, false},      // the row names an entry the waveform bank lacks
        {"beyond", 0, false},    // the waveform row is past the waveform table
        {"Battle", 0, false},
        {"nothing", 0, false},
        {"", 0, false},
        {nullptr, 0, false},
    };
    const std::string before = silent_hca(8000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cue ? c.cue : "(null)");
        sound::file out;
        ASSERT_TRUE(out.load(before.data(), before.size()));
        EXPECT_EQ(sound::load_music(c.cue, out), c.rate != 0);
        EXPECT_EQ(out.get_freq(), c.rate ? c.rate : 8000) << "a failed load leaves the file as it was";
        EXPECT_EQ(out.is_stereo(), c.stereo);
    }

    sound::file track;
    ASSERT_TRUE(sound::load_music("battle", track));
    std::vector<int16_t> pcm(track.get_buf_size() / 2, 1);
    EXPECT_EQ(track.decode_block(pcm.data(), 0, true), 2048);
    EXPECT_EQ(pcm, std::vector<int16_t>(1024, 0)) << "the waveform is silence";
}

TEST_F(music, an_empty_name_opens_nothing)
{
    scope.files.add(archive_name, fixtures::music_archive_bytes(music_bank()));
    sound::file out;
    EXPECT_FALSE(sound::load_music("", out));
    EXPECT_EQ(scope.files.get_access_count(), 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(music, a_missing_archive_says_so)
{
    test_support::capture_log log;
    sound::file out;
    EXPECT_FALSE(sound::load_music("battle", out));
    EXPECT_TRUE(log.contains("unable to open cpk file target/DATA10.PAC\n")) << log.text();
    EXPECT_TRUE(out.empty());
}

TEST_F(music, an_archive_without_cue_tables_plays_nothing_until_one_has_them)
{
    const acb_bank bank = music_bank();
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"a single entry", fixtures::cpk_writer().add(0, fixtures::awb_bytes(bank.waveforms)).bytes()},
        {"no entry", fixtures::cpk_writer().bytes()},
        {"an entry 1 that is no table", fixtures::cpk_writer()
                                            .add(0, fixtures::awb_bytes(bank.waveforms))
                                            .add(1, "not a table")
                                            .bytes()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sound::reset_music_cues();
        scope.files.add(archive_name, c.bytes);
        sound::file out;
        EXPECT_FALSE(sound::load_music("battle", out));
        EXPECT_TRUE(out.empty());
        // The cue list stayed empty, so a usable archive is read on the next call.
        scope.files.add(archive_name, fixtures::music_archive_bytes(bank));
        EXPECT_TRUE(sound::load_music("battle", out));
        EXPECT_EQ(out.get_freq(), 32000);
    }
}

TEST_F(music, the_same_name_twice_loads_the_track_afresh_from_cues_read_once)
{
    scope.files.add(archive_name, fixtures::music_archive_bytes(music_bank()));
    sound::file first, second;
    ASSERT_TRUE(sound::load_music("battle", first));

    // The archive is opened anew on every call, but its cue tables are not read again:
    // here they would name entry 1 (11025 Hz) "battle".
    acb_bank renamed = music_bank();
    renamed.waveform_ids = {0, 0, 0, 0, 0};
    scope.files.add(archive_name, fixtures::music_archive_bytes(renamed));
    const int opened = scope.files.get_access_count();
    ASSERT_TRUE(sound::load_music("battle", second));
    EXPECT_EQ(scope.files.get_access_count(), opened + 1);
    EXPECT_EQ(second.get_freq(), 32000) << "the cue list of the first call holds";
    EXPECT_NE(first.data, second.data) << "each call decodes its own copy of the waveform";

    sound::reset_music_cues();
    ASSERT_TRUE(sound::load_music("battle", second));
    EXPECT_EQ(second.get_freq(), 11025);
}
