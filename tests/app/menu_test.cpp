// The main menu driven by a fixture menu.lua on the capturing back end: steps and paging,
// numeric inputs, the volume clamp, going back (from the viewer and from the first screen),
// the built-in screens, typing, the settings scripts may not touch, and the script functions.

#include "app/menu.h"
#include "app/menu_script.h"
#include "config/storage.h"
#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/fixtures/tga_writer.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Before main: the configuration lives in a temporary folder (it is saved at exit).
struct test_process {
    // Declared before the constructor runs its body, so the folder exists by the time its path
    // goes into the environment. The last argument of setenv replaces a value that is already set.
    test_support::temp_dir appdata;
    test_process() { setenv("APPDATA", appdata.path().c_str(), 1); }
};
test_process process;

// The tests address the lines of "main" by position: Play 0, Hangar 1, Server 2, Name 3, Twenty 4.
// Adding or moving a line there shifts them. The run function wraps load in assert, so a text that
// does not compile fails as a script error instead of calling nil.
const char *const fixture_menu = R"(
function init()
    init_var("name", "Pilot")
end

function on_set_screen(name)
    set_title(name)
    if name == "main" then
        add_entry("Play", "screen=play")
        add_entry("Hangar", "mode=none", "screen=ac_view")
        add_entry("Server", "screen=mp_create")
        add_entry("Name: ")
        add_input("name")
        add_entry("Twenty", "screen=twenty")
    elseif name == "play" then
        add_entry("Go", "start", "screen=main", "after")
    elseif name == "loop" then
        send_event("screen=loop")
    elseif name == "twenty" then
        for i = 0, 19 do add_entry("line " .. i) end
    end
end

function on_set_var(name, value)
end

seen = {}
function on_event(event)
    seen[#seen + 1] = event
end

-- Runs a text, for the tests to call the functions the menu registered.
function run(text)
    assert(load(text))()
end
)";

class menu_test : public scene_test::capturing_scene_test {
protected:
    // The files and settings must be in place before load_script, which runs the fixture and opens
    // its first screen. The callback is set before it as well, and whatever events the start
    // passed on are then dropped, so that each test sees only its own.
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        files.add("menu.lua", fixture_menu);
        files.add("aircrafts.xml", test_support::read_program_data("aircrafts.xml"));
        files.add("difficulty.xml", test_support::read_program_data("difficulty.xml"));
        config::insert_default("master_volume", "10", false);
        config::insert_default("music_volume", "5", false);
        config::insert_default("fullscreen", "false", false);
        config::insert_default("difficulty", "hard", false);
        config::set_var("name", "Pilot");
        // Besides recording each event, takes a snapshot of the menu in the middle of leaving the
        // viewer. Once the press returns, the previous screen has replaced both the history and
        // the lines.
        m.set_event_callback([this](const std::string &event) {
            passed.push_back(event);
            if (event == "viewer_end")
                at_viewer_end = {m.history, m.entries.empty() ? std::wstring() : m.entries.front().title};
        });
        ASSERT_TRUE(m.load_script());
        passed.clear();
    }

    // One press of a control: down in one update, up in the next.
    void press(bool gui::menu_controls::*control, int times = 1)
    {
        // The update without controls counts as the release. Without it the next press would look
        // like the same one still held, and a held control steps only once.
        for (int i = 0; i < times; ++i) {
            gui::menu_controls down;
            down.*control = true;
            m.update(16, down);
            m.update(16, gui::menu_controls());
        }
    }
    // Selects by index without stepping there, then decides the line. The index refers to the page
    // shown at that moment, which the decision may replace.
    void choose(unsigned line)
    {
        m.selected = line;
        press(&gui::menu_controls::next);
    }
    // Runs Lua text through the fixture's own run function. It calls the script directly rather
    // than through call_script, so an error fails the test instead of only being printed.
    void run(const std::string &text)
    {
        ::script::arg a;
        a.type = 's';
        a.s = text;
        ASSERT_TRUE(m.script.call("run", {a})) << m.script.error;
    }
    // Returns a reference into the current page, valid until the page changes. When no title
    // matches, the test is marked failed but goes on, and the static entry gives the reference
    // something to refer to.
    const gui::menu::entry &line(const std::wstring &title)
    {
        for (const gui::menu::entry &e : m.entries)
            if (e.title == title)
                return e;
        static gui::menu::entry none;
        ADD_FAILURE() << "no line titled that";
        return none;
    }

    gui::menu m{nullptr};
    std::vector<std::string> passed;
    struct {
        std::vector<std::string> history;
        std::wstring first_title;
    } at_viewer_end;
};

