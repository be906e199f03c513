/*
 * Turns raw joystick axes and buttons into flight and menu controls through bindings read from
 * XML. init() collects the bindings of the entries that match the device, and update() stores a
 * copy of the device's current state. apply() and apply_menu() both go through walk(), which pairs
 * that state with the bindings and passes on each hit with its control id. Axes come before
 * buttons, so where both write the same flight value, the held button's value stands.
 */
#include "app/joystick_config.h"

#include "containers/xml.h"
#include "engine/resources/resources_provider.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace app {

namespace {

// Bindings written for another system are skipped.
constexpr const char *this_os = "linux";

struct control_name {
    const char *name;
    control_id id;
};

constexpr control_name control_names[] = {
    {"yaw", control_id::yaw},
    {"+yaw", control_id::plus_yaw},
    {"-yaw", control_id::minus_yaw},
    {"pitch", control_id::pitch},
    {"+pitch", control_id::plus_pitch},
    {"-pitch", control_id::minus_pitch},
    {"roll", control_id::roll},
    {"+roll", control_id::plus_roll},
    {"-roll", control_id::minus_roll},
    {"camera_yaw", control_id::camera_yaw},
    {"+camera_yaw", control_id::plus_camera_yaw},
    {"-camera_yaw", control_id::minus_camera_yaw},
    {"camera_pitch", control_id::camera_pitch},
    {"+camera_pitch", control_id::plus_camera_pitch},
    {"-camera_pitch", control_id::minus_camera_pitch},
    {"change_camera", control_id::change_camera},
    {"change_weapon", control_id::change_weapon},
    {"change_target", control_id::change_target},
    {"change_radar", control_id::change_radar},
    {"pause", control_id::pause},
    {"brake", control_id::brake},
    {"throttle", control_id::throttle},
    {"missile", control_id::missile},
    {"flares", control_id::flares},
    {"mgun", control_id::mgun},
    {"menu_up_down", control_id::menu_up_down},
    {"menu_up", control_id::menu_up},
    {"menu_down", control_id::menu_down},
    {"menu_left", control_id::menu_left},
    {"menu_right", control_id::menu_right},
    {"menu_prev", control_id::menu_prev},
    {"menu_next", control_id::menu_next},
};

// A null text gives an empty string. The lambda takes unsigned char because std::tolower is
// undefined for most negative values, which a plain char can hold.
std::string lower(const char *text)
{
    std::string s = text ? text : "";
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// std::strchr also finds the terminating zero, so the last test keeps an empty text from counting
// as true. "yes" and "1" are true, "on" is not.
bool first_char_true(const char *text) { return text && std::strchr("1TYty", text[0]) && text[0]; }

// An axis value written to a signed control: "+x" and "-x" act only on the positive half.
void apply_axis(control_id id, float v, game::plane_controls &c)
{
    switch (id) {
    // The unsigned form also writes zero and negative values, so it replaces whatever an earlier
    // binding or joystick left in the control.
    case control_id::yaw: c.yaw = v; break;
    case control_id::plus_yaw: if (v > 0) c.yaw = v; break;
    // With v = 0.4 this writes -0.4; with v = -0.4 or 0 the yaw stays as it was, so two axes can
    // each drive one half of the same control.
    case control_id::minus_yaw: if (v > 0) c.yaw = -v; break;
    case control_id::pitch: c.pitch = v; break;
    case control_id::plus_pitch: if (v > 0) c.pitch = v; break;
    case control_id::minus_pitch: if (v > 0) c.pitch = -v; break;
    case control_id::roll: c.roll = v; break;
    case control_id::plus_roll: if (v > 0) c.roll = v; break;
    case control_id::minus_roll: if (v > 0) c.roll = -v; break;
    case control_id::plus_camera_yaw: if (v > 0) c.camera_yaw = v; break;
    case control_id::minus_camera_yaw: if (v > 0) c.camera_yaw = -v; break;
    case control_id::plus_camera_pitch: if (v > 0) c.camera_pitch = v; break;
    case control_id::minus_camera_pitch: if (v > 0) c.camera_pitch = -v; break;
    case control_id::throttle: c.throttle = v; break;
    default: break;
    }
}

// A held button means full deflection, and a released one never gets here. If two held buttons
// write opposite values, the higher button index wins: with +yaw on 4 and -yaw on 5, yaw ends at
// -1.
void apply_button(control_id id, game::plane_controls &c, bool &pause)
{
    switch (id) {
    case control_id::plus_yaw: c.yaw = 1.0f; break;
    case control_id::minus_yaw: c.yaw = -1.0f; break;
    case control_id::plus_pitch: c.pitch = 1.0f; break;
    case control_id::minus_pitch: c.pitch = -1.0f; break;
    case control_id::plus_roll: c.roll = 1.0f; break;
    case control_id::minus_roll: c.roll = -1.0f; break;
    case control_id::plus_camera_yaw: c.camera_yaw = 1.0f; break;
    case control_id::minus_camera_yaw: c.camera_yaw = -1.0f; break;
    case control_id::plus_camera_pitch: c.camera_pitch = 1.0f; break;
    case control_id::minus_camera_pitch: c.camera_pitch = -1.0f; break;
    case control_id::change_camera: c.change_camera = true; break;
    case control_id::change_weapon: c.change_weapon = true; break;
    case control_id::change_target: c.change_target = true; break;
    case control_id::change_radar: c.change_radar = true; break;
    case control_id::pause: pause = true; break;
    case control_id::brake: c.brake = 1.0f; break;
    case control_id::throttle: c.throttle = 1.0f; break;
    case control_id::missile: c.missile = true; break;
    case control_id::flares: c.flares = true; break;
    case control_id::mgun: c.mgun = true; break;
    default: break;
    }
}

void apply_menu_button(control_id id, gui::menu_controls &m)
{
    switch (id) {
    case control_id::menu_up: m.up = true; break;
    case control_id::menu_down: m.down = true; break;
    case control_id::menu_left: m.left = true; break;
    case control_id::menu_right: m.right = true; break;
    case control_id::menu_prev: m.prev = true; break;
    case control_id::menu_next: m.next = true; break;
    default: break;
    }
}

} // namespace

control_id get_control_id(const char *name)
{
    if (!name)
        return control_id::none;
    // The match is case-sensitive, unlike the device match in init(): "Yaw" gives none. Such a
    // binding is still stored, but applying it changes nothing.
    for (const control_name &c : control_names)
        if (std::strcmp(c.name, name) == 0)
            return c.id;
    return control_id::none;
}

void joystick_config::init(const char *device_name)
{
    if (!device_name)
        return;
    pugi::xml_document document;
    if (!load_xml(zuk_resources::get_resources_provider().access("joystick.xml"), document))
        return;
    init(device_name, document);
}

// Appends without clearing, so several matching entries add up in document order, and a second
// call would add them again.
void joystick_config::init(const char *device_name, const pugi::xml_document &document)
{
    if (!device_name)
        return;
    const std::string device = lower(device_name);
    pugi::xml_node root = document.first_child();
    for (pugi::xml_node entry : root.children("joystick")) {
        // The entry's name may sit anywhere in the device's name, in either case: "pad" matches
        // "USB GamePad 2". An entry without a name matches every device, since an empty string is
        // found at position 0.
        if (device.find(lower(entry.attribute("name").value())) == std::string::npos)
            continue;
        for (pugi::xml_node binding : entry.children()) {
            if (binding.type() != pugi::node_element)
                continue;
            pugi::xml_attribute os = binding.attribute("os");
            if (os && std::strcmp(os.value(), this_os) != 0)
                continue;
            // Element name: a prefix of letters and the index that follows.
            std::string name = binding.name();
            size_t digits = 0;
            // For "axis12" the scan stops at 4, giving the prefix "axis" and the index 12. With no
            // digits, as in "btn", std::atoi returns 0 and the binding gets index 0.
            while (digits < name.size() && std::isalpha(static_cast<unsigned char>(name[digits])))
                ++digits;
            std::string prefix = name.substr(0, digits);
            int index = std::atoi(name.c_str() + digits);
            control_id control = get_control_id(binding.attribute("control").value());
            if (prefix == "axis") {
                float dead = static_cast<float>(binding.attribute("dead").as_double(0.0));
                axis_bindings.push_back({index, dead, first_char_true(binding.attribute("invert").value()), control});
            } else if (prefix == "btn") {
                button_bindings.push_back({index, control});
            }
        }
    }
}

void joystick_config::update(const float *new_axes, int axis_count, const unsigned char *new_buttons,
                             int button_count)
{
    // A null array or a count of zero or less becomes an empty range, so the stored axes are
    // dropped and a device that stops answering no longer steers with its last values.
    axes.assign(new_axes && axis_count > 0 ? new_axes : nullptr,
                new_axes && axis_count > 0 ? new_axes + axis_count : nullptr);
    buttons.clear();
    if (new_buttons)
        for (int i = 0; i < button_count; ++i)
            buttons.push_back(new_buttons[i] != 0);
}

template <typename on_axis_fn, typename on_button_fn>
void joystick_config::walk(on_axis_fn on_axis, on_button_fn on_button) const
{
    // Axes in index order, each axis's bindings in file order; then the held buttons likewise.
    for (size_t i = 0; i < axes.size(); ++i) {
        for (const axis_binding &b : axis_bindings) {
            // The sign test comes first because the cast would turn a negative index into a huge
            // one. NaN must be stopped here: every comparison with it is false, so the dead-zone
            // test below would let it through.
            if (b.axis < 0 || static_cast<size_t>(b.axis) != i || !std::isfinite(axes[i]))
                continue;
            // A value inside the dead zone calls nothing, so the control keeps its earlier value
            // instead of being set to zero. With dead = 0.25, an axis at 0.2 is dropped and one at
            // 0.25 passes on unscaled.
            if (b.dead > std::fabs(axes[i]))
                continue;
            // The sign is turned before the half-axis tests in apply_axis(), so an inverted axis
            // at -0.7 drives a "+" control with 0.7.
            on_axis(b.control, b.invert ? -axes[i] : axes[i]);
        }
    }
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (!buttons[i])
            continue;
        for (const button_binding &b : button_bindings)
            if (b.button >= 0 && static_cast<size_t>(b.button) == i)
                on_button(b.control);
    }
}

void joystick_config::apply(game::plane_controls &controls, bool &pause) const
{
    walk([&](control_id id, float v) { apply_axis(id, v, controls); },
         [&](control_id id) { apply_button(id, controls, pause); });
}

void joystick_config::apply_menu(gui::menu_controls &menu) const
{
    // The menu takes only the axis's direction, not its size: once past the dead zone, 0.3 and 1.0
    // both just raise menu.up.
    walk(
        [&](control_id id, float v) {
            // A centred axis is neither up nor down.
            if (id == control_id::menu_up_down && v > 0)
                menu.up = true;
            else if (id == control_id::menu_up_down && v < 0)
                menu.down = true;
        },
        [&](control_id id) { apply_menu_button(id, menu); });
}

} // namespace app
