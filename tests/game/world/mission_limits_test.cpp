// Mission scripts written the way a hostile author would: what one frame of them costs, what
// they make the mission keep, and the work of the zones, measured in instructions, counted
// steps, recorded render calls and heap bytes (the clock the budgets read is frozen, so that
// only the counts decide).

#include "game/mission_layout.h"
#include "tests/game/world/mission_fixture.h"
#include "tests/support/alloc_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace world_test {

namespace {

const char *const player_only = R"(<mission><player x="0" y="2000" z="5000"/></mission>)";

class mission_limits_test : public mission_test {
protected:
    void SetUp() override
    {
        mission_test::SetUp();
        mode.script.work_clock = [] { return 0LL; };
        mode.frame_budget = {200'000, 0};
        mode.start_budget = {400'000, 0};
    }

    long long slack() const { return ::script::max_overshoot(mode.script.memory_limit); }

    // A global number of the script.
    long long number(const char *name)
    {
        if (!mode.script.state)
            return -1;
        lua_getglobal(mode.script.state, name);
        const long long value = static_cast<long long>(lua_tonumber(mode.script.state, -1));
        lua_pop(mode.script.state, 1);
        return value;
    }
};

TEST_F(mission_limits_test, the_calls_of_a_frame_share_its_budget_and_a_script_overrunning_is_stopped)
{
    // Twenty timers whose callbacks each run for ever: the frame's budget is spent once, the
    // other callbacks are skipped with one line, and after five such frames the script stops.
    start(player_only, R"(
function init() for i = 1, 20 do start_timer('t' .. i, 0, 'spend') end end
function spend(name) runs = (runs or 0) + 1 start_timer(name, 0, 'spend') while true do end end
)");
    ASSERT_TRUE(mode.script.state);
    for (int frame = 1; frame <= game::mission::overruns_to_stop; ++frame) {
        SCOPED_TRACE(frame);
        log.clear();
        testing::internal::CaptureStdout();
        mode.update(16, {});
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_LE(mode.script.budget_used(), mode.frame_budget.instructions + slack());
        EXPECT_GE(mode.script.budget_used(), mode.frame_budget.instructions);
        if (frame < game::mission::overruns_to_stop) {
            EXPECT_EQ(number("runs"), frame) << "one callback a frame runs";
        }
        // The callback cut off is reported; the skipped ones are not, the frame's line says them.
        // (They do not start their timers again: later frames have one callback.)
        EXPECT_NE(printed.find("script cut off"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("script cut off"), printed.rfind("script cut off")) << printed;
        EXPECT_TRUE(log.contains("its frame ran past its budget")) << log.text();
        if (frame == 1) {
            EXPECT_TRUE(log.contains("19 calls skipped")) << log.text();
        }
    }
    EXPECT_FALSE(mode.script.state);
    EXPECT_TRUE(mode.script_stopped);
    EXPECT_TRUE(log.contains("stopped after 5 frames")) << log.text();
    EXPECT_EQ(hud->popup_text, L"MISSION SCRIPT STOPPED");
    // The game goes on without the script.
    const float z = mode.player->phys->pos.z;
    mode.update(16, {});
    EXPECT_NE(mode.player->phys->pos.z, z);
}

TEST_F(mission_limits_test, the_errors_of_a_frames_calls_are_cut_and_share_its_output)
{
    // 256 timers whose callbacks raise the longest string as their error every frame: what a
    // frame prints stays a few hundred kilobytes, not 64 MiB.
    start(player_only, R"(
big = string.rep('x', 262144)
function init() for i = 1, 256 do start_timer('t' .. i, 0, 'fail') end end
function fail(name) start_timer(name, 0, 'fail') error(big, 0) end
)");
    ASSERT_TRUE(mode.script.state);
    mode.frame_budget = {10'000'000, 0};
    for (int frame = 0; frame < 2; ++frame) {
        log.clear();
        testing::internal::CaptureStdout();
        mode.update(16, {});
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(mode.script.budget_spent());
        EXPECT_NE(printed.find("script error in function fail"), std::string::npos);
        const size_t line = ::script::max_output_bytes + 64;
        EXPECT_LE(printed.size() + log.text().size(), (::script::max_output_lines + 1) * line);
        EXPECT_TRUE(log.contains("lines of output")) << log.text().substr(0, 300);
    }
    // A text of the longest error's bound is kept whole.
    testing::internal::CaptureStdout();
    run("error(string.rep('y', " + std::to_string(::script::max_output_bytes) + "), 0)");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(std::string(::script::max_output_bytes, 'y') + "\n"), std::string::npos);
}

// The stop counts overrunning frames among the last ten, not only in a row: a script that
// overruns four frames of every five is stopped; one that overruns one of every three is not.
TEST_F(mission_limits_test, a_script_overrunning_most_frames_is_stopped)
{
    const struct {
        int every;
        bool stopped;
    } cases[] = {{5, true}, {3, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.every);
        start(player_only, "frame = 0 every = " + std::to_string(c.every) + R"(
function init() start_timer('t', 0, 'tick') end
function tick()
  frame = frame + 1 start_timer('t', 0, 'tick')
  if (every == 5) == (frame % every ~= 0) then while true do end end
end
)");
        for (int frame = 0; frame < 30 && mode.script.state; ++frame)
            mode.update(16, {});
        EXPECT_EQ(mode.script_stopped, c.stopped);
        EXPECT_EQ(!mode.script.state, c.stopped);
    }
}

TEST_F(mission_limits_test, the_start_shares_one_budget_and_lookups_through_the_globals_metatable_count)
{
    // Every registration and every lookup of a missing callback runs the script's metamethods:
    // all of the start on one budget, all of a frame on one.
    start(R"(<mission><player x="0" y="2000" z="5000"/>
  <zone name="z" active="1" x="0" z="5000" radius="500"><attribute on_enter="missing" on_leave="gone"/></zone>
  <object id="hangar" name="a" active="1" x="0" z="5000"/><object id="hangar" name="b" active="1" x="10" z="5000"/>
</mission>)",
          R"(
function init() end
setmetatable(_G, {__newindex = function(t, k, v) for i = 1, 50000 do end rawset(t, k, v) end,
                  __index = function(t, k) while true do end end})
)");
    EXPECT_LE(mode.script.budget_used(), mode.start_budget.instructions + slack());
    EXPECT_TRUE(log.contains("its start ran past its budget")) << log.text();
    log.clear();
    mode.update(16, {});  // the player and both units enter: three lookups of "missing"
    EXPECT_LE(mode.script.budget_used(), mode.frame_budget.instructions + slack());
    EXPECT_EQ(mode.script.skipped_calls(), 2);
}

// The work native functions do is charged: each case runs `op` in a loop on one frame's budget
// and counts the turns in `n`, which the charge for one turn bounds.
TEST_F(mission_limits_test, native_work_is_charged_to_the_frame)
{
    const long long max_string = static_cast<long long>(::script::max_string);
    const struct {
        const char *what;
        const char *setup;
        const char *op;
        long long cost; // the least one turn is charged
    } cases[] = {
        {"upper", "a = string.rep('x', 262144)", "local x = a:upper()", max_string / 16},
        {"rep", "", "local x = string.rep('x', 262144)", max_string},
        {"join", "a = string.rep('x', 262143)", "local x = a .. 'y'", max_string / 16},
        {"table.concat", "a = string.rep('x', 262144)", "local x = table.concat({a})", max_string / 16},
        {"sort", "a = string.rep('x', 262144) b = string.rep('x', 262143) .. 'y'",
         "local t = {b, a} table.sort(t)", 2 * max_string / 16},
        {"unpack", "t = {} for i = 1, 8192 do t[i] = i end", "local x = select('#', table.unpack(t))", 8192},
        {"byte", "a = string.rep('x', 8192)", "local x = select('#', a:byte(1, -1))", 8192},
        {"insert at the front", "t = {} for i = 1, 50000 do t[i] = i end",
         "table.insert(t, 1, 0) table.remove(t, 1)", 2 * 50000},
        {"os.date", "f = string.rep('%c', 2048)", "local x = os.date(f)", 4096 * 64},
        {"load", "s = string.rep(' ', 262144)", "local x = load(s)", max_string},
        {"tonumber", "a = string.rep('1', 262144)", "local x = tonumber(a)", max_string / 16},
        {"rawequal", "a = string.rep('x', 262144) b = string.rep('x', 262143) .. 'x'", "local x = rawequal(a, b)",
         2 * max_string / 16},
        {"print", "a = string.rep('x', 262144)", "print(a)", ::script::max_output_bytes / 16},
        {"set_path", "", "set_path('u', 'long')", 3 * 4096 * 12 / 16},
    };
    std::string layout = R"(<mission><player x="0" y="2000" z="5000"/><path name="long">)";
    for (int i = 0; i < 4096; ++i)
        layout += "<point x=\"" + std::to_string(i) + "\"/>";
    layout += R"(</path><object id="tank" name="u"/><object id="tank" name="u"/><object id="tank" name="u"/></mission>)";
    mode.start_budget = {5'000'000, 0};
    mode.frame_budget = {2'000'000, 0};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        mode.end();
        testing::internal::CaptureStdout();
        start(layout, std::string("n = 0 function init() ") + c.setup +
                          " start_timer('t', 0, 'spend') end function spend() while true do n = n + 1 " + c.op +
                          " end end");
        ASSERT_TRUE(mode.script.state);
        mode.update(16, {});
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("script cut off"), std::string::npos) << printed.substr(0, 300);
        EXPECT_LE(number("n"), mode.frame_budget.instructions / c.cost + 1);
        EXPECT_LE(mode.script.budget_used(), mode.frame_budget.instructions + slack());
    }
}

