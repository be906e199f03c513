/*
 * Maps relative names to paths under one folder prefix and serves the files there as file_resource
 * objects. Both access and has go through full_path, which normalises the name, refuses one that
 * climbs out of the folder and can retry without regard to letter case. An opened file_resource
 * keeps its path and size rather than a handle: each read takes the handle from the shared cache
 * under the cache mutex, and release frees it there and deletes the object. list_names walks the
 * folder recursively to fill the cached name list.
 */
#include "engine/resources/file_resources_provider.h"

#include "engine/log/log.h"
#include "platform/paths.h"

#include <filesystem>
#include <system_error>

namespace zuk_resources {

namespace {

// Nested folders deeper than this are not listed (a link loop would never end).
constexpr int max_folder_depth = 32;

// Resolves "." and ".." segments of a relative name; false when the name is absolute
// or climbs above its folder.
bool resolve_name(const std::string &name, std::string &resolved)
{
    // Works on the text alone, without asking the file system: "a/./b/../c" becomes "a/c", while
    // "a/../../c" fails at the second "..", when no part is left to drop. An empty name succeeds
    // with an empty result, which stands for the folder itself.
    resolved.clear();
    if (!name.empty() && name.front() == '/')
        return false;
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound is inclusive so that the last segment, which has no "/" after it, is handled too;
    // start then becomes size + 1 and ends the loop.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    for (const std::string &part : parts) {
        if (!resolved.empty())
            resolved += '/';
        resolved += part;
    }
    return true;
}

bool path_exists(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// A file that can be read, or a folder; not a FIFO, socket or device.
bool is_file_or_folder(const std::string &path)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    return !ec && (std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status));
}

} // namespace

file_resources_provider::file_resources_provider() = default;

void file_resources_provider::set_case_insensitive(bool on)
{
    // The name list stays valid, since listing does not depend on this flag.
    writer_section section(*this);
    case_insensitive = on;
}

bool file_resources_provider::set_folder(const char *path)
{
    writer_section section(*this);
    // Done before the early returns, because each of them changes the folder as well.
    mark_names_stale();
    if (!path) {
        folder.clear();
        return false;
    }
    std::string cleaned = fix_name(path);
    // "./data//" becomes "./data/" in fix_name, then "data/" here and "data" in the loop below, so
    // the stored prefix is "data/". A bare "./" is too short for this step and ends up as the
    // prefix "./".
    if (cleaned.size() > 2 && cleaned.compare(0, 2, "./") == 0)
        cleaned.erase(0, 2);
    while (cleaned.size() > 1 && cleaned.back() == '/')
        cleaned.pop_back();
    if (cleaned.empty()) {
        folder.clear();
        return true;
    }
    bool ok = false;
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(cleaned, ec);
    if (ec || !std::filesystem::exists(status))
        zuk_log::get_log() << "warning: unable to stat at path " << path << ", probably does not exist\n";
    else if (!std::filesystem::is_directory(status))
        zuk_log::get_log() << "warning: specified path is not a directory " << path << "\n";
    else
        ok = true;
    // A folder that does not exist yet is still used.
    folder = cleaned + "/";
    return ok;
}

bool file_resources_provider::full_path(const char *name, std::string &path)
{
    std::string relative;
    if (!resolve_name(fix_name(name), relative)) {
        zuk_log::get_log() << "unable to access file: name outside the folder " << name << "\n";
        return false;
    }
    path = folder + relative;
    // The spelling as given wins when it exists. If the lookup finds nothing either, the path
    // stays as written and the caller's own check or open fails on it.
    if (case_insensitive && !relative.empty() && !path_exists(path)) {
        std::string found;
        if (platform::find_case_insensitive(folder, relative, found))
            path = folder + found;
    }
    return true;
}

std::string file_resources_provider::resolved_name(const char *name)
{
    if (!name)
        return {};
    std::string resolved;
    // Unlike full_path, a refused name is not logged here, and it comes back exactly as given,
    // backslashes included.
    return resolve_name(fix_name(name), resolved) ? resolved : std::string(name);
}

resource_data *file_resources_provider::access(const char *name)
{
    if (!name) {
        zuk_log::get_log() << "unable to access file: invalid name\n";
        return nullptr;
    }
    // Keeps the folder and the letter case flag unchanged while the path is built and opened.
    reader_section section(*this);
    std::string path;
    if (!full_path(name, path))
        return nullptr;
    // Its destructor is private, so release is the way to delete it, on failure here and later by
    // the caller, who owns the returned object.
    file_resource *resource = new file_resource;
    if (!resource->open(path.c_str())) {
        zuk_log::get_log() << "unable to access file: " << fix_name(name) << " at path " << folder << "\n";
        resource->release();
        return nullptr;
    }
    return resource;
}

// A true result does not promise that access succeeds: a folder counts here, but open takes
// regular files only.
bool file_resources_provider::has(const char *name)
{
    if (!name)
        return false;
    reader_section section(*this);
    std::string path;
    if (!full_path(name, path))
        return false;
    // Folders count: custom packs that are folders are found this way.
    return is_file_or_folder(path);
}

void file_resources_provider::list_names()
{
    enumerate("", 0);
}

