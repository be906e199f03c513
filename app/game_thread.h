#pragma once
// The block shared by the main thread and the game thread, and the per-frame hand-off of the
// recorded drawing and the input. Every flag and number is atomic; the staged input is written
// by the main thread only while `frame_ready` is set and read by the game thread only after it
// saw the flag cleared, so no mutex is needed.

#include "app/menu_controls.h"
#include "game/plane_controls.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace zuk_render {
class render_buffered;
}

namespace renderer {
class scene;
}

namespace app {

class game_thread {
public:
    // The game loop run by the thread; it returns when `exit` is set.
    using body = std::function<void(game_thread &)>;

    // Fills the block and starts the thread running `run`.
    game_thread(zuk_render::render_buffered *render, int framebuffer_width, int framebuffer_height, body run);
    ~game_thread();
    game_thread(const game_thread &) = delete;
    game_thread &operator=(const game_thread &) = delete;

    // Game thread: waits until the main thread took the previous frame, commits the recorded
    // frame, takes the newest staged input and flags the frame ready. Returns at once, without
    // committing, when `exit` is set.
    void end_frame();
    // Game thread, the body of the loading callback: when `force` is set, the current
    // recording holds loading_hand_off_bytes or more, or loading_frame_ms have passed since
    // the last loading frame, clears `force`, draws a loading frame on the scene's 2-D layer
    // and hands it over with end_frame(). Otherwise it does nothing.
    void draw_loading(renderer::scene &scene, bool &force);
    // Main thread: waits for the game thread to return.
    void join();

    zuk_render::render_buffered *render;
    std::atomic<bool> exit{false};
    std::atomic<bool> fullscreen_request{false};
    std::atomic<int> framebuffer_width{0}, framebuffer_height{0};
    std::atomic<int> window_width{0}, window_height{0};
    // Refresh rate of the display in hertz, 0 when unknown; set by the main thread.
    std::atomic<int> display_rate{0};
    std::atomic<bool> mouse_left{false}, mouse_right{false};
    std::atomic<int> cursor_x{0}, cursor_y{0};
    std::atomic<bool> pause{false};
    std::atomic<bool> escape{false};
    game::plane_controls staged_controls;
    gui::menu_controls staged_menu_controls;
    std::atomic<bool> frame_ready{false};
    game::plane_controls controls;
    gui::menu_controls menu_controls;
    // Typed characters (8 = Backspace) for the menu's selected text input: staged by the main
    // thread like the controls, taken into `typed_text` (replacing it) at each frame hand-off.
    std::wstring staged_text;
    std::wstring typed_text;
    // Set by the game thread while a menu text input is selected: the main thread then lets
    // the typing keys only type.
    std::atomic<bool> text_input_active{false};

    // The millisecond clock the loading frames are timed and turned by (the system's when
    // empty), and when the last one was drawn.
    std::function<uint32_t()> loading_clock;
    uint32_t loading_shown_at = 0;

private:
    std::thread thread;
};

} // namespace app