TEST_F(menu_test, steps_wrap_and_the_page_follows_the_selection)
{
    choose(4);
    ASSERT_EQ(m.history.back(), "twenty");
    ASSERT_EQ(m.entries.size(), 20u);
    using range = std::pair<size_t, size_t>;
    // Up to 15 lines show, but pages start 14 apart, so the last line shown also opens the next
    // page. Selection 13 gives 0 to 15; selection 14 gives 14 to 29, cut to 20 by the end of the
    // list.
    EXPECT_EQ(m.visible_lines(), range(0, 15));

    press(&gui::menu_controls::up);
    EXPECT_EQ(m.selected, 19u) << "up from the first line";
    EXPECT_EQ(m.visible_lines(), range(14, 20));
    press(&gui::menu_controls::down);
    EXPECT_EQ(m.selected, 0u) << "down from the last line";
    EXPECT_EQ(m.visible_lines(), range(0, 15));
    press(&gui::menu_controls::down, 13);
    EXPECT_EQ(m.visible_lines(), range(0, 15)) << "line 13 is the last of the first page";
    press(&gui::menu_controls::down);
    EXPECT_EQ(m.selected, 14u);
    EXPECT_EQ(m.visible_lines(), range(14, 20));

    // Held controls step once.
    gui::menu_controls held;
    // The same controls are passed twice with no release between, so the selection goes from 14 to
    // 15 and not to 16.
    held.down = true;
    m.update(16, held);
    m.update(16, held);
    EXPECT_EQ(m.selected, 15u);
}

// Left and Right step a line's choices round: from the first choice Left shows the last, never
// an empty value, and the line's variable follows.
TEST_F(menu_test, left_and_right_wrap_round_a_lines_choices)
{
    // One press, starting from a given choice: the index it must end on and the value the variable
    // must then have.
    struct scenario {
        int from;
        bool gui::menu_controls::*control;
        int to;
        const char *value;
    };
    const scenario scenarios[] = {
        {0, &gui::menu_controls::left, 2, "high"},
        {2, &gui::menu_controls::right, 0, "low"},
        {1, &gui::menu_controls::left, 0, "low"},
        {1, &gui::menu_controls::right, 2, "high"},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(std::to_string(s.from) + " to " + std::to_string(s.to));
        // The line is added behind those of the main screen and removed at the end of each round,
        // so every scenario starts from the same page.
        m.add_entry(L"Level: ", {}, "level");
        m.add_entry_value(L"Low", "low");
        m.add_entry_value(L"Middle", "middle");
        m.add_entry_value(L"High", "high");
        // Set directly, without an event, so the value checked below can only come from the press.
        m.entries.back().choice = s.from;
        m.selected = static_cast<unsigned>(m.entries.size() - 1);
        press(s.control);
        const gui::menu::entry &stepped = m.entries[m.selected];
        ASSERT_EQ(stepped.choice, s.to);
        EXPECT_EQ(stepped.choices[static_cast<size_t>(stepped.choice)].caption.empty(), false);
        EXPECT_EQ(m.get_var("level"), s.value);
        m.entries.pop_back();
    }
}

TEST_F(menu_test, a_decided_line_sends_every_event_even_when_one_rebuilds_the_page)
{
    // The first choice opens "play", the second decides "Go". Its middle event goes back to "main"
    // and replaces the lines, the deciding one included, yet "after" must still be sent. Screen
    // events are handled by the menu itself and do not reach the callback.
    choose(0);
    choose(0);
    EXPECT_EQ(m.history, (std::vector<std::string>{"main", "play", "main"}));
    EXPECT_EQ(passed, (std::vector<std::string>{"start", "after"}));
}

