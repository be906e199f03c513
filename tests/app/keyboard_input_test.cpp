/*
 * Checks how held and freshly pressed keys become plane controls, menu controls and program
 * requests. Each test puts key codes into two sets, and one call of apply_keyboard reads them
 * through two query functions and writes into the structs it is given. Those structs may already
 * hold joystick values, so the order of the two sources matters.
 */
#include "app/keyboard_input.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct keys {
    // The same key may be in one set, both or neither: held answers whether it is down now,
    // pressed whether it went down this frame.
    std::set<int> held, pressed;
    app::keyboard_requests apply(game::plane_controls &c, gui::menu_controls &m, bool typing = false) const
    {
        return app::apply_keyboard([&](int k) { return held.count(k) > 0; },
                                   [&](int k) { return pressed.count(k) > 0; }, c, m, typing);
    }
};

} // namespace

TEST(keyboard_input, later_keys_win_and_set_menu_flags)
{
    keys k{{65, 68, 265, 264, 263}, {}}; // A, D, Up, Down, Left
    game::plane_controls c;
    gui::menu_controls m;
    k.apply(c, m);
    // Opposite keys do not cancel out: with A and D both held yaw is 1, not 0. The menu flags are
    // separate, so up and down can both be set.
    EXPECT_EQ(c.yaw, 1.0f);
    EXPECT_EQ(c.pitch, -1.0f);
    EXPECT_EQ(c.roll, -1.0f);
    EXPECT_TRUE(m.up);
    EXPECT_TRUE(m.down);
    EXPECT_TRUE(m.left);
    EXPECT_FALSE(m.right);
}

TEST(keyboard_input, held_key_overrides_joystick_value_and_released_key_keeps_it)
{
    game::plane_controls c;
    gui::menu_controls m;
    c.throttle = 0.4f; // from a joystick axis
    keys{{}, {}}.apply(c, m);
    EXPECT_EQ(c.throttle, 0.4f);
    keys{{87}, {}}.apply(c, m); // W
    EXPECT_EQ(c.throttle, 1.0f);
}

TEST(keyboard_input, buttons_and_presses)
{
    // The set keeps the repeated 46 once, hence a debug step of 1. Enter is in neither set, so
    // next comes from another key here.
    keys k{{341, 32, 70, 81, 69, 82, 86, 83}, {256, 80, 46, 46}};
    game::plane_controls c;
    gui::menu_controls m;
    app::keyboard_requests r = k.apply(c, m);
    EXPECT_TRUE(c.mgun && c.missile && c.flares && c.change_weapon && c.change_target && c.change_radar &&
                c.change_camera);
    EXPECT_EQ(c.brake, 1.0f);
    EXPECT_TRUE(m.next);
    EXPECT_TRUE(m.prev);
    EXPECT_TRUE(r.escape);
    EXPECT_TRUE(r.toggle_pause);
    EXPECT_EQ(r.debug_step, 1);
    EXPECT_EQ(c.camera_pitch, 0.0f);

    // Escape and Enter count only when they went down this frame.
    game::plane_controls c2;
    gui::menu_controls m2;
    app::keyboard_requests r2 = keys{{256, 257}, {}}.apply(c2, m2);
    EXPECT_FALSE(m2.prev || m2.next || r2.escape);
}

TEST(keyboard_input, while_typing_the_typing_keys_only_type)
{
    keys k{{32, 265}, {32, 80, 44, 46, 257, 256}}; // Space and Up held; Space, P, ",", ".", Enter, Escape pressed
    game::plane_controls c;
    gui::menu_controls m;
    app::keyboard_requests r = k.apply(c, m, true);
    EXPECT_FALSE(c.missile);
    EXPECT_FALSE(r.toggle_pause);
    EXPECT_EQ(r.debug_step, 0);
    EXPECT_TRUE(m.next) << "Enter still chooses";
    EXPECT_TRUE(m.prev && r.escape) << "Escape still goes back";
    EXPECT_TRUE(m.up);
}
