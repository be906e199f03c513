// Times the HCA decode beside another decoder's (bench/run.sh):
//   hca_file_decode write <file> [blocks]  writes the benchmark's stream (hca_bench_stream.h),
//                                          or only its first blocks
//   hca_file_decode decode <file> [times]  loads the file, then decodes it block by block on
//                                          this thread, as the sound world streams music,
//                                          `times` fresh playbacks (1 by default), and prints
//                                          the CPU seconds of the decoding
//   hca_file_decode hash <file>            decodes it once and prints its frames and a hash of
//                                          its PCM, to compare two builds' output
// The time covers decoding to 16-bit PCM from the stream in memory, as a sound bank holds it;
// the load (reading and copying the file once) is left out. The other decoder's own timing
// covers its decode loop and its reading of the file in small pieces.

#include "bench/sound/hca_bench_stream.h"
#include "sound/file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int write(const char *path, uint32_t count)
{
    const std::string bytes = hca_bench::stream_bytes(count);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// Reads the file and loads it as the sound banks load their streams; false when it is none.
bool load_file(const char *path, sound::file &stream)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream.load(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "%s is no HCA stream\n", path);
        return false;
    }
    return true;
}

// Decodes a fresh playback of the stream block by block, handing each block's PCM to `use`;
// the frames decoded.
template <typename use_block> int64_t play(const sound::file &stream, use_block use)
{
    sound::file playing(stream);
    std::vector<int16_t> pcm(playing.get_buf_size() / 2);
    int64_t frames = 0;
    for (uint32_t k = 0;; ++k) {
        const int written = playing.decode_block(pcm.data(), k, false);
        if (written <= 0)
            break;
        use(pcm.data(), written);
        frames += written / 4;
    }
    return frames;
}

int decode(const char *path, int times)
{
    sound::file stream;
    if (!load_file(path, stream))
        return 1;
    const double start = cpu_seconds();
    int64_t checksum = 0;
    for (int t = 0; t < times; ++t)
        play(stream, [&](const int16_t *pcm, int) { checksum += pcm[0]; });
    const double spent = cpu_seconds() - start;
    std::printf("decode: cpu=%.4fs per playback=%.4fs (checksum %lld)\n", spent, spent / times,
                static_cast<long long>(checksum));
    return 0;
}

int hash(const char *path)
{
    sound::file stream;
    if (!load_file(path, stream))
        return 1;
    uint64_t h = 14695981039346656037ull; // FNV-1a over every PCM byte
    const int64_t frames = play(stream, [&](const int16_t *pcm, int bytes) {
        const auto *b = reinterpret_cast<const uint8_t *>(pcm);
        for (int i = 0; i < bytes; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    });
    std::printf("frames=%lld pcm hash=%016llx\n", static_cast<long long>(frames), static_cast<unsigned long long>(h));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 2 ? argv[1] : "";
    if (what == "write")
        return write(argv[2], argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : hca_bench::blocks);
    if (what == "hash")
        return hash(argv[2]);
    if (what == "decode")
        return decode(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 1);
    std::fprintf(stderr, "usage: %s write <file> [blocks] | decode <file> [times] | hash <file>\n", argv[0]);
    return 2;
}
