/*
 * Decodes numbers from a borrowed memory block through one moving offset. The integer reads fetch
 * raw bytes with read, then assemble them by the chosen order, so the host's own byte order does
 * not matter. Each method keeps offset at or below size, so size - offset cannot wrap.
 */
#include "engine/memory/memory_reader.h"

#include <cstring>

namespace zuk_memory {

// A null block gets size 0 whatever was passed, so the bounds checks stop a read before the
// pointer is used.
memory_reader::memory_reader(const void *data_, size_t size_, byte_order order_)
    : data(static_cast<const char *>(data_)), size(data_ ? size_ : 0), order(order_)
{
}

namespace {

template <size_t N>
uint64_t assemble(const uint8_t (&b)[N], byte_order order)
{
    uint64_t value = 0;
    // Bytes 12 34 (hex) give 0x3412 in little order and 0x1234 in big, where i = 0 takes the last
    // byte.
    for (size_t i = 0; i < N; ++i)
        value |= uint64_t(b[order == byte_order::little ? i : N - 1 - i]) << (8 * i);
    return value;
}

} // namespace

bool memory_reader::seek(size_t position)
{
    if (position < size) {
        offset = position;
        return true;
    }
    offset = size;
    return false;
}

bool memory_reader::skip(size_t count)
{
    // Comparing with the remainder avoids overflow in offset + count. Landing exactly on the end
    // returns false.
    offset = count > size - offset ? size : offset + count;
    return offset < size;
}

bool memory_reader::test(const void *bytes, size_t count)
{
    // memcmp must not see the null block of an empty reader, even for zero bytes.
    if (count > size - offset || (count && std::memcmp(data + offset, bytes, count) != 0))
        return false;
    offset += count;
    return true;
}

bool memory_reader::read(void *destination, size_t count)
{
    if (count > size - offset) {
        offset = size;
        if (count)
            std::memset(destination, 0, count);
        return false;
    }
    if (count)
        std::memcpy(destination, data + offset, count);
    offset += count;
    return true;
}

uint8_t memory_reader::read_uint8()
{
    uint8_t b[1];
    return read(b, 1) ? b[0] : 0;
}

uint16_t memory_reader::read_uint16()
{
    uint8_t b[2];
    return read(b, 2) ? static_cast<uint16_t>(assemble(b, order)) : 0;
}

uint32_t memory_reader::read_uint32()
{
    uint8_t b[4];
    return read(b, 4) ? static_cast<uint32_t>(assemble(b, order)) : 0;
}

uint64_t memory_reader::read_uint64()
{
    uint8_t b[8];
    return read(b, 8) ? assemble(b, order) : 0;
}

float memory_reader::read_float()
{
    uint32_t bits = read_uint32();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

zuk_math::vec3 memory_reader::read_vec3()
{
    // Checked as a whole: with 8 bytes left, separate reads would give real x and y but a zero z.
    if (get_remained() < 12) {
        offset = size;
        return {};
    }
    float x = read_float();
    float y = read_float();
    float z = read_float();
    return {x, y, z};
}

} // namespace zuk_memory
