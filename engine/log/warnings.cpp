#include "engine/log/warnings.h"

#include "engine/memory/load_budget.h"

#include <algorithm>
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

namespace {

// Where a quote of `text` may end at or before `at` without splitting a UTF-8 character.
size_t char_start_at_or_before(std::string_view text, size_t at)
{
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
        --at;
    return at;
}

} // namespace

void warning_ostream::output(const char *piece)
{
    if (too_long)
        return;
    const std::string_view p = piece ? piece : "NULL";
    constexpr std::string_view mark = "...";
    const size_t quoted = std::min(p.size(), max_piece + mark.size());
    if (quoted > warnings_registry::max_bytes - text.size()) {
        // No list could keep it: stop growing a text that is dropped anyway.
        too_long = true;
        text = std::string();
        return;
    }
    if (p.size() == quoted) {
        text += p;
        return;
    }
    const size_t head = char_start_at_or_before(p, max_piece / 2);
    const size_t tail = char_start_at_or_before(p, p.size() - max_piece / 2);
    text.append(p.substr(0, head)).append(mark).append(p.substr(tail));
}

} // namespace zuk_log
