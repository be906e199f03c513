/*
 * Decodes integers, floats and zero-terminated text at a byte position, assembling numbers with
 * shifts so the host's byte order does not matter. The numeric readers fetch bytes through at(),
 * so a position past the end throws std::out_of_range.
 */
#pragma once
// Reading numbers back out of written bytes, for checks of the writers by position.

#include <cstdint>
#include <cstring>
#include <string>

namespace fixture_checks {

inline uint32_t u32_at(const std::string &b, size_t at, bool big_endian)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        // Going through unsigned char keeps a byte such as 0xFF from sign-extending over the
        // higher bits.
        const uint32_t byte = static_cast<unsigned char>(b.at(at + i));
        // Bytes 12 34 56 78 give 0x12345678 big-endian and 0x78563412 little-endian.
        v |= byte << (big_endian ? 24 - 8 * i : 8 * i);
    }
    return v;
}

inline uint16_t u16_be_at(const std::string &b, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b.at(at)) << 8 | static_cast<unsigned char>(b.at(at + 1)));
}

inline uint16_t u16_le_at(const std::string &b, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8);
}

inline float f32_le_at(const std::string &b, size_t at)
{
    const uint32_t bits = u32_at(b, at, false);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

inline uint64_t u64_le_at(const std::string &b, size_t at)
{
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return u32_at(b, at, false) | static_cast<uint64_t>(u32_at(b, at + 4, false)) << 32;
}

// Requires at <= b.size(), since the pointer step is unchecked.
inline std::string c_string_at(const std::string &b, size_t at) { return std::string(b.c_str() + at); }

} // namespace fixture_checks
