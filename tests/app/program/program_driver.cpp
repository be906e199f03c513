/*
 * Runs the program under test as a child process and drives it only from outside, through its X11
 * window, its configuration file, its output and its exit status. A session installs the program
 * in a folder of its own, starts it and looks for its window by title and process id. Tests then
 * send key events and poll window grabs until a condition on the pixels holds, since nothing else
 * tells when a screen is drawn. The menu helpers build on this: the route recorded on the way into
 * a game is compared with the screens on the way out.
 */
#include <gtest/gtest.h>
// Xlib's macros clash with GoogleTest's names, so it comes after.
#include "tests/app/program/program_driver.h"

#include <X11/Xatom.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char **environ;

namespace program_driver {

using namespace std::chrono_literals;

namespace {

// Gives 0 when the window names no process, which matches no real pid in find_window.
pid_t window_pid(Display *display, Window window)
{
    // With True the atom is only looked up, not created; if no client has made it yet, no window
    // can carry the property.
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    if (pid_atom == 0)
        return 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, so the value is
        // read as unsigned long and not as a 32-bit integer.
        if (format == 32 && count == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long *>(data));
        XFree(data);
    }
    return pid;
}

} // namespace

// Searches depth first from the given window, because a window manager may have put the program's
// window inside a frame of its own. A pid of 0 accepts any window with the title; another pid
// tells apart two programs on one display. Gives 0 when nothing matches.
Window find_window(Display *display, Window window, pid_t pid)
{
    char *title = nullptr;
    if (XFetchName(display, window, &title) && title) {
        bool match = std::strcmp(title, "Kestrune") == 0;
        XFree(title);
        if (match && (pid == 0 || window_pid(display, window) == pid))
            return window;
    }
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root_return, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = find_window(display, children[i], pid);
        if (children)
            XFree(children);
    }
    return found;
}

// The child gets a copy of this process's environment with APPDATA replaced and, if no_path is
// set, without PATH. With an empty output_file it keeps the test's own output streams. Gives -1
// when the spawn fails; otherwise the caller owns the child and has to reap it.
pid_t start_program(const std::string &appdata, const std::string &program_path, bool no_path,
                    const std::string &output_file)
{
    std::vector<std::string> env_text;
    // The compared lengths include the equals sign, so a variable whose name merely begins with
    // APPDATA or PATH is kept.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "APPDATA=", 8) != 0 && !(no_path && std::strncmp(*e, "PATH=", 5) == 0))
            env_text.emplace_back(*e);
    env_text.push_back("APPDATA=" + appdata);
    // The pointers are taken only once env_text is complete: a later push_back could move the
    // strings and leave them dangling.
    std::vector<char *> env;
    for (std::string &s : env_text)
        env.push_back(s.data());
    env.push_back(nullptr);
    std::string program = program_path;
    char *argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Started from a desktop, not a terminal: nothing is asked on standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!output_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard error becomes a duplicate of standard output, so both share one file offset and
        // neither overwrites the other's text.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Sends the message a window manager sends for its close button. It is a request: the program ends
// by its own shutdown path, and the caller still has to wait for the exit.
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

// Gives the exit code, or 128 plus the signal number as shells do, so a segmentation fault (11)
// reads as 139. A child that outlasts the limit is killed and reaped, and the result is -1.
int wait_for_exit(pid_t pid, seconds limit)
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

// The event goes to the given window whatever has the focus. It leaves the server's own keyboard
// state alone, so a modifier has to be passed in `state`.
void send_key(Display *display, Window window, KeySym sym, bool down, unsigned int state)
{
    XEvent e{};
    e.xkey.type = down ? KeyPress : KeyRelease;
    e.xkey.display = display;
    e.xkey.window = window;
    e.xkey.root = DefaultRootWindow(display);
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(display, sym);
    e.xkey.state = state;
    e.xkey.time = CurrentTime;
    XSendEvent(display, window, True, down ? KeyPressMask : KeyReleaseMask, &e);
    XFlush(display);
}

Window wait_for_window(Display *display, pid_t pid, seconds limit)
{
    Window window = 0;
    for (auto end = std::chrono::steady_clock::now() + limit; !window && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(50ms);
        window = find_window(display, DefaultRootWindow(display), pid);
    }
    return window;
}

Window wait_and_focus(Display *display, pid_t pid)
{
    const Window window = wait_for_window(display, pid);
    if (!window)
        return 0;
    // Xlib's default handler ends the whole process on a protocol error such as a window that has
    // just vanished. This one ignores errors for the rest of the test process, so failed requests
    // show up in their return values.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    XWindowAttributes shown{};
    // Setting the focus on a window that is not viewable is a protocol error, so it has to be
    // mapped first.
    for (auto end = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < end &&
         !(XGetWindowAttributes(display, window, &shown) && shown.map_state == IsViewable);)
        std::this_thread::sleep_for(50ms);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    return window;
}

int picture::count(int x0, int y0, int x1, int y1, const fixtures::synthetic_served::rgb &colour,
                   int tolerance) const
{
    return count_where(x0, y0, x1, y1, [&](int r, int g, int b) {
        return std::abs(r - colour[0]) <= tolerance && std::abs(g - colour[1]) <= tolerance &&
               std::abs(b - colour[2]) <= tolerance;
    });
}

// The right and bottom edges are excluded, so neighbouring boxes share no pixel and an empty box
// counts 0.
int picture::count_where(int x0, int y0, int x1, int y1, const std::function<bool(int, int, int)> &test) const
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char *p = at(x, y);
            n += test(int(p[0]), int(p[1]), int(p[2]));
        }
    return n;
}

