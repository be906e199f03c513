/*
 * Runs the game loop on a thread of its own and, at the end of each frame, trades the recorded
 * drawing for the input the main thread staged.
 */
#include "app/game_thread.h"

#include "engine/render/render_buffered.h"
#include "platform/clock.h"

namespace app {

game_thread::game_thread(zuk_render::render_buffered *render_, int width, int height, body run)
    : render(render_), framebuffer_width(width), framebuffer_height(height)
{
    thread = std::thread([this, run] { run(*this); });
}

game_thread::~game_thread()
{
    exit = true;
    join();
}

void game_thread::join()
{
    if (thread.joinable())
        thread.join();
}

void game_thread::end_frame()
{
    while (!exit && frame_ready)
        platform::sleep_ms(1);
    if (exit)
        return;
    if (render)
        render->commit();
    controls = staged_controls;
    menu_controls = staged_menu_controls;
    typed_text.swap(staged_text);
    staged_text.clear();
    // Raised last, because from here on the main thread may push the recording and overwrite the
    // staged input.
    frame_ready.exchange(true);
}

} // namespace app