TEST_F(mission_limits_test, what_a_script_makes_the_mission_keep_is_bounded)
{
    mode.start_budget = {100'000'000, 0}; // the texts are charged by their bytes
    const test_support::alloc_meter meter;
    testing::internal::CaptureStdout();
    start(player_only, R"(
big = string.rep('x', 262144)
function init()
  for i = 1, 40000 do
    local ok = pcall(start_timer, 't' .. i, 1000)
    if not ok then break end
    setup_timer('t' .. i, big)
  end
  for i = 1, 300 do if not pcall(setup_radio, 's' .. i, big, 'green') then break end end
  for i = 1, 300 do if not pcall(add_radio, 's1', big) then break end end
end
)");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "");
    ASSERT_EQ(mode.timers.size(), game::mission::max_timers);
    EXPECT_EQ(mode.timers.back().caption.size(), game::mission::max_text);
    EXPECT_EQ(mode.speakers.size(), game::mission::max_speakers);
    EXPECT_EQ(mode.speakers.begin()->second.name.size(), game::mission::max_text);
    EXPECT_EQ(mode.radio_queue.size(), game::mission::max_radio_messages);
    EXPECT_EQ(mode.radio_queue.back().text.size(), game::mission::max_text);
    mode.update(16, {});
    // The captions the HUD shows are the lines that fit on the screen.
    EXPECT_EQ(hud->texts.size(), 21u);
    // Timers, their captions (wide text) and the HUD's copies, speakers, radio texts.
    const uint64_t text = game::mission::max_text;
    EXPECT_LT(meter.peak(), 256 * (2 * 4 * text + 2 * text) + 256 * 5 * text + 64 * 5 * text + (uint64_t(4) << 20));
}

