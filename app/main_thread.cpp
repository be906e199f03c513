/*
 * Opens the window, starts the game thread and then serves it until the exit flag is set. Each
 * finished frame takes the same path: the recording is taken over, the input gathered in the
 * previous turn is staged, the game thread is let go on, the recording is executed, events are
 * polled, the buffers are swapped and new input is gathered. Joysticks are looked up once, at the
 * start. At the end the game thread is joined before the render back end and the window go.
 */
#include "app/main_thread.h"

#include "app/game_loop.h"
#include "app/game_thread.h"
#include "app/joystick_config.h"
#include "app/keyboard_input.h"
#include "app/window.h"
#include "app/window_size.h"
#include "config/storage.h"
#include "containers/setup_resources.h"
#include "engine/log/log.h"
#include "engine/render/render_api.h"
#include "engine/render/render_buffered.h"
#include "platform/clock.h"

#include <GLFW/glfw3.h>

#include <memory>
#include <string>
#include <vector>

namespace app {

namespace {

constexpr int default_width = 1000;
constexpr int default_height = 562;

void insert_config_defaults()
{
    // The width and height repeat default_width and default_height as text, so the two places must
    // change together.
    static const char *const defaults[][2] = {
        {"screen_width", "1000"}, {"screen_height", "562"}, {"fullscreen", "false"},
        {"master_volume", "10"},  {"music_volume", "5"},    {"difficulty", "hard"},
        // The statistics endpoint public servers announce themselves to ("host" or
        // "host:port"); empty: no announcement.
        {"stats_host", ""},
    };
    for (const auto &d : defaults)
        config::insert_default(d[0], d[1], true);
}

std::vector<joystick_config> map_joysticks()
{
    std::vector<joystick_config> joysticks;
    // Stopping at the first absent slot keeps each config's position in the vector equal to its
    // GLFW joystick id, which gather_input() relies on. For the same reason a device without
    // bindings is still added.
    for (int id = GLFW_JOYSTICK_1; id <= GLFW_JOYSTICK_LAST && glfwJoystickPresent(id); ++id) {
        const char *name = glfwGetJoystickName(id);
        joystick_config config;
        config.init(name);
        joysticks.push_back(std::move(config));
        int axes = 0, buttons = 0;
        glfwGetJoystickAxes(id, &axes);
        glfwGetJoystickButtons(id, &buttons);
        zuk_log::log_printf("joy%d: %s %d axis %d buttons\n", id, name ? name : "NULL", axes, buttons);
    }
    return joysticks;
}

} // namespace

void stage_input(game_thread &block, const gathered_input &input, std::wstring &typed)
{
    block.staged_controls = input.controls;
    block.staged_menu_controls = input.menu;
    block.staged_text = typed;
    // Emptied after the copy, so each typed character is handed to the game with one frame only.
    typed.clear();
}

gathered_input gather_input(game_thread &block, std::vector<joystick_config> &joysticks, key_latch &keys)
{
    // Built anew each turn because the joystick and keyboard code does not clear anything: a
    // released button ends by not being set again.
    gathered_input input;
    for (size_t i = 0; i < joysticks.size(); ++i) {
        int axis_count = 0, button_count = 0;
        // For a joystick that is gone GLFW returns null and a count of 0, which update() turns
        // into an empty state.
        const float *axes = glfwGetJoystickAxes(static_cast<int>(i), &axis_count);
        const unsigned char *buttons = glfwGetJoystickButtons(static_cast<int>(i), &button_count);
        joysticks[i].update(axes, axis_count, buttons, button_count);
        bool pause_button = false; // a joystick's pause binding is not acted on here
        joysticks[i].apply(input.controls, pause_button);
        joysticks[i].apply_menu(input.menu);
    }
    const keyboard_requests requests = apply_keyboard(
        [&keys](int key) { return keys.down(key, platform::get_key(key), platform::was_pressed(key)); },
        platform::was_pressed, input.controls, input.menu, block.text_input_active);
    if (requests.escape)
        block.escape.exchange(true);
    if (requests.toggle_pause)
        block.pause.store(!block.pause.load());
    if (requests.debug_step)
        platform::set_debug_var(platform::get_debug_var() + requests.debug_step);
    return input;
}

int run_main()
{
    setup_resources(); // a failed set-up is logged; later loads fail on their own
    insert_config_defaults();

    platform::window_state &window = platform::get_window();
    const config::storage &settings = config::get_storage();
    const int width = window_size(settings, "screen_width", default_width);
    const int height = window_size(settings, "screen_height", default_height);
    const bool fullscreen = config::get_var_bool("fullscreen");
    if (!platform::init(width, height, "Kestrune", fullscreen)) {
        const char *why = nullptr;
        glfwGetError(&why);
        zuk_log::log_printf("unable to open the window: %s\n", why ? why : "no reason given");
        // Once more as a window of the default size, which the settings then keep, so that
        // one bad setting does not end every later start too.
        if (!platform::init(default_width, default_height, "Kestrune", false))
            return -1;
        zuk_log::log_printf("opened a window of %d x %d instead\n", default_width, default_height);
        config::set_var("fullscreen", "false");
    }
    // A size the screen could not hold is kept as the one the window got.
    if (!fullscreen && (window.window_width != width || window.window_height != height)) {
        config::set_var("screen_width", std::to_string(window.window_width));
        config::set_var("screen_height", std::to_string(window.window_height));
    }

    std::vector<joystick_config> joysticks = map_joysticks();

    // The recorder is built over the current back end and only then takes its place, so these two
    // steps cannot be swapped.
    auto recorder = std::make_unique<zuk_render::render_buffered>(zuk_render::get_render_api());
    zuk_render::set_render_api(recorder.get());

    // The game thread starts inside this constructor, so the recorder has to be installed as the
    // render back end before it.
    auto block = std::make_unique<game_thread>(recorder.get(), window.framebuffer_width, window.framebuffer_height,
                                               run_game_loop);
    // The game thread is already running here and may still read the initial 0, which stands for
    // an unknown rate.
    block->display_rate = platform::display_rate();

    gathered_input input;
    key_latch keys;
    // Characters typed during the event polls, handed over with the controls.
    std::wstring typed;
    // Characters past 256 in one turn are dropped. The lambda refers to the local `typed`, so it
    // must be taken out again before run_main() returns.
    platform::set_text_input([&typed](int code) {
        if (typed.size() < 256)
            typed.push_back(static_cast<wchar_t>(code));
    });
    while (!block->exit) {
        // Events are polled and buffers swapped only behind a finished frame, so the window stands
        // still while the game thread hands nothing over.
        if (!block->frame_ready) {
            platform::sleep_ms(1);
            continue;
        }
        // The push and the staging must both come before the flag is cleared: after that the game
        // thread may commit its next frame and read the staged input.
        recorder->push();
        stage_input(*block, input, typed);
        block->frame_ready.exchange(false);
        // Executed after the flag is cleared, so the game thread can already record the next frame
        // while this one is drawn.
        recorder->execute();

        if (window.window) {
            // The key states are remembered before the poll, so that was_pressed() can tell which
            // keys went down during it.
            platform::remember_keys();
            glfwPollEvents();
            double x = 0, y = 0;
            glfwGetCursorPos(window.window, &x, &y);
            window.cursor_x = static_cast<int>(x);
            window.cursor_y = static_cast<int>(y);
            glfwGetWindowSize(window.window, &window.window_width, &window.window_height);
            glfwGetFramebufferSize(window.window, &window.framebuffer_width, &window.framebuffer_height);
            glfwSwapBuffers(window.window);
            if (glfwWindowShouldClose(window.window))
                block->exit.exchange(true);
        } else {
            block->exit.exchange(true);
        }
        block->framebuffer_width.exchange(window.framebuffer_width);
        block->framebuffer_height.exchange(window.framebuffer_height);
        block->window_width.exchange(window.window_width);
        block->window_height.exchange(window.window_height);

        // GLFW wants window changes on the main thread, so the request is served here between two
        // frames. The flag is lowered last, once the new display rate is stored.
        if (block->fullscreen_request) {
            platform::set_fullscreen(config::get_var_bool("fullscreen"),
                                     window_size(settings, "screen_width", default_width),
                                     window_size(settings, "screen_height", default_height));
            block->display_rate.exchange(platform::display_rate());
            block->fullscreen_request.exchange(false);
        }

        input = gather_input(*block, joysticks, keys);

        // The mouse skips the staging: each value is an atomic of its own, so the game thread can
        // see it change in mid-frame.
        block->mouse_left.exchange(platform::get_mouse_lbtn());
        block->mouse_right.exchange(platform::get_mouse_rbtn());
        block->cursor_x.exchange(window.cursor_x);
        block->cursor_y.exchange(window.cursor_y);
    }

    // Join first, then swap in the bare back end: the game thread never sees the pointer change
    // under it, and objects released at exit still find a back end that does nothing.
    block->join();
    // Replaces the callback that refers to `typed` while that string still exists.
    platform::set_text_input({});
    // Static, so the installed pointer stays valid after this function returns.
    static zuk_render::render_api_interface bare;
    zuk_render::set_render_api(&bare);
    platform::terminate();
    // The block goes first because it holds a plain pointer to the recorder.
    block.reset();
    recorder.reset();
    return 0;
}

} // namespace app
