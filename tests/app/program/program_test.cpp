// Starts the real program in a virtual display with a synthetic served-game folder, finds its
// window, asks it to close the way a window manager does, and checks what it left behind.

#include "tests/fixtures/served_game.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, ...) clash with GoogleTest's names, so it comes after.
#include "tests/app/program/program_driver.h"

#include <csignal>
#include <cstdlib>

using namespace program_driver;
using namespace std::chrono_literals;

namespace {

// Starts the program with the configuration folder `appdata`, waits for its window, checks the
// window's size, closes it the way a window manager does and returns the exit status.
int run_and_close(const std::string &appdata, int width, int height, bool no_path = false)
{
    Display *display = XOpenDisplay(nullptr);
    EXPECT_NE(display, nullptr) << "needs a display (run under xvfb-run)";
    if (!display)
        return -1;
    pid_t pid = start_program(appdata, KESTRUNE_PROGRAM, no_path);
    EXPECT_GT(pid, 0);
    if (pid <= 0) {
        XCloseDisplay(display);
        return -1;
    }

    const Window window = wait_for_window(display, pid);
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
    pid_t pid = start_program(appdata.path(), KESTRUNE_PROGRAM);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    ASSERT_GT(pid, 0);
    int status = wait_for_exit(pid, 60s);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "the program must not wait for anything without a display";
}

