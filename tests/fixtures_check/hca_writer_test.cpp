/*
 * Encodes small signals and options with the fixture HCA writer, then reads the resulting bytes
 * back by position to check them. Header fields are compared at fixed offsets, while block
 * contents go through a most-significant-bit-first reader whose position advances with each read,
 * so fields must be taken in stored order. The start of the block data comes from the 16-bit value
 * at byte 6 of the stream, which is the header size. The last test leaves the bytes aside and
 * checks numerically that the synthesis matrix can be inverted by its transpose.
 */
#include "tests/fixtures/hca_writer.h"
#include "tests/fixtures_check/read_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace fixtures;
using namespace fixture_checks;

namespace {

// Reads bits most significant first, as the block layout stores them.
class bits_at {
public:
    // Keeps a reference to the string, so the string must outlive the reader. The start is given
    // in bytes but counted in bits from then on.
    bits_at(const std::string &b, size_t byte) : b(b), position(byte * 8) {}

    // Shifts n bits into the result, first bit highest, and leaves the position behind them; n can
    // be at most 32. Reading past the end throws from at() instead of returning made-up bits.
    uint32_t take(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++position)
            v = v << 1 | ((static_cast<unsigned char>(b.at(position / 8)) >> (7 - position % 8)) & 1u);
        return v;
    }

private:
    const std::string &b;
    size_t position;
};

// Clears bit 7 of the four name bytes, so one comparison serves both plain names and those written
// with high_bit_names: 'H' stored as 0xC8 comes back as 0x48.
std::string name_at(const std::string &b, size_t at)
{
    std::string name = b.substr(at, 4);
    for (char &c : name)
        c = static_cast<char>(c & 0x7f);
    return name;
}

// The scale factors of one channel: 3-bit d, then fixed 6-bit values or deltas with escapes.
std::vector<int> read_scale_factors(bits_at &in, int band_count)
{
    // The result has 128 entries whatever the band count; those from band_count up stay zero. With
    // d equal to 0 nothing more is read and the whole channel is zero.
    std::vector<int> f(128, 0);
    const int d = static_cast<int>(in.take(3));
    if (d >= 6) {
        for (int i = 0; i < band_count; ++i)
            f[i] = static_cast<int>(in.take(6));
    } else if (d > 0) {
        // For d = 3 the escape is 7 and the bias 3, so codes 0 to 6 mean steps of -3 to +3 from
        // the previous factor, and code 7 is followed by a full 6-bit value.
        const int escape = (1 << d) - 1;
        f[0] = static_cast<int>(in.take(6));
        for (int i = 1; i < band_count; ++i) {
            const int c = static_cast<int>(in.take(d));
            f[i] = c == escape ? static_cast<int>(in.take(6)) : f[i - 1] + c - (escape >> 1);
        }
    }
    return f;
}

TEST(writer_hca, header_sections_sit_where_the_layout_puts_them)
{
    hca_options o;
    o.channels = 2;
    o.sample_rate = 0x012345;
    o.block_size = 0x0300;
    o.band_count = 100;
    o.with_loop = true;
    o.loop_start = 3;
    o.loop_end = 6;
    o.loop_value = 0x0401;
    o.version = 0x0203;
    o.with_ath = o.with_ciph = o.with_pad = true;
    o.high_bit_names = true;
    const std::string b = hca_header(o, 7);

    EXPECT_EQ(name_at(b, 0), std::string("HCA\0", 4));
    EXPECT_EQ(static_cast<unsigned char>(b[0]), 'H' | 0x80);
    EXPECT_EQ(u16_be_at(b, 4), 0x0203);
    EXPECT_EQ(u16_be_at(b, 6), b.size());

    EXPECT_EQ(name_at(b, 8), std::string("fmt\0", 4));
    EXPECT_EQ(b[12], 2);
    // The channel count fills the top byte of this big-endian word, so it is masked off to leave
    // the 24-bit sample rate.
    EXPECT_EQ(u32_at(b, 12, true) & 0xffffff, 0x012345u);
    EXPECT_EQ(u32_at(b, 16, true), 7u);
    EXPECT_EQ(name_at(b, 24), std::string("dec\0", 4));
    EXPECT_EQ(u16_be_at(b, 28), 0x0300);
    // A band count of 100 is stored as 99.
    EXPECT_EQ(b[32], 99);
    EXPECT_EQ(name_at(b, 36), std::string("ath\0", 4));
    // From here the offsets depend on which optional sections are present: ath takes 6 bytes (36
    // to 41), loop 16 (42 to 57), ciph 6 (58 to 63), and pad starts at 64.
    EXPECT_EQ(name_at(b, 42), "loop");
    EXPECT_EQ(u32_at(b, 46, true), 3u);
    EXPECT_EQ(u32_at(b, 50, true), 6u);
    EXPECT_EQ(u16_be_at(b, 56), 0x0401);
    EXPECT_EQ(name_at(b, 58), "ciph");
    EXPECT_EQ(name_at(b, 64), std::string("pad\0", 4));
    EXPECT_EQ(b.substr(68), std::string(4, '\0')); // four zero bytes end the sections
}

