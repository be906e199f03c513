// NDXR chunk layout (little-endian, offsets from the chunk start unless said otherwise):
//   0   "NDXR"; 10 u16 object count; 16 u32 descriptor size; 20 u32 index size;
//       24 u32 vertex size; 32 bounding sphere (4 float32)
//   48  object headers, 48 bytes: +32 u32 name offset (from the names base), +40 int16 rigid
//       bone, +42 u16 polygon count, +44 u32 offset of the first polygon header
//   polygon headers, 48 bytes: +0 u32 index offset (in the index area), +4 u32 vertex offset
//       (in the vertex area), +12 u16 vertex count, +14 u16 format, +16 u32 material offset,
//       +32 u16 index count
//   material: 32-byte header, +10 u16 texture count; then 24-byte entries, +0 u32 texture id
//   48 + descriptor size: index area; then the vertex area; then the skinned stream, which
//       skinned polygons consume in order; names follow at the names base.
// Trusted: nothing. Header, object, polygon and material bytes and names that lie past the
// end of the chunk read as zeros, and areas that reach past it end with it; a polygon whose
// index, vertex or stream data leaves its area, or whose strip names a vertex it does not
// have, is left out. Legit polygons never share index or vertex bytes, so each area is also a
// budget for the polygons that draw from it: crafted headers pointing many polygons at the
// same bytes cannot multiply the allocation. Every object, polygon and texture entry takes at
// least a byte of a legit chunk, so more of them than the chunk has bytes (counts that are
// mostly zeros read past its end) fail the load; the default vertices of a polygon in a format
// we cannot read are held to one per byte of the chunk likewise.

#include "containers/ndxr_mesh.h"

#include "containers/chunk_text.h"
#include "containers/half_float.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

