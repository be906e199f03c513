// Reads every entry of a generated ~50 MB deflated zip through the zip provider, and
// inflates the same entries with zlib directly, so the provider's overhead shows.

#include "engine/resources/file_resources_provider.h"
#include "engine/resources/zip_resources_provider.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct entry {
    std::string name;
    uint32_t data_offset, packed, unpacked;
};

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

// Text from a small vocabulary: deflates about 3 to 1, like the game's text and meshes.
std::string make_content(uint32_t &seed, size_t size)
{
    static const char *words[] = {"flight", "wing",  "missile", "radar", "sky",   "cloud",  "terrain", "engine",
                                  "target", "lock",  "pilot",   "alpha", "bravo", "charlie", "delta",  "echo",
                                  "0.125",  "1024",  "-17.5",   "x",     "y",     "z",      "mesh",    "bone"};
    std::string out;
    out.reserve(size + 16);
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        uint32_t r = seed >> 8;
        out += words[r % (sizeof(words) / sizeof(words[0]))];
        out += (r >> 5) % 9 == 0 ? '\n' : ' ';
        if ((r >> 9) % 7 == 0)
            out += char('0' + (r >> 12) % 10);
    }
    out.resize(size);
    return out;
}

std::string deflate_raw(const std::string &in)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The generated archive, written once into a temporary folder and removed at exit.
struct archive {
    std::string folder;
    std::string bytes;
    std::vector<entry> entries;
    uint64_t total_unpacked = 0;

    archive()
    {
        folder = (std::filesystem::temp_directory_path() / ("kestrune-zip-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder);
        std::string directory;
        uint32_t seed = 12345;
        for (int i = 0; bytes.size() < 50u * 1024 * 1024; ++i) {
            // Entry sizes from 64 KiB to about 3 MiB, like textures and model packs.
            size_t size = 65536 + (static_cast<size_t>(i) * 7919u * 977u) % (3u * 1024 * 1024);
            std::string content = make_content(seed, size);
            std::string packed = deflate_raw(content);
            uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(content.data()),
                                                       static_cast<uInt>(content.size())));
            std::string name = "data/file" + std::to_string(i) + ".bin";
            uint32_t header = static_cast<uint32_t>(bytes.size());
            put32(bytes, 0x04034b50);
            put16(bytes, 20);
            put16(bytes, 0);
            put16(bytes, 8);
            put32(bytes, 0);
            put32(bytes, crc);
            put32(bytes, static_cast<uint32_t>(packed.size()));
            put32(bytes, static_cast<uint32_t>(content.size()));
            put16(bytes, static_cast<uint32_t>(name.size()));
            put16(bytes, 0);
            bytes += name;
            entries.push_back({name, static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(packed.size()),
                               static_cast<uint32_t>(content.size())});
            bytes += packed;
            total_unpacked += content.size();

            put32(directory, 0x02014b50);
            put16(directory, 20);
            put16(directory, 20);
            put16(directory, 0);
            put16(directory, 8);
            put32(directory, 0);
            put32(directory, crc);
            put32(directory, static_cast<uint32_t>(packed.size()));
            put32(directory, static_cast<uint32_t>(content.size()));
            put16(directory, static_cast<uint32_t>(name.size()));
            put32(directory, 0); // extra and comment lengths
            put32(directory, 0); // disk, internal attributes
            put32(directory, 0); // external attributes
            put32(directory, header);
            directory += name;
        }
        uint32_t directory_offset = static_cast<uint32_t>(bytes.size());
        bytes += directory;
        put32(bytes, 0x06054b50);
        put32(bytes, 0);
        put16(bytes, static_cast<uint32_t>(entries.size()));
        put16(bytes, static_cast<uint32_t>(entries.size()));
        put32(bytes, static_cast<uint32_t>(directory.size()));
        put32(bytes, directory_offset);
        put16(bytes, 0);
        FILE *f = std::fopen((folder + "/bench.zip").c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            std::abort();
        std::fclose(f);
    }
    ~archive()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

archive &get_archive()
{
    static archive a;
    return a;
}

void zip_provider_read_all(benchmark::State &state)
{
    archive &a = get_archive();
    zuk_resources::file_resources_provider folder;
    folder.set_folder(a.folder.c_str());
    zuk_resources::zip_resources_provider zip;
    if (!zip.open_archive(folder.access("bench.zip"))) {
        state.SkipWithError("archive did not open");
        return;
    }
    for (auto _ : state) {
        for (const entry &e : a.entries) {
            zuk_memory::tmp_buffer_ref data = zuk_resources::read_resource_data(zip.access(e.name.c_str()));
            if (data.get_size() != e.unpacked) {
                state.SkipWithError("entry did not read");
                return;
            }
            benchmark::DoNotOptimize(data.get_data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.total_unpacked));
    state.counters["archive_MB"] = static_cast<double>(a.bytes.size()) / 1e6;
    state.counters["entries"] = static_cast<double>(a.entries.size());
}

void raw_inflate(benchmark::State &state)
{
    archive &a = get_archive();
    std::vector<unsigned char> out;
    for (auto _ : state) {
        for (const entry &e : a.entries) {
            out.resize(e.unpacked);
            z_stream z{};
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef *>(a.bytes.data() + e.data_offset);
            z.avail_in = e.packed;
            z.next_out = out.data();
            z.avail_out = e.unpacked;
            int result = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            if (result != Z_STREAM_END) {
                state.SkipWithError("inflate failed");
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.total_unpacked));
}

} // namespace

BENCHMARK(raw_inflate)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(zip_provider_read_all)->Unit(benchmark::kMillisecond)->MinTime(3.0);
