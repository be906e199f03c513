// A deathmatch against the computer pilots reached from the menu with real key events: a
// minute of flying, turning and shooting among them, then back to the menu and out.

#include <gtest/gtest.h>
// Xlib's macros clash with GoogleTest's names, so it comes after.
#include "tests/app/program/program_driver.h"

#include <algorithm>

using namespace program_driver;
using namespace std::chrono_literals;

namespace {

// "Deathmatch", on the first screen.
constexpr int deathmatch_line = 1;

// The radar's frame and wedge in the lower left corner: the player flies with the HUD.
int radar(const picture &p)
{
    const window_box b = hud_box(p, 0, 512, 341, 768);
    return p.empty() ? 0 : p.count(b.x0, b.y0, b.x1, b.y1, hud::green, 12);
}

// The score lines in the upper left corner: places, names and scores.
int scores(const picture &p)
{
    const window_box b = hud_box(p, 0, 0, 250, 130);
    return p.empty() ? 0 : p.count(b.x0, b.y0, b.x1, b.y1, hud::green, 30);
}

} // namespace

TEST(deathmatch, a_minute_among_eleven_computer_pilots_then_back_through_the_menu)
{
    session program;
    ASSERT_TRUE(program.started());
    const menu_route route = start_from_menu(program, deathmatch_line);

    // Every plane starts level on a ring 400 m up: lit sky fills the upper third.
    const picture calm = program.wait_for([](const picture &p) { return sky_fills_upper_third(p); }, 120s);
    ASSERT_TRUE(sky_fills_upper_third(calm)) << "no lit sky in the upper third: the game drew no frame";
    EXPECT_GT(radar(calm), 100) << "no HUD drawn";
    EXPECT_GT(scores(calm), 300) << "no score lines";
    EXPECT_GT(radar_contacts(calm), 4) << "no computer pilot on the radar";

    // A minute at full throttle: straight, rolls either way and bursts of the gun in turn.
    // The pilots may shoot the player down; the game brings the plane back.
    const KeySym moves[] = {NoSymbol, XK_Left, XK_Control_L, XK_Right, NoSymbol, XK_Control_L};
    int most_contacts = 0;
    int changes = 0;
    picture last = calm;
    program.press(XK_w, true);
    const auto end = std::chrono::steady_clock::now() + 60s;
    for (int step = 0; std::chrono::steady_clock::now() < end && program.running(); ++step) {
        const KeySym key = moves[step % std::size(moves)];
        if (key != NoSymbol)
            program.press(key, true);
        for (int i = 0; i < 6; ++i) {
            const picture p = program.wait_for_change(last, 1s);
            changes += p.rgb != last.rgb;
            most_contacts = std::max(most_contacts, radar_contacts(p));
            last = p;
        }
        if (key != NoSymbol)
            program.press(key, false);
    }
    program.press(XK_w, false);
    ASSERT_TRUE(program.running()) << "the program ended during the game:\n" << program.output();
    EXPECT_GT(changes, 10) << "the picture stood still during the minute";
    EXPECT_GT(most_contacts, 4) << "no computer pilot on the radar in the whole minute";

    // Still playing after the minute: the HUD is there (once the plane is back, if it was
    // shot down just now).
    EXPECT_GT(radar(program.wait_for([](const picture &p) { return radar(p) > 100; }, 60s)), 100)
        << "no HUD after the minute";

    EXPECT_EQ(leave_through_menu(program, route), 0) << program.output();
    const std::string saved = program.settings();
    EXPECT_NE(saved.find("name=Pilot\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("screen_width=1000\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("screen_height=562\n"), std::string::npos) << saved;
    const std::string output = program.output();
    EXPECT_EQ(trouble_in(output), "") << output;
}
