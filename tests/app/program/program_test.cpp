// Starts the real program in a virtual display with a synthetic served-game folder, finds its
// window, asks it to close the way a window manager does, and checks what it left behind.

#include "tests/fixtures/served_game.h"
#include "tests/fixtures/synthetic_served.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, ...) clash with GoogleTest's names, so it comes after.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using namespace std::chrono_literals;

Window find_named(Display *display, Window window, const char *name)
{
    char *title = nullptr;
    if (XFetchName(display, window, &title) && title) {
        bool match = std::strcmp(title, name) == 0;
        XFree(title);
        if (match)
            return window;
    }
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root_return, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = find_named(display, children[i], name);
        if (children)
            XFree(children);
    }
    return found;
}

// `no_path`: without PATH, so that no dialog program can be found and none waits for a user.
pid_t start_program(const std::string &appdata, bool no_path = false,
                    const std::string &program_path = KESTRUNE_PROGRAM)
{
    std::vector<std::string> env_text;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "APPDATA=", 8) != 0 && !(no_path && std::strncmp(*e, "PATH=", 5) == 0))
            env_text.emplace_back(*e);
    env_text.push_back("APPDATA=" + appdata);
    std::vector<char *> env;
    for (std::string &s : env_text)
        env.push_back(s.data());
    env.push_back(nullptr);
    std::string program = program_path;
    char *argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0)
        return -1;
    return pid;
}

// What a window manager sends when the user closes the window.
void close_window(Display *display, Window window)
{
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);
}

// Exit status, or -1 when the program did not end in time (it is then killed).
int wait_for_exit(pid_t pid, std::chrono::seconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Starts the program with the configuration folder `appdata`, waits for its window, checks the
// window's size, closes it the way a window manager does and returns the exit status.
int run_and_close(const std::string &appdata, int width, int height, bool no_path = false)
{
    Display *display = XOpenDisplay(nullptr);
    EXPECT_NE(display, nullptr) << "needs a display (run under xvfb-run)";
    if (!display)
        return -1;
    pid_t pid = start_program(appdata, no_path);
    EXPECT_GT(pid, 0);
    if (pid <= 0) {
        XCloseDisplay(display);
        return -1;
    }

    Window window = 0;
    for (auto end = std::chrono::steady_clock::now() + 60s; !window && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(50ms);
        window = find_named(display, DefaultRootWindow(display), "Kestrune");
    }
    EXPECT_NE(window, 0u) << "no window titled Kestrune appeared";
    if (window) {
        XWindowAttributes attributes;
        EXPECT_TRUE(XGetWindowAttributes(display, window, &attributes));
        EXPECT_EQ(attributes.width, width);
        EXPECT_EQ(attributes.height, height);

        close_window(display, window);
    }
    XCloseDisplay(display);
    return wait_for_exit(pid, 60s);
}

} // namespace