TEST_F(menu_test, max_players_steps_down_to_no_limit_and_back_up)
{
    choose(2);
    ASSERT_EQ(m.history.back(), "mp_create");
    m.selected = 2;
    ASSERT_EQ(m.entries[2].title, L"Max players: ");
    EXPECT_EQ(m.entries[2].input_display, L"8");
    // From 8, seven steps down reach 1. The next one leaves the numbers for the text "No limit",
    // which is also what the variable holds, so whoever reads it must expect a word there.
    press(&gui::menu_controls::left, 7);
    EXPECT_EQ(m.entries[2].input_display, L"1");
    press(&gui::menu_controls::left);
    EXPECT_EQ(m.entries[2].input_display, L"No limit");
    EXPECT_EQ(m.get_var("max_players"), "No limit");
    press(&gui::menu_controls::left);
    EXPECT_EQ(m.get_var("max_players"), "No limit") << "nothing below no limit";
    press(&gui::menu_controls::right);
    EXPECT_EQ(m.entries[2].input_display, L"1");
    EXPECT_EQ(m.get_var("max_players"), "1");

    // Starts one below the top, so that one step reaches 65535 and the next must leave it there
    // rather than wrap or go on.
    m.send_event("max_players=65534");
    press(&gui::menu_controls::right);
    EXPECT_EQ(m.get_var("max_players"), "65535");
    press(&gui::menu_controls::right);
    EXPECT_EQ(m.get_var("max_players"), "65535") << "the top is 65535";
}

TEST_F(menu_test, entering_the_server_screen_resets_its_choices)
{
    // Each value differs from the one the screen sets (ff against dm, 3 against 8, ms14 against
    // ms01), so a screen that kept the old choices would show.
    m.send_event("mode=ff");
    m.send_event("max_players=3");
    m.send_event("map=ms14");
    choose(2);
    EXPECT_EQ(m.get_var("mode"), "dm");
    EXPECT_EQ(m.get_var("max_players"), "8");
    EXPECT_EQ(m.get_var("map"), "ms01");
    EXPECT_EQ(line(L"Location: ").choices.size(), 10u);
    EXPECT_EQ(line(L"Aircraft: ").choices.size(), 4u) << "every aircraft of the four roles";
    EXPECT_EQ(m.get_var("aircraft"), "f22a") << "fighters first";
    EXPECT_EQ(line(L"Name: ").input_display, L"Pilot");
}

TEST_F(menu_test, volumes_above_ten_are_stored_as_ten)
{
    struct row {
        const char *event;
        const char *name;
        const char *stored;
    };
    // The starting volume is 10, so the second row changes nothing and must still pass on
    // update_volume once. The other rows take both settings above the limit and below it, down to
    // 0.
    const row rows[] = {{"master_volume=25", "master_volume", "10"},
                        {"master_volume=10", "master_volume", "10"},
                        {"master_volume=7", "master_volume", "7"},
                        {"music_volume=11", "music_volume", "10"},
                        {"music_volume=0", "music_volume", "0"}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.event);
        passed.clear();
        m.send_event(r.event);
        EXPECT_EQ(m.get_var(r.name), r.stored);
        // The menu keeps its own variables beside the configuration; the clamped value has to
        // reach both.
        EXPECT_EQ(config::get_var(r.name), r.stored);
        EXPECT_EQ(passed, std::vector<std::string>{"update_volume"});
    }
    choose(0); // any screen will do: settings is built in
    m.send_event("screen=settings");
    m.send_event("master_volume=25");
    // The line already on the screen must show the clamped 10 too, not the 25 that was sent.
    EXPECT_EQ(line(L"Master volume: ").input_display, L"10");
}

TEST_F(menu_test, back_from_the_viewer_ends_it_first_and_reselects_the_line)
{
    // Hangar sends "mode=none" before it opens the viewer. The order counts, since the viewer's
    // page is built from the mode.
    choose(1);
    ASSERT_EQ(m.history.back(), "ac_view");
    EXPECT_EQ(passed.front(), "viewer_start");
    for (const gui::menu::entry &e : m.entries)
        EXPECT_NE(e.title, L"Next") << "mode none hides Next";
    passed.clear();

    press(&gui::menu_controls::prev);
    ASSERT_FALSE(passed.empty());
    EXPECT_EQ(passed.front(), "viewer_end");
    // While viewer_end is being handled the history is empty but the viewer's lines are still
    // there. A handler can therefore not tell from the history which screen comes next.
    EXPECT_TRUE(at_viewer_end.history.empty()) << "sent before the previous screen is set";
    EXPECT_EQ(at_viewer_end.first_title, L"Background: ");
    EXPECT_EQ(m.history, std::vector<std::string>{"main"});
    EXPECT_EQ(m.selected, 1u);
    EXPECT_EQ(m.entries[m.selected].title, L"Hangar");
}

