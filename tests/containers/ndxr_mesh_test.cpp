/*
 * Builds small NDXR chunks with ndxr_writer, loads them through ndxr_mesh and checks the vertices,
 * indices, draw groups and log messages that result. The damaged-chunk tests patch fields at fixed
 * byte offsets or cut the chunk short, then check how much of the mesh survives. Those offsets
 * follow one layout: a 48-byte header, 48 bytes per object, then 48 per polygon, so the first
 * polygon of a one-object chunk lies at 96. load() fills the vertices and strips; build_groups()
 * has to come after it and rewrites the indices in drawing order.
 */
#include "containers/ndxr_mesh.h"

#include "containers/half_float.h"
#include "tests/fixtures/ndxr_writer.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using fixtures::ndxr_vertex;
using fixtures::ndxr_writer;

namespace {

uint32_t u32_at(const std::string &b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void put_u16(std::string &b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// A chain in which each bone hangs from the one before; bone 0 gets parent -1 and is the root. The
// tests use it for its bone count, which decides the indices a vertex may name.
zuk_render::skeleton bones(int count)
{
    zuk_render::skeleton s;
    for (int i = 0; i < count; ++i)
        s.add_bone(("b" + std::to_string(i)).c_str(), {}, {}, i - 1);
    return s;
}

bool load(ndxr_mesh &m, const std::string &bytes, const zuk_render::skeleton &s = {})
{
    return m.load(bytes.data(), bytes.size(), s);
}

// k tells the vertices of a triangle apart (x, blue and u) and shift the polygons (x and the
// fourth bone): with k 2 and shift 10, x is 13 and the fourth bone 0 instead of 3. The normal and
// tangents hold values that a half stores exactly, so tests can compare bits.
ndxr_vertex sample_vertex(int k, float shift)
{
    ndxr_vertex v;
    v.position = {1.0f + float(k) + shift, 2, 3};
    v.normal = {0.5f, -0.25f, 1, 0.75f};
    v.tangent_a = {1, 0.5f, 0, 2};
    v.tangent_b = {-1, 0, 0.5f, 1};
    v.colour = {10, 20, uint8_t(30 + k), 40};
    v.uv = {0.25f * float(k), 0.75f};
    v.bones = {1, 2, 0, uint32_t(shift > 0 ? 0 : 3)};
    v.weights = {0.5f, 0.25f, 0.125f, 0.125f};
    return v;
}

std::vector<ndxr_vertex> triangle(float shift)
{
    return {sample_vertex(0, shift), sample_vertex(1, shift), sample_vertex(2, shift)};
}

// What each format carries into the renderer vertex: normal and tangent-frame components
// (4 halves as stored, 3 when converted from floats), colour, and the skinned stream.
struct format_row {
    uint16_t format;
    int normal;
    int tangents;
    bool colour;
    bool skinned;
};

// The sample vertex has a normal, tangents, a colour and weights whatever the format, so a 0 or
// false here means that the renderer vertex must stay at its default.
const format_row format_rows[] = {
    {0x1000, 0, 0, false, false}, {0x1006, 0, 0, false, false}, {0x1106, 4, 0, false, false},
    {0x1107, 4, 4, false, false}, {0x1200, 0, 0, false, false}, {0x1206, 0, 0, false, false},
    {0x1301, 3, 0, false, false}, {0x1306, 4, 0, true, false},  {0x1307, 4, 4, true, false},
    {0x2106, 4, 0, false, false}, {0x2107, 4, 4, false, false}, {0x2206, 0, 0, false, false},
    {0x2306, 4, 0, true, false},  {0x2307, 4, 4, true, false},  {0x1010, 0, 0, false, true},
    {0x1111, 3, 0, false, true},  {0x1113, 3, 3, false, true},
};

// The four halves expected when `present` components were kept.
void expect_halves(const uint16_t *got, std::array<uint16_t, 4> stored, int present, const std::string &what)
{
    // With present at 3 the fourth half must be 0 although the source has one: the sample normal's
    // 0.75 (0x3a00) is kept by format 0x1106 and dropped by 0x1301.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(got[c], c < present ? stored[c] : 0) << what << " component " << c;
}

TEST(ndxr_mesh, reads_every_vertex_format)
{
    // A format added to the fixture writer fails here until it has a row of its own.
    ASSERT_EQ(std::size(format_rows), fixtures::ndxr_formats().size());
    for (const format_row &row : format_rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.format);
        ndxr_writer w;
        // Two polygons: the second's data follows the first's in the vertex area and the stream.
        w.object("OBJ_O_part").polygon(row.format, triangle(0), {0, 1, 2}, {7}).polygon(row.format, triangle(10), {2, 1, 0}, {7});
        ndxr_mesh m;
        ASSERT_TRUE(load(m, w.bytes(), bones(4)));
        ASSERT_EQ(m.vertices.size(), 6u);
        // The second strip {2, 1, 0} is moved up by the 3 vertices before it, giving 5, 4, 3.
        EXPECT_EQ(m.indices16, (std::vector<uint16_t>{0, 1, 2, 5, 4, 3}));
        for (int k = 0; k < 6; ++k) {
            const ndxr_mesh::vertex &v = m.vertices[k];
            const bool second = k >= 3;
            EXPECT_EQ(v.pos[0], 1.0f + float(k % 3) + (second ? 10.0f : 0.0f));
            EXPECT_EQ(v.pos[1], 2.0f);
            EXPECT_EQ(v.pos[2], 3.0f);
            EXPECT_EQ(v.uv[0], 0.25f * float(k % 3));
            EXPECT_EQ(v.uv[1], 0.75f);
            // The middle of the polygon's column in the parameter texture, (index + 0.5) /
            // polygons: 0.5 / 2 and 1.5 / 2.
            EXPECT_EQ(v.param, second ? 0.75f : 0.25f);
            const std::array<uint8_t, 4> colour =
                row.colour ? std::array<uint8_t, 4>{10, 20, uint8_t(30 + k % 3), 40} : std::array<uint8_t, 4>{255, 255, 255, 255};
            EXPECT_EQ(std::memcmp(v.colour, colour.data(), 4), 0);
            expect_halves(v.normal, {0x3800, 0xb400, 0x3c00, 0x3a00}, row.normal, "normal");
            expect_halves(v.tangent_a, {0x3c00, 0x3800, 0x0000, 0x4000}, row.tangents, "first tangent");
            expect_halves(v.tangent_b, {0xbc00, 0x0000, 0x3800, 0x3c00}, row.tangents, "second tangent");
            const std::array<float, 4> skinned_bones{1, 2, 0, second ? 0.0f : 3.0f};
            const std::array<float, 4> skinned_weights{0.5f, 0.25f, 0.125f, 0.125f};
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(v.bones[c], row.skinned ? skinned_bones[c] : 0.0f);
                EXPECT_EQ(v.weights[c], row.skinned ? skinned_weights[c] : 0.0f);
            }
        }
    }
}

TEST(ndxr_mesh, format_bits_and_unknown_formats)
{
    EXPECT_EQ(format_bits16(0x1111), "00010001 00010001 ");
    EXPECT_EQ(format_bits16(0x2307), "00100011 00000111 ");

    ndxr_writer w;
    w.object("OBJ_O_a").polygon(0x1234, triangle(0), {0, 1, 2}).polygon(0x1000, triangle(0), {0, 1, 2});
    ndxr_mesh m;
    // The message goes to standard output, not to the log, so it is captured around the load; 4660
    // is 0x1234 in decimal.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(load(m, w.bytes()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unknown vertex format: 4660\t00010010 00110100 \n");
    // The unknown polygon keeps its default vertices and its strip; the next one still reads.
    ASSERT_EQ(m.vertices.size(), 6u);
    EXPECT_EQ(m.indices16, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(m.objects[0][0].index_count, 3u);
    EXPECT_EQ(m.objects[0][1].index_count, 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(m.vertices[k].pos[0], 0.0f);
        EXPECT_EQ(m.vertices[k].uv[0], 0.0f);
        EXPECT_EQ(m.vertices[k].colour[0], 255);
        EXPECT_EQ(m.vertices[k].param, 0.25f);
    }
    EXPECT_EQ(m.vertices[3].pos[0], 1.0f);
    EXPECT_EQ(m.vertices[3].param, 0.75f);
}

// An unknown format gives no vertex size, so the vertex area cannot bound the count; the chunk's
// byte count does instead. A count equal to it is taken. One more leaves the polygon with no
// vertices and no strip, and the load still succeeds.
TEST(ndxr_mesh, unknown_format_vertices_are_held_to_the_chunk_size)
{
    ndxr_writer w;
    w.object("OBJ_O_a").polygon(0x1234, triangle(0), {0, 1, 2});
    std::string bytes = w.bytes();
    const size_t vertex_count_at = 48 + 48 + 12;
    for (size_t count : {bytes.size(), bytes.size() + 1}) {
        SCOPED_TRACE(count);
        put_u16(bytes, vertex_count_at, static_cast<uint16_t>(count));
        test_support::capture_log log;
        ndxr_mesh m;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(load(m, bytes));
        testing::internal::GetCapturedStdout();
        const bool fits = count <= bytes.size();
        EXPECT_EQ(m.vertices.size(), fits ? count : 0u);
        EXPECT_EQ(m.objects[0][0].index_count, fits ? 3u : 0u);
        EXPECT_EQ(log.contains("more vertices than the chunk has bytes"), !fits);
    }
}

// A 16-bit index reaches 65535. The first 40000 vertices fit; 30000 more make the highest index
// 40000 + 29999 = 69999, so the whole index list moves to 32 bits and the 16-bit one is left
// empty.
TEST(ndxr_mesh, switches_to_32bit_indices_keeping_earlier_values)
{
    ndxr_writer w;
    w.object("OBJ_O_big").polygon(0x1000, std::vector<ndxr_vertex>(40000), {0, 1, 2});
    ndxr_mesh m;
    ASSERT_TRUE(load(m, w.bytes()));
    EXPECT_FALSE(m.uses_32bit_indices());

    w.objects[0].polygon(0x1000, std::vector<ndxr_vertex>(30000), {0, 29999, 1});
    ASSERT_TRUE(load(m, w.bytes()));
    ASSERT_TRUE(m.uses_32bit_indices());
    EXPECT_TRUE(m.indices16.empty());
    EXPECT_EQ(m.indices32, (std::vector<uint32_t>{0, 1, 2, 40000, 69999, 40001}));
    // Neither polygon has textures, which counts as equal, so they become one strip: 2 and 40000
    // link them, and another 40000 follows because the first strip has an odd length.
    m.build_groups();
    EXPECT_EQ(m.groups[0].polygons.size(), 1u);
    EXPECT_EQ(m.indices32, (std::vector<uint32_t>{0, 1, 2, 2, 40000, 40000, 40000, 69999, 40001}));
}

// lit and alpha are settled by load(), the group by build_groups(). The start of a name does not
// decide alone: OBJ_O_body is opaque, OBJ_O_prop transparent. An object in no group loses its
// place in the index list but not its vertices.
TEST(ndxr_mesh, object_names_choose_the_group)
{
    struct row {
        const char *name;
        const char *group; // null: in no group
        bool lit, alpha;
    };
    const row rows[] = {
        {"OBJ_O_body", "opaque", true, false},
        {"OBJ_O_mrot0", "transparent", true, false},
        {"OBJ_O_prop", "transparent", true, false},
        {"plth_glass", "opaque", true, false},
        {"dayt_lamp_SHR", "opaque", false, false},
        {"canopy_AS_OPAQUE", "transparent", true, false},
        {"OBJ_O_alpha_shl", "opaque", false, true},
        {"plain_l", "transparent", false, false},
        {"nigt_beacon", nullptr, true, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ndxr_writer w;
        w.object(r.name).polygon(0x1000, triangle(0), {0, 1, 2});
        ndxr_mesh m;
        ASSERT_TRUE(load(m, w.bytes()));
        EXPECT_EQ(m.vertices.size(), 3u); // a night object keeps its vertices
        EXPECT_EQ(m.objects[0][0].lit, r.lit);
        EXPECT_EQ(m.objects[0][0].alpha, r.alpha);
        m.build_groups();
        ASSERT_EQ(m.groups.size(), 2u);
        EXPECT_EQ(m.groups[0].name, "opaque");
        EXPECT_EQ(m.groups[1].name, "transparent");
        for (const ndxr_mesh::group &g : m.groups)
            EXPECT_EQ(g.polygons.size(), r.group && g.name == r.group ? 1u : 0u) << g.name;
        EXPECT_EQ(m.get_index_count(), r.group ? 3u : 0u);
    }
}

// Opaque polygons with equal texture lists join across objects, even when another polygon lies
// between them. The one with texture 9 stays apart, and glass is transparent, so it is left alone
// although its texture is 5 too.
TEST(ndxr_mesh, joins_opaque_polygons_with_equal_textures)
{
    std::vector<ndxr_vertex> four(4);
    // Odd first strip: one more index keeps the winding.
    ndxr_writer odd;
    odd.object("OBJ_O_a").polygon(0x1000, triangle(0), {0, 1, 2}, {5}).polygon(0x1000, four, {0, 1, 2, 3}, {9});
    odd.object("OBJ_O_b").polygon(0x1000, four, {0, 1, 2, 3}, {5});
    odd.object("glass").polygon(0x1000, triangle(0), {0, 1, 2}, {5});
    ndxr_mesh m;
    ASSERT_TRUE(load(m, odd.bytes()));
    m.build_groups();
    ASSERT_EQ(m.groups[0].polygons.size(), 2u);
    const ndxr_mesh::polygon_info &joined = m.groups[0].polygons[0];
    EXPECT_EQ(joined.first_index, 0u);
    // Two linking indices and one more for parity. Winding alternates along a strip, so the second
    // strip must start at an even position: 3 + 2 is 5, while 3 + 2 + 1 is 6.
    EXPECT_EQ(joined.index_count, 3u + 4u + 2u + 1u);
    EXPECT_EQ(joined.global_index, 0u);
    EXPECT_EQ(m.groups[0].polygons[1].first_index, 10u);
    EXPECT_EQ(m.groups[0].polygons[1].texture_ids, (std::vector<uint32_t>{9}));
    ASSERT_EQ(m.groups[1].polygons.size(), 1u);
    EXPECT_EQ(m.groups[1].polygons[0].first_index, 14u);
    // The indices now follow the groups: the joined strip (0 to 2, the link 2 7 7, then 7 to 10),
    // texture 9 (3 to 6), and glass (11 to 13).
    EXPECT_EQ(m.indices16, (std::vector<uint16_t>{0, 1, 2, 2, 7, 7, 7, 8, 9, 10, 3, 4, 5, 6, 11, 12, 13}));

    // Even first strip: sum plus two.
    ndxr_writer even;
    even.object("OBJ_O_a").polygon(0x1000, four, {0, 1, 2, 3}, {5}).polygon(0x1000, triangle(0), {0, 1, 2}, {5});
    ASSERT_TRUE(load(m, even.bytes()));
    m.build_groups();
    ASSERT_EQ(m.groups[0].polygons.size(), 1u);
    // 4 + 2 is already even, so no extra index is needed.
    EXPECT_EQ(m.groups[0].polygons[0].index_count, 4u + 3u + 2u);
    EXPECT_EQ(m.indices16, (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6}));
}

// The vertex (1, 0, 0) turned 90 degrees about Z is (0, 1, 0), and the bone's offset (0, 1, 0)
// makes it (0, 2, 0). The normal is turned but not moved. The three objects take vertices 0 to 2,
// 3 to 5 and 6 to 8, in order.
TEST(ndxr_mesh, rigid_bone_moves_vertices_into_model_space)
{
    zuk_render::skeleton s;
    s.add_bone("root", {}, {}, -1);
    const float h = std::sqrt(0.5f);
    s.add_bone("arm", {0, 1, 0}, {0, 0, h, h}, 0); // 90 degrees about +Z
    ndxr_vertex v;
    v.position = {1, 0, 0};
    v.normal = {1, 0, 0, 0.5f};
    ndxr_writer w;
    w.object("OBJ_O_arm", 1).polygon(0x1106, {v, v, v}, {0, 1, 2});
    w.object("OBJ_O_root", 0).polygon(0x1106, {v, v, v}, {0, 1, 2});
    w.object("OBJ_O_none", 5).polygon(0x1106, {v, v, v}, {0, 1, 2});
    ndxr_mesh m;
    ASSERT_TRUE(load(m, w.bytes(), s));
    const ndxr_mesh::vertex &moved = m.vertices[0];
    EXPECT_NEAR(moved.pos[0], 0, 1e-6);
    EXPECT_NEAR(moved.pos[1], 2, 1e-6);
    EXPECT_NEAR(half_to_float(moved.normal[0]), 0, 1e-3);
    EXPECT_NEAR(half_to_float(moved.normal[1]), 1, 1e-3);
    EXPECT_EQ(moved.normal[3], 0x3800); // the spare half stays
    EXPECT_EQ(moved.bones[0], 1.0f);
    EXPECT_EQ(moved.weights[0], 1.0f);
    // Bone 0 hangs the object without moving it; a bone the skeleton lacks counts as none.
    EXPECT_EQ(m.vertices[3].pos[0], 1.0f);
    EXPECT_EQ(m.vertices[3].weights[0], 1.0f);
    EXPECT_EQ(m.vertices[6].pos[0], 1.0f);
    EXPECT_EQ(m.vertices[6].weights[0], 0.0f);
}

TEST(ndxr_mesh, bad_strip_and_bone_indices_are_refused)
{
    test_support::capture_log log;
    ndxr_writer w;
    ndxr_vertex v = sample_vertex(0, 0);
    v.bones = {7, 1, 0, 0};
    w.object("OBJ_O_a").polygon(0x1010, {v, v, v}, {0, 1, 2}).polygon(0x1000, triangle(0), {0, 1, 2});
    std::string bytes = w.bytes();
    ndxr_mesh m;
    ASSERT_TRUE(load(m, bytes, bones(2)));
    // With two bones, 7 is out of range: its index and weight both become 0, while the vertex's
    // second influence keeps its 0.25 and is not scaled up to make up the sum.
    EXPECT_EQ(m.vertices[0].bones[0], 0.0f);
    EXPECT_EQ(m.vertices[0].weights[0], 0.0f);
    EXPECT_EQ(m.vertices[0].bones[1], 1.0f);
    EXPECT_EQ(m.vertices[0].weights[1], 0.25f);
    EXPECT_TRUE(log.contains("names bones the skeleton lacks"));

    // The second polygon's strip names vertex 3 of 3.
    const size_t index_area = 48 + u32_at(bytes, 16);
    // The strip may name 0 to 2, so 3 is the first value out of range. The polygon loses its
    // vertices as well as its strip, and the first polygon is untouched.
    put_u16(bytes, index_area + 8 + 2, 3);
    ASSERT_TRUE(load(m, bytes, bones(2)));
    EXPECT_EQ(m.objects[0][0].index_count, 3u);
    EXPECT_EQ(m.objects[0][1].index_count, 0u);
    EXPECT_EQ(m.vertices.size(), 3u);
    EXPECT_TRUE(log.contains("names a vertex it does not have"));
}

TEST(ndxr_mesh, polygons_cannot_draw_from_the_same_bytes_twice)
{
    ndxr_writer w;
    w.object("OBJ_O_a").polygon(0x1000, triangle(0), {0, 1, 2}).polygon(0x1000, {}, {});
    std::string bytes = w.bytes();
    // The second polygon header becomes a copy of the first: same indices, same vertices.
    const size_t polygons = 48 + 48;
    // Replacing 16 bytes with 16 keeps the rest of the chunk in place. They include the vertex
    // count and the format, at 12 and 14. The index count sits further on, at 32, and is set by
    // itself.
    bytes.replace(polygons + 48, 16, bytes.substr(polygons, 16));
    put_u16(bytes, polygons + 48 + 32, 3);
    test_support::capture_log log;
    ndxr_mesh m;
    ASSERT_TRUE(load(m, bytes));
    EXPECT_EQ(m.vertices.size(), 3u);
    EXPECT_EQ(m.objects[0][1].index_count, 0u);
    EXPECT_TRUE(log.contains("beyond its area"));
}

TEST(ndxr_mesh, truncated_chunks_fail_cleanly)
{
    ndxr_writer w;
    w.sphere(1, 2, 3, 4);
    w.object("OBJ_O_skin").polygon(0x1113, triangle(0), {0, 1, 2}, {1, 2});
    w.object("OBJ_O_static").polygon(0x2307, triangle(0), {0, 1, 2}, {3});
    const std::string bytes = w.bytes();
    const size_t vertex_end = 48 + size_t(u32_at(bytes, 16)) + u32_at(bytes, 20) + u32_at(bytes, 24);
    ndxr_mesh m;
    ASSERT_TRUE(load(m, bytes, bones(4)));
    EXPECT_EQ(m.sphere[3], 4.0f);
    EXPECT_EQ(m.vertices.size(), 6u);

    test_support::capture_log log;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // Each cut is a separate allocation so the sanitizer sees any read past it.
        std::vector<char> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        // m still holds the previous load, at first the whole chunk, so the zero vertices expected
        // for a short cut also show that load() discards old contents.
        const bool loaded = m.load(part.data(), part.size(), bones(4));
        // Only a chunk without the whole header fails; whatever else is cut reads as zeros.
        EXPECT_EQ(loaded, cut >= 48) << cut;
        // The static polygon's vertices end the vertex area; the skinned one's stream follows.
        const size_t expected = cut < vertex_end ? 0 : cut < vertex_end + 3 * 96 ? 3 : 6;
        EXPECT_EQ(m.vertices.size(), expected) << cut;
    }
    EXPECT_TRUE(log.contains("ndxr: "));
}

// Descriptors and names past the end of the chunk read as zeros or empty text; the rest of
// the chunk still loads.
TEST(ndxr_mesh, descriptors_past_the_chunk_read_as_zeros)
{
    ndxr_writer w;
    w.object("OBJ_O_first").polygon(0x1000, triangle(0), {0, 1, 2}, {5});
    w.object("OBJ_O_second").polygon(0x1000, triangle(0), {0, 1, 2}, {6});
    const std::string bytes = w.bytes();
    // These come to 96 and 192. The fields patched below are an object's name offset (at 32) and
    // polygon offset (at 44), and a polygon's material offset (at 16).
    const size_t second_object = 48 + 48, second_polygon = 48 + 2 * 48 + 48;
    const uint32_t past = static_cast<uint32_t>(bytes.size());

    struct row {
        const char *what;
        size_t field;
        uint32_t value;
        size_t indices;          // of the second polygon
        size_t textures;         // of the second polygon
        bool transparent;        // the second polygon
    };
    // An empty name puts the polygon among the transparent ones. A material 8 bytes before the end
    // has its texture count, at byte 10, outside the chunk, hence no textures. 0xFFFFFFF0 + 48
    // wraps to 32 in 32 bits, so a range check must not rely on that sum.
    const row rows[] = {
        {"name at the end", second_object + 32, past, 3, 1, true},
        {"name past the end", second_object + 32, past + 100, 3, 1, true},
        {"material at the end", second_polygon + 16, past, 3, 0, false},
        {"material half out", second_polygon + 16, past - 8, 3, 0, false},
        // A header of zeros: no vertices, and the material at offset 0, whose texture count is
        // the object count (2) with the texture ids read from the chunk header.
        {"polygons at the end", second_object + 44, past, 0, 2, false},
        {"polygons past the end", second_object + 44, 0xFFFFFFF0u, 0, 2, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::string changed = bytes;
        std::memcpy(changed.data() + r.field, &r.value, 4);
        ndxr_mesh m;
        ASSERT_TRUE(load(m, changed));
        ASSERT_EQ(m.objects.size(), 2u);
        ASSERT_EQ(m.objects[1].size(), 1u);
        EXPECT_EQ(m.objects[0][0].index_count, 3u);
        EXPECT_EQ(m.objects[0][0].texture_ids, (std::vector<uint32_t>{5}));
        EXPECT_EQ(m.objects[1][0].index_count, r.indices);
        EXPECT_EQ(m.objects[1][0].texture_ids.size(), r.textures);
        EXPECT_EQ(m.objects[1][0].transparent, r.transparent);
        EXPECT_EQ(m.vertices.size(), 3 + r.indices);
    }
}

// Data areas that reach past the chunk end with it: the polygons whose data is there read.
TEST(ndxr_mesh, data_areas_past_the_chunk_end_with_it)
{
    ndxr_writer w;
    w.object("OBJ_O_a").polygon(0x1000, triangle(0), {0, 1, 2}).polygon(0x1000, triangle(5), {0, 1, 2});
    std::string bytes = w.bytes();
    const uint32_t vertex_size = u32_at(bytes, 24);
    for (uint32_t extra : {static_cast<uint32_t>(bytes.size()), 0x7FFFFFFFu}) {
        // Worked out from the original size, so the two rounds do not add up. The second gives a
        // size above 0x7FFFFFFF, which would be negative if read as signed.
        const uint32_t larger = vertex_size + extra;
        std::memcpy(bytes.data() + 24, &larger, 4);
        test_support::capture_log log;
        ndxr_mesh m;
        ASSERT_TRUE(load(m, bytes));
        ASSERT_EQ(m.vertices.size(), 6u);
        EXPECT_EQ(m.vertices[3].pos[0], 6.0f);
        EXPECT_TRUE(log.contains("past the chunk"));
    }
    // The vertex area cut at the second polygon's last byte leaves that polygon out.
    bytes.resize(48 + u32_at(bytes, 16) + u32_at(bytes, 20) + vertex_size - 1);
    ndxr_mesh m;
    test_support::capture_log log;
    ASSERT_TRUE(load(m, bytes));
    EXPECT_EQ(m.vertices.size(), 3u);
    EXPECT_EQ(m.objects[0][1].index_count, 0u);
}

// Every object, polygon and texture entry takes at least a byte of a legit chunk: counts that
// read mostly zeros past its end cannot allocate beyond that.
TEST(ndxr_mesh, records_are_held_to_the_chunk_size)
{
    // 200 objects in 200 bytes is the limit itself, 201 is one past it. Beyond the limit the load
    // fails as a whole and leaves no objects.
    for (size_t objects : {size_t(200), size_t(201)}) {
        SCOPED_TRACE(objects);
        std::string bytes(200, '\0');
        bytes.replace(0, 4, "NDXR");
        put_u16(bytes, 10, static_cast<uint16_t>(objects));
        test_support::capture_log log;
        ndxr_mesh m;
        const bool fits = objects <= bytes.size();
        EXPECT_EQ(load(m, bytes), fits);
        EXPECT_EQ(m.objects.size(), fits ? objects : 0u);
        EXPECT_EQ(log.contains("more objects, polygons and textures than a chunk of 200 bytes"), !fits);
    }
    // One object whose polygons lie past the end: each polygon reads the chunk header as its
    // material, whose texture count is the object count (1).
    for (uint16_t polygons : {uint16_t(99), uint16_t(100)}) {
        SCOPED_TRACE(polygons);
        std::string bytes(200, '\0');
        bytes.replace(0, 4, "NDXR");
        put_u16(bytes, 10, 1);
        put_u16(bytes, 48 + 42, polygons);
        const uint32_t past = 0x10000;
        std::memcpy(bytes.data() + 48 + 44, &past, 4);
        test_support::capture_log log;
        ndxr_mesh m;
        // One object, plus a polygon and a texture each time: 99 polygons make 199 records, 100
        // make 201, which is more than 200.
        const bool fits = 1 + 2u * polygons <= bytes.size();
        EXPECT_EQ(load(m, bytes), fits);
        EXPECT_EQ(m.total_polygons, fits ? polygons : 0u);
    }
}

} // namespace
