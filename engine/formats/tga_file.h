#pragma once
// TGA header reader over a whole file in memory: uncompressed and run-length
// true-colour and greyscale images (no colour maps), with the orientation flips.

#include <cstddef>
#include <cstdint>

namespace zuk_formats {

struct tga_file {
    // The most a load of a TGA holds for each byte of its file: a 5-byte run-length packet
    // repeats a 4-byte pixel 128 times (102.4 bytes of image per byte of file), and the
    // file is held while its image is decoded.
    static constexpr std::uint64_t load_factor = 104;

    // Header size (the offset of the pixel data); 0 when not a TGA we read.
    std::size_t decode_header(const void *block, std::size_t size);
    // Decodes the pixels, run-length or stored, in one pass into uncompressed_size bytes in
    // the order a texture takes them: rows from the bottom up, each from left to right, and
    // three-byte pixels red first when `red_first` (the file stores blue first). False when
    // the source ends early or a packet would write past the image.
    bool decode(std::uint8_t *out, bool red_first) const;
    // Fewest source bytes that can expand to a whole image (128-pixel repeat packets):
    // a shorter source cannot decode, whatever it holds.
    std::uint64_t min_rle_size() const;
    // Whether decode() gives the stored bytes unchanged (stored bottom-up, left to right,
    // and no channels to swap): the pixel data can then be used in place.
    bool stored_as_decoded(bool red_first) const;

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
