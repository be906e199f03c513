#pragma once
// The main menu: a page of text lines on the 1366 x 768 virtual screen, filled by the Lua
// script "menu.lua" (see menu_script.h) and by four screens of its own ("mp_create",
// "ac_view", "settings", "joystick"). It keeps named text variables mirrored into the
// configuration and a history of screens for going back, and turns menu controls into steps,
// choices and events. Events it does not handle go to the script's "on_event" and then to
// the installed event callback. Game thread only.

#include "app/menu_controls.h"
#include "app/menu_lists.h"
#include "engine/math/vec4.h"
#include "engine/scene/texture.h"
#include "game/data_tables.h"
#include "game/script/script.h"
#include "renderer/gui/fonts.h"
#include "renderer/gui/lar.h"
#include "sound/pack.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sound {
class world;
}

namespace gui {

class render;

class menu {
public:
    using mission_info = gui::mission_info;
    using event_callback = std::function<void(const std::string &event)>;

    struct entry_choice {
        std::wstring caption;
        std::string value;
    };

    // One line of the page.
    struct entry {
        std::wstring title;
        std::vector<std::string> events;     // sent in order when the line is decided
        std::string var;                     // set by the selected choice ("" = none)
        std::vector<std::string> sub_events; // sent after the variable whenever the choice steps
        std::vector<entry_choice> choices;
        int choice = 0;
        bool numeric = false;                // an input whose value steps with left and right
        bool input_flag = false;             // given by the script, never read
        std::wstring input_display;
        std::string input_var;
    };

    // An empty menu that plays its sounds in `sounds` (none: silent).
    explicit menu(sound::world *sounds);
    ~menu();
    menu(const menu &) = delete;
    menu &operator=(const menu &) = delete;

    // Fonts, layouts and sounds, the volume variables, the lists of locations, missions and
    // campaigns, then the script.
    void init();
    // Reads and runs "menu.lua" through the current provider, registers the script functions,
    // calls "init" and sets the screen "main". False, with a line on standard output, when the
    // file is missing, empty or fails.
    bool load_script();

    // The configuration key gets `fallback` when it is missing; the variable takes its value.
    void init_var(const std::string &name, const std::string &fallback);
    // "" when absent.
    std::string get_var(const std::string &name) const;
    // The variable, and the configuration key of that name when it exists; no event.
    void set_var(const std::string &name, const std::string &value);
    void set_error(const std::string &utf8_text);

    void add_entry(const std::wstring &title, std::vector<std::string> events = {}, std::string var = {},
                   std::vector<std::string> sub_events = {});
    // A choice for the last line (nothing without lines).
    void add_entry_value(const std::wstring &caption, const std::string &value);
    // Selects the first choice of the last line with that value (unchanged when none has it).
    void select_entry_value(const std::string &value);
    // Makes the last line an input bound to `var`, showing its value.
    void add_input(const std::string &var, bool numeric, bool flag = false);
    // The line's variable with its selected choice, then its sub-events.
    void send_entry_events(const entry &line);

    void send_event(const std::string &event);
    void set_screen(const std::string &name);
    // Back to `name` as if the screens after its last visit had been left with Escape: the
    // history is cut there and the screen built anew. A screen not in the history opens
    // as a new one.
    void return_to(const std::string &name);
    // Calls a function of the script; a failure prints its error.
    void call_script(const char *function, const std::vector<std::string> &args = {});

    // One frame of input (and the deferred campaign load), then the 2-D sounds.
    void update(int dt_ms, const menu_controls &controls);
    void draw(render &r);
    // The lines the page shows: from (selected / 14) * 14, up to 15 of them (the first line of
    // the next page shows at the bottom). As [first, end).
    std::pair<size_t, size_t> visible_lines() const;

    // Typing: true while the selected line is a text input, so that the keys that type also
    // act only as characters. `typed` holds character codes; 8 removes the last character.
    bool is_typing() const;
    void type_text(const std::wstring &typed);

    // Receives the events that neither the menu nor the script handles.
    void set_event_callback(event_callback callback) { on_event = std::move(callback); }

    static const std::vector<location_info> &get_location_list();
    static const std::vector<mission_info> &get_mission_list();
    static const std::vector<campaign_info> &get_campaign_list();
    static const std::vector<game::difficulty> &get_difficulty_list();

    // State, read by the script functions and the tests.
    sound::world *sounds = nullptr;
    sound::pack interface_sounds;
    gui::fonts fonts;
    event_callback on_event;
    std::map<std::string, std::string> vars;
    menu_controls previous_controls;
    std::wstring title;
    int background_index = -1;
    zuk_scene::texture_internal background_picture;
    zuk_scene::texture_internal selection_picture;
    std::vector<std::wstring> description;
    std::wstring error_line;
    std::vector<entry> entries;
    size_t page_bytes = 0; // text of the page's titles and events (characters and bytes)
    unsigned selected = 0;
    std::vector<std::string> history;        // the back is the current screen
    std::map<std::string, entry> remembered; // the selected line when a screen was left forward
    std::vector<std::string> leave_events;
    gui::lar background_layout;
    gui::lar menu_layout;
    ::script script;
    zuk_math::vec4 font_color{1, 1, 1, 1};
    bool campaign_pending = false;
    // A campaign's menu is shown: leaving its first screen goes back to the program's own.
    bool in_campaign = false;

    // Events sent from inside events (a screen that sends events) nest at most this deep.
    static constexpr int max_event_depth = 32;
    // Typed inputs hold at most this many characters.
    static constexpr size_t max_typed_length = 64;

private:
    void play(const char *cue);
    void step_choice(entry &line, int direction);
    void load_campaign();
    void fill_mp_create();
    void fill_ac_view();
    void fill_settings();
    void fill_joystick();
    void add_aircraft_lines(const std::vector<std::string> &aircraft_sub_events, const std::string &color_sub_event);

    int event_depth = 0;
};

// The name a player or server goes by: one word of printable characters (blanks become "_"),
// never empty ("Pilot" then).
std::string safe_player_name(const std::string &name);

// A number read from text like atoi: leading blanks, a sign, digits; 0 without digits;
// saturates.
long long leading_int(const std::string &text);

// Names scripts may not set or create, as variables or as configuration keys.
bool is_protected_setting(const std::string &name);

} // namespace gui
