#pragma once
// One sound of the served game: an HCA stream (big-endian header of named sections, then
// fixed-size compressed blocks of 1024 sample frames per channel) that decodes block by
// block into interleaved signed 16-bit PCM, or the same sound decoded once into one
// output buffer per output channel count (cached). Copies share both parts; a playback owns
// its running channel state and its output channel count, so several playbacks of one file
// never disturb each other's overlap or format.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sound {

class file {
public:
    static constexpr unsigned block_frames = 1024;
    static constexpr unsigned max_channels = 16;
    // The smallest block a stream may have: its fixed fields, the 16-bit sync word and the
    // 9- and 7-bit values after it.
    static constexpr unsigned min_block_size = 4;
    // What a byte of blocks may honestly become when the sound is cached: the smallest block
    // decodes to 1024 frames of (at most) two 16-bit output channels, 4096 bytes from 4, and
    // caching holds the decoded sound twice, in the decode buffer and in the output's buffer.
    static constexpr uint64_t cache_factor = 2 * (uint64_t(block_frames) * 2 * sizeof(int16_t)) / min_block_size;

    // Running decoder state of one channel; all buffers live here, nothing is allocated
    // per block.
    struct channel {
        float spectrum[128] = {};
        float base[128] = {};
        int8_t scale_factors[128] = {};
        int8_t resolutions[128] = {};
        int band_count = 0;
        float work_a[128] = {};
        float work_b[128] = {};
        float overlap[128] = {};
        float output[8 * 128] = {};
    };

    // What the stream holds; shared by every copy of the file.
    struct hca_data {
        uint16_t version = 0;
        uint32_t sample_rate = 0;
        uint32_t block_count = 0;
        uint16_t block_size = 0;
        uint16_t last_block_frames = block_frames;
        uint32_t loop_start = 0;
        uint32_t loop_end = 0;          // exclusive
        std::vector<uint8_t> block_data;
        int stream_channels = 0;
        int band_count = 0;
        std::string name;               // the file it came from, for the log; may be empty
    };

    // The whole sound decoded once and handed to the output (an OpenAL buffer).
    struct cached {
        cached() = default;
        cached(const cached &) = delete;
        cached &operator=(const cached &) = delete;
        // Gives the buffer back through `release`.
        ~cached();

        uint32_t buffer = 0;
        uint32_t length = 0;            // milliseconds
        uint32_t loop_start = 0;        // milliseconds; stored, not used
        int channels = 0;
        uint32_t sample_rate = 0;
        std::function<void(uint32_t)> release;
    };

    // Makes the stream's buffers; returns the buffer name, 0 on failure.
    using create_function = std::function<uint32_t(const void *pcm, unsigned bytes)>;
    using release_function = std::function<void(uint32_t)>;

    file() = default;
    // A copy shares the stream and the cached records and takes the output channel count,
    // but starts its own channel state from zero.
    file(const file &other);
    file &operator=(const file &other);
    file(file &&) noexcept = default;
    file &operator=(file &&) noexcept = default;

    // Drops the decoder state (cached records stay) and parses the stream; false for
    // null or empty data and for a stream that cannot be decoded. The blocks kept are charged
    // to the load under way; `name` is the file the stream came from.
    bool load(const void *data, size_t size, std::string_view name = {});
    // Empties the file: no stream, no cached record.
    void clear();
    bool empty() const { return !data && cache_records.empty(); }

    // Sample rate of the stream or the cached record; 0 when empty.
    int get_freq() const;
    bool is_stereo() const;
    // Bytes of one decoded block; 0 without a stream.
    unsigned get_buf_size() const;
    // Forces this copy's decoded output to at most this many channels (2 when made); other
    // copies keep theirs.
    void set_output_channels(int channels);
    int get_output_channels() const { return output_channels; }

    // Decodes block `block` (wrapped into the loop range when `loop`) into `out`, which
    // holds get_buf_size() bytes; returns the bytes written, 0 past the end.
    int decode_block(int16_t *out, unsigned block, bool loop);

    // Decodes the whole stream once, at this copy's output channel count, into a buffer made
    // by `create`; true when the file is (already) cached at that count. A one-channel stream
    // then keeps only the buffer; a wider one keeps the stream too, for the other count.
    // The decode is a load of the stream's blocks at `cache_factor`: past its budget the
    // sound is not cached and streams instead.
    bool cache(const create_function &create, const release_function &release);
    // The cached record at this copy's output channel count; null when there is none.
    const cached *get_cached() const;
    // Takes the cached records of `other`, a copy of this file (and drops the stream when the
    // copy dropped it), so that later copies of this one share them.
    void keep_cache_of(const file &other);
    // cache() into one OpenAL buffer; false without an OpenAL context (defined with the
    // OpenAL output).
    bool cache_al_buffer();

    std::shared_ptr<hca_data> data;
    // One record per output channel count cached so far.
    std::vector<std::shared_ptr<cached>> cache_records;
    // This copy's running channel states, made on its first decode; never shared.
    std::unique_ptr<std::vector<channel>> channels;

private:
    int output_channels = 2;  // the sound world plays positional sounds with 1
};

} // namespace sound
