// The sample mission and campaign as they are installed: the archives the build zipped beside
// the program, read through a folder provider as the game finds them. The mission plays on the
// synthetic served folder with our own tables, to its end; the campaign's menu script runs
// against the menu's functions, here stand-ins that record what it builds.

#include "game/mission.h"
#include "tests/game/world/world_fixture.h"

#include "containers/xml.h"
#include "engine/resources/file_resources_provider.h"
#include "engine/resources/zip_resources_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

zuk_resources::file_resources_provider &program_folder()
{
    static zuk_resources::file_resources_provider folder;
    static const bool set = folder.set_folder(KESTRUNE_ARCHIVE_FOLDER);
    EXPECT_TRUE(set);
    return folder;
}

// The root's "name" of info.xml, as the menu's lists read it; empty when unusable.
std::string listed_name(const char *archive)
{
    zuk_resources::zip_resources_provider zip;
    if (!zip.open_archive(program_folder().access(archive)))
        return {};
    pugi::xml_document document;
    if (!load_xml(zip.access("info.xml"), document))
        return {};
    return document.document_element().attribute("name").value();
}

// The menu's functions as the campaign's script sees them, recording the page.
struct menu_page {
    std::string title;
    std::vector<std::string> events;
    std::vector<std::vector<std::string>> entries;
    std::map<std::string, std::string> vars;
};
menu_page page;

int add_entry(lua_State *state)
{
    std::vector<std::string> entry;
    for (int i = 0; i < lua_gettop(state); ++i)
        entry.push_back(script::get_string(state, i));
    page.entries.push_back(entry);
    return 0;
}

// The campaign's first page as its menu.lua builds it at that stage of the campaign.
menu_page campaign_page(const std::string &stage)
{
    page = {};
    page.vars["kestrel_stage"] = stage;
    zuk_resources::zip_resources_provider zip;
    EXPECT_TRUE(zip.open_archive(program_folder().access("campaigns/kestrel.zip")));
    const std::string text = zuk_resources::read_resource_start(zip, "menu.lua");
    EXPECT_FALSE(text.empty());
    script menu;
    EXPECT_TRUE(menu.load(text)) << menu.error;
    menu.add_callback("set_title", [](lua_State *state) {
        page.title = script::get_string(state, 0);
        return 0;
    });
    menu.add_callback("set_bkg", [](lua_State *) { return 0; });
    menu.add_callback("send_event", [](lua_State *state) {
        page.events.push_back(script::get_string(state, 0));
        return 0;
    });
    menu.add_callback("add_entry", add_entry);
    menu.add_callback("init_var", [](lua_State *state) {
        page.vars.emplace(script::get_string(state, 0), script::get_string(state, 1));
        return 0;
    });
    menu.add_callback("get_var", [](lua_State *state) {
        const std::string value = page.vars[script::get_string(state, 0)];
        lua_pushlstring(state, value.data(), value.size());
        return 1;
    });
    EXPECT_TRUE(menu.call("init")) << menu.error;
    EXPECT_TRUE(menu.call("on_set_screen", {{'s', 0, 0, "main"}})) << menu.error;
    return page;
}

// Whether the page says the campaign is complete.
bool says_complete(const menu_page &p)
{
    return std::any_of(p.entries.begin(), p.entries.end(), [](const std::vector<std::string> &e) {
        return !e.empty() && e[0] == "Campaign complete";
    });
}

// What Range Control says at the waypoint.
const std::wstring depots_ahead = L"Depots dead ahead, missiles lock inside 3 km.";

class sample_mission_test : public world_test::served_world {
protected:
    void SetUp() override
    {
        served_world::SetUp();
        if (HasFatalFailure())
            return;
        mode = std::make_unique<game::mission>(world.get());
        mode->archives = &program_folder();
        // The budgets' clock stands still: the counts below are the script's instructions and
        // its explicit charges, not the program functions' time, which a sanitizer build
        // stretches (the release benchmark measures that).
        mode->script.work_clock = [] { return 0LL; };
    }
    void TearDown() override
    {
        if (mode)
            mode->end();
        mode.reset();
        served_world::TearDown();
    }
    // The program's own tables, as the installed game reads them.
    void edit_layout(fixtures::served_game_layout &) override {}

