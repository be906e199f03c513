// Scripted missions over the synthetic location: the layout, the script's callbacks and the
// mission functions as a mission from the menu meets them.

#include "tests/game/world/mission_fixture.h"
#include "tests/support/temp_dir.h"

#include "engine/resources/file_resources_provider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace world_test {

namespace {

// A player, three static units and a zone of radius 100 at the origin. No location: the
// behaviour here does not depend on the ground, and loading one is slow.
const char *const basic_objects = R"(<?xml version="1.0"?>
<mission>
  <player x="0" y="2000" z="5000" yaw="90" on_destroy="player_down"/>
  <path name="loop" loop="yes"><point x="0" y="0" z="0"/><point x="1" y="0" z="0"/><point x="2" y="0" z="0"/>
    <point x="3" y="0" z="0"/><point x="4" y="0" z="0"/></path>
  <path name="line" loop="no"><point x="0" y="0" z="0"/><point x="1" y="0" z="0"/><point x="2" y="0" z="0"/>
    <point x="3" y="0" z="0"/><point x="4" y="0" z="0"/></path>
  <object id="hangar" name="depot" active="1" x="3000" y="0" z="0">
    <attribute align="target" on_init="depot_init" on_destroy="depot_down"/></object>
  <object id="hangar" name="depot" active="1" x="3100" y="0" z="0"><attribute align="enemy"/></object>
  <object id="tower" name="mast" active="no" x="-3000" y="0" z="0"><attribute on_init="mast_init"/></object>
  <object id="no_such_unit" name="ghost" active="1"/>
  <zone name="field" active="1" x="0" y="0" z="0" radius="100">
    <attribute on_enter="entered" on_leave="left" display="circle"/></zone>
</mission>
)";

// Records every callback as "function:argument;" in the global `seen`.
const char *const recording_script = R"(
seen = ""
function note(what, arg) seen = seen .. what .. ":" .. tostring(arg) .. ";" end
function init() note("init", nil) end
function depot_init(n) note("depot_init", n) end
function mast_init(n) note("mast_init", n) end
function depot_down(n) note("depot_down", n) end
function player_down(n) note("player_down", n) end
function entered(n) note("entered", n) end
function left(n) note("left", n) end
function ring(n) note("ring", n) end
)";

// Compares what start built with the entries of basic_objects, then reads the text collected in
// seen to prove the order of the callbacks: one string holds both their names and their sequence.
TEST_F(mission_test, start_builds_the_layout_and_calls_init_then_on_init)
{
    // Script errors go to standard output, so the capture has to begin before start. An empty text
    // then proves that init and the handlers called during the start were found and ran without an
    // error.
    testing::internal::CaptureStdout();
    start(basic_objects, recording_script);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "");

    ASSERT_TRUE(mode.player);
    EXPECT_EQ(world->get_player(), mode.player);
    // The component for the vertical axis is the sine of half the angle: half of 90 degrees is a
    // quarter of pi, so both y and w come to about 0.7071.
    EXPECT_FLOAT_EQ(mode.player->phys->pos.z, 5000);
    // Yaw 90 degrees about the vertical axis.
    EXPECT_NEAR(mode.player->phys->rot.y, std::sin(0.25f * 3.14159265f), 1e-5f);
    EXPECT_NEAR(mode.player->phys->rot.w, std::cos(0.25f * 3.14159265f), 1e-5f);
    EXPECT_EQ(mode.player_on_destroy, "player_down");

    // The unknown unit is skipped; the others keep file order.
    ASSERT_EQ(mode.objects.size(), 3u);
    EXPECT_EQ(mode.objects[0].name, "depot");
    // The unknown "ghost" stands after "mast" in the file, so index 2 holds whether or not a
    // skipped entry leaves a gap; the size checked above is what rules out the gap.
    EXPECT_EQ(mode.objects[2].name, "mast");
    EXPECT_TRUE(mode.objects[0].unit->get_active());
    EXPECT_FALSE(mode.objects[2].unit->get_active());
    EXPECT_NEAR(mode.objects[1].unit->get_pos().x, 3100, 1e-3f);
    EXPECT_EQ(mode.objects[0].unit->get_align(), game::align_target);
    EXPECT_EQ(mode.objects[1].unit->get_align(), game::align_enemy);
    // The mast has no align attribute, which leaves it neutral.
    EXPECT_EQ(mode.objects[2].unit->get_align(), game::align_neutral);
    ASSERT_EQ(mode.paths.size(), 2u);
    EXPECT_TRUE(mode.paths["loop"].loop);
    EXPECT_FALSE(mode.paths["line"].loop);
    ASSERT_EQ(mode.zones.size(), 1u);
    // The zone keeps its radius squared, 100 * 100 = 10000, so distances can be compared without a
    // square root.
    EXPECT_FLOAT_EQ(mode.zones[0].radius_sq, 10000);
    EXPECT_EQ(mode.zones[0].display, game::mission::display_circle);
    EXPECT_EQ(hud->zones.size(), 1u);
    EXPECT_TRUE(world->is_ally_fn && world->on_kill_fn);

    // "init" first, then the active objects' handlers; the inactive one waits.
    EXPECT_EQ(seen(), "init:nil;depot_init:depot;");
    // Switching off a unit that is already inactive calls nothing. Switching it on calls the
    // on_init that the start held back, so mast_init appears once, after the earlier entries.
    run("set_active('mast', false)");
    run("set_active('mast', true)");
    EXPECT_EQ(seen(), "init:nil;depot_init:depot;mast_init:mast;");
}