TEST(program, opens_its_window_and_ends_cleanly_on_close)
{
    test_support::temp_dir appdata, game;
    fixtures::served_game served = fixtures::write_served_game(game.path() + "/", fixtures::default_served_game());
    appdata.write(".kestrune.cfg", "dpl_keys=" + served.key_file + "\ndvta_path=" + served.folder + "\n");

    EXPECT_EQ(run_and_close(appdata.path(), 1000, 562), 0);

    std::string saved = test_support::read_file(appdata.file(".kestrune.cfg"));
    for (const char *line : {"difficulty=hard\n", "fullscreen=false\n", "master_volume=10\n", "music_volume=5\n",
                             "screen_height=562\n", "screen_width=1000\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << " missing from:\n" << saved;
    EXPECT_NE(saved.find("dvta_path=" + served.folder + "\n"), std::string::npos) << saved;
}

TEST(program, a_window_size_no_window_can_have_gives_the_default)
{
    test_support::temp_dir appdata;
    appdata.write(".kestrune.cfg", "screen_width=800\r\nscreen_height=-5\r\n");
    EXPECT_EQ(run_and_close(appdata.path(), 800, 562, true), 0);
}

TEST(program, a_missing_configuration_folder_is_made_for_the_settings)
{
    test_support::temp_dir root;
    const std::string appdata = root.file("not/yet");
    // Without a data folder the program asks for one; no dialog program is found, so it goes on.
    EXPECT_EQ(run_and_close(appdata, 1000, 562, true), 0);
    std::string saved = test_support::read_file(appdata + "/.kestrune.cfg");
    EXPECT_NE(saved.find("dvta_path=\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("screen_height=562\n"), std::string::npos) << saved;
}

TEST(program, without_a_display_says_so_and_fails)
{
    test_support::temp_dir appdata;
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    pid_t pid = start_program(appdata.path());
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    ASSERT_GT(pid, 0);
    int status = wait_for_exit(pid, 60s);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "the program must not wait for anything without a display";
}

namespace {

// A key going down or up, sent the way an input method would deliver it.
void send_key(Display *display, Window window, KeySym sym, bool down)
{
    XEvent e{};
    e.xkey.type = down ? KeyPress : KeyRelease;
    e.xkey.display = display;
    e.xkey.window = window;
    e.xkey.root = DefaultRootWindow(display);
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(display, sym);
    e.xkey.time = CurrentTime;
    XSendEvent(display, window, True, down ? KeyPressMask : KeyReleaseMask, &e);
    XFlush(display);
}

// The program's window once it is shown, focused; 0 when none appeared in time. X errors
// are ignored from then on: focus asked too early is refused, and a window that went away
// must fail the test's checks, not end the test process.
Window wait_and_focus(Display *display)
{
    Window window = 0;
    for (auto end = std::chrono::steady_clock::now() + 60s; !window && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(50ms);
        window = find_named(display, DefaultRootWindow(display), "Kestrune");
    }
    if (!window)
        return 0;
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    XWindowAttributes shown{};
    for (auto end = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < end &&
         !(XGetWindowAttributes(display, window, &shown) && shown.map_state == IsViewable);)
        std::this_thread::sleep_for(50ms);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    return window;
}

} // namespace

// The program started into free flight through the configuration keys on the synthetic
// served folder, with its own data beside it as it is installed; its window found, shown and
// focused. The test ends by closing it.
class debug_start : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "needs a display (run under xvfb-run)";
        fixtures::served_game served = fixtures::write_synthetic_served(game.path() + "/");
        appdata.write(".kestrune.cfg", "dvta_path=" + served.folder + "\ndebug_location=" +
                                           fixtures::synthetic_served::location + "\ndebug_aircraft=" +
                                           fixtures::synthetic_served::aircraft_ids[0] + "\n");
        std::filesystem::copy(KESTRUNE_DATA, program_folder.path(), std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(KESTRUNE_PROGRAM, program_folder.path() + "/kestrune");
        pid = start_program(appdata.path(), false, program_folder.path() + "/kestrune");
        ASSERT_GT(pid, 0);

        window = wait_and_focus(display);
        ASSERT_NE(window, 0u) << "no window titled Kestrune appeared";
    }
    void TearDown() override
    {
        if (!display)
            return;
        if (window)
            close_window(display, window);
        XCloseDisplay(display);
        if (pid > 0) {
            EXPECT_EQ(wait_for_exit(pid, 60s), 0);
        }
    }

    Display *display = nullptr;
    test_support::temp_dir appdata, game, program_folder;
    pid_t pid = -1;
    Window window = 0;
};

TEST_F(debug_start, the_debug_start_flies_and_ends_cleanly)
{
    // Flying: a full roll to the right with the gun held, then let go; the program must take
    // the keys and end cleanly after a game ran.
    std::this_thread::sleep_for(3s);
    send_key(display, window, XK_Control_L, true);
    send_key(display, window, XK_Right, true);
    std::this_thread::sleep_for(1500ms);
    send_key(display, window, XK_Right, false);
    send_key(display, window, XK_Control_L, false);
    std::this_thread::sleep_for(500ms);
}

namespace {

// The window's picture as the X server holds it, RGB by rows from the top.
struct picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool empty() const { return rgb.empty(); }
    const unsigned char *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    // Pixels in the box [x0, x1) x [y0, y1) within `tolerance` of the colour on every channel.
    int count(int x0, int y0, int x1, int y1, const fixtures::synthetic_served::rgb &colour, int tolerance) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char *p = at(x, y);
                bool near = true;
                for (int c = 0; c < 3; ++c)
                    near = near && std::abs(int(p[c]) - int(colour[c])) <= tolerance;
                n += near;
            }
        return n;
    }
    // Pixels in the box [x0, x1) x [y0, y1) for which `test(r, g, b)` holds.
    template <typename Test> int count_where(int x0, int y0, int x1, int y1, Test test) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char *p = at(x, y);
                n += test(int(p[0]), int(p[1]), int(p[2]));
            }
        return n;
    }
};