namespace {

constexpr uint64_t header_size = 48;
constexpr uint64_t object_size = 48;
constexpr uint64_t polygon_size = 48;
constexpr uint64_t material_header_size = 32;
constexpr uint64_t texture_entry_size = 24;

enum class normal_kind { none, half4, float4 };

struct vertex_format {
    uint16_t format;
    bool pad;           // 4 bytes after the position
    normal_kind normal;
    bool tangents;      // 8 halves: first then second tangent-frame vector
    bool colour;
    uint32_t skip;      // bytes after u, v
    uint32_t stride;    // bytes per vertex in the vertex area
    // Skinned formats keep only u, v in the vertex area and the rest in the stream.
    uint32_t stream_stride;
    bool stream_normal;
    bool stream_tangents;
};

constexpr normal_kind none = normal_kind::none, half4 = normal_kind::half4, float4 = normal_kind::float4;

// Exactly these formats are read; the strides follow from the fields.
constexpr vertex_format formats[] = {
    {0x1000, false, none, false, false, 0, 20, 0, false, false},
    {0x1006, true, none, false, false, 0, 24, 0, false, false},
    {0x1106, false, half4, false, false, 0, 28, 0, false, false},
    {0x1107, false, half4, true, false, 0, 44, 0, false, false},
    {0x1200, false, none, false, false, 4, 24, 0, false, false},
    {0x1206, false, none, false, false, 8, 28, 0, false, false},
    {0x1301, true, float4, false, false, 0, 40, 0, false, false},
    {0x1306, false, half4, false, true, 0, 32, 0, false, false},
    {0x1307, false, half4, true, true, 0, 48, 0, false, false},
    {0x2106, false, half4, false, false, 8, 36, 0, false, false},
    {0x2107, false, half4, true, false, 8, 52, 0, false, false},
    {0x2206, false, none, false, false, 12, 32, 0, false, false},
    {0x2306, false, half4, false, true, 8, 40, 0, false, false},
    {0x2307, false, half4, true, true, 8, 56, 0, false, false},
    {0x1010, false, none, false, false, 0, 8, 48, false, false},
    {0x1111, false, none, false, false, 0, 8, 64, true, false},
    {0x1113, false, none, false, false, 0, 8, 96, true, true},
};

constexpr bool strides_agree()
{
    for (const vertex_format &f : formats) {
        uint32_t bytes = f.stream_stride ? 8 : 12 + (f.pad ? 4 : 0) + (f.normal == half4 ? 8 : 0) +
                                                   (f.normal == float4 ? 16 : 0) + (f.tangents ? 16 : 0) +
                                                   (f.colour ? 4 : 0) + 8 + f.skip;
        uint32_t stream = f.stream_stride ? 16 + (f.stream_normal ? 16 : 0) + (f.stream_tangents ? 32 : 0) + 32 : 0;
        if (bytes != f.stride || stream != f.stream_stride)
            return false;
    }
    return true;
}
static_assert(strides_agree(), "each format's stride is the sum of its fields");

const vertex_format *find_format(uint16_t format)
{
    for (const vertex_format &f : formats)
        if (f.format == format)
            return &f;
    return nullptr;
}

zuk_log::log_base &stdout_log()
{
    static zuk_log::stdout_log log;
    return log;
}

void read_halves(zuk_memory::memory_reader &r, uint16_t *out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = r.read_uint16();
}

// Three float32 and a 4-byte pad, stored as three halves.
void read_float3_as_halves(zuk_memory::memory_reader &r, uint16_t *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = float_to_half(r.read_float());
    r.read_uint32();
}

// Half vector rotated: the first three components go through floats, the fourth stays.
void rotate_halves(uint16_t *h, const zuk_math::quat &rot)
{
    float f[3];
    half3_to_float3(h, f);
    const zuk_math::vec3 v = rot.rotate(zuk_math::vec3(f[0], f[1], f[2]));
    h[0] = float_to_half(v.x);
    h[1] = float_to_half(v.y);
    h[2] = float_to_half(v.z);
}

struct object_header {
    uint32_t name_offset = 0;
    int16_t rigid_bone = -1;
    uint16_t polygon_count = 0;
    uint32_t first_polygon = 0;
    std::string name;
};

struct polygon_header {
    uint32_t index_offset = 0;
    uint32_t vertex_offset = 0;
    uint16_t vertex_count = 0;
    uint16_t format = 0;
    uint16_t index_count = 0;
};

struct name_flags {
    bool transparent, lit, alpha, night;
};

name_flags flags_of(std::string_view name)
{
    auto has = [&](const char *s) { return name.find(s) != std::string_view::npos; };
    const bool counting_obj_o = has("OBJ_O") && !has("mrot0") && !has("_prop") && !has("auta_") && !has("auto_");
    const bool opaque = has("plth_") || counting_obj_o || has("_AS_OPAQUE") || has("dayt_") || has("nigt_");
    return {!opaque || has("_AS_OPAQUE"), !has("_SHR") && !has("_shl") && !has("_l"), has("alpha"), has("nigt_")};
}

} // namespace

