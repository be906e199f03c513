#pragma once
// TGA header reader over a whole file in memory: uncompressed and run-length
// true-colour and greyscale images (no colour maps), with the orientation flips.

#include "engine/memory/memory_reader.h"

#include <cstddef>
#include <cstdint>

namespace zuk_formats {

struct tga_file {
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

// Decodes a TGA's pixels a band of rows at a time, in the order the file stores the rows, so
// a large image never has to exist whole. Each band is laid out as decode() lays out the
// whole image; a run-length packet may run on into the next band.
class tga_rows {
public:
    // The image must outlive the decoder.
    tga_rows(const tga_file &image, bool red_first);
    // Decodes the file's next `rows` rows into out (rows x width x channels bytes). False when
    // the source ends early, a packet would write past the image or fewer rows are left.
    bool next(std::uint8_t *out, unsigned rows);
    // The lowest texture row of the band the last next() decoded.
    unsigned band_y() const { return y; }
    unsigned rows_left() const { return image.height - rows_done; }

private:
    const tga_file &image;
    zuk_memory::memory_reader reader;
    bool swap;
    unsigned rows_done = 0, y = 0;
    // What is left of a packet that ran past the last band: its pixels (a repeated one, or
    // stored ones from `source` on).
    std::uint64_t pending = 0;
    bool pending_repeated = false;
    const std::uint8_t *pending_source = nullptr;
};

} // namespace zuk_formats
