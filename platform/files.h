#pragma once
// Opening a file for reading without ever blocking on it.

#include <cstdio>

namespace platform {

// Opens `path` for binary reading when it names a regular file. The type is checked on the
// opened descriptor, so a FIFO put in the file's place between a check and the open can
// neither block the open (no writer) nor be read. Null for anything else.
std::FILE *open_regular_file(const char *path);

} // namespace platform
