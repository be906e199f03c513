#pragma once
// OpenGL entry points of the context current on the calling thread.

namespace platform {

using gl_proc = void (*)();

// The named entry point, or null (no current context, or no such name). A non-null
// result does not mean the context supports it: check the version and extensions.
gl_proc gl_get_proc_address(const char *name);

} // namespace platform
