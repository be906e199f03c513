#include "engine/log/warnings.h"

#include "engine/memory/load_budget.h"

#include <cstring>
#include <functional>
#include <string_view>

namespace zuk_log {

int warnings_registry::add(const char *text)
{
    if (!text)
        return 0;
    // The list outlives the load under way: its copies and its line are the program's, within
    // the cap.
    zuk_memory::unmetered program_memory;
    const std::string_view wanted(text);
    const size_t hash = std::hash<std::string_view>{}(wanted);
    const auto [first, last] = by_hash.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        entry &e = entries[it->second];
        if (e.text == wanted) {
            ++e.count;
            return static_cast<int>(it->second);
        }
    }
    if (entries.size() >= max_entries || wanted.size() > max_bytes - bytes)
        return refuse();
    entries.push_back({std::string(wanted), 1});
    try {
        by_hash.emplace(hash, entries.size() - 1);
    } catch (...) {
        entries.pop_back(); // no entry the lookup cannot find
        throw;
    }
    bytes += wanted.size();
    return static_cast<int>(entries.size() - 1);
}

int warnings_registry::refuse()
{
    zuk_memory::unmetered program_memory;
    if (!said_full) {
        said_full = true;
        get_log() << "the warning list is full (at most " << static_cast<unsigned long>(max_entries) << " texts of "
                  << static_cast<unsigned long>(max_bytes) << " bytes in all); later warnings are dropped\n";
    }
    return -1;
}

warnings_registry &get_warnings_registry()
{
    static warnings_registry registry;
    return registry;
}

warning_ostream::warning_ostream() : registry(&get_warnings_registry()) {}

warning_ostream::~warning_ostream()
{
    try {
        if (too_long)
            registry->refuse();
        else if (!text.empty())
            registry->add(text.c_str());
    } catch (...) {
        // The warning is lost: nothing may leave a destructor.
    }
}

void warning_ostream::output(const char *piece)
{
    if (too_long)
        return;
    const char *p = piece ? piece : "NULL";
    const size_t length = std::strlen(p);
    if (length > warnings_registry::max_bytes - text.size()) {
        // No list could keep it: stop growing a text that is dropped anyway.
        too_long = true;
        text = std::string();
        return;
    }
    text += p;
}

} // namespace zuk_log
