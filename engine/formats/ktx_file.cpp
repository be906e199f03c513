#include "engine/formats/ktx_file.h"

#include "engine/formats/image_size.h"
#include "engine/memory/memory_reader.h"

// Layout (little-endian only):
//   0  12  identifier AB 4B 54 58 20 31 31 BB 0D 0A 1A 0A
//   12 4   endianness 0x04030201 (checked)
//   16 4x12 glType, glTypeSize, glFormat, glInternalFormat, glBaseInternalFormat,
//          pixelWidth, pixelHeight, pixelDepth, numberOfArrayElements,
//          numberOfFaces, numberOfMipmapLevels, bytesOfKeyValueData
//   64 ..  key/value data (skipped), then per level: u32 byte count, bytes.
// Trusted as given: glType, glTypeSize, depth and array count (not examined). Checked:
// identifier, endianness, faces, format, level count, a width and height of at least 1,
// and that the bytes after the header hold every level the header describes (sizes
// summed in 64 bits, saturating rather than wrapping).

namespace zuk_formats {
namespace {

constexpr std::uint8_t ktx_identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

bool format_from_gl(std::uint32_t gl_format, std::uint32_t gl_internal_format, ktx_file::pixel_format &pf)
{
    using pixel_format = ktx_file::pixel_format;
    switch (gl_format) {
    case 0x1907: pf = pixel_format::rgb; return true;
    case 0x1908: pf = pixel_format::rgba; return true;
    case 0x80E1: pf = pixel_format::bgra; return true;
    case 0: break;
    default: return false;
    }
    switch (gl_internal_format) {
    case 0x8D64: pf = pixel_format::etc1; return true;
    case 0x9274: pf = pixel_format::etc2; return true;
    case 0x9278: pf = pixel_format::etc2_eac; return true;
    case 0x9276: pf = pixel_format::etc2_a1; return true;
    case 0x8C01: pf = pixel_format::pvr_rgb2b; return true;
    case 0x8C00: pf = pixel_format::pvr_rgb4b; return true;
    case 0x8C03: pf = pixel_format::pvr_rgba2b; return true;
    case 0x8C02: pf = pixel_format::pvr_rgba4b; return true;
    default: return false;
    }
}

void size_rule_of(ktx_file::pixel_format pf, size_rule &rule, int &bits)
{
    using pixel_format = ktx_file::pixel_format;
    switch (pf) {
    case pixel_format::rgb: rule = size_rule::rows; bits = 24; return;
    case pixel_format::rgba:
    case pixel_format::bgra: rule = size_rule::rows; bits = 32; return;
    case pixel_format::pvr_rgb2b:
    case pixel_format::pvr_rgba2b: rule = size_rule::pvrtc; bits = 2; return;
    case pixel_format::pvr_rgb4b:
    case pixel_format::pvr_rgba4b: rule = size_rule::pvrtc; bits = 4; return;
    case pixel_format::etc2_eac: rule = size_rule::blocks4x4; bits = 8; return;
    case pixel_format::etc1:
    case pixel_format::etc2:
    case pixel_format::etc2_a1: rule = size_rule::blocks4x4; bits = 4; return;
    }
}

} // namespace

std::size_t ktx_file::decode_header(const void *block, std::size_t size)
{
    if (!block || size < 128)
        return 0;
    zuk_memory::memory_reader reader(block, size);
    if (!reader.test(ktx_identifier, sizeof(ktx_identifier)) || reader.read_uint32() != 0x04030201)
        return 0;
    reader.read_uint32(); // glType
    reader.read_uint32(); // glTypeSize
    const std::uint32_t gl_format = reader.read_uint32();
    const std::uint32_t gl_internal_format = reader.read_uint32();
    reader.read_uint32(); // glBaseInternalFormat
    const std::uint32_t pixel_width = reader.read_uint32();
    const std::uint32_t pixel_height = reader.read_uint32();
    reader.read_uint32(); // pixelDepth
    reader.read_uint32(); // numberOfArrayElements
    const std::uint32_t faces = reader.read_uint32();
    std::uint32_t levels = reader.read_uint32();
    const std::uint64_t key_value_bytes = reader.read_uint32();

    const std::uint64_t header_size = std::min<std::uint64_t>(64 + key_value_bytes, size);
    if (faces != 1)
        return 0;
    pixel_format format;
    if (!format_from_gl(gl_format, gl_internal_format, format))
        return 0;
    if (levels == 0)
        return 0;
    if (pixel_width == 0 || pixel_height == 0)
        return 0; // nothing to show (a height of 0 marks a one-dimensional texture, not read)
    // Levels past 1x1 describe nothing; a huge count must not drive the size loop.
    levels = std::min<std::uint32_t>(levels, static_cast<std::uint32_t>(image_full_chain(pixel_width, pixel_height)));

    size_rule rule{};
    int bits = 0;
    size_rule_of(format, rule, bits);
    const std::uint64_t needed = saturating_add(
        image_data_size(rule, bits, pixel_width, pixel_height, static_cast<int>(levels)), 4 * std::uint64_t(levels));
    if (size - header_size < needed)
        return 0;

    width = pixel_width;
    height = pixel_height;
    mipmap_count = levels;
    pf = format;
    data = header_size < size ? static_cast<const std::uint8_t *>(block) + header_size : nullptr;
    data_size = needed;
    return static_cast<std::size_t>(header_size);
}

} // namespace zuk_formats
