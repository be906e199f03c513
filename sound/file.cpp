#include "sound/file.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "sound/hca_bit_reader.h"
#include "sound/hca_tables.h"
#include "sound/hca_transform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

// Stream layout (big-endian):
//   0  4  magic "HCA\0", compared on the low 7 bits of each byte
//   4  2  version (kept, not used)
//   6  2  data offset: where the blocks start
//   8  .. sections up to the data offset, each a 4-byte name (top bits cleared) and its fields:
//         "fmt\0" u8 channels, u24 sample rate, u32 block count, 4 bytes
//         "dec\0" u16 block size, 2 bytes, u8 band value, 3 bytes
//         "ath\0", "ciph" 2 bytes each, not applied
//         "loop"  u32 loop start, u32 loop end (inclusive), 2 bytes, u16 twice the frames of
//                 the last block
//         "pad\0" nothing; four zero bytes end the sections; any other name ends them too.
// The header is read through the bounded reader, so a short header reads as zeros. Trusted
// for nothing: the channel count (at most 16), the band value (below 128), the sample rate
// (1000 Hz or more), the loop range (inside the blocks, else ignored), the last block's
// frames (at most a block) and the size of the blocks (present in full, and bounded) are all
// checked before they are used.

namespace sound {

namespace {

// More compressed data than any sound of the game has; keeps a damaged header from asking
// for a huge copy.
constexpr uint64_t max_block_data = uint64_t(256) << 20;
// Decoded sounds kept whole: about six minutes of 44.1 kHz stereo. Longer ones stream.
constexpr uint64_t max_cached_bytes = uint64_t(64) << 20;
constexpr uint32_t min_sample_rate = 1000;

constexpr uint32_t section(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
           uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}
constexpr uint32_t top_bits_cleared = 0x7f7f7f7f;

void fail(const char *why) { zuk_log::get_log() << "invalid HCA stream: " << why << "\n"; }

bool parse(file::hca_data &d, const void *bytes, size_t size)
{
    zuk_memory::memory_reader r(bytes, size, zuk_memory::byte_order::big);
    if ((r.read_uint32() & top_bits_cleared) != section("HCA\0")) {
        fail("bad magic");
        return false;
    }
    d.version = r.read_uint16();
    const uint16_t data_offset = r.read_uint16();

    bool have_fmt = false;
    bool have_loop = false;
    uint32_t loop_start = 0;
    uint32_t loop_last = 0;
    uint16_t loop_value = 0;
    bool more = true;
    while (more && r.get_offset() < data_offset) {
        const uint32_t name = r.read_uint32() & top_bits_cleared;
        switch (name) {
        case section("fmt\0"): {
            const int channels = r.read_uint8();
            const uint32_t rate_high = r.read_uint8();
            d.sample_rate = rate_high << 16 | r.read_uint16();
            d.block_count = r.read_uint32();
            r.skip(4);
            if (channels > int(file::max_channels)) {
                fail("more than 16 channels");
                return false;
            }
            d.stream_channels = channels;
            d.band_count = 0;
            have_fmt = true;
            break;
        }
        case section("dec\0"): {
            if (!have_fmt) {
                fail("\"dec\" section before \"fmt\"");
                return false;
            }
            d.block_size = r.read_uint16();
            r.skip(2);
            const int band_value = r.read_uint8();
            r.skip(3);
            if (band_value >= 128) {
                fail("more than 128 bands");
                return false;
            }
            d.band_count = band_value + 1;
            break;
        }
        case section("ath\0"):
        case section("ciph"):
            r.skip(2);
            break;
        case section("loop"):
            loop_start = r.read_uint32();
            loop_last = r.read_uint32();
            r.skip(2);
            loop_value = r.read_uint16();
            have_loop = true;
            break;
        case section("pad\0"):
            break;
        case 0:
            more = false;
            break;
        default: {
            char text[4];
            for (int i = 0; i < 4; ++i)
                text[i] = static_cast<char>(name >> (24 - 8 * i));
            std::printf("unknown section %.4s in HCA file\n", text);
            more = false;
            break;
        }
        }
    }

    if (d.sample_rate < min_sample_rate) {
        fail("sample rate below 1000 Hz");
        return false;
    }

    d.loop_start = 0;
    d.loop_end = d.block_count;
    d.last_block_frames = file::block_frames;
    if (have_loop) {
        // The stored end is inclusive; counted in 64 bits, the last block number 0xFFFFFFFF
        // ends past every block rather than wrapping to 0.
        const uint64_t end = uint64_t(loop_last) + 1;
        // A reversed range is kept too: nothing then plays past the end, looping or not.
        const bool reversed = loop_start >= end;
        if (reversed || end <= d.block_count) {
            if (reversed)
                zuk_log::get_log() << "HCA stream: loop " << loop_start << " to " << loop_last
                                   << " is reversed; nothing plays past the last block\n";
            d.loop_start = loop_start;
            d.loop_end = static_cast<uint32_t>(end); // at most the block count here
            d.last_block_frames = static_cast<uint16_t>(std::min<unsigned>(loop_value / 2, file::block_frames));
        } else {
            zuk_log::get_log() << "HCA stream: loop " << loop_start << " to " << loop_last << " outside its "
                               << d.block_count << " blocks ignored\n";
        }
    }

    const uint64_t length = uint64_t(d.block_size) * d.block_count;
    if (length == 0) {
        fail("no blocks");
        return false;
    }
    if (length > max_block_data) {
        fail("blocks too large");
        return false;
    }
    // Every block costs a whole decode, so one must at least hold its fixed fields, the sync
    // word and the two values after it: a few bytes cannot claim thousands of blocks.
    if (d.block_size < file::min_block_size) {
        fail("blocks too small to hold their fixed fields");
        return false;
    }
    const size_t start = std::min<size_t>(data_offset, size);
    if (size - start < length) {
        fail("blocks cut short");
        return false;
    }
    // Streams that share their bytes in a bank each keep a copy, which the load counts.
    const auto *first = static_cast<const uint8_t *>(bytes) + start;
    d.block_data.assign(first, first + length);
    return true;
}

// Scale factors, resolutions and dequantisation steps of one channel for one block.
void read_scales(file::channel &ch, hca_bit_reader &bits, int r, const hca::tables &t)
{
    const int m = ch.band_count;
    int8_t *sf = ch.scale_factors;
    const int delta_bits = bits.read_or_ones(3);
    if (delta_bits >= 6) {
        for (int i = 0; i < m; ++i)
            sf[i] = static_cast<int8_t>(bits.read_or_ones(6));
    } else if (delta_bits >= 1) {
        const int escape = (1 << delta_bits) - 1;
        const int bias = escape >> 1;
        int v = bits.read_or_ones(6);
        sf[0] = static_cast<int8_t>(v);
        for (int i = 1; i < m; ++i) {
            const int c = bits.read_or_ones(delta_bits);
            // Deltas of a damaged block could leave the amplitude table.
            v = c == escape ? bits.read_or_ones(6) : std::clamp(v + c - bias, 0, 63);
            sf[i] = static_cast<int8_t>(v);
        }
    } else {
        std::memset(sf, 0, sizeof ch.scale_factors);
    }

    for (int i = 0; i < m; ++i) {
        const int f = sf[i];
        int q = 0;
        if (f != 0) {
            const int x = ((r + i) >> 8) - ((f * 5) >> 1) + 1;
            q = x < 0 ? 15 : x >= 57 ? 1 : hca::resolution_of[x];
        }
        ch.resolutions[i] = static_cast<int8_t>(q);
        ch.base[i] = t.step[q] * t.amplitude[f];
    }
    std::memset(ch.resolutions + m, 0, sizeof ch.resolutions - m);
}

// A spectral code of resolution q, peeked at its full width: its value, and how many of the
// bits it really takes.
inline float code_of(int q, int width, uint32_t code, int &used)
{
    if (q >= 8) {
        const int magnitude = int(code >> 1);
        used = magnitude == 0 ? width - 1 : width; // zero has no sign bit
        return float(code & 1 ? -magnitude : magnitude);
    }
    used = hca::code_length[q][code];
    return hca::code_value[q][code];
}

// The spectral lines of one channel for one subframe. A code is peeked at its full width
// and only the bits it really takes are consumed (which is reading them all and giving the
// rest back). Past the end of the block a code reads as all one bits and consumes nothing.
// A line of resolution 0 reads no bits and is 0.
void dequantize(file::channel &ch, hca_bit_reader &bits)
{
    const int m = ch.band_count;
    int i = 0;
    // While 64 bits or more are left, no code (12 bits at most) can run out: the codes are
    // taken from a window of the block's bytes without checks on every read.
    if (bits.bit_count() >= 64) {
        const uint64_t safe_end = bits.bit_count() - 64;
        uint64_t at = bits.bit_position();
        for (; i < m && at <= safe_end; ++i) {
            const int q = ch.resolutions[i];
            if (q == 0) {
                ch.spectrum[i] = 0.0f;
                continue;
            }
            const int width = hca::bit_width[q];
            int used;
            const float value = code_of(q, width, bits.window32(at) >> (32 - width), used);
            at += unsigned(used);
            ch.spectrum[i] = ch.base[i] * value;
        }
        bits.seek(at);
    }
    for (; i < m; ++i) {
        const int q = ch.resolutions[i];
        const int width = hca::bit_width[q];
        uint32_t code;
        const bool present = bits.peek(width, code);
        if (!present)
            code = (1u << width) - 1;
        int used;
        const float value = code_of(q, width, code, used);
        if (present)
            bits.skip(used);
        ch.spectrum[i] = ch.base[i] * value;
    }
    std::fill(ch.spectrum + m, ch.spectrum + 128, 0.0f);
}

void decode(std::vector<file::channel> &channels, int transformed, const uint8_t *bytes, size_t size)
{
    hca_bit_reader bits(bytes, size);
    if (bits.read_or_ones(16) != 0xffff)
        return; // not a block: the previous samples play again
    const int a = bits.read_or_ones(9);
    const int b = bits.read_or_ones(7);
    const int r = a * 256 - b;
    const hca::tables &t = hca::get_tables();
    for (auto &ch : channels)
        read_scales(ch, bits, r, t);
    bool was_exhausted = false;
    for (int s = 0; s < 8; ++s) {
        // Once the block's bits have run out, every code reads as one bits and nothing moves:
        // a subframe then has the lines of the one before, and so its transform, already in
        // every channel's state. A block of a few bytes claiming many lines costs one subframe
        // of decoding, not eight.
        const bool exhausted = bits.exhausted();
        if (exhausted && was_exhausted) {
            for (int j = 0; j < transformed; ++j)
                hca::overlap_add(channels[j], channels[j].output + s * 128);
            continue;
        }
        was_exhausted = exhausted;
        // Every channel is read, so that the bits stay in step; only the output ones are
        // transformed.
        for (auto &ch : channels)
            dequantize(ch, bits);
        for (int j = 0; j < transformed; ++j)
            hca::imdct(channels[j], channels[j].output + s * 128);
    }
}

int output_count(const file::hca_data &d, int output_channels)
{
    return std::max(0, std::min(output_channels, d.stream_channels));
}

uint32_t milliseconds(uint64_t blocks, uint32_t sample_rate)
{
    const uint32_t per_ms = sample_rate / 1000;
    if (per_ms == 0)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(blocks * file::block_frames / per_ms,
                                                    std::numeric_limits<uint32_t>::max()));
}

} // namespace

