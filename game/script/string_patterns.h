#pragma once
// string.find, string.match, string.gmatch and string.gsub for the script sandbox. They match
// exactly as Lua 5.2's own, but the library's matcher runs in C where the instruction hook
// cannot see it, so a pattern that backtracks without end would hang the game. These charge
// every matcher step (a character tested, a class scanned, a backtrack) to the running call's
// instruction budget through script::charge and are cut off with the budget error.

#include <lua.hpp>

// Replaces find, match, gmatch and gsub in the table at `table` (the string library).
// Raises a Lua error when out of memory, so it runs inside a protected call.
void install_string_patterns(lua_State *state, int table);
