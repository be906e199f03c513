#pragma once
// The program's settings: one process-wide key=value map, read from ".kestrune.cfg" in
// the configuration folder on first use and written back at exit when a value changed.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace config {

// A setting the program reads as a number, with the values it can use.
struct number_setting {
    const char *key;
    long long lowest;
    long long highest;
};
// The window's smallest size: a smaller one shows nothing the menu or the HUD can be read in.
constexpr int smallest_window_width = 640;
constexpr int smallest_window_height = 360;
// The settings the program reads as numbers; null for any other key.
const number_setting *find_number_setting(std::string_view key);

// `text` as a whole decimal number (an optional sign, then digits, nothing else) when it lies
// in [lowest, highest]; nothing otherwise.
std::optional<long long> whole_number(std::string_view text, long long lowest, long long highest);

class storage {
public:
    // Loads the file at `path`; a missing or unreadable file gives an empty store. Dropped at
    // read, with a log line naming the key: a line whose key or value is longer than
    // `max_script_text` bytes, a number setting that is not wholly a number in its range (the
    // program's default takes its place), and lines past half the bounds scripts are held to
    // (`max_file_keys`, `max_file_bytes`), so a file never keeps the menu's own keys out.
    explicit storage(std::string path);
    // Saves when something changed.
    ~storage();
    storage(const storage &) = delete;
    storage &operator=(const storage &) = delete;

    // The value, or "" when the key is absent.
    std::string get(const std::string &key) const;
    // Like atoi: leading blanks, optional sign, digits; 0 when none. Saturates instead of overflowing.
    int get_int(const std::string &key) const;
    // True when the value starts with one of "TtYy1".
    bool get_bool(const std::string &key) const;
    bool has(const std::string &key) const;
    // Refuse keys holding "=", "\n" or "\r" and values holding "\n" or "\r" (with a log
    // line), so that no text can smuggle in a line of its own.
    // Replaces the value of an existing key (marking the store changed when it differs);
    // absent keys are left absent. False when refused or absent.
    bool set(const std::string &key, const std::string &value);
    // Adds a missing key; an existing key keeps its value. `mark_changed` asks for the
    // file to be rewritten at exit. False when nothing was added.
    bool insert_default(const std::string &key, const std::string &value, bool mark_changed);
    // For what scripts create or change (the menu's variables): insert_default and set,
    // refused as well when the key or the value is longer than `max_script_text` bytes, when
    // a new key would make more than `max_script_keys` keys, or when the file would grow past
    // `max_script_file` bytes. A refusal is logged now and then, not each time.
    bool insert_from_script(const std::string &key, const std::string &value);
    bool set_from_script(const std::string &key, const std::string &value);
    static constexpr size_t max_script_keys = 4096;
    static constexpr size_t max_script_text = 4096;
    static constexpr size_t max_script_file = 1'000'000;
    static constexpr size_t max_file_keys = max_script_keys / 2;
    static constexpr size_t max_file_bytes = max_script_file / 2;
    // The bytes the file takes when saved.
    size_t file_size() const;
    // A copy of every entry, in key order.
    std::map<std::string, std::string> get_all() const;
    bool is_changed() const;

    const std::string &get_path() const { return path; }
    // Writes every entry as "key=value\n" through a temporary file renamed over the file.
    bool save();

private:
    bool load();
    // Counts a refusal of something a script asked for; logs the 1st, the 10th, the 100th, ...
    void refused(const char *what, const std::string &key);

    std::string path;
    mutable std::mutex mutex;
    std::map<std::string, std::string> vars;
    size_t file_bytes = 0; // of the file: every "key=value\n"
    size_t refusals = 0;
    bool changed = false;
};

// The configuration folder followed by "/.kestrune.cfg", computed once.
const std::string &get_path();
// The process-wide store, created and loaded on first use, saved at exit.
storage &get_storage();

// The storage operations on the process-wide store.
std::string get_var(const std::string &key);
int get_var_int(const std::string &key);
bool get_var_bool(const std::string &key);
bool has_var(const std::string &key);
// The one way to add a key: the shell, the menu, the data-folder set-up and scripts all use it.
bool insert_default(const std::string &key, const std::string &value, bool mark_changed);
bool set_var(const std::string &key, const std::string &value);
bool insert_from_script(const std::string &key, const std::string &value);
bool set_from_script(const std::string &key, const std::string &value);

} // namespace config
