// Decodes a 60-second 44.1 kHz stereo HCA stream block by block on one thread, as the sound
// world streams music. The "x_realtime" counter is seconds of sound decoded per second of
// time: the goal is 500 or more. The blocks are random but well formed (delta-coded scale
// factors falling over the spectrum, random codes filling 1 KiB blocks, about 350 kbit/s).

#include "sound/file.h"
#include "tests/sound/hca_stream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t sample_rate = 44100;
constexpr double seconds = 60.0;
constexpr uint32_t blocks = uint32_t(seconds * sample_rate / 1024) + 1;

const std::string &stream_bytes()
{
    static const std::string bytes = [] {
        std::mt19937 random(2024);
        std::string data;
        for (uint32_t k = 0; k < blocks; ++k)
            data += hca_test::random_block(random, 2, 128, 0x400);
        return hca_test::stream(hca_test::fmt(2, sample_rate, blocks) + hca_test::dec(0x400, 127), data);
    }();
    return bytes;
}

void hca_decode_60s_stereo(benchmark::State &state)
{
    sound::file bank;
    const std::string &bytes = stream_bytes();
    if (!bank.load(bytes.data(), bytes.size())) {
        state.SkipWithError("the stream did not load");
        return;
    }
    std::vector<int16_t> pcm(bank.get_buf_size() / 2);
    int64_t checksum = 0;
    for (auto _ : state) {
        sound::file playing(bank); // a fresh playback each time
        for (uint32_t k = 0; k < blocks; ++k) {
            playing.decode_block(pcm.data(), k, false);
            checksum += pcm[k % pcm.size()];
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.counters["x_realtime"] = benchmark::Counter(blocks * 1024.0 / sample_rate * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(hca_decode_60s_stereo)->Unit(benchmark::kMillisecond);

} // namespace
