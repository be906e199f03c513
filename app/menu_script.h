#pragma once
// The functions a menu script (menu.lua) or a mission script calls on the live menu: page
// building, events, variables and the program's lists. Each is a Lua global; a call with too
// few arguments prints "invalid args count in function <name>" and does nothing. The menu's
// script runs on a budget per event (events sent from inside one share it) and one for its
// load with "init" and the first screen.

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

// Far more than the menu's own script spends on a page of a thousand lines; a player's edited
// script cannot hold the frame for longer.
constexpr ::script::budget menu_event_budget{2'000'000, 25'000'000};
constexpr ::script::budget menu_start_budget{10'000'000, 250'000'000};

// Opens `b` on the menu's script unless a budget is open already; when the budget it opened
// ran out, one log line says so as it closes.
class menu_budget {
public:
    menu_budget(::script &s, const ::script::budget &b);
    ~menu_budget();
    menu_budget(const menu_budget &) = delete;
    menu_budget &operator=(const menu_budget &) = delete;

private:
    ::script::budget_scope scope;
    ::script &owner;
    long long instructions;
};

// The menu the functions act on; the menu sets itself when it loads its script or sets a screen.
void set_live_menu(menu &live);
// Forgets `gone` when it is the live menu (the functions then do nothing).
void forget_live_menu(menu &gone);

} // namespace gui
