/*
 * Builds small HCA streams bit by bit, loads them into sound::file objects and checks the header
 * fields, decoded PCM and cached buffers against values worked out apart from the decoder. Block
 * data goes from a value function through fine_block and fine_stream into loaded, and decode then
 * takes one block at a time. A file's channel state carries overlap from block to block, so
 * samples compare equal only after the same sequence of decodes, or from a fresh file or copy.
 * Copies share the stream and the cached buffers but not that state, and the later tests follow
 * who still holds what.
 */
#include "sound/file.h"

#include "sound/hca_transform.h"
#include "tests/sound/hca_stream.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

using namespace hca_test;
using sound::file;

namespace {

// fmt and dec sections carry the index of the last coded line, so the streams pass lines - 1 and
// the loader reports 16 bands.
constexpr int lines = 16;            // coded lines of the test streams ("dec" band value 15)
constexpr int loud = 60;             // their scale factor
constexpr uint16_t block_size = 0x200;

// Value of line i of channel c in subframe s of block k.
using values = std::function<int(int k, int s, int c, int i)>;

// Results stay within -200 to 200, and a third of the lines are zero so that short zero codes mix
// with long ones. For k, s, c = 0 and i = 1 the value is 37 % 401 - 200 = -163. The block,
// subframe and channel terms make a mix-up of any of these indices show in the samples.
int some_values(int k, int s, int c, int i)
{
    if ((i + s + k) % 3 == 0)
        return 0;
    return ((i * 37 + s * 11 + c * 5 + k * 7) % 401) - 200;
}

// Every line at resolution 15 (r = 0 and a non-zero scale factor): 12-bit codes.
std::string fine_block(int k, int channels, const values &value)
{
    // The write order is the order the decoder reads: the scale factors of all channels first,
    // then for each subframe the codes of channel 0, channel 1 and so on.
    bit_writer w;
    put_block_start(w);
    for (int c = 0; c < channels; ++c)
        put_scales(w, std::vector<int>(lines, loud));
    for (int s = 0; s < 8; ++s)
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < lines; ++i)
                put_fine(w, value(k, s, c, i));
    // At 12 bits a code, one channel takes up to 8 * 16 * 12 = 1536 bits. Two channels need at
    // most 3072 of the 4096 bits plus the scale factors; a third would not fit without a larger
    // block_size.
    EXPECT_LE(w.size(), block_size * 8u);
    return w.bytes(block_size);
}

std::string fine_stream(int channels, int blocks, const std::string &loop_section = "",
                        const values &value = some_values)
{
    std::string data;
    for (int k = 0; k < blocks; ++k)
        data += fine_block(k, channels, value);
    // The declared block count has to match the number of blocks appended to data, or load would
    // find the stream cut short.
    return stream(fmt(channels, 44100, blocks) + dec(block_size, lines - 1) + loop_section, data);
}

file loaded(const std::string &bytes)
{
    // A failed load is reported without stopping the test, so the caller still gets the file back,
    // empty. Tests that go on to read data assert on it first.
    file f;
    EXPECT_TRUE(f.load(bytes.data(), bytes.size()));
    return f;
}

std::vector<int16_t> decode(file &f, unsigned block, bool loop = false)
{
    // get_buf_size counts bytes, hence the halving. The one extra sample is a guard that the
    // decoder must leave at 0x5555.
    std::vector<int16_t> out(f.get_buf_size() / 2 + 1, 0x5555);
    const int bytes = f.decode_block(out.data(), block, loop);
    EXPECT_EQ(out[f.get_buf_size() / 2], 0x5555) << "wrote past the block";
    // The result is cut to the bytes reported, so a block that plays nothing comes back as an
    // empty vector, and a shortened last block as fewer samples.
    out.resize(bytes > 0 ? size_t(bytes) / 2 : 0);
    return out;
}

// What the blocks should decode to, from a zero state: the format's dequantisation worked
// out in double, then the (separately tested) synthesis.
std::vector<int16_t> expected_pcm(int channels, const std::vector<int> &blocks, const values &value)
{
    // 2 / 4095 is the step of resolution 15, whose codes run from -2047 to 2047. With scale factor
    // 60 the last term is 2^(-3 * 53 / 128), about 0.423, so unit is about 0.00234 and a value of
    // 200 becomes a line of about 0.467.
    const double unit = 2.0 / 4095 * std::sqrt(128.0) * std::exp2((loud - 63) * 53.0 / 128);
    // The states live outside the block loop because the synthesis overlaps each subframe with the
    // one before, also across a block boundary. Blocks must therefore be listed in the order the
    // file under test decodes them.
    std::vector<std::unique_ptr<file::channel>> state;
    for (int c = 0; c < channels; ++c)
        state.push_back(std::make_unique<file::channel>());
    std::vector<int16_t> out;
    for (int k : blocks) {
        // Samples are gathered one channel after another, 1024 each: subframe s of channel c
        // starts at c * 1024 + s * 128.
        std::vector<float> samples(channels * 1024);
        for (int s = 0; s < 8; ++s)
            for (int c = 0; c < channels; ++c) {
                // All 128 lines are set again for every subframe, so nothing left in the spectrum
                // by the previous transform can leak into this one.
                for (int i = 0; i < 128; ++i)
                    state[c]->spectrum[i] = i < lines ? float(unit * value(k, s, c, i)) : 0.0f;
                sound::hca::imdct(*state[c], samples.data() + c * 1024 + s * 128);
            }
        // Output is interleaved by frame, as decode_block writes it: left, right, left, right for
        // two channels.
        for (int i = 0; i < 1024; ++i)
            for (int c = 0; c < channels; ++c)
                out.push_back(sound::hca::to_pcm16(samples[c * 1024 + i]));
    }
    return out;
}

