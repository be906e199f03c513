#include "app/game_thread.h"

#include "engine/render/render_api.h"
#include "engine/render/render_buffered.h"
#include "platform/clock.h"

namespace app {

game_thread::game_thread(zuk_render::render_buffered *render_, int width, int height, body run)
    : render(render_), framebuffer_width(width), framebuffer_height(height)
{
    if (!run)
        run = run_clear_frames;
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
    frame_ready.exchange(true);
}

void run_clear_frames(game_thread &block)
{
    while (!block.exit) {
        zuk_render::viewport_state viewport;
        viewport.width = block.framebuffer_width;
        viewport.height = block.framebuffer_height;
        viewport.clear_color[0] = 0.1f;
        viewport.clear_color[1] = 0.15f;
        viewport.clear_color[2] = 0.2f;
        viewport.clear_color[3] = 1.0f;
        if (zuk_render::render_api_interface *api = zuk_render::get_render_api())
            api->clear(viewport, true, true, false);
        block.end_frame();
    }
}

} // namespace app