TEST_F(mission_limits_test, names_and_texts_at_their_bounds)
{
    const std::string longest(game::mission::max_text, 'n');
    start(player_only, "function init() end");
    struct text_case {
        std::string lua;
        bool fails;
    };
    const text_case cases[] = {
        {"start_timer('" + longest + "', 1, '" + longest + "')", false},
        {"start_timer('" + longest + "x', 1)", true},
        {"start_timer('t', 1, '" + longest + "x')", true},
        {"setup_radio('" + longest + "x', 'S', 'red')", true},
        {"setup_timer('t', string.rep('\\xc3\\xa9', 2049))", false},  // cut between characters
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.lua.substr(0, 40));
        testing::internal::CaptureStdout();
        run(c.lua);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("name too long") != std::string::npos, c.fails) << printed.substr(0, 200);
    }
    ASSERT_NE(mode.find_timer(longest), nullptr);
    EXPECT_EQ(mode.find_timer(longest)->callback, longest);
    // 2049 two-byte characters cut at 4096 bytes: 2048 characters, none split.
    EXPECT_EQ(mode.find_timer("t")->caption, std::wstring(2048, L'\u00e9'));
}

TEST_F(mission_limits_test, timers_speakers_and_radio_at_their_counts)
{
    start(player_only, R"(
function init()
  for i = 1, 256 do start_timer('t' .. i, 1) setup_radio('s' .. i, 'S', 'red') end
  for i = 1, 64 do add_radio('s1', 'line') end
end
function one_more_timer() start_timer('t257', 1) end
function one_more_speaker() setup_radio('s257', 'S', 'red') end
function one_more_line() add_radio('s1', 'line') end
function known_ones() start_timer('t256', 5) setup_radio('s256', 'T', 'blue') end
)");
    ASSERT_EQ(mode.timers.size(), 256u);
    for (const char *function : {"one_more_timer", "one_more_speaker", "one_more_line"}) {
        SCOPED_TRACE(function);
        testing::internal::CaptureStdout();
        mode.call(function);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("at most"), std::string::npos);
    }
    EXPECT_EQ(mode.timers.size(), 256u);
    EXPECT_EQ(mode.speakers.size(), 256u);
    EXPECT_EQ(mode.radio_queue.size(), 64u);
    testing::internal::CaptureStdout();
    mode.call("known_ones");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(mode.find_timer("t256")->remaining, 5000);
    EXPECT_EQ(mode.speakers["s256"].name, L"T");
}