file::cached::~cached()
{
    if (buffer != 0 && release)
        release(buffer);
}

file::file(const file &other)
    : data(other.data), cache_records(other.cache_records), output_channels(other.output_channels)
{
}

file &file::operator=(const file &other)
{
    if (this != &other) {
        data = other.data;
        cache_records = other.cache_records;
        output_channels = other.output_channels;
        channels.reset();
    }
    return *this;
}

bool file::load(const void *bytes, size_t size, std::string_view name)
{
    data.reset();
    channels.reset();
    if (!bytes || size == 0)
        return false;
    auto parsed = std::make_shared<hca_data>();
    if (!parse(*parsed, bytes, size))
        return false;
    parsed->name = name;
    data = std::move(parsed);
    return true;
}

void file::clear()
{
    data.reset();
    cache_records.clear();
    channels.reset();
    output_channels = 2;
}

const file::cached *file::get_cached() const
{
    // Without the stream only a one-channel stream's record is left, and it serves every count.
    for (const auto &record : cache_records)
        if (!data || record->channels == output_count(*data, output_channels))
            return record.get();
    return nullptr;
}

void file::keep_cache_of(const file &other)
{
    for (const auto &record : other.cache_records)
        if (std::find(cache_records.begin(), cache_records.end(), record) == cache_records.end())
            cache_records.push_back(record);
    if (!other.data && data) {
        data.reset();
        channels.reset();
    }
}

