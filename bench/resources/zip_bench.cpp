// The zip provider against the decoders under it, on the same bytes. Three archives, written
// once into a temporary folder: "small", about 50 MB of entries from 64 KiB to 3 MiB (the
// game's textures and packs), "many", 3,900 entries from 2 KiB to 64 KiB (about 130 MB), and
// "big", one entry of 200 MiB. For each: zlib and libdeflate decoding every entry's packed
// bytes from memory in one call, then the provider reading every entry through a folder, in
// 4 KiB chunks in order and whole. The "many" and "big" archives are also unpacked by
// `bsdtar -xOf` and `unzip -p` (rows skipped when the tool is not installed). bytes/s counts
// unpacked bytes, against wall time. Chunked reads report how far the process's peak memory
// rose above what it held before they ran (peak_growth_MB); the tools report their own peak
// (peak_rss_MB, sampled every millisecond) and the processor time they used (tool_cpu_ms), to
// set beside the CPU column of the provider's rows.

#include "engine/memory/tmp_buffer.h"
#include "engine/resources/file_resources_provider.h"
#include "engine/resources/inflate.h"
#include "engine/resources/zip_resources_provider.h"
#include "tests/fixtures/dpl_writer.h"
#include "tests/fixtures/zip_writer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct entry {
    std::string name;
    size_t data_offset; // in the archive's bytes
    uint32_t packed, unpacked;
};

// Words from a small vocabulary: deflates about 3 to 1, like the game's text and meshes.
void append_content(std::string &out, uint32_t &seed, size_t size)
{
    static const char *words[] = {"flight", "wing",  "missile", "radar", "sky",     "cloud", "terrain", "engine",
                                  "target", "lock",  "pilot",   "alpha", "bravo",   "charlie", "delta", "echo",
                                  "0.125",  "1024",  "-17.5",   "x",     "y",       "z",     "mesh",    "bone"};
    const size_t end = out.size() + size;
    out.reserve(end + 16);
    while (out.size() < end) {
        seed = seed * 1103515245u + 12345u;
        uint32_t r = seed >> 8;
        out += words[r % (sizeof(words) / sizeof(words[0]))];
        out += (r >> 5) % 9 == 0 ? '\n' : ' ';
        if ((r >> 9) % 7 == 0)
            out += char('0' + (r >> 12) % 10);
    }
    out.resize(end);
}