// Target and follow are looked up while the file is being read, so they find only what is already
// built. The player can be named by any object here because its element comes first.
TEST_F(mission_test, objects_xml_edges)
{
    struct scenario {
        const char *name;
        const char *objects;
        size_t objects_built;
        bool first_has_target;
        bool first_has_follow;
    };
    // Names that match nothing are not errors: the object is still built, with its references left
    // empty. In the first case both units are built, yet "a" has no target because "b" did not
    // exist when "a" was read.
    const scenario scenarios[] = {
        // A target named later in the file is not known yet.
        {"target defined later",
         R"(<m><player/><object id="tank" name="a"><attribute target="b"/></object>
            <object id="hangar" name="b"/></m>)",
         2, false, false},
        {"target and follow of the player",
         R"(<m><player/><object id="tank" name="a"><attribute target="player" follow="player"/></object></m>)",
         1, true, true},
        {"names that match nothing",
         R"(<m><player/><object id="tank" name="a"><attribute target="x" follow="y" path="z"/></object></m>)",
         1, false, false},
    };
    // The scenarios share one mission object, so the previous mission is ended before the next
    // start; otherwise a count could include units of the scenario before.
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        mode.end();
        start(s.objects, "function init() end");
        ASSERT_EQ(mode.objects.size(), s.objects_built);
        // Target and follow are read through the vehicle type, so the cast must succeed before
        // they are used. The assertion on it stops the test instead of following a null pointer.
        auto vehicle = std::dynamic_pointer_cast<game::unit_vehicle>(mode.objects[0].unit);
        ASSERT_TRUE(vehicle);
        // An expired weak reference stands for "no target" here, since the units and the player
        // are still alive at this point and cannot have been lost in between.
        EXPECT_EQ(!vehicle->target.expired(), s.first_has_target);
        EXPECT_EQ(!vehicle->follow.expired(), s.first_has_follow);
    }
}

// A second path element with a known name appends its points and replaces the loop flag. Here "p"
// gets 1 from the first element and 2, 3 from the last, giving three points, and loop="0"
// overrides the earlier "1". The point 9 of the nameless path must not turn up among them.
TEST_F(mission_test, paths_merge_by_name_and_nameless_ones_are_skipped)
{
    start(R"(<m><path name="p" loop="1"><point x="1"/></path><path><point x="9"/></path>
             <path name="p" loop="0"><point x="2"/><point x="3"/></path></m>)",
          "");
    ASSERT_EQ(mode.paths.size(), 1u);
    const game::mission::path &p = mode.paths["p"];
    ASSERT_EQ(p.points.size(), 3u);
    EXPECT_FLOAT_EQ(p.points[2].x, 3);
    EXPECT_FALSE(p.loop);
}

