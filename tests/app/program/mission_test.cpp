// The sample campaign's menu left both ways back to the main menu, then the sample mission
// reached from the menu with real key events and played to its end: the script's briefing,
// then the player dives into the ground and the mission fails; back to the menu and out, with
// the script's mark in the saved configuration.

#include <gtest/gtest.h>
// Xlib's macros clash with GoogleTest's names, so it comes after.
#include "tests/app/program/program_driver.h"

using namespace program_driver;
using namespace std::chrono_literals;

namespace {

// "Missions", on the first screen; "Range patrol" is the only mission installed.
constexpr int missions_line = 3;
// "Campaigns", below it; "Kestrel campaign" is the only campaign installed.
constexpr int campaigns_line = 4;
// On the campaign's page before its mission is won: the mission, "Main menu", "Exit".
constexpr int main_menu_line = 1;

// A steady menu picture other than `before`.
picture next_menu(session &program, const picture &before)
{
    program.wait_for([&](const picture &p) { return !p.empty() && p.rgb != before.rgb; }, 60s);
    return program.wait_for_menu();
}

// From the first screen through "Campaigns" into the sample campaign's own page.
picture open_campaign(session &program, const picture &first)
{
    program.tap(XK_Down, campaigns_line);
    program.tap(XK_Return);
    const picture list = next_menu(program, first);
    program.tap(XK_Return);
    return next_menu(program, list);
}

// Pixels of `colour` in the text of the HUD's popup, just above the middle of the screen,
// between the lines of the box around it.
int popup(const picture &p, const fixtures::synthetic_served::rgb &colour)
{
    if (p.empty())
        return 0;
    const window_box b = hud_box(p, 583, 316, 783, 341);
    return p.count(b.x0, b.y0, b.x1, b.y1, colour, 12);
}

constexpr int popup_drawn = 100;

// The white line under a result popup that tells how to go on.
int hint(const picture &p)
{
    if (p.empty())
        return 0;
    const window_box b = hud_box(p, 483, 352, 883, 376);
    return p.count(b.x0, b.y0, b.x1, b.y1, {255, 255, 255}, 8);
}

} // namespace

TEST(mission, the_patrol_briefs_then_fails_when_the_player_flies_into_the_ground)
{
    session program;
    ASSERT_TRUE(program.started());

    // The campaign's page leads back to the main menu: Escape there, and its "Main menu".
    const picture first = program.wait_for_menu();
    open_campaign(program, first);
    program.tap(XK_Escape);
    EXPECT_EQ(program.wait_for([&](const picture &p) { return p.rgb == first.rgb; }, 60s).rgb, first.rgb)
        << "Escape on the campaign's page did not lead back to the main menu";
    ASSERT_TRUE(program.running()) << "Escape on the campaign's page ended the program";
    open_campaign(program, first);
    program.tap(XK_Down, main_menu_line);
    program.tap(XK_Return);
    EXPECT_EQ(program.wait_for([&](const picture &p) { return p.rgb == first.rgb; }, 60s).rgb, first.rgb)
        << "the campaign's \"Main menu\" did not lead back to the main menu";

    const menu_route route = start_from_menu(program, missions_line);

    // The script's briefing timer runs out after three seconds and shows the green
    // "MISSION STATUS UPDATE", its letters readable in the box.
    const picture briefed =
        program.wait_for([](const picture &p) { return popup(p, hud::green) > popup_drawn; }, 120s);
    ASSERT_GT(popup(briefed, hud::green), popup_drawn) << "no status update popup: the mission's script did not run";
    EXPECT_EQ(popup(briefed, hud::red), 0) << "red where the popup is before anything went wrong";

    // Nose down from 900 m until the plane hits the ground: the red "MISSION FAILED", which
    // stays.
    program.press(XK_Up, true);
    const picture failed =
        program.wait_for([](const picture &p) { return popup(p, hud::red) > popup_drawn; }, 120s);
    program.press(XK_Up, false);
    ASSERT_GT(popup(failed, hud::red), popup_drawn) << "no mission failed popup after diving into the ground";
    EXPECT_EQ(popup(failed, hud::green), 0) << "the failure did not replace the popup";
    EXPECT_GT(hint(program.wait_for([](const picture &p) { return hint(p) > 100; }, 10s)), 100)
        << "the player is not told how to go on";
    ASSERT_TRUE(program.running()) << "the program ended with the mission:\n" << program.output();

    EXPECT_EQ(leave_through_menu(program, route), 0) << program.output();
    // The script marked its campaign stage through the menu's functions.
    const std::string saved = program.settings();
    EXPECT_NE(saved.find("kestrel_stage=1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("name=Pilot\n"), std::string::npos) << saved;
    const std::string output = program.output();
    EXPECT_EQ(trouble_in(output), "") << output;
}
