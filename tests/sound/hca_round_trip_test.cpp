// Streams from the test encoder, decoded by sound::file and compared with their signals.
//
// Alignment: the encoder analyses with the transpose of the decoder's synthesis, in which
// subframe s's lines reach output subframes s and s + 1. So decoded frame n is input frame n,
// with no delay; only the first 128 frames lack the subframe before them, and comparisons
// start after them (`settled`).

#include "sound/file.h"
#include "tests/fixtures/hca_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using fixtures::hca_encode;
using fixtures::hca_options;
using fixtures::snr_db;

namespace {

constexpr unsigned settled = 128;

hca_options options_for(int channels, uint16_t block_size, int band_count = 128)
{
    hca_options o;
    o.channels = channels;
    o.block_size = block_size;
    o.band_count = band_count;
    return o;
}

sound::file loaded(const std::string &stream)
{
    sound::file f;
    EXPECT_TRUE(f.load(stream.data(), stream.size()));
    return f;
}

// One block's samples; the returned vector holds exactly the bytes written.
std::vector<int16_t> decode(sound::file &f, unsigned block, bool loop = false)
{
    std::vector<int16_t> out(f.get_buf_size() / 2, 0x5555);
    const int bytes = f.decode_block(out.data(), block, loop);
    out.resize(static_cast<size_t>(std::max(bytes, 0)) / 2);
    return out;
}

std::vector<int16_t> decode_all(sound::file &f, unsigned blocks)
{
    std::vector<int16_t> out;
    for (unsigned b = 0; b < blocks; ++b) {
        const std::vector<int16_t> block = decode(f, b);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Samples [from, to) of every channel, interleaved as stored.
std::vector<int16_t> frames(const std::vector<int16_t> &samples, int channels, size_t from, size_t to)
{
    to = std::min(to, samples.size() / static_cast<size_t>(channels));
    return {samples.begin() + static_cast<ptrdiff_t>(from * channels), samples.begin() + static_cast<ptrdiff_t>(to * channels)};
}

// One channel of interleaved samples.
std::vector<int16_t> channel_of(const std::vector<int16_t> &samples, int channels, int channel)
{
    std::vector<int16_t> out;
    for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += static_cast<size_t>(channels))
        out.push_back(samples[i]);
    return out;
}

// Two tones, one per channel, interleaved.
std::vector<int16_t> two_tones(double left, double right, unsigned count)
{
    const std::vector<int16_t> l = fixtures::sine_wave(left, 12000, 44100, count, 1);
    const std::vector<int16_t> r = fixtures::sine_wave(right, 9000, 44100, count, 1);
    std::vector<int16_t> out;
    for (unsigned n = 0; n < count; ++n)
        out.insert(out.end(), {l[n], r[n]});
    return out;
}

TEST(hca_round_trip, silence_decodes_to_zeros)
{
    for (const int channels : {1, 2, 5}) {
        SCOPED_TRACE(channels);
        const std::vector<int16_t> silence(3 * 1024 * static_cast<size_t>(channels), 0);
        sound::file f = loaded(hca_encode(silence, options_for(channels, 0x100)));
        f.set_output_channels(channels);
        const std::vector<int16_t> out = decode_all(f, 3);
        EXPECT_EQ(out, silence);
    }
}

TEST(hca_round_trip, a_sine_comes_back_above_its_measured_snr)
{
    struct sine_case {
        const char *name;
        int channels;
        uint16_t block_size;
        int band_count;
        double frequency;
        double least_snr; // dB: measured 73, 57, 56 and 46, less a margin
    };
    const sine_case cases[] = {
        {"mono, generous blocks", 1, 0x400, 128, 1000, 65},
        {"mono, small blocks", 1, 0x100, 128, 1000, 50},
        {"stereo", 2, 0x300, 128, 5000, 50},
        {"stereo, 40 coded lines", 2, 0x200, 40, 440, 40},
    };
    for (const sine_case &c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned count = 4500;
        const std::vector<int16_t> signal = fixtures::sine_wave(c.frequency, 12000, 44100, count, c.channels);
        sound::file f = loaded(hca_encode(signal, options_for(c.channels, c.block_size, c.band_count)));
        const std::vector<int16_t> out = decode_all(f, 5);
        ASSERT_EQ(out.size(), 5 * 1024 * static_cast<size_t>(c.channels));

        const double snr = snr_db(frames(signal, c.channels, settled, count), frames(out, c.channels, settled, count));
        EXPECT_GE(snr, c.least_snr);
        // One frame of delay costs far more than the coding does: the alignment is exact.
        const double shifted = snr_db(frames(signal, c.channels, settled, count), frames(out, c.channels, settled + 1, count + 1));
        EXPECT_GT(snr, shifted + 20);
        // Once no subframe reaches back into the signal, the padding decodes to silence.
        const size_t quiet = (count / 128 + 2) * 128;
        EXPECT_EQ(frames(out, c.channels, quiet, 5 * 1024), std::vector<int16_t>((5 * 1024 - quiet) * c.channels, 0));
    }
}

TEST(hca_round_trip, a_full_scale_square_wave_clamps_to_plus_and_minus_32767)
{
    // 441 Hz: 50 frames up, 50 down. With 16 coded lines the band-limited edges overshoot by
    // a third; full-band, the largest scale factor's amplitude still clips the spectrum.
    for (const int band_count : {16, 128}) {
        SCOPED_TRACE(band_count);
        std::vector<int16_t> square(4096);
        for (size_t n = 0; n < square.size(); ++n)
            square[n] = (n / 50) % 2 == 0 ? 32767 : -32768;
        sound::file f = loaded(hca_encode(square, options_for(1, 0x200, band_count)));
        const std::vector<int16_t> out = decode_all(f, 4);

        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32767);
        // Mid-way through each half-period the sign is the input's: nothing wrapped around.
        for (size_t n = settled + 25; n < square.size(); n += 50)
            ASSERT_EQ(out[n] > 0, square[n] > 0) << "frame " << n << ": " << out[n];
        EXPECT_GT(snr_db(frames(square, 1, settled, 4096), frames(out, 1, settled, 4096)), 8); // measured 12 and 31
    }
}

// Blocks that each hold their own tone, so that a decoded block tells which one it is.
std::vector<int16_t> tone_per_block(unsigned blocks, int channels)
{
    std::vector<int16_t> out;
    for (unsigned b = 0; b < blocks; ++b) {
        const std::vector<int16_t> tone = fixtures::sine_wave(500.0 * (b + 1), 10000, 44100, 1024, channels);
        out.insert(out.end(), tone.begin(), tone.end());
    }
    return out;
}

TEST(hca_round_trip, block_numbers_past_the_end_wrap_into_the_loop)
{
    // Four blocks; stored loop 1 ... 2 (so the end is 3, before the last block) and a last
    // block of 300 frames. Without a loop section the whole stream loops and the last block
    // is whole; so it does with a stored last block of 0xFFFFFFFF, whose end lies past the
    // blocks (it does not wrap to 0).
    hca_options with_loop = options_for(2, 0x200);
    with_loop.with_loop = true;
    with_loop.loop_start = 1;
    with_loop.loop_end = 2;
    with_loop.loop_value = 600;
    hca_options loop_to_the_top = with_loop;
    loop_to_the_top.loop_start = 0;
    loop_to_the_top.loop_end = 0xffffffff;
    struct loop_case {
        const hca_options options;
        unsigned last_frames;
        std::vector<std::pair<unsigned, unsigned>> wraps; // block asked for, block decoded
    };
    const loop_case cases[] = {
        {with_loop, 300, {{4, 2}, {5, 1}, {6, 2}, {9, 1}}},
        {options_for(2, 0x200), 1024, {{4, 0}, {5, 1}, {7, 3}, {8, 0}}},
        {loop_to_the_top, 1024, {{4, 0}, {5, 1}, {7, 3}, {8, 0}}},
    };
    for (const loop_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.options.with_loop << " " << c.options.loop_end);
        sound::file f = loaded(hca_encode(tone_per_block(4, 2), c.options));
        std::vector<std::vector<int16_t>> in_order;
        for (unsigned b = 0; b < 4; ++b)
            in_order.push_back(decode(f, b));
        EXPECT_EQ(in_order[3].size(), c.last_frames * 2);
        EXPECT_TRUE(decode(f, 4, false).empty());

        for (const auto &[asked, source] : c.wraps) {
            SCOPED_TRACE(asked);
            const std::vector<int16_t> out = decode(f, asked, true);
            ASSERT_EQ(out.size(), in_order[source].size());
            // Past its first subframe (which carries on from whatever was decoded last) a
            // block decodes the same wherever it is reached from.
            EXPECT_EQ(frames(out, 2, settled, 1024), frames(in_order[source], 2, settled, 1024));
        }
    }
}