// A window that cannot be read gives a picture without pixels, which the waiting code treats as
// not ready yet.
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
            // The shift moves the channel's lowest mask bit to bit 0: with red mask 0xff0000,
            // pixel 0x336699 gives 0x330000 >> 16 = 0x33.
            for (int c = 0; c < 3; ++c)
                p.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + c] =
                    static_cast<unsigned char>((pixel & masks[c]) >> __builtin_ctzl(masks[c]));
        }
    XDestroyImage(image);
    return p;
}

// GoogleTest's ASSERT macros cannot be used in a constructor, so failures are recorded with EXPECT
// and the constructor returns early; tests check started() before going on.
session::session(const std::string &settings_text, bool with_data_folder)
{
    display = XOpenDisplay(nullptr);
    EXPECT_NE(display, nullptr) << "needs a display (run under xvfb-run)";
    if (!display)
        return;
    const fixtures::served_game served = fixtures::write_synthetic_served(game.path() + "/");
    const std::string folder = with_data_folder ? served.folder : served.folder + "missing/";
    // Has to be in place before the program starts. The test's own settings follow the data path,
    // and settings() later reads the same file.
    appdata.write(".kestrune.cfg", "dvta_path=" + folder + "\n" + settings_text);

    // Installed as the program expects: our data, the sample archives and the program file in
    // one folder.
    namespace fs = std::filesystem;
    fs::copy(KESTRUNE_DATA, program_folder.path(), fs::copy_options::recursive);
    const fs::path built = fs::path(KESTRUNE_PROGRAM).parent_path();
    for (const char *kind : {"missions", "campaigns"})
        fs::copy(built / kind, fs::path(program_folder.path()) / kind, fs::copy_options::recursive);
    fs::copy_file(KESTRUNE_PROGRAM, program_folder.path() + "/kestrune");

    pid = start_program(appdata.path(), program_folder.path() + "/kestrune", !with_data_folder,
                        appdata.file("output.txt"));
    EXPECT_GT(pid, 0);
    if (pid <= 0)
        return;
    window = wait_and_focus(display, pid);
    EXPECT_NE(window, 0u) << "no window titled Kestrune appeared";
}

// An exit_status of -2 means the child has not been reaped yet. A test that never called wait_exit
// thus still fails here if the program does not close with status 0.
session::~session()
{
    if (pid > 0 && exit_status == -2) {
        close();
        EXPECT_EQ(wait_exit(), 0);
    }
    if (display)
        XCloseDisplay(display);
}

bool session::running() const
{
    if (exit_status != -2 || pid <= 0)
        return false;
    // Looked at without reaping: wait_exit still reads the status, and no one can signal a
    // process that took over the number.
    siginfo_t info{};
    // With WNOHANG, waitid succeeds and leaves si_pid at 0 while the child still runs.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

void session::tap(KeySym sym)
{
    send_key(display, window, sym, true);
    std::this_thread::sleep_for(150ms);
    send_key(display, window, sym, false);
    std::this_thread::sleep_for(250ms);
}

void session::type(const std::string &text)
{
    for (char c : text) {
        // Printable ASCII keysyms are the characters' own codes.
        const KeySym sym = static_cast<unsigned char>(c);
        // A character that is not the key's own needs Shift.
        const KeyCode code = XKeysymToKeycode(display, sym);
        // On a US layout 'A' and 'a' share a key whose unshifted symbol is 'a', so 'A' gets
        // ShiftMask and 'a' gets 0.
        const unsigned int state = XkbKeycodeToKeysym(display, code, 0, 0) == sym ? 0 : ShiftMask;
        send_key(display, window, sym, true, state);
        std::this_thread::sleep_for(60ms);
        send_key(display, window, sym, false, state);
        std::this_thread::sleep_for(60ms);
    }
}

void session::tap(KeySym sym, int times)
{
    for (int i = 0; i < times; ++i)
        tap(sym);
}

// Gives the last picture grabbed whether or not it passed, so callers have to test the result
// again.
picture session::wait_for(const std::function<bool(const picture &)> &test, seconds limit) const
{
    picture p = grab();
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end && !test(p);) {
        std::this_thread::sleep_for(500ms);
        p = grab();
    }
    return p;
}

picture session::wait_for_change(const picture &from, seconds limit) const
{
    return wait_for([&](const picture &p) { return !p.empty() && p.rgb != from.rgb; }, limit);
}