void expect_close(const std::vector<int16_t> &actual, const std::vector<int16_t> &expected)
{
    // The loop below indexes both vectors by the length of actual, so a length mismatch must leave
    // the function here.
    ASSERT_EQ(actual.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < actual.size(); ++i)
        worst = std::max(worst, std::abs(actual[i] - expected[i]));
    // One step of difference is allowed because the expected lines are scaled in double and only
    // then rounded to float, which can tip a sample over a rounding edge.
    EXPECT_LE(worst, 1);
}

// Guards comparisons that two silent results would also pass. The threshold of 100 keeps rounding
// noise from counting as sound.
bool any_sound(const std::vector<int16_t> &pcm)
{
    for (int16_t v : pcm)
        if (std::abs(v) > 100)
            return true;
    return false;
}

} // namespace

// The loop section names its last block inclusively and loop_end is exclusive, so last block 2
// gives 3. Its third value is twice the frame count of the last block: 0x200 gives 256.
TEST(hca_file, load_reads_the_header)
{
    const std::string blocks(3 * 0x100, '\0');
    const std::string bytes = stream(fmt(2, 48000, 3) + dec(0x100, 127) + std::string("ath\0\0\0", 6) +
                                         std::string("ciph\0\0", 6) + loop(1, 2, 0x200),
                                     blocks);
    file f = loaded(bytes);
    ASSERT_TRUE(f.data);
    EXPECT_EQ(f.data->version, 0x0200);
    EXPECT_EQ(f.data->sample_rate, 48000u);
    EXPECT_EQ(f.data->block_count, 3u);
    EXPECT_EQ(f.data->block_size, 0x100);
    EXPECT_EQ(f.data->stream_channels, 2);
    EXPECT_EQ(f.data->band_count, 128);
    EXPECT_EQ(f.data->loop_start, 1u);
    EXPECT_EQ(f.data->loop_end, 3u);
    EXPECT_EQ(f.data->last_block_frames, 256);
    EXPECT_EQ(f.data->block_data.size(), blocks.size());
    EXPECT_EQ(f.get_freq(), 48000);
    EXPECT_TRUE(f.is_stereo());
    // The buffer size is one full block of the output: 1024 frames * 2 channels * 2 bytes = 4096.
    EXPECT_EQ(f.get_buf_size(), 4096u);

    // The output count changes what is_stereo and get_buf_size report, while the stream underneath
    // keeps its two channels.
    f.set_output_channels(1);
    EXPECT_FALSE(f.is_stereo());
    EXPECT_EQ(f.get_buf_size(), 2048u);

    file mono = loaded(stream(fmt(1, 22050, 1) + dec(0x10, 0), std::string(0x10, '\0')));
    EXPECT_FALSE(mono.is_stereo());
    EXPECT_EQ(mono.get_buf_size(), 2048u);
    EXPECT_EQ(mono.data->band_count, 1);

    // A file with nothing loaded answers with zeros and decodes to 0 bytes, even when asked to
    // loop, where a block count of zero would otherwise become a divisor.
    file none;
    EXPECT_EQ(none.get_freq(), 0);
    EXPECT_FALSE(none.is_stereo());
    EXPECT_EQ(none.get_buf_size(), 0u);
    int16_t sample = 0;
    EXPECT_EQ(none.decode_block(&sample, 0, true), 0);
}

