#include "config/storage.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace config {

namespace {

// Shows line breaks in a refused key instead of letting them split the log line.
std::string printable(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

size_t line_bytes(const std::string &key, const std::string &value) { return key.size() + value.size() + 2; }

bool acceptable(const std::string &key, const std::string &value)
{
    if (key.find_first_of("=\n\r") != std::string::npos) {
        zuk_log::get_log() << "configuration: refused key \"" << printable(key) << "\" holding '=' or a line break\n";
        return false;
    }
    if (value.find_first_of("\n\r") != std::string::npos) {
        zuk_log::get_log() << "configuration: refused a value holding a line break for key \"" << key << "\"\n";
        return false;
    }
    return true;
}

// Calls `each(key, value)` for every line of `text` in order. A line without "=" is a key with
// an empty value; later "=" belong to the value.
template <class F> void for_each_line(std::string_view text, F &&each)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size(); // a last line without its "\n" still counts
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1); // a file edited on Windows ends its lines with "\r\n"
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            each(line, std::string_view());
        else
            each(line.substr(0, equals), line.substr(equals + 1));
        start = end + 1;
    }
}

// What each key takes in the store at least: a tree node of its own.
constexpr uint64_t entry_size = sizeof(std::map<std::string, std::string>::value_type) + 4 * sizeof(void *);

// Whether `text` holds more than `most` distinct keys. Keys are told apart by a 32-bit hash
// in an open-addressed table of four bytes a slot, filled to at most four fifths before the
// count passes `most`; it stops at the first key past it. Two keys of one hash count once:
// never more keys than there are.
bool has_more_keys(std::string_view text, uint64_t most)
{
    const uint64_t lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (lines <= most)
        return false;
    uint64_t slots = 16;
    while (slots < most + most / 4 + 1)
        slots *= 2;
    std::vector<uint32_t> table(static_cast<size_t>(slots), 0); // 0: a free slot
    const uint64_t mask = slots - 1;
    uint64_t keys = 0;
    // The keys' hashes are taken a batch of lines at a time and their slots fetched ahead,
    // so that a table far larger than the caches is not waited on one key after another.
    constexpr size_t batch = 16;
    uint64_t hashes[batch];
    size_t taken = 0;
    const auto insert_taken = [&] {
        for (size_t k = 0; k < taken; ++k) {
            const uint32_t mark = static_cast<uint32_t>(hashes[k] >> 32) | 1;
            for (uint64_t i = hashes[k] & mask;; i = (i + 1) & mask) {
                if (table[i] == mark)
                    break;
                if (table[i] == 0) {
                    table[i] = mark;
                    if (++keys > most)
                        return true;
                    break;
                }
            }
        }
        taken = 0;
        return false;
    };
    // The lines as for_each_line cuts them, in one plain pass over the bytes.
    const char *const bytes = text.data();
    const size_t size = text.size();
    size_t line = 0;
    while (line < size) {
        size_t end = line, equals = size;
        for (; end < size && bytes[end] != '\n'; ++end)
            if (equals == size && bytes[end] == '=')
                equals = end;
        size_t key_end = equals < end ? equals : end;
        if (equals >= end && key_end > line && bytes[key_end - 1] == '\r')
            --key_end;
        uint64_t hash = 14695981039346656037ull; // FNV-1a
        for (size_t i = line; i < key_end; ++i)
            hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
        __builtin_prefetch(&table[hash & mask]);
        hashes[taken++] = hash;
        if (taken == batch && insert_taken())
            return true;
        line = end + 1;
    }
    return insert_taken();
}

constexpr number_setting number_settings[] = {
    // Window sizes beyond the 16-bit coordinates window systems keep are no size at all.
    {"screen_width", smallest_window_width, 32767},
    {"screen_height", smallest_window_height, 32767},
    {"master_volume", 0, 10},
    {"music_volume", 0, 10},
    {"port", 1, 65535},
};

// Says why a line read from the file is not kept: each of the first few dropped lines is
// named, the rest only counted, so a file of many bad lines cannot flood the log.
class dropped_lines {
public:
    explicit dropped_lines(const std::string &path_) : path(path_) {}
    // The count of those not named (not in a destructor: logging allocates, inside a load).
    void finish() const
    {
        if (count > named)
            zuk_log::get_log() << "configuration: " << path << ": " << static_cast<unsigned long>(count - named)
                               << " more lines dropped\n";
    }
    void drop(std::string_view key, const std::string &why)
    {
        if (++count > named)
            return;
        zuk_log::get_log() << "configuration: " << path << ": dropped the line of key \""
                           << printable(std::string(key.substr(0, 64))) << (key.size() > 64 ? "..." : "")
                           << "\": " << why << "\n";
    }

private:
    static constexpr size_t named = 8;
    const std::string &path;
    size_t count = 0;
};

