#pragma once
// Menu input of one presented frame: a set flag means the key or button is down; the menu
// turns the flags into single steps itself.

namespace gui {

struct menu_controls {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    bool prev = false;
    bool next = false;
};

} // namespace gui