    // Frames of 20 ms, as many as `ms` takes; the player flies straight and level.
    void fly(int ms)
    {
        game::plane_controls controls;
        controls.throttle = 0.5f;
        for (int t = 0; t < ms; t += 20) {
            mode->update(20, controls);
            busiest_frame = std::max(busiest_frame, mode->script.budget_used());
        }
    }

    std::vector<std::shared_ptr<game::unit>> units_named(const std::string &name)
    {
        std::vector<std::shared_ptr<game::unit>> found;
        for (const game::mission::object &o : mode->objects)
            if (o.name == name)
                found.push_back(o.unit);
        return found;
    }

    std::unique_ptr<game::mission> mode;
    long long busiest_frame = 0; // instructions the script's busiest frame was charged
};

TEST_F(sample_mission_test, the_range_patrol_plays_to_its_end)
{
    EXPECT_EQ(listed_name("missions/patrol.zip"), "Range patrol");
    // The script reports its faults on standard output.
    testing::internal::CaptureStdout();
    mode->start("f22a", 0, "missions/patrol.zip");
    // An honest mission stays far inside its budgets.
    EXPECT_LT(mode->script.budget_used(), mode->start_budget.instructions / 100);
    fly(1000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(mode->player);
    EXPECT_TRUE(mode->script.state);
    EXPECT_EQ(mode->objects.size(), 5u);
    // Only the range's depots are up at first; the waypoint opens after the briefing.
    EXPECT_EQ(hud->radio_speaker, L"Range Control");
    ASSERT_EQ(hud->texts.size(), 1u);
    EXPECT_EQ(hud->texts[0].text.rfind(L"Time left: 9:5", 0), 0u);
    EXPECT_TRUE(hud->zones.empty());

    // The briefing ends after 3 s; its message waits for the two before it (3 s and 2 s).
    fly(2100);
    EXPECT_EQ(hud->popup_text, L"MISSION STATUS UPDATE");
    EXPECT_EQ(hud->zones.size(), 1u);
    EXPECT_EQ(hud->radio_speaker, L"Kestrel 2");
    fly(2100);
    ASSERT_FALSE(hud->radio_lines.empty());
    EXPECT_EQ(hud->radio_lines[0].rfind(L"Waypoint due north. Hold ", 0), 0u);

    // Into the waypoint: the range opens with the convoy on its road.
    const auto convoy_lead = std::dynamic_pointer_cast<game::unit_vehicle>(units_named("convoy_lead").at(0));
    ASSERT_TRUE(convoy_lead);
    EXPECT_FALSE(convoy_lead->get_active());
    mode->player->phys->pos = {0, 700, -3500};
    fly(100);
    EXPECT_TRUE(convoy_lead->get_active());
    EXPECT_FALSE(convoy_lead->path.empty());
    EXPECT_EQ(convoy_lead->target_search, game::search_none);
    EXPECT_EQ(hud->radio_lines.at(0), depots_ahead);
    EXPECT_EQ(hud->zones.size(), 1u);  // the range's circle in place of the waypoint
    EXPECT_NEAR(units_named("beacon").at(0)->get_pos().z, 1100, 1e-3f);

    // Both depots hit hard enough: the mission is accomplished and the campaign moves on.
    const auto depots = units_named("depot");
    ASSERT_EQ(depots.size(), 2u);
    EXPECT_TRUE(world->damage(depots[0], 100000, mode->player));
    EXPECT_EQ(hud->radio_lines.at(0), depots_ahead);
    EXPECT_TRUE(world->damage(depots[1], 100000, mode->player));
    EXPECT_EQ(hud->popup_text, L"MISSION ACCOMPLISHED");
    EXPECT_TRUE(mode->finished);
    EXPECT_LE(units_named("beacon").at(0)->hp, 0);
    fly(1000);
    EXPECT_TRUE(hud->texts.empty());  // the time limit stopped
    EXPECT_LT(busiest_frame, mode->frame_budget.instructions / 100);
}

// The settings the mission's script set through the menu's functions.
std::map<std::string, std::string> mission_settings;

// The patrol won the way a player wins it: from a run-in toward each depot the player's own
// missiles are fired until both depots are destroyed. The script then moves the campaign on.
TEST_F(sample_mission_test, the_players_own_missiles_destroy_both_depots_and_win_it)
{
    mission_settings.clear();
    mode->register_menu_functions = [](::script &s) {
        s.add_callback("init_var", [](lua_State *state) {
            mission_settings.emplace(script::get_string(state, 0), script::get_string(state, 1));
            return 0;
        });
        s.add_callback("set_var", [](lua_State *state) {
            mission_settings[script::get_string(state, 0)] = script::get_string(state, 1);
            return 0;
        });
    };
    mode->start("f22a", 0, "missions/patrol.zip");
    ASSERT_TRUE(mode->player);
    EXPECT_EQ(mission_settings["kestrel_stage"], "1");
    fly(5000);
    mode->player->phys->pos = {0, 700, -3500};
    fly(100);
    ASSERT_EQ(hud->radio_lines.at(0), depots_ahead);

    const auto depots = units_named("depot");
    ASSERT_EQ(depots.size(), 2u);
    int fired = 0;
    for (const auto &depot : depots) {
        // Each depot stands on the ground, within reach of the weapons.
        const zuk_math::vec3 at = depot->get_pos();
        EXPECT_NEAR(at.y, world->get_height(at.x, at.z, false), 2.0f);
        for (int run = 0; run < 60 && depot->hp > 0; ++run) {
            // A run-in from 1400 m out and 400 m up, nose on the depot.
            const zuk_math::vec3 from = at + zuk_math::vec3(0, 400, 1400);
            mode->player->phys->pos = from;
            mode->player->phys->rot = zuk_math::quat({0, 0, 1}, (at - from).normalized());
            mode->player->phys->reset_state();
            game::plane_controls controls;
            controls.throttle = 0.5f;
            mode->update(20, controls);
            controls.missile = true;
            mode->update(20, controls);
            ++fired;
            fly(1500);
        }
        EXPECT_LE(depot->hp, 0) << "the depot stood after " << fired << " missiles";
    }
    fly(3000);
    EXPECT_EQ(hud->popup_text, L"MISSION ACCOMPLISHED");
    EXPECT_TRUE(mode->finished);
    EXPECT_EQ(hud->popup_hint, L"Press Escape to return to the menu");
    // The campaign's menu, at the stage the won mission left, says it is complete.
    EXPECT_TRUE(says_complete(campaign_page(mission_settings["kestrel_stage"])))
        << "stage " << mission_settings["kestrel_stage"];
}

// The layout a newcomer meets: from the start, with no key but the missile's, the plane flies
// straight and level over the waypoint and both depots, and a player who presses the missile
// button now and then while the current target is locked and on the screen takes both in that
// one pass, the second depot becoming the target by itself once the first is down; every
// point of the way keeps well clear of the ground. At 50, 30, 20 and 10 frames a second: a
// loaded machine's slow frames win it as well.
TEST_F(sample_mission_test, one_level_pass_from_the_start_with_missiles_on_lock_wins_it)
{
    // The screen shows about 25 degrees below the nose: a target further down is off it.
    const float on_screen_cos = std::cos(0.38f);
    for (const int frame_ms : {20, 33, 50, 100}) {
        SCOPED_TRACE("frames of " + std::to_string(frame_ms) + " ms");
        mode->end();
        mode->start("f22a", 0, "missions/patrol.zip");
        ASSERT_TRUE(mode->player);
        const std::shared_ptr<game::plane> player = mode->player;
        const zuk_math::vec3 start = player->get_pos();
        const auto depots = units_named("depot");
        ASSERT_EQ(depots.size(), 2u);
        for (const auto &depot : depots) {
            const zuk_math::vec3 at = depot->get_pos();
            EXPECT_NEAR(at.y, world->get_height(at.x, at.z, false), 2.0f) << "on the ground";
            EXPECT_NEAR(at.x, start.x, 1.0f) << "on the line of the approach";
            EXPECT_GT(at.z, start.z) << "ahead, to the north";
        }

        bool passed_waypoint = false;
        int since_press = 0;
        const int32_t carried = player->missiles;
        float lowest_clearance = 1e9f;
        for (int t = 0; t < 120000 && !mode->finished; t += frame_ms) {
            game::plane_controls controls;
            // A tap every 400 ms while the target is locked and in sight.
            since_press += frame_ms;
            const bool locked = !player->targets.empty() && player->targets.front().locks > 0 &&
                                player->targets.front().cos > on_screen_cos;
            controls.missile = locked && since_press >= 400;
            if (controls.missile)
                since_press = 0;
            mode->update(frame_ms, controls);
            passed_waypoint = passed_waypoint || (!hud->radio_lines.empty() && hud->radio_lines[0] == depots_ahead);
            const zuk_math::vec3 at = player->get_pos();
            lowest_clearance = std::min(lowest_clearance, at.y - world->get_height(at.x, at.z, false));
            ASSERT_GT(player->hp, 0) << "the player went down at z " << at.z;
        }
        EXPECT_TRUE(passed_waypoint);
        EXPECT_TRUE(mode->finished);
        EXPECT_EQ(hud->popup_text, L"MISSION ACCOMPLISHED") << carried - player->missiles << " missiles fired";
        for (const auto &depot : depots)
            EXPECT_LE(depot->hp, 0);
        // Won before the plane left the second depot behind: there was no need to turn.
        EXPECT_LT(player->get_pos().z, depots[1]->get_pos().z);
        EXPECT_GT(lowest_clearance, 400.0f);
    }
}

TEST_F(sample_mission_test, running_out_of_time_fails_it)
{
    mode->start("kstr", 1, "missions/patrol.zip");
    ASSERT_TRUE(mode->player);
    for (game::mission::timer &t : mode->timers)
        if (t.name == "limit")
            t.remaining = 500;
    fly(600);
    EXPECT_EQ(hud->popup_text, L"MISSION FAILED");
    EXPECT_TRUE(mode->finished);
    EXPECT_EQ(hud->popup_hint, L"Press Escape to return to the menu") << "the player is told how to go on";
}

// The sounds of the popups a script shows are decoded by the start, before the script runs, so
// that its mission_update, mission_clear and mission_fail decode nothing in their calls.
TEST_F(sample_mission_test, the_popups_sounds_are_decoded_before_the_script_runs)
{
    mode->start("kstr", 1, "missions/patrol.zip");
    ASSERT_TRUE(mode->script.state);
    EXPECT_NE(world->sound_common.get("MISSION_CLEAR", 0).get_cached(), nullptr);
    EXPECT_NE(world->sound_game_common.get("MISSION_UPDATE", 0).get_cached(), nullptr);
    EXPECT_NE(world->sound_game_common.get("MISSION_FAILED", 0).get_cached(), nullptr);
}

TEST(sample_campaign, its_menu_offers_the_installed_mission_until_it_is_done)
{
    EXPECT_EQ(listed_name("campaigns/kestrel.zip"), "Kestrel campaign");
    const std::vector<std::string> patrol{"1. Range patrol", "mission=missions/patrol.zip", "mode=ms",
                                          "update_mission_desc", "screen=ac_view"};
    // Stage 2 is the one the won patrol sets (its test above).
    for (const char *stage : {"1", "2"}) {
        SCOPED_TRACE(stage);
        const menu_page shown = campaign_page(stage);
        ASSERT_FALSE(shown.entries.empty());
        EXPECT_EQ(shown.title, "KESTREL CAMPAIGN");
        EXPECT_EQ(shown.entries[0], patrol);
        // Its missions are installed beside the program.
        EXPECT_EQ(listed_name(patrol[1].substr(8).c_str()), "Range patrol");
        EXPECT_EQ(shown.entries.back(), (std::vector<std::string>{"Exit", "exit"}));
        // The way back to the program's own menu: an empty campaign, loaded.
        ASSERT_GE(shown.entries.size(), 2u);
        EXPECT_EQ(shown.entries[shown.entries.size() - 2],
                  (std::vector<std::string>{"Main menu", "campaign=", "load_campaign"}));
        EXPECT_EQ(says_complete(shown), std::string(stage) == "2");
        // Coming back from the hangar, the page drops the mission's description.
        EXPECT_EQ(shown.events, std::vector<std::string>{"reset_mission_desc"});
    }
}

} // namespace
