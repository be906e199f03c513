#include "app/window_size.h"

#include "engine/log/log.h"

namespace app {

int window_size(const config::storage &store, const char *key, int fallback)
{
    constexpr int largest = 32767;
    const int size = store.get_int(key);
    if (size > 0 && size <= largest)
        return size;
    zuk_log::get_log() << "configuration: " << key << "=" << store.get(key) << " is no window size; using "
                       << fallback << "\n";
    return fallback;
}

} // namespace app
