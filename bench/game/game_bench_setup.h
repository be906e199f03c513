#pragma once
// What the game benchmarks share: the synthetic served folder with our program data and the
// game's tables beside it as the current provider, and the game thread's recording back end
// as the render API, over the back end that draws nothing. Made once per process.

#include <string>

namespace game_bench {

// False, with the reason, when the served folder cannot be made.
bool open_served(std::string *why_not);
// The game thread's end of a frame: what the renderer's world recorded is committed, and
// replayed onto the back end that draws nothing (the main thread's part, untimed by callers).
void commit_frame();
void replay_frame();

} // namespace game_bench
