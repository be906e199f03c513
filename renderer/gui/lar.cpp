#include "renderer/gui/lar.h"

#include "containers/fhm_file.h"
#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "engine/math/scalar.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// Layout chunks, all numbers little-endian, offsets from the chunk's first byte (its tag):
//   "HUD "  0 tag, 4 u32 layer count n, 8 n entries {i32 id, u32 offset L, u32 size S}.
//           Layer data at L: 12 unread bytes, L+12 u32 offset E of the element table from L,
//           L+16 u32 its size T; no table when E >= S. Table at L+E: u32 element count m
//           (when T >= 4), then m entries {u32 element offset from the table start, unread}.
//           An element is a 16-byte header (u32 type first) and its body:
//             1  polylines up to the table's end: {u32 count c, c points (f32 x, y)}; c = 1 is
//                followed by 12 bytes that are skipped
//             3  image: u32 item, 2 unread words, f32 x, y, width, height, scale_x, scale_y,
//                rotation, u32 align
//             4  7 u32 words, kept
//   "UITX"  five u32 (the tag first, the item count k fourth), then k items
//           {u16 tx, ty, tw, th, i32 texture index}
//   "NTXR"  a NUT texture blob for the shared texture cache
// Nothing here is trusted: counts are capped by the entries the remaining bytes can hold,
// offsets and sizes are clipped to the chunk (the element table's own size to the chunk as
// well), and a field that does not fit reads as zero and ends its reader.

