// HCA streams as a sound bank hands them over: loaded whole, every block decoded in order
// by a playing copy, looped block numbers past the end, then the whole sound cached into
// a plain copy of its PCM. An odd-sized input plays mono, as positional sounds do. The run
// holds, at its peak, no more than the cache's load budget allows for the input.

#include "fuzz/fuzz_support.h"
#include "sound/file.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    static const bool quiet = [] {
        // The decoder reports unknown sections on standard output; keep the run's output
        // readable unless the readers' messages are asked for.
        const char *wanted = std::getenv("KESTRUNE_FUZZ_LOG");
        return !(wanted && *wanted == '1') && std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)quiet;

    const zuk_memory::tmp_buffer_ref bytes = fuzz::read_whole(data, size);
    fuzz::load_check budget_check(size, sound::file::cache_factor);
    budget_check.run([&] {
        sound::file bank;
        if (!bank.load(bytes.get_data(), bytes.get_size())) {
            if (!bank.empty())
                fuzz::fail("a failed load kept decoder state");
            return;
        }
        if (size & 1)
            bank.set_output_channels(1);

        const unsigned block_bytes = bank.get_buf_size();
        const uint32_t count = bank.data->block_count;
        if (block_bytes > 2 * sound::file::block_frames * sizeof(int16_t) || uint64_t(count) * bank.data->block_size > size)
            fuzz::fail("a stream larger than its input or wider than two channels");

        // One guard sample after the block: a decode must never reach it.
        std::vector<int16_t> pcm(block_bytes / 2 + 1);
        const auto decode = [&](sound::file &f, unsigned block, bool loop) {
            pcm.back() = 0x1234;
            const int written = f.decode_block(pcm.data(), block, loop);
            if (written < 0 || unsigned(written) > block_bytes || pcm.back() != 0x1234)
                fuzz::fail("a block decoded past its buffer");
            return written;
        };
        sound::file playing(bank);
        for (uint32_t k = 0; k < count; ++k)
            decode(playing, k, false);
        for (const uint64_t past : {uint64_t(count), uint64_t(count) + 1, uint64_t(count) * 2 + 7, uint64_t(0xffffffffu)}) {
            if (past > 0xffffffffu)
                continue;
            if (decode(playing, unsigned(past), false) != 0)
                fuzz::fail("a block past the end decoded without loop");
            decode(playing, unsigned(past), true);
        }

        std::vector<uint8_t> cached;
        const bool ok = bank.cache(
            [&](const void *pcm_bytes, unsigned length) -> uint32_t {
                cached.assign(static_cast<const uint8_t *>(pcm_bytes), static_cast<const uint8_t *>(pcm_bytes) + length);
                return 1;
            },
            [](uint32_t name) {
                if (name != 1)
                    fuzz::fail("released a buffer it never made");
            });
        if (ok && (!bank.get_cached() || (bank.data && bank.data->stream_channels < 2) ||
                   cached.size() > uint64_t(block_bytes) * count))
            fuzz::fail("a cached sound kept its stream or outgrew its blocks");
        // The copy made before caching still streams.
        decode(playing, 0, true);
    });
    return 0;
}
