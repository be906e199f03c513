// The four screens the program fills itself; every other screen is the script's.

#include "app/menu.h"

#include "config/storage.h"
#include "containers/text_convert.h"
#include "game/data_tables.h"

namespace gui {

namespace {

// The roles the aircraft lines offer, in this order.
const std::vector<std::string> menu_roles = {"fighter", "multirole", "attacker", "bomber"};

// Each byte becomes one wide character, which is right for ASCII only. UTF-8 names, such as those
// of locations, go through utf8_to_wstring instead.
std::wstring widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

// An aircraft line and a colour line; then the aircraft line's events and the colour line's
// (so that "aircraft", the colour choices and "color" take their first values).
void menu::add_aircraft_lines(const std::vector<std::string> &aircraft_sub_events, const std::string &color_sub_event)
{
    add_entry(L"Aircraft: ", {""}, "aircraft", aircraft_sub_events);
    for (const std::string &id : game::get_aircraft_ids(menu_roles))
        add_entry_value(game::get_aircraft_desc(id.c_str()).name, id);
    // Kept as a position, not a reference: it stays meaningful when the colour line is added and
    // can be checked against a page the events have changed.
    const size_t aircraft_line = entries.size() - 1;
    // An empty colour event gives an empty list, not a list holding one empty event. The server
    // page takes this path; the aircraft page passes "viewer_update_color".
    add_entry(L"Color: ", {""}, "color",
              color_sub_event.empty() ? std::vector<std::string>{} : std::vector<std::string>{color_sub_event});
    const size_t color_line = entries.size() - 1;
    // Each line is copied when sent; the page may be rebuilt by the events in between.
    if (aircraft_line < entries.size())
        send_entry_events(entries[aircraft_line]);
    // The size is checked afresh because the aircraft line's events may have left a shorter page.
    if (color_line < entries.size())
        send_entry_events(entries[color_line]);
}

void menu::fill_mp_create()
{
    title = L"START SERVER";
    background_index = 2;
    add_entry(L"Name: ");
    add_input("name", false);

    add_entry(L"Game mode: ", {}, "mode");
    add_entry_value(L"Deathmatch", "dm");
    add_entry_value(L"Team deathmatch", "tdm");
    add_entry_value(L"Free flight", "ff");
    // entries.back() is the mode line only until the next add_entry, so a choice line is sent once
    // its values are in and before another line begins.
    send_entry_events(entries.back());

    send_event("max_players=8");
    add_entry(L"Max players: ");
    add_input("max_players", true);

    add_entry(L"Location: ", {}, "map");
    for (const location_info &location : get_location_list())
        add_entry_value(utf8_to_wstring(location.name), location.id);
    send_entry_events(entries.back());

    add_aircraft_lines({"update_ac"}, "");

    add_entry(L"Port: ");
    add_input("port", true);
    add_entry(L"Start", {"start"});
}

void menu::fill_ac_view()
{
    title = L"AIRCRAFT";
    background_index = -1;
    // Sent before the lines below send their viewer_update events; "viewer_end" is stored as its
    // counterpart.
    send_event("viewer_start");
    leave_events = {"viewer_end"};

    add_entry(L"Background: ", {""}, "bkg", {"viewer_update_bg"});
    // The zero is a fixed part of both texts, so 1 gives "Hangar01" with "hg01". This suits one
    // digit only: 10 would give "hg010".
    for (int i = 1; i <= 5; ++i)
        add_entry_value(L"Hangar0" + std::to_wstring(i), "hg0" + std::to_string(i));
    send_entry_events(entries.back());

    add_aircraft_lines({"update_ac", "viewer_update_ac"}, "viewer_update_color");
    if (get_var("mode") != "none")
        add_entry(L"Next", {"start"});
}

void menu::fill_settings()
{
    title = L"SETTINGS";
    background_index = 1;
    add_entry(L"Fullscreen: ", {}, "fullscreen");
    add_entry_value(L"No", "false");
    add_entry_value(L"Yes", "true");
    // The choice comes from the stored configuration, and this function does not send the line's
    // events as the server page does. It follows the values because there must be something to
    // select from, and "false" and "true" are the texts compared with the stored one.
    select_entry_value(config::get_var("fullscreen"));
    add_entry(L"Master volume: ");
    add_input("master_volume", true);
    add_entry(L"Music volume: ");
    add_input("music_volume", true);
    add_entry(L"Difficulty: ", {}, "difficulty");
    for (const game::difficulty &level : get_difficulty_list())
        add_entry_value(utf8_to_wstring(level.name), level.id);
    select_entry_value(config::get_var("difficulty"));
}

void menu::fill_joystick()
{
    // The second text is the end of a configuration name, sign included. The signs are not
    // uniform: yaw left is "-yaw" but camera yaw left is "+camera_yaw", so a changed sign would
    // show another binding.
    static const char *const lines[][2] = {
        {"Pitch up: ", "+pitch"},           {"Pitch down: ", "-pitch"},
        {"Yaw left: ", "-yaw"},             {"Yaw right: ", "+yaw"},
        {"Roll left: ", "-roll"},           {"Roll right: ", "+roll"},
        {"Throttle: ", "throttle"},         {"Brake: ", "brake"},
        {"Fire missile: ", "missile"},      {"Fire gun: ", "mgun"},
        {"Change weapon: ", "change_weapon"}, {"Change target: ", "change_target"},
        {"Change camera: ", "change_camera"}, {"Change radar: ", "change_radar"},
        {"Camera pitch up: ", "+camera_pitch"}, {"Camera pitch down: ", "-camera_pitch"},
        {"Camera yaw left: ", "+camera_yaw"}, {"Camera yaw right: ", "-camera_yaw"},
        {"Pause: ", "pause"}};
    title = L"CONFIGURE JOYSTICK";
    background_index = 1;
    for (const auto &line : lines) {
        add_entry(widen(line[0]));
        // For the first line this shows the text stored under "joy_+pitch". The line is given no
        // events or variable here.
        entries.back().input_display = widen(config::get_var(std::string("joy_") + line[1]));
    }
}

} // namespace gui
