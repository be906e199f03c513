// The program's own font, made in memory from the letter shapes it carries.

#include "renderer/gui/fonts.h"
#include "renderer/gui/glyph_shapes.h"

#include <algorithm>
#include <vector>

namespace gui {

// Draws the letters into one RGBA atlas, 16 to a row, records where each one lies, and makes this
// font the sole entry of `fonts`. The return value is that of the texture build.
bool fonts::build_own(const char *name, int scale)
{
    namespace shapes = glyph_shapes;
    // A scale outside 1 to 8 is pulled into range, so 0 gives the size of 1.
    const int s = std::clamp(scale, 1, 8);
    constexpr int count = shapes::last - shapes::first + 1;
    constexpr int per_row = 16;
    // Rounds up so that a partly filled last row still gets its space: 95 letters would need (95 +
    // 15) / 16 = 6 rows.
    constexpr int texture_rows = (count + per_row - 1) / per_row;
    // A blank texel column and row between letters keeps filtering from mixing neighbours.
    const int cell_w = (shapes::columns + 1) * s, cell_h = (shapes::rows + 1) * s;
    const unsigned width = static_cast<unsigned>(per_row * cell_w);
    const unsigned height = static_cast<unsigned>(texture_rows * cell_h);

    // White letters on transparent texels, RGBA.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4, 0);
    font own;
    own.name = name ? name : "";
    own.metrics[0] = static_cast<float>(8 * s);
    for (int g = 0; g < count; ++g) {
        const char c = static_cast<char>(shapes::first + g);
        const int x0 = (g % per_row) * cell_w, y0 = (g / per_row) * cell_h;
        // Each shape cell becomes a block of s x s texels: with s = 3, texels 0 to 2 read cell 0
        // and texels 3 to 5 read cell 1.
        for (int row = 0; row < shapes::rows * s; ++row)
            for (int column = 0; column < shapes::columns * s; ++column)
                if (shapes::inked(c, column / s, row / s))
                    std::fill_n(&pixels[(static_cast<size_t>(y0 + row) * width + static_cast<size_t>(x0 + column)) * 4],
                                4, static_cast<unsigned char>(255));
        glyph shape;
        shape.advance = static_cast<float>(cell_w);
        // A space gets an advance only; its rectangle keeps the defaults.
        if (c != ' ') {
            shape.tex_x = static_cast<uint16_t>(x0);
            shape.tex_y = static_cast<uint16_t>(y0);
            shape.w = static_cast<uint8_t>(shapes::columns * s);
            shape.h = static_cast<uint8_t>(shapes::rows * s);
            shape.top = static_cast<float>(shapes::above_baseline * s);
        }
        own.glyphs[static_cast<uint16_t>(c)] = shape;
    }
    fonts.assign(1, own);
    texture = zuk_scene::texture_internal();
    return texture.build(pixels.data(), width, height, zuk_render::texture_format::color_rgba);
}

} // namespace gui