picture grab(Display *display, Window window)
{
    picture p;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return p;
    XImage *image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return p;
    p.width = attributes.width;
    p.height = attributes.height;
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            for (int c = 0; c < 3; ++c)
                p.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + c] =
                    static_cast<unsigned char>((pixel & masks[c]) >> __builtin_ctzl(masks[c]));
        }
    XDestroyImage(image);
    return p;
}

// The HUD's green (the gauges, the map frame and its marker).
constexpr fixtures::synthetic_served::rgb hud_green{103, 223, 144};

// The lit sky, once the start's fade is over: a bright blue.
bool sky(int r, int, int b) { return b > 220 && b > r + 40; }
// A tracer drawn over the land: the land's green (about 60, 150, 50) lifted well up.
bool tracer_over_land(int r, int g, int b) { return r > 100 && g > 175 && b < 200; }

} // namespace

// The window shows what the last swap put there: the picture is read only once frames come,
// which under a software renderer with the sanitizers may take a while after the start.
TEST_F(debug_start, free_flight_draws_the_hud_turns_and_shoots)
{
    // Level flight, the start's fade over: lit sky fills the upper third.
    picture calm;
    auto sky_fills_upper_third = [](const picture &p) {
        return !p.empty() && p.count_where(0, 0, p.width, p.height / 3, sky) > p.width * (p.height / 3) * 9 / 10;
    };
    for (auto end = std::chrono::steady_clock::now() + 90s;
         std::chrono::steady_clock::now() < end && !sky_fills_upper_third(calm);) {
        std::this_thread::sleep_for(500ms);
        calm = grab(display, window);
    }
    ASSERT_TRUE(sky_fills_upper_third(calm)) << "no lit sky in the upper third: no frame reached the window";
    const int w = calm.width, h = calm.height;

    // The HUD: its map frame and marker in the lower left, over land that has none of its green.
    EXPECT_GT(calm.count(0, h / 2, w / 3, h, hud_green, 30), 100) << "no HUD drawn";
    EXPECT_EQ(calm.count(w / 3, h / 2, w, h, hud_green, 12), 0) << "HUD green where the land should be";

    // Firing the gun: the tracers stream from below the middle toward the horizon, lighting
    // the land behind them.
    const int x0 = w * 3 / 10, x1 = w * 6 / 10, y0 = h * 6 / 10;
    EXPECT_LT(calm.count_where(x0, y0, x1, h, tracer_over_land), 20) << "tracers before any shot";
    send_key(display, window, XK_Control_L, true);
    int lit = 0;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end && lit <= 200;) {
        std::this_thread::sleep_for(300ms);
        const picture shot = grab(display, window);
        if (!shot.empty())
            lit = shot.count_where(x0, y0, x1, h, tracer_over_land);
    }
    send_key(display, window, XK_Control_L, false);
    EXPECT_GT(lit, 200) << "no tracers in front of the aircraft";

    // A roll to the right: the horizon tilts, so a band just above it turns to land on one
    // side while the other keeps its sky.
    send_key(display, window, XK_Right, true);
    bool tilted = false;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end && !tilted;) {
        std::this_thread::sleep_for(300ms);
        const picture turned = grab(display, window);
        if (turned.empty())
            continue;
        const int band = (w / 8) * (h / 2 - h / 3);
        const int left_sky = turned.count_where(0, h / 3, w / 8, h / 2, sky);
        const int right_sky = turned.count_where(w - w / 8, h / 3, w, h / 2, sky);
        tilted = std::abs(left_sky - right_sky) > band / 2;
    }
    send_key(display, window, XK_Right, false);
    EXPECT_TRUE(tilted) << "the horizon did not tilt";
}

