#pragma once
// The window size kept in the configuration, checked before a window is made with it.

#include "config/storage.h"

namespace app {

// The value of `key` when it is wholly a number from the window's smallest size to the 16-bit
// coordinates window systems keep; anything else gets one log line naming the key and value,
// and `fallback`.
int window_size(const config::storage &store, const char *key, int fallback);

} // namespace app
