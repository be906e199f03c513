#pragma once
// Bounded reads over a block of memory, little-endian unless asked for big-endian. A read
// that does not fit yields zero and leaves the position at the end, so a truncated file
// reads as zeros, never past its end.

#include "engine/math/vec3.h"

#include <cstddef>
#include <cstdint>

namespace zuk_memory {

enum class byte_order { little, big };

class memory_reader {
public:
    memory_reader(const void *data, size_t size, byte_order order = byte_order::little);

    // The order of the multi-byte reads that follow (formats that come in both orders).
    void set_order(byte_order order_) { order = order_; }
    byte_order get_order() const { return order; }

    size_t get_offset() const { return offset; }
    size_t get_remained() const { return size - offset; }
    size_t get_size() const { return size; }
    // Pointer at the position, null at the end.
    const char *get_data() const { return offset < size ? data + offset : nullptr; }

    // A position below the size becomes current (true); otherwise the end (false).
    bool seek(size_t position);
    // Advances, stopping at the end; true while bytes remain afterwards.
    bool skip(size_t count);
    // Advances past `count` bytes equal to `bytes`; otherwise leaves the position.
    bool test(const void *bytes, size_t count);

    uint8_t read_uint8();
    uint16_t read_uint16();
    uint32_t read_uint32();
    uint64_t read_uint64();
    float read_float();
    zuk_math::vec3 read_vec3();
    // Copies `count` bytes when they fit; otherwise zero-fills, moves to the end, false.
    bool read(void *destination, size_t count);

private:
    const char *data;
    size_t size;
    size_t offset = 0;
    byte_order order;
};

} // namespace zuk_memory
