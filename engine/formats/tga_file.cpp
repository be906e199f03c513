#include "engine/formats/tga_file.h"

#include "engine/memory/memory_reader.h"

#include <algorithm>
#include <cstring>

// Layout (little-endian):
//   0  1  id length            1  1  colour-map type (0 only)   2  1  image type
//   3  5  colour-map specification (all zero only)
//   8  2  x origin   10 2  y origin   12 2  width   14 2  height
//   16 1  bits per pixel   17 1  descriptor (bit 4 right-to-left, bit 5 top-to-bottom)
//   18 .. image id (id length bytes), then the pixel data.
// Accepted: 8 bits with type 3/11, 24 or 32 bits with type 2/10.

namespace zuk_formats {

std::size_t tga_file::decode_header(const void *block, std::size_t size)
{
    if (!block || size == 0)
        return 0;
    zuk_memory::memory_reader reader(block, size);
    const std::size_t id_length = reader.read_uint8();
    if (size < 18 + id_length)
        return 0;
    const std::uint8_t map_type = reader.read_uint8();
    const std::uint8_t image_type = reader.read_uint8();
    std::uint8_t map_spec[5];
    reader.read(map_spec, sizeof(map_spec));
    if (map_type != 0 || std::any_of(map_spec, map_spec + 5, [](std::uint8_t b) { return b != 0; }))
        return 0;
    reader.read_uint16(); // x origin
    reader.read_uint16(); // y origin
    const std::uint16_t w = reader.read_uint16();
    const std::uint16_t h = reader.read_uint16();
    const std::uint8_t bits = reader.read_uint8();
    const std::uint8_t descriptor = reader.read_uint8();

    int count;
    if (bits == 8 && (image_type == 3 || image_type == 11))
        count = 1;
    else if (bits == 24 && (image_type == 2 || image_type == 10))
        count = 3;
    else if (bits == 32 && (image_type == 2 || image_type == 10))
        count = 4;
    else
        return 0;
    const std::uint64_t pixels_size = std::uint64_t(w) * h * count;
    if (pixels_size == 0)
        return 0;

    const std::size_t header_size = 18 + id_length;
    width = w;
    height = h;
    channels = count;
    rle = image_type == 10 || image_type == 11;
    right_to_left = (descriptor & 0x10) != 0;
    top_to_bottom = (descriptor & 0x20) != 0;
    data = header_size < size ? static_cast<const std::uint8_t *>(block) + header_size : nullptr;
    compressed_size = size - header_size;
    uncompressed_size = pixels_size;
    return header_size;
}

std::uint64_t tga_file::min_rle_size() const
{
    const std::uint64_t pixels = std::uint64_t(width) * height;
    return (pixels + 127) / 128 * (1 + static_cast<std::uint64_t>(channels));
}

bool tga_file::decode_rle(std::uint8_t *out) const
{
    if (!out || channels <= 0)
        return false;
    zuk_memory::memory_reader reader(data, data ? compressed_size : 0);
    const std::uint64_t pixel = static_cast<std::uint64_t>(channels);
    std::uint64_t written = 0;
    while (written < uncompressed_size) {
        if (reader.get_remained() == 0)
            return false;
        const std::uint8_t header = reader.read_uint8();
        const std::uint64_t count = header & 0x80 ? header - 127u : header + 1u;
        if (count * pixel > uncompressed_size - written)
            return false;
        if (header & 0x80) {
            std::uint8_t value[4];
            if (!reader.read(value, pixel))
                return false;
            for (std::uint64_t i = 0; i < count; ++i, written += pixel)
                std::memcpy(out + written, value, pixel);
        } else {
            if (!reader.read(out + written, count * pixel))
                return false;
            written += count * pixel;
        }
    }
    return true;
}

void tga_file::flip_vertical(const std::uint8_t *src, std::uint8_t *dst) const
{
    const std::size_t row = std::size_t(width) * channels;
    for (std::size_t top = 0, bottom = height ? height - 1u : 0; top <= bottom && height; ++top, --bottom) {
        const std::uint8_t *a = src + top * row, *b = src + bottom * row;
        std::uint8_t *da = dst + top * row, *db = dst + bottom * row;
        if (top == bottom) {
            if (a != da)
                std::memmove(da, a, row);
            break;
        }
        // Through a swap of each byte pair so that src == dst works.
        for (std::size_t i = 0; i < row; ++i) {
            const std::uint8_t x = a[i], y = b[i];
            da[i] = y;
            db[i] = x;
        }
    }
}

void tga_file::flip_x(const std::uint8_t *src, std::uint8_t *dst) const
{
    const std::size_t pixel = static_cast<std::size_t>(channels);
    const std::size_t row = std::size_t(width) * pixel;
    if (width == 0)
        return;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t *s = src + y * row;
        std::uint8_t *d = dst + y * row;
        for (std::size_t left = 0, right = width - 1u; left <= right; ++left, --right) {
            if (left == right) {
                std::memmove(d + left * pixel, s + left * pixel, pixel);
                break;
            }
            std::uint8_t l[4], r[4];
            std::memcpy(l, s + left * pixel, pixel);
            std::memcpy(r, s + right * pixel, pixel);
            std::memcpy(d + left * pixel, r, pixel);
            std::memcpy(d + right * pixel, l, pixel);
        }
    }
}

} // namespace zuk_formats