TEST_F(menu_test, back_from_the_first_screen_exits_and_an_empty_history_ignores_back)
{
    // Leaving the first screen passes "exit" and empties the history. The second press then finds
    // nothing to leave and must not ask for another exit.
    press(&gui::menu_controls::prev);
    EXPECT_EQ(passed, std::vector<std::string>{"exit"});
    EXPECT_TRUE(m.history.empty());
    passed.clear();
    press(&gui::menu_controls::prev);
    EXPECT_TRUE(passed.empty());

}

TEST_F(menu_test, set_history_replaces_the_history)
{
    // Replaces the whole list with the arguments in order, the last being the current screen: Back
    // then drops "main" and leaves "a" and "b". Called without arguments it empties the list.
    run("set_history('a', 'b', 'main')");
    EXPECT_EQ(m.history, (std::vector<std::string>{"a", "b", "main"}));
    press(&gui::menu_controls::prev);
    EXPECT_EQ(m.history, (std::vector<std::string>{"a", "b"}));
    run("set_history()");
    EXPECT_TRUE(m.history.empty());
    passed.clear();
    press(&gui::menu_controls::prev);
    EXPECT_TRUE(passed.empty());
}

TEST_F(menu_test, typing_edits_the_selected_text_input_only)
{
    m.selected = 0;
    EXPECT_FALSE(m.is_typing());
    m.type_text(L"x");
    EXPECT_EQ(m.get_var("name"), "Pilot");

    m.selected = 3;
    ASSERT_TRUE(m.is_typing());
    // Five backspaces erase the five letters of "Pilot". The line shows the empty text, but an
    // empty name is not stored, so the display and the variable differ until something is typed.
    m.type_text(L"\b\b\b\b\b");
    EXPECT_EQ(m.entries[3].input_display, L"") << "an emptied input stays empty while edited";
    EXPECT_EQ(m.get_var("name"), "Pilot") << "and the player keeps a name";
    // The blank becomes an underscore, the full stop is taken back by the backspace and the comma
    // stays: "Ace_P,".
    m.type_text(L"Ace P.\b,");
    EXPECT_EQ(m.get_var("name"), "Ace_P,") << "blanks cannot split the name";
    EXPECT_EQ(config::get_var("name"), "Ace_P,");
    // The hundred letters come in one call, so the limit has to hold within a call and not just
    // between calls.
    m.type_text(std::wstring(100, L'a'));
    EXPECT_EQ(m.entries[3].input_display.size(), gui::menu::max_typed_length);
}

TEST_F(menu_test, scripts_cannot_touch_the_protected_settings)
{
    // This key is sure to exist. The loop compares each one with its state before, which covers
    // both a value being changed and a key being created.
    config::insert_default("dvta_path", "/games/drevanta/", false);
    test_support::capture_log log;
    for (const char *name : {"dvta_path", "dpl_keys", "stats_host"}) {
        SCOPED_TRACE(name);
        const std::string before = config::get_var(name);
        const bool existed = config::has_var(name);
        // The three ways a script can write a setting. Each must be refused by itself, and without
        // raising an error, or the calls behind it would not run.
        run(std::string("set_var('") + name + "', '/tmp/x') init_var('" + name + "', '/tmp/y') send_event('" +
            name + "=/tmp/z')");
        EXPECT_EQ(config::get_var(name), before);
        EXPECT_EQ(config::has_var(name), existed);
        EXPECT_EQ(m.get_var(name), "");
    }
    EXPECT_TRUE(log.contains("may not"));
    // Asked for thousands of times in one event: the lines are the event's allowance of output.
    log.clear();
    m.call_script("run", {"for i = 1, 10000 do set_var('dvta_path', 'x') init_var('dpl_keys', 'y') "
                          "send_event('stats_host=z') set_bkg_pic('../x') end"});
    // The loop makes 40000 refused calls. What may be logged is the allowance of lines plus one
    // that tells of the cut, at up to 120 bytes a line.
    EXPECT_LE(log.text().size(), (::script::max_output_lines + 1) * 120u) << log.text().substr(0, 300);
    EXPECT_TRUE(log.contains("lines of output")) << log.text().substr(0, 300);
}

