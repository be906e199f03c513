#pragma once
// Reads the bits of one compressed HCA block, most significant bit first. The block's bytes
// are trusted for nothing: a read that would pass the end returns -1 and consumes nothing.

#include <cstddef>
#include <cstdint>

namespace sound {

class hca_bit_reader {
public:
    hca_bit_reader(const uint8_t *data_, size_t size_) : data(data_), size(data_ ? size_ : 0) {}

    // The next n bits (0 to 16) as an unsigned value; -1 when fewer than n bits are left.
    int read(int n)
    {
        const uint64_t left = uint64_t(size) * 8 - position;
        if (uint64_t(n) > left)
            return -1;
        if (n == 0)
            return 0;
        // Three bytes from the current byte hold any 16 bits at any bit offset.
        const size_t byte = position >> 3;
        uint32_t window = uint32_t(data[byte]) << 16;
        if (byte + 1 < size)
            window |= uint32_t(data[byte + 1]) << 8;
        if (byte + 2 < size)
            window |= data[byte + 2];
        const unsigned shift = 24 - unsigned(position & 7) - unsigned(n);
        position += unsigned(n);
        return int((window >> shift) & ((1u << n) - 1));
    }

    // The next n bits, or all n bits set when the block has run out: a damaged block then
    // still picks a valid branch, shift or table entry.
    int read_or_ones(int n)
    {
        const int value = read(n);
        return value < 0 ? int((1u << n) - 1) : value;
    }

    // Moves back n bits, never before the start of the block.
    void give_back(int n) { position = uint64_t(n) > position ? 0 : position - unsigned(n); }

    uint64_t bit_position() const { return position; }

private:
    const uint8_t *data;
    size_t size;
    uint64_t position = 0;
};

} // namespace sound
