#pragma once
// The window size kept in the configuration, checked before a window is made with it.

#include "config/storage.h"

namespace app {

// The integer value of `key`; a size no window can have (not positive, or beyond the 16-bit
// coordinates window systems keep) gets one log line naming the key and value, and `fallback`.
int window_size(const config::storage &store, const char *key, int fallback);

} // namespace app
