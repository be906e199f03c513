#pragma once
// KTX 1.1 header reader over a whole file in memory. Only little-endian 2-D files
// with one face are read; levels follow the header as a u32 byte count and the bytes.

#include <cstddef>
#include <cstdint>

namespace zuk_formats {

struct ktx_file {
    enum class pixel_format {
        rgb, rgba, bgra, etc1, etc2, etc2_eac, etc2_a1, pvr_rgb2b, pvr_rgb4b, pvr_rgba2b, pvr_rgba4b,
    };

    // Header size (the offset of the first level's size word); 0 when the block is
    // not a KTX file we read or holds fewer bytes than its levels need.
    std::size_t decode_header(const void *block, std::size_t size);

    std::uint32_t width = 0, height = 0;
    // Levels in the file, capped at a full chain for the top level's size.
    std::uint32_t mipmap_count = 0;
    pixel_format pf = pixel_format::rgba;
    // The first level's size word; null when nothing follows the header.
    const std::uint8_t *data = nullptr;
    // All levels with their size words, as the header's sizes give them.
    std::uint64_t data_size = 0;
};

} // namespace zuk_formats