TEST(writer_hca, a_plain_stream_is_its_header_and_whole_blocks)
{
    hca_options o;
    o.block_size = 0x180;
    const std::string stream = hca_encode(std::vector<int16_t>(2500), o);
    const std::string header = hca_header(o, 3);
    ASSERT_EQ(u16_be_at(header, 6), header.size());
    EXPECT_EQ(name_at(header, 24), std::string("dec\0", 4));
    // Without optional sections the four closing zero bytes follow dec directly, which makes this
    // header 40 bytes long.
    EXPECT_EQ(header.substr(36), std::string(4, '\0'));
    EXPECT_EQ(stream.size(), header.size() + 3 * 0x180);
    EXPECT_EQ(stream.substr(0, header.size()), header);
}

TEST(writer_hca, silent_blocks_hold_the_sync_word_and_no_scale_factors)
{
    hca_options o;
    o.channels = 3;
    o.block_size = 0x100;
    const std::string stream = hca_encode(std::vector<int16_t>(3 * 2048), o);
    const size_t data = u16_be_at(stream, 6);
    for (size_t block = 0; block < 2; ++block) {
        const size_t at = data + block * 0x100;
        bits_at in(stream, at);
        EXPECT_EQ(in.take(16), 0xFFFFu);
        in.take(16); // a and b
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(in.take(3), 0u) << "channel " << c;
        // Sync word, a and b, and three 3-bit zeros make 41 bits, which end inside byte 5. The
        // rest of the block, from byte 6 to its last byte, must be zero.
        EXPECT_EQ(stream.substr(at + 6, 0x100 - 6), std::string(0x100 - 6, '\0'));
    }
}

// r = a * 256 - b of a block.
int block_r(const std::string &stream, size_t block, uint16_t block_size)
{
    bits_at in(stream, u16_be_at(stream, 6) + block * block_size);
    EXPECT_EQ(in.take(16), 0xFFFFu);
    // a is read in a statement of its own because both reads move the same position and C++ does
    // not fix the order in which operands of a subtraction are evaluated. With a = 2 and b = 5, r
    // is 507.
    const int a = static_cast<int>(in.take(9));
    return a * 256 - static_cast<int>(in.take(7));
}

TEST(writer_hca, a_sine_puts_its_largest_scale_factor_on_its_own_line)
{
    // The centre of line 20 at 44100 Hz; two channels of which the second is silent.
    const std::vector<int16_t> mono = sine_wave(20.5 * 44100 / 256, 12000, 44100, 3072, 1);
    // Interleaves the channels: each sine sample is followed by a zero for the silent second
    // channel.
    std::vector<int16_t> samples;
    for (int16_t s : mono)
        samples.insert(samples.end(), {s, 0});
    hca_options o;
    o.channels = 2;
    o.band_count = 64;
    o.block_size = 0x400;
    const std::string stream = hca_encode(samples, o);

    bits_at in(stream, u16_be_at(stream, 6) + 0x400);
    // Skips the sync word, a and b, 32 bits in all, to reach the first channel's scale factors.
    in.take(32);
    // Both channels are read through the same reader, so the first must be decoded completely
    // before the second one's bits can be found.
    const std::vector<int> f = read_scale_factors(in, 64);
    const std::vector<int> silent = read_scale_factors(in, 64);
    // max_element returns the first of equal maxima, so a tie with a lower line would fail here.
    EXPECT_EQ(std::max_element(f.begin(), f.end()) - f.begin(), 20);
    EXPECT_GE(f[20], f[50] + 10);
    EXPECT_EQ(f[100], 0); // above the band count
    EXPECT_EQ(silent, std::vector<int>(128, 0));

    // Fewer bytes per block buy coarser steps: a larger r.
    o.block_size = 0x100;
    const std::string small = hca_encode(samples, o);
    EXPECT_GT(block_r(small, 1, 0x100), block_r(stream, 1, 0x400));
}

TEST(writer_hca, the_synthesis_is_an_orthogonal_lapped_transform)
{
    // Rows k and l of one subframe, and of one subframe against the next (which starts 128
    // samples later), are orthonormal: the transpose inverts the synthesis.
    const std::vector<double> m = hca_synthesis_basis(nullptr);
    double worst_same = 0, worst_next = 0;
    for (size_t k = 0; k < 128; ++k)
        for (size_t l = 0; l < 128; ++l) {
            double same = 0, next = 0;
            for (size_t n = 0; n < 256; ++n)
                same += m[k * 256 + n] * m[l * 256 + n];
            // Only 128 samples overlap between neighbouring subframes: the second half of row k
            // meets the first half of row l.
            for (size_t n = 0; n < 128; ++n)
                next += m[k * 256 + 128 + n] * m[l * 256 + n];
            // A row against itself must give 1 and against another row 0; the largest error over
            // all pairs is kept, so one check after the loops covers them.
            worst_same = std::max(worst_same, std::abs(same - (k == l ? 1.0 : 0.0)));
            worst_next = std::max(worst_next, std::abs(next));
        }
    EXPECT_LT(worst_same, 1e-6);
    EXPECT_LT(worst_next, 1e-6);
}

} // namespace
