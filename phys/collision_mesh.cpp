#include "phys/collision_mesh.h"

#include "engine/memory/memory_reader.h"

#include <algorithm>
#include <cstdint>

namespace phys {

// "COLH" chunk, little-endian, offsets from the chunk start:
//   16: u16 group count          20: u32 offset of the group table (8 bytes per group: u32 offset, unused)
//   group + 22: u16 list count n  group + 32: box centre   group + 48: box half size (3 floats each)
//   group + 176: n u32 list offsets
//   list + 2: u16 packet count    list + 16: packets of 192 bytes (p0, q1, q2, n as x[4], y[4], z[4])
// Offsets are trusted only as far as the chunk reaches: reads past its end give zeros. Counts
// are capped by the bytes that remain, and the packets of one group by the chunk's size, so
// lists that point at the same bytes cannot multiply the memory taken.
namespace {

constexpr size_t packet_size = sizeof(collision_packet);

size_t bytes_after(size_t offset, size_t size)
{
    return offset < size ? size - offset : 0;
}

void read_runs(zuk_memory::memory_reader &reader, simd_vec3x4 &v)
{
    for (float &f : v.x)
        f = reader.read_float();
    for (float &f : v.y)
        f = reader.read_float();
    for (float &f : v.z)
        f = reader.read_float();
}

} // namespace

bool collision_mesh::load(const void *data, size_t size)
{
    zuk_memory::memory_reader reader(data, size);
    reader.seek(16);
    size_t group_count = reader.read_uint16();
    reader.seek(20);
    size_t table = reader.read_uint32();
    group_count = std::min(group_count, bytes_after(table, size) / 8);

    if (group_count == 0)
        return true;
    // Each group replaces the one before it, so only the last one is read: reading every
    // group would cost the group count times the chunk's size for nothing.
    reader.seek(table + 8 * (group_count - 1));
    size_t group = reader.read_uint32();

    reader.seek(group + 22);
    size_t list_count = reader.read_uint16();
    list_count = std::min(list_count, bytes_after(group + 176, size) / 4);
    reader.seek(group + 32);
    box_origin = reader.read_vec3();
    reader.seek(group + 48);
    box_delta = reader.read_vec3();

    lists.clear();
    lists.resize(list_count);
    size_t budget = size / packet_size + 1; // one list may end in a cut packet
    for (size_t i = 0; i < list_count; ++i) {
        reader.seek(group + 176 + 4 * i);
        size_t list = reader.read_uint32();
        reader.seek(list + 2);
        size_t packets = reader.read_uint16();
        // a packet cut short by the chunk's end keeps its bytes and reads zeros beyond
        size_t present = (bytes_after(list + 16, size) + packet_size - 1) / packet_size;
        packets = std::min({packets, present, budget});
        budget -= packets;
        std::vector<collision_packet> &out = lists[i];
        out.resize(packets);
        reader.seek(list + 16);
        for (collision_packet &p : out) {
            read_runs(reader, p.p0);
            read_runs(reader, p.q1);
            read_runs(reader, p.q2);
            read_runs(reader, p.n);
        }
    }
    return true;
}

namespace {

// One lane of a packet against the segment S -> E with d = S - E. A crossing needs a positive
// denominator: a zeroed lane (padding, bytes past a short chunk) has 0 there and never counts.
inline bool lane_crossed(const collision_packet &p, int k, const zuk_math::vec3 &s, const zuk_math::vec3 &d,
                         float &t_out, float &den_out)
{
    float wx = s.x - p.p0.x[k], wy = s.y - p.p0.y[k], wz = s.z - p.p0.z[k];
    float cx = d.y * wz - d.z * wy;
    float cy = d.z * wx - d.x * wz;
    float cz = d.x * wy - d.y * wx;
    float den = d.x * p.n.x[k] + d.y * p.n.y[k] + d.z * p.n.z[k];
    float t = wx * p.n.x[k] + wy * p.n.y[k] + wz * p.n.z[k];
    float u = -(p.q1.x[k] * cx + p.q1.y[k] * cy + p.q1.z[k] * cz);
    float v = p.q2.x[k] * cx + p.q2.y[k] * cy + p.q2.z[k] * cz;
    t_out = t;
    den_out = den;
    return den > 0 && t >= 0 && u >= 0 && v >= 0 && t <= den && v <= den && u + v <= den;
}

} // namespace

bool collision_mesh::test_segment(const zuk_math::vec3 &start, const zuk_math::vec3 &end) const
{
    zuk_math::vec3 d = start - end;
    float t, den;
    for (const auto &list : lists)
        for (const collision_packet &p : list)
            for (int k = 0; k < 4; ++k)
                if (lane_crossed(p, k, start, d, t, den))
                    return true;
    return false;
}

bool collision_mesh::trace(const zuk_math::vec3 &start, const zuk_math::vec3 &end, float &fraction) const
{
    zuk_math::vec3 d = start - end;
    fraction = 1;
    bool crossed = false;
    float t, den;
    for (const auto &list : lists)
        for (const collision_packet &p : list)
            for (int k = 0; k < 4; ++k) {
                if (!lane_crossed(p, k, start, d, t, den))
                    continue;
                crossed = true;
                float f = t / den;
                if (f > 0 && f < fraction)
                    fraction = f;
            }
    return crossed;
}

} // namespace phys
