// The program's own menu.lua, on the synthetic served folder with the capturing back end: it
// loads, creates the player's name and leads through its screens to a game start and to the
// connect screen.

#include "app/menu.h"
#include "app/menu_script.h"
#include "config/storage.h"
#include "renderer/aircraft.h"
#include "renderer/gui/render.h"
#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/renderer/synthetic_stack.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct test_process {
    test_support::temp_dir appdata;
    test_process() { setenv("APPDATA", appdata.path().c_str(), 1); }
};
test_process process;

class menu_data_test : public scene_test::capturing_scene_test {
protected:
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        std::string why;
        ASSERT_TRUE(stack.open(&why)) << why;
        m.set_event_callback([this](const std::string &event) { passed.push_back(event); });
        // The budgets' clock stands still: the counts below are the script's instructions and
        // its explicit charges, not the program functions' time, which a sanitizer build
        // stretches (the release benchmark measures that).
        m.script.work_clock = [] { return 0LL; };
    }
    void TearDown() override
    {
        m.background_picture = {};
        m.selection_picture = {};
        zuk_resources::set_resources_provider(previous_provider);
        capturing_scene_test::TearDown();
    }

    void press(bool gui::menu_controls::*control)
    {
        gui::menu_controls down;
        down.*control = true;
        m.update(16, down);
        busiest_event = std::max(busiest_event, m.script.budget_used());
        m.update(16, gui::menu_controls());
    }
    // Decides the line of that title; false when the page has none.
    bool choose(const std::wstring &title)
    {
        for (size_t i = 0; i < m.entries.size(); ++i)
            if (m.entries[i].title == title) {
                m.selected = static_cast<unsigned>(i);
                press(&gui::menu_controls::next);
                return true;
            }
        return false;
    }
    std::vector<std::wstring> titles() const
    {
        std::vector<std::wstring> result;
        for (const gui::menu::entry &e : m.entries)
            result.push_back(e.title);
        return result;
    }

    renderer_test::synthetic_stack stack;
    gui::menu m{nullptr};
    std::vector<std::string> passed;
    long long busiest_event = 0; // instructions charged to the busiest event's budget
};

TEST_F(menu_data_test, leads_from_main_to_a_game_start_and_to_the_connect_screen)
{
    m.init();
    ASSERT_EQ(m.history, std::vector<std::string>{"main"});
    EXPECT_EQ(config::get_var("name"), "Pilot");
    // Our menu stays far inside its budgets.
    EXPECT_LT(m.script.budget_used(), gui::menu_start_budget.instructions / 100);

    gui::render ui;
    ui.width = 1366;
    ui.height = 768;
    ui.init();
    api.clear_calls();
    m.draw(ui);
    EXPECT_GT(api.count("draw"), 0);

    ASSERT_TRUE(choose(L"Free flight"));
    EXPECT_EQ(m.history.back(), "location");
    ASSERT_TRUE(choose(L"Miami"));
    ASSERT_EQ(m.history.back(), "ac_select");
    EXPECT_EQ(m.get_var("map"), "ms01");
    ASSERT_TRUE(choose(L"F-14D Super Tomcat")) << testing::PrintToString(titles());
    ASSERT_EQ(m.history.back(), "color_select");
    EXPECT_EQ(static_cast<int>(m.entries.size()), renderer::aircraft::get_colors_count("f14d"));
    ASSERT_FALSE(m.entries.empty());
    press(&gui::menu_controls::down);
    press(&gui::menu_controls::next);
    EXPECT_EQ(passed, std::vector<std::string>{"start"});
    EXPECT_EQ(m.get_var("mode"), "ff");
    EXPECT_EQ(m.get_var("aircraft"), "f14d");
    EXPECT_EQ(m.get_var("color"), m.entries.size() > 1 ? "1" : "0");

    while (m.history.size() > 1)
        press(&gui::menu_controls::prev);
    ASSERT_EQ(m.history, std::vector<std::string>{"main"});
    ASSERT_TRUE(choose(L"Missions"));
    EXPECT_EQ(titles(), std::vector<std::wstring>{L"No missions installed"});
    press(&gui::menu_controls::prev);
    ASSERT_TRUE(choose(L"Multiplayer"));
    ASSERT_TRUE(choose(L"Join a game"));
    ASSERT_EQ(m.history.back(), "mp_connect");
    EXPECT_EQ(m.get_var("multiplayer"), "client");
    EXPECT_EQ(m.get_var("address"), "127.0.0.1");
    passed.clear();
    ASSERT_TRUE(choose(L"Connect"));
    EXPECT_EQ(passed, std::vector<std::string>{"connect"});

    // What a connect sends on success leads to the aircraft choice.
    m.send_event("screen=ac_select");
    EXPECT_EQ(m.history.back(), "ac_select");
    EXPECT_GE(m.entries.size(), 5u);

    m.history.clear();
    api.clear_calls();
    m.draw(ui);
    EXPECT_EQ(api.count("draw"), 0) << "nothing without a screen";
    EXPECT_GT(busiest_event, 0);
    EXPECT_LT(busiest_event, gui::menu_event_budget.instructions / 100);
}

// A mission's description is shown while its aircraft and colour are chosen; going back
// must not leave it on the screens before.
TEST_F(menu_data_test, a_mission_description_stays_with_the_mission_screens)
{
    m.init();
    ASSERT_TRUE(choose(L"Free flight"));
    ASSERT_TRUE(choose(L"Miami"));
    ASSERT_EQ(m.history.back(), "ac_select");
    m.description = {L"Reach the waypoint."}; // as a mission's aircraft screen shows it
    ASSERT_TRUE(choose(L"F-14D Super Tomcat"));
    ASSERT_EQ(m.history.back(), "color_select");
    EXPECT_EQ(m.description.size(), 1u) << "the colour screen keeps it";
    press(&gui::menu_controls::prev);
    ASSERT_EQ(m.history.back(), "ac_select");
    m.description = {L"Reach the waypoint."};
    for (const char *screen : {"location", "main"}) {
        press(&gui::menu_controls::prev);
        ASSERT_EQ(m.history.back(), screen);
        EXPECT_TRUE(m.description.empty()) << screen;
        m.description = {L"Reach the waypoint."};
    }
}

TEST_F(menu_data_test, the_hangar_viewer_offers_no_start)
{
    m.init();
    ASSERT_TRUE(choose(L"Hangar"));
    ASSERT_EQ(m.history.back(), "ac_view");
    EXPECT_EQ(titles(), (std::vector<std::wstring>{L"Background: ", L"Aircraft: ", L"Color: "}));
    EXPECT_EQ(passed.front(), "viewer_start");
    EXPECT_EQ(m.get_var("bkg"), "hg01");
    const gui::menu::entry &color = m.entries[2];
    EXPECT_EQ(static_cast<int>(color.choices.size()),
              renderer::aircraft::get_colors_count(m.get_var("aircraft").c_str()));
}

// The lists of the list screens are read when the menu starts, not in the script's event that
// first asks for one: reading the folders beside the program (here there are none, which the
// reading logs) is the program's work, and the script's functions only copy what is held.
TEST_F(menu_data_test, the_lists_are_read_before_the_script_asks_for_them)
{
    m.init();
    const test_support::capture_log log;
    for (const wchar_t *line : {L"Missions", L"Campaigns", L"Free flight"}) {
        ASSERT_TRUE(choose(line));
        press(&gui::menu_controls::prev);
    }
    EXPECT_FALSE(log.contains("unable to stat")) << log.text();
}

} // namespace
