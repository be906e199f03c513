#pragma once
// What the bank and music tests share: an in-memory provider made current for a test, and
// small HCA streams told apart by their sample rates.

#include "engine/resources/resources_provider.h"
#include "sound/file.h"
#include "tests/fixtures/hca_writer.h"
#include "tests/support/memory_provider.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sound_test {

// The provider is current while the object lives; none again afterwards.
class provider_scope {
public:
    provider_scope() { zuk_resources::set_resources_provider(&files); }
    ~provider_scope() { zuk_resources::set_resources_provider(nullptr); }
    provider_scope(const provider_scope &) = delete;
    provider_scope &operator=(const provider_scope &) = delete;

    test_support::memory_provider files;
};

// One block of silence at the given rate: banks in these tests tell waveforms by rate.
inline std::string silent_hca(uint32_t rate, int channels = 1)
{
    fixtures::hca_options options;
    options.sample_rate = rate;
    options.channels = channels;
    return fixtures::hca_encode(std::vector<int16_t>(sound::file::block_frames * channels), options);
}

// Bytes that no HCA reader accepts.
inline std::string not_hca() { return std::string("not a sound, only some bytes", 28); }

} // namespace sound_test