// A menu counts as drawn when two grabs in a row, half a second apart, are identical and hold more
// than 50 pixels of the menu's colour. `last` starts empty, so the first grab can never pass.
picture session::wait_for_menu(seconds limit) const
{
    picture last;
    return wait_for(
        [&](const picture &p) {
            const bool steady = !p.empty() && p.rgb == last.rgb && p.count(0, 0, p.width, p.height, menu_colour, 8) > 50;
            last = p;
            return steady;
        },
        limit);
}

void session::close()
{
    if (window && display)
        close_window(display, window);
}

int session::wait_exit(seconds limit)
{
    if (pid <= 0)
        return -1;
    // The status can be reaped only once, so it is kept and later calls return the same value.
    if (exit_status == -2)
        exit_status = wait_for_exit(pid, limit);
    return exit_status;
}

// ---- Two programs on one display ----

void session::focus()
{
    if (!display || !window)
        return;
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        if (focused == window)
            break;
        std::this_thread::sleep_for(20ms);
    }
    // The program sees the focus change in its next event poll.
    std::this_thread::sleep_for(200ms);
}

void session::move(int x, int y)
{
    if (!display || !window)
        return;
    XMoveWindow(display, window, x, y);
    XSync(display, False);
}

// ---- end ----

std::string session::output() const { return test_support::read_file(appdata.file("output.txt")); }

std::string session::settings() const { return test_support::read_file(appdata.file(".kestrune.cfg")); }

// ---- Games started from the menu, and the way back out ----

namespace {
// The screens between the first one and the colour screen: a list, then the aircraft.
constexpr int screens_before_colours = 2;
} // namespace

// Scales a box given for a 1366 x 768 screen to the picture, rounding down. In a 640 x 360 window
// the radar's 105..265 by 548..708 becomes 49..124 by 256..331.
window_box hud_box(const picture &p, int x0, int y0, int x1, int y1)
{
    return {x0 * p.width / 1366, y0 * p.height / 768, x1 * p.width / 1366, y1 * p.height / 768};
}

// Blue has to stand out from red as well as be bright, which keeps white out.
bool sky(int r, int, int b) { return b > 220 && b > r + 40; }

// At 640 x 360 the upper third has 76800 pixels, so 8 tenths asks for more than 61440.
bool sky_fills_upper_third(const picture &p, int tenths)
{
    return !p.empty() && p.count_where(0, 0, p.width, p.height / 3, sky) > p.width * (p.height / 3) * tenths / 10;
}

// The result is a number of red pixels, not of aircraft.
int radar_contacts(const picture &p)
{
    if (p.empty())
        return 0;
    const window_box b = hud_box(p, 105, 548, 265, 708);
    return p.count(b.x0, b.y0, b.x1, b.y1, hud::red, 30);
}

int selection_bar(const picture &p, int line)
{
    if (p.empty())
        return 0;
    // The menu's lines are 34 high from y 155; the bar stands from x 135, 550 wide.
    const window_box b = hud_box(p, 160, 155 + 34 * line + 4, 680, 155 + 34 * line + 30);
    return p.count(b.x0, b.y0, b.x1, b.y1, fixtures::synthetic_served::menu_selection, 12);
}

// Takes the preselected line on each screen after the first. It returns right after the last
// Return, so the caller has to wait for the game itself.
menu_route start_from_menu(session &program, int line)
{
    menu_route route;
    route.line = line;
    const picture top = program.wait_for_menu();
    program.tap(XK_Down, line);
    // The bar stands on the line taken, as it does when the player comes back to this screen.
    if (line > 0)
        program.wait_for([&](const picture &p) { return p.rgb != top.rgb; }, 30s);
    route.first = program.wait_for_menu();
    program.tap(XK_Return);
    for (int i = 0; i < screens_before_colours; ++i) {
        program.wait_for_menu();
        program.tap(XK_Return);
    }
    route.colours = program.wait_for_menu();
    program.tap(XK_Return);
    return route;
}

int leave_through_menu(session &program, const menu_route &route)
{
    program.tap(XK_Escape);
    const picture back = program.wait_for([&](const picture &p) { return p.rgb == route.colours.rgb; }, 60s);
    EXPECT_EQ(back.rgb, route.colours.rgb) << "not back on the colour screen";
    program.tap(XK_Escape, screens_before_colours + 1);
    const picture first = program.wait_for_menu();
    EXPECT_EQ(first.rgb, route.first.rgb) << "not back on the first screen";
    // The first screen keeps the line taken; up from it wraps to the last line.
    program.tap(XK_Up, route.line + 1);
    program.tap(XK_Return);
    return program.wait_exit();
}

// Gives the first sign found in list order, not the earliest in the output, and an empty string
// when there is none.
std::string trouble_in(const std::string &output, std::initializer_list<const char *> also)
{
    const std::initializer_list<const char *> always = {"script error", "unknown event", "Sanitizer", "runtime error"};
    for (const auto &signs : {always, also})
        for (const char *sign : signs)
            if (output.find(sign) != std::string::npos)
                return sign;
    return {};
}

} // namespace program_driver