int file::get_freq() const
{
    if (data)
        return int(data->sample_rate);
    if (!cache_records.empty())
        return int(cache_records.front()->sample_rate);
    return 0;
}

bool file::is_stereo() const
{
    if (data)
        return data->stream_channels >= 2 && output_channels >= 2;
    if (const cached *record = get_cached())
        return record->channels > 1;
    return false;
}

unsigned file::get_buf_size() const
{
    return data ? unsigned(output_count(*data, output_channels)) * block_frames * 2 : 0;
}

void file::set_output_channels(int count)
{
    output_channels = std::max(1, count);
}

int file::decode_block(int16_t *out, unsigned block, bool loop)
{
    if (!data)
        return 0;
    hca_data &d = *data;
    uint32_t k = block;
    if (k >= d.block_count) {
        if (!loop || d.loop_start >= d.loop_end)
            return 0;
        k = d.loop_start + (k - d.loop_start) % (d.loop_end - d.loop_start);
    }
    // The fields are open to callers: never trust them to fit the blocks.
    if (k >= d.block_count || uint64_t(k + 1) * d.block_size > d.block_data.size())
        return 0;

    if (!channels || channels->size() != size_t(d.stream_channels)) {
        channels = std::make_unique<std::vector<channel>>(size_t(d.stream_channels));
        for (auto &ch : *channels)
            ch.band_count = std::clamp(d.band_count, 0, 128);
    }
    const int count = output_count(d, output_channels);
    decode(*channels, count, d.block_data.data() + size_t(k) * d.block_size, d.block_size);

    const unsigned frames = k + 1 == d.block_count ? std::min<unsigned>(d.last_block_frames, block_frames)
                                                   : block_frames;
    hca::to_pcm16(channels->data(), count, frames, out);
    return int(frames * unsigned(count) * 2);
}

