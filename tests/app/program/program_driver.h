#pragma once
// Drives the real program from outside, the way a player's desktop does: starts it in the
// virtual display beside its own data, finds its window, sends it keys, reads its picture
// back, and ends it. Every test of this folder runs the installed program this way.

#include "tests/fixtures/synthetic_served.h"
#include "tests/support/temp_dir.h"

// Xlib's macros (None, Bool, ...) clash with GoogleTest's names: include this after gtest.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <vector>

namespace program_driver {

using seconds = std::chrono::seconds;

// The window titled "Kestrune" below `window` that belongs to process `pid` (any such window
// when pid is 0); 0 when there is none.
Window find_window(Display *display, Window window, pid_t pid = 0);

// Starts `program` with APPDATA set to `appdata`, standard output and error going to
// `output_file` (kept when empty). `no_path`: without PATH, so that no dialog program can be
// found and none waits for a user. -1 when it could not be started.
pid_t start_program(const std::string &appdata, const std::string &program, bool no_path = false,
                    const std::string &output_file = {});

// What a window manager sends when the user closes the window.
void close_window(Display *display, Window window);

// Exit status, or -1 when the program did not end in time (it is then killed).
int wait_for_exit(pid_t pid, seconds limit);

// A key going down or up, sent the way an input method would deliver it.
void send_key(Display *display, Window window, KeySym sym, bool down, unsigned int state = 0);

// The window of process `pid` (any program's when 0) once it exists; 0 when none appeared
// within `limit`.
Window wait_for_window(Display *display, pid_t pid, seconds limit = seconds(60));

// The program's window once it is shown, focused; 0 when none appeared in time. X errors are
// ignored from then on: focus asked too early is refused, and a window that went away must
// fail the test's checks, not end the test process.
Window wait_and_focus(Display *display, pid_t pid = 0);

// The window's picture as the X server holds it, RGB by rows from the top.
struct picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool empty() const { return rgb.empty(); }
    const unsigned char *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    // Pixels in the box [x0, x1) x [y0, y1) within `tolerance` of the colour on every channel.
    int count(int x0, int y0, int x1, int y1, const fixtures::synthetic_served::rgb &colour, int tolerance) const;
    // Pixels in the box [x0, x1) x [y0, y1) for which `test(r, g, b)` holds.
    int count_where(int x0, int y0, int x1, int y1, const std::function<bool(int, int, int)> &test) const;
};

picture grab(Display *display, Window window);

// The colour our menu.lua gives the menu's lines.
constexpr fixtures::synthetic_served::rgb menu_colour{89, 203, 136};

// The program installed in a folder of its own (the binary, our data, the sample missions and
// campaigns), over a synthetic served folder, with its own configuration folder; started,
// its window shown and focused. The destructor closes a program still running.
class session {
public:
    // `settings`: configuration lines after "dvta_path=" (each ending in "\n"). Without
    // `with_data_folder` "dvta_path" names a folder that does not exist, and the program is
    // started without PATH, so that no dialog program can ask for the folder.
    explicit session(const std::string &settings = {}, bool with_data_folder = true);
    ~session();
    session(const session &) = delete;
    session &operator=(const session &) = delete;

    // The window appeared and the program is running.
    bool started() const { return window != 0; }
    bool running() const;

    // A key pressed and let go, each held long enough for a frame to see it.
    void tap(KeySym sym);
    void tap(KeySym sym, int times);
    // Types printable ASCII as a player would, with Shift for the characters that need it.
    void type(const std::string &text);
    void press(KeySym sym, bool down) { send_key(display, window, sym, down); }
    picture grab() const { return program_driver::grab(display, window); }
    // Grabs every half second until `test` holds or `limit` passes; the last picture.
    picture wait_for(const std::function<bool(const picture &)> &test, seconds limit) const;
    // Waits until the picture differs from `from`; the last picture.
    picture wait_for_change(const picture &from, seconds limit) const;
    // Waits until a menu screen is drawn (its lines in the menu's colour) and stays the same
    // for half a second; that picture.
    picture wait_for_menu(seconds limit = seconds(60)) const;

    // Closes the window the way a window manager does (when it is still there).
    void close();
    // The exit status once the program has ended (-1: it had to be killed after `limit`).
    int wait_exit(seconds limit = seconds(60));

    // What the program printed so far.
    std::string output() const;
    // The configuration file as it is now.
    std::string settings() const;

    // ---- Two programs on one display ----
    // Gives this program's window the keyboard focus, as a click on it would, and waits until
    // the display has it: keys are then sent to the window the player is looking at.
    void focus();
    // Places the window's top left corner there on the display, so that two windows do not
    // cover each other's pictures.
    void move(int x, int y);
    // ---- end ----

    Display *display = nullptr;
    Window window = 0;
    pid_t pid = -1;
    test_support::temp_dir appdata, game, program_folder;
    int exit_status = -2; // -2 while running
};

// ---- Games started from the menu, and the way back out ----

// The HUD's colours as the window shows them: its green (lines, marks, boxes) and the red of
// alerts and failures.
namespace hud {
constexpr fixtures::synthetic_served::rgb green{103, 223, 144};
constexpr fixtures::synthetic_served::rgb red{200, 0, 0};
} // namespace hud

// The lit sky, once the start's fade is over: a bright blue.
bool sky(int r, int g, int b);
// Level flight, the start's fade over: lit sky fills at least `tenths` tenths of the upper
// third of the picture.
bool sky_fills_upper_third(const picture &p, int tenths = 9);

// The HUD is laid out on a 1366 x 768 screen scaled to the window: a box of that screen in
// window pixels, [x0, x1) x [y0, y1).
struct window_box {
    int x0, y0, x1, y1;
};
window_box hud_box(const picture &p, int x0, int y0, int x1, int y1);

// Another aircraft on the radar: its mark's red in the radar's square, lower left.
int radar_contacts(const picture &p);
// The bar the synthetic folder's menu draws behind the selected line: the number of its pixels
// on line `line` (from 0) of the page.
int selection_bar(const picture &p, int line);

// The screens a game was started through, to come back along them.
struct menu_route {
    int line = 0;    // the first screen's line taken
    picture first;   // the first screen, its bar on the line taken
    picture colours; // the colour screen, the last one before the game
};

// From the first screen, line `line` (from 0), then the first entry of each screen up to
// the colour screen, whose first colour starts the game.
menu_route start_from_menu(session &program, int line);

// Escape ends the game, back to the colour screen; back along the route to the first screen
// and out through its last line, "Exit". The program's exit status (-1: it did not end).
int leave_through_menu(session &program, const menu_route &route);

// The first sign of trouble in the program's output (a script error, an unknown menu event,
// a sanitizer report, or one of `also`); empty when there is none.
std::string trouble_in(const std::string &output, std::initializer_list<const char *> also = {});

} // namespace program_driver
