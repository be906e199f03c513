/*
 * Validates a DDS header and turns block-compressed or 8-bit palettized pixels into
 * four-byte-per-pixel output. The header decoder must succeed first, because it fills the fields
 * that the size query and both pixel decoders read. It also checks the payload length once, so the
 * decoders walk the source without bounds checks. Compressed data goes face by face, level by
 * level and block by block, with one source pointer carried through the whole walk. Pixels stay in
 * the caller's block, which must outlive any decoding.
 */
#include "engine/formats/dds_file.h"

#include "engine/formats/image_size.h"
#include "engine/memory/memory_reader.h"

#include <algorithm>
#include <cstring>

// Layout (little-endian):
//   0   4   "DDS "
//   4   4   dwSize (124, checked)       8  4  dwFlags (0x1 and 0x1000 required)
//   12  4   dwHeight                    16 4  dwWidth (0 refused)
//   20  4   dwPitchOrLinearSize (ignored)
//   24  4   dwDepth (above 1 refused)   28 4  dwMipMapCount (0: one level, generate)
//   32  44  reserved
//   76  32  pixel format: size, flags, fourCC, RGB bit count, R, G, B, A masks
//   108 16  dwCaps, dwCaps2 (0x200: cube map), dwCaps3, dwCaps4;  124 4 reserved
//   128 ..  levels of face 0, then of faces 1-5 for a cube map.
// The level count is capped at a full chain; the sizes of all levels and faces are
// summed in 64 bits and checked against the bytes after the header.

