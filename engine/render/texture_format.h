#pragma once
// Texture format codes and their data sizes. The size rule itself lives with the
// image readers below the render layer (engine/formats/image_size.h), so that
// both use one rule.

#include "engine/formats/image_size.h"

#include <algorithm>
#include <cstdint>

namespace zuk_render {

enum class texture_format : std::int32_t {
    color_rgb = 0,
    color_rgba = 1,
    color_bgra = 2,
    greyscale = 3,
    color_r32f = 4,
    color_rgb32f = 5,
    color_rgba32f = 6,
    depth16 = 7,
    depth24 = 8,
    depth32 = 9,
    dxt1 = 10,
    dxt3 = 11,
    dxt5 = 12,
    etc1 = 13,
    etc2 = 14,
    etc2_eac = 15,
    etc2_a1 = 16,
    pvr_rgb2b = 17,
    pvr_rgb4b = 18,
    pvr_rgba2b = 19,
    pvr_rgba4b = 20,
};

constexpr int texture_format_count = 21;

enum class wrap_mode : std::int32_t {
    clamp = 0,
    repeat = 1,
    mirrored_repeat = 2,
};

// Texture filter values for minification, magnification and mip choice.
constexpr int filter_nearest = 0;
constexpr int filter_linear = 1;

enum class cubemap_side : std::int32_t {
    whole = -1, // in a target attachment: the whole texture
    pos_x = 0,
    neg_x = 1,
    pos_y = 2,
    neg_y = 3,
    pos_z = 4,
    neg_z = 5,
};

// Bits per pixel; 0 for codes outside the table.
constexpr int texture_format_bits(texture_format format)
{
    constexpr int bits[texture_format_count] = {24, 32, 32, 8, 32, 96, 128, 16, 24, 32,
                                                4,  8,  8,  4, 4,  8,  4,   2,  4,  2, 4};
    const int code = static_cast<int>(format);
    return code >= 0 && code < texture_format_count ? bits[code] : 0;
}

constexpr bool is_compressed_format(texture_format format) { return static_cast<int>(format) >= 10; }

constexpr bool is_pvrtc_format(texture_format format)
{
    const int code = static_cast<int>(format);
    return code >= 17 && code <= 20;
}

// The 4x4-block formats: DXT1/3/5 and ETC1/ETC2.
constexpr bool is_block_format(texture_format format)
{
    const int code = static_cast<int>(format);
    return code >= 10 && code <= 16;
}

// How the shared size rule reads a format: PVRTC, 4x4 blocks or whole-byte rows.
constexpr zuk_formats::size_rule texture_size_rule(texture_format format)
{
    return is_pvrtc_format(format)    ? zuk_formats::size_rule::pvrtc
           : is_block_format(format) ? zuk_formats::size_rule::blocks4x4
                                     : zuk_formats::size_rule::rows;
}

// Bytes of one mip level: ceil(w/4) x ceil(h/4) blocks (at least one) for block
// formats, PVRTC's own padded sizes, rows of whole bytes otherwise. 0 for an
// empty or negative size or an unknown code.
constexpr std::uint64_t texture_level_size(texture_format format, int width, int height)
{
    if (width < 1 || height < 1)
        return 0;
    return zuk_formats::image_level_size(texture_size_rule(format), texture_format_bits(format),
                                         static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

// Bytes of texture data with mip_count levels stored largest first, each halving
// width and height (never below 1). 0 levels give 0; a negative count is one level
// (the back end generates the rest).
constexpr std::uint64_t get_texture_data_size(int width, int height, texture_format format, int mip_count)
{
    if (mip_count == 0 || width < 1 || height < 1)
        return 0;
    return zuk_formats::image_data_size(texture_size_rule(format), texture_format_bits(format),
                                        static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                                        std::max(mip_count, 1));
}

} // namespace zuk_render
