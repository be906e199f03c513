/*
 * Runs the text menu: a page of lines is filled by the Lua script or by a built-in screen, and
 * newly pressed keys become selection moves, choice steps and events. Events meet in send_event,
 * which stores "name=value" pairs in the variables and the configuration, acts on a few commands
 * itself and hands the rest to the script and the callback. Since an event may open another screen
 * and so rebuild the page, code that sends events works on copies and checks the selection again
 * afterwards. init must come before the first update; a campaign swaps the script and starts a
 * fresh history.
 */
#include "app/menu.h"

#include "app/menu_script.h"
#include "config/storage.h"
#include "containers/setup_resources.h"
#include "containers/text_convert.h"
#include "engine/resources/zip_resources_provider.h"
#include "renderer/aircraft.h"
#include "engine/log/log.h"
#include "engine/resources/resources_provider.h"
#include "renderer/gui/render.h"
#include "sound/world.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstdio>

namespace gui {

namespace {

constexpr const char *font_name = "ZurichBD_M";
constexpr int lines_per_page = 14;
constexpr int line_height = 34;
constexpr size_t max_history = 256;
constexpr size_t max_vars = 4096;
constexpr size_t max_var_text = 4096; // of a name or a value
// Refused variables are counted for the whole run; the second number is the count at which the
// next log line is due: 1, 10, 100 and so on.
size_t refused_vars = 0, next_refusal_note = 1;
// When the limit is reached, the next new screen name empties the whole map; the cost is that
// going back then starts on the first line.
constexpr size_t max_remembered = 256;

// The input displays hold numbers and ASCII; anything wider reads as no digit.
std::string narrow(const std::wstring &text)
{
    std::string result;
    for (wchar_t c : text)
        result.push_back(c >= 0 && c < 0x80 ? static_cast<char>(c) : '?');
    return result;
}

std::wstring widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

// Whether a line a script's request causes may go to the log: scripts make requests thousands
// of times a frame, so the lines share the allowance of the menu script's budget.
bool may_say(::script &s) { return !s.state || ::script::allow_output(s.state); }

} // namespace

// Like atoi: leading blanks, a sign, digits; 0 without digits; saturates.
long long leading_int(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    // Clamping after each digit keeps the product far inside long long, however many digits
    // follow. "-12ab" gives -12, and a long run of nines gives INT_MAX, or -INT_MAX with a minus
    // sign.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX));
    return negative ? -value : value;
}


// "Ann Lee" becomes "Ann_Lee". A result passed in again comes out unchanged, so init_var can
// compare a name with its cleaned form and set_var can clean it once more without harm.
std::string safe_player_name(const std::string &name)
{
    std::string safe;
    // Read as unsigned, bytes from 0x80 up compare as large values and are kept, so UTF-8 letters
    // are not taken for control characters.
    for (unsigned char c : name)
        safe.push_back(c <= ' ' || c == 0x7f ? '_' : static_cast<char>(c));
    if (safe.size() > menu::max_typed_length)
        safe.resize(menu::max_typed_length);
    return safe.empty() ? "Pilot" : safe;
}

// An exact, case-sensitive comparison, made in init_var, set_var and send_event before a value is
// stored.
bool is_protected_setting(const std::string &name)
{
    return name == "dvta_path" || name == "dpl_keys" || name == "stats_host";
}

// Keeps the pointer without owning it, so the sound world must outlive the menu. Loading waits for
// init.
menu::menu(sound::world *sound_world) : sounds(sound_world) {}

menu::~menu()
{
    // load_script and set_screen register this object as the live menu; the registration must not
    // outlast it.
    forget_live_menu(*this);
}

void menu::init()
{
    fonts.load("UI/text/menuCommon.acf");
    background_layout.load("UI/comp_simple_bg.lar");
    menu_layout.load("UI/comp_menu.lar");
    interface_sounds.load("sound/common.acb");
    font_color = zuk_math::vec4(89 / 255.0f, 203 / 255.0f, 136 / 255.0f, 1.0f);
    // The fallback is the key's own current value, so a stored volume is carried into the menu's
    // variables instead of being replaced by a fixed default.
    init_var("master_volume", config::get_var("master_volume"));
    init_var("music_volume", config::get_var("music_volume"));
    // The lists the script's functions answer with are read once for the run, here: reading the
    // folders is the program's work, not a script event's, which then only copies them.
    get_location_list();
    get_mission_list();
    get_campaign_list();
    // Comes last, because the script's "init" and the main screen may use the variables and lists
    // prepared above.
    load_script();
}

// Also used again when a campaign is entered or left. A true result means that the text loaded; an
// error inside "init" or the first screen is just printed by call_script.
bool menu::load_script()
{
    const menu_budget budget(script, menu_start_budget);
    set_live_menu(*this);
    zuk_memory::tmp_buffer_ref text = zuk_resources::read_resource("menu.lua");
    if (text.empty()) {
        std::printf("unable to load menu.lua\n");
        std::fflush(stdout);
        return false;
    }
    if (!script.load(std::string(static_cast<const char *>(text.get_data()), text.get_size()))) {
        std::printf("unable to load menu.lua: %s\n", script.error.c_str());
        std::fflush(stdout);
        return false;
    }
    // Registered between the load and "init", so that the functions exist when "init" and the
    // first screen call them.
    register_menu_functions(script, *this, menu_functions::all);
    call_script("init");
    set_screen("main");
    return true;
}

void menu::init_var(const std::string &name, const std::string &fallback)
{
    if (is_protected_setting(name)) {
        if (may_say(script))
            zuk_log::log_printf("the menu may not create the setting %s\n", name.c_str());
        return;
    }
    config::insert_from_script(name, fallback);
    // Read back because a value already in the configuration wins over the fallback.
    std::string value = config::get_var(name);
    // A name that came from the configuration may hold blanks or be too long; the cleaned form is
    // written back so that both stores agree.
    if (name == "name" && safe_player_name(value) != value) {
        value = safe_player_name(value);
        config::set_from_script(name, value);
    }
    set_var(name, value);
}

std::string menu::get_var(const std::string &name) const
{
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
}

void menu::set_var(const std::string &name, const std::string &value)
{
    if (is_protected_setting(name)) {
        if (may_say(script))
            zuk_log::log_printf("the menu may not set the setting %s\n", name.c_str());
        return;
    }
    // With the table full, a variable that already exists can still change; just new names are
    // turned away. Overlong names and values are refused whole, not cut.
    if ((vars.size() >= max_vars && !vars.count(name)) || name.size() > max_var_text || value.size() > max_var_text) {
        // Said now and then: a script can ask for this thousands of times a frame.
        if (++refused_vars == next_refusal_note) {
            next_refusal_note *= 10;
            zuk_log::log_printf("menu variable %.64s not kept (%zu refused so far: at most %zu variables of %zu bytes)\n",
                                name.c_str(), refused_vars, max_vars, max_var_text);
        }
        return;
    }
    std::string safe = value;
    if (name == "name") {
        // An emptied name input keeps the name the player had.
        auto it = vars.find(name);
        // With no earlier name to keep, the empty text goes through safe_player_name and becomes
        // "Pilot".
        safe = value.empty() && it != vars.end() && !it->second.empty() ? it->second : safe_player_name(value);
    }
    vars[name] = safe;
    // The configuration receives the cleaned text, not the one passed in, so it matches the
    // variable.
    config::set_from_script(name, safe);
}

void menu::set_error(const std::string &utf8_text)
{
    // Stays on the page until the next set_screen clears it, so an error meant for a new screen
    // has to be set after that screen is opened.
    error_line = utf8_to_wstring(utf8_text);
}

void menu::add_entry(const std::wstring &title_text, std::vector<std::string> events, std::string var,
                     std::vector<std::string> sub_events)
{
    entry line;
    line.title = title_text;
    // Adds up the page's text from zero at each set_screen. The events are measured before they
    // are moved into the line, as a moved-from vector can no longer be relied on for its contents.
    page_bytes += title_text.size();
    for (const std::string &event : events)
        page_bytes += event.size();
    line.events = std::move(events);
    line.var = std::move(var);
    line.sub_events = std::move(sub_events);
    entries.push_back(std::move(line));
}

void menu::add_entry_value(const std::wstring &caption, const std::string &value)
{
    if (!entries.empty())
        entries.back().choices.push_back({caption, value});
}

void menu::select_entry_value(const std::string &value)
{
    if (entries.empty())
        return;
    entry &line = entries.back();
    for (size_t i = 0; i < line.choices.size(); ++i)
        if (line.choices[i].value == value) {
            line.choice = static_cast<int>(i);
            return;
        }
}

void menu::add_input(const std::string &var, bool numeric, bool flag)
{
    if (entries.empty())
        return;
    entry &line = entries.back();
    line.input_var = var;
    line.numeric = numeric;
    line.input_flag = flag;
    if (!var.empty())
        line.input_display = widen(get_var(var));
}

void menu::send_entry_events(const entry &line)
{
    // A copy: the events may rebuild the page the line belongs to.
    const entry copy = line;
    // The variable goes first so that the sub-events already see the new value; "update_ac", for
    // example, reads the aircraft variable.
    if (!copy.var.empty() && copy.choice >= 0 && static_cast<size_t>(copy.choice) < copy.choices.size())
        send_event(copy.var + "=" + copy.choices[static_cast<size_t>(copy.choice)].value);
    for (const std::string &event : copy.sub_events)
        send_event(event);
}

void menu::send_event(const std::string &event)
{
    if (event_depth >= max_event_depth) {
        if (may_say(script))
            zuk_log::log_printf("menu events nested too deep, dropped: %.64s\n", event.c_str());
        return;
    }
    const menu_budget budget(script, menu_event_budget);
    // Counts the level down again on each way out of the function, early returns and exceptions
    // included. A forgotten decrement would in time make the menu drop its events.
    struct depth_guard {
        int &depth;
        explicit depth_guard(int &d) : depth(d) { ++depth; }
        ~depth_guard() { --depth; }
    } guard(event_depth);

    // Splits at the first equals sign, so "a=b=c" sets a to "b=c". A text without one is a
    // command.
    const size_t equals = event.find('=');
    if (equals != std::string::npos) {
        const std::string name = event.substr(0, equals);
        // set_var would refuse the name too, but without this early return the script's
        // "on_set_var" would still be called for it.
        if (is_protected_setting(name)) {
            if (may_say(script))
                zuk_log::log_printf("the menu may not set the setting %s\n", name.c_str());
            return;
        }
        set_var(name, event.substr(equals + 1));
        if (name == "screen") {
            // The back of the history is still the screen being left here, because set_screen adds
            // the new one later. The selected line is kept under that name for the way back.
            if (!history.empty() && selected < entries.size()) {
                if (remembered.size() >= max_remembered && !remembered.count(history.back()))
                    remembered.clear();
                remembered[history.back()] = entries[selected];
            }
            set_screen(get_var(name));
        } else if (name == "master_volume" || name == "music_volume") {
            // Goes straight to set_var, so the correction sends no second event.
            // "master_volume=12" is stored as 10, and "update_volume" is sent after that, when the
            // variable holds the final value.
            if (leading_int(get_var(name)) > 10)
                set_var(name, "10");
            send_event("update_volume");
        } else if (name == "fullscreen") {
            send_event("fullscreen_toggle");
        }
        // The stored value: clamped or made safe where that applies. An emptied name input
        // stays empty while it is edited.
        const std::string value = get_var(name);
        const std::string shown = name == "name" && equals + 1 == event.size() ? std::string() : value;
        // Runs over the page as it stands now, which after a "screen" event is the new one.
        for (entry &line : entries)
            if (line.input_var == name)
                line.input_display = utf8_to_wstring(shown);
        // The script gets the stored value, not the one in the event: after "master_volume=12" it
        // is told 10.
        call_script("on_set_var", {name, value});
        return;
    }

    if (event == "update_ac") {
        auto line = std::find_if(entries.begin(), entries.end(), [](const entry &e) { return e.var == "color"; });
        if (line != entries.end()) {
            const std::string aircraft = get_var("aircraft");
            line->choices.clear();
            const int count = renderer::aircraft::get_colors_count(aircraft.c_str());
            // The choices follow the aircraft's number of colors: index 3 is captioned "Color03"
            // and has the value "3". The selection returns to the first, as the old index may not
            // exist for the new aircraft.
            for (int i = 0; i < count; ++i) {
                char caption[32];
                std::snprintf(caption, sizeof caption, "Color%02d", i);
                line->choices.push_back({widen(caption), std::to_string(i)});
            }
            line->choice = 0;
        }
        return;
    }
    if (event == "reset_mission_desc") {
        description.clear();
        return;
    }
    if (event == "update_mission_desc") {
        description.clear();
        const std::string id = get_var("mission");
        for (const mission_info &mission : get_mission_list())
            if (mission.id == id) {
                size_t start = 0;
                // The comparison includes the end, so empty lines survive: "a\n\nb" gives three
                // lines, and a text ending in a newline gives a last empty one. An empty
                // description gives one empty line.
                while (start <= mission.description.size()) {
                    size_t end = mission.description.find('\n', start);
                    if (end == std::string::npos)
                        end = mission.description.size();
                    description.push_back(utf8_to_wstring(mission.description.substr(start, end - start)));
                    start = end + 1;
                }
                break;
            }
        return;
    }
    if (event == "load_campaign") {
        // Carried out at the start of the next update. Loading replaces the script, and this event
        // may have been sent from inside a running script function.
        campaign_pending = true;
        return;
    }
    // Both receive the event, the script first; the script's handling does not keep it from the
    // callback.
    call_script("on_event", {event});
    if (on_event)
        on_event(event);
}

void menu::set_screen(const std::string &name)
{
    const menu_budget budget(script, menu_event_budget);
    // The old page is dropped before the new one is filled, because add_entry appends to whatever
    // is there. References to old lines are invalid from here on.
    selected = 0;
    set_live_menu(*this);
    error_line.clear();
    entries.clear();
    page_bytes = 0;
    leave_events.clear();
    if (name == "mp_create")
        fill_mp_create();
    else if (name == "ac_view")
        fill_ac_view();
    else if (name == "settings")
        fill_settings();
    else if (name == "joystick")
        fill_joystick();
    else
        call_script("on_set_screen", {name});
    // At the limit the oldest visit is dropped, so going back from there ends at a later screen
    // than the first one opened.
    if (history.size() >= max_history)
        history.erase(history.begin());
    history.push_back(name);
}

void menu::return_to(const std::string &name)
{
    // Searches from the newest visit. The visit itself is erased too, since set_screen adds the
    // name again: with main, A, B, C, a return to A leaves main, and then main, A.
    const auto visit = std::find(history.rbegin(), history.rend(), name);
    if (visit != history.rend())
        history.erase(std::prev(visit.base()), history.end());
    // Sets the variable without an event; a "screen=" event would open the screen by itself and
    // remember a selected line.
    set_var("screen", name);
    set_screen(name);
}

void menu::call_script(const char *function, const std::vector<std::string> &args)
{
    const menu_budget budget(script, menu_event_budget);
    std::vector<::script::arg> list;
    for (const std::string &text : args) {
        ::script::arg a;
        a.type = 's';
        a.s = text;
        list.push_back(std::move(a));
    }
    // Running out of budget is printed regardless of the output allowance; other errors use up
    // that allowance, so a script failing each frame cannot flood the output. A failed call
    // without an error text stays silent.
    if (!script.call(function, list) && !script.error.empty() &&
        (script.budget_spent() || ::script::allow_output(script.state))) {
        std::printf("script error in function %s: %s\n", function, script.error.c_str());
        std::fflush(stdout);
    }
}

void menu::play(const char *cue)
{
    if (sounds)
        sounds->play_2d(1.0f, interface_sounds.get(cue, 0), false);
}

void menu::step_choice(entry &line, int direction)
{
    play("SYS_CURSOR");
    const int count = static_cast<int>(line.choices.size());
    // Wraps around at both ends: of three choices, a step right from index 2 gives 0 and a step
    // left from 0 gives 2. The events are sent even with a single choice.
    if (count > 0) {
        if (direction < 0)
            line.choice = line.choice <= 0 ? count - 1 : line.choice - 1;
        else
            line.choice = line.choice + 1 >= count ? 0 : line.choice + 1;
    }
    const entry copy = line; // `line` may go with the page the events rebuild
    send_entry_events(copy);
    if (!copy.numeric)
        return;
    const long long value = leading_int(narrow(copy.input_display)); // "No limit" reads as 0
    std::string text;
    // Numbers do not wrap: they stop at 0 and at 65535. For max_players a step down from 1 shows
    // "No limit", which reads as 0, so the next step up gives 1 again.
    if (direction < 0) {
        if (value <= 0)
            return;
        text = value - 1 == 0 && copy.input_var == "max_players" ? "No limit" : std::to_string(value - 1);
    } else {
        if (value >= 0xffff)
            return;
        text = std::to_string(value + 1);
    }
    // The events sent above may have left a shorter page, so the selection is checked again before
    // its line is written.
    if (selected < entries.size())
        entries[selected].input_display = widen(text);
    send_event(copy.input_var + "=" + text);
}

void menu::update(int dt_ms, const menu_controls &controls)
{
    // Done before this frame's input, which then acts on the newly loaded page.
    if (campaign_pending)
        load_campaign();
    // True just in the frame a key goes down, so holding it gives one step. It depends on
    // previous_controls being stored at the end of each update.
    auto fires = [&](bool now, bool before) { return now && !before; };
    if (fires(controls.up, previous_controls.up)) {
        play("SYS_CURSOR");
        if (!entries.empty())
            selected = selected == 0 ? static_cast<unsigned>(entries.size() - 1) : selected - 1;
    }
    if (fires(controls.down, previous_controls.down)) {
        play("SYS_CURSOR");
        // On an empty page this gives 0, as 1 is already past the end.
        selected = selected + 1 >= entries.size() ? 0 : selected + 1;
    }
    for (int direction : {-1, 1}) {
        const bool now = direction < 0 ? controls.left : controls.right;
        const bool before = direction < 0 ? previous_controls.left : previous_controls.right;
        // Looked up anew for each direction, as a step to the left may have rebuilt the page.
        // Lines with neither choices nor a number ignore both keys.
        if (fires(now, before) && selected < entries.size() &&
            (!entries[selected].choices.empty() || entries[selected].numeric))
            step_choice(entries[selected], direction);
    }
    if (fires(controls.prev, previous_controls.prev) && !history.empty()) {
        play("SYS_CANCEL");
        // Removes the current screen; what is left decides between leaving a campaign, ending the
        // program and going one screen back.
        history.pop_back();
        if (history.empty() && in_campaign) {
            // Backing out of a campaign's first screen goes back to the program's own menu.
            send_event("campaign=");
            // Called directly instead of waiting a frame: the event has just emptied the variable,
            // so this takes the path that closes the archive and reloads the program's own script.
            load_campaign();
        } else if (history.empty()) {
            send_event("exit"); // backing out of the first screen ends the program
        } else {
            const std::string back = history.back();
            // Taken off as well because set_screen adds it again; otherwise each step back would
            // leave the screen in the history twice.
            history.pop_back();
            // Copied because these events may open a screen, which clears the list. They are sent
            // while the page being left is still in place.
            const std::vector<std::string> leaving = leave_events;
            for (const std::string &event : leaving)
                send_event(event);
            set_screen(back);
            // Matched by title, not by index, since the rebuilt page may have its lines elsewhere.
            // Without a match the first line stays selected.
            auto it = remembered.find(back);
            if (it != remembered.end())
                for (size_t i = 0; i < entries.size(); ++i)
                    if (entries[i].title == it->second.title) {
                        selected = static_cast<unsigned>(i);
                        break;
                    }
        }
    }
    if (fires(controls.next, previous_controls.next) && selected < entries.size()) {
        play("SYS_DECIDE");
        // Copied so that the loop outlives its line: an event such as "screen=settings" clears the
        // page, and the remaining events are still sent.
        const std::vector<std::string> events = entries[selected].events;
        for (const std::string &event : events)
            send_event(event);
    }
    if (sounds)
        sounds->update_2d(dt_ms);
    previous_controls = controls;
}

void menu::load_campaign()
{
    campaign_pending = false;
    zuk_resources::zip_resources_provider &campaign = get_campaign_provider();
    // Closed before anything is loaded, so that a later read of "menu.lua" no longer finds the
    // previous campaign's file.
    campaign.close_archive();
    // Remembered before the flag is cleared: own_menu reloads just when a campaign's menu was
    // showing. Otherwise the program's own menu is already there and stays as it is.
    const bool left_campaign = in_campaign;
    in_campaign = false;
    // Without a campaign to open, a campaign's menu gives way to the program's own.
    const auto own_menu = [&] {
        if (left_campaign) {
            history.clear();
            load_script();
        }
    };
    const std::string name = get_var("campaign");
    if (name.empty()) {
        own_menu();
        return;
    }
    // Only an archive the campaign list found: the name comes from the script.
    const std::vector<campaign_info> &known = get_campaign_list();
    if (std::none_of(known.begin(), known.end(), [&](const campaign_info &c) { return c.id == name; })) {
        zuk_log::log_printf("no such campaign: %s\n", name.c_str());
        own_menu();
        return;
    }
    if (!campaign.open(name.c_str())) {
        own_menu();
        return;
    }
    // Emptied before the load, whose set_screen("main") then becomes the first entry. Going back
    // from it leaves the campaign.
    history.clear();
    // If the campaign's script fails, its archive is closed and the program's own menu is loaded
    // again; the flag stays false, so backing out then ends the program.
    if (!load_script()) {
        campaign.close_archive();
        load_script();
        return;
    }
    in_campaign = true;
}

bool menu::is_typing() const
{
    // Numeric inputs are left out: they change with left and right instead.
    return selected < entries.size() && !entries[selected].numeric && !entries[selected].input_var.empty();
}

void menu::type_text(const std::wstring &typed)
{
    if (typed.empty() || !is_typing())
        return;
    // Starts from the displayed text, not the variable, because an emptied name field shows
    // nothing while the variable keeps the old name.
    std::wstring text = entries[selected].input_display;
    for (wchar_t c : typed) {
        if (c == 8) {
            if (!text.empty())
                text.pop_back();
        } else if (c >= 0x20 && c != 0x7f && text.size() < max_typed_length) {
            text.push_back(c);
        }
    }
    // Without a change, such as a backspace in an empty field or a key at full length, no event
    // goes out.
    if (text == entries[selected].input_display)
        return;
    entries[selected].input_display = text;
    // The event puts the stored form back on the line, so a blank typed in the name field shows up
    // as "_".
    send_event(entries[selected].input_var + "=" + wstring_to_utf8(text));
}

const std::vector<location_info> &menu::get_location_list() { return get_archive_lists().get_locations(); }
const std::vector<mission_info> &menu::get_mission_list() { return get_archive_lists().get_missions(); }
const std::vector<campaign_info> &menu::get_campaign_list() { return get_archive_lists().get_campaigns(); }
const std::vector<game::difficulty> &menu::get_difficulty_list() { return game::get_difficulties(); }

std::pair<size_t, size_t> menu::visible_lines() const
{
    const size_t first = selected / lines_per_page * lines_per_page;
    return {std::min(first, entries.size()), std::min(first + lines_per_page + 1, entries.size())};
}

// The page, on the virtual screen; nothing without a screen.
void menu::draw(render &r)
{
    if (history.empty())
        return;
    const zuk_math::vec4 white(1, 1, 1, 1);
    const render::draw_params place;
    if (background_index >= 0) {
        const int rect[4] = {0, 0, render::virtual_width, render::virtual_height};
        background_layout.draw_element(r, 0, background_index, rect, white, place);
    } else if (background_picture.get_handle() >= 0) {
        // Starts at the bottom edge with a negative height: the same area is covered, with the
        // picture turned upside down.
        rect_pair whole{0, render::virtual_height, render::virtual_width, -render::virtual_height,
                        0, 0, background_picture.get_width(), background_picture.get_height()};
        r.draw_rects({whole}, background_picture, white, place);
    }
    fonts.draw_text(r, title.c_str(), font_name, 155, 80, font_color);

    const auto [first, end] = visible_lines();
    for (size_t i = first; i < end; ++i) {
        const entry &line = entries[i];
        const int y = 155 + static_cast<int>(i - first) * line_height;
        if (i == selected) {
            if (selection_picture.get_handle() >= 0) {
                const int w = selection_picture.get_width(), h = selection_picture.get_height();
                // Centers the picture on the line whatever its height: with h = 50 it runs from y
                // + 42 up to y - 8, which is 8 beyond the 34-high line on both sides.
                rect_pair highlight{135, y + (h + line_height) / 2, w, -h, 0, 0, w, h};
                r.draw_rects({highlight}, selection_picture, white, place);
            } else {
                const int rect[4] = {135, y, 550, line_height};
                menu_layout.draw_element(r, 0, 3, rect, white, place);
            }
        }
        // The value starts where the title ended, so titles bring their own spacing.
        const int x = 155 + fonts.draw_text(r, line.title.c_str(), font_name, 155, y, font_color);
        std::wstring value;
        if (!line.choices.empty() && line.choice >= 0 && static_cast<size_t>(line.choice) < line.choices.size())
            value = line.choices[static_cast<size_t>(line.choice)].caption;
        // A line may have both a choice and an input; the input's text then follows the choice's
        // caption.
        value += line.input_display;
        if (!value.empty())
            fonts.draw_text(r, value.c_str(), font_name, x, y, font_color);
    }
    // The fifteenth line starts at 155 + 14 * 34 = 631, so the error line at 738 stays clear of a
    // full page.
    fonts.draw_text(r, error_line.c_str(), font_name, 155, 738, zuk_math::vec4(1.0f, 0.1f, 0.1f, 1.0f));
    for (size_t i = 0; i < description.size(); ++i)
        fonts.draw_text(r, description[i].c_str(), font_name, 700, 155 + static_cast<int>(i) * line_height,
                        font_color);
}

} // namespace gui