TEST_F(menu_test, set_var_sets_a_configuration_key_only_when_it_exists)
{
    // An existing key is written through to the configuration; an unknown one becomes a variable
    // of the menu alone.
    run("set_var('music_volume', '3') set_var('menu_only', 'x')");
    EXPECT_EQ(config::get_var("music_volume"), "3");
    EXPECT_EQ(m.get_var("menu_only"), "x");
    EXPECT_FALSE(config::has_var("menu_only"));
    passed.clear();
    // Unlike send_event, set_var stores the value as given: 99 is neither cut to 10 nor followed
    // by update_volume.
    run("seen = {} set_var('master_volume', '99')");
    EXPECT_TRUE(passed.empty()) << "no event";
    EXPECT_EQ(m.get_var("master_volume"), "99") << "no clamp either";
}

TEST_F(menu_test, script_functions_shape_the_page)
{
    run("add_entry('A') add_input('numeric', true) add_entry('B') add_input('text', 1) "
        "set_font_color(255, 0, 51) set_bkg(4) set_title('Tïtle')");
    const size_t count = m.entries.size();
    EXPECT_TRUE(m.entries[count - 2].numeric);
    EXPECT_FALSE(m.entries[count - 1].numeric) << "only the boolean true makes a numeric input";
    // Colour parts go from 0..255 to 0..1: 255 gives 1 and 51 gives 51 / 255 = 0.2. The optional
    // fourth argument is scaled the same way.
    EXPECT_FLOAT_EQ(m.font_color.x, 1.0f);
    EXPECT_FLOAT_EQ(m.font_color.z, 0.2f);
    EXPECT_FLOAT_EQ(m.font_color.w, 1.0f) << "alpha 255 when absent";
    EXPECT_EQ(m.background_index, 4);
    EXPECT_EQ(m.title, L"T\u00EFtle");
    run("set_font_color(0, 0, 0, 51)");
    EXPECT_FLOAT_EQ(m.font_color.w, 0.2f);
}

TEST_F(menu_test, too_few_arguments_print_a_line_and_change_nothing)
{
    struct row {
        const char *call;
        const char *name;
    };
    // Each call is one argument short of what its function needs. The two wrapped in assert also
    // check that a function with an answer gives nil in that case; a failed assert would surface
    // through run.
    const row rows[] = {{"set_title()", "set_title"},
                        {"set_bkg()", "set_bkg"},
                        {"set_bkg_pic()", "set_bkg_pic"},
                        {"set_sel_pic()", "set_sel_pic"},
                        {"set_font_color(1, 2)", "set_font_color"},
                        {"add_entry()", "add_entry"},
                        {"add_input()", "add_input"},
                        {"send_event()", "send_event"},
                        {"init_var('only_name')", "init_var"},
                        {"assert(get_var() == nil)", "get_var"},
                        {"set_var('only_name')", "set_var"},
                        {"assert(get_aircraft_colors() == nil)", "get_aircraft_colors"}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.call);
        const std::wstring title = m.title;
        const size_t lines = m.entries.size();
        // Captured anew for every row and read straight after the call, so the comparison sees
        // exactly one line and no other output.
        testing::internal::CaptureStdout();
        run(r.call);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("invalid args count in function ") + r.name + "\n");
        EXPECT_EQ(m.title, title);
        EXPECT_EQ(m.entries.size(), lines);
        EXPECT_FALSE(config::has_var("only_name"));
    }
}

TEST_F(menu_test, list_functions_answer_with_records)
{
    // Without a role no aircraft is listed. With roles, the order of the arguments decides:
    // attackers were asked for first, so av8b comes before f22a. Lua counts from 1, which makes
    // l[10] the last location.
    run("local a = get_aircrafts() assert(#a == 0) "
        "a = get_aircrafts('attacker', 'fighter') "
        "assert(a[1].id == 'av8b' and a[1].name == 'AV-8B Harrier II' and a[2].id == 'f22a', a[1].id) "
        "local l = get_locations() assert(#l == 10 and l[1].id == 'ms01' and l[10].name == 'Washington') "
        "assert(#get_missions() == 0 and #get_campaigns() == 0)");
}

