/*
 * Makes one hidden GLFW window with an OpenGL context on the first request and keeps the outcome,
 * with GLFW's last error text as the reason when that fails.
 */
#include "tests/support/gl_context.h"

#include <GLFW/glfw3.h>

namespace test_support {

namespace {

std::string &last_error()
{
    static std::string text;
    return text;
}

void on_glfw_error(int, const char *description) { last_error() = description ? description : "unknown error"; }

GLFWwindow *make_window()
{
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit())
        return nullptr;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // No version asked: the driver's newest compatibility context.
    GLFWwindow *window = glfwCreateWindow(64, 64, "kestrune test", nullptr, nullptr);
    if (window)
        glfwMakeContextCurrent(window);
    return window;
}

} // namespace

bool gl_context(std::string *why_not)
{
    // The static initialiser runs once, so a failed attempt is remembered too and not tried again.
    static GLFWwindow *window = make_window();
    if (!window && why_not)
        *why_not = "no OpenGL context: " + last_error();
    return window != nullptr;
}

} // namespace test_support
