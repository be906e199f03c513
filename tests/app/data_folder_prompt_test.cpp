// The data folder prompt's input and text: what typing does to the path, when Enter and
// Escape act, and what the player is told after a refused folder.

#include "app/data_folder_prompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using outcome = app::data_folder_prompt::outcome;

constexpr size_t max_path = app::data_folder_prompt::max_path;

// Takes a pointer to member, so one helper presses whichever control a test names. An empty {} in
// the calls below stands for no control pressed.
gui::menu_controls with(bool gui::menu_controls::*control)
{
    gui::menu_controls c;
    c.*control = true;
    return c;
}

// Compares complete lines, so a path inside a longer line does not count: "/nowhere/" alone would
// not match "> /nowhere/_".
bool shows(const app::data_folder_prompt &prompt, const std::string &line)
{
    const std::vector<std::string> lines = prompt.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(data_folder_prompt, typing_edits_the_path_within_its_limit)
{
    struct scenario {
        const char *name;
        std::string before;
        std::wstring typed;
        std::string after;
    };
    // In "/home/x" two backspaces take the x and the slash, and "ab" then gives "/homeab". The z
    // after \x1F600 ends that escape because it is no hex digit; a letter from a to f would be
    // read into it. In the last row the path is cut to max_path first, so one backspace leaves
    // max_path - 1; uncut it would leave max_path + 4.
    const scenario scenarios[] = {
        {"printable characters", "/home/", L"me/Dr evanta_1~", "/home/me/Dr evanta_1~"},
        {"backspace takes the last one", "/home/x", L"\b\bab", "/homeab"},
        {"backspace on nothing", "", L"\b\b/", "/"},
        {"control and wide characters are left out", "/", L"a\x1b\x7f\t\x263A\x1F600z", "/az"},
        {"the last character that fits", std::string(max_path - 1, 'a'), L"bc", std::string(max_path - 1, 'a') + "b"},
        {"a full path takes nothing more", std::string(max_path, 'a'), L"b", std::string(max_path, 'a')},
        {"a configured path longer than the limit is cut", std::string(max_path + 5, 'a'), L"\b",
         std::string(max_path - 1, 'a')},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        // A new prompt for each row, so neither text nor held keys pass from one to the next.
        app::data_folder_prompt prompt(s.before, "/cfg/.kestrune.cfg");
        EXPECT_EQ(prompt.update(s.typed, {}), outcome::waiting);
        EXPECT_EQ(prompt.folder(), s.after);
    }
}

TEST(data_folder_prompt, enter_tries_a_path_and_escape_leaves_each_once_per_press)
{
    // Each update stands for one frame, and a control acts only when it was up in the frame
    // before. The updates with {} are the releases between presses.
    app::data_folder_prompt prompt("", "/cfg/.kestrune.cfg");
    EXPECT_EQ(prompt.update(L"", with(&gui::menu_controls::next)), outcome::waiting) << "nothing typed to try";
    EXPECT_EQ(prompt.update(L"", {}), outcome::waiting);
    // Text and Enter arrive in the same update, and the text is taken first: the path was empty
    // until now, yet there is a folder to try.
    EXPECT_EQ(prompt.update(L"/games/", with(&gui::menu_controls::next)), outcome::try_folder);
    EXPECT_EQ(prompt.update(L"", with(&gui::menu_controls::next)), outcome::waiting) << "Enter held";
    EXPECT_EQ(prompt.update(L"", {}), outcome::waiting);
    EXPECT_EQ(prompt.update(L"", with(&gui::menu_controls::next)), outcome::try_folder);
    // Escape needs no empty update before it, as it was not down in the previous one; Enter's
    // state does not hold it back.
    EXPECT_EQ(prompt.update(L"", with(&gui::menu_controls::prev)), outcome::leave);
}

TEST(data_folder_prompt, says_what_is_missing_and_which_folder_was_refused)
{
    app::data_folder_prompt prompt("/nowhere/", "/cfg/.kestrune.cfg");
    EXPECT_TRUE(shows(prompt, "Drevanta's data folder was not found."));
    EXPECT_TRUE(shows(prompt, "> /nowhere/_"));
    EXPECT_TRUE(shows(prompt, "/cfg/.kestrune.cfg")) << "the file that keeps the path";
    EXPECT_FALSE(shows(prompt, "No readable datafile.qdf in /nowhere/"));

    // The refused folder is remembered at this call. The typing after it turns "/nowhere/" into
    // "/nowherex/", so the two lines checked below must differ.
    prompt.refused();
    prompt.update(L"\bx/", {});
    EXPECT_TRUE(shows(prompt, "No readable datafile.qdf in /nowhere/")) << "the folder tried, not the one typed since";
    EXPECT_TRUE(shows(prompt, "> /nowherex/_"));
}

// A path as long as a path may be shows its end, where typing changes it, and every line fits
// the screen in the program's own letters (12 wide, from 60 on the 1366 wide screen).
TEST(data_folder_prompt, a_long_path_shows_its_end_within_the_screen)
{
    // Exactly max_path characters: 1 for the slash, max_path - 6 for the d's and 5 for "/end/".
    const std::string path = "/" + std::string(max_path - 6, 'd') + "/end/";
    app::data_folder_prompt prompt(path, "/cfg/.kestrune.cfg");
    // Adds the line that names the refused folder, which also holds the long path and so has to
    // fit too.
    prompt.refused();
    bool typed_line = false;
    for (const std::string &line : prompt.lines()) {
        // At most 108 characters fit: 60 + 12 * 108 is 1356, while 109 would reach 1368.
        EXPECT_LE(60 + 12 * line.size(), 1366u) << line;
        // The size is tested before compare, because size() - 6 would wrap round on a shorter
        // line. The closing "_" is the cursor, which tells the typed line from the one about the
        // refused folder.
        typed_line = typed_line || (line.rfind("...", 0) == 0 && line.size() > 8 &&
                                    line.compare(line.size() - 6, 6, "/end/_") == 0);
    }
    EXPECT_TRUE(typed_line) << "the typed path does not show its end";
}

} // namespace