TEST_F(mission_limits_test, a_zone_toggled_many_times_rebuilds_its_marks_once_a_frame)
{
    start(R"(<mission><player x="0" y="2000" z="5000"/>
  <zone name="z" active="1" x="0" z="0" radius="500"><attribute display="cylinder"/></zone></mission>)",
          "function init() end\n");
    ASSERT_EQ(hud->zones.size(), 1u);
    api.clear_calls();
    mode.update(16, {});
    const int buffers_of_a_frame = api.count("create_vertex_buffer");
    api.clear_calls();
    run("for i = 1, 20000 do set_active('z', i % 2 == 0) end");
    mode.update(16, {});
    EXPECT_EQ(hud->zones.size(), 1u);  // ended active
    EXPECT_LE(api.count("create_vertex_buffer"), buffers_of_a_frame + 1);
}

// Objects of one name, each a tower (scenery) or a hangar (a target) at its own place.
std::string objects_named(const char *name, int towers, int hangars)
{
    std::string layout = R"(<mission><player x="0" y="2000" z="5000"/>)";
    for (int i = 0; i < towers + hangars; ++i)
        layout += std::string("<object id=\"") + (i < towers ? "tower" : "hangar") + "\" name=\"" + name +
                  "\" active=\"1\" x=\"" + std::to_string(100 * i) + "\" y=\"0\" z=\"0\"/>";
    return layout + "</mission>";
}

// A script that destroys its objects and shows them again, many times a frame, frame after
// frame: each unit blows up once in its life, so after the first explosions have lived their
// time the world holds none, and the sound and the network heard each once.
TEST_F(mission_limits_test, a_destroyed_unit_shown_again_does_not_blow_up_again)
{
    start(objects_named("t", 4, 4), R"(
function init() start_timer('loop', 0, 'again') end
function again()
  for i = 1, 50 do destroy('t') set_active('t', true) end
  start_timer('loop', 0, 'again')
end
)");
    ASSERT_TRUE(mode.script.state);
    size_t most = 0;
    for (int frame = 0; frame < 320; ++frame) {
        mode.update(16, {});
        most = std::max(most, render_world->explosions.size());
    }
    EXPECT_EQ(most, 8u);
    EXPECT_TRUE(render_world->explosions.empty());
    for (const game::mission::object &o : mode.objects) {
        EXPECT_TRUE(o.unit->get_active());
        EXPECT_FALSE(o.unit->render->visible) << "a unit that blew up stays hidden";
    }
    EXPECT_FALSE(mode.script.budget_spent());
}