void file_resources_provider::enumerate(const std::string &sub_path, int depth)
{
    // `sub_path` is "" for the folder itself, else a sub-folder's relative name.
    const std::string base = folder.empty() && sub_path.empty() ? "." : folder + sub_path;
    // The folder itself is depth 0, so depths 0 to 32 are listed and 33 is refused.
    if (depth > max_folder_depth) {
        zuk_log::get_log() << "unable to enumerate folder " << base << ": nested too deep\n";
        return;
    }
    std::error_code ec;
    std::filesystem::directory_iterator it(base, ec);
    if (ec) {
        zuk_log::get_log() << "unable to enumerate folder " << base << "\n";
        return;
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops and the check
    // after it reports the error. Names gathered until then stay in the list.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string entry = it->path().filename().string();
        std::string relative = sub_path.empty() ? entry : sub_path + "/" + entry;
        std::string path = folder + relative;
        // Kept apart from ec, which carries the state of the walk: one unreadable entry is skipped
        // without being reported as a failed enumeration.
        std::error_code stat_error;
        std::filesystem::file_status status = std::filesystem::status(path, stat_error);
        if (stat_error) {
            zuk_log::get_log() << "unable to read " << path << "\n";
            continue;
        }
        if (std::filesystem::is_directory(status))
            enumerate(relative, depth + 1);
        else if (std::filesystem::is_regular_file(status))
            names.push_back(relative);
    }
    if (ec)
        zuk_log::get_log() << "unable to enumerate folder " << base << "\n";
}

bool file_resource::open(const char *path)
{
    std::lock_guard<std::mutex> guard(file_ref::get_mutex());
    // An object opened before gives up its old file first. From here on opened stays false until
    // the size is known, so a failed open leaves nothing for release to free.
    if (opened)
        file.free();
    opened = false;
    size = 0;
    if (!path)
        return false;
    // Only regular files are read: opening a FIFO would wait for a writer for ever, and
    // devices and folders are never resources. The type is asked without opening.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status))
        return false; // the caller says it cannot be accessed
    if (!std::filesystem::is_regular_file(status)) {
        zuk_log::get_log() << "unable to open " << path << ": not a regular file\n";
        return false;
    }
    file = file_ref(path);
    FILE *handle = file.access();
    if (!handle)
        return false;
    // The size is the position of the file's end. It stays -1 when the seek fails, and ftell gives
    // -1 on failure too, so one test covers both; an empty file gives 0 and opens normally.
    long end = -1;
    if (std::fseek(handle, 0, SEEK_END) == 0)
        end = std::ftell(handle);
    if (end < 0) {
        file.free();
        return false;
    }
    size = static_cast<size_t>(end);
    opened = true;
    return true;
}

bool file_resource::read_all(void *destination)
{
    if (!destination) {
        // An empty file with no buffer, as read_resource_data may pass, still fails but is not
        // worth a log line.
        if (size != 0)
            zuk_log::get_log() << "unable to read file data: invalid data pointer\n";
        return false;
    }
    // Held until the read is done, because another thread using the cache could otherwise evict
    // and close this handle or move its position.
    std::lock_guard<std::mutex> guard(file_ref::get_mutex());
    FILE *handle = file.access();
    if (!handle) {
        zuk_log::get_log() << "unable to read file data: no such file\n";
        return false;
    }
    // The position is wherever the last use left it; open, for one, leaves it at the end.
    if (std::fseek(handle, 0, SEEK_SET) != 0) {
        zuk_log::get_log() << "unable to read file data: seek_set failed\n";
        return false;
    }
    // The size dates from open: a file that has shrunk since then fails here, and one that has
    // grown is read only up to the old size.
    if (std::fread(destination, 1, size, handle) != size) {
        zuk_log::get_log() << "unable to read file data: unexpected size of readen data\n";
        return false;
    }
    return true;
}

bool file_resource::read_chunk(void *destination, size_t count, size_t offset)
{
    if (!destination) {
        if (count != 0)
            zuk_log::get_log() << "unable to read file data chunk: invalid data pointer\n";
        return false;
    }
    std::lock_guard<std::mutex> guard(file_ref::get_mutex());
    FILE *handle = file.access();
    if (!handle) {
        zuk_log::get_log() << "unable to read file data: no such file\n";
        return false;
    }
    // Testing the offset first keeps size - offset from wrapping, and subtracting avoids an
    // overflow in offset + count. With size 100 and offset 90, a count of 10 passes and 11 fails.
    if (count == 0 || offset > size || count > size - offset) {
        zuk_log::get_log() << "unable to read file data chunk: invalid size\n";
        return false;
    }
    if (std::fseek(handle, static_cast<long>(offset), SEEK_SET) != 0) {
        zuk_log::get_log() << "unable to read file data chunk: seek_set failed\n";
        return false;
    }
    if (std::fread(destination, 1, count, handle) != count) {
        zuk_log::get_log() << "unable to read file data chunk: unexpected size of readen data\n";
        return false;
    }
    return true;
}

void file_resource::release()
{
    {
        // The inner scope drops the cache mutex before the object is deleted.
        std::lock_guard<std::mutex> guard(file_ref::get_mutex());
        if (opened)
            file.free();
    }
    delete this;
}

file_resources_provider *get_default_provider()
{
    // Lives as long as the process: it may be current until the very end.
    static file_resources_provider *provider = new file_resources_provider;
    return provider;
}

} // namespace zuk_resources
