#include "renderer/gui/fonts.h"

#include "containers/fhm_file.h"
#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"
#include "renderer/gui/render.h"

#include <algorithm>
#include <cstring>

// ACF chunk, offsets from the chunk's first byte, little-endian unless marked BE; "fixed" is
// a signed 16-bit number divided by 64:
//   0   "ACF", a zero byte, 11 bytes not read
//   15  u8 font count n
//   16  n u32 offsets of the font records
// Font record at o:
//   o+0    name, zero-terminated, at most 32 bytes
//   o+32   metrics 0..3 (fixed)
//   o+40   u16 glyph count g, o+42 u16 kerning count k
//   o+44   metrics 4..7 (fixed)
//   o+52   1024 bytes not read
//   o+1076 g glyph records of 24 bytes: 2 not read, u16 tex_x, u16 tex_y, 2 not read,
//          top (fixed), advance (fixed), u8 w, u8 h, u16 BE code, extra[2] (fixed), 4 not read
//   then   k kerning records of 6 bytes: u16 BE first, u16 BE second, adjustment (fixed)
//
// Trusted: nothing. Every field is read through the bounded reader: one that does not fit
// reads as zero, so a record cut short gives zero fields. Counts are weighed against the
// bytes that remain before they drive a loop: the font count is cut to the offsets present;
// a glyph or kerning table that runs past the end yields the records present, the one cut
// short, and a single zero record under code 0 (or pair 0) for all those missing, which is
// what reading each of them as zeros would leave in the maps.

