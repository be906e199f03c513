// Starts the real program in a virtual display with a synthetic served-game folder, finds its
// window, asks it to close the way a window manager does, and checks what it left behind.

#include "tests/fixtures/served_game.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, ...) clash with GoogleTest's names, so it comes after.
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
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
pid_t start_program(const std::string &appdata, bool no_path = false)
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
    char program[] = KESTRUNE_PROGRAM;
    char *argv[] = {program, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, env.data()) != 0)
        return -1;
    return pid;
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

        // What a window manager sends when the user closes the window.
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
