// Mission archives the project did not write: reading objects.xml and building the layout is
// one load, handed the packed bytes of each entry read. A path many vehicles follow is held
// once; a layout past the load's limit leaves an empty mission and nothing in the world.

#include "game/mission.h"
#include "game/unit.h"
#include "game/world.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/game/world/mission_fixture.h"
#include "tests/support/alloc_meter.h"

#include "engine/memory/load_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace world_test {

namespace {

using zuk_memory::load_budget;

// The mission fixture's world and archives, with archives that may be deflated.
class hostile_missions : public mission_test {
protected:
    // An archive holding `objects` (deflated when asked) and a script, as "missions/hostile.zip".
    std::string add_archive(const std::string &objects, bool deflated)
    {
        fixtures::zip_writer zip;
        if (deflated)
            zip.add_deflated("objects.xml", objects, 9);
        else
            zip.add_stored("objects.xml", objects);
        zip.add_stored("script.lua", "function init() started = true end");
        archives.add("missions/hostile.zip", zip.bytes());
        return zip.bytes();
    }
    void start() { mode.start("kstr", 0, "missions/hostile.zip"); }
};

TEST_F(hostile_missions, vehicles_on_one_path_share_its_points_and_models)
{
    std::string objects = "<m><player/><path name=\"p\" loop=\"1\">";
    for (int i = 0; i < 1500; ++i)
        objects += "<point x=\"" + std::to_string(i) + "\"/>";
    objects += "</path>";
    const std::string path_only = objects + "</m>";
    for (int i = 0; i < 10000; ++i)
        objects += "<object id=\"tank\" name=\"t\" active=\"1\"><attribute path=\"p\"/></object>";
    objects += "</m>";

    // A first start makes what every later one shares (the tables, the player's aircraft, the
    // HUD's letters): a mission of the path alone, so that the peak below is the vehicles' own.
    add_archive(path_only, false);
    start();
    mode.end();

    const std::string archive = add_archive(objects, false);
    test_support::alloc_meter meter;
    start();
    const uint64_t peak = meter.peak();

    ASSERT_EQ(mode.objects.size(), 10000u) << log.text();
    const auto first = std::dynamic_pointer_cast<game::unit_vehicle>(mode.objects.front().unit);
    const auto last = std::dynamic_pointer_cast<game::unit_vehicle>(mode.objects.back().unit);
    ASSERT_TRUE(first && last);
    ASSERT_EQ(last->path.size(), 1500u);
    EXPECT_EQ(&first->path.front(), &last->path.front());
    EXPECT_EQ(&first->path.front(), &mode.paths["p"].points.front());
    // The type's weapons and the model shown are read once: every vehicle shares them.
    ASSERT_EQ(last->weapons.size(), first->weapons.size());
    for (size_t w = 0; w < first->weapons.size(); ++w)
        EXPECT_EQ(last->weapons[w].model, first->weapons[w].model);
    ASSERT_FALSE(first->render->model.meshes.empty());
    EXPECT_EQ(last->render->model.meshes.size(), first->render->model.meshes.size());
    // Within the stored text's own limit (the provider's copy of the archive on top); copied
    // per vehicle, the points alone would take 10000 x 1500 x 12 bytes.
    EXPECT_LE(peak, load_budget::default_factor * archive.size() + load_budget::allowance + archive.size()) << peak;
    EXPECT_FALSE(log.contains("the load reached")) << log.text();

    // A vehicle that reaches its destination moves on along the shared points; on a loop the
    // point reached comes again last.
    game::vehicle_path path = last->path;
    path.pop_front();
    EXPECT_EQ(path.size(), 1500u);
    EXPECT_FLOAT_EQ(path.front().x, 1);
    for (int i = 1; i < 1500; ++i)
        path.pop_front();
    EXPECT_FLOAT_EQ(path.front().x, 0);
    game::vehicle_path line(mode.paths["p"].points, false);
    for (int i = 0; i < 1499; ++i)
        line.pop_front();
    ASSERT_EQ(line.size(), 1u);
    EXPECT_FLOAT_EQ(line.front().x, 1499);
    line.pop_front();
    EXPECT_TRUE(line.empty());
}

TEST_F(hostile_missions, a_layout_past_the_limit_leaves_an_empty_mission)
{
    struct hostile {
        const char *what;
        std::string objects;
    };
    std::string zones = "<m><player/>";
    while (zones.size() < (size_t(8) << 20))
        zones += "<zone/>";
    zones += "</m>";
    std::string units = "<m><player/>";
    for (int i = 0; i < 30000; ++i)
        units += "<object id=\"tank\" name=\"t\" active=\"1\"/>";
    units += "</m>";
    const hostile cases[] = {
        // The text alone passes the limit of its deflated bytes.
        {"8 MB of zones deflated 1000 to 1", zones},
        // The text fits; the units built from it do not.
        {"30000 units deflated", units},
    };
    for (const hostile &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        mode.end();
        const size_t planes = world->planes.size(), units_held = world->units.size();
        const std::string archive = add_archive(c.objects, true);
        test_support::alloc_meter meter;
        start();
        // The limit grows by the served files the units' models read; the line gives it.
        const std::string said = "missions/hostile.zip: the load reached its limit of ";
        const size_t at = log.text().find(said);
        ASSERT_NE(at, std::string::npos) << log.text();
        const uint64_t limit = std::stoull(log.text().substr(at + said.size()));
        EXPECT_GE(limit, load_budget::default_factor * archive.size() / 2 + load_budget::allowance);
        // The provider's copy of the archive comes on top, and what unwinding the load takes.
        EXPECT_LE(meter.peak(), limit + archive.size() + 4096);
        EXPECT_TRUE(log.contains("mission: no usable objects.xml in missions/hostile.zip")) << log.text();
        EXPECT_TRUE(mode.objects.empty());
        EXPECT_TRUE(mode.zones.empty());
        EXPECT_FALSE(mode.player);
        EXPECT_EQ(world->planes.size(), planes);
        EXPECT_EQ(world->units.size(), units_held);
    }
}

// The zones' HUD marks are built from the archive after the start's load: they are a load of
// the archive's bytes as well. Past its limit no mark is shown; the zones stay.
TEST_F(hostile_missions, zone_marks_past_the_archive_limit_are_not_shown)
{
    const auto zones = [](int count) {
        std::string text = "<m><player/>";
        for (int i = 0; i < count; ++i)
            text += "<zone active=\"1\" radius=\"100\"><attribute display=\"cylinder\"/></zone>";
        return text + "<zone active=\"1\"><attribute display=\"point\"/></zone></m>";
    };
    // A few marks fit; 1100 meshes from a 1 KB archive do not.
    add_archive(zones(3), true);
    start();
    ASSERT_EQ(mode.zones.size(), 4u);
    EXPECT_EQ(hud->zones.size(), 4u);
    EXPECT_FALSE(log.contains("the load reached")) << log.text();

    mode.end();
    log.clear();
    const std::string archive = add_archive(zones(1100), true);
    ASSERT_LT(archive.size(), 2000u);
    start();
    EXPECT_EQ(mode.zones.size(), 1101u);
    EXPECT_TRUE(hud->zones.empty());
    EXPECT_TRUE(log.contains("missions/hostile.zip: the load reached its limit of " +
                             std::to_string(load_budget::default_factor * archive.size() + load_budget::allowance) +
                             " bytes"))
        << log.text();
}

} // namespace

} // namespace world_test
