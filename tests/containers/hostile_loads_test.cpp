// Model, colour and texture packs whose bytes are named many times over: folder items past
// the end taking mesh slots that each copy one large skeleton, NDXR objects sharing polygon
// headers that share one texture list, MOP2 animations and MATE items sharing one long name,
// a colour pack whose items name one MATE chunk, and a texture pack whose lines name one
// file. Each load finishes holding no more than its budget allows for the bytes it was given.

#include "containers/fhm_mesh.h"
#include "containers/paint_data.h"
#include "containers/texture_packs.h"
#include "engine/memory/load_budget.h"
#include "engine/render/current_state.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/mate_writer.h"
#include "tests/fixtures/mnt_writer.h"
#include "tests/fixtures/ndxr_writer.h"
#include "tests/fixtures/tdp_writer.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using fixtures::byte_sink;

// A small NDXR chunk of one triangle, so that a pack has a mesh.
std::string one_triangle()
{
    fixtures::ndxr_writer writer;
    writer.object("tri").polygon(0x1000, {{}, {}, {}}, {0, 1, 2});
    return writer.bytes();
}

std::string skeleton_of(int bones)
{
    fixtures::mnt_writer writer;
    for (int b = 0; b < bones; ++b)
        writer.bone("b" + std::to_string(b), static_cast<int16_t>(b - 1));
    return writer.bytes();
}

// `objects` objects that all list the same `polygons` polygon headers, whose materials are
// all one list of `textures` texture ids; padded to a byte per record kept, the most records
// a chunk may hold.
std::string shared_ndxr(uint16_t objects, uint16_t polygons, uint16_t textures)
{
    const uint32_t first_polygon = 48 + 48u * objects;
    const uint32_t material = first_polygon + 48u * polygons;
    byte_sink out;
    out.raw("NDXR");
    out.fill(6, 0xEE);
    out.u16(objects);
    out.fill(4, 0xEE);
    out.u32(0); // descriptor size: the index and vertex areas are empty
    out.u32(0);
    out.u32(0);
    out.fill(20, 0xEE);
    for (uint16_t o = 0; o < objects; ++o) {
        out.fill(32, 0xEE);
        out.u32(0);
        out.fill(4, 0xEE);
        out.u16(0xFFFF); // no rigid bone
        out.u16(polygons);
        out.u32(first_polygon);
    }
    for (uint16_t p = 0; p < polygons; ++p) {
        out.zeros(12);
        out.u16(0); // no vertices: nothing to draw, only the lists to keep
        out.u16(0x1000);
        out.u32(material);
        out.zeros(28);
    }
    out.fill(10, 0xEE);
    out.u16(textures);
    out.fill(20, 0xEE);
    for (uint16_t t = 0; t < textures; ++t) {
        out.u32(t);
        out.fill(20, 0xEE);
    }
    const uint64_t records = objects + uint64_t(objects) * polygons * (1 + textures);
    if (records > out.size())
        out.zeros(static_cast<size_t>(records - out.size()));
    return out.take();
}

// A MOP2 chunk of `count` empty animations whose names are all one text of `length` bytes.
std::string shared_name_mop2(uint32_t count, uint32_t length)
{
    const uint32_t sizes = 32, datas = sizes + 4 * count, names = datas + 4 * count, text = names + 4 * count;
    byte_sink out;
    out.raw("MOP2");
    out.fill(12, 0xEE);
    for (uint32_t word : {count, sizes, datas, names})
        out.u32(word);
    for (uint32_t i = 0; i < 2 * count; ++i)
        out.u32(0);
    for (uint32_t i = 0; i < count; ++i)
        out.u32(text);
    out.fill(length, 'n');
    return out.take();
}

// A MATE chunk whose `materials` materials all name one record of `items` items, every item
// named by one text of `length` bytes that runs to the end of the chunk.
std::string shared_name_mate(uint16_t materials, uint32_t items, uint32_t length)
{
    const uint32_t record = 24 + 16u * materials;
    const uint32_t name = record + 32 + 32 * items;
    byte_sink out;
    out.raw("MATE");
    out.u16(materials);
    out.u16(0);
    out.u32(0);
    for (int table = 0; table < 3; ++table)
        out.u32(24);
    for (uint16_t m = 0; m < materials; ++m) {
        out.u32(record);
        out.fill(12, 0xEE);
    }
    out.fill(10, 0xEE);
    out.u16(0); // no textures
    out.fill(20, 0xEE);
    for (uint32_t i = 0; i < items; ++i) {
        out.u32(i + 1 < items ? 1 : 0);
        out.u32(name);
        out.fill(8, 0xEE);
        for (int v = 0; v < 4; ++v)
            out.f32(1);
    }
    out.fill(length, 'p');
    return out.take();
}