// Why the line of `key` and `value` read from the file is not kept; empty when it is.
std::string unusable(std::string_view key, std::string_view value)
{
    if (key.size() > storage::max_script_text || value.size() > storage::max_script_text)
        return "longer than " + std::to_string(storage::max_script_text) + " bytes";
    if (const number_setting *number = find_number_setting(key); number &&
                                                                   !whole_number(value, number->lowest, number->highest))
        return "not a number from " + std::to_string(number->lowest) + " to " + std::to_string(number->highest);
    return {};
}

} // namespace

const number_setting *find_number_setting(std::string_view key)
{
    for (const number_setting &setting : number_settings)
        if (key == setting.key)
            return &setting;
    return nullptr;
}

std::optional<long long> whole_number(std::string_view text, long long lowest, long long highest)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    // Past this the value is out of any range an int setting has; digits are still checked.
    constexpr long long saturated = 1'000'000'000'000;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = std::min(value * 10 + (text[i] - '0'), saturated);
    }
    if (negative)
        value = -value;
    if (value < lowest || value > highest)
        return std::nullopt;
    return value;
}

storage::storage(std::string path_) : path(std::move(path_)) { load(); }

storage::~storage()
{
    if (is_changed())
        save();
}

bool storage::load()
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f)
        return false;
    // The file's size is what its load is handed; anything but a plain file (a folder) has
    // none to trust and fails to read.
    uint64_t size = 0;
    struct stat status {};
    if (fstat(fileno(f.get()), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        size = static_cast<uint64_t>(status.st_size);

    // Read into a map of its own and published whole: past the load's limit the store starts
    // empty, as for a file that cannot be read.
    std::map<std::string, std::string> read_vars;
    bool ok = false, too_many = false;
    const bool loaded = zuk_memory::run_load(path, size, [&] {
        // In one read of the size found, then whatever the file has grown by meanwhile.
        std::string bytes(static_cast<size_t>(size), '\0');
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f.get()));
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof(chunk), f.get())) > 0)
            bytes.append(chunk, n);
        ok = !std::ferror(f.get());
        if (!ok)
            return;
        // A file of many short lines is weighed before a map entry is made for each.
        // The hash table takes less than sixteen bytes a key; what is left holds the entries.
        const uint64_t most = zuk_memory::load_budget::room() / (entry_size + 2 * sizeof(uint64_t));
        if (has_more_keys(bytes, most)) {
            zuk_log::get_log() << "configuration: " << path << " holds more than " << static_cast<unsigned long long>(most)
                               << " keys, more than its load can hold: the settings start empty\n";
            too_many = true;
            return;
        }
        dropped_lines dropped(path);
        size_t kept_bytes = 0;
        for_each_line(bytes, [&](std::string_view key, std::string_view value) {
            if (const std::string why = unusable(key, value); !why.empty()) {
                dropped.drop(key, why);
                return;
            }
            // A later line wins; past half the scripts' bounds the file keeps no more, so
            // what the menu adds always finds room.
            std::string name(key);
            const auto it = read_vars.find(name);
            const size_t before = it == read_vars.end() ? 0 : line_bytes(it->first, it->second);
            const size_t after = kept_bytes - before + key.size() + value.size() + 2;
            if ((it == read_vars.end() && read_vars.size() >= max_file_keys) || after > max_file_bytes) {
                dropped.drop(key, "the file holds more than " + std::to_string(max_file_keys) + " keys or " +
                                      std::to_string(max_file_bytes) + " bytes");
                return;
            }
            kept_bytes = after;
            if (it == read_vars.end())
                read_vars.emplace(std::move(name), std::string(value));
            else
                it->second = value;
        });
        dropped.finish();
    });
    if (!loaded || too_many)
        return false;
    if (!ok) {
        zuk_log::get_log() << "configuration: unable to read " << path << "\n";
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    vars = std::move(read_vars);
    file_bytes = 0;
    for (const auto &[key, value] : vars)
        file_bytes += line_bytes(key, value);
    return true;
}

