#pragma once
// Reads the bits of one compressed HCA block, most significant bit first. The block's bytes
// are trusted for nothing: a read that would pass the end returns -1 and consumes nothing.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sound {

class hca_bit_reader {
public:
    hca_bit_reader(const uint8_t *data_, size_t size_) : data(data_), size(data_ ? size_ : 0), bits(uint64_t(size) * 8) {}

    // The next n bits (0 to 16) as an unsigned value; -1 when fewer than n bits are left.
    int read(int n)
    {
        uint32_t value;
        if (!peek(n, value))
            return -1;
        position += unsigned(n);
        return int(value);
    }

    // The next n bits (0 to 16) without moving; false, leaving `value`, when fewer are left.
    bool peek(int n, uint32_t &value) const
    {
        if (uint64_t(n) > bits - position)
            return false;
        const size_t byte = size_t(position >> 3);
        uint32_t word;
        if (byte + 4 <= size) {
            std::memcpy(&word, data + byte, 4);
            word = __builtin_bswap32(word);
        } else {
            word = 0;
            for (size_t i = 0; byte + i < size; ++i)
                word |= uint32_t(data[byte + i]) << (24 - 8 * i);
        }
        // At most 7 + 16 bits of the word are used.
        const uint64_t aligned = (uint64_t(word) << (position & 7)) & 0xffffffffu;
        value = uint32_t(aligned >> (32 - n));
        return true;
    }
    // Moves on n bits; the caller has peeked them.
    void skip(int n) { position += unsigned(n); }

    // The next n bits, or all n bits set when the block has run out: a damaged block then
    // still picks a valid branch, shift or table entry.
    int read_or_ones(int n)
    {
        const int value = read(n);
        return value < 0 ? int((1u << n) - 1) : value;
    }

    // The window of the fast path: while `at` + 64 stays within the block's bits, the 32 bits
    // from bit `at` on are bytes of the block, read without any check. A caller that moves on
    // its own hands the position back with seek().
    uint64_t bit_count() const { return bits; }
    uint32_t window32(uint64_t at) const
    {
        uint64_t word;
        std::memcpy(&word, data + (at >> 3), 8);
        return uint32_t((__builtin_bswap64(word) << (at & 7)) >> 32);
    }
    void seek(uint64_t at) { position = at; }

    uint64_t bit_position() const { return position; }
    // Whether every bit has been read: from then on every read fails and nothing moves.
    bool exhausted() const { return position == bits; }

private:
    const uint8_t *data;
    size_t size;
    uint64_t bits;
    uint64_t position = 0;
};

} // namespace sound
