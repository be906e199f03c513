/*
 * Checks how joystick bindings are picked from XML for a device name and turned into plane and
 * menu controls. A config is built once from a document, then fed raw axes and buttons through
 * update; apply and apply_menu read what the last update stored. The tests therefore call update
 * first and pass fresh control structs, so that a value left from an earlier step cannot satisfy a
 * check.
 */
#include "app/joystick_config.h"

#include <gtest/gtest.h>

namespace {

app::joystick_config make(const char *device, const char *xml)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml));
    app::joystick_config config;
    config.init(device, doc);
    return config;
}

// An entry applies when its name occurs in the device name, whatever the case: "Thrust" fits
// "HOTAS THRUSTMASTER X" as well as "thrust". The entry without a name applies to both devices
// too, while "other" fits neither.
const char *bindings = R"(<joysticks>
  <joystick name="Thrust">
    <axis0 control="roll" dead="0.1"/>
    <axis1 control="-pitch"/>
    <axis2 control="throttle"/>
    <axis2 control="+yaw"/>
    <btn3 control="missile"/>
    <btn12 control="pause"/>
    <hat0 control="mgun"/>
    <btn4 control="mgun" os="windows"/>
    <btn5 control="flares" os="linux"/>
  </joystick>
  <joystick>
    <axis control="menu_up_down"/>
    <btn1 control="menu_next"/>
  </joystick>
  <joystick name="other">
    <btn0 control="brake"/>
  </joystick>
</joysticks>)";

} // namespace

TEST(joystick_config, matching_entries_contribute_in_file_order)
{
    app::joystick_config c = make("HOTAS THRUSTMASTER X", bindings);
    // Four axis bindings come from the "Thrust" entry, axis2 giving two of them, and one from the
    // unnamed entry.
    ASSERT_EQ(c.get_axis_bindings().size(), 5u);
    EXPECT_EQ(c.get_axis_bindings()[0].control, app::control_id::roll);
    EXPECT_EQ(c.get_axis_bindings()[4].axis, 0); // "axis" without a number
    EXPECT_EQ(c.get_axis_bindings()[4].control, app::control_id::menu_up_down);
    // btn3, btn12, btn5 (linux), btn1; hat0 ignored, the windows-only binding skipped.
    ASSERT_EQ(c.get_button_bindings().size(), 4u);
    EXPECT_EQ(c.get_button_bindings()[1].button, 12);
    EXPECT_EQ(c.get_button_bindings()[2].control, app::control_id::flares);

    // Without a device name even the unnamed entry contributes nothing.
    app::joystick_config none = make(nullptr, bindings);
    EXPECT_TRUE(none.get_axis_bindings().empty());
}

TEST(joystick_config, axes_dead_zones_and_signed_controls)
{
    app::joystick_config c = make("thrust", bindings);
    // One row holds the raw axes and the controls expected from them. Axis 2 feeds two controls:
    // 0.4 gives throttle 0.4 and yaw 0.4, but -0.5 gives throttle -0.5 and yaw 0, because "+yaw"
    // takes the positive half only.
    struct row {
        float axes[3];
        float roll, pitch, throttle, yaw;
    } rows[] = {
        {{0.05f, 0.6f, 0.4f}, 0.0f, -0.6f, 0.4f, 0.4f},   // under the dead zone; "-pitch" on the positive half
        {{0.1f, -0.6f, -0.5f}, 0.1f, 0.0f, -0.5f, 0.0f},  // equal to the dead zone passes; negative half ignored
    };
    for (const row &r : rows) {
        c.update(r.axes, 3, nullptr, 0);
        game::plane_controls p;
        bool pause = false;
        c.apply(p, pause);
        EXPECT_FLOAT_EQ(p.roll, r.roll);
        EXPECT_FLOAT_EQ(p.pitch, r.pitch);
        EXPECT_FLOAT_EQ(p.throttle, r.throttle);
        EXPECT_FLOAT_EQ(p.yaw, r.yaw);
        EXPECT_FALSE(pause);
    }
}

TEST(joystick_config, buttons_and_menu)
{
    app::joystick_config c = make("Thrust", bindings);
    // Thirteen entries make index 12, the pause button, the last valid one.
    unsigned char buttons[13] = {};
    buttons[3] = 1;
    buttons[12] = 1;
    buttons[1] = 1;
    float centred[3] = {0, 0, 0};
    c.update(centred, 3, buttons, 13);
    game::plane_controls p;
    bool pause = false;
    c.apply(p, pause);
    EXPECT_TRUE(p.missile);
    EXPECT_TRUE(pause);
    gui::menu_controls m;
    c.apply_menu(m);
    EXPECT_TRUE(m.next);
    EXPECT_FALSE(m.up); // a centred axis is neither up nor down
    EXPECT_FALSE(m.down);

    float down[1] = {-0.7f};
    c.update(down, 1, nullptr, 0);
    gui::menu_controls m2;
    c.apply_menu(m2);
    EXPECT_TRUE(m2.down);

    // A joystick that went away reports nothing; its bindings do nothing.
    c.update(nullptr, 0, nullptr, 0);
    game::plane_controls p2;
    c.apply(p2, pause);
    EXPECT_FALSE(p2.missile);
}
