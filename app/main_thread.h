#pragma once
// The main thread: sets up the data folder, the configuration defaults, the window, the
// joysticks and the recorder, starts the game thread and then presents its frames and gathers
// input until the program ends.

namespace app {

// 0 after an orderly end, -1 when the window cannot be created.
int run_main();

} // namespace app