std::string honest_mate()
{
    fixtures::mate_writer writer;
    std::vector<fixtures::mate_item> items;
    for (int i = 0; i < 200; ++i)
        items.push_back({"parameter name " + std::to_string(i) + std::string(80, '_'), {1, 2, 3, 4}});
    writer.material(items).slot(0, 0);
    return writer.bytes();
}

enum class loader { model, colours, textures };

struct hostile_case {
    const char *name;
    std::function<std::map<std::string, std::string>()> files;
    loader kind;
};

void PrintTo(const hostile_case &c, std::ostream *out)
{
    *out << c.name;
}

class hostile_pack_loads : public containers_test::served_textures_test,
                           public testing::WithParamInterface<hostile_case> {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        zuk_render::reset_current_state();
    }
    void TearDown() override
    {
        model = fhm_mesh();
        colours = paint_data_list();
        served_textures_test::TearDown();
        zuk_render::reset_current_state();
    }

    fhm_mesh model;
    paint_data_list colours;
};

TEST_P(hostile_pack_loads, load_within_the_budget_of_their_bytes)
{
    uint64_t given = 0;
    for (const auto &[name, bytes] : GetParam().files()) {
        files.add(name, bytes);
        given += bytes.size();
    }
    test_support::capture_log log;
    test_support::alloc_meter meter;
    switch (GetParam().kind) {
    case loader::model:
        model.load("hostile.fhm");
        break;
    case loader::colours:
        colours.load("hostile.fhm");
        break;
    case loader::textures:
        load_tdp("hostile.tdp");
        break;
    }
    const uint64_t peak = meter.peak();
    // The in-memory provider hands out a copy of each file and its record, before the load opens.
    EXPECT_LE(peak, given * (zuk_memory::load_budget::default_factor + 1) + zuk_memory::load_budget::allowance + 4096)
        << given << " bytes";
    EXPECT_TRUE(log.contains("hostile.")) << log.text();
    EXPECT_TRUE(log.contains(": the load reached its limit")) << log.text();
}

const hostile_case cases[] = {
    {"items_past_the_end_take_mesh_slots_that_copy_one_skeleton",
     [] {
         return std::map<std::string, std::string>{
             {"hostile.fhm", fixtures::fhm_shared_items({one_triangle(), skeleton_of(5000)}, {1, 0}, 1800)}};
     },
     loader::model},
    {"objects_share_polygon_headers_that_share_one_texture_list",
     [] { return std::map<std::string, std::string>{{"hostile.fhm", fixtures::fhm_shared_items({shared_ndxr(600, 600, 1)}, {0})}}; },
     loader::model},
    {"animations_share_one_long_name",
     [] {
         return std::map<std::string, std::string>{
             {"hostile.fhm",
              fixtures::fhm_shared_items({skeleton_of(1), one_triangle(), shared_name_mop2(8000, 100000)}, {0, 1, 2})}};
     },
     loader::model},
    {"materials_share_items_that_share_one_long_name",
     [] {
         return std::map<std::string, std::string>{{"hostile.fhm", fixtures::fhm_shared_items({shared_name_mate(2000, 100, 100000)}, {0})}};
     },
     loader::colours},
    {"colour_pack_items_name_one_paint_chunk",
     [] {
         return std::map<std::string, std::string>{
             {"hostile.fhm", fixtures::fhm_shared_items({honest_mate()}, std::vector<uint32_t>(2000, 0))}};
     },
     loader::colours},
    {"texture_pack_lines_name_one_image_header",
     [] {
         fixtures::text_list_writer list;
         for (int i = 0; i < 30000; ++i)
             list.entry("big.pih");
         return std::map<std::string, std::string>{{"hostile.tdp", list.text()}, {"big.pih", std::string(20000, 'h')}};
     },
     loader::textures},
};

INSTANTIATE_TEST_SUITE_P(cases, hostile_pack_loads, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<hostile_case> &info) { return info.param.name; });

} // namespace