namespace zuk_formats {
namespace {

// The first character lands in the lowest byte, matching a little-endian read of the header field.
// The array reference accepts only four-character literals plus their terminator.
constexpr std::uint32_t fourcc(const char (&code)[5])
{
    return std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
           std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
}

// Relies on dxt1 to dxt5 being the first enumerators, so a new format must go after them.
bool is_dxt(dds_file::pixel_format pf) { return pf <= dds_file::pixel_format::dxt5; }

struct colour {
    std::uint8_t r, g, b, a;
};

// The top bits of each channel are repeated in the low bits so that full intensity reaches 255:
// red 31 gives 248 | 7 = 255, where a plain shift would stop at 248.
colour expand565(std::uint16_t c)
{
    const unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {std::uint8_t(r << 3 | r >> 2), std::uint8_t(g << 2 | g >> 4), std::uint8_t(b << 3 | b >> 2), 255};
}

// Colours of one 8-byte colour block, with the pixel indices in bits.
void colour_block(const std::uint8_t *block, bool dxt1, colour palette[4], std::uint32_t &indices)
{
    const std::uint16_t c0 = std::uint16_t(block[0] | block[1] << 8);
    const std::uint16_t c1 = std::uint16_t(block[2] | block[3] << 8);
    palette[0] = expand565(c0);
    palette[1] = expand565(c1);
    const colour &a = palette[0], &b = palette[1];
    // The order of the two stored colours selects the mode, so they are compared as raw 16-bit
    // values before expansion. In DXT1, c0 <= c1 means three colours plus transparent black. The
    // other formats carry their own alpha and always use the four-colour blend.
    if (dxt1 && c0 <= c1) {
        palette[2] = {std::uint8_t((a.r + b.r) / 2), std::uint8_t((a.g + b.g) / 2), std::uint8_t((a.b + b.b) / 2), 255};
        palette[3] = {0, 0, 0, 0};
    } else {
        palette[2] = {std::uint8_t((2 * a.r + b.r) / 3), std::uint8_t((2 * a.g + b.g) / 3),
                      std::uint8_t((2 * a.b + b.b) / 3), 255};
        palette[3] = {std::uint8_t((a.r + 2 * b.r) / 3), std::uint8_t((a.g + 2 * b.g) / 3),
                      std::uint8_t((a.b + 2 * b.b) / 3), 255};
    }
    indices = std::uint32_t(block[4]) | std::uint32_t(block[5]) << 8 | std::uint32_t(block[6]) << 16 |
              std::uint32_t(block[7]) << 24;
}

void dxt5_alpha(const std::uint8_t *block, std::uint8_t out[16])
{
    const unsigned a0 = block[0], a1 = block[1];
    unsigned table[8] = {a0, a1};
    // The order of the endpoints selects the ramp. With a0 = 140 and a1 = 0, entries 2 to 7 fall
    // from 120 to 20 in steps of 20.
    if (a0 > a1) {
        for (unsigned i = 1; i <= 6; ++i)
            table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        // Only four steps are blended here, leaving two entries for exact 0 and 255. With a0 = 0
        // and a1 = 100, entries 2 to 5 are 20, 40, 60 and 80.
        for (unsigned i = 1; i <= 4; ++i)
            table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    // The sixteen 3-bit indices take 48 bits, read as two 24-bit groups of eight pixels so that no
    // index straddles a group.
    for (int group = 0; group < 2; ++group) {
        const std::uint8_t *bytes = block + 2 + group * 3;
        const std::uint32_t bits = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16;
        for (int i = 0; i < 8; ++i)
            out[group * 8 + i] = std::uint8_t(table[(bits >> (3 * i)) & 7]);
    }
}

// One level: blocks row by row from the top left; pixels past the edges are dropped.
const std::uint8_t *decode_level(const std::uint8_t *src, dds_file::pixel_format pf, std::uint32_t w, std::uint32_t h,
                                 std::uint8_t *out)
{
    const bool dxt1 = pf == dds_file::pixel_format::dxt1;
    const bool dxt3 = pf == dds_file::pixel_format::dxt2 || pf == dds_file::pixel_format::dxt3;
    // Rounds up, since a partly covered block is still stored whole: a width of 5 takes 2 blocks.
    const std::uint32_t blocks_x = std::max<std::uint32_t>((w + 3) / 4, 1);
    const std::uint32_t blocks_y = std::max<std::uint32_t>((h + 3) / 4, 1);
    for (std::uint32_t by = 0; by < blocks_y; ++by) {
        for (std::uint32_t bx = 0; bx < blocks_x; ++bx) {
            std::uint8_t alpha[16];
            bool own_alpha = false;
            if (!dxt1) {
                if (dxt3) {
                    // Two pixels share a byte, the even one in the low four bits. Multiplying by
                    // 17 spreads 0..15 over 0..255, so 8 becomes 136 and 15 becomes 255.
                    for (int i = 0; i < 16; ++i)
                        alpha[i] = std::uint8_t(((src[i / 2] >> (4 * (i & 1))) & 15) * 17);
                } else {
                    dxt5_alpha(src, alpha);
                }
                own_alpha = true;
                src += 8;
            }
            colour palette[4];
            std::uint32_t indices;
            colour_block(src, dxt1, palette, indices);
            src += 8;
            for (int py = 0; py < 4; ++py) {
                const std::uint32_t y = by * 4 + py;
                // Leaving early is harmless to the walk, because src has already moved past this
                // block.
                if (y >= h)
                    break;
                for (int px = 0; px < 4; ++px) {
                    const std::uint32_t x = bx * 4 + px;
                    if (x >= w)
                        break;
                    const int i = py * 4 + px;
                    const colour &c = palette[(indices >> (2 * i)) & 3];
                    // Widened to 64 bits before multiplying, so the offset of a large image does
                    // not wrap at 32 bits.
                    std::uint8_t *p = out + (std::uint64_t(y) * w + x) * 4;
                    p[0] = c.r;
                    p[1] = c.g;
                    p[2] = c.b;
                    p[3] = own_alpha ? alpha[i] : c.a;
                }
            }
        }
    }
    // The end of this level is where the next level or face begins.
    return src;
}

} // namespace

std::size_t dds_file::decode_header(const void *block, std::size_t size)
{
    // The minimum size also keeps the later size - 128 from wrapping.
    if (!block || size < 128)
        return 0;
    zuk_memory::memory_reader reader(block, size);
    if (!reader.test("DDS ", 4) || reader.read_uint32() != 124)
        return 0;
    const std::uint32_t flags = reader.read_uint32();
    if ((flags & 0x1) == 0 || (flags & 0x1000) == 0)
        return 0;
    const std::uint32_t h = reader.read_uint32();
    const std::uint32_t w = reader.read_uint32();
    reader.read_uint32(); // pitch or linear size
    if (reader.read_uint32() > 1)
        return 0; // volume texture
    if (w == 0 || h == 0)
        return 0; // nothing to decode, and no block count to check the data against
    const std::uint32_t stored_levels = reader.read_uint32();
    reader.seek(76);
    reader.read_uint32(); // pixel format size
    const std::uint32_t pf_flags = reader.read_uint32();
    const std::uint32_t code = reader.read_uint32();
    const std::uint32_t bits = reader.read_uint32();
    const std::uint32_t red_mask = reader.read_uint32();
    reader.seek(112);
    const std::uint32_t caps2 = reader.read_uint32();

    pixel_format format;
    size_rule rule = size_rule::rows;
    // Bits per pixel for uncompressed rows; compressed formats replace it below.
    int rule_bits = static_cast<int>(bits);
    std::uint64_t extra = 0;
    if (pf_flags & 0x4) {
        if (code == fourcc("DXT1"))
            format = pixel_format::dxt1;
        else if (code == fourcc("DXT2"))
            format = pixel_format::dxt2;
        else if (code == fourcc("DXT3"))
            format = pixel_format::dxt3;
        else if (code == fourcc("DXT4"))
            format = pixel_format::dxt4;
        else if (code == fourcc("DXT5"))
            format = pixel_format::dxt5;
        else
            return 0;
        rule = size_rule::blocks4x4;
        // An 8-byte block over 16 pixels is 4 bits per pixel, and a 16-byte block is 8.
        rule_bits = format == pixel_format::dxt1 ? 4 : 8;
    } else if (bits == 32) {
        // A red mask of 0xFF puts red in the first byte in memory; any other mask is taken as blue
        // first.
        format = red_mask == 0xFF ? pixel_format::rgba : pixel_format::bgra;
    } else if (bits == 24) {
        format = red_mask == 0xFF ? pixel_format::rgb : pixel_format::bgr;
    } else if (bits == 8) {
        if (pf_flags & 0x20) {
            format = pixel_format::palette8_rgba;
            // The palette of 256 four-byte entries precedes the indices and counts toward the
            // required bytes.
            extra = 1024;
        } else if (pf_flags & 0x8) {
            format = pixel_format::palette4_rgba;
        } else {
            format = pixel_format::greyscale;
        }
    } else {
        return 0;
    }

    // A stored count past 1x1 describes nothing (and would drive the size loop).
    const int full_chain = image_full_chain(w, h);
    const int levels = stored_levels == 0 ? 1 : static_cast<int>(std::min<std::uint32_t>(stored_levels, full_chain));
    std::uint64_t total = image_data_size(rule, rule_bits, w, h, levels) + extra;
    const bool cube = (caps2 & 0x200) != 0;
    if (cube)
        total = saturated_mul(total, 6);
    // The face multiplication saturates, so an oversized cube map cannot wrap to a small total and
    // pass here.
    if (size - 128 < total)
        return 0;

    // Fields are written only after every check has passed, so a refused header leaves the object
    // as it was.
    width = w;
    height = h;
    mipmap_count = levels;
    need_generate_mipmaps = stored_levels == 0;
    cubemap = cube;
    pf = format;
    data = static_cast<const std::uint8_t *>(block) + 128;
    data_size = total;
    return 128;
}

std::uint64_t dds_file::get_decoded_size() const
{
    return image_data_size(size_rule::rows, 32, width, height, mipmap_count) * (cubemap ? 6 : 1);
}

// The output must hold get_decoded_size() bytes. An 8x4 image with four levels writes 32 + 8 + 2 +
// 1 pixels, or 172 bytes.
void dds_file::decode_dxt(std::uint8_t *out) const
{
    if (!is_dxt(pf) || !data || !out)
        return;
    const std::uint8_t *src = data;
    for (int face = 0; face < (cubemap ? 6 : 1); ++face) {
        std::uint32_t w = width, h = height;
        for (int level = 0; level < mipmap_count; ++level) {
            src = decode_level(src, pf, w, h, out);
            out += std::uint64_t(w) * h * 4;
            // Each side stops at 1, so a narrow image keeps halving its longer side: 8x1 is
            // followed by 4x1.
            w = std::max<std::uint32_t>(w / 2, 1);
            h = std::max<std::uint32_t>(h / 2, 1);
        }
    }
}

void dds_file::decode_palette8(std::uint8_t *out) const
{
    if (pf != pixel_format::palette8_rgba || !data || !out)
        return;
    const std::uint8_t *palette = data;
    const std::uint8_t *indices = data + 1024;
    const std::uint64_t count = std::uint64_t(width) * height;
    // A one-byte index reaches at most offset 1020, inside the 1024-byte palette. Entries are
    // copied in their stored byte order.
    for (std::uint64_t i = 0; i < count; ++i)
        std::memcpy(out + i * 4, palette + indices[i] * 4, 4);
}

} // namespace zuk_formats
