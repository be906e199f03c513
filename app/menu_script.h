#pragma once
// The functions a menu script (menu.lua) or a mission script calls on the live menu: page
// building, events, variables and the program's lists. Each is a Lua global; a call with too
// few arguments prints "invalid args count in function <name>" and does nothing.

#include "game/script/script.h"

namespace gui {

class menu;

enum class menu_functions {
    all,     // the menu's own script: every function
    mission, // a mission script: init_var, get_var, set_var and the five list functions
};

// Registers the functions as globals of `target` (after its load: a load discards them) and
// makes `live` the menu they act on.
void register_menu_functions(::script &target, menu &live, menu_functions which);

// The menu the functions act on; the menu sets itself when it loads its script or sets a screen.
void set_live_menu(menu &live);
// Forgets `gone` when it is the live menu (the functions then do nothing).
void forget_live_menu(menu &gone);

} // namespace gui
