// The sample campaign's menu left both ways back to the main menu, then the sample mission
// reached from the menu with real key events and played to its end: the script's briefing,
// then the player dives into the ground and the mission fails; back to the menu and out, with
// the script's mark in the saved configuration. And the campaign won the way a newcomer wins
// it, by keys alone.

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

namespace {

// Red in the view where the HUD marks a locked target: the mark, its distance and its name
// turn red (an unlocked mission target shows only "TGT" in red). Left out: the radar (its
// contacts are red), the popup's band (a MISS is red) and the missile alert's box.
int locked_target_red(const picture &p)
{
    if (p.empty())
        return 0;
    auto red = [&](int x0, int y0, int x1, int y1) {
        const window_box b = hud_box(p, x0, y0, x1, y1);
        return p.count_where(b.x0, b.y0, b.x1, b.y1, [](int r, int g, int b) { return r > 150 && g < 80 && b < 80; });
    };
    return red(0, 270, 1366, 300) + red(0, 350, 1366, 548) + red(265, 548, 1366, 768);
}

// More red than the "TGT" of both depots together, at the window's size (about 55 pixels
// each in a 1000 x 562 window).
bool target_locked(const picture &p)
{
    return locked_target_red(p) > 150 * p.width / 1000 * p.height / 562;
}

// The menu's lines are 34 high from y 155: pixels of the menu's colour on line `line`.
int menu_line(const picture &p, int line)
{
    if (p.empty())
        return 0;
    const window_box b = hud_box(p, 135, 155 + 34 * line, 685, 155 + 34 * line + 34);
    return p.count(b.x0, b.y0, b.x1, b.y1, menu_colour, 8);
}

// On the hangar screen a campaign mission starts from: "Background", "Aircraft", "Color",
// "Next".
constexpr int hangar_next_line = 3;

} // namespace

// A newcomer's win, by keys alone: from the campaign's page into its mission through the
// hangar, then no key but the missile's: the plane flies straight and level north over the
// waypoint and both depots, and Space is tapped whenever the HUD shows the target locked.
// The mission is accomplished in that one pass, and back on the campaign's page it says the
// campaign is complete.
TEST(mission, a_newcomer_wins_the_patrol_by_keys_and_completes_the_campaign)
{
    session program;
    ASSERT_TRUE(program.started());
    const picture first = program.wait_for_menu();
    const picture page = open_campaign(program, first);
    EXPECT_EQ(menu_line(page, 3), 0) << "the campaign's page before the win: the mission, \"Main menu\", \"Exit\"";

    // The mission's line leads to the hangar; its last line, "Next", starts the mission.
    program.tap(XK_Return);
    program.wait_for([&](const picture &p) { return !p.empty() && p.rgb != page.rgb && menu_line(p, 0) > 50; }, 60s);
    program.tap(XK_Down, hangar_next_line);
    const picture next =
        program.wait_for([](const picture &p) { return selection_bar(p, hangar_next_line) > 100; }, 30s);
    ASSERT_GT(selection_bar(next, hangar_next_line), 100) << "the hangar's \"Next\" is not selected";
    program.tap(XK_Return);

    const picture briefed =
        program.wait_for([](const picture &p) { return popup(p, hud::green) > popup_drawn; }, 180s);
    ASSERT_GT(popup(briefed, hud::green), popup_drawn) << "the mission did not start";

    // Until the result: the game's own HUD says when to fire.
    picture last = briefed;
    int taps = 0;
    for (auto end = std::chrono::steady_clock::now() + 300s;
         std::chrono::steady_clock::now() < end && hint(last) <= 100 && program.running();) {
        if (target_locked(last)) {
            program.tap(XK_space);
            ++taps;
        }
        last = program.grab();
    }
    ASSERT_GT(hint(last), 100) << "no result after " << taps << " missiles";
    EXPECT_GT(popup(last, hud::green), popup_drawn) << "the mission failed after " << taps << " missiles";
    EXPECT_EQ(popup(last, hud::red), 0);

    // Escape leaves the mission for the hangar, Escape again for the campaign's page, which
    // now has a line more: "Campaign complete".
    program.tap(XK_Escape);
    program.wait_for([&](const picture &p) { return menu_line(p, 0) > 50 && hint(p) == 0; }, 60s);
    program.tap(XK_Escape);
    const picture done = program.wait_for([](const picture &p) { return menu_line(p, 3) > 50; }, 60s);
    EXPECT_GT(menu_line(done, 3), 50) << "the campaign's page does not say it is complete";
    program.close();
    EXPECT_EQ(program.wait_exit(), 0);
    const std::string saved = program.settings();
    EXPECT_NE(saved.find("kestrel_stage=2\n"), std::string::npos) << saved;
    EXPECT_EQ(trouble_in(program.output()), "") << program.output();
}
