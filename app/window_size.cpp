/*
 * Reads a window size from the configuration store, and settles on the caller's fallback when the
 * key is absent or its value is not an acceptable number.
 */
#include "app/window_size.h"

#include "engine/log/log.h"

namespace app {

int window_size(const config::storage &store, const char *key, int fallback)
{
    if (!store.has(key))
        return fallback; // the file's read said why a line was dropped
    const std::string text = store.get(key);
    // A key without an entry among the number settings has no range to check against, so it ends
    // at the log line too.
    if (const config::number_setting *size = config::find_number_setting(key))
        if (const std::optional<long long> value = config::whole_number(text, size->lowest, size->highest))
            return static_cast<int>(*value);
    zuk_log::get_log() << "configuration: " << key << "=" << text << " is no window size; using " << fallback
                       << "\n";
    return fallback;
}

} // namespace app
