/*
 * Looks up OpenGL functions through GLFW, which needs a context current on the calling thread.
 */
#include "platform/gl_proc.h"

#include <GLFW/glfw3.h>

namespace platform {

gl_proc gl_get_proc_address(const char *name)
{
    if (!name || !glfwGetCurrentContext())
        return nullptr;
    return reinterpret_cast<gl_proc>(glfwGetProcAddress(name));
}

} // namespace platform
