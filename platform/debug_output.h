#pragma once
// The debugger's output channel: silent unless a debugger is attached.

namespace platform {

bool debugger_attached();
// Writes the text to standard error when a debugger traces the process.
void debugger_output(const char *text);

} // namespace platform
