/*
 * Feeds XML text to the loaders of difficulty levels, objects and aircraft, and checks the tables
 * they return. Each helper puts the text into an in-memory provider, makes that provider current,
 * loads the table and clears the provider again. The provider is shared global state, so only one
 * can be current at a time, while the returned tables are examined after it is gone. The cases
 * concentrate on defaults, repeated elements, malformed numbers and lookups that find nothing.
 */
#include "game/data_tables.h"

#include "tests/support/capture_log.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <climits>

using game::aircraft_desc;
using game::aircraft_table;
using game::object_entry;

namespace {

// Makes one in-memory file current for the life of the object.
class one_file {
public:
    one_file(const char *name, const std::string &text)
    {
        provider.add(name, text);
        // The global setting keeps a pointer to this object's own member, so the object has to
        // stay in place while the file is in use.
        zuk_resources::set_resources_provider(&provider);
    }
    // Clears the provider and does not restore an earlier one, so two of these objects must not be
    // nested.
    ~one_file() { zuk_resources::set_resources_provider(nullptr); }

private:
    test_support::memory_provider provider;
};

std::vector<game::difficulty> difficulties(const std::string &text)
{
    one_file file("difficulty.xml", text);
    // The result is built before file is destroyed, so the provider is still current during the
    // load.
    return game::load_difficulties("difficulty.xml");
}

std::vector<object_entry> objects(const std::string &text)
{
    one_file file("objects.xml", text);
    return game::load_objects_info("objects.xml");
}

aircraft_table aircraft(const std::string &text)
{
    one_file file("aircrafts.xml", text);
    return game::load_aircraft_table("aircrafts.xml");
}

} // namespace

TEST(data_tables, difficulty_levels_in_file_order_with_their_defaults)
{
    const auto levels = difficulties(R"(<?xml version="1.0"?>
<difficulty>
  <easy name="Easy" ammo_ammount="2" dmg_take="0.5" dmg_inflict="1.5"/>
  <!-- a comment is no level -->
  <hard name="Hard" ammo_ammount="1" dmg_take="1" dmg_inflict="1"/>
  <bare/>
  <odd ammo_ammount="inf" dmg_take="nan" dmg_inflict="abc"/>
</difficulty>)");
    // The comment is skipped and the other four children count, each taking its id from the
    // element name. ASSERT stops the test here if the indexing below would run past the end.
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels[0].id, "easy");
    EXPECT_EQ(levels[0].name, "Easy");
    EXPECT_FLOAT_EQ(levels[0].ammo_factor, 2);
    EXPECT_FLOAT_EQ(levels[0].dmg_take, 0.5f);
    EXPECT_FLOAT_EQ(levels[0].dmg_inflict, 1.5f);
    EXPECT_EQ(levels[1].id, "hard");
    // Missing: ammunition as written in the aircraft table, and no damage either way.
    EXPECT_EQ(levels[2].id, "bare");
    EXPECT_EQ(levels[2].name, "");
    EXPECT_EQ(levels[2].ammo_factor, 1);
    EXPECT_EQ(levels[2].dmg_take, 0);
    EXPECT_EQ(levels[2].dmg_inflict, 0);
    // Numbers that are not finite, or no numbers, count as missing.
    EXPECT_EQ(levels[3].ammo_factor, 1);
    EXPECT_EQ(levels[3].dmg_take, 0);
    EXPECT_EQ(levels[3].dmg_inflict, 0);
}

TEST(data_tables, unreadable_files_give_empty_tables)
{
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"not xml", "<difficulty><easy"},
        {"another root", "<levels><easy/></levels>"},
        {"empty", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test_support::capture_log log;
        EXPECT_TRUE(difficulties(c.text).empty());
        // The text with another root gives no objects because it holds no groups. The root name
        // does not decide it here, since the speeds test below loads objects from a root called
        // any.
        EXPECT_TRUE(objects(c.text).empty());
        EXPECT_TRUE(aircraft(c.text).descs.empty());
    }
    test_support::memory_provider nothing;
    zuk_resources::set_resources_provider(&nothing);
    // A provider without files stands for a missing file, which also has to give an empty table.
    EXPECT_TRUE(game::load_difficulties("difficulty.xml").empty());
    EXPECT_TRUE(game::load_aircraft_table("aircrafts.xml").roles.empty());
    // Must run before nothing goes out of scope, or the global pointer would dangle.
    zuk_resources::set_resources_provider(nullptr);
}