namespace gui {
namespace {

constexpr uint32_t acf_tag = fhm_file::make_tag("ACF\0");
constexpr uint32_t ntxr_tag = fhm_file::make_tag("NTXR");

constexpr size_t glyph_record_size = 24;
constexpr size_t kerning_record_size = 6;
constexpr size_t glyph_table_offset = 1076;
constexpr size_t max_name_size = 32;
float read_fixed(zuk_memory::memory_reader &r)
{
    return static_cast<float>(static_cast<int16_t>(r.read_uint16())) / 64.0f;
}

uint16_t read_uint16_be(zuk_memory::memory_reader &r)
{
    r.set_order(zuk_memory::byte_order::big);
    const uint16_t value = r.read_uint16();
    r.set_order(zuk_memory::byte_order::little);
    return value;
}

// Records of a table of `count` entries starting at the reader's position: how many are
// there in part or whole, and whether some lie wholly past the end.
struct table_extent {
    size_t present = 0;
    bool missing = false;
};

table_extent extent_of(const zuk_memory::memory_reader &r, size_t count, size_t record_size)
{
    const size_t remained = r.get_remained();
    const size_t fit = remained / record_size + (remained % record_size ? 1 : 0);
    return {std::min(count, fit), count > fit};
}

fonts::glyph read_glyph(zuk_memory::memory_reader &r, uint16_t &code)
{
    fonts::glyph g;
    r.skip(2);
    g.tex_x = r.read_uint16();
    g.tex_y = r.read_uint16();
    r.skip(2);
    g.top = read_fixed(r);
    g.advance = read_fixed(r);
    g.w = r.read_uint8();
    g.h = r.read_uint8();
    code = read_uint16_be(r);
    g.extra[0] = read_fixed(r);
    g.extra[1] = read_fixed(r);
    r.skip(4);
    return g;
}

void read_font(zuk_memory::memory_reader &r, uint64_t at, fonts::font &f, const char *path)
{
    const size_t size = r.get_size();
    f.name.clear();
    if (at < size) {
        r.seek(static_cast<size_t>(at));
        for (size_t i = 0; i < max_name_size && r.get_remained() > 0; ++i) {
            const char c = static_cast<char>(r.read_uint8());
            if (c == 0)
                break;
            f.name.push_back(c);
        }
    }
    r.seek(at + 32 < size ? static_cast<size_t>(at + 32) : size);
    for (int i = 0; i < 4; ++i)
        f.metrics[i] = read_fixed(r);
    const size_t glyph_count = r.read_uint16();
    const size_t kerning_count = r.read_uint16();
    for (int i = 4; i < 8; ++i)
        f.metrics[i] = read_fixed(r);
    r.seek(at + glyph_table_offset < size ? static_cast<size_t>(at + glyph_table_offset) : size);

    // Fonts may share one glyph table: each keeps a copy, which the load counts. The tables
    // are flat arrays, so that what the load counts is what they take.
    const table_extent glyphs = extent_of(r, glyph_count, glyph_record_size);
    std::vector<std::pair<uint16_t, fonts::glyph>> glyph_records;
    glyph_records.reserve(glyphs.present + glyphs.missing);
    for (size_t i = 0; i < glyphs.present; ++i) {
        uint16_t code = 0;
        const fonts::glyph g = read_glyph(r, code);
        glyph_records.emplace_back(code, g);
    }
    if (glyphs.missing)
        glyph_records.emplace_back(0, fonts::glyph());
    f.glyphs.merge(std::move(glyph_records));

    const table_extent pairs = extent_of(r, kerning_count, kerning_record_size);
    std::vector<std::pair<uint32_t, float>> pair_records;
    pair_records.reserve(pairs.present + pairs.missing);
    for (size_t i = 0; i < pairs.present; ++i) {
        const uint32_t first = read_uint16_be(r);
        const uint32_t second = read_uint16_be(r);
        pair_records.emplace_back(first | second << 16, read_fixed(r));
    }
    if (pairs.missing)
        pair_records.emplace_back(0, 0.0f);
    f.kerning.merge(std::move(pair_records));

    if (glyphs.missing || pairs.missing)
        zuk_log::get_log() << "font " << f.name << " in " << path << ": " << static_cast<unsigned>(glyph_count)
                           << " glyphs and " << static_cast<unsigned>(kerning_count)
                           << " kerning pairs claimed, the record ends first\n";
}

// Truncation toward zero of pen + step, kept within int.
int advance_pen(int pen, float step)
{
    const float moved = static_cast<float>(pen) + step;
    constexpr float limit = 2147483520.0f; // the largest float below 2^31
    return static_cast<int>(std::clamp(moved, -limit, limit));
}

} // namespace

bool fonts::load(const char *path)
{
    fhm_file container;
    // Opened inside its load, whose bytes it joins: a limit reached while the load opens
    // leaves nothing open.
    zuk_memory::load_budget load(path ? path : "", 0);
    const bool loaded = load.run([&]() -> bool {
        if (!container.open(path ? zuk_resources::access_in_load(zuk_resources::get_resources_provider(), path) : nullptr)) {
            zuk_log::get_log() << "unable to load fonts from " << (path ? path : "NULL") << "\n";
            return false;
        }
        bool font_seen = false; // since the last texture was taken
        const fhm_file::chunk *last_font_chunk = nullptr;
        size_t fonts_read = 0;
        for (int i = 0; i < static_cast<int>(container.chunks.size()); ++i) {
            const fhm_file::chunk &c = container.chunks[static_cast<size_t>(i)];
            if (c.tag == acf_tag) {
                font_seen = true;
                // Items may name one chunk many times: it reads to the same fonts as the last
                // time it was read.
                if (last_font_chunk && last_font_chunk->offset == c.offset && last_font_chunk->size == c.size)
                    continue;
                last_font_chunk = &c;
                zuk_memory::tmp_buffer_ref bytes;
                if (!container.read_chunk(i, bytes))
                    continue;
                zuk_memory::memory_reader r(bytes.get_data(), bytes.get_size());
                r.seek(15);
                size_t count = r.read_uint8();
                if (count > r.get_remained() / 4) {
                    zuk_log::get_log() << "font chunk " << i << " in " << path << " claims " << static_cast<unsigned>(count)
                                       << " fonts and holds " << static_cast<unsigned>(r.get_remained() / 4)
                                       << " offsets\n";
                    count = r.get_remained() / 4;
                }
                if (count == 0)
                    continue; // a chunk without fonts leaves the set as it is
                std::vector<uint32_t> offsets(count);
                for (uint32_t &o : offsets)
                    o = r.read_uint32();
                fonts.resize(count);
                // Offsets naming one record read to one font: a font that held nothing before
                // takes what the first of them read, sharing its tables, instead of a copy.
                std::vector<std::pair<uint32_t, size_t>> fresh; // record offset -> font read from it
                for (size_t k = 0; k < count; ++k) {
                    const bool empty = fonts[k].glyphs.empty() && fonts[k].kerning.empty();
                    const auto same = std::lower_bound(fresh.begin(), fresh.end(), std::make_pair(offsets[k], size_t(0)));
                    if (empty && same != fresh.end() && same->first == offsets[k]) {
                        fonts[k] = fonts[same->second];
                        continue;
                    }
                    read_font(r, offsets[k], fonts[k], path);
                    if (empty && (same == fresh.end() || same->first != offsets[k]))
                        fresh.insert(same, {offsets[k], k});
                }
                fonts_read += count;
            } else if (c.tag == ntxr_tag && c.size > renderer::smallest_texture_chunk && font_seen) {
                font_seen = false;
                zuk_memory::tmp_buffer_ref bytes;
                if (!container.read_chunk(i, bytes))
                    continue;
                const uint32_t id = renderer::add_shared_texture(bytes.get_data(), bytes.get_size(), 0);
                texture = renderer::get_shared_texture(id);
            }
        }
        if (fonts_read == 0) {
            zuk_log::get_log() << "no font in " << path << "\n";
            return false;
        }
        return true;
    });
    if (load.is_spent())
        fonts = std::vector<font>(); // no half-read set stays
    return loaded;
}

std::vector<fonts::font>::const_iterator fonts::find_font(const char *name) const
{
    if (!name)
        return fonts.end();
    return std::find_if(fonts.begin(), fonts.end(), [name](const font &f) { return f.name == name; });
}

namespace {

// Lays the text out in the font: the width, and the rectangles when asked for.
int place_text(const fonts::font &f, const wchar_t *text, int x, int y, std::vector<rect_pair> *rects)
{
    int pen = 0;
    for (const wchar_t *p = text; *p; ++p) {
        // Code points beyond 16 bits have no glyph in these fonts.
        const auto c = static_cast<uint32_t>(*p);
        if (c > 0xFFFF)
            continue;
        const auto found = f.glyphs.find(static_cast<uint16_t>(c));
        if (found == f.glyphs.end())
            continue;
        const fonts::glyph &g = found->second;
        if (rects) {
            const float top = static_cast<float>(y) - g.top + f.metrics[0];
            rects->push_back({x + pen, static_cast<int32_t>(top), g.w, g.h, g.tex_x, g.tex_y, g.w, g.h});
        }
        pen = advance_pen(pen, g.advance);
        const auto next = static_cast<uint32_t>(p[1]);
        if (next <= 0xFFFF) {
            const auto pair = f.kerning.find(c | next << 16);
            if (pair != f.kerning.end())
                pen = advance_pen(pen, pair->second);
        }
    }
    return pen;
}

} // namespace

int fonts::draw_text(render &r, const wchar_t *text, const char *font_name, int x, int y,
                     const zuk_math::vec4 &color)
{
    static std::vector<rect_pair> rects;
    rects.clear();
    const auto f = find_font(font_name);
    if (!text || f == fonts.end())
        return 0;
    const int width = place_text(*f, text, x, y, &rects);
    r.draw_rects(rects, texture, color, render::draw_params());
    return width;
}

int fonts::get_text_width(const wchar_t *text, const char *font_name) const
{
    const auto f = find_font(font_name);
    if (!text || f == fonts.end())
        return 0;
    return place_text(*f, text, 0, 0, nullptr);
}

} // namespace gui