// More units blow up at once than one side may set off: the world holds this machine's
// explosions to the share the network holds each peer to, and says so.
TEST_F(mission_limits_test, explosions_a_script_sets_off_are_held_to_one_sides_share)
{
    const renderer::explosion_limits &cap = renderer::explosions_of_one_side;
    start(objects_named("t", 100, 100), R"(
function init() end
function blow(name) destroy(name) end
)");
    ASSERT_TRUE(mode.script.state);
    mode.call("blow", {"t"});
    EXPECT_EQ(render_world->explosions.size(), cap.per_second);
    EXPECT_TRUE(log.contains("explosions dropped")) << log.text();
    for (const game::mission::object &o : mode.objects)
        EXPECT_FALSE(o.unit->render->visible) << "every unit is gone, shown blowing up or not";
    EXPECT_FALSE(mode.script.budget_spent());
}

TEST_F(mission_limits_test, a_long_path_keeps_its_first_points)
{
    std::string layout = R"(<mission><player x="0" y="2000" z="5000"/><path name="long">)";
    for (size_t i = 0; i < game::max_path_points + 1; ++i)
        layout += "<point x=\"" + std::to_string(i) + "\"/>";
    layout += R"(</path><path name="long"><point x="-1"/></path><path name="full">)";
    for (size_t i = 0; i < game::max_path_points; ++i)
        layout += "<point/>";
    layout += "</path></mission>";
    start(layout, "");
    EXPECT_EQ(mode.paths["long"].points.size(), game::max_path_points);
    EXPECT_EQ(mode.paths["long"].points.back().x, static_cast<float>(game::max_path_points - 1));
    EXPECT_EQ(mode.paths["full"].points.size(), game::max_path_points);
    EXPECT_TRUE(log.contains("path \"long\" has more than 4096 points")) << log.text();
    EXPECT_FALSE(log.contains("path \"full\""));
}

// 10 zones over the same ground and 300 units inside all of them: entering, staying and
// leaving each cost a step per zone and object, never a walk of the other objects.
TEST_F(mission_limits_test, zones_take_a_step_per_zone_and_object)
{
    constexpr int zones = 10, units = 300;
    std::string layout = R"(<mission><player x="0" y="2000" z="90000"/>)";
    for (int i = 0; i < units; ++i)
        layout += "<object id=\"hangar\" name=\"u" + std::to_string(i) + "\" active=\"1\" x=\"" +
                  std::to_string(i % 20 * 10) + "\" z=\"" + std::to_string(i / 20 * 10) + "\"/>";
    for (int i = 0; i < zones; ++i)
        layout += "<zone name=\"z" + std::to_string(i) +
                  "\" active=\"1\" x=\"100\" z=\"100\" radius=\"5000\"><attribute on_enter=\"entered\" "
                  "on_leave=\"left\"/></zone>";
    layout += "</mission>";
    mode.frame_budget = {10'000'000, 0};
    start(layout, "entered_count, left_count, last_left = 0, 0, '' function init() end "
                  "function entered(n) entered_count = entered_count + 1 end "
                  "function left(n) left_count = left_count + 1 last_left = n end");
    const size_t per_frame = zones * (2 * (units + 1));
    mode.update(16, {});
    EXPECT_EQ(number("entered_count"), zones * units);
    EXPECT_LE(mode.zone_steps, per_frame);
    mode.update(16, {});
    EXPECT_LE(mode.zone_steps, per_frame);
    EXPECT_TRUE(mode.is_in_zone(mode.zones[3], mode.objects[299].unit));
    EXPECT_FALSE(mode.is_in_zone(mode.zones[3], mode.player));
    mode.objects[299].unit->set_pos({50000, 0, 0});
    mode.update(16, {});
    EXPECT_LE(mode.zone_steps, per_frame);
    EXPECT_EQ(number("left_count"), zones);
    lua_getglobal(mode.script.state, "last_left");
    EXPECT_STREQ(lua_tostring(mode.script.state, -1), "u299");
    lua_pop(mode.script.state, 1);
    EXPECT_FALSE(mode.is_in_zone(mode.zones[3], mode.objects[299].unit));
}

} // namespace

} // namespace world_test