// Covers the ways an archive can fail before a player exists. The outcome is the same in each
// scenario: a line in the log, no player, no plane in the world, and an update that can still be
// called.
TEST_F(mission_test, unusable_archives_leave_an_empty_mission)
{
    struct scenario {
        const char *name;
        std::string bytes;
        const char *logged;
    };
    // mission_zip with an empty first argument yields an archive without objects.xml, which is
    // reported differently from one whose XML is broken. A document holding only a comment has no
    // root element and counts as not parsing.
    const scenario scenarios[] = {
        {"not a zip", "this is not a zip archive", "not a readable zip archive"},
        {"no objects.xml", mission_zip("", recording_script), "no objects.xml"},
        {"objects.xml does not parse", mission_zip("<mission><player>", recording_script), "does not parse"},
        {"objects.xml without elements", mission_zip("<!-- nothing -->", recording_script), "does not parse"},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        mode.end();
        // The log is emptied before each start because two scenarios expect the same words; a line
        // left from the earlier one would satisfy the later check.
        log.clear();
        archives.add("missions/bad.zip", s.bytes);
        // Goes to the mission directly instead of through the fixture's start, so that the test
        // chooses the bytes and the name of the archive itself.
        mode.start("kstr", 0, "missions/bad.zip");
        EXPECT_TRUE(log.contains(s.logged)) << log.text();
        EXPECT_FALSE(mode.player);
        EXPECT_TRUE(world->planes.empty());
        // An update with neither a player nor a script has to return without touching them.
        mode.update(16, {});
    }
    // A name that the provider does not have gives the same message as unreadable bytes, while a
    // null name has its own. The two texts differ, so the log need not be cleared between these
    // two starts.
    log.clear();
    mode.start("kstr", 0, "missions/absent.zip");
    EXPECT_TRUE(log.contains("not a readable zip archive"));
    mode.start("kstr", 0, nullptr);
    EXPECT_TRUE(log.contains("no archive given"));
}

// The timer is due at once, so the first working update would raise ticks to 1. That it stays 0
// shows that update leaves the timers alone while there is no player.
TEST_F(mission_test, without_a_player_init_runs_and_update_does_nothing)
{
    start(R"(<m location="msks"/>)", "ticks = 0 function init() start_timer('t', 0, 'tick') end "
                                      "function tick() ticks = ticks + 1 end");
    EXPECT_FALSE(mode.player);
    // The location name reaches the HUD even though no player was built.
    EXPECT_EQ(hud->location, "msks");
    mode.update(100, {});
    EXPECT_EQ(global("ticks"), "0");
}

// A name with path parts such as "../" is refused with a log line. Only the location is dropped:
// the rest of the layout is still built, so the player exists.
TEST_F(mission_test, a_malformed_location_name_is_not_loaded)
{
    start(R"(<m location="../outside"><player/></m>)", "");
    EXPECT_TRUE(log.contains("not a location name")) << log.text();
    EXPECT_TRUE(mode.player);
}