TEST_F(menu_test, a_mission_script_gets_the_eight_shared_functions_on_the_live_menu)
{
    ::script mission;
    // The functions are registered after the text is loaded. That works because Lua looks up a
    // global when the call runs. add_entry must stay nil here: a mission may use the shared
    // functions but not build pages.
    ASSERT_TRUE(mission.load("function f() set_var('from_mission', get_var('name')) end "
                             "function g() return add_entry end function h() assert(add_entry == nil) end"));
    gui::register_menu_functions(mission, m, gui::menu_functions::mission);
    EXPECT_TRUE(mission.call("f")) << mission.error;
    EXPECT_EQ(m.get_var("from_mission"), "Pilot");
    EXPECT_TRUE(mission.call("h")) << mission.error;
}

TEST_F(menu_test, a_screen_that_sets_itself_stops_at_the_nesting_limit)
{
    test_support::capture_log log;
    m.send_event("screen=loop");
    EXPECT_TRUE(log.contains("nested too deep"));
    // The history holds "main" and one "loop" for each nested event, until the limit refuses the
    // next one.
    EXPECT_EQ(m.history.size(), 1u + gui::menu::max_event_depth);
    m.send_event("screen=main");
    EXPECT_EQ(m.history.back(), "main") << "the menu goes on";
    EXPECT_EQ(m.entries.size(), 5u);
}

// The client's way back after its game: to the join screen as if it had backed out of the
// game's screens, so that Back then leads to the screen before the join screen.
TEST_F(menu_test, returning_to_a_screen_cuts_the_history_after_its_last_visit)
{
    // Set directly, as if the player had walked through these screens. Returning to mp_connect
    // drops the two entries behind it and must not add a second mp_connect.
    m.history = {"main", "multiplayer", "mp_connect", "ac_select", "color_select"};
    m.return_to("mp_connect");
    EXPECT_EQ(m.history, (std::vector<std::string>{"main", "multiplayer", "mp_connect"}));
    EXPECT_EQ(m.get_var("screen"), "mp_connect");
    press(&gui::menu_controls::prev);
    EXPECT_EQ(m.history, (std::vector<std::string>{"main", "multiplayer"}));

    // A screen never visited opens as a new one.
    m.return_to("play");
    EXPECT_EQ(m.history, (std::vector<std::string>{"main", "multiplayer", "play"}));
}

TEST_F(menu_test, only_a_listed_campaign_is_loaded)
{
    test_support::capture_log log;
    run("set_var('campaign', '../menu.lua') send_event('load_campaign')");
    // The event only marks the campaign as wanted; the next update looks it up in the list. The
    // mark is cleared even when the name is not listed, so the lookup is not repeated on every
    // update.
    EXPECT_TRUE(m.campaign_pending);
    m.update(16, gui::menu_controls());
    EXPECT_FALSE(m.campaign_pending);
    EXPECT_TRUE(log.contains("no such campaign: ../menu.lua"));
    EXPECT_EQ(m.history, std::vector<std::string>{"main"}) << "the menu and its script stay";
}

TEST_F(menu_test, script_errors_are_printed_and_the_menu_goes_on)
{
    testing::internal::CaptureStdout();
    m.call_script("no_such_function");
    // A table where a text belongs is an error raised by add_entry inside the running script.
    // call_script prints it with the name of the function that was called, here run.
    m.call_script("run", {"add_entry('x', {})"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("script error in function no_such_function: function not found: no_such_function"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("script error in function run: "), std::string::npos) << out;
    EXPECT_NE(out.find("text expected"), std::string::npos) << out;
}

TEST_F(menu_test, a_line_and_a_page_hold_a_bounded_text)
{
    // Lines of 16 events of 4096 bytes: 64 KiB, the most a line holds with its title.
    run("event = string.rep('e', 4096) title = string.rep('t', 64) "
        "function full_line(extra) add_entry(title, event, event, event, event, event, event, event, event, "
        "event, event, event, event, event, event, event, string.sub(event, 1, 4096 - 64) .. (extra or '')) end");
    // A full line is 15 events of 4096 bytes, one of 4032 and a title of 64, which makes 65536
    // exactly. The first call therefore fits, and the second is one byte too long and adds no
    // line: five from "main" and one more.
    testing::internal::CaptureStdout();
    m.call_script("run", {"full_line()"});
    m.call_script("run", {"full_line('x')"});
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.entries.size(), 6u);
    EXPECT_NE(printed.find("a line holds at most 65536 bytes"), std::string::npos) << printed;
    // The page: 16 lines of 64 KiB make a MiB; the 17th does not fit.
    testing::internal::CaptureStdout();
    // 16 times 65536 is 1048576, and one full line is already on the page, so the limit is met
    // well before the twentieth.
    m.call_script("run", {"for i = 1, 20 do full_line() end"});
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("a page holds at most 1048576 bytes"), std::string::npos) << printed;
    EXPECT_LE(m.page_bytes, size_t(1) << 20);
    m.send_event("screen=main");
    EXPECT_LT(m.page_bytes, 100u) << "a new page starts empty";
}

