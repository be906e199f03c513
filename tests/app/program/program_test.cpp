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


// A size no screen holds (a window of it could get no drawing surface) opens a window as large
// as the screen, and that size is kept for the next start.
TEST(program, a_window_larger_than_the_screen_is_bounded_by_it_and_kept)
{
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "needs a display (run under xvfb-run)";
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);

    test_support::temp_dir appdata;
    appdata.write(".kestrune.cfg", "screen_width=32767\nscreen_height=32767\n");
    EXPECT_EQ(run_and_close(appdata.path(), width, height, true), 0);
    const std::string saved = test_support::read_file(appdata.file(".kestrune.cfg"));
    EXPECT_NE(saved.find("screen_width=" + std::to_string(width) + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("screen_height=" + std::to_string(height) + "\n"), std::string::npos) << saved;
    EXPECT_EQ(run_and_close(appdata.path(), width, height, true), 0);
}

namespace {

// The prompt's words, light grey, and its refusal, red.
int words(const picture &p) { return p.empty() ? 0 : p.count(0, 0, p.width, p.height, {230, 230, 230}, 12); }
int refusal(const picture &p) { return p.empty() ? 0 : p.count(0, 0, p.width, p.height, {255, 89, 76}, 12); }

} // namespace

// Started from a desktop without its data folder and without zenity: the window says what is
// missing and what to do; a wrong path typed there is refused and can be mended; the right one
// leads to the menu, and the setting keeps it.
TEST(program, without_its_data_folder_the_window_asks_for_it_and_takes_a_typed_path)
{
    session program({}, false);
    ASSERT_TRUE(program.started());
    const picture asked = program.wait_for([](const picture &p) { return words(p) > 1000; }, 60s);
    ASSERT_GT(words(asked), 1000) << "the window says nothing\n" << program.output();
    EXPECT_EQ(refusal(asked), 0);

    // The path shown is the configured one, "missing/" at its end: mended to a wrong one first.
    program.tap(XK_BackSpace, 8);
    program.type("nothing/");
    program.tap(XK_Return);
    const picture refused = program.wait_for([](const picture &p) { return refusal(p) > 200; }, 30s);
    EXPECT_GT(refusal(refused), 200) << "the wrong path was not refused\n" << program.output();
    ASSERT_TRUE(program.running());

    program.tap(XK_BackSpace, 8);
    program.tap(XK_Return);
    const picture menu = program.wait_for_menu();
    EXPECT_GT(menu.count(0, 0, menu.width, menu.height, menu_colour, 8), 200) << "no menu after the right path";
    EXPECT_GT(selection_bar(menu, 0), 200);

    program.tap(XK_Escape);
    EXPECT_EQ(program.wait_exit(), 0) << program.output();
    EXPECT_NE(program.settings().find("dvta_path=" + program.game.path() + "/\n"), std::string::npos)
        << program.settings();
}

// Escape leaves the prompt, and the program, at once.
TEST(program, escape_leaves_the_data_folder_prompt)
{
    session program({}, false);
    ASSERT_TRUE(program.started());
    ASSERT_GT(words(program.wait_for([](const picture &p) { return words(p) > 1000; }, 60s)), 1000);
    program.tap(XK_Escape);
    EXPECT_EQ(program.wait_exit(), 0) << program.output();
}
