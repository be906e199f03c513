#include "engine/memory/memory_reader.h"

#include <cstring>

namespace zuk_memory {

memory_reader::memory_reader(const void *data_, size_t size_)
    : data(static_cast<const char *>(data_)), size(data_ ? size_ : 0)
{
}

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
    if (!read(b, 2))
        return 0;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t memory_reader::read_uint32()
{
    uint8_t b[4];
    if (!read(b, 4))
        return 0;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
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
