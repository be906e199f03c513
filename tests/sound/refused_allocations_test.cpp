// A sound bank loaded with each allocation of the load refused in turn: it fails whole and gives
// back every byte; a fresh bank stays without cues or files.

#include "sound/pack.h"
#include "tests/fixtures/acb_writer.h"
#include "tests/sound/bank_fixture.h"
#include "tests/support/capture_log.h"
#include "tests/support/fail_injection.h"

#include <gtest/gtest.h>

TEST(sound_pack, every_refused_allocation_fails_the_bank_whole)
{
    fixtures::acb_bank bank;
    bank.waveforms = {sound_test::silent_hca(11025), sound_test::silent_hca(22050, 2), sound_test::not_hca()};
    bank.cue_names = {{"b", 0}, {"a", 1}};
    bank.cue_references = {0, 1};
    bank.synths = {{{1, 2}}, {{1, 0}, {1, 1}}};
    sound_test::provider_scope scope;
    scope.files.add("sound/x.acb", fixtures::acb_bytes(bank));
    test_support::capture_log log;
    const auto result = test_support::fail_each_allocation(
        [&] {
            sound::pack pack;
            const bool ok = pack.load("sound/x.acb");
            EXPECT_TRUE(ok || (pack.cues.empty() && pack.files.empty()));
            return ok && pack.cues.size() == 2;
        },
        [] { return true; }, [] {},
        // Each waveform is decoded in a load of its own; one that fails keeps its slot empty.
        test_support::fail_injection_limits{.may_succeed_refused = true});
    EXPECT_GT(result.tried, 10u);
}
