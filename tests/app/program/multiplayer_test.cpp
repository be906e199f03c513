// Two programs on one display, one hosting a deathmatch and one joining it over the loopback,
// each driven through its own menu with real key events: both fly, each has the other as its
// target (the HUD's arrow toward it), and both go back to their menus and out through them.

#include <gtest/gtest.h>
// Xlib's macros clash with GoogleTest's names, so it comes after.
#include "tests/app/program/program_driver.h"

#include "tests/support/free_port.h"

using namespace program_driver;
using namespace std::chrono_literals;

namespace {

// Small windows side by side, so that neither covers the other's picture.
constexpr int window_width = 640, window_height = 360;

// Level flight in a small window, whose HUD covers more of the upper third.
bool flying(const picture &p) { return sky_fills_upper_third(p, 8); }

// The other aircraft, as a contact on the radar.
int target_arrow_pixels(const picture &p) { return radar_contacts(p); }

std::string settings(int port)
{
    return "port=" + std::to_string(port) + "\nscreen_width=" + std::to_string(window_width) +
           "\nscreen_height=" + std::to_string(window_height) + "\n";
}

// The key tapped, then the menu screen it leads to once it is drawn and still. Only for keys
// that change the picture: the line that is chosen is not always shown.
picture step(session &program, KeySym key, int times = 1)
{
    const picture before = program.grab();
    program.tap(key, times);
    program.wait_for_change(before, 30s);
    return program.wait_for_menu();
}

// Escape until the first screen is back; false when it is not after `most` of them.
bool back_to(session &program, const picture &first, int most)
{
    for (int i = 0; i < most; ++i)
        if (step(program, XK_Escape).rgb == first.rgb)
            return true;
    return false;
}

// Trouble, or a network failure.
void expect_clean(const std::string &output)
{
    EXPECT_EQ(trouble_in(output, {"cannot listen", "unable to open the server", "unknown location"}), "") << output;
}

// From the first screen: "Multiplayer", the sixth line.
constexpr int downs_to_multiplayer = 5;
// On the server's screen: name, mode, max players, location, aircraft, colour, port, start.
constexpr int downs_to_port = 6;
// On the connect screen: name, address, port, connect.
constexpr int downs_to_connect = 3;
// From "Multiplayer", where the first screen comes back, down to its last line, "Exit".
constexpr int downs_to_exit = 4;

} // namespace

