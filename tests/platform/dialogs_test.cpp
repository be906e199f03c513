/*
 * Checks what the notice box, the folder picker and the reason text give when nobody can be asked,
 * and when a handler answers instead. Two scope guards take away the terminal, the display and the
 * programs on PATH, and their destructors put them back. Standard input, the environment and the
 * handler belong to the whole process, so a test has to undo its changes before the next one
 * starts.
 */
#include "platform/dialogs.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Runs with no display and standard input at /dev/null (as under a service or CI),
// putting both back afterwards.
class no_display_no_terminal {
public:
    no_display_no_terminal()
    {
        // The text is copied before unsetenv, which may invalidate the pointer from getenv. An
        // empty optional records that the variable was absent, and the destructor then leaves it
        // unset.
        if (const char *d = std::getenv("DISPLAY"))
            display = d;
        unsetenv("DISPLAY");
        // The duplicate keeps the original input open while descriptor 0 points at /dev/null;
        // without it there would be nothing to put back.
        saved_stdin = ::dup(STDIN_FILENO);
        int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, STDIN_FILENO);
        ::close(null_fd);
    }
    ~no_display_no_terminal()
    {
        ::dup2(saved_stdin, STDIN_FILENO);
        ::close(saved_stdin);
        if (display)
            setenv("DISPLAY", display->c_str(), 1);
    }

private:
    std::optional<std::string> display;
    int saved_stdin;
};

TEST(dialogs, without_display_or_terminal_the_notice_goes_to_stderr_and_the_picker_gives_nothing)
{
    no_display_no_terminal guard;
    testing::internal::CaptureStderr();
    bool acknowledged = platform::message_box("Kestrune", "Please specify the folder.");
    std::string picked = platform::choose_folder("Kestrune");
    // Fetching the text also ends the capture, so it comes after both calls and before the
    // expectations.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(acknowledged);
    EXPECT_EQ(picked, "");
    EXPECT_NE(err.find("Please specify the folder."), std::string::npos);
}

// Sets DISPLAY and PATH for a scope (an absent value unsets), putting both back afterwards.
class scoped_environment {
public:
    scoped_environment(const char *display, const char *path)
    {
        set("DISPLAY", display, saved_display);
        set("PATH", path, saved_path);
    }
    ~scoped_environment()
    {
        restore("DISPLAY", saved_display);
        restore("PATH", saved_path);
    }

private:
    // Leaves saved empty when the variable was absent, which differs from a variable set to an
    // empty string. restore relies on this to choose between unsetenv and setenv.
    static void set(const char *name, const char *value, std::optional<std::string> &saved)
    {
        if (const char *v = std::getenv(name))
            saved = v;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static void restore(const char *name, const std::optional<std::string> &saved)
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> saved_display, saved_path;
};

TEST(dialogs, the_picker_says_what_is_missing_when_nobody_can_be_asked)
{
    test_support::temp_dir no_programs; // a PATH in which zenity cannot be found
    const struct {
        const char *display;
        // An unset and an empty DISPLAY give the same reason. With :97 the display counts as
        // present, so the missing zenity is named as well.
        const char *reason;
    } cases[] = {
        {nullptr, "no display and no terminal"},
        {"", "no display and no terminal"},
        {":97", "no zenity to show a dialog on display :97 (install zenity), and no terminal"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.display ? c.display : "(unset)");
        no_display_no_terminal no_terminal;
        // Must come after no_terminal, which unsets DISPLAY too. Destruction runs in reverse: this
        // guard puts back the unset state it found, then no_terminal restores the original value.
        scoped_environment environment(c.display, no_programs.path().c_str());
        EXPECT_EQ(platform::why_no_dialog(), c.reason);
        testing::internal::CaptureStderr();
        EXPECT_EQ(platform::choose_folder("Kestrune"), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Kestrune: ") + c.reason + " to pick a folder with\n");
    }

    struct scripted : platform::dialog_handler {
        bool message_box(const std::string &, const std::string &) override { return true; }
        std::string choose_folder(const std::string &) override { return {}; }
    } handler;
    // The handler is a local registered by address, so it is removed again before it goes out of
    // scope.
    platform::set_dialog_handler(&handler);
    EXPECT_EQ(platform::why_no_dialog(), "") << "a handler can always be asked";
    platform::set_dialog_handler(nullptr);
}

TEST(dialogs, a_handler_replaces_the_dialogs_until_removed)
{
    struct scripted : platform::dialog_handler {
        int notices = 0;
        // Counts the call, then returns false. The box returns true when it only writes to stderr,
        // so a false result shows that the handler answered.
        bool message_box(const std::string &, const std::string &) override { return ++notices, false; }
        std::string choose_folder(const std::string &) override { return "/games/drevanta"; }
    } handler;
    platform::set_dialog_handler(&handler);
    EXPECT_FALSE(platform::message_box("Kestrune", "text"));
    EXPECT_EQ(platform::choose_folder("Kestrune"), "/games/drevanta");
    platform::set_dialog_handler(nullptr);
    EXPECT_EQ(handler.notices, 1);

    // With the handler gone the real picker runs again, and the guard keeps it from opening a
    // dialog or waiting at a terminal. An empty result instead of the handler's folder proves the
    // removal.
    no_display_no_terminal guard;
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::choose_folder("Kestrune"), "");
    testing::internal::GetCapturedStderr();
}

} // namespace
