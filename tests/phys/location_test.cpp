#include "phys/world.h"

#include "tests/fixtures/bytes.h"
#include "tests/fixtures/colh_writer.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/placement_writer.h"
#include "tests/phys/phys_fixtures.h"
#include "tests/support/memory_provider.h"
#include "tests/support/temp_dir.h"

#include "engine/resources/file_resources_provider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

using phys::world;
using fixtures::placement;
using zuk_math::vec3;

namespace {

constexpr float pi = 3.14159265f;

// A map of flat terrain at height 30 (default tile numbers, one shared block) with two meshes:
// 0, a tower whose roof is at 120 (half width 20), and 1, a wall across z facing -z.
void add_test_map(const std::string &name, const std::vector<placement> &towers, const std::vector<placement> &walls,
                  std::optional<uint32_t> tower_count = {})
{
    fixtures::fhm_writer map;
    for (int i = 0; i < 4; ++i)
        map.root().chunk("DUMY" + std::string(12, '\0'));
    map.root().chunk(std::string(256, '\0'));
    fixtures::byte_sink heights;
    for (int i = 0; i < 65 * 65; ++i)
        heights.f32(30);
    map.root().chunk(heights.take());
    map.root().chunk(fixtures::colh_chunk({phys_fixtures::roof(120, 20)}, {0, 60, 0}, {20, 60, 20}));
    map.root().folder().chunk(
        fixtures::colh_chunk({phys_fixtures::wall(0, 50, 0, 200)}, {0, 100, 0}, {50, 100, 10}));
    phys_fixtures::data().add("Map/" + name + ".fhm", map.bytes());

    fixtures::fhm_writer mpt;
    mpt.root().chunk(fixtures::placement_chunk(towers, tower_count));
    mpt.root().chunk(fixtures::placement_chunk(walls));
    mpt.root().chunk(fixtures::placement_chunk({{{0, 0, 0}, 0}})); // no third mesh: ignored
    phys_fixtures::data().add("Map/" + name + "_mpt.fhm", mpt.bytes());
}

class location : public ::testing::Test {
protected:
    void SetUp() override { phys_fixtures::install(); }
    void TearDown() override { phys_fixtures::install(); }
};

} // namespace

TEST_F(location, served_map_heights_and_placed_objects)
{
    add_test_map("served", {{{1000, 0, 2000}, 0}, {{-3000, 0, 500}, pi / 4}}, {{{0, 0, 300}, 0}});
    world w;
    w.set_location("served");
    EXPECT_EQ(w.quad_size, 1024);
    EXPECT_EQ(w.meshes.size(), 2u);
    ASSERT_EQ(w.objects.size(), 3u);
    EXPECT_EQ(w.objects[2].mesh, 1);

    EXPECT_FLOAT_EQ(w.get_height(1005, 2003, false), 30);
    EXPECT_NEAR(w.get_height(1005, 2003, true), 120, 1e-3f);
    EXPECT_FLOAT_EQ(w.get_height(1025, 2003, true), 30); // beside the roof

    // the turned tower: a point inside the turned square but outside the unturned one, and back
    EXPECT_NEAR(w.get_height(-3000 + 25, 500, true), 120, 1e-3f);
    EXPECT_FLOAT_EQ(w.get_height(-3000 + 19, 500 + 19, true), 30);
    // its world box holds the turned square's corners
    EXPECT_NEAR(w.objects[1].box_delta.x, 20 * std::sqrt(2.0f), 1e-3f);
    EXPECT_NEAR(w.objects[1].box_origin.y, 60, 1e-4f);

    // a new location replaces everything
    w.set_location("no such map");
    EXPECT_TRUE(w.heights.empty());
    EXPECT_TRUE(w.objects.empty());
    EXPECT_EQ(w.get_height(1005, 2003, true), 0.0f);
}

TEST_F(location, placement_count_is_capped_by_its_records)
{
    add_test_map("capped", {{{100, 0, 100}, 0}, {{200, 0, 200}, 0}}, {}, 0x7fffffff);
    world w;
    w.set_location("capped");
    EXPECT_EQ(w.objects.size(), 2u);
    EXPECT_NEAR(w.get_height(200, 200, true), 120, 1e-3f);
}

TEST_F(location, bullet_stops_at_a_wall)
{
    add_test_map("wall", {}, {{{0, 0, 300}, 0}});
    world w;
    w.set_location("wall");
    vec3 point;
    EXPECT_TRUE(w.spawn_bullet({0, 100, 0}, {0, 0, 1}, point));
    ASSERT_EQ(w.bullets.size(), 1u);
    EXPECT_NEAR(point.z, 300, 1e-3f);
    EXPECT_NEAR(point.y, 100 - 11.025f * 0.2f, 1e-3f);
    EXPECT_NEAR(w.bullets[0].time_ms, 300, 1);
    EXPECT_EQ(w.bullets[0].vel, vec3(0, 0, 1000));

    // fired away from the wall (and at its back): the whole flight, 1.5 s under gravity
    EXPECT_FALSE(w.spawn_bullet({0, 100, 310}, {0, 0, -1}, point));
    EXPECT_NEAR(point.z, 310 - 1500.0001f, 1e-2f);
    EXPECT_NEAR(point.y, 100 - 11.025002f, 1e-4f);
    EXPECT_EQ(w.bullets[1].time_ms, 1500);
}