bool ndxr_mesh::load(const void *data, size_t size, const zuk_render::skeleton &skeleton)
{
    *this = ndxr_mesh();
    zuk_memory::memory_reader r(data, size);
    zuk_log::log_base &log = zuk_log::get_log();
    if (size < header_size || !r.test("NDXR", 4)) {
        log << "ndxr: not an NDXR chunk (" << static_cast<unsigned long long>(size) << " bytes)\n";
        return false;
    }
    r.seek(10);
    const uint16_t object_count = r.read_uint16();
    r.seek(16);
    const uint64_t descriptor_size = r.read_uint32();
    const uint64_t index_size = r.read_uint32();
    const uint64_t vertex_size = r.read_uint32();
    r.seek(32);
    for (float &f : sphere)
        f = r.read_float();

    const uint64_t index_area = header_size + descriptor_size;
    const uint64_t vertex_area = index_area + index_size;
    const uint64_t vertex_end = vertex_area + vertex_size;
    // The part of an area that the chunk holds.
    auto present = [size](uint64_t start, uint64_t length) {
        return start >= size ? 0 : std::min<uint64_t>(length, size - start);
    };
    const uint64_t index_present = present(index_area, index_size);
    const uint64_t vertex_present = present(vertex_area, vertex_size);
    if (index_present < index_size || vertex_present < vertex_size)
        log << "ndxr: data areas end at " << static_cast<unsigned long long>(vertex_end) << ", past the chunk's "
            << static_cast<unsigned long long>(size) << " bytes\n";

    uint64_t record_budget = size;
    auto take_records = [&](uint64_t count) {
        if (count > record_budget) {
            log << "ndxr: more objects, polygons and textures than a chunk of " << static_cast<unsigned long long>(size)
                << " bytes can hold\n";
            *this = ndxr_mesh();
            return false;
        }
        record_budget -= count;
        return true;
    };
    if (!take_records(object_count))
        return false;

    // Names base: zero words after the vertex area are padding.
    uint64_t names_base = vertex_end;
    r.seek(static_cast<size_t>(std::min<uint64_t>(names_base, size)));
    while (names_base < size && size - names_base > 4 && r.read_uint32() == 0)
        names_base += 4;

    // Object and polygon headers and the texture lists. Objects may share polygon headers
    // and polygons may share texture lists, so what the tables keep can grow with the cube of
    // the chunk: every object, polygon and texture id kept is paid for, and past the load's
    // budget the objects that remain are left out.
    std::vector<object_header> headers(object_count);
    std::vector<std::vector<polygon_header>> polygons(object_count);
    objects.resize(object_count);
    for (uint16_t o = 0; o < object_count; ++o) {
        object_header &h = headers[o];
        r.seek(static_cast<size_t>(header_size + o * object_size + 32));
        h.name_offset = r.read_uint32();
        r.seek(static_cast<size_t>(header_size + o * object_size + 40));
        h.rigid_bone = static_cast<int16_t>(r.read_uint16());
        h.polygon_count = r.read_uint16();
        h.first_polygon = r.read_uint32();
        h.name = read_chunk_text(r, names_base + h.name_offset);
        if (!take_records(h.polygon_count))
            return false;
        polygons[o].resize(h.polygon_count);
        objects[o].resize(h.polygon_count);
        for (uint16_t p = 0; p < h.polygon_count; ++p) {
            const uint64_t at = h.first_polygon + p * polygon_size;
            polygon_header &ph = polygons[o][p];
            r.seek(static_cast<size_t>(at));
            ph.index_offset = r.read_uint32();
            ph.vertex_offset = r.read_uint32();
            r.read_uint32();
            ph.vertex_count = r.read_uint16();
            ph.format = r.read_uint16();
            const uint64_t material = r.read_uint32();
            r.seek(static_cast<size_t>(at + 32));
            ph.index_count = r.read_uint16();

            r.seek(static_cast<size_t>(material + 10));
            const uint16_t texture_count = r.read_uint16();
            if (!take_records(texture_count))
                return false;
            polygon_info &info = objects[o][p];
            info.texture_ids.resize(texture_count);
            for (uint16_t t = 0; t < texture_count; ++t) {
                r.seek(static_cast<size_t>(material + material_header_size + t * texture_entry_size));
                info.texture_ids[t] = r.read_uint32();
            }
            info.global_index = total_polygons++;
        }
    }

    const int bone_count = skeleton.get_bones_count();
    uint64_t stream_at = vertex_end;
    uint64_t index_budget = index_present, vertex_budget = vertex_present, default_budget = size;
    for (uint16_t o = 0; o < object_count; ++o) {
        const object_header &h = headers[o];
        const name_flags flags = flags_of(h.name);
        // A rigid bone the skeleton lacks counts as none.
        const bool rigid = h.rigid_bone >= 0 && h.rigid_bone < bone_count;
        for (uint16_t p = 0; p < h.polygon_count; ++p) {
            const polygon_header &ph = polygons[o][p];
            polygon_info &info = objects[o][p];
            info.transparent = flags.transparent;
            info.lit = flags.lit;
            info.alpha = flags.alpha;
            if (ph.vertex_count == 0 || ph.index_count == 0)
                continue;

            // A format we cannot read keeps its default vertices (all at the origin): its strip
            // still draws, but nothing visible.
            const vertex_format *format = find_format(ph.format);
            if (!format)
                stdout_log() << "unknown vertex format: " << unsigned(ph.format) << "\t"
                             << format_bits16(ph.format) << "\n";
            const uint64_t stride = format ? format->stride : 0;
            const uint64_t stream_stride = format ? format->stream_stride : 0;

            const uint64_t index_bytes = uint64_t(ph.index_count) * 2;
            const uint64_t vertex_bytes = uint64_t(ph.vertex_count) * stride;
            const uint64_t stream_bytes = uint64_t(ph.vertex_count) * stream_stride;
            if (ph.index_offset + index_bytes > index_present || index_bytes > index_budget ||
                ph.vertex_offset + vertex_bytes > vertex_present || vertex_bytes > vertex_budget ||
                (stream_bytes != 0 && stream_at + stream_bytes > size)) {
                log << "ndxr: polygon " << unsigned(p) << " of object '" << h.name
                    << "' has data beyond its area; left out\n";
                continue;
            }
            if (!format && default_budget < ph.vertex_count) {
                log << "ndxr: polygon " << unsigned(p) << " of object '" << h.name
                    << "' has more vertices than the chunk has bytes; left out\n";
                continue;
            }
            const uint64_t stream_start = stream_at;
            stream_at += stream_bytes;
            index_budget -= index_bytes;
            vertex_budget -= vertex_bytes;
            if (!format)
                default_budget -= ph.vertex_count;

            std::vector<uint16_t> strip(ph.index_count);
            r.seek(static_cast<size_t>(index_area + ph.index_offset));
            bool strip_ok = true;
            for (uint16_t &i : strip) {
                i = r.read_uint16();
                strip_ok = strip_ok && i < ph.vertex_count;
            }
            if (!strip_ok) {
                log << "ndxr: polygon " << unsigned(p) << " of object '" << h.name
                    << "' names a vertex it does not have; left out\n";
                continue;
            }

            // New vertices with their defaults.
            const size_t base = vertices.size();
            vertex blank{};
            std::memset(blank.colour, 255, sizeof blank.colour);
            blank.param = (static_cast<float>(info.global_index) + 0.5f) / static_cast<float>(total_polygons);
            if (rigid) {
                blank.bones[0] = static_cast<float>(h.rigid_bone);
                blank.weights[0] = 1.0f;
            }
            vertices.resize(base + ph.vertex_count, blank);

            bool bones_ok = true;
            for (uint16_t k = 0; format && k < ph.vertex_count; ++k) {
                vertex &v = vertices[base + k];
                r.seek(static_cast<size_t>(vertex_area + ph.vertex_offset + uint64_t(k) * format->stride));
                if (!format->stream_stride) {
                    for (float &c : v.pos)
                        c = r.read_float();
                    if (format->pad)
                        r.read_uint32();
                    if (format->normal == half4) {
                        read_halves(r, v.normal, 4);
                    } else if (format->normal == float4) {
                        for (int c = 0; c < 3; ++c)
                            v.normal[c] = float_to_half(r.read_float());
                        r.read_float();
                    }
                    if (format->tangents) {
                        read_halves(r, v.tangent_a, 4);
                        read_halves(r, v.tangent_b, 4);
                    }
                    if (format->colour)
                        for (uint8_t &c : v.colour)
                            c = r.read_uint8();
                }
                v.uv[0] = r.read_float();
                v.uv[1] = r.read_float();
                if (!format->stream_stride)
                    continue;

                r.seek(static_cast<size_t>(stream_start + uint64_t(k) * format->stream_stride));
                for (float &c : v.pos)
                    c = r.read_float();
                r.read_uint32();
                if (format->stream_normal)
                    read_float3_as_halves(r, v.normal);
                if (format->stream_tangents) {
                    read_float3_as_halves(r, v.tangent_a);
                    read_float3_as_halves(r, v.tangent_b);
                }
                uint32_t bones[4];
                for (uint32_t &b : bones)
                    b = r.read_uint32();
                for (int c = 0; c < 4; ++c) {
                    v.weights[c] = r.read_float();
                    // A bone the skeleton lacks would index past the bone data when drawn.
                    if (bones[c] >= static_cast<uint32_t>(bone_count)) {
                        bones_ok = bones_ok && bones[c] == 0;
                        bones[c] = 0;
                        v.weights[c] = 0;
                    }
                    v.bones[c] = static_cast<float>(bones[c]);
                }
            }
            if (!bones_ok)
                log << "ndxr: polygon " << unsigned(p) << " of object '" << h.name
                    << "' names bones the skeleton lacks; they weigh nothing\n";

            if (flags.night)
                continue; // its vertices stay, it draws nothing

            if (h.rigid_bone > 0 && bone_count > 0) {
                const auto bone = static_cast<size_t>(h.rigid_bone);
                const zuk_math::quat rot =
                    bone < skeleton.world_rotations.size() ? skeleton.world_rotations[bone] : zuk_math::quat();
                const zuk_math::vec3 pos =
                    bone < skeleton.world_positions.size() ? skeleton.world_positions[bone] : zuk_math::vec3();
                for (size_t k = base; k < vertices.size(); ++k) {
                    vertex &v = vertices[k];
                    const zuk_math::vec3 moved = pos + rot.rotate(zuk_math::vec3(v.pos[0], v.pos[1], v.pos[2]));
                    v.pos[0] = moved.x;
                    v.pos[1] = moved.y;
                    v.pos[2] = moved.z;
                    rotate_halves(v.normal, rot);
                    rotate_halves(v.tangent_a, rot);
                    rotate_halves(v.tangent_b, rot);
                }
            }

            if (!wide_indices && vertices.size() >= 65536) {
                indices32.assign(indices16.begin(), indices16.end());
                indices16.clear();
                wide_indices = true;
            }
            info.first_index = static_cast<uint32_t>(get_index_count());
            info.index_count = ph.index_count;
            for (uint16_t i : strip)
                append_index(static_cast<uint32_t>(base + i));
        }
    }
    return true;
}

