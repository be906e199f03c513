/*
 * Checks the half-float conversion and the NDXR model writer, which relies on halves for some
 * normals and tangents. The model tests build objects and polygons, then locate the index, vertex,
 * stream and name areas by adding up the sizes in the 48-byte header. From there they follow the
 * offsets in object, polygon and material headers. Tables of expected positions cover the static
 * and the skinned vertex formats, whose fields differ in place and number type. A format without a
 * known layout is checked as well.
 */
#include "tests/fixtures/half_float.h"
#include "tests/fixtures/ndxr_writer.h"
#include "tests/fixtures_check/model_read_back.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace fixtures;
using namespace fixture_checks;

namespace {

TEST(writer_half, values_a_half_holds_convert_exactly_both_ways)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The rows include the edges of the range: 65504 is the largest finite half, 2^-24 the
    // smallest subnormal, 2^-14 the smallest normal, and the value one step below that the largest
    // subnormal, 0x03FF.
    const struct {
        float value;
        uint16_t half;
    } rows[] = {
        {0.0f, 0x0000},       {-0.0f, 0x8000},      {1.0f, 0x3C00},    {-2.0f, 0xC000},
        {0.5f, 0x3800},       {3.0f, 0x4200},       {65504.0f, 0x7BFF}, {-65504.0f, 0xFBFF},
        {0x1p-24f, 0x0001},   {0x1p-14f, 0x0400},   {0x1p-14f - 0x1p-24f, 0x03FF},
        {inf, 0x7C00},        {-inf, 0xFC00},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(half_from_float(r.value), r.half) << r.value;
        const float back = float_from_half(r.half);
        EXPECT_EQ(back, r.value) << std::hex << r.half;
        // -0.0f equals 0.0f in a comparison, so the sign of zero needs its own check.
        EXPECT_EQ(std::signbit(back), std::signbit(r.value)) << std::hex << r.half;
    }
}

TEST(writer_half, cuts_off_extra_bits_and_overflows_to_infinity)
{
    // Excess bits are dropped towards zero. 0.1 is 1.6 * 2^-4, and 0.6 * 1024 = 614.4 is cut to
    // 614, giving 0x2E66. For the last row, one and a half steps below zero become one step, with
    // the sign kept.
    const struct {
        float value;
        uint16_t half;
    } rows[] = {
        {1.0f + 0x1.8p-11f, 0x3C00}, // three quarters of a step above 1: cut, not rounded up
        {0.1f, 0x2E66},
        {65519.0f, 0x7C00},          // above the largest finite half
        {1e30f, 0x7C00},
        {0x1p-25f, 0x0000},          // below the smallest subnormal
        {-0x1.8p-24f, 0x8001},
    };
    for (const auto &r : rows)
        EXPECT_EQ(half_from_float(r.value), r.half) << r.value;

    const uint16_t nan = half_from_float(std::numeric_limits<float>::quiet_NaN());
    // An exponent of all ones stands for infinity or NaN; a mantissa that is not zero tells them
    // apart, so cutting bits must not clear it.
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);
    EXPECT_TRUE(std::isnan(float_from_half(0x7E01)));
}