bool file::cache(const create_function &create, const release_function &release)
{
    if (get_cached())
        return true;
    if (!create || !data)
        return false;
    const hca_data &d = *data;
    const uint64_t total = uint64_t(get_buf_size()) * d.block_count;
    if (total > max_cached_bytes) {
        zuk_log::get_log() << "HCA stream of " << static_cast<unsigned long long>(total)
                           << " decoded bytes is too long to keep whole; it streams instead\n";
        return false;
    }
    // Under the name of the file the stream came from, so that inside a load of that file
    // the blocks are not counted as new input.
    return zuk_memory::run_load(d.name.empty() ? std::string_view("HCA stream") : std::string_view(d.name),
                                d.block_data.size(), [&]() -> bool {
        zuk_memory::tmp_buffer_ref pcm(static_cast<size_t>(total));
        // A copy decodes from a fresh channel state, so the sound starts as it does when played.
        file fresh(*this);
        auto *out = static_cast<int16_t *>(pcm.get_data());
        uint64_t written = 0;
        for (uint32_t k = 0; k < d.block_count; ++k)
            written += unsigned(fresh.decode_block(out + written / 2, k, false));

        const uint32_t name = create(pcm.get_data(), static_cast<unsigned>(written));
        if (name == 0)
            return false;
        auto record = std::make_shared<cached>();
        record->buffer = name;
        record->length = milliseconds(d.block_count, d.sample_rate);
        record->loop_start = milliseconds(d.loop_start, d.sample_rate);
        record->channels = output_count(d, output_channels);
        record->sample_rate = d.sample_rate;
        record->release = release;
        cache_records.push_back(std::move(record));
        if (d.stream_channels <= 1) {
            data.reset();
            channels.reset();
        }
        return true;
    }, cache_factor);
}

} // namespace sound