namespace {

// A key pressed and let go, each held long enough for a frame to see it.
void tap(Display *display, Window window, KeySym sym)
{
    send_key(display, window, sym, true);
    std::this_thread::sleep_for(150ms);
    send_key(display, window, sym, false);
    std::this_thread::sleep_for(250ms);
}

} // namespace

TEST(program, the_menu_starts_free_flight_goes_back_and_exits)
{
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "needs a display (run under xvfb-run)";

    test_support::temp_dir appdata, game;
    fixtures::served_game served = fixtures::write_synthetic_served(game.path() + "/");
    appdata.write(".kestrune.cfg", "dvta_path=" + served.folder + "\n");
    test_support::temp_dir program_folder;
    std::filesystem::copy(KESTRUNE_DATA, program_folder.path(), std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(KESTRUNE_PROGRAM, program_folder.path() + "/kestrune");
    pid_t pid = start_program(appdata.path(), false, program_folder.path() + "/kestrune");
    ASSERT_GT(pid, 0);

    const Window window = wait_and_focus(display);
    if (!window)
        kill(pid, SIGKILL);
    ASSERT_NE(window, 0u) << "no window titled Kestrune appeared";
    std::this_thread::sleep_for(2s);

    // Free flight, the first location, the first aircraft; the colour screen starts the game.
    for (int i = 0; i < 3; ++i)
        tap(display, window, XK_Return);
    const picture menu = grab(display, window);
    tap(display, window, XK_Return);
    // Loading takes long on a busy machine under the sanitizers: wait for the picture to change.
    picture flying = grab(display, window);
    for (int waited = 0; waited < 120 && flying.rgb == menu.rgb; ++waited) {
        std::this_thread::sleep_for(500ms);
        flying = grab(display, window);
    }
    std::this_thread::sleep_for(2s);
    flying = grab(display, window);
    ASSERT_FALSE(menu.empty());
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended while flying";
    EXPECT_NE(flying.rgb, menu.rgb) << "the game shows something else than the menu";

    // Escape ends the game and leaves the menu where it was; the next ones go back to the
    // first screen, whose last line ends the program.
    tap(display, window, XK_Escape);
    picture back = grab(display, window);
    for (int waited = 0; waited < 60 && back.rgb != menu.rgb; ++waited) {
        std::this_thread::sleep_for(500ms);
        back = grab(display, window);
    }
    EXPECT_EQ(back.rgb, menu.rgb) << "back on the colour screen";
    for (int i = 0; i < 3; ++i)
        tap(display, window, XK_Escape);
    for (int i = 0; i < 9; ++i)
        tap(display, window, XK_Down);
    tap(display, window, XK_Return);
    XCloseDisplay(display);
    EXPECT_EQ(wait_for_exit(pid, 60s), 0);

    const std::string saved = test_support::read_file(appdata.file(".kestrune.cfg"));
    EXPECT_NE(saved.find("name=Pilot\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("screen_width=1000\n"), std::string::npos) << saved;
}
