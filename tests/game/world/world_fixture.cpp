/*
 * Builds a working game world for each test and takes it apart again. SetUp starts the served
 * textures and the loopback sound device, writes the three XML tables below into the served folder
 * through edit_layout, fixes the difficulty and only then makes the render world, the hud, the
 * sound world and the game world. The game world gets plain pointers to the other three, which is
 * why TearDown destroys it first. Configuration is shared by the whole process and lives in a
 * temporary folder that is set before main.
 */
#include "tests/game/world/world_fixture.h"

#include "config/storage.h"
#include "sound/openal_context.h"

#include <cstdlib>
#include <cstring>

namespace world_test {

namespace {

// Before main: the configuration lives in a temporary APPDATA; the folder outlives the
// store, which is created later and therefore saved and destroyed first at exit.
struct test_process {
    test_support::temp_dir appdata;
    // The last argument replaces an APPDATA that is already set, so the tests do not touch the
    // user's own configuration.
    test_process() { setenv("APPDATA", appdata.path().c_str(), 1); }
};
test_process process;

} // namespace

// The text starts right after the opening parenthesis because an XML declaration has to be the
// very first thing in a document. The odd counts of "kstr" make a halved load show its rounding.
const char *const aircrafts_xml = R"(<?xml version="1.0" encoding="utf-8"?>
<aircrafts>
  <aircraft id="kstr" role="fighter" name="Kestrel Red" short_name="KR">
    <msl id="_MISSILE" model="aim7" count="3" external="true"/>
    <spc id="UGB" model="mk82" count="5" external="true"/>
  </aircraft>
  <aircraft id="ksts" role="bomber" name="Kestrel Blue" short_name="KB">
    <msl id="_MISSILE" model="aim7" count="4" external="true"/>
  </aircraft>
</aircrafts>
)";

const char *const difficulty_xml = R"(<?xml version="1.0" encoding="utf-8"?>
<difficulty>
  <first name="First" ammo_ammount="0.5" dmg_take="1" dmg_inflict="1"/>
  <last name="Last" ammo_ammount="1" dmg_take="1" dmg_inflict="1"/>
</difficulty>
)";

// One weapon of the tank names a model that does not exist, to exercise the missing case, and the
// tower's type has 0 hit points, which makes it mere scenery.
const char *const objects_xml = R"(<?xml version="1.0" encoding="utf-8"?>
<objects>
  <type id="tank" hp="300" hit_radius="8" ai="air_to_air">
    <speed min="0" cruise="30" max="50" accel="10" decel="20"/>
    <weapon id="SAAM" model="aim120d"/>
    <weapon id="_MISSILE" model="no_such_model"/>
  </type>
  <type id="building" hp="800" hit_radius="20"/>
  <type id="scenery" hp="0" hit_radius="0"/>
  <group name="all">
    <object id="tank" name="Tank" type="tank" model="c_tank" dy="2"/>
    <object id="hangar" name="Hangar" type="building" model="s_hangar"/>
    <object id="tower" name="Tower" type="scenery" model="o_tower"/>
  </group>
</objects>
)";

// The space is part of the comparison, so a longer word that merely begins with `word` does not
// match. A message shorter than that compares unequal.
std::vector<std::string> messages(const game::network_interface &net, const std::string &word)
{
    std::vector<std::string> found;
    for (const std::string &m : net.messages_to_send)
        if (m.compare(0, word.size() + 1, word + " ") == 0)
            found.push_back(m);
    return found;
}

void served_world::SetUp()
{
    served_textures_test::SetUp();
    // A fatal assertion in the base only leaves the base's own function, so it has to be checked
    // for here.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(sound::use_loopback_device(44100));
    std::string why_not;
    const bool opened = served.open(&why_not, [this](fixtures::served_game_layout &layout) { edit_layout(layout); });
    ASSERT_TRUE(opened) << why_not;
    config::insert_default("difficulty", "last", false);
    // Set for every test, since the value stays in the process and some tests change it.
    config::set_var("difficulty", "last");
    render_world = std::make_unique<renderer::world>();
    hud = std::make_unique<gui::hud>();
    sound_world = std::make_unique<sound::world>();
    world = std::make_unique<game::world>(render_world.get(), sound_world.get(), hud.get());
}

void served_world::edit_layout(fixtures::served_game_layout &layout)
{
    fixtures::put_program_file(layout, "aircrafts.xml", aircrafts_xml);
    fixtures::put_program_file(layout, "difficulty.xml", difficulty_xml);
    fixtures::put_program_file(layout, "objects.xml", objects_xml);
}

void served_world::TearDown()
{
    world.reset();
    sound_world.reset();
    hud.reset();
    render_world.reset();
    fhm_mesh::get_invalid_mesh();
    served_textures_test::TearDown();
}

std::shared_ptr<game::plane> served_world::bare_plane(const zuk_math::vec3 &pos, int hp, float radius)
{
    auto p = std::make_shared<game::plane>();
    p->phys = world->phys_world.add_plane("none", true);
    p->phys->pos = pos;
    // Both values are set, so a respawn returns to `hp`; 0 makes a plane that is dead from the
    // start.
    p->hp = p->max_hp = hp;
    p->hit_radius = radius;
    world->planes.push_back(p);
    return p;
}

} // namespace world_test