TEST(hca_file, load_refuses_damaged_headers)
{
    // Two blocks of 0x40 bytes match the 0x80 bytes of block data, so each case below differs from
    // a loadable stream by the fault it names.
    const std::string good_sections = fmt(1, 44100, 2) + dec(0x40, 15);
    const std::string blocks(0x80, '\0');
    std::string bad_magic = stream(good_sections, blocks);
    bad_magic[2] = 'B';
    const struct {
        const char *what;
        std::string bytes;
        const char *log;
    } cases[] = {
        {"bad magic", bad_magic, "bad magic"},
        {"too short for a magic", "HC", "bad magic"},
        {"17 channels", stream(fmt(17, 44100, 2) + dec(0x40, 15), blocks), "16 channels"},
        {"dec before fmt", stream(dec(0x40, 15) + fmt(1, 44100, 2), blocks), "before"},
        {"block size 0", stream(fmt(1, 44100, 2) + dec(0, 15), blocks), "no blocks"},
        {"block count 0", stream(fmt(1, 44100, 0) + dec(0x40, 15), blocks), "no blocks"},
        {"no dec section", stream(fmt(1, 44100, 2), blocks), "no blocks"},
        {"one byte short", stream(good_sections, blocks.substr(1)), "cut short"},
        {"header only", stream(good_sections, "").substr(0, 38), "cut short"},
        {"band value 128", stream(fmt(1, 44100, 2) + dec(0x40, 128), blocks), "bands"},
        {"999 Hz", stream(fmt(1, 999, 2) + dec(0x40, 15), blocks), "sample rate"},
        {"no fmt section", stream("", blocks), "sample rate"},
        {"huge blocks", stream(fmt(1, 44100, 0xffffffff) + dec(0xffff, 15), blocks), "too large"},
    };
    // Checking the log text as well as the result proves that a stream was refused for the
    // intended reason and not by an earlier check. The huge case claims 0xffffffff * 0xffff bytes,
    // a product far beyond 32 bits.
    for (const auto &c : cases) {
        test_support::capture_log log;
        file f;
        EXPECT_FALSE(f.load(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_TRUE(f.empty()) << c.what;
        EXPECT_TRUE(log.contains(c.log)) << c.what << ": " << log.text();
    }
    file f;
    const std::string good = stream(good_sections, blocks);
    EXPECT_FALSE(f.load(nullptr, 10));
    EXPECT_FALSE(f.load(good.data(), 0));
}

// Every block costs a whole decode: a block must hold its fixed fields, the sync word and the
// two values after it (4 bytes), so a few bytes cannot claim thousands of blocks.
TEST(hca_file, a_block_must_hold_its_fixed_fields)
{
    // The limit is the same for 1, 2 and 16 channels, because the fixed fields occur once per
    // block and not once per channel.
    for (const int channels : {1, 2, 16}) {
        for (const uint16_t size : {uint16_t(1), uint16_t(3), uint16_t(4)}) {
            // The data is exactly three blocks long, so the small sizes cannot be refused as cut
            // short instead.
            const std::string bytes = stream(fmt(channels, 44100, 3) + dec(size, 15), std::string(3 * size, '\0'));
            test_support::capture_log log;
            file f;
            EXPECT_EQ(f.load(bytes.data(), bytes.size()), size == 4) << channels << " channels, " << size;
            EXPECT_EQ(log.contains("blocks too small to hold their fixed fields"), size < 4) << log.text();
        }
    }
}

TEST(hca_file, load_accepts_header_variants)
{
    // 16 channels is the largest count accepted; the test above has 17 refused.
    const std::string sections = fmt(16, 44100, 2) + dec(0x40, 15);
    std::string high = stream(sections + std::string("pad\0", 4), std::string(0x80, '\0'));
    // The magic, the names of fmt, dec and pad and the closing zero bytes.
    for (size_t name : {0, 8, 24, 36, 40})
        for (size_t at = name; at < name + 4; ++at)
            high[at] = static_cast<char>(high[at] | 0x80);
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"16 channels, pad section", stream(sections + std::string("pad\0", 4), std::string(0x80, '\0'))},
        {"names with their top bits set", high},
        {"zero bytes up to a later data offset", stream(sections, std::string(0x80, '\0'), 40)},
        {"bytes after the last block", stream(sections, std::string(0x90, '\x11'))},
    };
    // The variants share one set of expected values, since none of them changes the meaning of the
    // header. In the last case the 0x10 extra bytes must be left out: block_data ends at 2 * 0x40
    // = 0x80.
    for (const auto &c : cases) {
        file f;
        ASSERT_TRUE(f.load(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(f.data->stream_channels, 16) << c.what;
        EXPECT_EQ(f.data->block_count, 2u) << c.what;
        EXPECT_EQ(f.data->block_size, 0x40) << c.what;
        EXPECT_EQ(f.data->band_count, 16) << c.what;
        EXPECT_EQ(f.data->block_data.size(), 0x80u) << c.what;
    }
}

// The length of an unknown section cannot be told, so nothing after it can be found. The load
// still succeeds with what was read before it.
TEST(hca_file, an_unknown_section_is_reported_and_ends_the_header)
{
    // Had the loop section been read, its 0x20 would have given 16 frames; the 1024 expected below
    // is the value without a loop section.
    const std::string bytes =
        stream(fmt(1, 44100, 1) + dec(0x40, 15) + "comp" + std::string(12, '\x7f') + loop(0, 0, 0x20),
               std::string(0x40, '\0'));
    testing::internal::CaptureStdout();
    file f;
    // The result is kept and asserted only after the captured output is taken back, so that a
    // failing assertion cannot leave stdout redirected for later tests.
    const bool ok = f.load(bytes.data(), bytes.size());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unknown section comp in HCA file\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(f.data->last_block_frames, 1024) << "the loop section after it was not read";
}

TEST(hca_file, a_loop_section_is_kept_when_reversed_or_inside_the_blocks)
{
    // start is kept as given, end is the last block plus one, limited to the 4 blocks, and
    // last_frames is half the third value, limited to 1024. So 4000 gives 2000 and then 1024, and
    // 1 gives 0. When the end had to be limited the frame value is ignored too: loop(0, 4, 0x200)
    // yields 1024, not 256.
    const struct {
        const char *what;
        std::string section;
        uint32_t start, end, last_frames;
    } cases[] = {
        {"no loop section", "", 0, 4, 1024},
        {"inside", loop(1, 2, 0x200), 1, 3, 256},
        {"up to the last block", loop(0, 3, 0x800), 0, 4, 1024},
        {"frames beyond a block", loop(0, 3, 4000), 0, 4, 1024},
        {"no frames in the last block", loop(0, 3, 1), 0, 4, 0},
        // Reversed ranges are kept: nothing plays past the end.
        {"start after end", loop(3, 1, 0x200), 3, 2, 256},
        {"start at end", loop(2, 1, 0x200), 2, 2, 256},
        // Counted in 64 bits the last block 0xFFFFFFFF ends past the blocks: no wrap to 0.
        {"last block 0xFFFFFFFF", loop(0, 0xffffffff, 0x200), 0, 4, 1024},
        {"last block 0xFFFFFFFE", loop(0, 0xfffffffe, 0x200), 0, 4, 1024},
        {"end past the blocks", loop(0, 4, 0x200), 0, 4, 1024},
    };
    for (const auto &c : cases) {
        test_support::capture_log log;
        file f = loaded(stream(fmt(1, 44100, 4) + dec(0x10, 15) + c.section, std::string(0x40, '\0')));
        ASSERT_TRUE(f.data) << c.what;
        EXPECT_EQ(f.data->loop_start, c.start) << c.what;
        EXPECT_EQ(f.data->loop_end, c.end) << c.what;
        EXPECT_EQ(f.data->last_block_frames, c.last_frames) << c.what;
    }
}

// The three blocks run in order through one file, so the comparison also covers the overlap
// carried between them.
TEST(hca_file, decodes_scale_factors_and_codes_into_samples)
{
    file f = loaded(fine_stream(2, 3));
    std::vector<int16_t> all;
    for (unsigned k = 0; k < 3; ++k) {
        const auto pcm = decode(f, k);
        EXPECT_EQ(pcm.size(), 2048u);
        all.insert(all.end(), pcm.begin(), pcm.end());
    }
    EXPECT_TRUE(any_sound(all));
    expect_close(all, expected_pcm(2, {0, 1, 2}, some_values));
}

TEST(hca_file, silent_blocks_decode_to_zeros)
{
    // Zero scale factors give resolution 0, which reads no codes at all, so 16 bytes are enough
    // although a and b are not zero.
    bit_writer w;
    put_block_start(w, 200, 3);
    put_scales(w, std::vector<int>(lines, 0));
    file f = loaded(stream(fmt(1, 44100, 1) + dec(0x10, lines - 1), w.bytes(0x10)));
    EXPECT_EQ(decode(f, 0), std::vector<int16_t>(1024, 0));
}

TEST(hca_file, a_mono_output_of_a_stereo_stream_reads_both_channels)
{
    const std::string bytes = fine_stream(2, 2);
    file stereo = loaded(bytes);
    file mono = loaded(bytes);
    // The codes of the two channels alternate by subframe, so the decoder has to read channel 1
    // even when it is not played; skipping it would misplace channel 0 from the second subframe
    // on.
    mono.set_output_channels(1);
    for (unsigned k = 0; k < 2; ++k) {
        const auto both = decode(stereo, k);
        const auto left = decode(mono, k);
        ASSERT_EQ(left.size(), 1024u);
        // One output channel means channel 0 exactly, sample for sample, and not a mix of the two.
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_EQ(left[i], both[2 * i]) << k << " " << i;
    }
}

// Each case reaches resolution q through a and f and then reads one code per line. For a = 160 and
// f = 58, x = 161 - 145 = 16 gives q = 12; for a = 0 and f = 1, x = -1 gives 15. Code lengths vary
// within a resolution, so one code read at a wrong length shifts those that follow.
TEST(hca_file, resolutions_and_codes_of_every_kind)
{
    // Channel 0 is silent; channel 1 is read but, with one output channel, not transformed,
    // so its spectrum keeps the lines of the last subframe. With b = 0 and lines below 128,
    // x = a + 1 - (5f >> 1).
    struct code {
        // The code as text, first bit first. The first entry of every case must be the zero code,
        // because it fills the earlier subframes.
        const char *bits;
        int value;
    };
    const struct {
        int a, f, q;
        std::vector<code> codes;
    } cases[] = {
        {160, 41, 1, {{"0", 0}, {"10", 1}, {"11", -1}, {"0", 0}}},
        {160, 42, 2, {{"00", 0}, {"01", 1}, {"10", -1}, {"110", 2}, {"111", -2}}},
        {160, 44, 3, {{"00", 0}, {"010", 1}, {"011", -1}, {"100", 2}, {"111", -3}}},
        {160, 45, 4, {{"000", 0}, {"001", 1}, {"100", -2}, {"110", -3}, {"1110", 4}, {"1111", -4}}},
        {160, 46, 5, {{"000", 0}, {"100", -2}, {"1010", 3}, {"1011", -3}, {"1111", -5}}},
        {160, 47, 6, {{"000", 0}, {"0110", 2}, {"1000", 3}, {"1111", -6}}},
        {162, 48, 7, {{"000", 0}, {"0010", 1}, {"0011", -1}, {"1110", 7}, {"1111", -7}}},
        {160, 48, 8, {{"0000", 0}, {"00110", 3}, {"0000", 0}, {"11111", -15}}},
        {160, 58, 12, {{"00000000", 0}, {"000000100", 2}, {"111111111", -255}}},
        {0, 1, 15, {{"00000000000", 0}, {"111111111110", 2047}, {"000000000011", -1}}},
    };
    for (const auto &c : cases) {
        const int m = int(c.codes.size());
        bit_writer w;
        put_block_start(w, c.a, 0);
        // Channel 0 gets zero factors, thus resolution 0 and no codes, so the bits after the scale
        // factors belong to channel 1 alone.
        put_scales(w, std::vector<int>(m, 0));
        put_scales(w, std::vector<int>(m, c.f));
        for (int s = 0; s < 8; ++s)
            for (int i = 0; i < m; ++i) {
                // Subframes 0 to 6 carry zeros and only the last holds the codes under test, since
                // that is the one whose lines remain in the spectrum afterwards.
                const char *bits = s < 7 ? c.codes[0].bits : c.codes[i].bits;
                for (const char *b = bits; *b; ++b)
                    w.put(*b == '1', 1);
            }
        file f = loaded(stream(fmt(2, 44100, 1) + dec(0x100, m - 1), w.bytes(0x100)));
        f.set_output_channels(1);
        ASSERT_EQ(decode(f, 0).size(), 1024u);
        const file::channel &ch = (*f.channels)[1];
        // The divisor is twice the largest code value plus one: 3 for q = 1, 15 for q = 7, 31 for
        // q = 8, 511 for q = 12 and 4095 for q = 15. The two formulas meet between 7 and 8.
        const double base = (c.q < 8 ? 2.0 / (2 * c.q + 1) : 2.0 / ((1 << (c.q - 3)) - 1)) * std::sqrt(128.0) *
                            std::exp2((c.f - 63) * 53.0 / 128);
        for (int i = 0; i < m; ++i) {
            // The tolerance is relative, so a line with code 0 has to be exactly 0.
            EXPECT_EQ(ch.resolutions[i], c.q) << "q " << c.q << " line " << i;
            EXPECT_NEAR(ch.spectrum[i], base * c.codes[i].value, std::abs(base * c.codes[i].value) * 1e-6)
                << "q " << c.q << " line " << i << " code " << c.codes[i].bits;
        }
        // The first line past the coded bands must be cleared.
        EXPECT_EQ(ch.spectrum[m], 0.0f);
        EXPECT_EQ((*f.channels)[0].resolutions[0], 0);
    }
}

TEST(hca_file, resolution_follows_the_line_through_r)
{
    // a = 1, b = 1: r = 255, so (r + i) >> 8 is 0 for line 0 and 1 for line 1. With f = 1,
    // x is -1 (resolution 15) and then 0 (resolution 14).
    bit_writer w;
    // r is a * 256 - b = 255, so the step from 255 to 256 falls between the two coded lines.
    put_block_start(w, 1, 1);
    put_scales(w, {1, 1});
    file f = loaded(stream(fmt(1, 44100, 1) + dec(0x100, 1), w.bytes(0x100)));
    decode(f, 0);
    EXPECT_EQ((*f.channels)[0].resolutions[0], 15);
    EXPECT_EQ((*f.channels)[0].resolutions[1], 14);
    // Only two lines are coded; a line beyond them has resolution 0 whatever r says.
    EXPECT_EQ((*f.channels)[0].resolutions[2], 0);
}

// A delta code counts from a bias of 2^(bits - 1) - 1: at 5 bits 16 means +1, 14 means -1 and 15
// means 0. The highest code is the escape, followed by a plain 6-bit factor. Limiting to 0 to 63
// happens at each line, before the next delta: from 2, code 0 gives -13, kept as 0, and code 30
// then adds 15 to reach 15.
TEST(hca_file, delta_coded_scale_factors_stay_inside_the_amplitude_table)
{
    const struct {
        const char *what;
        int delta_bits, first;
        std::vector<int> codes;      // after the first factor; the escape is followed by 6 bits
        std::vector<int> expected;
    } cases[] = {
        {"5-bit deltas", 5, 20, {16, 14, 31, 40, 15}, {20, 21, 20, 40, 40}},
        {"below zero", 5, 2, {0, 30}, {2, 0, 15}},
        {"above 63", 5, 60, {30, 30}, {60, 63, 63}},
        {"1-bit deltas repeat or escape", 1, 9, {0, 1, 33, 0}, {9, 9, 33, 33}},
        {"2-bit deltas", 2, 0, {2, 2, 0, 3, 63, 2}, {0, 1, 2, 1, 63, 63}},
    };
    for (const auto &c : cases) {
        bit_writer w;
        put_block_start(w);
        w.put(c.delta_bits, 3).put(c.first, 6);
        const int escape = (1 << c.delta_bits) - 1;
        // Whether an entry is a plain factor is decided from the entry before it. A plain factor
        // in the table must therefore never equal the escape value, or the next entry would be
        // written with 6 bits.
        for (size_t i = 0; i < c.codes.size(); ++i) {
            if (i > 0 && c.codes[i - 1] == escape)
                w.put(c.codes[i], 6);
            else
                w.put(c.codes[i], c.delta_bits);
        }
        // The line count comes from expected and not from codes, because an escape takes two
        // entries for one line.
        const int m = int(c.expected.size());
        file f = loaded(stream(fmt(1, 44100, 1) + dec(0x100, m - 1), w.bytes(0x100)));
        decode(f, 0);
        const auto &sf = (*f.channels)[0].scale_factors;
        EXPECT_EQ(std::vector<int>(sf, sf + m), c.expected) << c.what;
    }
}

TEST(hca_file, bits_past_the_end_of_a_block_read_as_ones)
{
    // Blocks of their fixed fields only (a = 511, b = 127): everything after reads as one
    // bits. The 3-bit delta width then selects 6-bit factors, each 63, and
    // r = 511 * 256 - 127 gives resolution 1.
    bit_writer w;
    put_block_start(w, 511, 127);
    file f = loaded(stream(fmt(2, 44100, 2) + dec(4, 127), w.bytes(4) + w.bytes(4)));
    EXPECT_EQ(decode(f, 0).size(), 2048u);
    // With f = 63, x is at least 510 + 1 - 157 = 354, far above the range of the finer
    // resolutions, so resolution 1 holds for all 128 lines.
    for (const auto &ch : *f.channels)
        for (int i = 0; i < 128; ++i) {
            ASSERT_EQ(ch.scale_factors[i], 63) << i;
            ASSERT_EQ(ch.resolutions[i], 1) << i;
        }

    // Cut in the middle of 5-bit deltas: the missing codes read as the escape, then 63.
    bit_writer d;
    put_block_start(d);
    // The next delta finds only 2 of its 5 bits inside the block, and a code that does not fit
    // whole also reads as all ones. Factors 10 and 10 + 1 come from the block, the other two from
    // the escape and a 63.
    d.put(5, 3).put(10, 6).put(16, 5); // 46 bits of 48
    file g = loaded(stream(fmt(1, 44100, 1) + dec(6, 3), d.bytes(6)));
    decode(g, 0);
    const auto &sf = (*g.channels)[0].scale_factors;
    EXPECT_EQ(std::vector<int>(sf, sf + 4), (std::vector<int>{10, 11, 63, 63}));
}

// One bits read past the end of a block give what present one bits give: a sync word, a = 511
// and b = 127, 6-bit scale factors of 63 and 2-bit codes of -1 on every line. So blocks of one
// bits decode alike whether their bits run out before the scale factors, inside a subframe or
// never, each channel state carried from block to block.
TEST(hca_file, bits_past_the_end_decode_as_present_one_bits)
{
    for (const int output_channels : {1, 2}) {
        std::vector<std::vector<int16_t>> decoded;
        std::vector<file::channel> states;
        // The fixed fields take 32 bits, the scale factors 3 + 128 * 6 = 771 per channel, and a
        // subframe 2 * 128 * 2 = 512. So 4 bytes end before the factors, 100 inside the last
        // factor of channel 0, 400 (3200 bits) in the fourth subframe, and 0x300 (6144 bits) holds
        // the 5670 needed.
        for (const uint16_t size : {uint16_t(4), uint16_t(100), uint16_t(400), uint16_t(0x300)}) {
            file f = loaded(stream(fmt(2, 44100, 3) + dec(size, 127), std::string(3 * size_t(size), '\xff')));
            f.set_output_channels(output_channels);
            std::vector<int16_t> pcm;
            for (unsigned k = 0; k < 3; ++k) {
                const auto block = decode(f, k);
                pcm.insert(pcm.end(), block.begin(), block.end());
            }
            EXPECT_TRUE(any_sound(pcm)) << size;
            if (!decoded.empty()) {
                EXPECT_EQ(pcm, decoded.front()) << output_channels << " channels, blocks of " << size;
                for (size_t c = 0; c < states.size(); ++c) {
                    // Comparing the whole state bytewise also finds differences that have not
                    // reached the samples yet, such as in a channel that is read but not played.
                    EXPECT_EQ(std::memcmp(&(*f.channels)[c], &states[c], sizeof(file::channel)), 0)
                        << output_channels << " channels, blocks of " << size << ", state of channel " << c;
                }
            } else {
                // The smallest size sets the reference that the larger ones are compared with.
                states = *f.channels;
            }
            decoded.push_back(std::move(pcm));
        }
    }
}

TEST(hca_file, a_block_without_sync_repeats_the_previous_samples)
{
    std::string bytes = fine_stream(1, 3);
    // The blocks are the last part of the stream, so counting back from the end needs no header
    // length.
    const size_t data_start = bytes.size() - 3 * block_size;
    bytes[data_start + block_size + 1] = '\xfe'; // block 1's sync becomes 0xfffe
    file f = loaded(bytes);
    const auto first = decode(f, 0);
    EXPECT_TRUE(any_sound(first));
    EXPECT_EQ(decode(f, 1), first);

    // With no earlier decode there is nothing to repeat, which shows that the repeated samples
    // come from the state and not from the block.
    file fresh = loaded(bytes);
    EXPECT_EQ(decode(fresh, 1), std::vector<int16_t>(1024, 0)) << "a fresh state has only silence to repeat";
}

TEST(hca_file, blocks_past_the_end_wrap_into_the_loop)
{
    const std::string plain = fine_stream(1, 6);
    const std::string looped = fine_stream(1, 6, loop(1, 3, 0x800)); // blocks 1 to 3
    // Only a block at or past the block count wraps, to start + (block - start) % length. For
    // blocks 1 to 3, block 6 plays 1 + 5 % 3 = 3, while block 5 plays itself although it lies
    // behind the loop. Without a loop section the whole stream is the range: 13 % 6 = 1. An empty
    // plays means that no bytes come out.
    const struct {
        const std::string *bytes;
        unsigned block;
        bool loop;
        std::optional<unsigned> plays;
    } cases[] = {
        {&plain, 5, false, 5},  {&plain, 6, false, {}}, {&plain, 6, true, 0},   {&plain, 13, true, 1},
        {&looped, 5, true, 5},  {&looped, 6, true, 3},  {&looped, 7, true, 1},  {&looped, 8, true, 2},
        {&looped, 9, true, 3},  {&looped, 6, false, {}}, {&looped, 4000000000u, true, 1 + (4000000000u - 1) % 3},
    };
    for (const auto &c : cases) {
        file f = loaded(*c.bytes);
        const auto pcm = decode(f, c.block, c.loop);
        if (!c.plays) {
            EXPECT_TRUE(pcm.empty()) << c.block;
            continue;
        }
        // The reference is loaded anew so that both sides decode from silence; overlap from
        // another block would make equal blocks differ.
        file reference = loaded(*c.bytes);
        EXPECT_EQ(pcm, decode(reference, *c.plays)) << c.block;
        EXPECT_EQ(pcm.size(), 1024u) << c.block;
    }

    // Each block sounds different, so the comparisons above tell blocks apart.
    file a = loaded(plain), b = loaded(plain);
    EXPECT_NE(decode(a, 1), decode(b, 2));

    // A reversed loop range plays nothing past the end, even when looping; the blocks before
    // the end still play.
    for (const auto &[first, last] : {std::pair<uint32_t, uint32_t>{2, 1}, {3, 1}, {5, 0}}) {
        SCOPED_TRACE(testing::Message() << first << " to " << last);
        // loop(2, 1) gives start 2 and end 2, a length of 0 that cannot serve as a divisor, and
        // the other two ranges end before they start.
        file f = loaded(fine_stream(1, 6, loop(first, last, 0x800)));
        EXPECT_EQ(decode(f, 5, true).size(), 1024u);
        for (const unsigned past : {6u, 7u, 100u})
            EXPECT_TRUE(decode(f, past, true).empty()) << past;
    }
}

TEST(hca_file, the_last_block_yields_the_loop_sections_frames)
{
    // The short count belongs to the last block of the stream, not of the loop. With loop(0, 1,
    // 0x200), block 3 gives 256 * 2 * 2 = 1024 bytes, but block 5 wraps to block 1 and gives the
    // full 4096. Wrapping onto the last block, as 7 % 4 = 3 does, shortens it again.
    const struct {
        std::string loop_section;
        int output_channels;
        unsigned block;
        bool loop;
        int bytes;
    } cases[] = {
        {"", 2, 3, false, 4096},
        {loop(0, 3, 0x200), 2, 3, false, 1024},
        {loop(0, 3, 0x200), 2, 2, false, 4096},
        {loop(0, 3, 0x200), 1, 3, false, 512},
        {loop(0, 3, 0x200), 2, 7, true, 1024},
        {loop(0, 1, 0x200), 2, 3, true, 1024},
        {loop(0, 1, 0x200), 2, 5, true, 4096},
        {loop(0, 3, 1), 2, 3, false, 0},
    };
    for (const auto &c : cases) {
        file f = loaded(fine_stream(2, 4, c.loop_section));
        f.set_output_channels(c.output_channels);
        std::vector<int16_t> out(2048);
        EXPECT_EQ(f.decode_block(out.data(), c.block, c.loop), c.bytes) << c.block;
    }
}

TEST(hca_file, every_copy_decodes_with_its_own_channel_state)
{
    const std::string bytes = fine_stream(2, 4);
    file bank = loaded(bytes);
    std::vector<std::vector<int16_t>> reference;
    {
        // The reference comes from a copy, so bank itself has decoded nothing when the next copies
        // are taken.
        file alone(bank);
        for (unsigned k = 0; k < 4; ++k)
            reference.push_back(decode(alone, k));
    }
    // Two playbacks of one file, interleaved: neither disturbs the other's overlap.
    file a(bank), b(bank);
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(decode(a, k), reference[k]) << k;
        EXPECT_EQ(decode(b, k), reference[k]) << k;
    }
    EXPECT_EQ(a.data, bank.data) << "the stream itself is shared";

    // A copy starts from silence, not from where its source is.
    file late = a;
    // a has played four blocks by now, and still its copy starts like a new file.
    EXPECT_EQ(decode(late, 0), reference[0]);
    // Assignment must drop the state late has built up as well as not take over that of a.
    // Starting at block 1 shows this, since block 0's overlap would change the result.
    late = a;
    file cold_start(bank);
    const auto cold = decode(cold_start, 1);
    EXPECT_NE(cold, reference[1]) << "block 1 carries block 0's overlap";
    EXPECT_EQ(decode(late, 1), cold);

    // The output channel count belongs to each copy; a copy starts with its source's.
    a.set_output_channels(1);
    EXPECT_EQ(a.get_buf_size(), 2048u);
    EXPECT_FALSE(a.is_stereo());
    EXPECT_EQ(bank.get_buf_size(), 4096u);
    EXPECT_TRUE(bank.is_stereo());
    EXPECT_EQ(decode(b, 0).size(), 2048u) << "b, copied before, keeps two channels";
    file from_a(a);
    EXPECT_EQ(from_a.get_buf_size(), 2048u);
    // Assignment replaces the output count too, here from one channel back to two.
    from_a = bank;
    EXPECT_EQ(from_a.get_buf_size(), 4096u);
}

TEST(hca_file, cache_decodes_the_whole_sound_once)
{
    const std::string bytes = fine_stream(2, 4, loop(1, 3, 0x200));
    file bank = loaded(bytes);
    file playing(bank);
    std::vector<int16_t> pcm;
    int creates = 0;
    std::vector<uint32_t> released;
    // size is in bytes, hence the halving. The returned name ends up in the record's buffer field,
    // and it must not be 0, which counts as failure.
    const auto create = [&](const void *data, unsigned size) -> uint32_t {
        ++creates;
        pcm.assign(static_cast<const int16_t *>(data), static_cast<const int16_t *>(data) + size / 2);
        return 7;
    };
    const auto release = [&](uint32_t name) { released.push_back(name); };

    ASSERT_TRUE(bank.cache(create, release));
    EXPECT_EQ(creates, 1);
    std::vector<int16_t> expected = expected_pcm(2, {0, 1, 2, 3}, some_values);
    // Three full stereo blocks and 256 frames make 6656 samples. The loop does not change what is
    // cached: every block appears once.
    expected.resize(3 * 2048 + 256 * 2); // the last block holds 256 frames
    expect_close(pcm, expected);

    const file::cached *record = bank.get_cached();
    ASSERT_TRUE(record);
    EXPECT_TRUE(bank.data) << "a stereo stream stays for a one-channel cache";
    EXPECT_EQ(record->buffer, 7u);
    // Frames are divided by 44 with the fraction dropped: 4096 / 44 is 93 and 1024 / 44 is 23. The
    // length counts the last block as a full 1024 frames, though only 256 of them are in the
    // buffer.
    EXPECT_EQ(record->length, 4u * 1024 / 44);
    EXPECT_EQ(record->loop_start, 1024u / 44);
    EXPECT_EQ(record->channels, 2);
    EXPECT_EQ(record->sample_rate, 44100u);
    EXPECT_EQ(bank.get_freq(), 44100);
    EXPECT_TRUE(bank.is_stereo());

    EXPECT_TRUE(bank.cache(create, release));
    EXPECT_EQ(creates, 1) << "cached once";

    // A copy made before the cache keeps streaming; copies made after share the buffer.
    EXPECT_EQ(decode(playing, 0).size(), 2048u);
    file later(bank);
    EXPECT_TRUE(later.load(bytes.data(), bytes.size()));
    EXPECT_EQ(later.get_cached(), record) << "a load keeps the cached buffer";
    // A failed load drops the stream it was to replace but leaves the cached record in place.
    EXPECT_FALSE(later.load(bytes.data(), 3));
    EXPECT_FALSE(later.data);
    EXPECT_TRUE(later.get_cached());

    // One channel is a record of its own, made from the stream the stereo cache left.
    file mono(bank);
    mono.set_output_channels(1);
    // Records are looked up by output channel count, so the stereo record copied from bank does
    // not answer for one channel.
    EXPECT_FALSE(mono.get_cached());
    // The wrapper reuses create for its count and its copy of the samples but returns 8, so the
    // two buffers can be told apart at release.
    ASSERT_TRUE(mono.cache([&](const void *data, unsigned size) { create(data, size); return 8u; }, release));
    EXPECT_EQ(creates, 2);
    ASSERT_TRUE(mono.get_cached());
    EXPECT_EQ(mono.get_cached()->channels, 1);
    EXPECT_EQ(pcm.size(), 3u * 1024 + 256);
    EXPECT_FALSE(mono.is_stereo());
    EXPECT_EQ(bank.get_cached(), record) << "the file's own count still finds its record";
    // The new record belongs to mono until it is handed back; without this call, copies taken from
    // bank later would not find it.
    bank.keep_cache_of(mono);
    ASSERT_EQ(bank.cache_records.size(), 2u);
    file mono_later(bank);
    mono_later.set_output_channels(1);
    EXPECT_EQ(mono_later.get_cached(), mono.get_cached());

    // A buffer is released once, when its last holder lets go. Buffer 8 is held by mono,
    // mono_later and bank, so it goes with bank. Buffer 7 is also held by later, which was copied
    // before bank received the second record, and goes only when later is cleared.
    mono.clear();
    mono_later.clear();
    bank.clear();
    EXPECT_EQ(released, std::vector<uint32_t>{8});
    later.clear();
    EXPECT_EQ(released, (std::vector<uint32_t>{8, 7}));
}

TEST(hca_file, a_mono_stream_keeps_only_its_cached_buffer)
{
    const std::string bytes = fine_stream(1, 2);
    file bank = loaded(bytes);
    const auto create = [](const void *, unsigned) -> uint32_t { return 3; };
    file mono(bank);
    mono.set_output_channels(1);
    // A null release function is accepted.
    ASSERT_TRUE(mono.cache(create, nullptr));
    EXPECT_FALSE(mono.data);
    // Taking over the record also makes bank drop its own stream, as the copy did when it cached.
    bank.keep_cache_of(mono);
    EXPECT_FALSE(bank.data) << "every count plays the one channel";
    ASSERT_TRUE(bank.get_cached());
    EXPECT_EQ(bank.get_cached()->buffer, 3u);
    EXPECT_FALSE(bank.is_stereo());
    // With the stream gone, the rate has to come from the cached record.
    EXPECT_EQ(bank.get_freq(), 44100);
}

TEST(hca_file, cache_fails_and_keeps_the_stream)
{
    const std::string bytes = fine_stream(1, 2);
    file f = loaded(bytes);
    int releases = 0;
    // A buffer name of 0 means that creation failed: no record is kept, there is nothing to
    // release, and the stream stays so the sound can still be decoded block by block.
    EXPECT_FALSE(f.cache([](const void *, unsigned) -> uint32_t { return 0; }, [&](uint32_t) { ++releases; }));
    EXPECT_TRUE(f.data);
    EXPECT_FALSE(f.get_cached());
    EXPECT_FALSE(f.cache(nullptr, nullptr));
    file none;
    EXPECT_FALSE(none.cache([](const void *, unsigned) -> uint32_t { return 1; }, nullptr));
    EXPECT_EQ(releases, 0);

    // A sound too long to keep decoded: 16385 blocks of stereo of the smallest size, 4096
    // bytes each when decoded.
    const std::string long_one = stream(fmt(2, 44100, 16385) + dec(4, 0), std::string(4 * 16385, '\0'));
    file big = loaded(long_one);
    test_support::capture_log log;
    bool created = false;
    const auto create = [&](const void *, unsigned) -> uint32_t {
        created = true;
        return 1;
    };
    EXPECT_FALSE(big.cache(create, nullptr));
    // The size is checked before create is called, so no buffer exists that would need releasing.
    EXPECT_FALSE(created);
    EXPECT_TRUE(big.data);
    EXPECT_TRUE(log.contains("streams instead"));
}