TEST(writer_ndxr, header_object_polygon_and_material_sit_at_their_offsets)
{
    ndxr_writer w;
    w.sphere(1, 2, 3, 4);
    ndxr_vertex v;
    // The three coordinates differ, so a read at the wrong component cannot pass as x.
    v.position = {1.5f, -2, 3};
    w.object("OBJ_O_a", 2).polygon(0x1000, {v, v, v}, {0, 1, 2}, {7, 9});
    w.object("second", -1).polygon(0x1000, {v}, {0}).polygon(0x1000, {v}, {0}, {11});
    const std::string b = w.bytes();

    EXPECT_EQ(b.substr(0, 4), "NDXR");
    EXPECT_EQ(u16_le_at(b, 10), 2u);
    EXPECT_EQ(f32_le_at(b, 32), 1.0f);
    EXPECT_EQ(f32_le_at(b, 44), 4.0f);
    const uint32_t descriptor = u32_le_at(b, 16), index_size = u32_le_at(b, 20), vertex_size = u32_le_at(b, 24);
    // The three areas follow the 48-byte header in the order descriptor, index, vertex, so an
    // area's start is the sum of the sizes before it.
    const size_t index_area = 48 + descriptor, vertex_area = index_area + index_size;
    // The polygons have 3, 1 and 1 vertices, and format 0x1000 takes 20 bytes for one.
    EXPECT_EQ(vertex_size, 5u * 20);

    // Object headers at 48 and 96; polygon headers follow them, 48 bytes each.
    EXPECT_EQ(static_cast<int16_t>(u16_le_at(b, 48 + 40)), 2);
    EXPECT_EQ(u16_le_at(b, 48 + 42), 1u);
    // Two object headers end at 48 + 2 * 48 = 144. The first object has one polygon, so the second
    // object's polygons start 48 bytes later, at 192.
    EXPECT_EQ(u32_le_at(b, 48 + 44), 144u);
    EXPECT_EQ(static_cast<int16_t>(u16_le_at(b, 96 + 40)), -1);
    EXPECT_EQ(u16_le_at(b, 96 + 42), 2u);
    EXPECT_EQ(u32_le_at(b, 96 + 44), 192u);

    // p0 is the first polygon and p2 the third, two headers of 48 bytes further on.
    const size_t p0 = 144, p2 = 240;
    EXPECT_EQ(u16_le_at(b, p0 + 12), 3u);
    EXPECT_EQ(u16_le_at(b, p0 + 14), 0x1000u);
    EXPECT_EQ(u16_le_at(b, p0 + 32), 3u);
    // The polygon's vertex offset counts from the vertex area. Adding 40 skips two vertices of 20
    // bytes and lands on the third one's x.
    EXPECT_EQ(f32_le_at(b, vertex_area + u32_le_at(b, p0 + 4) + 40), 1.5f);
    for (uint16_t i = 0; i < 3; ++i)
        EXPECT_EQ(u16_le_at(b, index_area + u32_le_at(b, p0) + 2 * i), i);
    // The material offset counts from the start of the file, unlike the vertex and index offsets,
    // which count from their areas.
    const size_t m0 = u32_le_at(b, p0 + 16);
    EXPECT_EQ(u16_le_at(b, m0 + 10), 2u);
    EXPECT_EQ(u32_le_at(b, m0 + 32), 7u);
    // Texture entries start 32 bytes into the material and are 24 bytes long.
    EXPECT_EQ(u32_le_at(b, m0 + 32 + 24), 9u);
    const size_t m2 = u32_le_at(b, p2 + 16);
    EXPECT_EQ(u16_le_at(b, m2 + 10), 1u);
    EXPECT_EQ(u32_le_at(b, m2 + 32), 11u);
    // A material with one texture ends at 32 + 24 = 56, which must not run into the index area.
    EXPECT_LE(m2 + 56, index_area);
    // Four vertices of the two earlier polygons come first, so the offset is 80.
    EXPECT_EQ(u32_le_at(b, p2 + 4), 4u * 20);

    // No skinned stream: the names start right after the vertex area, which is the names base.
    EXPECT_EQ(c_string_at(b, vertex_area + vertex_size + u32_le_at(b, 48 + 32)), "OBJ_O_a");
    EXPECT_EQ(c_string_at(b, vertex_area + vertex_size + u32_le_at(b, 96 + 32)), "second");
}

// Offsets within one vertex, worked out from the format table; -1 for a field the format lacks.
struct static_row {
    uint16_t format;
    uint32_t stride;
    int normal, tangent, colour, uv;
    // True when the normal is four floats; otherwise it is four halves.
    bool float_normal;
};

