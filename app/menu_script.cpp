#include "app/menu_script.h"

#include "app/menu.h"
#include "containers/custom_locations.h"
#include "containers/text_convert.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "game/data_tables.h"
#include "renderer/aircraft.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace gui {

namespace {

menu *live_menu = nullptr;

// Bounds on what a script can hand the menu, which keeps copies of it: a text, the events of
// one line, the lines of a page, and the text of a line and of a page (the menu also keeps a
// copy of the chosen line of each screen left forward).
constexpr size_t max_text = 4096;
constexpr int max_line_events = 64;
constexpr size_t max_entries = 1000;
constexpr size_t max_line_bytes = size_t(64) << 10; // of a line's title and events together
constexpr size_t max_page_bytes = size_t(1) << 20;
constexpr int max_history_names = 256;

// The menu, when the call has at least `minimum` arguments; otherwise the message and null.
// The first `texts` arguments (all when negative) must be texts or numbers within max_text
// bytes, else a script error is raised here, before the caller holds anything that needs
// destroying (a Lua error unwinds without running destructors).
menu *check_call(lua_State *state, const char *name, int minimum, int texts = -1)
{
    const int count = lua_gettop(state);
    if (count < minimum) {
        if (::script::allow_output(state)) {
            std::printf("invalid args count in function %s\n", name);
            std::fflush(stdout);
        }
        return nullptr;
    }
    for (int i = 1; i <= count && (texts < 0 || i <= texts); ++i) {
        if (!lua_isstring(state, i))
            luaL_argerror(state, i, "text expected");
        size_t size = 0;
        lua_tolstring(state, i, &size);
        if (size > max_text)
            luaL_argerror(state, i, "text too long");
    }
    return live_menu;
}

// Argument `index` (from 0) as text, once check_call has vetted it.
std::string text_arg(lua_State *state, int index)
{
    return ::script::get_string(state, index);
}

// A resource name from a script is checked for form before anything is opened.
bool valid_resource_name(lua_State *state, const std::string &name)
{
    if (is_valid_location_name(name))
        return true;
    if (::script::allow_output(state))
        zuk_log::log_printf("menu script: refused resource name \"%.64s\"\n", name.c_str());
    return false;
}

// Answers a call with one value: `make` builds it as a C++ object, `push(state, value)` pushes
// it (charging first what it costs). The push runs protected, so that neither a charge past the
// budget nor a full state unwinds past the value, and the error is raised once it is gone (a
// Lua error unwinds without running destructors).
template <class Make, class Push> int answer(lua_State *state, Make &&make, Push &&push)
{
    bool pushed = false;
    {
        const auto value = make();
        pushed = ::script::push_protected(state, [&](lua_State *s) { push(s, value); });
    }
    return pushed ? 1 : lua_error(state);
}

using records = std::vector<std::pair<std::string, std::string>>;

// A list of records as a table of {id =, name =}, its bytes charged.
void push_records(lua_State *state, const records &list)
{
    long long bytes = 0;
    for (const auto &[id, name] : list)
        bytes += static_cast<long long>(id.size() + name.size());
    ::script::charge(state, static_cast<long long>(list.size()) * ::script::native_cost +
                                bytes / ::script::bytes_per_instruction);
    ::script::push_pair_array(state, list, "id", "name");
}

// Holds the picture of a script's `name` in `picture`. The new one is taken while the old is
// still held, so that a name the texture cache already holds under its key (the same picture
// asked again, in any spelling the cache takes as the same) is shared, not decoded again; a
// new name is loaded inside a load of its own. A refused name or a failed load leaves it empty.
void hold_picture(lua_State *state, zuk_scene::texture_internal &picture, const std::string &name)
{
    zuk_scene::texture_internal wanted;
    if (valid_resource_name(state, name))
        zuk_memory::run_load(name, 0, [&] { return wanted.load(name.c_str()); });
    picture = wanted;
}

int set_title(lua_State *state)
{
    if (menu *m = check_call(state, "set_title", 1))
        m->title = utf8_to_wstring(text_arg(state, 0));
    return 0;
}

int set_bkg(lua_State *state)
{
    if (menu *m = check_call(state, "set_bkg", 1, 0)) {
        const lua_Integer index = lua_tointeger(state, 1);
        m->background_index = index < -1 || index > 0xffff ? -1 : static_cast<int>(index);
        m->background_picture = zuk_scene::texture_internal();
    }
    return 0;
}

int set_bkg_pic(lua_State *state)
{
    if (menu *m = check_call(state, "set_bkg_pic", 1)) {
        m->background_index = -1;
        hold_picture(state, m->background_picture, text_arg(state, 0));
    }
    return 0;
}

int set_sel_pic(lua_State *state)
{
    if (menu *m = check_call(state, "set_sel_pic", 1))
        hold_picture(state, m->selection_picture, text_arg(state, 0));
    return 0;
}

int set_font_color(lua_State *state)
{
    if (menu *m = check_call(state, "set_font_color", 3, 0)) {
        auto component = [&](int index) { return static_cast<float>(lua_tonumber(state, index) / 255.0); };
        m->font_color = zuk_math::vec4(component(1), component(2), component(3),
                                       lua_gettop(state) >= 4 ? component(4) : 1.0f);
    }
    return 0;
}

int add_entry(lua_State *state)
{
    menu *m = check_call(state, "add_entry", 1);
    if (!m)
        return 0;
    if (m->entries.size() >= max_entries)
        return luaL_error(state, "a page holds at most %d lines", static_cast<int>(max_entries));
    const int count = lua_gettop(state);
    if (count - 1 > max_line_events)
        return luaL_error(state, "a line sends at most %d events", max_line_events);
    size_t bytes = 0;
    for (int i = 1; i <= count; ++i)
        bytes += lua_rawlen(state, i);
    if (bytes > max_line_bytes)
        return luaL_error(state, "a line holds at most %d bytes of text", static_cast<int>(max_line_bytes));
    if (m->page_bytes + bytes > max_page_bytes)
        return luaL_error(state, "a page holds at most %d bytes of text", static_cast<int>(max_page_bytes));
    const std::wstring line_title = utf8_to_wstring(text_arg(state, 0));
    std::vector<std::string> events;
    for (int i = 1; i < count; ++i)
        events.push_back(text_arg(state, i));
    m->add_entry(line_title, std::move(events));
    return 0;
}

int add_input(lua_State *state)
{
    if (menu *m = check_call(state, "add_input", 1, 1)) {
        const std::string var = text_arg(state, 0);
        // Only the boolean true: the number 1 makes a text input.
        const bool numeric = lua_isboolean(state, 2) && lua_toboolean(state, 2);
        const bool flag = lua_isboolean(state, 3) && lua_toboolean(state, 3);
        m->add_input(var, numeric, flag);
    }
    return 0;
}

int send_event(lua_State *state)
{
    if (menu *m = check_call(state, "send_event", 1))
        m->send_event(text_arg(state, 0));
    return 0;
}

int set_history(lua_State *state)
{
    menu *m = check_call(state, "set_history", 0);
    if (!m)
        return 0;
    const int count = lua_gettop(state);
    if (count > max_history_names)
        return luaL_error(state, "a history holds at most %d screens", max_history_names);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(text_arg(state, i));
    m->history = std::move(names);
    return 0;
}

int init_var(lua_State *state)
{
    if (menu *m = check_call(state, "init_var", 2)) {
        const std::string name = text_arg(state, 0);
        m->init_var(name, text_arg(state, 1));
    }
    return 0;
}

int get_var(lua_State *state)
{
    menu *m = check_call(state, "get_var", 1);
    if (!m)
        return 0;
    return answer(
        state, [&] { return m->get_var(text_arg(state, 0)); },
        [](lua_State *s, const std::string &value) { lua_pushlstring(s, value.data(), value.size()); });
}

int set_var(lua_State *state)
{
    if (menu *m = check_call(state, "set_var", 2)) {
        const std::string name = text_arg(state, 0);
        m->set_var(name, text_arg(state, 1));
    }
    return 0;
}

int get_aircrafts(lua_State *state)
{
    if (!check_call(state, "get_aircrafts", 0))
        return 0;
    return answer(
        state,
        [&] {
            std::vector<std::string> roles;
            for (int i = 0; i < lua_gettop(state); ++i)
                roles.push_back(text_arg(state, i));
            records list;
            for (const std::string &id : game::get_aircraft_ids(roles))
                list.emplace_back(id, wstring_to_utf8(game::get_aircraft_desc(id.c_str()).name));
            return list;
        },
        push_records);
}

int get_aircraft_colors(lua_State *state)
{
    if (!check_call(state, "get_aircraft_colors", 1))
        return 0;
    return answer(
        state,
        [&] {
            const std::string id = text_arg(state, 0);
            std::vector<std::string> colors;
            const int count = renderer::aircraft::get_colors_count(id.c_str());
            for (int i = 0; i < count; ++i) {
                char number[32];
                std::snprintf(number, sizeof number, "Color%02d ", i);
                colors.push_back(number + renderer::aircraft::get_color_name(id.c_str(), i));
            }
            return colors;
        },
        [](lua_State *s, const std::vector<std::string> &colors) {
            ::script::charge(s, static_cast<long long>(colors.size()) * ::script::native_cost);
            ::script::push_string_array(s, colors);
        });
}

// A list function answering with the records of one of the menu's lists.
template <class list>
int push_id_names(lua_State *state, const char *name, const list &(*get)())
{
    if (!check_call(state, name, 0))
        return 0;
    return answer(
        state,
        [&] {
            records found;
            for (const auto &record : get())
                found.emplace_back(record.id, record.name);
            return found;
        },
        push_records);
}

int get_locations(lua_State *state) { return push_id_names(state, "get_locations", &menu::get_location_list); }
int get_missions(lua_State *state) { return push_id_names(state, "get_missions", &menu::get_mission_list); }
int get_campaigns(lua_State *state) { return push_id_names(state, "get_campaigns", &menu::get_campaign_list); }

struct function_entry {
    const char *name;
    lua_CFunction function;
    bool for_missions;
};

// In registration order.
const function_entry functions[] = {
    {"set_title", set_title, false},
    {"set_bkg", set_bkg, false},
    {"set_bkg_pic", set_bkg_pic, false},
    {"set_sel_pic", set_sel_pic, false},
    {"set_font_color", set_font_color, false},
    {"add_entry", add_entry, false},
    {"add_input", add_input, false},
    {"send_event", send_event, false},
    {"set_history", set_history, false},
    {"init_var", init_var, true},
    {"get_var", get_var, true},
    {"set_var", set_var, true},
    {"get_aircrafts", get_aircrafts, true},
    {"get_aircraft_colors", get_aircraft_colors, true},
    {"get_locations", get_locations, true},
    {"get_missions", get_missions, true},
    {"get_campaigns", get_campaigns, true},
};

} // namespace

void register_menu_functions(::script &target, menu &live, menu_functions which)
{
    set_live_menu(live);
    for (const function_entry &f : functions)
        if (which == menu_functions::all || f.for_missions)
            target.add_callback(f.name, f.function);
}

menu_budget::menu_budget(::script &s, const ::script::budget &b) : scope(s, b), owner(s), instructions(b.instructions)
{
}

menu_budget::~menu_budget()
{
    if (scope.opened() && owner.budget_spent())
        zuk_log::log_printf("menu script: ran past its budget of %lld instructions; %d calls skipped\n", instructions,
                            owner.skipped_calls());
}

void set_live_menu(menu &live) { live_menu = &live; }

void forget_live_menu(menu &gone)
{
    if (live_menu == &gone)
        live_menu = nullptr;
}

} // namespace gui