TEST_F(menu_test, scripts_add_at_most_a_megabyte_of_configuration)
{
    test_support::capture_log log;
    ::script mission;
    // A generous instruction budget and no time limit, so that it is the limits on the
    // configuration that stop the values and not the script's budget: 20000 values of 4000 bytes
    // come to 80 MB.
    mission.standalone = {1'000'000'000, 0};
    ASSERT_TRUE(mission.load("function fill() local v = string.rep('v', 4000) "
                             "for i = 1, 20000 do init_var('key' .. i, v) end end "
                             "function grow() set_var('name', string.rep('n', 4096)) end"));
    gui::register_menu_functions(mission, m, gui::menu_functions::mission);
    // The call succeeds although most values are refused: a refusal is logged and does not raise
    // an error.
    ASSERT_TRUE(mission.call("fill")) << mission.error;
    EXPECT_LE(config::get_storage().file_size(), config::storage::max_script_file);
    EXPECT_LE(m.vars.size(), 4096u);
    EXPECT_TRUE(config::has_var("key1"));
    EXPECT_FALSE(config::has_var("key20000"));
    EXPECT_LT(log.text().size(), 4096u) << "refusals are logged now and then";
    // Replacing the value of an existing key makes the file longer too, so the limit must hold for
    // this path as well as for new keys.
    ASSERT_TRUE(mission.call("grow")) << mission.error;
    EXPECT_LE(config::get_storage().file_size(), config::storage::max_script_file);
}

// Loads `code` into a mission state of 1 MiB with no time limit, beside fill_state(), which
// fills the state to the brim and returns what holds it.
bool load_into_small_state(::script &mission, const std::string &code)
{
    mission.memory_limit = size_t(1) << 20;
    mission.standalone = {1'000'000'000'000, 0};
    // The filler adds strings until either making one or storing it fails, with pcall catching the
    // failure. The caller has to keep the returned table in a local, or the collector could free
    // the memory again and the state would no longer be full.
    return mission.load(R"(
function fill_state()
  local hold, i = {}, 0
  while true do
    local ok, piece = pcall(string.rep, 'f', 500 + i)
    if not ok or not pcall(rawset, hold, i + 1, piece) then break end
    i = i + 1
  end
  return hold
end
)" + code);
}

// With the state full, every function that answers with a copy fails many times over;
// LeakSanitizer sees none of their C++ copies left behind.
TEST_F(menu_test, functions_answering_into_a_full_state_leave_nothing_behind)
{
    m.set_var("long", std::string(4000, 'l'));
    ::script mission;
    ASSERT_TRUE(load_into_small_state(mission, R"(
function fill_and_ask()
  local hold = fill_state()
  local failed = 0
  for round = 1, 300 do
    for _, ask in ipairs(asks) do
      if not pcall(ask) then failed = failed + 1 end
    end
  end
  return failed
end
asks = {function() return get_var('long') end, function() return get_aircrafts('fighter', 'attacker') end,
        function() return get_aircraft_colors('f22a') end, get_locations, get_missions, get_campaigns}
function report() failures = fill_and_ask() end
)"));
    gui::register_menu_functions(mission, m, gui::menu_functions::mission);
    // The table was built while the text loaded, before the functions were registered, so its last
    // three fields came out nil. They are filled in here as 4 to 6. The first three are closures
    // that look their function up when called and need no help.
    lua_getglobal(mission.state, "asks");
    for (int i = 4; i <= 6; ++i) {
        const char *names[] = {"get_locations", "get_missions", "get_campaigns"};
        lua_getglobal(mission.state, names[i - 4]);
        lua_rawseti(mission.state, -2, i);
    }
    lua_pop(mission.state, 1);
    // The count goes into a global because that is where the code below can fetch it from the
    // state.
    ASSERT_TRUE(mission.call("report")) << mission.error;
    lua_getglobal(mission.state, "failures");
    // There are 300 rounds of six calls, 1800 in all. More than 300 failures mean that more than
    // one of the six functions failed.
    EXPECT_GT(lua_tointeger(mission.state, -1), 300);
    lua_pop(mission.state, 1);
}

// get_var copies the variable before it pushes it: a push that fails in a full state must not
// unwind past the copy. However often it fails, none of the copies stays on the heap.
TEST_F(menu_test, get_var_into_a_full_state_keeps_no_copy)
{
    const std::string value(4000, 'l');
    m.set_var("long", value);
    ::script mission;
    ASSERT_TRUE(load_into_small_state(mission, R"(
function report()
  local hold = fill_state()
  failures = 0
  for round = 1, 300 do
    if not pcall(get_var, 'long') then failures = failures + 1 end
  end
end
)"));
    gui::register_menu_functions(mission, m, gui::menu_functions::mission);
    // Started after the loading and the registration, so that only what the call itself leaves
    // behind is counted.
    const test_support::alloc_meter meter;
    ASSERT_TRUE(mission.call("report")) << mission.error;
    const uint64_t left = meter.live();
    lua_getglobal(mission.state, "failures");
    EXPECT_GT(lua_tointeger(mission.state, -1), 250);
    lua_pop(mission.state, 1);
    // A copy is at least 4000 bytes, so a single one left over from the 300 rounds would already
    // break this bound.
    EXPECT_LT(left, value.size()) << "not one copy is left behind";
}

// The pictures a script sets: asked again, the one held is kept, not read and decoded again.
TEST_F(menu_test, a_picture_asked_again_is_kept_and_decoded_once)
{
    // The pixel data of a picture 4 wide and 2 high at 24 bits: 4 * 2 * 3 = 24 bytes behind the
    // header.
    const std::string picture = fixtures::tga_image(2, 4, 2, 24).bytes() + std::string(4 * 2 * 3, '\x40');
    files.add("ui/bkg.tga", picture);
    files.add("ui/sel.tga", picture);
    api.clear_calls();
    run("for i = 1, 300 do set_bkg_pic('ui/bkg.tga') set_sel_pic('ui/sel.tga') end");
    // 600 requests for two pictures make two textures. The files have the same content, so it is
    // the name that tells them apart.
    EXPECT_EQ(api.count("create_texture"), 2);
    EXPECT_EQ(m.background_picture.get_width(), 4);
    EXPECT_EQ(m.selection_picture.get_height(), 2);

    // Another picture takes the place; one held elsewhere is shared.
    run("set_bkg_pic('ui/sel.tga')");
    // Equal handles show that the background took over the texture the selection held, and the
    // unchanged count that nothing was decoded for it.
    EXPECT_EQ(m.background_picture.get_handle(), m.selection_picture.get_handle());
    EXPECT_EQ(api.count("create_texture"), 2);
    // A missing or refused name leaves nothing.
    test_support::capture_log log;
    // One name is missing, the other steps out of its folder. Both must also let go of the picture
    // held before, or the old one would stay on the screen.
    run("set_bkg_pic('ui/none.tga') set_sel_pic('../ui/sel.tga')");
    EXPECT_EQ(m.background_picture.get_handle(), -1);
    EXPECT_EQ(m.selection_picture.get_handle(), -1);
    EXPECT_TRUE(log.contains("refused resource name")) << log.text();
}

TEST_F(menu_test, an_event_runs_on_one_budget_and_the_menu_goes_on)
{
    test_support::capture_log log;
    // The handler sends "inner" from within "spin" and then loops for ever. The nested event must
    // neither start a fresh budget for the outer one nor be lost when the outer one is cut off.
    run("function on_event(event) if event == 'spin' then send_event('inner') while true do end end "
        "seen[#seen + 1] = event end");
    testing::internal::CaptureStdout();
    m.send_event("spin");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("cut off"), std::string::npos) << printed;
    // The cut may come a little late, so the bound is the budget plus the largest overshoot
    // possible at this memory limit.
    EXPECT_LE(m.script.budget_used(), gui::menu_event_budget.instructions + ::script::max_overshoot(m.script.memory_limit));
    EXPECT_TRUE(log.contains("menu script: ran past its budget")) << log.text();
    m.send_event("after");
    // "spin" never reaches the line that records it, so "inner" and "after" are the last two. It
    // also shows that the script's state outlives the cut.
    run("assert(seen[#seen] == 'after' and seen[#seen - 1] == 'inner', seen[#seen])");
}

} // namespace
