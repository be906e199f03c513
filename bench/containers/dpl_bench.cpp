// Decodes one 64-chunk DPL entry of 32 MiB on the calling thread alone and on the worker pool,
// against the same chunks inflated directly by zlib and by libdeflate; bytes/s counts decoded
// output. The pool should reach about 0.7 x cores x the one-thread figure.

#include "containers/dpl_file.h"
#include "containers/dpl_keys.h"
#include "engine/resources/inflate.h"
#include "platform/worker_pool.h"
#include "tests/fixtures/dpl_writer.h"
#include "tests/support/memory_provider.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// 512 KiB x 64 chunks = 33,554,432 bytes, the 32 MiB body; the direct inflaters get pieces cut at
// this same size.
constexpr size_t chunk_size = 512 * 1024;
constexpr size_t chunk_count = 64;

// Text over a small vocabulary with a little noise: deflates about 4 to 1.
std::string make_body(size_t size)
{
    static const char *const words[] = {"vertex ", "normal ", "0.0 ", "1.0 ", "-0.5 ", "mesh ", "bone ",
                                        "uv ", "index ", "\n", "material ", "texture ", "a", "b"};
    std::string out;
    // The loop can overshoot by at most 8 bytes, when "material " lands one byte short of the
    // size, so this reservation avoids a reallocation.
    out.reserve(size + 16);
    // The fixed seed gives the same body in each run, which keeps results comparable; the unsigned
    // arithmetic below wraps by definition.
    uint32_t x = 12345;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        // The top four bits run from 0 to 15, and 13 of those 16 values choose a word; the other 3
        // append one noise byte from the next step.
        if ((x >> 28) < 13) {
            out += words[(x >> 16) % (sizeof(words) / sizeof(words[0]))];
        } else {
            x = x * 1103515245u + 12345u;
            out += static_cast<char>(x >> 24);
        }
    }
    out.resize(size);
    return out;
}

// The archive, its key table and the entry's chunks, made once.
struct setup {
    std::string keys = fixtures::make_dpl_key_table(7);
    std::string body = make_body(chunk_size * chunk_count);
    std::vector<std::string> packed; // each chunk raw-deflated, as stored before scrambling
    test_support::memory_provider provider;
    dpl_file dpl;
    uint64_t output_size = 0;

    setup()
    {
        // The entry's chunk size equals the cut used for `packed`, so both ways of decoding face
        // chunks of the same length.
        fixtures::dpl_writer w(false, keys);
        fixtures::dpl_entry e;
        e.key = 0x5a;
        e.chunk_size = chunk_size;
        w.add(body, e);
        provider.add("target/DATA.PAC", w.bytes());
        for (size_t i = 0; i < chunk_count; ++i)
            packed.push_back(fixtures::raw_deflate(body.substr(i * chunk_size, chunk_size)));
        dpl_keys::set(reinterpret_cast<const uint8_t *>(keys.data()));
        zuk_resources::set_resources_provider(&provider);
        // No benchmark state exists here to report an error through, so a fixture that cannot be
        // opened or has no output ends the process.
        if (!dpl.open("target/DATA.PAC") || (output_size = dpl.get_output_size(0)) == 0)
            std::abort();
    }

    static setup &get()
    {
        // Built on the first call, which the benchmarks make ahead of their timed loops, so making
        // the body and the archive is not measured.
        static setup instance;
        return instance;
    }
};

void decode(benchmark::State &state, bool parallel)
{
    setup &s = setup::get();
    std::vector<uint8_t> out(static_cast<size_t>(s.output_size));
    for (auto _ : state) {
        if (!s.dpl.read_file(0, out.data(), out.size(), parallel)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Checked once, outside the timed loop, on what the last iteration left. The body starts 48
    // bytes into the decoded entry.
    if (std::memcmp(out.data() + 48, s.body.data(), s.body.size()) != 0)
        state.SkipWithError("decoded bytes differ");
    // Counts the body alone, without the 48 bytes before it, so the rate compares directly with
    // the chunk benchmarks.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.body.size()));
    state.counters["pool_threads"] = static_cast<double>(platform::worker_pool::size());
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}

void dpl_one_thread(benchmark::State &state)
{
    decode(state, false);
}

void dpl_pool(benchmark::State &state)
{
    decode(state, true);
}

// The chunks alone, one after another on one thread, decoded by `inflate_chunk`.
template <typename Inflate>
void chunks_alone(benchmark::State &state, Inflate inflate_chunk)
{
    // One iteration decodes all 64 chunks into the same buffer, the same amount of body as one
    // read of the entry. Contents are not compared here, so `inflate_chunk` has to return false
    // itself for a chunk that fails.
    setup &s = setup::get();
    std::vector<uint8_t> out(chunk_size);
    for (auto _ : state) {
        for (const std::string &p : s.packed) {
            if (!inflate_chunk(reinterpret_cast<const uint8_t *>(p.data()), p.size(), out.data(), out.size())) {
                state.SkipWithError("inflate failed");
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.body.size()));
    size_t packed_total = 0;
    for (const std::string &p : s.packed)
        packed_total += p.size();
    state.counters["ratio"] = static_cast<double>(s.body.size()) / static_cast<double>(packed_total);
}

void zlib_inflate(benchmark::State &state)
{
    chunks_alone(state, [](const uint8_t *packed, size_t packed_size, uint8_t *out, size_t size) {
        z_stream z{};
        // Negative window bits select raw deflate, without zlib header or checksum, as the chunks
        // were packed. The stream is set up and released for each chunk, and that cost is part of
        // the measurement.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return false;
        z.next_in = const_cast<Bytef *>(packed);
        z.avail_in = static_cast<uInt>(packed_size);
        z.next_out = out;
        z.avail_out = static_cast<uInt>(size);
        // Input and output are both whole, so one call must finish the stream. A chunk that ends
        // early also fails, through the total_out comparison.
        const int result = inflate(&z, Z_FINISH);
        const bool ok = result == Z_STREAM_END && z.total_out == size;
        inflateEnd(&z);
        return ok;
    });
}

void libdeflate(benchmark::State &state)
{
    chunks_alone(state, [](const uint8_t *packed, size_t packed_size, uint8_t *out, size_t size) {
        return zuk_resources::inflate_whole(packed, packed_size, out, size);
    });
}

} // namespace

// Wall time is used throughout because the calling thread's processor time would leave out work
// done on the pool's threads, making its rate look too high.
BENCHMARK(zlib_inflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libdeflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dpl_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dpl_pool)->Unit(benchmark::kMillisecond)->UseRealTime();
