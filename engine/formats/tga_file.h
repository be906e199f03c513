#pragma once
// TGA header reader over a whole file in memory: uncompressed and run-length
// true-colour and greyscale images (no colour maps), with the orientation flips.

#include <cstddef>
#include <cstdint>

namespace zuk_formats {

struct tga_file {
    // Header size (the offset of the pixel data); 0 when not a TGA we read.
    std::size_t decode_header(const void *block, std::size_t size);
    // Expands the run-length packets into uncompressed_size bytes; false when the
    // source ends early or a packet would write past the output.
    bool decode_rle(std::uint8_t *out) const;
    // Fewest source bytes that can expand to a whole image (128-pixel repeat packets):
    // a shorter source cannot decode, whatever it holds.
    std::uint64_t min_rle_size() const;
    // Reverse the row order, or the pixels within every row; src and dst may be the same.
    void flip_vertical(const std::uint8_t *src, std::uint8_t *dst) const;
    void flip_x(const std::uint8_t *src, std::uint8_t *dst) const;

    std::uint16_t width = 0, height = 0;
    // 1 grey; 3 blue, green, red; 4 blue, green, red, alpha.
    int channels = 0;
    bool rle = false;
    bool right_to_left = false;
    bool top_to_bottom = false;
    // Pixel data (null when the block ends at the header) and the bytes from there on.
    const std::uint8_t *data = nullptr;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
};

} // namespace zuk_formats
