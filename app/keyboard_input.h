#pragma once
// The keyboard's part of the input gathered each presented frame.

#include "app/menu_controls.h"
#include "game/plane_controls.h"

#include <functional>
#include <map>

namespace app {

// What the keyboard asks of the shared block beyond the controls.
struct keyboard_requests {
    bool escape = false;       // Escape went down: leave the running game
    bool toggle_pause = false; // P went down
    int debug_step = 0;        // "," gives -1, "." gives +1
};

// What each held key reports for the frame about to be handed over, from the key's state after
// an event poll (held: down now; pressed: went down during the poll). A key that went down
// and up within one poll, however short the tap and however slow the frame, is down for one
// frame; a key held over several frames is down for all of them; a key let go and pressed
// again between two frames in which it was down shows one frame up before its new press, so
// that the game sees every press exactly once. Call down() once per key and poll.
class key_latch {
public:
    bool down(int key, bool held, bool pressed);

private:
    struct state {
        bool reported = false; // what the last frame was told
        bool pending = false;  // a press held back for the next frame
    };
    std::map<int, state> keys;
};

// Writes the keyboard's effect into the controls gathered after the joysticks, so a held key
// overrides a joystick value. `held` and `pressed` answer for GLFW key codes. While `typing`
// (a menu text input is selected) Space, P, "," and "." only type: they choose nothing, do
// not pause and leave the debug number alone.
keyboard_requests apply_keyboard(const std::function<bool(int)> &held, const std::function<bool(int)> &pressed,
                                 game::plane_controls &controls, gui::menu_controls &menu, bool typing = false);

} // namespace app
