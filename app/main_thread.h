#pragma once
// The main thread: sets up the data folder, the configuration defaults, the window, the
// joysticks and the recorder, starts the game thread and then presents its frames and gathers
// input until the program ends.

#include "app/menu_controls.h"
#include "game/plane_controls.h"

#include <string>
#include <vector>

namespace app {

class game_thread;
class joystick_config;
class key_latch;

// The input of one event poll, handed to the game thread with the next frame taken.
struct gathered_input {
    game::plane_controls controls;
    gui::menu_controls menu;
};

// Main thread, while the game thread's frame is ready: stages the input of the last poll and
// the characters typed since (which it empties) for the game thread. The caller then clears
// the block's frame_ready flag.
void stage_input(game_thread &block, const gathered_input &input, std::wstring &typed);

// Main thread, right after an event poll: the joysticks' and the keyboard's input as the
// poll left them, each held key through `keys` (one latch for the program's run), Escape and
// P passed on to the block.
gathered_input gather_input(game_thread &block, std::vector<joystick_config> &joysticks, key_latch &keys);

// 0 after an orderly end, -1 when the window cannot be created.
int run_main();

} // namespace app
