#pragma once
// Bitmap fonts of the served game: ACF chunks of an FHM container, each with the NTXR
// texture chunk that follows it. Draws and measures wide text (one code point per element;
// the fonts cover 16-bit codes) on the virtual screen of gui::render.

#include "engine/math/vec4.h"
#include "engine/scene/texture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace gui {

class render;

// A table keyed by character code (or code pair): one sorted array, so that what a font holds
// takes the bytes of its records and no more, however many a file makes. Copies share the
// array until one of them changes. Looked up by binary search; filled from records in file
// order, where a later record of a key wins.
template <class Key, class Value> class code_table {
public:
    using entry = std::pair<Key, Value>;
    using const_iterator = typename std::vector<entry>::const_iterator;

    const_iterator begin() const { return held().begin(); }
    const_iterator end() const { return held().end(); }
    size_t size() const { return held().size(); }
    bool empty() const { return held().empty(); }
    // Whether both hold one array.
    bool shares(const code_table &other) const { return entries && entries == other.entries; }

    const_iterator find(Key key) const
    {
        const auto at = std::lower_bound(begin(), end(), key, key_below);
        return at != end() && at->first == key ? at : end();
    }
    // The value of a key that is there; throws std::out_of_range otherwise.
    const Value &at(Key key) const
    {
        const auto found = find(key);
        if (found == end())
            throw std::out_of_range("code_table::at");
        return found->second;
    }
    // The value of a key, added with its default when absent (a few at a time: each addition
    // moves the entries after it).
    Value &operator[](Key key)
    {
        if (!entries || entries.use_count() > 1)
            entries = std::make_shared<std::vector<entry>>(held());
        std::vector<entry> &own = *entries;
        auto at = std::lower_bound(own.begin(), own.end(), key, key_below);
        if (at == own.end() || at->first != key)
            at = own.insert(at, entry(key, Value()));
        return at->second;
    }
    // Adds records given in file order: a later one of a key wins, over what the table held too.
    void merge(std::vector<entry> records)
    {
        if (records.empty())
            return;
        const auto by_key = [](const entry &a, const entry &b) { return a.first < b.first; };
        if (!std::is_sorted(records.begin(), records.end(), by_key))
            std::stable_sort(records.begin(), records.end(), by_key);
        size_t last = 0; // the last of a key wins
        for (size_t i = 0; i < records.size(); ++i)
            if (i + 1 == records.size() || records[i + 1].first != records[i].first)
                records[last++] = records[i];
        records.resize(last);
        if (empty()) {
            entries = std::make_shared<std::vector<entry>>(std::move(records));
            return;
        }
        const std::vector<entry> &old = held();
        auto kept = std::make_shared<std::vector<entry>>();
        kept->reserve(old.size() + records.size());
        auto o = old.begin();
        for (const entry &e : records) {
            while (o != old.end() && o->first < e.first)
                kept->push_back(*o++);
            if (o != old.end() && o->first == e.first)
                ++o;
            kept->push_back(e);
        }
        kept->insert(kept->end(), o, old.end());
        entries = std::move(kept);
    }

private:
    static bool key_below(const entry &e, Key k) { return e.first < k; }
    const std::vector<entry> &held() const
    {
        static const std::vector<entry> none;
        return entries ? *entries : none;
    }

    std::shared_ptr<std::vector<entry>> entries;
};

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
        code_table<uint16_t, glyph> glyphs;
        code_table<uint32_t, float> kerning; // first | second << 16 -> pen adjustment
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
