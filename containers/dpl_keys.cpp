/*
 * Keeps one key table for the whole process, filled from disk the first time it is asked for.
 * get() resolves the configured path and runs load() unless a load() or set() has already been
 * recorded. Both of those replace the shared state under its mutex, and a failure counts as an
 * attempt, so get() does not retry it.
 */
#include "containers/dpl_keys.h"

#include "config/storage.h"
#include "engine/log/log.h"
#include "platform/paths.h"

#include <array>
#include <cstdio>
#include <mutex>

namespace dpl_keys {

namespace {

struct table_state {
    std::mutex mutex;
    bool tried = false;
    bool present = false;
    std::array<uint8_t, table_size> table{};
};

table_state &state()
{
    static table_state s;
    return s;
}

// Reads exactly table_size bytes; false when the file is shorter, longer or unreadable.
bool read_table(const std::string &path, std::array<uint8_t, table_size> &table, const char *&why)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = "cannot be opened";
        return false;
    }
    size_t n = std::fread(table.data(), 1, table.size(), f);
    // fread stops at 2048 bytes, so a 2049-byte file also gives a full count; only this extra read
    // tells it apart.
    bool longer = std::fgetc(f) != EOF;
    std::fclose(f);
    if (n != table.size() || longer) {
        why = "is not exactly 2048 bytes";
        return false;
    }
    return true;
}

} // namespace

std::string configured_path()
{
    std::string path = config::get_var("dpl_keys");
    if (path.empty())
        path = "dpl_keys.bin";
    // The default above keeps `path` non-empty, which front() requires.
    if (path.front() != '/')
        path = platform::program_folder() + path;
    return path;
}

bool load(const std::string &path)
{
    table_state &s = state();
    std::array<uint8_t, table_size> table;
    const char *why = "";
    // Read into a local array before locking, so file access does not hold the mutex and a partial
    // read never reaches the shared table.
    bool ok = read_table(path, table, why);
    std::lock_guard<std::mutex> guard(s.mutex);
    s.tried = true;
    s.present = ok;
    if (ok)
        s.table = table;
    else
        zuk_log::get_log() << "dpl key table " << path << " " << why
                           << ": archives of the served game that need it stay unreadable"
                              " (set \"dpl_keys\" in the configuration file to the table's path)\n";
    return ok;
}

void set(const uint8_t *table)
{
    table_state &s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.tried = true;
    s.present = table != nullptr;
    if (table)
        std::copy(table, table + table_size, s.table.begin());
}

const uint8_t *get()
{
    table_state &s = state();
    // One load (and at most one log line) however many threads ask first.
    static std::mutex loading;
    // Held across load(), so later callers wait for the first result. It is separate from
    // `s.mutex`, which load() locks itself and which is not recursive.
    std::lock_guard<std::mutex> once(loading);
    bool tried;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        tried = s.tried;
    }
    if (!tried)
        load(configured_path());
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.present ? s.table.data() : nullptr;
}

} // namespace dpl_keys
