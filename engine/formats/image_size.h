#pragma once
// The one size rule for image data, shared by the image readers and the render
// layer's texture formats: whole-byte rows, 4x4 blocks (DXT, ETC) and PVRTC's padded
// sizes. Sizes are computed in 64 bits and saturate: a size that does not fit in 64
// bits is image_size_too_large, which no block of memory holds, so a file-given width
// or height can never wrap a size to a small number that the bytes present satisfy.

#include <algorithm>
#include <cstdint>

namespace zuk_formats {

// Stands for every size that does not fit in 64 bits.
constexpr std::uint64_t image_size_too_large = UINT64_MAX;

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return b > image_size_too_large - a ? image_size_too_large : a + b;
}

constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b)
{
    return a != 0 && b > image_size_too_large / a ? image_size_too_large : a * b;
}

enum class size_rule {
    rows,        // width x height x bits / 8
    blocks4x4,   // ceil(w/4) x ceil(h/4) blocks of bits x 2 bytes (16 pixels)
    pvrtc,       // PVRTC 2 or 4 bits per pixel, padded to 16x8 or 8x8 pixels
};

// Bytes of `pixels` pixels of `bits` bits each, rounded down or up; exact whenever the
// result fits, image_size_too_large otherwise.
constexpr std::uint64_t image_pixel_bytes(std::uint64_t pixels, std::uint64_t bits, bool round_up)
{
    if (pixels == image_size_too_large)
        return pixels;
    // pixels x bits / 8 taken apart so that the bit count itself cannot overflow.
    const std::uint64_t rest_bits = (pixels % 8) * bits;
    return saturating_add(saturating_mul(pixels / 8, bits), rest_bits / 8 + (round_up && rest_bits % 8 != 0));
}

// Bytes of one level; 0 for an empty size (width or height 0).
constexpr std::uint64_t image_level_size(size_rule rule, int bits, std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0 || bits <= 0)
        return 0;
    const std::uint64_t b = static_cast<std::uint64_t>(bits);
    switch (rule) {
    case size_rule::blocks4x4: {
        const std::uint64_t blocks = saturating_mul(width / 4 + (width % 4 != 0), height / 4 + (height % 4 != 0));
        return saturating_mul(blocks, b * 2);
    }
    case size_rule::pvrtc: {
        const std::uint64_t padded =
            saturating_mul(std::max<std::uint64_t>(width, bits == 2 ? 16 : 8), std::max<std::uint64_t>(height, 8));
        return image_pixel_bytes(padded, b, true);
    }
    case size_rule::rows:
        break;
    }
    return image_pixel_bytes(saturating_mul(width, height), b, false);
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
// below 1); image_size_too_large when the sum does not fit.
constexpr std::uint64_t image_data_size(size_rule rule, int bits, std::uint64_t width, std::uint64_t height,
                                        int levels)
{
    std::uint64_t total = 0;
    for (int level = 0; level < levels; ++level) {
        total = saturating_add(total, image_level_size(rule, bits, width, height));
        width = std::max<std::uint64_t>(width / 2, 1);
        height = std::max<std::uint64_t>(height / 2, 1);
    }
    return total;
}

} // namespace zuk_formats