// Three kinds of failure with different results: a chunk that fails to compile or to run closes
// the script state, whereas a callback that fails at run time is printed and leaves the state open
// for the next one.
TEST_F(mission_test, script_failures_are_printed_and_the_mission_goes_on)
{
    testing::internal::CaptureStdout();
    start(basic_objects, "this is not lua");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("script error: "), std::string::npos) << printed;
    // The state is gone but the layout is kept, so the update below runs the mission without a
    // script and has nothing to report.
    EXPECT_FALSE(mode.script.state);
    ASSERT_TRUE(mode.player);
    testing::internal::CaptureStdout();
    mode.update(16, {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Calling a mission function at the top level fails the load: they come after it.
    testing::internal::CaptureStdout();
    // The capture is already running, so it takes in both the end of the old mission and the whole
    // start of the new one.
    mode.end();
    start(basic_objects, "start_timer('t', 1)");
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("script error: "), std::string::npos) << printed;
    EXPECT_FALSE(mode.script.state);

    // A missing callback and a failing one: each printed, the frame goes on.
    testing::internal::CaptureStdout();
    mode.end();
    start(basic_objects, "function init() start_timer('a', 0, 'missing') start_timer('b', 0, 'broken') "
                         "start_timer('c', 0, 'fine') end function broken() error('boom') end "
                         "function fine() done = true end");
    // The three timers are all due in this one update. Because "fine" was started last, the global
    // it sets shows that the two failures before it did not cut the frame short.
    mode.update(16, {});
    printed = testing::internal::GetCapturedStdout();
    // This one comes from the start, not from the update: basic_objects names depot_init as a
    // handler and this script does not define it.
    EXPECT_NE(printed.find("script error in function depot_init: function not found: depot_init\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("script error in function missing: function not found: missing\n"), std::string::npos);
    EXPECT_NE(printed.find("script error in function broken: "), std::string::npos);
    EXPECT_NE(printed.find("boom"), std::string::npos);
    // Reads the boolean straight from the Lua stack. The value pushed by lua_getglobal has to be
    // popped again, or the stack would stay one entry higher.
    lua_getglobal(mode.script.state, "done");
    EXPECT_TRUE(lua_toboolean(mode.script.state, -1));
    lua_pop(mode.script.state, 1);
}

// The first mission leaves a live state behind, so the second proves that a start without a script
// does not go on using it. A surviving state would still have init and depot_init to call, or
// would print that they are missing.
TEST_F(mission_test, a_mission_without_a_script_closes_the_earlier_state)
{
    start(basic_objects, recording_script);
    ASSERT_TRUE(mode.script.state);
    mode.end();
    testing::internal::CaptureStdout();
    start(basic_objects, "");
    mode.update(16, {});
    // No state: "init" and the handlers are not called, and nothing is printed for them.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(mode.script.state);
    EXPECT_TRUE(mode.player);
}

TEST_F(mission_test, the_menu_functions_come_after_the_mission_functions)
{
    // Holds what the hook saw when it was called: a name followed by "+" was already a function,
    // by "-" was not. The expected pair "mission_fail+", "get_var-" means that the mission
    // functions were in place and the menu's were not.
    std::vector<std::string> registered_before;
    // The lambda captures the local vector by reference, so it may be called only while this test
    // is running.
    mode.register_menu_functions = [&](script &s) {
        for (const char *name : {"mission_fail", "get_var"}) {
            lua_getglobal(s.state, name);
            registered_before.push_back(std::string(name) + (lua_isfunction(s.state, -1) ? "+" : "-"));
            lua_pop(s.state, 1);
        }
        // The callback pushes its result onto the Lua stack and returns 1, the number of results
        // the script receives.
        s.add_callback("get_var", [](lua_State *state) {
            lua_pushliteral(state, "from the menu");
            return 1;
        });
    };
    start(basic_objects, "function init() answer = get_var('name') end");
    EXPECT_EQ(registered_before, (std::vector<std::string>{"mission_fail+", "get_var-"}));
    EXPECT_EQ(global("answer"), "from the menu");
}

// Works on timer 0 for most of its length, so the later parts depend on the caption and state the
// earlier ones leave behind.
TEST_F(mission_test, timers_count_down_call_back_and_show_captions)
{
    start(basic_objects, recording_script);
    run("start_timer('t', 3, 'ring') setup_timer('t', 'Time left')");
    forget_seen();
    // 29 steps of 100 take 2900 from the 3000 ms, so 100 ms remain and the callback is not yet
    // due. The caption already reads 0:00 because the seconds are rounded down.
    for (int i = 0; i < 29; ++i)
        mode.update(100, {});
    EXPECT_EQ(seen(), "");
    ASSERT_EQ(hud->texts.size(), 1u);
    EXPECT_EQ(hud->texts[0].text, L"Time left: 0:00");
    // A step over 100 ms counts as 100.
    mode.update(5000, {});
    EXPECT_EQ(seen(), "ring:t;");
    // A timer that has run out stays in the list as inactive, with its caption kept but no longer
    // drawn. That is why index 0 can be used again after the restart.
    EXPECT_FALSE(mode.timers[0].active);
    EXPECT_TRUE(hud->texts.empty());

    // Starting again restarts the count and keeps the caption.
    run("start_timer('t', 3, 'ring')");
    // Brings the count down to 2900, so that the 3000 found after the second start can only come
    // from a restart.
    mode.update(100, {});
    run("start_timer('t', 3, 'ring')");
    EXPECT_EQ(mode.timers[0].remaining, 3000);
    EXPECT_EQ(mode.timers[0].caption, L"Time left");

    struct caption_case {
        int remaining;
        const wchar_t *shown;
    };
    const caption_case cases[] = {{65400, L"Time left: 1:05"}, {59999, L"Time left: 0:59"}, {1000, L"Time left: 0:01"}, {999, L"Time left: 0:00"}};
    for (const caption_case &c : cases) {
        // The update takes off its 100 ms before it writes the caption, so they are added here in
        // advance. For 65400 the timer is set to 65500, falls to 65400 and shows 65 whole seconds
        // as 1:05.
        mode.timers[0].remaining = c.remaining + 100;
        mode.update(100, {});
        ASSERT_EQ(hud->texts.size(), 1u);
        EXPECT_EQ(hud->texts[0].text, c.shown);
    }

    // Two captioned timers stack 30 apart; an uncaptioned one and a stopped one show nothing.
    run("start_timer('u', 100) setup_timer('u', 'Second') start_timer('v', 100) "
        "start_timer('w', 100) setup_timer('w', 'Stopped') stop_timer('w')");
    // Timer "t" still has 899 ms after this step, so it holds the first line at 150 and "u" the
    // next at 180. "v" leaves no gap, since only shown captions take a line.
    mode.update(100, {});
    ASSERT_EQ(hud->texts.size(), 2u);
    EXPECT_EQ(hud->texts[0].y, 150);
    EXPECT_EQ(hud->texts[1].y, 180);
    EXPECT_EQ(hud->texts[1].x, 1000);
    EXPECT_EQ(hud->texts[1].font, "Zurich20");
    EXPECT_EQ(hud->texts[1].color, gui::color_green);

    // setup_timer without a caption hides it.
    run("setup_timer('u')");
    mode.update(100, {});
    EXPECT_EQ(hud->texts.size(), 1u);
}

// A unit enters below a limit slightly under the squared radius and leaves above one slightly over
// it, so that one standing on the edge does not enter and leave in turn frame after frame.
TEST_F(mission_test, zones_report_entering_and_leaving_with_hysteresis)
{
    start(basic_objects, recording_script);
    // The two depots share their name; without an index object_named gives the first, which is the
    // one moved below.
    game::unit &depot = *object_named("depot").unit;
    forget_seen();

    struct step {
        const char *name;
        float distance_sq;  // of the first depot from the zone's centre
        const char *calls;
    };
    // The order matters, as each step starts from the state the one before left. At 10000.45 the
    // unit stays inside because it had entered, while at 10000 it stays outside because it had
    // left, although 10000 is nearer the centre.
    const step steps[] = {
        {"outside", 20000, ""},
        {"just outside the inner threshold", 9999.55f, ""},
        {"just inside it", 9999.45f, "entered:depot;"},
        {"still inside", 100, ""},
        {"between the thresholds", 10000.45f, ""},
        {"just outside the outer threshold", 10000.55f, "left:depot;"},
        {"back between the thresholds", 10000, ""},
    };
    // The root taken for the position and the squaring in the zone's check shift the value by
    // about 0.001 at this size, well below the 0.1 between neighbouring steps.
    for (const step &s : steps) {
        SCOPED_TRACE(s.name);
        // Along x at the zone's height: only the flat distance counts, so a high y changes nothing.
        depot.set_pos({std::sqrt(s.distance_sq), 500, 0});
        mode.update(16, {});
        EXPECT_EQ(seen(), s.calls);
        forget_seen();
    }

    // The player leaving calls on_leave with "player".
    mode.player->phys->pos = {10, 2000, 10};
    // At 10, 10 the flat squared distance is 100 + 100 = 200, far inside 10000. The height of 2000
    // is not counted, or the player would be outside.
    mode.update(16, {});
    EXPECT_EQ(seen(), "entered:player;");
    forget_seen();
    mode.player->phys->pos = {0, 2000, 5000};
    mode.update(16, {});
    EXPECT_EQ(seen(), "left:player;");
}

// Three zones over the same ground differ in one property each: "quiet" lacks on_enter, "off" is
// not active, and "on" has everything. The text in seen therefore tells which of them reacted.
TEST_F(mission_test, inactive_zones_and_zones_without_on_enter_stay_silent)
{
    start(R"(<m><player x="0" y="2000" z="5000"/>
             <object id="hangar" name="a" active="1" x="5000"/>
             <zone name="quiet" active="1" radius="100"><attribute on_leave="left"/></zone>
             <zone name="off" radius="100"><attribute on_enter="entered" on_leave="left" display="cylinder"/></zone>
             <zone name="on" active="1" radius="100"><attribute on_enter="entered" on_leave="left" display="point"/></zone></m>)",
          recording_script);
    // Only the active zone with a mark shows: a point is an icon.
    ASSERT_EQ(hud->zones.size(), 1u);
    EXPECT_TRUE(hud->zones[0].icon);
    game::unit &a = *object_named("a").unit;
    forget_seen();
    a.set_pos({0, 0, 0});
    mode.update(16, {});
    // Only "on" reports. The unit now stands in "quiet" as well, but nothing is called for it
    // there.
    EXPECT_EQ(seen(), "entered:a;");
    forget_seen();
    // Deactivated while inside: no calls, and the entry stays until it is active again. The
    // marks follow at the end of the frame.
    run("set_active('on', false)");
    a.set_pos({5000, 0, 0});
    mode.update(16, {});
    EXPECT_TRUE(hud->zones.empty());
    EXPECT_EQ(seen(), "");
    // An inactive zone is not worked on, so its list of units is frozen: the unit has moved away,
    // yet its entry remains.
    EXPECT_EQ(mode.zones[2].inside.size(), 1u);
    // The unit stood in this zone in the earlier frame and was not recorded, because a zone
    // without on_enter keeps no entries. Its on_leave therefore has nobody to report.
    EXPECT_TRUE(mode.zones[0].inside.empty());
    run("set_active('on')");
    // The first update after reactivation finds the kept entry, sees the unit at 5000 and makes up
    // for the leaving call.
    mode.update(16, {});
    EXPECT_EQ(hud->zones.size(), 1u);
    EXPECT_EQ(seen(), "left:a;");
}

// The front of the queue is the message on display, so its size counts the shown one too.
TEST_F(mission_test, radio_messages_play_in_turn)
{
    start(basic_objects, recording_script);
    run("setup_radio('hq', 'Höhe HQ', 'blue') add_radio('hq', 'first', 1) add_radio('hq', 'second') "
        "add_radio('nobody', 'lost')");
    // Two and not three: the line for "nobody" is dropped because that speaker was never set up.
    // The first message is on the HUD without waiting for an update.
    ASSERT_EQ(mode.radio_queue.size(), 2u);
    EXPECT_EQ(hud->radio_speaker, L"H\u00f6he HQ");
    ASSERT_EQ(hud->radio_lines.size(), 1u);
    EXPECT_EQ(hud->radio_lines[0], L"first");
    EXPECT_EQ(hud->radio_time, 1000);
    EXPECT_EQ(hud->radio_color, gui::color_blue);

    // The first one's time runs out once it is below zero: 1000 ms shows for 11 frames of 100.
    for (int i = 0; i < 10; ++i)
        mode.update(100, {});
    EXPECT_EQ(hud->radio_lines[0], L"first");
    // After ten frames the time stands at exactly 0, which still shows the message. This frame
    // takes it to -100, so it is removed and the next one appears.
    mode.update(100, {});
    ASSERT_EQ(mode.radio_queue.size(), 1u);
    EXPECT_EQ(hud->radio_lines[0], L"second");
    // The second message was added without a time and gets 2000 ms.
    EXPECT_EQ(hud->radio_time, 2000);

    // Clearing also removes the message on display, so the new one is shown at once instead of
    // waiting behind "second". The unknown colour word "purple" falls back to white.
    run("clear_radio() setup_radio('hq', 'HQ', 'purple') add_radio('hq', 'third', 4)");
    ASSERT_EQ(mode.radio_queue.size(), 1u);
    EXPECT_EQ(hud->radio_lines[0], L"third");
    EXPECT_EQ(hud->radio_color, gui::color_white);
}

TEST_F(mission_test, the_players_death_fails_the_mission_once)
{
    start(basic_objects, recording_script);
    forget_seen();
    // Destroyed by the script: no handler, the failure in the next update.
    run("destroy('player')");
    EXPECT_LE(mode.player->hp, 0);
    EXPECT_EQ(hud->popup_text, L"");
    // The script's destroy only takes the hit points away; it is the update that notices the dead
    // player, shows the failure and marks the mission finished.
    mode.update(16, {});
    EXPECT_EQ(hud->popup_text, L"MISSION FAILED");
    EXPECT_TRUE(mode.finished);
    EXPECT_EQ(seen(), "");

    // The popup is wiped so that a second report would be visible. Neither another update with the
    // player still dead nor the three result functions may write to it once the mission is
    // finished.
    hud->popup_text.clear();
    hud->popup_time = 0;
    mode.update(16, {});
    run("mission_clear() mission_update() mission_fail()");
    EXPECT_EQ(hud->popup_text, L"");
}

// Unlike destroy in a script, a kill through the world's damage calls on_destroy at once, without
// an update in between.
TEST_F(mission_test, kills_through_the_damage_rules_call_the_handlers)
{
    start(basic_objects, recording_script);
    forget_seen();
    const auto depot = object_named("depot").unit;
    EXPECT_TRUE(world->damage(depot, 100000, mode.player));
    EXPECT_EQ(seen(), "depot_down:depot;");
    forget_seen();
    // The second depot shares the name but has no handler of its own.
    EXPECT_TRUE(world->damage(object_named("depot", 1).unit, 100000, mode.player));
    EXPECT_EQ(seen(), "");
    // The second argument is the unit that was killed; the player's handler runs although the
    // first one is null.
    world->call_on_kill(nullptr, mode.player);
    EXPECT_EQ(seen(), "player_down:player;");
}

// The first final result wins. A status update is not final: clear may replace it, but an update
// after a failure changes nothing.
TEST_F(mission_test, results_show_once)
{
    struct scenario {
        const char *name;
        const char *lua;
        const wchar_t *popup;
        bool finished;
    };
    const scenario scenarios[] = {
        {"update, then clear", "mission_update() mission_clear()", L"MISSION ACCOMPLISHED", true},
        {"fail, then update", "mission_fail() mission_update()", L"MISSION FAILED", true},
        {"update only", "mission_update()", L"MISSION STATUS UPDATE", false},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        mode.end();
        // The HUD outlives the mission, so the popup of the previous scenario is removed by hand.
        hud->popup_text.clear();
        hud->popup_time = 0;
        start(basic_objects, recording_script);
        run(s.lua);
        EXPECT_EQ(hud->popup_text, s.popup);
        EXPECT_EQ(mode.finished, s.finished);
        // After a result the HUD can no longer be hidden.
        run("set_hud_visible(false)");
        EXPECT_EQ(mode.hud_hidden, !s.finished);
    }
}

// The script's call changes the mission's own flag immediately, and the HUD takes it over in the
// next update. That is why the first check needs an update and the later ones read the mission's
// flag directly.
TEST_F(mission_test, hiding_the_hud)
{
    start(basic_objects, recording_script);
    run("set_hud_visible(false)");
    mode.update(16, {});
    EXPECT_TRUE(hud->hidden);
    run("set_hud_visible(1)");  // only the boolean true counts
    EXPECT_TRUE(mode.hud_hidden);
    run("set_hud_visible(true)");
    EXPECT_FALSE(mode.hud_hidden);
}

TEST_F(mission_test, positions_and_paths)
{
    start(basic_objects, recording_script);
    struct query {
        const char *lua;
        float x;
    };
    // Both paths have five points whose x equals their index. A looped path wraps the index round,
    // so 7 gives 2 and -1 gives 4; an open one holds it to its ends, so 7 gives 4 and -1 gives 0.
    // Without an index the first point is taken, and unknown or empty names give zeros.
    const query queries[] = {
        {"p = get_pos('loop', 7)", 2},  {"p = get_pos('line', 7)", 4},   {"p = get_pos('loop', -1)", 4},
        {"p = get_pos('line', -1)", 0}, {"p = get_pos('loop', 5)", 0},   {"p = get_pos('line', 5)", 4},
        {"p = get_pos('line', 4)", 4},  {"p = get_pos('loop')", 0},      {"p = get_pos('depot')", 3000},
        {"p = get_pos('nothing')", 0},  {"p = get_pos('')", 0},
    };
    for (const query &q : queries) {
        SCOPED_TRACE(q.lua);
        // The x is copied into a global of its own because the helper reads a global value, not a
        // field of a table.
        run(std::string(q.lua) + " px = p.x");
        EXPECT_EQ(std::stof(global("px")), q.x);
    }
    run("p = get_pos('player') px, pz = p.x, p.z h = get_height('player') hd = get_height('depot') "
        "hn = get_height('nothing')");
    EXPECT_EQ(global("pz"), "5000");
    EXPECT_EQ(global("h"), "2000");
    EXPECT_EQ(global("hn"), "0");

    // set_pos moves only the first object of a shared name; "player" moves the plane.
    run("set_pos('depot', {x = 10, y = 0, z = 20}) set_pos('player', {x = 1, y = 2000, z = 3})");
    EXPECT_NEAR(object_named("depot").unit->get_pos().x, 10, 1e-3f);
    EXPECT_NEAR(object_named("depot", 1).unit->get_pos().x, 3100, 1e-3f);
    EXPECT_FLOAT_EQ(mode.player->phys->pos.x, 1);
}

// These orders reach all objects of a name, unlike set_pos, which moves only the first. The loop
// therefore checks both units called "column".
TEST_F(mission_test, unit_orders)
{
    start(R"(<m><player x="0" y="2000" z="0"/>
             <path name="road"><point x="100"/><point x="200"/></path>
             <object id="tank" name="column" active="1"/><object id="tank" name="column" active="1"/>
             <object id="tank" name="lead" active="1"/></m>)",
          "function init() end");
    const auto vehicle = [&](int nth) {
        return std::dynamic_pointer_cast<game::unit_vehicle>(object_named("column", nth).unit);
    };
    run("set_path('column', 'road') set_follow('column', 'lead') set_target('column', 'player') "
        "set_target_search('column', 'player') set_align('column', 'enemy') set_speed_limit('column', 36)");
    for (int nth : {0, 1}) {
        SCOPED_TRACE(nth);
        EXPECT_EQ(vehicle(nth)->path.size(), 2u);
        EXPECT_EQ(vehicle(nth)->follow.lock(), object_named("lead").unit);
        EXPECT_EQ(vehicle(nth)->target.lock(), mode.player);
        EXPECT_EQ(vehicle(nth)->target_search, game::search_player);
        EXPECT_EQ(vehicle(nth)->align, game::align_enemy);
        // The script gives the limit in km/h and the unit keeps it in m/s: 36 / 3.6 = 10.
        EXPECT_FLOAT_EQ(vehicle(nth)->speed_limit, 10);
    }
    // Unknown words change nothing; unknown names clear the references.
    run("set_target_search('column', 'some') set_align('column', 'friend') set_path('column', 'nowhere') "
        "set_follow('column', 'nobody') set_target('column', 'nobody')");
    EXPECT_EQ(vehicle(0)->target_search, game::search_player);
    EXPECT_EQ(vehicle(0)->align, game::align_enemy);
    EXPECT_TRUE(vehicle(0)->path.empty());
    EXPECT_TRUE(vehicle(0)->follow.expired());
    EXPECT_TRUE(vehicle(0)->target.expired());

    // set_active: no flag is true, the number 0 is not the boolean false but still not true.
    run("set_active('column', false)");
    EXPECT_FALSE(vehicle(0)->get_active());
    // Switches the units on again first, so that the 0 in the next call has something to change.
    run("set_active('column')");
    EXPECT_TRUE(vehicle(1)->get_active());
    run("set_active('column', 0)");
    EXPECT_FALSE(vehicle(1)->get_active());

    run("destroy('column')");
    EXPECT_LE(vehicle(0)->hp, 0);
    EXPECT_LE(vehicle(1)->hp, 0);
    EXPECT_GT(object_named("lead").unit->hp, 0);
}

