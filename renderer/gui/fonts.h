#pragma once
// Bitmap fonts of the served game: ACF chunks of an FHM container, each with the NTXR
// texture chunk that follows it. Draws and measures wide text (one code point per element;
// the fonts cover 16-bit codes) on the virtual screen of gui::render.

#include "engine/math/vec4.h"
#include "engine/scene/texture.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gui {

class render;

class fonts {
public:
    struct glyph {
        uint16_t tex_x = 0, tex_y = 0; // top left of the image in the font texture
        uint8_t w = 0, h = 0;          // image size in texels, also its size on screen
        float top = 0;                 // from the baseline up to the image's top
        float advance = 0;             // pen advance after the glyph
        float extra[2] = {0, 0};       // stored, not used
    };

    struct font {
        float metrics[8] = {};         // [0]: from the text position down to the baseline
        std::string name;
        std::map<uint16_t, glyph> glyphs;
        std::map<uint32_t, float> kerning; // first | second << 16 -> pen adjustment
    };

    // Reads every ACF chunk (and the texture after it) of the container at `path` through
    // the current provider, adding to what is loaded. False when the container does not
    // open or holds no font.
    bool load(const char *path);
    // Replaces the set with one font of the program's own letters (glyph_shapes.h) at a
    // whole-number scale (1 to 8), its texture made in memory: for what the program must say
    // when the served game's fonts cannot be read. A letter is 5 x 8 times the scale (its
    // last row below the baseline, 8 times the scale below the text position), advancing 6
    // times the scale. False when no texture could be made.
    bool build_own(const char *name, int scale);

    // Draws the text with its top left at (x, y) and returns its width in virtual units;
    // 0 (and nothing drawn) for a null text or name or an unknown font.
    int draw_text(render &r, const wchar_t *text, const char *font_name, int x, int y,
                  const zuk_math::vec4 &color);
    // The width draw_text would return.
    int get_text_width(const wchar_t *text, const char *font_name) const;
    // The first font of exactly that name; fonts.end() when none.
    std::vector<font>::const_iterator find_font(const char *name) const;

    std::vector<font> fonts;
    zuk_scene::texture_internal texture; // shared by every font of the set
};

} // namespace gui
