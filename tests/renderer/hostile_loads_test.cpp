// Maps, custom location packs and the aircraft catalogue whose bytes are named many times
// over or that claim more than their bytes: folder items sharing one map part, one OBJ model
// under hundreds of spellings, an info.xml asking for millions of land vertices, and colour
// scheme numbers that claim every scheme below them. Each load finishes holding no more than
// its budget allows for the bytes it was given.

#include "containers/custom_locations.h"
#include "engine/memory/load_budget.h"
#include "engine/render/current_state.h"
#include "renderer/aircraft_info.h"
#include "renderer/location_pack.h"
#include "renderer/map_fhm.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/ain_writer.h"
#include "tests/fixtures/camera_offset_writer.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/map_chunks_writer.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using files_map = std::map<std::string, std::string>;

std::string map_part_chunk(int vertices, int instances)
{
    fixtures::mptx_writer part;
    part.vertices.resize(static_cast<size_t>(vertices));
    part.instances.resize(static_cast<size_t>(instances));
    return part.bytes();
}

// An OBJ model of `faces` triangles over three vertices.
std::string obj_model(int faces)
{
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
    for (int f = 0; f < faces; ++f)
        text += "f 1/1/1 2/1/1 3/1/1\n";
    return text;
}

const std::string small_tiles = "quad_size=\"64\" quad_frags=\"1\" subfrags=\"2\" frag_size=\"8\"";

std::string info(const std::string &tiles)
{
    return "<location><tiles " + tiles + "/><heightmap format=\"byte\" scale=\"1\"/></location>";
}

enum class loader { map, pack, catalogue };

struct hostile_case {
    const char *name;
    std::function<files_map()> files;
    loader kind;
    const char *named; // the file the budget's log line names
};

void PrintTo(const hostile_case &c, std::ostream *out)
{
    *out << c.name;
}

class hostile_world_loads : public containers_test::served_textures_test,
                            public testing::WithParamInterface<hostile_case> {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        if (HasFatalFailure())
            return;
        for (const char *shader : {"shaders/land.nsh", "shaders/trees.nsh", "shaders/map_parts.nsh"})
            files.add(shader, test_support::read_program_data(shader));
        zuk_render::reset_current_state();
        renderer::aircraft_information::reset();
    }
    void TearDown() override
    {
        terrain.release();
        tiles = renderer::location_tiles();
        renderer::aircraft_information::reset();
        zuk_render::reset_current_state();
        served_textures_test::TearDown();
    }

    renderer::location_terrain terrain;
    renderer::location_tiles tiles;
    renderer::location_params params;
    const float fog[3] = {0, 0, 0};
};

TEST_P(hostile_world_loads, load_within_the_budget_of_their_bytes)
{
    uint64_t given = 0;
    for (const auto &[name, bytes] : GetParam().files()) {
        files.add(name, bytes);
        given += bytes.size();
    }
    test_support::capture_log log;
    test_support::alloc_meter meter;
    switch (GetParam().kind) {
    case loader::map:
        EXPECT_TRUE(renderer::load_fhm(terrain, "Map/hostile_mpt.fhm", params, fog));
        break;
    case loader::pack:
        EXPECT_TRUE(renderer::load_pack(terrain, tiles, get_custom_location_provider("hostile"), params, fog));
        break;
    case loader::catalogue:
        renderer::aircraft_information::get();
        break;
    }
    const uint64_t peak = meter.peak();
    // The in-memory provider hands out a copy of each file and its record, before the load opens.
    EXPECT_LE(peak, given * (zuk_memory::load_budget::default_factor + 1) + zuk_memory::load_budget::allowance + 4096)
        << given << " bytes";
    if (*GetParam().named) {
        EXPECT_TRUE(log.contains(std::string(GetParam().named) + ": the load reached its limit")) << log.text();
    }
}

const hostile_case cases[] = {
    // A map part chunk that many items name is read once.
    {"items_name_one_map_part",
     [] {
         return files_map{
             {"Map/hostile_mpt.fhm", fixtures::fhm_shared_items({map_part_chunk(1500, 200)}, std::vector<uint32_t>(1000, 0))}};
     },
     loader::map, ""},
    // Every spelling resolves to one file: it is loaded and uploaded once.
    {"objects_name_one_model_under_many_spellings",
     [] {
         std::string objects = "<objects>";
         for (int i = 0; i < 600; ++i)
             objects += "<object file=\"objects" + std::string(i % 2 ? "\\" : "/") + "d" + std::to_string(i) +
                        "/../house.obj\"/>";
         objects += "</objects>";
         return files_map{{"locations/hostile/info.xml", info(small_tiles)},
                          {"locations/hostile/objects.xml", objects},
                          {"locations/hostile/objects/house.obj", obj_model(2500)}};
     },
     loader::pack, ""},
    {"info_claims_millions_of_land_vertices",
     [] {
         return files_map{{"locations/hostile/info.xml",
                           info("quad_size=\"1\" quad_frags=\"8\" subfrags=\"21\" frag_size=\"1\"")}};
     },
     loader::pack, "location pack"},
    {"scheme_numbers_claim_every_scheme_below_them",
     [] {
         fixtures::camera_offset_writer camera;
         std::vector<fixtures::ain_record> records;
         for (uint16_t a = 1; a <= 100; ++a) {
             camera.offset("ac" + std::to_string(a), "AroundLook.Offset.Y", 1.0f);
             records.push_back({65535, a, {}});
         }
         return files_map{{"Camera/AdjustedCameraOffset.txt", camera.text()},
                          {"target/Information/AircraftInformation.AIN", fixtures::ain_file(records)}};
     },
     loader::catalogue, "target/Information/AircraftInformation.AIN"},
};

INSTANTIATE_TEST_SUITE_P(cases, hostile_world_loads, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<hostile_case> &info) { return info.param.name; });

// The land of a pack is built at the sizes info.xml gives when its heights bear them.
TEST_F(hostile_world_loads, a_land_its_heights_bear_is_built_at_its_sizes)
{
    // 803,000 vertices: more than the fixed allowance holds, as many as the heights bear.
    files.add("locations/honest/info.xml", info("quad_size=\"4\" quad_frags=\"8\" subfrags=\"6\" frag_size=\"1\""));
    files.add("locations/honest/heights.bin", std::string(256 * 49 * 49, '\1'));
    test_support::capture_log log;
    ASSERT_TRUE(renderer::load_pack(terrain, tiles, get_custom_location_provider("honest"), params, fog));
    EXPECT_EQ(tiles.quad_frags, 8);
    EXPECT_EQ(tiles.subfrags, 6);
    EXPECT_FALSE(log.contains("the load reached its limit")) << log.text();
}

} // namespace