TEST(writer_ndxr, every_static_format_puts_each_field_at_its_offset)
{
    const static_row rows[] = {
        {0x1000, 20, -1, -1, -1, 12, false}, {0x1006, 24, -1, -1, -1, 16, false},
        {0x1106, 28, 12, -1, -1, 20, false}, {0x1107, 44, 12, 20, -1, 36, false},
        {0x1200, 24, -1, -1, -1, 12, false}, {0x1206, 28, -1, -1, -1, 12, false},
        {0x1301, 40, 16, -1, -1, 32, true},  {0x1306, 32, 12, -1, 20, 24, false},
        {0x1307, 48, 12, 20, 36, 40, false}, {0x2106, 36, 12, -1, -1, 20, false},
        {0x2107, 52, 12, 20, -1, 36, false}, {0x2206, 32, -1, -1, -1, 12, false},
        {0x2306, 40, 12, -1, 20, 24, false}, {0x2307, 56, 12, 20, 36, 40, false},
    };
    ndxr_vertex v;
    v.position = {1.5f, -2, 3};
    v.normal = {0.5f, -1, 0.25f, 1};
    // The two tangents differ in every component that is read back, or lie at positions of their
    // own, so exchanging them is noticed.
    v.tangent_a = {1, 0, 0, -1};
    v.tangent_b = {0, 1, 0, 2};
    v.colour = {1, 2, 3, 4};
    v.uv = {0.25f, 0.75f};
    for (const static_row &r : rows) {
        SCOPED_TRACE(r.format);
        EXPECT_EQ(ndxr_vertex_stride(r.format), r.stride);
        // Zero means the format keeps all its vertex data in the vertex area and adds no skinned
        // stream.
        EXPECT_EQ(ndxr_stream_stride(r.format), 0u);
        ndxr_writer w;
        // The vertex under test comes second, after a default one, so its position depends on the
        // stride as well as on the field offsets.
        w.object("o").polygon(r.format, {ndxr_vertex{}, v}, {0, 1});
        const std::string b = w.bytes();
        ASSERT_EQ(u32_le_at(b, 24), 2 * r.stride);
        const size_t at = 48 + u32_le_at(b, 16) + u32_le_at(b, 20) + r.stride; // the second vertex
        EXPECT_EQ(f32_le_at(b, at), 1.5f);
        EXPECT_EQ(f32_le_at(b, at + 4), -2.0f);
        EXPECT_EQ(f32_le_at(b, at + 8), 3.0f);
        if (r.normal >= 0 && r.float_normal) {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(f32_le_at(b, at + r.normal + 4 * i), v.normal[i]);
        } else if (r.normal >= 0) {
            // As halves, 0.5, -1, 0.25 and 1 are 0x3800, 0xBC00, 0x3400 and 0x3C00.
            EXPECT_EQ(u16_le_at(b, at + r.normal), 0x3800u);
            EXPECT_EQ(u16_le_at(b, at + r.normal + 2), 0xBC00u);
            EXPECT_EQ(u16_le_at(b, at + r.normal + 4), 0x3400u);
            EXPECT_EQ(u16_le_at(b, at + r.normal + 6), 0x3C00u);
        }
        if (r.tangent >= 0) {
            // The first tangent fills bytes 0 to 7 and the second 8 to 15, as halves. Bytes 6, 10
            // and 14 are therefore the first one's w of -1 and the second one's y of 1 and w of 2.
            EXPECT_EQ(u16_le_at(b, at + r.tangent), 0x3C00u);
            EXPECT_EQ(u16_le_at(b, at + r.tangent + 6), 0xBC00u);
            EXPECT_EQ(u16_le_at(b, at + r.tangent + 10), 0x3C00u);
            EXPECT_EQ(u16_le_at(b, at + r.tangent + 14), 0x4000u);
        }
        if (r.colour >= 0) {
            // The colour bytes lie in memory as 1, 2, 3, 4, which a little-endian read turns into
            // 0x04030201.
            EXPECT_EQ(u32_le_at(b, at + r.colour), 0x04030201u);
        }
        EXPECT_EQ(f32_le_at(b, at + r.uv), 0.25f);
        EXPECT_EQ(f32_le_at(b, at + r.uv + 4), 0.75f);
    }
}