std::string temp_folder()
{
    static const std::string folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("kestrune-zip-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

// One archive: its file and where each entry's data lies in it.
struct archive {
    std::string folder = temp_folder();
    std::string file_name;
    std::vector<entry> entries;
    uint64_t total_unpacked = 0;

    explicit archive(std::string file_name) : file_name(std::move(file_name)) {}
    ~archive()
    {
        std::error_code ec;
        std::filesystem::remove(path(), ec);
        std::filesystem::remove(folder, ec); // once the last archive has gone
    }

    std::string path() const { return folder + "/" + file_name; }

    // The file's bytes, for the decoders that work from memory.
    std::string load() const
    {
        std::ifstream in(path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

void write_or_abort(std::FILE *f, const void *data, size_t size)
{
    if (size != 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
}

// Entries of the given sizes, made in memory with the fixture writer.
void write_entries(archive &a, const std::vector<size_t> &sizes)
{
    fixtures::zip_writer writer;
    size_t offset = 0;
    uint32_t seed = 12345;
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string content;
        append_content(content, seed, sizes[i]);
        const std::string packed = fixtures::raw_deflate(content);
        const std::string name = "data/file" + std::to_string(i) + ".bin";
        writer.add_raw(name, 8, packed, static_cast<uint32_t>(content.size()), fixtures::zip_crc(content));
        offset += 30 + name.size(); // local header, no extra field
        a.entries.push_back({name, offset, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(content.size())});
        offset += packed.size();
        a.total_unpacked += content.size();
    }
    const std::string bytes = writer.bytes();
    std::FILE *f = std::fopen(a.path().c_str(), "wb");
    if (!f)
        std::abort();
    write_or_abort(f, bytes.data(), bytes.size());
    std::fclose(f);
}

void put16(std::string &b, uint32_t v)
{
    b += char(v & 0xff);
    b += char((v >> 8) & 0xff);
}

void put32(std::string &b, uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// One entry of `size` bytes deflated straight into the file a piece at a time, so that making
// it holds little memory and a run of the chunked reads alone shows their own peak. Same
// layout as the fixture writer: the local header goes first, and its crc and sizes are
// filled in at the end.
void write_streamed_entry(archive &a, size_t size)
{
    const std::string name = "data/big.bin";
    std::FILE *f = std::fopen(a.path().c_str(), "wb");
    if (!f)
        std::abort();
    std::string header;
    put32(header, 0x04034b50);
    put16(header, 20);
    put16(header, 0);
    put16(header, 8);
    put32(header, 0); // time, date
    put32(header, 0); // crc, sizes: below
    put32(header, 0);
    put32(header, 0);
    put16(header, static_cast<uint32_t>(name.size()));
    put16(header, 0);
    header += name;
    write_or_abort(f, header.data(), header.size());

    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    uLong crc = crc32(0, nullptr, 0);
    uint32_t seed = 12345;
    std::string piece;
    std::vector<unsigned char> out(1 << 20);
    size_t done = 0;
    for (;;) {
        piece.clear();
        const size_t n = std::min<size_t>(1 << 20, size - done);
        append_content(piece, seed, n);
        done += n;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(piece.data()), static_cast<uInt>(n));
        z.next_in = reinterpret_cast<Bytef *>(piece.data());
        z.avail_in = static_cast<uInt>(n);
        const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
        int result;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = deflate(&z, flush);
            write_or_abort(f, out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        if (flush == Z_FINISH)
            break;
    }
    const uint32_t packed = static_cast<uint32_t>(z.total_out);
    deflateEnd(&z);

    std::string directory;
    put32(directory, 0x02014b50);
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, 8);
    put32(directory, 0);
    put32(directory, static_cast<uint32_t>(crc));
    put32(directory, packed);
    put32(directory, static_cast<uint32_t>(size));
    put16(directory, static_cast<uint32_t>(name.size()));
    put32(directory, 0); // extra and comment lengths
    put32(directory, 0); // disk, internal attributes
    put32(directory, 0); // external attributes
    put32(directory, 0); // local header offset
    directory += name;
    std::string end;
    put32(end, 0x06054b50);
    put32(end, 0);
    put16(end, 1);
    put16(end, 1);
    put32(end, static_cast<uint32_t>(directory.size()));
    put32(end, static_cast<uint32_t>(header.size() + packed));
    put16(end, 0);
    write_or_abort(f, directory.data(), directory.size());
    write_or_abort(f, end.data(), end.size());
    std::string sizes;
    put32(sizes, static_cast<uint32_t>(crc));
    put32(sizes, packed);
    put32(sizes, static_cast<uint32_t>(size));
    if (std::fseek(f, 14, SEEK_SET) != 0)
        std::abort();
    write_or_abort(f, sizes.data(), sizes.size());
    std::fclose(f);
    a.entries.push_back({name, header.size(), packed, static_cast<uint32_t>(size)});
    a.total_unpacked = size;
}

archive &small_archive()
{
    static archive a("small.zip");
    static const bool written = [] {
        std::vector<size_t> sizes;
        size_t total = 0;
        for (size_t i = 0; total < 50u * 1024 * 1024; ++i) {
            sizes.push_back(65536 + (i * 7919u * 977u) % (3u * 1024 * 1024));
            total += sizes.back();
        }
        write_entries(a, sizes);
        return true;
    }();
    (void)written;
    return a;
}

archive &many_archive()
{
    static archive a("many.zip");
    static const bool written = [] {
        std::vector<size_t> sizes;
        for (size_t i = 0; i < 3900; ++i)
            sizes.push_back(2048 + (i * 7919u * 977u) % (62u * 1024));
        write_entries(a, sizes);
        return true;
    }();
    (void)written;
    return a;
}

archive &big_archive()
{
    static archive a("big.zip");
    static const bool written = (write_streamed_entry(a, 200u * 1024 * 1024), true);
    (void)written;
    return a;
}

using archive_getter = archive &(*)();

void set_bytes(benchmark::State &state, const archive &a)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.total_unpacked));
}

// Fields of a /proc status file in kB ("VmRSS", "VmHWM"); -1 when absent.
long status_kb(const char *key, const std::string &file = "/proc/self/status")
{
    std::ifstream status(file);
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// The peak (VmHWM) starts again from the present size.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Decodes every entry from the archive's bytes in memory with `decode`; one pass before the
// timing, so that no variant pays for first touching its output.
template <typename Decode>
void decode_from_memory(benchmark::State &state, archive_getter get, Decode decode)
{
    archive &a = get();
    const std::string bytes = a.load();
    std::vector<unsigned char> out;
    auto pass = [&] {
        for (const entry &e : a.entries) {
            out.resize(e.unpacked);
            if (!decode(bytes.data() + e.data_offset, e.packed, out.data(), e.unpacked))
                return false;
            benchmark::DoNotOptimize(out.data());
        }
        return true;
    };
    if (!pass()) {
        state.SkipWithError("decoding failed");
        return;
    }
    for (auto _ : state)
        pass();
    set_bytes(state, a);
}

void zlib_inflate(benchmark::State &state, archive_getter get)
{
    decode_from_memory(state, get, [](const char *packed, uint32_t packed_size, unsigned char *out, uint32_t size) {
        z_stream z{};
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed));
        z.avail_in = packed_size;
        z.next_out = out;
        z.avail_out = size;
        const int result = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        return result == Z_STREAM_END;
    });
}

void libdeflate(benchmark::State &state, archive_getter get)
{
    decode_from_memory(state, get, [](const char *packed, uint32_t packed_size, unsigned char *out, uint32_t size) {
        return zuk_resources::inflate_whole(packed, packed_size, out, size);
    });
}

// The provider over the archive's file, as the game opens it.
struct opened {
    zuk_resources::file_resources_provider folder;
    zuk_resources::zip_resources_provider zip;

    explicit opened(const archive &a)
    {
        folder.set_folder(a.folder.c_str());
        if (!zip.open_archive(folder.access(a.file_name.c_str())))
            std::abort();
    }
};

void zip_whole(benchmark::State &state, archive_getter get)
{
    archive &a = get();
    opened o(a);
    auto pass = [&] {
        for (const entry &e : a.entries) {
            zuk_memory::tmp_buffer_ref data = zuk_resources::read_resource_data(o.zip.access(e.name.c_str()));
            if (data.get_size() != e.unpacked)
                return false;
            benchmark::DoNotOptimize(data.get_data());
        }
        return true;
    };
    if (!pass()) { // also brings the pooled blocks in, as in a running game
        state.SkipWithError("entry did not read");
        return;
    }
    for (auto _ : state)
        pass();
    set_bytes(state, a);
}

void zip_chunks_4k(benchmark::State &state, archive_getter get)
{
    archive &a = get();
    opened o(a);
    char chunk[4096];
    const long rss_before = status_kb("VmRSS");
    const size_t pool_before = zuk_memory::tmp_buffers::get_total_size();
    reset_peak();
    for (auto _ : state) {
        for (const entry &e : a.entries) {
            zuk_resources::resource_data *r = o.zip.access(e.name.c_str());
            for (size_t at = 0; r && at < e.unpacked; at += sizeof(chunk)) {
                if (!r->read_chunk(chunk, std::min(sizeof(chunk), e.unpacked - at), at)) {
                    r->release();
                    r = nullptr;
                }
                benchmark::DoNotOptimize(chunk);
            }
            if (!r) {
                state.SkipWithError("entry did not read");
                return;
            }
            r->release();
        }
    }
    set_bytes(state, a);
    state.counters["peak_growth_MB"] = static_cast<double>(status_kb("VmHWM") - rss_before) / 1024;
    state.counters["pool_growth_MB"] =
        static_cast<double>(zuk_memory::tmp_buffers::get_total_size() - pool_before) / (1024 * 1024);
}

// An unpacking tool over the whole archive, its output to /dev/null: `tool` and its options,
// then the archive's path.
void unpack_tool(benchmark::State &state, archive_getter get, std::vector<std::string> command)
{
    archive &a = get();
    command.push_back(a.path());
    std::vector<char *> argv;
    for (std::string &word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    long peak_kb = 0;
    double cpu_seconds = 0;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Its peak is read while it runs: the rusage of a spawned child starts from the
        // spawning process's own peak.
        int status = 0;
        bool done = false;
        while (spawned == 0 && !done) {
            rusage usage{};
            const pid_t waited = wait4(pid, &status, WNOHANG, &usage);
            if (waited == pid) {
                done = true;
                cpu_seconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
            }
            else if (waited < 0)
                break;
            else {
                peak_kb = std::max(peak_kb, status_kb("VmHWM", "/proc/" + std::to_string(pid) + "/status"));
                usleep(1000);
            }
        }
        if (!done || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError((command[0] + " failed (is it installed?)").c_str());
            return;
        }
    }
    set_bytes(state, a);
    state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024;
    // The tool's own processor time per run: on a busy machine wall time says little.
    state.counters["tool_cpu_ms"] = cpu_seconds * 1000 / static_cast<double>(state.iterations());
}

void bsdtar_xOf(benchmark::State &state, archive_getter get)
{
    unpack_tool(state, get, {"bsdtar", "-xOf"});
}

void unzip_p(benchmark::State &state, archive_getter get)
{
    unpack_tool(state, get, {"unzip", "-p"});
}

} // namespace

// Chunked reads first, so the whole reads' big pooled blocks are not there yet.
BENCHMARK_CAPTURE(zlib_inflate, small, small_archive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK_CAPTURE(libdeflate, small, small_archive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK_CAPTURE(zip_chunks_4k, small, small_archive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK_CAPTURE(zip_whole, small, small_archive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK_CAPTURE(zlib_inflate, many, many_archive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK_CAPTURE(libdeflate, many, many_archive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK_CAPTURE(zip_chunks_4k, many, many_archive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK_CAPTURE(bsdtar_xOf, many, many_archive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK_CAPTURE(unzip_p, many, many_archive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK_CAPTURE(zip_whole, many, many_archive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK_CAPTURE(zlib_inflate, big, big_archive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(libdeflate, big, big_archive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(zip_chunks_4k, big, big_archive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(bsdtar_xOf, big, big_archive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(unzip_p, big, big_archive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(zip_whole, big, big_archive)->Unit(benchmark::kMillisecond)->UseRealTime();
