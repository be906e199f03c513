#pragma once
// Joystick bindings from "joystick.xml": every entry whose name pattern occurs in the device
// name contributes its axis and button bindings; each presented frame the device's axes and
// buttons are fed in and applied to the gathered controls.

#include "app/menu_controls.h"
#include "game/plane_controls.h"

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace app {

enum class control_id : int {
    none = 0,
    yaw, plus_yaw, minus_yaw,
    pitch, plus_pitch, minus_pitch,
    roll, plus_roll, minus_roll,
    camera_yaw, plus_camera_yaw, minus_camera_yaw,
    camera_pitch, plus_camera_pitch, minus_camera_pitch,
    change_camera, change_weapon, change_target, change_radar,
    pause, brake, throttle, missile, flares, mgun,
    menu_up_down, menu_up, menu_down, menu_left, menu_right, menu_prev, menu_next,
};

// The id of a control name; none for an unknown name.
control_id get_control_id(const char *name);

class joystick_config {
public:
    // Reads the bindings of the device from "joystick.xml" through the current resource provider;
    // without a readable file the joystick has no bindings.
    void init(const char *device_name);
    // The same from a parsed document.
    void init(const char *device_name, const pugi::xml_document &document);

    // Replaces the stored axes and buttons (a button is down when its byte is non-zero).
    void update(const float *axes, int axis_count, const unsigned char *buttons, int button_count);
    // Writes the bound axes and held buttons into the controls; `pause` is set when a button
    // bound to "pause" is down. Nothing is cleared here.
    void apply(game::plane_controls &controls, bool &pause) const;
    void apply_menu(gui::menu_controls &menu) const;

    struct axis_binding {
        int axis;
        float dead;
        bool invert;
        control_id control;
    };
    struct button_binding {
        int button;
        control_id control;
    };
    const std::vector<axis_binding> &get_axis_bindings() const { return axis_bindings; }
    const std::vector<button_binding> &get_button_bindings() const { return button_bindings; }

private:
    template <typename on_axis_fn, typename on_button_fn>
    void walk(on_axis_fn on_axis, on_button_fn on_button) const;

    std::vector<axis_binding> axis_bindings;
    std::vector<button_binding> button_bindings;
    std::vector<float> axes;
    std::vector<bool> buttons;
};

} // namespace app
