#pragma once
// The window, its OpenGL context and the keyboard and mouse state, over GLFW.
// Main thread only.

#include <functional>
#include <map>

struct GLFWwindow;

namespace platform {

// The window holder.
struct window_state {
    GLFWwindow *window = nullptr;
    int cursor_x = 0, cursor_y = 0;
    int framebuffer_width = 0, framebuffer_height = 0;
    int window_width = 0, window_height = 0;
    std::map<int, bool> previous_keys; // key states before the latest event poll
};

// The one window of the program.
window_state &get_window();

// Creates the window (full screen on the primary monitor when asked and one exists),
// makes its context current with a swap interval of 1. A window is no larger than the
// primary monitor shows (a larger one cannot be given a drawing surface); the size it got is
// in get_window(). False when GLFW or the window fails.
bool init(int width, int height, const char *title, bool fullscreen);
// Destroys the window and terminates GLFW.
void terminate();
// Moves the window onto the primary monitor or back to a centred window of the given size.
void set_fullscreen(bool fullscreen, int width, int height);
// Refresh rate in hertz of the monitor the window fills, else of the primary monitor; 0 when
// unknown.
int display_rate();

// Key states: held now, and went down during the latest poll.
bool get_key(int key);
bool was_pressed(int key);
// Copies the current key states into the previous ones; the main loop calls it right before polling.
void remember_keys();
bool get_mouse_lbtn();
bool get_mouse_rbtn();

// The GLFW key callback.
void key_func(GLFWwindow *window, int key, int scancode, int action, int mods);
// Text input: the installed function (none by default) receives typed characters.
void set_text_input(std::function<void(int)> function);
void send_char(int code);

// A number changed with the "," and "." keys, for trying things out while playing.
int get_debug_var();
void set_debug_var(int value);

} // namespace platform
