#pragma once
// The functions a mission script calls: 22 globals that steer the mission's units, set up
// timers and radio messages and report the result. Each acts on the current mission; with
// too few arguments it prints "invalid args count in function <name>" and does nothing.

class script;

namespace game {

// Registers the mission functions as globals of the script's state.
void register_mission_functions(script &s);

} // namespace game
