/*
 * Turns key states into flight controls, menu moves and a few requests for the caller. key_latch
 * evens out the raw key events into one answer per frame, and apply_keyboard() writes the held
 * keys over what the controls already contain. The requests follow the separate `pressed` answer
 * instead, so holding P does not keep toggling the pause.
 */
#include "app/keyboard_input.h"

namespace app {

namespace {
// GLFW key codes.
enum key : int {
    key_space = 32,
    key_comma = 44,
    key_period = 46,
    key_a = 65,
    key_d = 68,
    key_e = 69,
    key_f = 70,
    key_p = 80,
    key_q = 81,
    key_r = 82,
    key_s = 83,
    key_v = 86,
    key_w = 87,
    key_escape = 256,
    key_enter = 257,
    key_right = 262,
    key_left = 263,
    key_down = 264,
    key_up = 265,
    key_left_shift = 340,
    key_left_control = 341,
};
} // namespace

bool key_latch::down(int key, bool held, bool pressed)
{
    state &k = keys[key];
    bool now;
    // The press held back last time is reported now even if the key is already up again; otherwise
    // a quick second tap would be lost.
    if (k.pending) {
        now = true;
        k.pending = false;
    } else if (pressed && k.reported) {
        // Down in the last frame, let go and down again since: one frame up first, so that the
        // game sees this press as a press of its own.
        now = false;
        k.pending = true;
    } else {
        now = held || pressed;
    }
    k.reported = now;
    return now;
}

keyboard_requests apply_keyboard(const std::function<bool(int)> &held, const std::function<bool(int)> &pressed,
                                 game::plane_controls &c, gui::menu_controls &menu, bool typing)
{
    // The latch behind `held` changes its state on each call, so a key must not be tested twice in
    // this function.
    auto down = [&](int key) { return held(key); };
    if (down(key_w))
        c.throttle = 1.0f;
    if (down(key_s))
        c.brake = 1.0f;
    // Later tests win: D over A, Down over Up, Right over Left.
    if (down(key_a))
        c.yaw = -1.0f;
    if (down(key_d))
        c.yaw = 1.0f;
    if (down(key_up)) {
        c.pitch = 1.0f;
        menu.up = true;
    }
    if (down(key_down)) {
        c.pitch = -1.0f;
        menu.down = true;
    }
    if (down(key_left)) {
        c.roll = -1.0f;
        menu.left = true;
    }
    if (down(key_right)) {
        c.roll = 1.0f;
        menu.right = true;
    }
    if (down(key_left_control) || down(key_left_shift))
        c.mgun = true;
    if (down(key_space) && !typing) {
        c.missile = true;
        menu.next = true;
    }
    if (down(key_f))
        c.flares = true;
    if (down(key_q))
        c.change_weapon = true;
    if (down(key_e))
        c.change_target = true;
    if (down(key_r))
        c.change_radar = true;
    if (down(key_v))
        c.change_camera = true;

    keyboard_requests r;
    // Escape and Enter are handled before the typing exit below, so they still work while a text
    // input is selected.
    if (pressed(key_escape)) {
        menu.prev = true;
        r.escape = true;
    }
    if (pressed(key_enter))
        menu.next = true;
    if (typing)
        return r;
    if (pressed(key_p))
        r.toggle_pause = true;
    // Both keys in one poll cancel out to 0, which gather_input() treats as no request.
    if (pressed(key_comma))
        r.debug_step -= 1;
    if (pressed(key_period))
        r.debug_step += 1;
    return r;
}

} // namespace app
