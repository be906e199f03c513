#pragma once
// The one size rule for image data, shared by the image readers and the render
// layer's texture formats: whole-byte rows, 4x4 blocks (DXT, ETC) and PVRTC's padded
// sizes. Everything is computed in 64 bits and saturates at the largest value, so no
// file-given size can wrap round to a small one.

#include <algorithm>
#include <cstdint>

namespace zuk_formats {

enum class size_rule {
    rows,        // width x height x bits / 8
    blocks4x4,   // ceil(w/4) x ceil(h/4) blocks of bits x 2 bytes (16 pixels)
    pvrtc,       // PVRTC 2 or 4 bits per pixel, padded to 16x8 or 8x8 pixels
};

constexpr std::uint64_t size_max = ~std::uint64_t(0);

constexpr std::uint64_t saturated_mul(std::uint64_t a, std::uint64_t b)
{
    return a != 0 && b > size_max / a ? size_max : a * b;
}

constexpr std::uint64_t saturated_add(std::uint64_t a, std::uint64_t b)
{
    return b > size_max - a ? size_max : a + b;
}

// Bytes of one level; 0 for an empty size (width or height 0).
constexpr std::uint64_t image_level_size(size_rule rule, int bits, std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0 || bits <= 0)
        return 0;
    const std::uint64_t b = static_cast<std::uint64_t>(bits);
    switch (rule) {
    case size_rule::blocks4x4:
        return saturated_mul(saturated_mul((width + 3) / 4, (height + 3) / 4), b * 2);
    case size_rule::pvrtc:
        return saturated_add(saturated_mul(saturated_mul(std::max<std::uint64_t>(width, bits == 2 ? 16 : 8),
                                                         std::max<std::uint64_t>(height, 8)),
                                           b),
                             7) /
               8;
    case size_rule::rows:
        break;
    }
    return saturated_mul(saturated_mul(width, height), b) / 8;
}

// Levels a full chain from width x height down to 1x1 holds (1 for 1x1 or an empty size).
constexpr int image_full_chain(std::uint64_t width, std::uint64_t height)
{
    std::uint64_t largest = std::max(width, height);
    int levels = 1;
    while (largest > 1) {
        largest /= 2;
        ++levels;
    }
    return levels;
}

// Bytes of `levels` levels stored largest first, each halving width and height (never
// below 1).
constexpr std::uint64_t image_data_size(size_rule rule, int bits, std::uint64_t width, std::uint64_t height,
                                        int levels)
{
    std::uint64_t total = 0;
    for (int level = 0; level < levels; ++level) {
        total = saturated_add(total, image_level_size(rule, bits, width, height));
        width = std::max<std::uint64_t>(width / 2, 1);
        height = std::max<std::uint64_t>(height / 2, 1);
    }
    return total;
}

} // namespace zuk_formats
