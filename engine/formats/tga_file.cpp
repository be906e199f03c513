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

bool tga_file::stored_as_decoded(bool red_first) const
{
    return !rle && !right_to_left && !top_to_bottom && !(red_first && channels == 3);
}

namespace {

// Puts pixels that come in the file's order where a texture wants them, within one band of
// rows. Spans along a row are copied whole; only rows stored right to left go pixel by pixel.
class pixel_writer {
public:
    pixel_writer(const tga_file &image, std::uint8_t *out_, std::uint64_t rows, bool swap_)
        : out(out_), pixel(static_cast<std::size_t>(image.channels)), width(image.width), height(rows),
          flip_rows(image.top_to_bottom), flip_columns(image.right_to_left), swap(swap_)
    {
    }

    // `count` pixels stored one after another at `source`.
    void stored(const std::uint8_t *source, std::uint64_t count)
    {
        place(count, [&](std::uint8_t *to, std::uint64_t n, bool backwards) {
            if (!backwards && !swap) {
                std::memcpy(to, source, n * pixel);
            } else {
                for (std::uint64_t i = 0; i < n; ++i)
                    put(backwards ? to - i * pixel : to + i * pixel, source + i * pixel);
            }
            source += n * pixel;
        });
    }

    // One pixel `count` times.
    void repeated(const std::uint8_t *value, std::uint64_t count)
    {
        std::uint8_t v[4];
        put(v, value);
        place(count, [&](std::uint8_t *to, std::uint64_t n, bool backwards) {
            std::uint8_t *first = backwards ? to - (n - 1) * pixel : to;
            std::memcpy(first, v, pixel);
            // Doubling what is filled: a run costs a few copies, not one per pixel.
            for (std::uint64_t done = 1; done < n;) {
                const std::uint64_t more = std::min(done, n - done);
                std::memcpy(first + done * pixel, first, more * pixel);
                done += more;
            }
        });
    }

    std::uint64_t room() const { return width * height - next; }

private:
    void put(std::uint8_t *to, const std::uint8_t *from) const
    {
        std::memcpy(to, from, pixel);
        if (swap)
            std::swap(to[0], to[2]);
    }

    // Cuts `count` pixels from the current position at row ends and hands each piece to
    // `write` as (its first pixel's place, its length, whether it runs right to left).
    template <class Write> void place(std::uint64_t count, Write &&write)
    {
        while (count > 0) {
            const std::uint64_t row = next / width, column = next % width;
            const std::uint64_t n = std::min(count, width - column);
            const std::uint64_t out_row = flip_rows ? height - 1 - row : row;
            const std::uint64_t out_column = flip_columns ? width - 1 - column : column;
            write(out + (out_row * width + out_column) * pixel, n, flip_columns);
            next += n;
            count -= n;
        }
    }

    std::uint8_t *out;
    std::size_t pixel;
    std::uint64_t width, height;
    bool flip_rows, flip_columns, swap;
    std::uint64_t next = 0; // pixels placed in this band so far, in the file's order
};

} // namespace

tga_rows::tga_rows(const tga_file &image_, bool red_first)
    : image(image_), reader(image_.data, image_.data ? image_.compressed_size : 0),
      swap(red_first && image_.channels == 3)
{
}

bool tga_rows::next(std::uint8_t *out, unsigned rows)
{
    if (!out || image.channels <= 0 || image.width == 0 || rows == 0 || rows > rows_left())
        return false;
    const std::uint64_t pixel = static_cast<std::uint64_t>(image.channels);
    // Rows stored top first fill the texture from its top down.
    y = image.top_to_bottom ? image.height - rows_done - rows : rows_done;
    rows_done += rows;
    pixel_writer writer(image, out, rows, swap);
    if (!image.rle) {
        const std::uint64_t count = writer.room();
        if (reader.get_remained() < count * pixel)
            return false;
        writer.stored(reinterpret_cast<const std::uint8_t *>(reader.get_data()), count);
        reader.skip(static_cast<std::size_t>(count * pixel));
        return true;
    }
    // Pixels of the image not yet read from a packet: a packet may not claim more.
    std::uint64_t unread = (std::uint64_t(image.height) - rows_done) * image.width + writer.room() - pending;
    const auto emit = [&](bool repeated, const std::uint8_t *source, std::uint64_t count) {
        const std::uint64_t now = std::min(count, writer.room());
        if (repeated)
            writer.repeated(source, now);
        else
            writer.stored(source, now);
        pending = count - now;
        pending_repeated = repeated;
        pending_source = repeated ? source : source + now * pixel;
    };
    if (pending > 0)
        emit(pending_repeated, pending_source, pending);
    while (writer.room() > 0) {
        if (reader.get_remained() == 0)
            return false;
        const std::uint8_t header = reader.read_uint8();
        const bool repeated = (header & 0x80) != 0;
        const std::uint64_t count = repeated ? header - 127u : header + 1u;
        if (count > unread)
            return false;
        const std::uint64_t bytes = repeated ? pixel : count * pixel;
        if (reader.get_remained() < bytes)
            return false;
        const auto *source = reinterpret_cast<const std::uint8_t *>(reader.get_data());
        reader.skip(static_cast<std::size_t>(bytes));
        unread -= count;
        emit(repeated, source, count);
    }
    return true;
}

bool tga_file::decode(std::uint8_t *out, bool red_first) const
{
    tga_rows rows(*this, red_first);
    return rows.next(out, height);
}

} // namespace zuk_formats
