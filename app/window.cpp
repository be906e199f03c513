/*
 * Keeps the program's one GLFW window and turns its callbacks into state that can be asked for.
 * Key events fill the current and tapped keys, and was_pressed compares these with the copy made
 * by remember_keys. That call therefore belongs after a frame's key queries and before the next
 * event poll. Typed characters and Backspace meet in send_char, which passes them to the one
 * function set by set_text_input.
 */
#include "app/window.h"

#include "config/storage.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>

namespace platform {

namespace {

std::map<int, bool> &current_keys()
{
    // Built at first use, as the other statics here are, so no order of initialisation between
    // source files matters.
    static std::map<int, bool> keys;
    return keys;
}

// Keys pressed during the current event poll: a tap shorter than a frame is pressed and released
// within one poll, and is still a press.
std::set<int> &tapped_keys()
{
    static std::set<int> keys;
    return keys;
}

std::function<void(int)> &text_input()
{
    static std::function<void(int)> function;
    return function;
}

// Atomic, so a read on one thread may overlap a write on another.
std::atomic<int> &debug_var()
{
    static std::atomic<int> value{0};
    return value;
}

void read_sizes(window_state &w)
{
    // The window size is in screen coordinates and the framebuffer size in pixels; the two can
    // differ on a scaled display, so both are kept.
    glfwGetWindowSize(w.window, &w.window_width, &w.window_height);
    glfwGetFramebufferSize(w.window, &w.framebuffer_width, &w.framebuffer_height);
}

// Typed characters come from the character callback, as the keyboard layout and Shift make
// them (a path needs its small letters); the key callback adds the one editing key.
void char_func(GLFWwindow *, unsigned int code)
{
    // Control characters, delete and values past the last Unicode code point, 0x10ffff, are
    // dropped. Backspace, code 8, is below 0x20 and so reaches send_char from key_func alone.
    if (code >= 0x20 && code != 0x7f && code < 0x110000)
        send_char(static_cast<int>(code));
}

} // namespace

window_state &get_window()
{
    static window_state state;
    return state;
}

bool init(int width, int height, const char *title, bool fullscreen)
{
    if (!glfwInit())
        return false;
    // Hints affect only windows created after them, so this one precedes both creation branches.
    glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_FALSE);

    window_state &w = get_window();
    // Without a primary monitor a fullscreen request falls through to the windowed branch.
    GLFWmonitor *monitor = fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    if (monitor) {
        const GLFWvidmode *mode = glfwGetVideoMode(monitor);
        // Asking for the desktop's own depths, rate and size lets the window cover the screen
        // without a change of video mode.
        glfwWindowHint(GLFW_RED_BITS, mode->redBits);
        glfwWindowHint(GLFW_GREEN_BITS, mode->greenBits);
        glfwWindowHint(GLFW_BLUE_BITS, mode->blueBits);
        glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
        w.window = glfwCreateWindow(mode->width, mode->height, title, monitor, nullptr);
    } else {
        if (GLFWmonitor *screen = glfwGetPrimaryMonitor()) {
            if (const GLFWvidmode *mode = glfwGetVideoMode(screen)) {
                // A 1920x1080 request on a 1366x768 screen becomes 1366x768.
                width = std::min(width, mode->width);
                height = std::min(height, mode->height);
            }
        }
        w.window = glfwCreateWindow(width, height, title, nullptr, nullptr);
    }
    if (!w.window) {
        // A failed start leaves GLFW shut down and the window null, so a later terminate returns
        // at once.
        glfwTerminate();
        return false;
    }
    // Dragged smaller, the window would store a size the next start refuses.
    glfwSetWindowSizeLimits(w.window, config::smallest_window_width, config::smallest_window_height, GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    glfwSetKeyCallback(w.window, key_func);
    glfwSetCharCallback(w.window, char_func);
    glfwMakeContextCurrent(w.window);
    // The interval applies to the current context, so the context is made current first.
    glfwSwapInterval(1);
    read_sizes(w);
    return true;
}

void terminate()
{
    window_state &w = get_window();
    if (!w.window)
        return;
    glfwDestroyWindow(w.window);
    glfwTerminate();
    // The null makes a second terminate do nothing and the mouse queries answer false.
    w.window = nullptr;
}

void set_fullscreen(bool fullscreen, int width, int height)
{
    window_state &w = get_window();
    GLFWmonitor *monitor = w.window ? glfwGetPrimaryMonitor() : nullptr;
    if (!monitor)
        return;
    const GLFWvidmode *mode = glfwGetVideoMode(monitor);
    if (fullscreen)
        glfwSetWindowMonitor(w.window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    else
        glfwSetWindowMonitor(w.window, nullptr, (mode->width - width) / 2, (mode->height - height) / 2, width,
                             height, 0);
    read_sizes(w);
}

int display_rate()
{
    window_state &w = get_window();
    // GLFW gives a monitor only for a fullscreen window; a windowed one uses the primary monitor's
    // rate. 0 means no mode was found.
    GLFWmonitor *monitor = w.window ? glfwGetWindowMonitor(w.window) : nullptr;
    if (!monitor)
        monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode *mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    return mode ? mode->refreshRate : 0;
}

bool get_key(int key)
{
    auto &keys = current_keys();
    // find, unlike operator[], adds no entry for a key that was never touched.
    auto it = keys.find(key);
    return it != keys.end() && it->second;
}

bool was_pressed(int key)
{
    if (tapped_keys().count(key))
        return true;
    if (!get_key(key))
        return false;
    auto &previous = get_window().previous_keys;
    auto it = previous.find(key);
    // A held key counts once: after remember_keys its previous state is true, and this gives false
    // until it is released and pressed again.
    return it == previous.end() || !it->second;
}

void remember_keys()
{
    get_window().previous_keys = current_keys();
    tapped_keys().clear();
}

bool get_mouse_lbtn()
{
    GLFWwindow *window = get_window().window;
    return window && glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS;
}

bool get_mouse_rbtn()
{
    GLFWwindow *window = get_window().window;
    return window && glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS;
}

void key_func(GLFWwindow *, int key, int, int action, int)
{
    // GLFW_REPEAT matches neither branch, so holding a key adds no taps and holding Backspace
    // sends a single 8.
    if (action == GLFW_PRESS) {
        current_keys()[key] = true;
        tapped_keys().insert(key);
        if (key == GLFW_KEY_BACKSPACE)
            send_char(8);
    } else if (action == GLFW_RELEASE) {
        current_keys()[key] = false;
    }
}

void set_text_input(std::function<void(int)> function) { text_input() = std::move(function); }

void send_char(int code)
{
    // An empty function means nobody is taking text, and the character is dropped; calling it
    // would throw.
    if (text_input())
        text_input()(code);
}

int get_debug_var() { return debug_var().load(); }

void set_debug_var(int value)
{
    debug_var().store(value);
    std::printf("debug variable %d\n", value);
    std::fflush(stdout);
}

} // namespace platform
