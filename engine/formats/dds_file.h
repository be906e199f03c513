#pragma once
// DDS header reader over a whole file in memory, with a software decoder for DXT1,
// DXT3 and DXT5 blocks and for 8-bit palettes.

#include <cstddef>
#include <cstdint>

namespace zuk_formats {

struct dds_file {
    enum class pixel_format {
        dxt1, dxt2, dxt3, dxt4, dxt5, rgba, bgra, rgb, bgr, palette4_rgba, palette8_rgba, greyscale,
    };

    // 128 on success, 0 when the block is not a DDS file we read or holds fewer bytes
    // than its levels and faces need.
    std::size_t decode_header(const void *block, std::size_t size);
    // Bytes that every level of every face takes at 4 bytes per pixel.
    std::uint64_t get_decoded_size() const;
    // Decodes a dxt1..dxt5 image into R, G, B, A bytes, levels (and faces) one after another.
    void decode_dxt(std::uint8_t *out) const;
    // palette8_rgba only: expands the indices of the first level through the palette.
    void decode_palette8(std::uint8_t *out) const;

    std::uint32_t width = 0, height = 0;
    // Levels stored (at least 1, capped at a full chain for the top level's size).
    int mipmap_count = 1;
    // The file gave no level count: one is read, the texture builder makes the rest.
    bool need_generate_mipmaps = false;
    // Six faces, each with all its levels, one after another.
    bool cubemap = false;
    pixel_format pf = pixel_format::rgba;
    // The byte after the 128-byte header.
    const std::uint8_t *data = nullptr;
    // All stored levels of all faces (with the palette of palette8_rgba).
    std::uint64_t data_size = 0;
};

} // namespace zuk_formats
