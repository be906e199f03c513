/*
 * Finds the program's and the user's folders from /proc and the environment, creates folders, and
 * resolves relative paths whose letter case may differ from the disk. The case-insensitive lookup
 * walks one component at a time, since each directory must be known before its entries can be
 * searched.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

const std::string &program_folder()
{
    static const std::string folder = [] {
        char path[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (n <= 0)
            return std::string("./");
        // readlink writes no terminating zero, so the length comes from its result.
        std::string s(path, static_cast<size_t>(n));
        size_t slash = s.rfind('/');
        // Keeps the slash: "/opt/game/run" gives "/opt/game/".
        return slash == std::string::npos ? std::string("./") : s.substr(0, slash + 1);
    }();
    return folder;
}

std::string config_folder()
{
    const char *appdata = std::getenv("APPDATA");
    // A variable set to an empty string counts as unset, here and below.
    if (appdata && *appdata)
        return appdata;
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return xdg;
    const char *home = std::getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.config";
    return ".";
}

bool make_folders(const std::string &folder, std::string &why)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Tests the error code, not the call's result, which is also false when the folder already
    // exists.
    if (error) {
        why = error.message();
        return false;
    }
    return true;
}

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Finds a directory entry of `dir` equal to `name` ignoring ASCII case.
bool match_entry(const std::string &dir, const std::string &name, std::string &entry)
{
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        // When several entries differ only in case, the first in directory order wins.
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            entry = e->d_name;
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

} // namespace

bool find_case_insensitive(const std::string &folder, const std::string &relative, std::string &found)
{
    found.clear();
    std::string dir = folder;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        std::string part = relative.substr(start, end - start);
        start = end + 1;
        // Skips the empty parts that doubled, leading or trailing slashes produce.
        if (part.empty())
            continue;
        std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
        std::string spelt = part;
        // For "data/MAP.txt" with "Data/map.txt" on disk, the first pass finds "Data" and the
        // second searches inside it, giving "Data/map.txt". On failure `found` keeps the
        // components matched so far.
        if (!exists(prefix + part) && !match_entry(dir, part, spelt))
            return false;
        found += (found.empty() ? "" : "/") + spelt;
        dir = prefix + spelt;
    }
    return !found.empty();
}

} // namespace platform
