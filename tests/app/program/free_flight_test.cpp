// Free flight reached from the menu with real key events: the picture, the HUD, the gun and a
// roll, then back to the menu and out through its last line.

#include <gtest/gtest.h>
// Xlib's macros clash with GoogleTest's names, so it comes after.
#include "tests/app/program/program_driver.h"


using namespace program_driver;
using namespace std::chrono_literals;

namespace {

// A tracer drawn over the land: the land's green (about 60, 150, 50) lifted well up.
bool tracer_over_land(int r, int g, int b) { return r > 100 && g > 175 && b < 200; }

// "Free flight", on the first screen.
constexpr int free_flight_line = 0;

} // namespace

// The window shows what the last swap put there: the picture is read only once frames come,
// which under a software renderer with the sanitizers may take a while after the start.
TEST(free_flight, from_the_menu_draws_the_hud_turns_shoots_and_goes_back)
{
    session program;
    ASSERT_TRUE(program.started());
    // The menu marks the line chosen: the bar moves down with Down.
    const picture first = program.wait_for_menu();
    EXPECT_GT(selection_bar(first, 0), 200) << "no bar behind the first line";
    EXPECT_EQ(selection_bar(first, 1), 0);
    program.tap(XK_Down);
    const picture second = program.wait_for_menu();
    EXPECT_EQ(selection_bar(second, 0), 0);
    EXPECT_GT(selection_bar(second, 1), 200) << "the bar did not follow Down";
    program.tap(XK_Up);
    const menu_route route = start_from_menu(program, free_flight_line);

    // Level flight, the start's fade over: lit sky fills the upper third.
    const picture calm = program.wait_for([](const picture &p) { return sky_fills_upper_third(p); }, 120s);
    ASSERT_TRUE(sky_fills_upper_third(calm)) << "no lit sky in the upper third: no frame reached the window";
    const int w = calm.width, h = calm.height;

    // The HUD: its radar in the lower left, its weapon in the lower right, over land that has
    // none of its green between them.
    EXPECT_GT(calm.count(0, h / 2, w / 3, h, hud::green, 30), 100) << "no HUD drawn";
    EXPECT_GT(calm.count(w * 4 / 5, h * 3 / 4, w, h, hud::green, 30), 100) << "no weapon drawn";
    EXPECT_EQ(calm.count(w / 3, h * 5 / 8, w * 4 / 5, h, hud::green, 12), 0) << "HUD green where the land should be";
    // Speed and altitude in figures either side of the gun cross.
    const window_box speed = hud_box(calm, 400, 330, 560, 420), altitude = hud_box(calm, 820, 330, 980, 420);
    EXPECT_GT(calm.count(speed.x0, speed.y0, speed.x1, speed.y1, hud::green, 30), 40) << "no speed shown";
    EXPECT_GT(calm.count(altitude.x0, altitude.y0, altitude.x1, altitude.y1, hud::green, 30), 40) << "no altitude shown";

    // Firing the gun: the tracers stream from below the middle toward the horizon, lighting
    // the land behind them.
    const int x0 = w * 3 / 10, x1 = w * 6 / 10, y0 = h * 6 / 10;
    EXPECT_LT(calm.count_where(x0, y0, x1, h, tracer_over_land), 20) << "tracers before any shot";
    program.press(XK_Control_L, true);
    const picture shot = program.wait_for(
        [&](const picture &p) { return !p.empty() && p.count_where(x0, y0, x1, h, tracer_over_land) > 200; }, 10s);
    program.press(XK_Control_L, false);
    EXPECT_GT(shot.count_where(x0, y0, x1, h, tracer_over_land), 200) << "no tracers in front of the aircraft";

    // A roll to the right: the horizon tilts, so a band just above it turns to land on one
    // side while the other keeps its sky.
    program.press(XK_Right, true);
    auto tilted = [&](const picture &p) {
        if (p.empty())
            return false;
        const int band = (w / 8) * (h / 2 - h / 3);
        const int left_sky = p.count_where(0, h / 3, w / 8, h / 2, sky);
        const int right_sky = p.count_where(w - w / 8, h / 3, w, h / 2, sky);
        return std::abs(left_sky - right_sky) > band / 2;
    };
    EXPECT_TRUE(tilted(program.wait_for(tilted, 10s))) << "the horizon did not tilt";
    program.press(XK_Right, false);
    ASSERT_TRUE(program.running()) << "the program ended while flying";

    // Escape ends the game and leaves the menu where it was; the next ones go back to the
    // first screen, whose last line ends the program.
    EXPECT_EQ(leave_through_menu(program, route), 0) << program.output();

    const std::string saved = program.settings();
    EXPECT_NE(saved.find("name=Pilot\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("screen_width=1000\n"), std::string::npos) << saved;
    const std::string output = program.output();
    EXPECT_EQ(trouble_in(output), "") << output;
}
