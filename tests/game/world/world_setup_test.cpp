// Making the world's planes and units from the tables, the difficulty, the location and the
// accessors.

#include "tests/game/world/world_fixture.h"

#include "config/storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace world_test {

namespace {

class world_setup : public served_world {};

// A plane made from the tables and the parameter files, with the difficulty at "last", so the load
// is the full 3 and 5. The pilot's name comes back in ordinary case: "MAVERICK" becomes
// "Maverick".
TEST_F(world_setup, a_described_player_plane)
{
    world->set_location("msks");
    const auto p = world->add_plane("kstr", "MAVERICK", 0, true, nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(world->get_player(), p);
    ASSERT_EQ(world->planes.size(), 1u);
    EXPECT_EQ(p->hp, static_cast<int>(kstr_hp));
    EXPECT_EQ(p->max_hp, static_cast<int>(kstr_hp));
    EXPECT_FLOAT_EQ(p->hit_radius, 3.5f);
    EXPECT_EQ(p->name, L"KR");
    EXPECT_EQ(p->player_name, L"Maverick");
    EXPECT_EQ(p->missile.id, "_MISSILE");
    EXPECT_EQ(p->missiles, 3);
    EXPECT_EQ(p->special.id, "UGB");
    EXPECT_EQ(p->specials, 5);
    EXPECT_FALSE(p->special_in_bay);
    EXPECT_FALSE(p->net);
    EXPECT_TRUE(p->first_frame);
    // Reset: along the nose at the cruise speed.
    EXPECT_NEAR(p->get_vel().z, cruise_kmh / 3.6f, 0.01f);
    ASSERT_FALSE(p->render.empty());
    EXPECT_FALSE(p->render->dead);
    // The gun leaves from "clv1".
    EXPECT_NEAR(p->phys->collision_point.z, 2.0f, 1e-5f);
    EXPECT_NEAR(p->phys->collision_point.x, 0.0f, 1e-5f);
    // Nothing but the world's list and this test holds the plane (its own reference is
    // weak), so the world's sweep can tell when its mode let go.
    EXPECT_EQ(p.use_count(), 2);
    EXPECT_EQ(p->shared_from_this(), p);
}

// A known id takes its values from the files and the tables, an unknown one falls back to the
// default hit points, a hit radius of 6 and no missiles. Only names written wholly in capitals
// change: "ICE" becomes "Ice", while "maverick" stays as it is. A null pilot gives an empty name.
TEST_F(world_setup, planes_by_aircraft_id)
{
    struct expected {
        const char *id;
        const char *pilot;
        int hp;
        float radius;
        const wchar_t *name;
        const wchar_t *pilot_name;
        int missiles;
        bool hp_logged;
    };
    const expected cases[] = {
        {"kstr", "maverick", static_cast<int>(kstr_hp), 3.5f, L"KR", L"maverick", 3, false},
        {"kstr", "", static_cast<int>(kstr_hp), 3.5f, L"KR", L"", 3, false},
        {"ksts", nullptr, static_cast<int>(ksts_hp), 3.5f, L"KB", L"", 4, false},
        // Well formed but unknown: it flies without a description.
        {"bxyz", "ICE", game::default_plane_hp, 6.0f, L"", L"Ice", 0, true},
    };
    world->set_location("msks");
    for (const expected &c : cases) {
        SCOPED_TRACE(c.id);
        // Emptied for each case, so a line about hit points can only come from the plane made
        // next.
        log.clear();
        const auto p = world->add_plane(c.id, c.pilot, 0, false, nullptr);
        ASSERT_TRUE(p);
        // Without a model (an unknown id) there is no gun bone: the gun sits at the centre.
        if (p->render->model.meshes.empty()) {
            EXPECT_FLOAT_EQ(p->phys->collision_point.length(), 0.0f);
        }
        EXPECT_EQ(p->hp, c.hp);
        EXPECT_FLOAT_EQ(p->hit_radius, c.radius);
        EXPECT_EQ(p->name, c.name);
        EXPECT_EQ(p->player_name, c.pilot_name);
        EXPECT_EQ(p->missiles, c.missiles);
        EXPECT_EQ(log.contains("hit points"), c.hp_logged) << log.text();
    }
    // All four were added with the player flag off, so none of them may have become the player.
    EXPECT_FALSE(world->get_player());
}

// The fraction is cut off: 150.9 gives 150. Anything below 1, including 0.99, which would become 0
// and a dead plane, takes the default, as do values that are not finite. Larger ones stop at the
// maximum. 1e30 is finite but does not fit an int, so the limit has to be applied before the
// conversion.
TEST(plane_hit_points, from_the_parameter_value)
{
    struct expected {
        float value;
        int hp;
    };
    const expected cases[] = {
        {150.9f, 150}, {1.0f, 1}, {0.99f, game::default_plane_hp}, {0.0f, game::default_plane_hp},
        {-5.0f, game::default_plane_hp}, {NAN, game::default_plane_hp}, {INFINITY, game::default_plane_hp},
        {9000.0f, 9000}, {9001.0f, game::max_plane_hp}, {1e30f, game::max_plane_hp},
    };
    test_support::capture_log log;
    for (const expected &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(game::plane_hp_from_param(c.value, "x"), c.hp);
    }
}

// An id with a slash, a backslash or a double dot is refused, as is an empty one or one that is
// too long. Each refusal is logged and returns nothing.
TEST_F(world_setup, malformed_aircraft_ids_make_nothing)
{
    // The limit itself is still allowed, so the two strings differ by a single character on either
    // side of it.
    const std::string longest(game::max_name_length, 'k');
    const std::string too_long(game::max_name_length + 1, 'k');
    const char *refused[] = {"", "../kstr", "p/kstr", "p\\kstr", "kstr..", too_long.c_str()};
    for (const char *id : refused) {
        SCOPED_TRACE(id);
        log.clear();
        EXPECT_FALSE(world->add_plane(id, "x", 0, true, nullptr));
        EXPECT_TRUE(log.contains("refused")) << log.text();
    }
    // Null is tested apart from the loop, which needs a string for its trace.
    EXPECT_FALSE(world->add_plane(nullptr, "x", 0, true, nullptr));
    EXPECT_TRUE(world->planes.empty());
    // The refused calls asked for a player plane, so this shows that a refusal leaves the world's
    // player alone too.
    EXPECT_FALSE(world->get_player());
    // No aircraft has this name, but it is well formed, so a plane is made all the same.
    EXPECT_TRUE(world->add_plane(longest.c_str(), nullptr, 0, false, nullptr));
}

// The same aircraft is made offline and online under a factor of 0.5. Offline the load is cut and
// the fraction dropped, so 5 bombs become 2; with a network attached the full load is kept
// although the difficulty has not changed.
TEST_F(world_setup, ammunition_scales_offline_only)
{
    // Has to come before set_location, which is what brings the configured level into the world.
    config::set_var("difficulty", "first");  // ammo factor 0.5
    world->set_location("msks");
    ASSERT_EQ(world->difficulty.id, "first");
    const auto offline = world->add_plane("kstr", nullptr, 0, false, nullptr);
    EXPECT_EQ(offline->missiles, 1);  // 1.5 truncated
    EXPECT_EQ(offline->specials, 2);

    game::network_interface net;
    world->net = &net;
    const auto online = world->add_plane("kstr", "Goose", 1, false, nullptr);
    EXPECT_EQ(online->missiles, 3);
    EXPECT_EQ(online->specials, 5);
    // A local record, announced once.
    ASSERT_TRUE(online->net);
    EXPECT_TRUE(online->net->local);
    // Making the plane queued its record for the other peers. The count is checked again below,
    // after the remote plane, to show that this one is not announced a second time.
    ASSERT_EQ(net.planes.to_send.size(), 1u);
    EXPECT_EQ(net.planes.to_send[0].name, "kstr");
    EXPECT_EQ(net.planes.to_send[0].player_name, "Goose");
    EXPECT_EQ(net.planes.to_send[0].colour, 1);

    // A remote plane keeps the record it came with; the physics does not step it.
    auto record = net.add_plane({1, 7, "ksts", "", 0});
    const auto remote = world->add_plane("ksts", nullptr, 0, false, record);
    EXPECT_EQ(remote->net, record);
    EXPECT_TRUE(remote->is_remote());
    EXPECT_EQ(net.planes.to_send.size(), 1u);
    // The remote plane does have a physics body, but it must not be in the list that the physics
    // steps.
    for (const auto &stepped : world->phys_world.planes)
        EXPECT_NE(stepped, remote->phys);
}

// The id is compared exactly: "First" is the displayed name of that level, not its id, so it does
// not match. An empty or unknown value ends at "last" as well.
TEST_F(world_setup, difficulty_by_configured_id)
{
    struct expected {
        const char *configured;
        const char *level;
    };
    const expected cases[] = {{"first", "first"}, {"last", "last"}, {"First", "last"}, {"", "last"}, {"nope", "last"}};
    for (const expected &c : cases) {
        SCOPED_TRACE(c.configured);
        config::set_var("difficulty", c.configured);
        // A changed setting does not reach the world by itself; this call reads it again.
        world->set_difficulty();
        EXPECT_EQ(world->difficulty.id, c.level);
    }
}

// Setting the same location twice must keep the sound banks as they are but throw away the
// missiles and bombs still in flight.
TEST_F(world_setup, location_loads_the_banks_once_and_drops_weapons)
{
    world->set_location("msks");
    EXPECT_TRUE(world->sound_game.has("MISL_HIT"));
    EXPECT_TRUE(world->sound_game_common.has("HUD_MSL_ALERT"));
    EXPECT_TRUE(world->sound_common.has("MISSION_CLEAR"));
    EXPECT_EQ(render_world->location_name, "msks");
    // The ground lies between the synthetic land's bounds.
    const float ground = world->get_height(100, 100, false);
    EXPECT_GE(ground, fixtures::synthetic_served::land_min_height - 1);
    EXPECT_LE(ground, fixtures::synthetic_served::land_max_height + 1);

    // The marker exists only in memory. Reading the bank again would replace the cues and lose it,
    // so finding it afterwards proves that the bank was kept.
    world->sound_game.cues.push_back({sound::cue_name(std::make_shared<const std::string>("marker")), {}});
    world->missiles.push_back(std::make_shared<game::missile>());
    world->bombs.push_back(std::make_shared<game::bomb>());
    world->set_location("msks");
    EXPECT_TRUE(world->sound_game.has("marker")) << "loaded again";
    EXPECT_TRUE(world->missiles.empty());
    EXPECT_TRUE(world->bombs.empty());
}

// The type in the table decides the class: one with speed and weapons becomes a vehicle, one with
// hit points a unit_object, and one with 0 hit points neither, which cannot be targeted whatever
// flags are asked for.
TEST_F(world_setup, units_by_object_id)
{
    world->set_location("msks");
    const auto tank = world->add_unit("tank");
    ASSERT_TRUE(tank);
    const auto vehicle = std::dynamic_pointer_cast<game::unit_vehicle>(tank);
    ASSERT_TRUE(vehicle);
    EXPECT_EQ(vehicle->kind, 1);
    // Its weapons in type order, with their parameters and models; a missing model leaves
    // the weapon without one.
    ASSERT_EQ(vehicle->weapons.size(), 2u);
    EXPECT_EQ(vehicle->weapons[0].info.id, "SAAM");
    // The first value belongs to the weapon's description, the one below it is the running
    // counter. It starts at 0, so the weapon is not waiting when the unit appears.
    EXPECT_EQ(vehicle->weapons[0].info.reload, 6000);
    EXPECT_EQ(vehicle->weapons[0].reload, 0);
    // Both pointers are set, even for the missing model; that one just points to a model without
    // meshes, so it can be used without a null check.
    ASSERT_TRUE(vehicle->weapons[0].model && vehicle->weapons[1].model);
    EXPECT_FALSE(vehicle->weapons[0].model->meshes.empty());
    EXPECT_EQ(vehicle->weapons[1].info.id, "_MISSILE");
    EXPECT_TRUE(vehicle->weapons[1].model->meshes.empty());
    EXPECT_EQ(tank->hp, 300);
    EXPECT_EQ(tank->get_name(), L"Tank");
    EXPECT_FLOAT_EQ(tank->model_offset.y, 2.0f);
    ASSERT_FALSE(tank->render.empty());
    tank->set_pos({10, 20, 30});
    // The offset dy="2" raises only what is drawn: 20 + 2 = 22. The unit's own position stays at
    // 20.
    EXPECT_FLOAT_EQ(tank->render->model.position.y, 22.0f);
    EXPECT_FLOAT_EQ(tank->get_pos().y, 20.0f);

    const auto hangar = world->add_unit("hangar");
    ASSERT_TRUE(hangar);
    EXPECT_TRUE(std::dynamic_pointer_cast<game::unit_object>(hangar));
    EXPECT_EQ(hangar->hp, 800);
    const auto tower = world->add_unit("tower");
    ASSERT_TRUE(tower);
    EXPECT_FALSE(std::dynamic_pointer_cast<game::unit_object>(tower));
    EXPECT_FALSE(std::dynamic_pointer_cast<game::unit_vehicle>(tower));
    EXPECT_FALSE(tower->is_targetable(true, true));

    // The start of a known id is not enough; the whole of it has to match. Neither this call nor
    // the null one adds a unit, so the count stays at 3.
    EXPECT_FALSE(world->add_unit("tan"));
    EXPECT_FALSE(world->add_unit(nullptr));
    EXPECT_EQ(world->units.size(), 3u);

    // A second tank shares its weapons' models and shows a copy of the same meshes, placed on
    // its own: nothing is read again.
    const size_t models_read = render_world->models.size();
    const auto second = std::dynamic_pointer_cast<game::unit_vehicle>(world->add_unit("tank"));
    ASSERT_TRUE(second);
    EXPECT_EQ(render_world->models.size(), models_read);
    EXPECT_EQ(second->weapons[0].model, vehicle->weapons[0].model);
    EXPECT_EQ(second->weapons[1].model, vehicle->weapons[1].model);
    ASSERT_EQ(second->render->model.meshes.size(), tank->render->model.meshes.size());
    EXPECT_FALSE(second->render->model.meshes.empty());
    // The offset is applied by set_pos. The second tank was never placed, so its model is at 0
    // rather than 2, and it did not follow the first one either.
    EXPECT_FLOAT_EQ(second->render->model.position.y, 0.0f);
    EXPECT_FLOAT_EQ(tank->get_pos().y, 20.0f);

    // A new location may bring files of its own: its models are read again.
    world->set_location("msks");
    EXPECT_EQ(render_world->models.size(), 0u);
    const auto after = std::dynamic_pointer_cast<game::unit_vehicle>(world->add_unit("tank"));
    ASSERT_TRUE(after);
    // The first tank still holds its old model, so the new one cannot happen to get the same
    // address and the comparison is reliable.
    EXPECT_NE(after->weapons[0].model, vehicle->weapons[0].model);
}

// One index runs through the planes first and then the units: 0 and 1 are planes, 2 and 3 units.
// Anything outside gives an empty pointer, not an error.
TEST_F(world_setup, objects_by_index)
{
    const auto a = bare_plane({0, 0, 0});
    const auto b = bare_plane({0, 0, 0});
    world->units.push_back(std::make_shared<game::unit>());
    world->units.push_back(std::make_shared<game::unit>());
    const std::shared_ptr<game::object> expected[] = {nullptr, a, b, world->units[0], world->units[1], nullptr};
    for (int i = -1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        // The loop starts at -1, so the expected entries are shifted by one.
        EXPECT_EQ(world->get_object(i), expected[i + 1]);
    }
    EXPECT_EQ(world->get_plane(1), b);
    EXPECT_FALSE(world->get_plane(2));
    EXPECT_FALSE(world->get_plane(-1));
    EXPECT_EQ(world->get_unit(1), world->units[1]);
    EXPECT_FALSE(world->get_unit(2));
    EXPECT_FALSE(world->get_missile(0));

    EXPECT_EQ(world->find_plane(std::weak_ptr<game::object>(b)), b);
    // The unit is alive and in the world, but it is not a plane, so nothing is found.
    EXPECT_FALSE(world->find_plane(std::weak_ptr<game::object>(world->units[0])));
    std::weak_ptr<game::object> gone;
    {
        auto other = std::make_shared<game::plane>();
        // The plane's only owner ends with this block, which leaves a weak pointer that has
        // expired.
        gone = other;
    }
    EXPECT_FALSE(world->find_plane(gone));
}

// Collisions report physics bodies, and these searches lead back to the game objects. A body that
// was never added, one of another kind and null all find nothing.
TEST_F(world_setup, physics_bodies_find_their_objects)
{
    const auto a = bare_plane({0, 0, 0});
    const auto b = bare_plane({0, 0, 0});
    auto m = std::make_shared<game::missile>();
    m->phys = std::make_shared<phys::missile>();
    world->missiles.push_back(m);
    auto bm = std::make_shared<game::bomb>();
    bm->phys = std::make_shared<phys::bomb>();
    world->bombs.push_back(bm);
    EXPECT_EQ(world->find_plane_by_phys(b->phys.get()), b);
    EXPECT_EQ(world->find_missile_by_phys(m->phys.get()), m);
    EXPECT_EQ(world->find_bomb_by_phys(bm->phys.get()), bm);
    phys::plane stranger;
    EXPECT_FALSE(world->find_plane_by_phys(&stranger));
    EXPECT_FALSE(world->find_plane_by_phys(nullptr));
    EXPECT_FALSE(world->find_missile_by_phys(a->phys.get()));
    EXPECT_FALSE(world->find_bomb_by_phys(nullptr));

    // Strikes come in the list's order, but any order finds its missile, also after the list
    // shrank under the place the last search ended.
    std::vector<std::shared_ptr<game::missile>> more{m};
    for (int i = 0; i < 4; ++i) {
        more.push_back(std::make_shared<game::missile>());
        more.back()->phys = std::make_shared<phys::missile>();
        world->missiles.push_back(more.back());
    }
    // The sequence covers the next place, a skipped one, a step back, the last place twice in a
    // row and a jump back towards the start.
    for (const size_t i : {0u, 1u, 3u, 4u, 2u, 0u, 4u, 4u, 1u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(world->find_missile_by_phys(more[i]->phys.get()), more[i]);
    }
    world->missiles.resize(2);
    EXPECT_EQ(world->find_missile_by_phys(more[1]->phys.get()), more[1]);
    EXPECT_EQ(world->find_missile_by_phys(more[0]->phys.get()), more[0]);
    // The vector still holds the dropped missile, so its body is valid, and a result could only
    // come from a place outside the shortened list.
    EXPECT_FALSE(world->find_missile_by_phys(more[4]->phys.get()));
}

} // namespace

} // namespace world_test
