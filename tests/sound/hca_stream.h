#pragma once
// Hand-made HCA streams for the decoder's own tests, its benchmark and its fuzz seeds: the
// header sections written field by field and blocks written bit by bit, so that a test can
// put exactly the bits it is about into a block. (The encoder that turns signals into
// streams is fixtures::hca_encode.)

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace hca_test {

inline std::string be(uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

inline std::string fmt(int channels, uint32_t rate, uint32_t blocks)
{
    return std::string("fmt\0", 4) + be(channels, 1) + be(rate, 3) + be(blocks, 4) + be(0, 4);
}
inline std::string dec(uint16_t block_size, int band_value)
{
    return std::string("dec\0", 4) + be(block_size, 2) + be(0, 2) + be(band_value, 1) + be(0, 3);
}
inline std::string loop(uint32_t start, uint32_t last, uint16_t value)
{
    return "loop" + be(start, 4) + be(last, 4) + be(0, 2) + be(value, 2);
}

// "HCA\0", the version, the data offset, the sections, four zero bytes, then the blocks.
inline std::string stream(const std::string &sections, const std::string &blocks, int extra_padding = 0)
{
    const std::string tail = sections + std::string(4 + extra_padding, '\0');
    return std::string("HCA\0", 4) + be(0x0200, 2) + be(8 + tail.size(), 2) + tail + blocks;
}

// Bits, most significant first.
class bit_writer {
public:
    bit_writer &put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits.push_back((value >> i) & 1);
        return *this;
    }
    size_t size() const { return bits.size(); }
    // The bits as `bytes` bytes: zero bits after them, cut when there are more.
    std::string bytes(size_t count) const
    {
        std::string out(count, '\0');
        for (size_t i = 0; i < bits.size() && i / 8 < count; ++i)
            if (bits[i])
                out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
        return out;
    }

private:
    std::vector<uint8_t> bits;
};

// The block header: sync, a and b (r = a * 256 - b).
inline void put_block_start(bit_writer &w, int a = 0, int b = 0) { w.put(0xffff, 16).put(a, 9).put(b, 7); }

// Scale factors of one channel written whole (6 bits each); all zero gives the silent form.
inline void put_scales(bit_writer &w, const std::vector<int> &factors)
{
    bool silent = true;
    for (int f : factors)
        silent = silent && f == 0;
    if (silent) {
        w.put(0, 3);
        return;
    }
    w.put(6, 3);
    for (int f : factors)
        w.put(f, 6);
}

// A code of resolution 15 (what every line with a non-zero scale factor gets when r is 0):
// sign and magnitude in 12 bits, a zero in 11.
inline void put_fine(bit_writer &w, int value)
{
    if (value == 0)
        w.put(0, 11);
    else
        w.put(uint32_t(std::abs(value)) << 1 | (value < 0 ? 1 : 0), 12);
}

// A block of plausible content for benchmarks and fuzz seeds: per channel delta-coded scale
// factors that fall from the low lines to the high ones like a music spectrum, an r that
// gives the low lines fine and the high lines coarse resolutions, then random bits to the
// end of the block for the codes.
inline std::string random_block(std::mt19937 &random, int channels, int band_count, size_t size)
{
    bit_writer w;
    put_block_start(w, 155 + int(random() % 10), int(random() % 128));
    for (int c = 0; c < channels; ++c) {
        w.put(3, 3); // 3-bit deltas: -3 to +3, 7 escapes to a fresh value
        int v = 48 + int(random() % 8);
        w.put(v, 6);
        for (int i = 1; i < band_count; ++i) {
            const int target = 50 - i / 4;
            const int delta = std::clamp(target - v + int(random() % 3) - 1, -3, 3);
            w.put(delta + 3, 3);
            v += delta;
        }
    }
    while (w.size() < size * 8)
        w.put(random() & 1, 1);
    return w.bytes(size);
}

} // namespace hca_test
