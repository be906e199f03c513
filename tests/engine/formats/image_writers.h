#pragma once
// Small writers of the image formats the readers take, for tests: a DDS header, a whole
// KTX 1.1 file, a TGA header and the zuk_meta block with its trailer. Written from the
// published layouts; every test that needs one of these files builds it here.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace image_writers {

using bytes = std::vector<std::uint8_t>;

inline void put16(bytes &b, std::uint16_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

inline void put32(bytes &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

inline void set32(bytes &b, std::size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + i] = std::uint8_t(v >> (8 * i));
}

inline void append(bytes &b, const bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

inline std::string as_string(const bytes &b) { return std::string(b.begin(), b.end()); }

// The 128-byte DDS header; pixel data follows. fourcc null for an uncompressed format.
inline bytes dds_header(std::uint32_t w, std::uint32_t h, std::uint32_t levels, std::uint32_t pf_flags,
                        const char *fourcc, std::uint32_t bits = 0, std::uint32_t red_mask = 0,
                        std::uint32_t caps2 = 0)
{
    bytes b = {'D', 'D', 'S', ' '};
    put32(b, 124);
    put32(b, 0x1 | 0x2 | 0x4 | 0x1000); // caps, height, width, pixel format
    put32(b, h);
    put32(b, w);
    put32(b, 0);
    put32(b, 0);
    put32(b, levels);
    b.resize(76, 0);
    put32(b, 32);
    put32(b, pf_flags);
    for (int i = 0; i < 4; ++i)
        b.push_back(fourcc ? std::uint8_t(fourcc[i]) : 0);
    put32(b, bits);
    put32(b, red_mask);
    b.resize(108, 0);
    put32(b, 0x1000);
    put32(b, caps2);
    b.resize(128, 0);
    return b;
}

struct ktx_spec {
    std::uint32_t gl_format = 0x1908, gl_internal = 0x8058; // RGBA, RGBA8
    std::uint32_t width = 4, height = 4, faces = 1;
    long long levels = -1; // written as given; -1: the number of levels passed
    std::uint32_t endianness = 0x04030201;
    std::uint32_t key_value_bytes = 0;
};

// A KTX 1.1 file: header, key/value bytes, then each level as a u32 count and its bytes;
// padded to the reader's 128-byte minimum.
inline bytes write_ktx(const ktx_spec &s, const std::vector<bytes> &levels)
{
    bytes b = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    const std::uint32_t level_count =
        static_cast<std::uint32_t>(s.levels >= 0 ? s.levels : static_cast<long long>(levels.size()));
    for (std::uint32_t v : {s.endianness, 0x1401u, 1u, s.gl_format, s.gl_internal, s.gl_format, s.width, s.height, 0u,
                            0u, s.faces, level_count, s.key_value_bytes})
        put32(b, v);
    b.resize(b.size() + s.key_value_bytes, 0x5a);
    for (const bytes &level : levels) {
        put32(b, static_cast<std::uint32_t>(level.size()));
        append(b, level);
    }
    if (b.size() < 128)
        b.resize(128, 0);
    return b;
}

// The 18-byte TGA header without an image id; pixel data follows.
inline bytes tga_header(std::uint8_t type, std::uint16_t w, std::uint16_t h, std::uint8_t bits,
                        std::uint8_t descriptor = 0)
{
    bytes b = {0, 0, type, 0, 0, 0, 0, 0};
    put16(b, 0);
    put16(b, 0);
    put16(b, w);
    put16(b, h);
    b.push_back(bits);
    b.push_back(descriptor);
    return b;
}

using meta_pairs = std::vector<std::pair<std::string, std::string>>;

// A zuk_meta block: tag, pair count, then length-prefixed keys and values.
inline bytes meta_block(const meta_pairs &pairs)
{
    bytes b = {'z', 'u', 'k', '_', 'm', 'e', 't', 'a'};
    put32(b, static_cast<std::uint32_t>(pairs.size()));
    for (const auto &[key, value] : pairs) {
        for (const std::string *s : {&key, &value}) {
            put16(b, static_cast<std::uint16_t>(s->size()));
            b.insert(b.end(), s->begin(), s->end());
        }
    }
    return b;
}

// A block and its trailer, to append to a texture file.
inline bytes meta_appendix(const meta_pairs &pairs)
{
    bytes b = meta_block(pairs);
    const std::uint32_t total = static_cast<std::uint32_t>(b.size() + 12);
    b.insert(b.end(), {'z', 'u', 'k', '_', 'm', 'e', 't', 'a'});
    put32(b, total);
    return b;
}

} // namespace image_writers
