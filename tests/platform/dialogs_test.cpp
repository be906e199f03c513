#include "platform/dialogs.h"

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
        if (const char *d = std::getenv("DISPLAY"))
            display = d;
        unsetenv("DISPLAY");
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
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(acknowledged);
    EXPECT_EQ(picked, "");
    EXPECT_NE(err.find("Please specify the folder."), std::string::npos);
}

TEST(dialogs, a_handler_replaces_the_dialogs_until_removed)
{
    struct scripted : platform::dialog_handler {
        int notices = 0;
        bool message_box(const std::string &, const std::string &) override { return ++notices, false; }
        std::string choose_folder(const std::string &) override { return "/games/drevanta"; }
    } handler;
    platform::set_dialog_handler(&handler);
    EXPECT_FALSE(platform::message_box("Kestrune", "text"));
    EXPECT_EQ(platform::choose_folder("Kestrune"), "/games/drevanta");
    platform::set_dialog_handler(nullptr);
    EXPECT_EQ(handler.notices, 1);

    no_display_no_terminal guard;
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::choose_folder("Kestrune"), "");
    testing::internal::GetCapturedStderr();
}

} // namespace
