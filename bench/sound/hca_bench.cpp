// Decodes a 60-second 44.1 kHz stereo HCA stream block by block on one thread, as the sound
// world streams music. The "x_realtime" counter is seconds of sound decoded per second of
// time: the goal is 500 or more. (hca_file_decode times the same decode beside another
// decoder.)

#include "bench/sound/hca_bench_stream.h"
#include "sound/file.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void hca_decode_60s_stereo(benchmark::State &state)
{
    static const std::string bytes = hca_bench::stream_bytes();
    sound::file bank;
    if (!bank.load(bytes.data(), bytes.size())) {
        state.SkipWithError("the stream did not load");
        return;
    }
    std::vector<int16_t> pcm(bank.get_buf_size() / 2);
    int64_t checksum = 0;
    for (auto _ : state) {
        sound::file playing(bank); // a fresh playback each time
        for (uint32_t k = 0; k < hca_bench::blocks; ++k) {
            playing.decode_block(pcm.data(), k, false);
            checksum += pcm[k % pcm.size()];
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.counters["x_realtime"] = benchmark::Counter(hca_bench::blocks * 1024.0 / hca_bench::sample_rate *
                                                          static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(hca_decode_60s_stereo)->Unit(benchmark::kMillisecond);

} // namespace