bool storage::save()
{
    // Held throughout, so a value set meanwhile is either written or leaves the store changed.
    std::lock_guard<std::mutex> lock(mutex);
    std::string text;
    for (const auto &[key, value] : vars) {
        text += key;
        text += '=';
        text += value;
        // A value read with a "\r" at its end would lose it to the next read, which takes a
        // last "\r" for a Windows line end: one more "\r" is that line end.
        if (!value.empty() && value.back() == '\r')
            text += '\r';
        text += '\n';
    }
    // The configuration folder may not exist yet on a fresh system.
    const size_t slash = path.rfind('/');
    std::string why;
    if (slash != std::string::npos && slash > 0 && !platform::make_folders(path.substr(0, slash), why)) {
        zuk_log::get_log() << "configuration: unable to save " << path << ": " << why << "\n";
        return false;
    }
    // Written beside the file and renamed over it, so a crash never leaves half a file.
    std::string temporary = path + ".tmp";
    std::FILE *f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        zuk_log::get_log() << "configuration: unable to save " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        why = std::strerror(errno);
        std::remove(temporary.c_str());
        zuk_log::get_log() << "configuration: unable to save " << path << ": " << why << "\n";
        return false;
    }
    changed = false;
    return true;
}

std::string storage::get(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = vars.find(key);
    return it == vars.end() ? std::string() : it->second;
}

int storage::get_int(const std::string &key) const
{
    std::string value = get(key);
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        negative = value[i++] == '-';
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        n = std::min(n * 10 + (value[i] - '0'), limit); // an outside file may hold any number of digits
    if (negative)
        n = -n;
    return static_cast<int>(std::min(n, static_cast<long long>(INT_MAX)));
}

bool storage::get_bool(const std::string &key) const
{
    std::string value = get(key);
    if (value.empty())
        return false;
    char c = value[0];
    return c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1';
}

bool storage::has(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return vars.count(key) != 0;
}

bool storage::set(const std::string &key, const std::string &value)
{
    if (!acceptable(key, value))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = vars.find(key);
    if (it == vars.end())
        return false;
    if (it->second != value) {
        file_bytes = file_bytes - it->second.size() + value.size();
        it->second = value;
        changed = true;
    }
    return true;
}

bool storage::insert_default(const std::string &key, const std::string &value, bool mark_changed)
{
    if (!acceptable(key, value))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    if (!vars.emplace(key, value).second)
        return false;
    file_bytes += line_bytes(key, value);
    if (mark_changed)
        changed = true;
    return true;
}

void storage::refused(const char *what, const std::string &key)
{
    ++refusals;
    size_t power = 1;
    while (power < refusals && power <= SIZE_MAX / 10)
        power *= 10;
    if (power == refusals)
        zuk_log::get_log() << "configuration: refused " << what << " from a script (\"" << key.substr(0, 64)
                           << "\"); " << static_cast<unsigned long>(refusals)
                           << " refused so far: scripts keep the file under 1 MB and 4096 keys\n";
}

bool storage::insert_from_script(const std::string &key, const std::string &value)
{
    if (!acceptable(key, value))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    if (vars.count(key))
        return false;
    if (key.size() > max_script_text || value.size() > max_script_text || vars.size() >= max_script_keys ||
        file_bytes + line_bytes(key, value) > max_script_file) {
        refused("a new key", key);
        return false;
    }
    vars.emplace(key, value);
    file_bytes += line_bytes(key, value);
    changed = true;
    return true;
}

bool storage::set_from_script(const std::string &key, const std::string &value)
{
    if (!acceptable(key, value))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = vars.find(key);
    if (it == vars.end())
        return false;
    if (it->second == value)
        return true;
    if (value.size() > max_script_text ||
        (value.size() > it->second.size() && file_bytes - it->second.size() + value.size() > max_script_file)) {
        refused("a value", key);
        return false;
    }
    file_bytes = file_bytes - it->second.size() + value.size();
    it->second = value;
    changed = true;
    return true;
}

size_t storage::file_size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return file_bytes;
}

std::map<std::string, std::string> storage::get_all() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return vars;
}

bool storage::is_changed() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return changed;
}

const std::string &get_path()
{
    static const std::string path = platform::config_folder() + "/.kestrune.cfg";
    return path;
}

storage &get_storage()
{
    static storage store = [] {
        // The program's settings, whichever load first asks for them (the file's own load
        // still limits the read).
        const zuk_memory::unmetered program_memory;
        return storage(get_path());
    }();
    return store;
}

std::string get_var(const std::string &key) { return get_storage().get(key); }

int get_var_int(const std::string &key) { return get_storage().get_int(key); }

bool get_var_bool(const std::string &key) { return get_storage().get_bool(key); }

bool has_var(const std::string &key) { return get_storage().has(key); }

bool set_var(const std::string &key, const std::string &value) { return get_storage().set(key, value); }

bool insert_default(const std::string &key, const std::string &value, bool mark_changed)
{
    return get_storage().insert_default(key, value, mark_changed);
}

bool insert_from_script(const std::string &key, const std::string &value)
{
    return get_storage().insert_from_script(key, value);
}

bool set_from_script(const std::string &key, const std::string &value)
{
    return get_storage().set_from_script(key, value);
}

} // namespace config
