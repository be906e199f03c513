/*
 * Puts a notice or a folder question to the user through the first channel that works: an
 * installed handler, then a zenity child process, then the terminal. Each public call tests these
 * in the same order, and why_no_dialog repeats the tests to explain why none applies. The zenity
 * path passes its arguments straight to the child and reads the answer from a pipe. The handler
 * pointer is the only state kept between calls.
 */
#include "platform/dialogs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char **environ;

namespace platform {

namespace {

// Not owned: whoever installs a handler keeps it alive until it is replaced or cleared.
std::atomic<dialog_handler *> current_handler{nullptr};

bool in_path(const char *program)
{
    const char *path = std::getenv("PATH");
    if (!path)
        return false;
    std::string dirs = path;
    size_t start = 0;
    // With PATH "/usr/bin::/bin" this tries /usr/bin/zenity, ./zenity and /bin/zenity, since an
    // empty element means the current directory. The <= lets a trailing colon count as such an
    // element too.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
        candidate.append("/").append(program);
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool zenity_usable()
{
    const char *display = std::getenv("DISPLAY");
    return display && *display && in_path("zenity");
}

bool stdin_is_terminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

// Runs zenity with the given arguments, never through a shell. Its standard output is
// collected into `output`; true when it exited with status 0 (the user said OK).
bool run_zenity(const std::vector<std::string> &args, std::string &output)
{
    output.clear();
    // Holds pointers into the strings of `args`, so `args` must stay unchanged until the spawn
    // returns. The list ends with a null, as exec requires.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("zenity"));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child, apart from the copy made as its
    // standard output below.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets an empty standard input, so it cannot swallow what the user types at the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    char chunk[512];
    // Drains the pipe before waiting for the child, which could otherwise block on a full pipe and
    // never exit. End of file arrives only because the parent has closed its own write end.
    for (;;) {
        ssize_t n = ::read(fds[0], chunk, sizeof(chunk));
        if (n > 0)
            output.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool read_terminal_line(std::string &line)
{
    line.clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // A bare Enter is a valid empty answer. Only end of input with nothing typed returns false,
    // and a last line without a newline still counts.
    return c != EOF || !line.empty();
}

std::string without_trailing_slash(std::string path)
{
    // "/maps//" becomes "/maps", while the root "/" stays as it is.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string why_no_dialog()
{
    if (current_handler.load() || zenity_usable() || stdin_is_terminal())
        return {};
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "no display and no terminal";
    return std::string("no zenity to show a dialog on display ") + display + " (install zenity), and no terminal";
}

void set_dialog_handler(dialog_handler *handler)
{
    current_handler.store(handler);
}

bool message_box(const std::string &caption, const std::string &text)
{
    if (dialog_handler *h = current_handler.load())
        return h->message_box(caption, text);
    if (zenity_usable()) {
        std::string ignored;
        // --no-markup shows characters such as "<" and "&" literally instead of parsing them as
        // markup.
        return run_zenity({"--info", "--no-markup", "--title=" + caption, "--text=" + text}, ignored);
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (stdin_is_terminal()) {
        std::fprintf(stderr, "Press Enter to continue.\n");
        std::string line;
        return read_terminal_line(line);
    }
    // Nobody to ask: the notice is on standard error, and the caller goes on.
    return true;
}

std::string choose_folder(const std::string &caption)
{
    if (dialog_handler *h = current_handler.load())
        return h->choose_folder(caption);
    if (zenity_usable()) {
        std::string picked;
        // A cancelled dialog and a failed launch both end here with an empty result.
        if (!run_zenity({"--file-selection", "--directory", "--title=" + caption}, picked))
            return {};
        // zenity ends the path it prints with a newline, which is not part of the name.
        while (!picked.empty() && (picked.back() == '\n' || picked.back() == '\r'))
            picked.pop_back();
        return without_trailing_slash(picked);
    }
    if (stdin_is_terminal()) {
        std::fprintf(stderr, "%s: type the folder's path (empty to cancel): ", caption.c_str());
        std::fflush(stderr);
        std::string line;
        if (!read_terminal_line(line))
            return {};
        return without_trailing_slash(line);
    }
    std::fprintf(stderr, "%s: %s to pick a folder with\n", caption.c_str(), why_no_dialog().c_str());
    return {};
}

} // namespace platform