TEST_F(location, missile_strikes_a_wall_only_near_it)
{
    add_test_map("strike", {}, {{{0, 0, 300}, 0}});
    world w;
    w.set_location("strike");
    auto m = w.add_missile("m_turn", true); // 100 m/s from ignition, no free fall
    m->pos = {0, 100, 275};
    m->target_dir = {0, 0, 1};
    int hits = 0;
    phys::hit_callback on_hit = [&](const std::shared_ptr<phys::object> &body, const std::shared_ptr<phys::object> &other) {
        EXPECT_EQ(body, m);
        EXPECT_FALSE(other);
        ++hits;
    };
    w.update_missiles(100, on_hit); // 275 -> 285, next 295: short of the wall
    EXPECT_EQ(hits, 0);
    w.update_missiles(100, on_hit); // 285 -> 295, next 305: through it
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(m->vel, vec3());
    // It stops where it meets the wall, not a step short of it.
    EXPECT_NEAR(m->pos.z, 300, 0.01f);

    // A step long enough to carry it through the wall and out the other side still strikes it.
    for (const int step : {100, 500, 1000}) {
        SCOPED_TRACE(step);
        auto fast = w.add_missile("m_turn", true);
        fast->pos = {0, 100, 275 - 0.1f * static_cast<float>(step)};
        fast->target_dir = {0, 0, 1};
        hits = 0;
        m = fast;
        w.update_missiles(step, on_hit); // to 275, next 275 + the step's way: past the wall
        EXPECT_EQ(hits, step >= 500 ? 1 : 0);
        if (hits) {
            EXPECT_NEAR(fast->pos.z, 300, 0.01f);
        }
    }
}

TEST_F(location, plane_diving_onto_a_roof)
{
    add_test_map("roof", {{{0, 0, 0}, 0}}, {});
    world w;
    w.set_location("roof");
    auto p = w.add_plane("typical", true);
    p->collision_point = {0, 0, 5};
    p->wing_point = {4, 0, 0};
    p->pos = {0, 135, 0};
    p->rot = zuk_math::quat(std::sin(pi / 4), 0, 0, std::cos(pi / 4)); // nose down
    p->reset_state();
    std::vector<std::shared_ptr<phys::object>> hit;
    w.update_planes(100, [&](const auto &body, const auto &) { hit.push_back(body); });
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(hit[0], p);
    EXPECT_EQ(p->vel, vec3());
}

namespace {

std::string info_xml(const std::string &tiles, const std::string &heightmap)
{
    return "<?xml version=\"1.0\"?>\n<location>\n  <tiles " + tiles + "/>\n  <heightmap " + heightmap +
           "/>\n</location>\n";
}

// A pack of one shared block of 65 x 65 byte heights, all `value`.
void write_pack(const test_support::temp_dir &dir, const std::string &folder, const std::string &info,
                unsigned char value)
{
    dir.write(folder + "/info.xml", info);
    dir.write(folder + "/height_offsets.bin", std::string(256, '\0'));
    dir.write(folder + "/heights.bin", std::string(65 * 65, static_cast<char>(value)));
}

} // namespace

TEST_F(location, custom_packs_zip_and_folder)
{
    test_support::temp_dir dir;
    write_pack(dir, "staging", info_xml("quad_size=\"1024\" quad_frags=\"8\" subfrags=\"8\"",
                                        "format=\"byte\" scale=\"2\""),
               100);
    dir.make_dir("root/locations");
    const std::string command = "cd '" + dir.file("staging") + "' && zip -q -X '" +
                                dir.file("root/locations/zpack.zip") + "' info.xml height_offsets.bin heights.bin";
    ASSERT_EQ(std::system(command.c_str()), 0);
    write_pack(dir, "root/locations/fpack",
               info_xml("quad_size=\"0x400\" quad_frags=\"8\" subfrags=\"0x8\"", "format=\"byte\""), 100);
    write_pack(dir, "root/locations/odd", info_xml("quad_size=\"1024\" quad_frags=\"8\" subfrags=\"8\"",
                                                   "format=\"short\""),
               100);
    write_pack(dir, "root/locations/notiles", "<?xml version=\"1.0\"?><location><heightmap format=\"byte\"/></location>",
               100);

    zuk_resources::file_resources_provider files;
    ASSERT_TRUE(files.set_folder(dir.file("root").c_str()));
    zuk_resources::set_resources_provider(&files);

    world w;
    w.set_location("zpack.zip");
    EXPECT_EQ(w.heights.size(), 65u * 65u);
    EXPECT_FLOAT_EQ(w.get_height(100, -200, true), 200);
    EXPECT_TRUE(w.objects.empty());

    w.set_location("fpack");
    EXPECT_EQ(w.quad_size, 1024);
    EXPECT_EQ(w.subfrags, 8);
    EXPECT_FLOAT_EQ(w.get_height(100, -200, false), 100);

    w.set_location("odd"); // unknown height format: no heights
    EXPECT_TRUE(w.heights.empty());
    EXPECT_EQ(w.get_height(100, -200, false), 0.0f);

    w.set_location("notiles"); // tile numbers 0: heights but no grid
    EXPECT_EQ(w.quad_size, 0);
    EXPECT_EQ(w.get_height(100, -200, false), 0.0f);
}
