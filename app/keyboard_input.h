#pragma once
// The keyboard's part of the input gathered each presented frame.

#include "app/menu_controls.h"
#include "game/plane_controls.h"

#include <functional>

namespace app {

// What the keyboard asks of the shared block beyond the controls.
struct keyboard_requests {
    bool escape = false;       // Escape went down: leave the running game
    bool toggle_pause = false; // P went down
    int debug_step = 0;        // "," gives -1, "." gives +1
};

// Writes the keyboard's effect into the controls gathered after the joysticks, so a held key
// overrides a joystick value. `held` and `pressed` answer for GLFW key codes. While `typing`
// (a menu text input is selected) Space, P, "," and "." only type: they choose nothing, do
// not pause and leave the debug number alone.
keyboard_requests apply_keyboard(const std::function<bool(int)> &held, const std::function<bool(int)> &pressed,
                                 game::plane_controls &controls, gui::menu_controls &menu, bool typing = false);

} // namespace app