TEST(writer_ndxr, skinned_formats_split_uv_and_stream_and_the_names_base_skips_zero_words)
{
    // Positions here are within one stream vertex. The position and a pad take the first 16 bytes;
    // the other fields are blocks of 16 bytes, four 32-bit numbers in each.
    const struct {
        uint16_t format;
        uint32_t stream_stride;
        int normal, tangent_a, tangent_b, bones, weights;
    } rows[] = {
        {0x1010, 48, -1, -1, -1, 16, 32},
        {0x1111, 64, 16, -1, -1, 32, 48},
        {0x1113, 96, 16, 32, 48, 64, 80},
    };
    ndxr_vertex first; // at the origin: the stream starts with three zero words
    ndxr_vertex v;
    v.position = {1.5f, -2, 3};
    v.normal = {0.5f, -1, 0.25f, 1};
    v.tangent_a = {1, 2, 3, 0};
    v.tangent_b = {-1, -2, -3, 0};
    v.uv = {0.25f, 0.75f};
    v.bones = {5, 6, 7, 8};
    v.weights = {0.5f, 0.25f, 0.125f, 0.125f};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.format);
        // In the vertex area a skinned vertex has just its uv, two floats. Everything else is in
        // the stream.
        EXPECT_EQ(ndxr_vertex_stride(r.format), 8u);
        EXPECT_EQ(ndxr_stream_stride(r.format), r.stream_stride);
        ndxr_writer w;
        // A polygon without indices is skipped by readers and takes nothing from the stream.
        w.object("skinned_obj").polygon(r.format, {v, v}, {}).polygon(r.format, {first, v}, {0, 1});
        const std::string b = w.bytes();
        const size_t vertex_area = 48 + u32_le_at(b, 16) + u32_le_at(b, 20);
        const size_t stream = vertex_area + u32_le_at(b, 24);
        // All four vertices have uv data, including the two of the polygon without indices, even
        // though the stream holds just two.
        EXPECT_EQ(u32_le_at(b, 24), 4u * 8);
        // The second polygon header lies after the file header, one object header and one polygon
        // header. Its vertex data follows two vertices of 8 bytes, hence 16.
        EXPECT_EQ(u32_le_at(b, 48 + 48 + 48 + 4), 16u); // second polygon's vertex data
        EXPECT_EQ(f32_le_at(b, vertex_area + 16 + 8), 0.25f);
        EXPECT_EQ(f32_le_at(b, vertex_area + 16 + 12), 0.75f);

        // The stream begins with the second polygon's first vertex, so one stride further is v.
        const size_t second = stream + r.stream_stride;
        EXPECT_EQ(f32_le_at(b, second), 1.5f);
        EXPECT_EQ(f32_le_at(b, second + 8), 3.0f);
        if (r.normal >= 0) {
            EXPECT_EQ(f32_le_at(b, second + r.normal + 4), -1.0f);
        }
        // One check serves both tangents, because the rows have either both or neither.
        if (r.tangent_a >= 0) {
            EXPECT_EQ(f32_le_at(b, second + r.tangent_a + 8), 3.0f);
            EXPECT_EQ(f32_le_at(b, second + r.tangent_b + 8), -3.0f);
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(u32_le_at(b, second + r.bones + 4 * i), v.bones[i]);
            EXPECT_EQ(f32_le_at(b, second + r.weights + 4 * i), v.weights[i]);
        }
        // The names follow the stream; the base is the first non-zero word after the vertex
        // area: the first vertex's pad, 12 bytes into the stream.
        const size_t names = stream + 2 * r.stream_stride;
        // For format 0x1010 the two stream vertices take 96 bytes and the base lies 12 bytes in,
        // so the stored name offset is 84. A first vertex away from the origin would move the base
        // back to the start of the stream.
        EXPECT_EQ(u32_le_at(b, 48 + 32), names - (stream + 12));
        EXPECT_EQ(c_string_at(b, names), "skinned_obj");
    }
}

TEST(writer_ndxr, formats_list_holds_the_seventeen_and_unknown_ones_get_no_vertex_data)
{
    // Order matters in this comparison: the fourteen static formats come first, then the three
    // skinned ones.
    EXPECT_EQ(ndxr_formats(), (std::vector<uint16_t>{0x1000, 0x1006, 0x1106, 0x1107, 0x1200, 0x1206, 0x1301,
                                                     0x1306, 0x1307, 0x2106, 0x2107, 0x2206, 0x2306, 0x2307,
                                                     0x1010, 0x1111, 0x1113}));
    ndxr_writer w;
    w.object("o").polygon(0x1234, {ndxr_vertex{}, ndxr_vertex{}}, {0, 1});
    const std::string b = w.bytes();
    EXPECT_EQ(ndxr_vertex_stride(0x1234), 0u);
    // The polygon header, at 48 + 48 = 96, still carries the unknown format and its vertex count
    // of 2. With a stride of zero the vertex area stays empty.
    EXPECT_EQ(u16_le_at(b, 96 + 14), 0x1234u);
    EXPECT_EQ(u16_le_at(b, 96 + 12), 2u);
    EXPECT_EQ(u32_le_at(b, 24), 0u);
}

} // namespace