TEST(multiplayer, a_host_and_a_joiner_on_the_loopback_see_each_other_and_leave_through_their_menus)
{
    const int port = test_support::free_tcp_port();
    ASSERT_NE(port, 0) << "no free port";

    // The host's port line starts one below the port and is stepped up to it.
    session host(settings(port - 1));
    ASSERT_TRUE(host.started());
    session joiner(settings(port));
    ASSERT_TRUE(joiner.started());
    host.move(0, 0);
    joiner.move(window_width, 0);

    // The host: a deathmatch server without computer pilots, on the first location, up to its
    // last line.
    host.focus();
    host.wait_for_menu();
    // The first screen as it comes back after the game: its bar on "Multiplayer".
    const picture host_first = step(host, XK_Down, downs_to_multiplayer);
    step(host, XK_Return);                     // "Multiplayer"
    step(host, XK_Return);                     // "Host a game"
    host.tap(XK_Down, downs_to_port);
    step(host, XK_Right);                      // the port, one up
    host.tap(XK_Down);
    const picture host_server_screen = host.wait_for_menu();

    // The joiner: a name typed over the one it has, the host's port, up to "Connect".
    joiner.focus();
    joiner.wait_for_menu();
    const picture joiner_first = step(joiner, XK_Down, downs_to_multiplayer);
    step(joiner, XK_Return);                   // "Multiplayer"
    const picture join_line = step(joiner, XK_Down); // the bar on "Join a game"
    step(joiner, XK_Return);                   // "Join a game"
    joiner.tap(XK_BackSpace, 5);               // "Pilot" gone
    for (KeySym key : {XK_w, XK_i, XK_n, XK_g})
        joiner.tap(key);
    const picture connect_screen = joiner.wait_for_menu();
    joiner.tap(XK_Down, downs_to_connect);

    // Both start from one spawn point on one heading, the joiner a little later: the host flies
    // ahead within reach of the joiner's targeting, so each has the other as its target.
    host.focus();
    host.tap(XK_Return);                       // "Start"
    const picture alone = host.wait_for(flying, 120s);
    ASSERT_TRUE(flying(alone)) << "the host is not flying\n" << host.output();
    EXPECT_GT(alone.count(0, alone.height / 2, alone.width / 3, alone.height, hud::green, 30), 100) << "no HUD drawn";
    EXPECT_EQ(target_arrow_pixels(alone), 0) << "a radar contact while the host is alone";

    // Connecting brings the server's mode and location and leads to the aircraft.
    joiner.focus();
    const picture aircraft_screen = step(joiner, XK_Return); // "Connect"
    ASSERT_NE(aircraft_screen.rgb, connect_screen.rgb) << "still on the connect screen\n" << joiner.output();
    step(joiner, XK_Return);                   // the first aircraft
    joiner.tap(XK_Return);                     // the first colour: the game starts

    const picture joined = joiner.wait_for(
        [](const picture &p) { return flying(p) && target_arrow_pixels(p) >= 5; }, 120s);
    ASSERT_TRUE(flying(joined)) << "the joiner is not flying\n" << joiner.output();
    EXPECT_GT(target_arrow_pixels(joined), 4) << "the joiner has the host not on its radar";

    const picture together = host.wait_for([](const picture &p) { return target_arrow_pixels(p) >= 5; }, 60s);
    EXPECT_TRUE(flying(together)) << "the host stopped flying";
    EXPECT_GT(target_arrow_pixels(together), 4) << "the host has the joiner not on its radar";
    ASSERT_TRUE(host.running() && joiner.running());

    // The joiner leaves first: its menu comes back on the connect screen.
    joiner.focus();
    joiner.tap(XK_Escape);
    const picture joiner_back = joiner.wait_for([&](const picture &p) { return p.rgb == connect_screen.rgb; }, 60s);
    EXPECT_EQ(joiner_back.rgb, connect_screen.rgb) << "the joiner is not back on the connect screen";
    // Back from there leads to the multiplayer screen: the finished game's aircraft and colour
    // screens are behind it, not before it.
    EXPECT_EQ(step(joiner, XK_Escape).rgb, join_line.rgb) << "Back from the join screen is not the multiplayer screen";

    // The host's game ends on Escape and leaves it on its server screen.
    host.focus();
    host.tap(XK_Escape);
    const picture host_back = host.wait_for([&](const picture &p) { return p.rgb == host_server_screen.rgb; }, 60s);
    EXPECT_EQ(host_back.rgb, host_server_screen.rgb) << "the host is not back on its server screen";

    // Both leave through the last line of their first screens.
    EXPECT_TRUE(back_to(host, host_first, 4)) << "the host's first screen did not come back";
    host.tap(XK_Down, downs_to_exit);
    host.tap(XK_Return);
    EXPECT_EQ(host.wait_exit(), 0) << host.output();
    joiner.focus();
    EXPECT_TRUE(back_to(joiner, joiner_first, 8)) << "the joiner's first screen did not come back";
    joiner.tap(XK_Down, downs_to_exit);
    joiner.tap(XK_Return);
    EXPECT_EQ(joiner.wait_exit(), 0) << joiner.output();

    const std::string port_line = "port=" + std::to_string(port) + "\n";
    const std::string host_saved = host.settings(), joiner_saved = joiner.settings();
    EXPECT_NE(host_saved.find("name=Pilot\n"), std::string::npos) << host_saved;
    EXPECT_NE(host_saved.find(port_line), std::string::npos) << host_saved;
    // Typed letters reach the menu as the keyboard makes them.
    EXPECT_NE(joiner_saved.find("name=wing\n"), std::string::npos) << joiner_saved;
    EXPECT_NE(joiner_saved.find(port_line), std::string::npos) << joiner_saved;
    EXPECT_NE(joiner_saved.find("address=127.0.0.1\n"), std::string::npos) << joiner_saved;
    expect_clean(host.output());
    expect_clean(joiner.output());
}
