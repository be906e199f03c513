#pragma once
// A start straight into a location, for looking at the renderer before the menu and the
// game modes exist: the configuration key "debug_location" names the location and
// "debug_aircraft" (optional) an aircraft model id placed above it as the player; the camera
// circles the aircraft slowly.

namespace app {

class game_thread;

// The location the configuration asks for; empty for the ordinary start.
bool debug_view_requested();
// The game thread's loop for that start; returns when the block's exit flag is set.
void run_debug_view(game_thread &block);

} // namespace app
