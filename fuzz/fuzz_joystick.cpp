// Joystick bindings ("joystick.xml"), read through the current provider for a device, then
// a frame of axes and buttons fed in and applied to the plane and menu controls. The
// parsing needs no window, so the shell's joystick source is built in without GLFW.

#include "app/joystick_config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::memory_provider files;
    files.add("joystick.xml", fuzz::bytes_of(data, size));
    fuzz::current_provider current(files);
    app::joystick_config config;
    config.init("Fuzz X-Box 360 Pad");
    const float axes[8] = {1, -1, 0.5f, -0.25f, 0, 0.99f, -0.01f, 1e30f};
    const unsigned char buttons[16] = {1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1};
    config.update(axes, 8, buttons, 16);
    game::plane_controls controls;
    bool pause = false;
    config.apply(controls, pause);
    gui::menu_controls menu;
    config.apply_menu(menu);
    return 0;
}