TEST(data_tables, object_types_and_objects)
{
    // The first group uses the type tank before it is declared, so types must be resolved
    // independently of their place in the file. The five objects come out in file order: t1, t2,
    // s1, u1, u2.
    const auto list = objects(R"(<objects>
  <group name="vehicles">
    <object id="t1" name="Tank &#xE9;" type="tank" model="tank01" y="1.5" dy="-2"/>
    <object id="t2" type="tank" hp="999"/>
  </group>
  <type id="tank" hp="300" hit_radius="6" target_radius="20" formation_radius="50" ai="air_to_ground">
    <speed min="10" cruise="36" max="100" accel="18" decel="36"/>
    <turn speed="30" roll="5"/>
    <height min="-1" max="2"/>
    <weapon id="SAM" model="sam01"/>
  </type>
  <type id="tank" hp="400">
    <weapon id="GUN" model="gun01"/>
  </type>
  <type id="still" hp="0x10"/>
  <group name="static">
    <object id="s1" type="still"/>
    <object id="u1" type="undeclared" hp="25"/>
    <object id="u2" type="undeclared"/>
  </group>
</objects>)");
    ASSERT_EQ(list.size(), 5u);

    const object_entry &t1 = list[0];
    EXPECT_EQ(t1.id, "t1");
    // The character reference is decoded and the name is widened, so &#xE9; becomes one wide
    // character.
    EXPECT_EQ(t1.name, L"Tank \u00e9");
    EXPECT_EQ(t1.type, "tank");
    EXPECT_EQ(t1.group, "vehicles");
    EXPECT_EQ(t1.model, "tank01");
    EXPECT_FLOAT_EQ(t1.y, 1.5f);
    EXPECT_FLOAT_EQ(t1.dy, -2);
    // A repeated type id reads its attributes again and appends its weapons; children it
    // lacks read as zero.
    EXPECT_EQ(t1.info.hp, 400);
    EXPECT_EQ(t1.info.ai, "");
    // The second tank declaration has no target_radius, so the value falls back to the default 15
    // and the earlier 20 is lost. In the same way ai becomes empty.
    EXPECT_EQ(t1.info.target_radius, 15);
    EXPECT_EQ(t1.info.speed.max, 0);
    EXPECT_EQ(t1.info.weapons.get(), (std::vector<std::pair<std::string, std::string>>{{"SAM", "sam01"}, {"GUN", "gun01"}}));
    // The object's own hp of 999 overrides the 400 of its type.
    EXPECT_EQ(list[1].info.hp, 999);

    EXPECT_EQ(list[2].group, "static");
    // The type gives hp as 0x10, which is read as hexadecimal.
    EXPECT_EQ(list[2].info.hp, 16);
    // An undeclared type: the object's own hit points or 0, the default radii.
    EXPECT_EQ(list[3].info.hp, 25);
    EXPECT_EQ(list[4].info.hp, 0);
    EXPECT_EQ(list[4].info.target_radius, 15);
    EXPECT_EQ(list[4].info.formation_radius, 100);
    EXPECT_EQ(list[4].name, L"");
}

TEST(data_tables, type_speeds_are_turned_into_metres_per_second)
{
    const auto list = objects(R"(<any>
  <type id="car" hit_radius="6" target_radius="20" formation_radius="50" ai="air_to_air">
    <speed min="10" cruise="36" max="100" accel="18" decel="-36"/>
    <turn speed="30" roll="5"/>
    <height min="-1" max="2"/>
  </type>
  <group><object type="car"/></group>
</any>)");
    ASSERT_EQ(list.size(), 1u);
    const game::object_info &info = list[0].info;
    // 0.2777778 is 1 / 3.6, so a cruise speed of 36 becomes about 10. The comparison is exact, so
    // a loader that divided by 3.6 could differ in the last bit and fail.
    EXPECT_EQ(info.speed.max, 100.0f * 0.2777778f);
    EXPECT_EQ(info.speed.min, 10.0f * 0.2777778f);
    EXPECT_EQ(info.speed.cruise, 36.0f * 0.2777778f);
    EXPECT_EQ(info.speed.accel, 18.0f * 0.2777778f);
    // The sign survives the conversion, so -36 becomes about -10.
    EXPECT_EQ(info.speed.decel, -36.0f * 0.2777778f);
    // Turn and height values are taken as written, without the speed factor.
    EXPECT_EQ(info.turn.speed, 30);
    EXPECT_EQ(info.turn.roll, 5);
    EXPECT_EQ(info.height.min, -1);
    EXPECT_EQ(info.height.max, 2);
    EXPECT_EQ(info.hit_radius, 6);
    EXPECT_EQ(info.target_radius, 20);
    EXPECT_EQ(info.formation_radius, 50);
    EXPECT_EQ(info.ai, "air_to_air");
    // The group has no name attribute, which gives an empty string and does not drop its object.
    EXPECT_EQ(list[0].group, "");
}