void ndxr_mesh::append_index(uint32_t index)
{
    if (wide_indices)
        indices32.push_back(index);
    else
        indices16.push_back(static_cast<uint16_t>(index));
}

void ndxr_mesh::build_groups()
{
    auto index_at = [&](uint32_t i) { return wide_indices ? indices32[i] : uint32_t(indices16[i]); };
    std::vector<uint32_t> out;
    out.reserve(get_index_count() + 4 * total_polygons);
    auto copy_indices = [&](const polygon_info &p) {
        for (uint32_t i = 0; i < p.index_count; ++i)
            out.push_back(index_at(p.first_index + i));
    };

    groups.assign(2, group());
    groups[0].name = "opaque";
    groups[1].name = "transparent";

    // Opaque polygons with equal texture lists become one strip, led by the first of them:
    // gathered first so that the join stays linear in the polygon count.
    std::map<std::vector<uint32_t>, size_t> lead_of;
    std::vector<std::vector<const polygon_info *>> joins;
    for (const auto &object : objects)
        for (const polygon_info &p : object) {
            if (p.transparent || p.index_count == 0)
                continue;
            const auto [it, added] = lead_of.emplace(p.texture_ids, joins.size());
            if (added)
                joins.emplace_back();
            joins[it->second].push_back(&p);
        }
    for (const auto &polys : joins) {
        polygon_info entry = *polys.front();
        entry.first_index = static_cast<uint32_t>(out.size());
        copy_indices(*polys.front());
        for (size_t j = 1; j < polys.size(); ++j) {
            // Degenerate triangles bridge the strips; an odd length gets one more to keep
            // the winding.
            const uint32_t first = index_at(polys[j]->first_index);
            out.push_back(out.back());
            out.push_back(first);
            if ((out.size() - entry.first_index) % 2 != 0)
                out.push_back(first);
            copy_indices(*polys[j]);
        }
        entry.index_count = static_cast<uint32_t>(out.size() - entry.first_index);
        groups[0].polygons.push_back(std::move(entry));
    }

    for (const auto &object : objects)
        for (const polygon_info &p : object) {
            if (!p.transparent || p.index_count == 0)
                continue;
            polygon_info entry = p;
            entry.first_index = static_cast<uint32_t>(out.size());
            copy_indices(p);
            groups[1].polygons.push_back(std::move(entry));
        }

    if (wide_indices) {
        indices32 = std::move(out);
    } else {
        indices16.assign(out.begin(), out.end());
    }
}

std::string format_bits16(uint16_t value)
{
    std::string text;
    for (int bit = 15; bit >= 0; --bit) {
        text += (value >> bit) & 1 ? '1' : '0';
        if (bit % 8 == 0)
            text += ' ';
    }
    return text;
}