namespace gui {

namespace {

constexpr uint32_t tag_lar = fhm_file::make_tag("LAR ");
constexpr uint32_t tag_lmb = fhm_file::make_tag("LMB\0");
constexpr uint32_t tag_act = fhm_file::make_tag("ACT\0");
constexpr uint32_t tag_hsm = fhm_file::make_tag("HSM ");
constexpr uint32_t tag_acf = fhm_file::make_tag("ACF\0");
constexpr uint32_t tag_ntxr = fhm_file::make_tag("NTXR");
constexpr uint32_t tag_hud = fhm_file::make_tag("HUD ");
constexpr uint32_t tag_uitx = fhm_file::make_tag("UITX");

constexpr size_t layer_entry_size = 12;
constexpr size_t element_entry_size = 8;
constexpr size_t point_size = 8;
constexpr size_t uitx_item_size = 12;
// A dumped word prints about a hundred characters.
constexpr uint64_t dump_cost_per_byte = 25;

// Truncation toward zero of a value that may come from anywhere: NaN reads as 0 and the
// result is kept within +-INT32_MAX, so that it can be negated and summed in 64 bits.
int32_t truncate(double value)
{
    constexpr double limit = 2147483647.0;
    return static_cast<int32_t>(zuk_math::truncate_within(value, -limit, limit));
}

// A reader over `length` bytes at `start` of the block, clipped to the block.
zuk_memory::memory_reader reader_at(const char *data, size_t size, uint64_t start, uint64_t length)
{
    if (start >= size)
        return zuk_memory::memory_reader(nullptr, 0);
    return zuk_memory::memory_reader(data + start, static_cast<size_t>(std::min<uint64_t>(length, size - start)));
}

// Type 1: polylines from the reader's position to the end of its table.
void read_polylines(zuk_memory::memory_reader &table, std::vector<lar::polyline> &set)
{
    while (table.get_remained() > 0) {
        lar::polyline &line = set.emplace_back();
        const uint32_t count = table.read_uint32();
        if (count == 1) {
            table.skip(12);
            continue;
        }
        const size_t fit = table.get_remained() / point_size;
        const size_t points = std::min<size_t>(count, fit);
        line.resize(points);
        for (zuk_math::vec2 &point : line) {
            point.x = table.read_float();
            point.y = table.read_float();
        }
        if (count > fit)
            table.skip(table.get_remained()); // the missing points would only read as zero
    }
}

lar::image read_image(zuk_memory::memory_reader &table)
{
    lar::image image;
    image.item = table.read_uint32();
    table.skip(8);
    image.x = table.read_float();
    image.y = table.read_float();
    image.width = table.read_float();
    image.height = table.read_float();
    image.scale_x = table.read_float();
    image.scale_y = table.read_float();
    image.rotation = table.read_float();
    image.align = table.read_uint32();
    return image;
}

void read_element(zuk_memory::memory_reader &table, uint32_t offset, lar::layer &layer)
{
    table.seek(offset);
    const uint32_t type = table.read_uint32();
    table.skip(12);
    switch (type) {
    case 1:
        read_polylines(table, layer.line_sets.emplace_back());
        break;
    case 3:
        layer.images.push_back(read_image(table));
        break;
    case 4: {
        std::array<uint32_t, 7> &shape = layer.shapes.emplace_back();
        for (uint32_t &word : shape)
            word = table.read_uint32();
        break;
    }
    default:
        break;
    }
}

// Each element reads in a load of its own inside the table's load; past a limit the layer
// keeps the elements read before and the rest are left out (false).
bool read_layer(const char *data, size_t size, uint32_t offset, uint32_t layer_size, lar::layer &layer,
                const char *path)
{
    bool within = true;
    zuk_memory::memory_reader head = reader_at(data, size, uint64_t(offset) + 12, 8);
    const uint32_t table_offset = head.read_uint32();
    const uint32_t table_size = head.read_uint32();
    if (table_offset < layer_size) {
        zuk_memory::memory_reader table = reader_at(data, size, uint64_t(offset) + table_offset, table_size);
        const uint32_t count = table_size >= 4 ? table.read_uint32() : 0;
        const size_t fit = table.get_remained() / element_entry_size;
        if (count > fit)
            zuk_log::get_log() << "layout " << path << ": layer " << layer.id << " claims " << count
                               << " elements, its table holds " << static_cast<unsigned long>(fit) << "\n";
        const size_t elements = std::min<size_t>(count, fit);
        zuk_memory::memory_reader body = table;
        for (size_t e = 0; e < elements && within; ++e) {
            table.seek(4 + e * element_entry_size);
            within = zuk_memory::run_load(path, 0, [&] { read_element(body, table.read_uint32(), layer); });
        }
    }
    layer.values.assign(layer.images.size(), 1.0f);
    return within;
}

// The bytes of a chunk nobody reads, word by word as numbers and characters: an aid to
// working out what the chunk holds.
void dump_chunk(const char *data, size_t size)
{
    std::printf("\ndata at offset: %ld size: %ld\n", 0L, static_cast<long>(size));
    zuk_memory::memory_reader words(data, size);
    for (size_t off = 0; off < size; off += 4) {
        const uint32_t w = words.read_uint32(); // a last partial word reads as 0
        std::printf("%7d ", static_cast<int>(off));
        float f;
        std::memcpy(&f, &w, sizeof f);
        if (std::fabs(f) > 50000.0f)
            std::printf("           ");
        else
            std::printf("%10f ", static_cast<double>(f));
        std::printf("%10u ", w);
        std::printf("%6d %6d   ", static_cast<int>(w & 0xffff), static_cast<int>(w >> 16));
        for (int b = 0; b < 4; ++b)
            std::printf("%3d ", static_cast<int>((w >> (8 * b)) & 0xff));
        std::printf("   ");
        for (int b = 0; b < 4; ++b) {
            const unsigned c = (w >> (8 * b)) & 0xff;
            if (c >= 33 && c <= 126)
                std::printf("%c", static_cast<int>(c));
            else
                std::printf("\xC2\xA5");
        }
        std::printf("    %08x    \n", w);
    }
    std::printf("\n");
}

void print_unknown_chunk(uint32_t tag, uint32_t size)
{
    const auto byte = [tag](int i) { return static_cast<signed char>((tag >> (8 * i)) & 0xff); };
    std::printf("%c%c%c%c %d %d %d %d size %d\n", byte(3), byte(2), byte(1), byte(0), byte(3), byte(2),
                byte(1), byte(0), static_cast<int>(size));
}

// Destination and source of one image, the height shortened to `value` of itself. The
// alignment offsets use the full height and the x after mirroring.
rect_pair image_rect(const lar::image &image, const lar::uitx_item &item, float value)
{
    rect_pair r;
    r.tx = item.tx;
    r.ty = item.ty;
    r.tw = item.tw;
    r.th = truncate(static_cast<float>(item.th) * value);
    r.x = truncate(image.x);
    r.y = truncate(image.y);
    r.w = truncate(image.width * image.scale_x);
    r.h = truncate(image.height * image.scale_y * value);
    if (image.rotation == 180.0f) {
        r.x = truncate(static_cast<double>(int64_t(r.x) + r.w));
        r.w = -r.w;
    }
    const float full_width = image.width * image.scale_x;
    const float full_height = image.height * image.scale_y;
    switch (image.align) {
    case 1:
        r.y = truncate(static_cast<float>(r.y) - full_height);
        break;
    case 2:
        r.x = truncate(static_cast<float>(r.x) - full_width);
        break;
    case 3:
        r.y = truncate(static_cast<float>(r.y) - full_height);
        r.x = truncate(static_cast<float>(r.x) - full_width);
        break;
    case 4:
        r.x = truncate(static_cast<float>(r.x) - image.width * 0.5f * image.scale_x);
        r.y = truncate(static_cast<float>(r.y) - image.height * 0.5f * image.scale_y);
        break;
    default:
        break;
    }
    return r;
}

void read_hud(lar &layout, const char *data, size_t size, const char *path)
{
    std::vector<lar::layer> &layers = layout.layers;
    std::map<int, int> &layer_index = layout.layer_index;
    // A later layer table replaces an earlier one whole: the id map must only ever name
    // layers that exist.
    layers.clear();
    layer_index.clear();
    zuk_memory::memory_reader table(data, size);
    table.skip(4);
    const uint32_t count = table.read_uint32();
    const size_t fit = table.get_remained() / layer_entry_size;
    if (count > fit)
        zuk_log::get_log() << "layout " << path << ": layer table claims " << count << " layers, holds "
                           << static_cast<unsigned long>(fit) << "\n";
    // Layers may share an element table and every polyline element re-reads its table to the
    // end, so what a chunk stores can grow with the square of its size: the table is a load
    // of its own, and past its limit the layout goes on without the elements left.
    zuk_memory::load_budget elements_load(path, size);
    const bool read = elements_load.run([&] {
        layers.resize(std::min<size_t>(count, fit));
        bool within = true;
        for (size_t i = 0; i < layers.size(); ++i) {
            lar::layer &l = layers[i];
            l.id = static_cast<int32_t>(table.read_uint32());
            const uint32_t offset = table.read_uint32();
            const uint32_t layer_size = table.read_uint32();
            layer_index[l.id] = static_cast<int>(i);
            within = within && read_layer(data, size, offset, layer_size, l, path);
        }
    });
    if (!read) {
        layers = {};
        layer_index = {};
    }
}

void read_uitx(lar &layout, const char *data, size_t size, const char *path)
{
    lar::uitx_table &t = layout.tables.emplace_back();
    zuk_memory::memory_reader r(data, size);
    for (uint32_t &word : t.header)
        word = r.read_uint32();
    const size_t fit = r.get_remained() / uitx_item_size;
    if (t.header[3] > fit)
        zuk_log::get_log() << "layout " << path << ": texture table claims " << t.header[3] << " items, holds "
                           << static_cast<unsigned long>(fit) << "\n";
    // Many folder items may name one table chunk: each keeps a copy, which the load counts.
    const size_t items = std::min<size_t>(t.header[3], fit);
    t.items.resize(items);
    for (lar::uitx_item &item : t.items) {
        item.tx = r.read_uint16();
        item.ty = r.read_uint16();
        item.tw = r.read_uint16();
        item.th = r.read_uint16();
        item.texture = static_cast<int32_t>(r.read_uint32());
    }
}

} // namespace

bool lar::load(const char *path)
{
    layers.clear();
    layer_index.clear();
    tables.clear();
    textures.clear();

    fhm_file container;
    // Opened inside its load, whose bytes it joins: a limit reached while the load opens
    // leaves nothing open.
    const bool loaded = zuk_memory::run_load(path ? path : "", 0, [&]() -> bool {
        if (!container.open(path ? zuk_resources::access_in_load(zuk_resources::get_resources_provider(), path) : nullptr)) {
            zuk_log::get_log() << "layout " << path << " cannot be read\n";
            return false;
        }
        bool font_seen = false; // the next large texture chunk belongs to that font
        for (size_t i = 0; i < container.chunks.size(); ++i) {
            const fhm_file::chunk &chunk = container.chunks[i];
            const int index = static_cast<int>(i);
            if (chunk.tag == tag_lar || chunk.tag == tag_lmb || chunk.tag == tag_act || chunk.tag == tag_hsm)
                continue;
            if (chunk.tag == tag_acf) {
                font_seen = true;
                continue;
            }
            if (chunk.tag == tag_ntxr) {
                if (chunk.size <= renderer::smallest_texture_chunk)
                    continue;
                if (font_seen) {
                    font_seen = false;
                    continue;
                }
                zuk_memory::tmp_buffer_ref bytes;
                if (container.read_chunk(index, bytes)) {
                    const uint32_t id = renderer::add_shared_texture(bytes.get_data(), bytes.get_size(), 0);
                    textures.push_back(renderer::get_shared_texture(id));
                } else {
                    // An empty entry keeps the later textures at the indices the tables use.
                    zuk_log::get_log() << "layout " << path << ": texture chunk " << index << " cannot be read\n";
                    textures.emplace_back();
                }
                continue;
            }
            if (chunk.size == 0)
                continue;
            zuk_memory::tmp_buffer_ref bytes;
            if (!container.read_chunk(index, bytes)) {
                zuk_log::get_log() << "layout " << path << ": chunk " << index << " cannot be read\n";
                continue;
            }
            const char *data = static_cast<const char *>(bytes.get_data());
            if (chunk.tag == tag_hud)
                read_hud(*this, data, bytes.get_size(), path);
            else if (chunk.tag == tag_uitx)
                read_uitx(*this, data, bytes.get_size(), path);
            else {
                // The dump prints each word of every copy: work of the load, like a copy.
                if (!zuk_memory::load_budget::charge_work(uint64_t(bytes.get_size()) * dump_cost_per_byte))
                    continue;
                print_unknown_chunk(chunk.tag, chunk.size);
                dump_chunk(data, bytes.get_size());
            }
        }
        return true;
    });
    container.close();
    if (!loaded) {
        layers = {};
        layer_index = {};
        tables = {};
        textures = {};
    }
    return loaded;
}

void lar::draw(render &r, int layer_id, int x, int y, const zuk_math::vec4 &color, float angle, float scale)
{
    const auto found = layer_index.find(layer_id);
    if (found == layer_index.end())
        return;
    const layer &l = layers[static_cast<size_t>(found->second)];

    render::draw_params params;
    params.x = static_cast<float>(x);
    params.y = static_cast<float>(y);
    params.angle = angle;
    params.scale_x = params.scale_y = scale;

    for (const std::vector<polyline> &set : l.line_sets)
        for (const polyline &line : set)
            r.draw_lines(line, color, params, true);

    if (l.images.empty() || tables.empty())
        return;
    static std::vector<rect_pair> rects;
    rects.clear();
    const std::vector<uitx_item> &items = tables.front().items;
    int32_t texture = -1; // of the last image drawn: one texture serves the whole layer
    for (size_t i = 0; i < l.images.size(); ++i) {
        const image &im = l.images[i];
        if (im.item >= items.size())
            continue;
        const uitx_item &item = items[im.item];
        rects.push_back(image_rect(im, item, l.values[i]));
        texture = item.texture;
    }
    if (rects.empty() || texture < 0 || static_cast<size_t>(texture) >= textures.size())
        return;
    r.draw_rects(rects, textures[static_cast<size_t>(texture)], color, params);
}

void lar::set_value(int layer_id, int index, float value)
{
    const auto found = layer_index.find(layer_id);
    if (found == layer_index.end())
        return;
    layer &l = layers[static_cast<size_t>(found->second)];
    if (index < 0 || static_cast<size_t>(index) >= l.values.size())
        return;
    l.values[static_cast<size_t>(index)] = value;
}

void lar::draw_element(render &r, int /*group*/, int item, const int rect[4], const zuk_math::vec4 &color,
                       const render::draw_params &params)
{
    if (tables.empty() || !rect || item < 0 || static_cast<size_t>(item) >= tables.front().items.size())
        return;
    const uitx_item &t = tables.front().items[static_cast<size_t>(item)];
    if (t.texture < 0 || static_cast<size_t>(t.texture) >= textures.size())
        return;
    static std::vector<rect_pair> one(1);
    one[0] = rect_pair{rect[0], rect[1], rect[2], rect[3], t.tx, t.ty, t.tw, t.th};
    r.draw_rects(one, textures[static_cast<size_t>(t.texture)], color, params);
}

} // namespace gui