TEST(data_tables, aircraft_descriptions_and_roles)
{
    const aircraft_table table = aircraft(R"(<aircrafts>
  <aircraft id="f1" role="fighter" name="Falcon Mk 2">
    <engine radius="1"/>
    <msl id="_MISSILE" model="m1" count="4" external="yes"/>
    <msl id="_MISSILE" model="m2" count="0x20" external="no"/>
    <spc id="QAAM" model="q1" count="2" external="1"/>
    <spc id="UGB" model="b1" count="6" external="0"/>
  </aircraft>
  <aircraft id="a1" role="attacker" name="Hammer" short_name="HMR"/>
  <aircraft id="f2" role="fighter" name="Kite"/>
  <aircraft id="x1" name="Nobody"/>
  <aircraft id="h1" role="bomber" name=" Lead"/>
  <aircraft id="w1" name="Big &#xC9;agle" external="T"/>
</aircrafts>)");
    // Five of the six...
    EXPECT_EQ(table.roles.size(), 3u);
    EXPECT_EQ(table.get_ids("fighter"), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(table.get_ids("attacker"), (std::vector<std::string>{"a1"}));
    EXPECT_TRUE(table.get_ids("multirole").empty());
    EXPECT_EQ(table.roles.size(), 3u) << "asking for a role creates nothing";
    // Roles keep the order in which the file first mentions them.
    EXPECT_EQ(table.roles[0].first, "fighter");
    EXPECT_EQ(table.roles[2].first, "bomber");

    const aircraft_desc *f1 = table.find("f1");
    // Stops the test on a null result, since the lines below dereference the pointer.
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1->name, L"Falcon Mk 2");
    // Without a short_name attribute the name is cut at its first space. Thus "Falcon Mk 2" gives
    // "Falcon", "Kite" has no space and stays whole, and " Lead" starts with one and gives an
    // empty string.
    EXPECT_EQ(f1->short_name, L"Falcon");
    EXPECT_EQ(f1->role, "fighter");
    // The later "msl" wins.
    EXPECT_EQ(f1->missile.model, "m2");
    // The count 0x20 is hexadecimal, 32 in decimal.
    EXPECT_EQ(f1->missile.count, 32);
    EXPECT_FALSE(f1->missile.external);
    // Unlike msl, repeated spc elements are all kept, in file order.
    ASSERT_EQ(f1->specials.size(), 2u);
    EXPECT_EQ(f1->specials[0].id, "QAAM");
    EXPECT_EQ(f1->specials[0].count, 2);
    EXPECT_TRUE(f1->specials[0].external);
    EXPECT_EQ(f1->specials[1].id, "UGB");
    EXPECT_FALSE(f1->specials[1].external);

    // An explicit short_name takes precedence over the one derived from "Hammer".
    EXPECT_EQ(table.find("a1")->short_name, L"HMR");
    EXPECT_EQ(table.find("f2")->short_name, L"Kite");
    // An aircraft without a role is still found by id, though it appears in no role list.
    EXPECT_EQ(table.find("x1")->role, "");
    EXPECT_EQ(table.find("h1")->short_name, L"");
    EXPECT_EQ(table.find("w1")->name, L"Big \u00c9agle");
    EXPECT_EQ(table.find("w1")->short_name, L"Big");
    // With no msl element the missile count stays 0.
    EXPECT_EQ(table.find("w1")->missile.count, 0);

    EXPECT_EQ(table.find(nullptr), nullptr);
    // Ids match only as a whole and with the same case, so neither F1 nor the prefix f finds f1.
    EXPECT_EQ(table.find("F1"), nullptr);
    EXPECT_EQ(table.find("f"), nullptr);
}

TEST(data_tables, weapon_attribute_forms)
{
    // The true forms listed here start with 1, t, T or y, and the remaining ones, the empty text
    // included, read as false. Counts accept a sign, a leading space and a 0x prefix, and stop at
    // the first character that does not fit, so "7x" gives 7. Text without digits gives 0, and
    // 99999999999 is clamped to INT_MAX.
    const struct {
        const char *external;
        const char *count;
        bool external_read;
        int count_read;
    } cases[] = {
        {"yes", "1", true, 1},       {"no", "-2", false, -2},  {"1", "0x7fffffff", true, INT_MAX},
        {"0", "99999999999", false, INT_MAX}, {"True", "7x", true, 7}, {"y", "", true, 0},
        {"t", "abc", true, 0},       {"false", " 3", false, 3}, {"", "0x", false, 0},
    };
    for (const auto &c : cases) {
        // Names the pair of inputs in a failure message, as the checks are the same for each row.
        SCOPED_TRACE(std::string(c.external) + " / " + c.count);
        const aircraft_table table = aircraft(std::string("<aircrafts><aircraft id='a'><spc external='") +
                                              c.external + "' count='" + c.count + "'/></aircraft></aircrafts>");
        // One spc element must give one entry even if its attributes are empty or malformed.
        ASSERT_EQ(table.find("a")->specials.size(), 1u);
        EXPECT_EQ(table.find("a")->specials[0].external, c.external_read);
        EXPECT_EQ(table.find("a")->specials[0].count, c.count_read);
    }
}