// There are two kinds of refusal. Too few arguments are reported under the name of the mission
// function, while a wrong type is raised as a Lua error and reported under the chunk that made the
// call.
TEST_F(mission_test, argument_checks)
{
    start(basic_objects, recording_script);
    struct call_case {
        const char *lua;
        const char *printed;  // a piece of what is printed
    };
    // An explicit nil counts as an argument, so set_speed passes the count check and fails on the
    // type.
    const call_case cases[] = {
        {"start_timer('t')", "invalid args count in function start_timer\n"},
        {"setup_radio('a', 'b')", "invalid args count in function setup_radio\n"},
        {"add_radio('a')", "invalid args count in function add_radio\n"},
        {"set_pos('player')", "invalid args count in function set_pos\n"},
        {"r = get_pos()", "invalid args count in function get_pos\n"},
        {"start_timer('t', 'soon')", "script error in function test_chunk: "},
        {"start_timer({}, 1)", "script error in function test_chunk: "},
        {"set_speed('depot', nil)", "script error in function test_chunk: "},
        {"add_radio('hq', true)", "script error in function test_chunk: "},
    };
    for (const call_case &c : cases) {
        SCOPED_TRACE(c.lua);
        testing::internal::CaptureStdout();
        run(c.lua);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
    // None of the refused start_timer calls may leave a half-made timer behind.
    EXPECT_TRUE(mode.timers.empty());
    // Numbers pass as names and texts; a number in text passes as an integer.
    run("start_timer(7, '2') setup_timer(7, 42)");
    ASSERT_EQ(mode.timers.size(), 1u);
    EXPECT_EQ(mode.timers[0].name, "7");
    EXPECT_EQ(mode.timers[0].remaining, 2000);
    EXPECT_EQ(mode.timers[0].caption, L"42");
    // Empty names change nothing; huge times saturate.
    run("start_timer('', 5) start_timer('big', 1e15) start_timer('small', -1e15)");
    // The empty name added nothing, so the list holds "7", "big" and "small" in the order they
    // were started.
    ASSERT_EQ(mode.timers.size(), 3u);
    // 1e15 seconds are held at the upper end of the range; an overflow in the conversion to
    // milliseconds could have turned them negative and ended the timer at once.
    EXPECT_GT(mode.timers[1].remaining, 2'000'000'000);
    mode.update(100, {});
    // A negative time is already over, so the timer runs out in the first update.
    EXPECT_FALSE(mode.timers[2].active);
}

// Repeats a start with a provider that reads from disk, to show that the mission does not depend
// on the in-memory archives of the other tests.
TEST_F(mission_test, archives_are_found_in_a_folder)
{
    test_support::temp_dir folder;
    folder.write("missions/real.zip", mission_zip(basic_objects, recording_script));
    // Declared after the folder, so it is destroyed before the folder it reads from.
    zuk_resources::file_resources_provider files;
    ASSERT_TRUE(files.set_folder(folder.path().c_str()));
    // The mission holds only a pointer, so the provider must stay alive for as long as a start may
    // read through it.
    mode.archives = &files;
    mode.start("ksts", 0, "missions/real.zip");
    EXPECT_TRUE(mode.player);
    EXPECT_EQ(seen(), "init:nil;depot_init:depot;");
    mode.end();
    // A name that leads out of the folder gives an empty mission. The earlier one is ended first,
    // so a player found here could not be left over from it.
    mode.start("ksts", 0, "../real.zip");
    EXPECT_FALSE(mode.player);
}

} // namespace

} // namespace world_test
