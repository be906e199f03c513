#pragma once
// A start straight into a location until the menu exists: the configuration key
// "debug_location" names the location and "debug_aircraft" the aircraft the player flies
// there in free flight, with the controls live, the HUD drawn and sound playing. Without an
// aircraft the camera circles over the location.

namespace app {

class game_thread;

// The location the configuration asks for; empty for the ordinary start.
bool debug_view_requested();
// The game thread's loop for that start; returns when the block's exit flag is set.
void run_debug_view(game_thread &block);

} // namespace app