TEST(hca_round_trip, one_output_channel_takes_the_first_and_still_reads_past_the_second)
{
    const std::vector<int16_t> signal = two_tones(1000, 3000, 3 * 1024);
    sound::file f = loaded(hca_encode(signal, options_for(2, 0x300)));
    f.set_output_channels(1);
    EXPECT_FALSE(f.is_stereo());
    EXPECT_EQ(f.get_buf_size(), 2048u);

    const std::vector<int16_t> out = decode_all(f, 3);
    ASSERT_EQ(out.size(), 3 * 1024u);
    // Every subframe of every block matches the left tone (measured 46 to 78 dB, lowest where
    // the tone stops at the end): the right channel's codes between them were read past, not
    // taken for the left's.
    const std::vector<int16_t> left = channel_of(signal, 2, 0);
    for (unsigned s = 1; s < 24; ++s)
        EXPECT_GE(snr_db(frames(left, 1, s * 128, s * 128 + 128), frames(out, 1, s * 128, s * 128 + 128)), 40)
            << "subframe " << s;
}

TEST(hca_round_trip, blocks_cut_short_decode_to_their_full_length)
{
    // Blocks of 0x400 bytes stored as their first 0x40: the bits run out in the spectra.
    const int channels = 2;
    const hca_options full = options_for(channels, 0x400);
    const std::string stream = hca_encode(fixtures::sine_wave(700, 20000, 44100, 3 * 1024, channels), full);
    hca_options cut = full;
    cut.block_size = 0x40;
    std::string short_stream = fixtures::hca_header(cut, 3);
    const size_t data = stream.size() - 3 * 0x400;
    for (size_t b = 0; b < 3; ++b)
        short_stream += stream.substr(data + b * 0x400, 0x40);

    sound::file f = loaded(short_stream);
    for (unsigned b = 0; b < 5; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(decode(f, b, true).size(), 1024u * channels);
    }
}

TEST(hca_round_trip, a_block_without_its_sync_word_repeats_the_block_before)
{
    std::string stream = hca_encode(tone_per_block(3, 1), options_for(1, 0x200));
    const size_t data = stream.size() - 3 * 0x200;
    stream[data + 0x200] = 0x7f; // block 1's sync word

    sound::file f = loaded(stream);
    sound::file fresh = f; // a copy starts from silence
    const std::vector<int16_t> first = decode(f, 0);
    EXPECT_EQ(decode(f, 1), first);
    EXPECT_EQ(decode(fresh, 1), std::vector<int16_t>(1024, 0));
    // Block 2 decodes as usual after it.
    const std::vector<int16_t> third = decode(f, 2);
    const std::vector<int16_t> signal = tone_per_block(3, 1);
    EXPECT_GE(snr_db(frames(signal, 1, 2048 + settled, 3072), frames(third, 1, settled, 1024)), 45); // measured 54
}

} // namespace
