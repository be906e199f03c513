/*
 * Writes debug text to standard error only when the kernel's status file names a tracing process.
 */
#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

bool debugger_attached()
{
    // Decided on the first call and kept for the life of the process.
    static const bool attached = [] {
        FILE *f = std::fopen("/proc/self/status", "r");
        if (!f)
            return false;
        char line[256];
        bool traced = false;
        while (std::fgets(line, sizeof(line), f)) {
            if (std::strncmp(line, "TracerPid:", 10) == 0) {
                // atoi skips the tab: "TracerPid:\t0" gives false, "TracerPid:\t812" true.
                traced = std::atoi(line + 10) != 0;
                break;
            }
        }
        std::fclose(f);
        return traced;
    }();
    return attached;
}

void debugger_output(const char *text)
{
    if (text && debugger_attached())
        std::fputs(text, stderr);
}

} // namespace platform
