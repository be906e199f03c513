/*
 * Gives mission scripts their Lua functions: timers, object orders, positions, radio messages and
 * the mission's outcome. No state is kept here; each call finds the running mission through
 * mission::current() and works on its lists, and without a mission it changes nothing. The usual
 * path through a function is to count the arguments, check their types, find the mission, charge
 * the work and only then make changes. Helpers take argument indices from zero and add one for
 * Lua. Scripts can reach the functions once register_mission_functions has run.
 */
#include "game/mission_script.h"

#include "game/mission.h"
#include "game/mission_layout.h"
#include "game/script/script.h"
#include "game/world.h"

#include "containers/text_convert.h"
#include "renderer/gui/hud.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

// A Lua argument error unwinds with longjmp past the C++ frames of the function that raised it,
// so every function checks all its arguments, and charges its work, through the Lua API before
// it makes any C++ object, and pushes its results only after those objects are gone. Names
// are looked up as views of the Lua strings for the same reason.

namespace game {

namespace {

// Too few arguments is not a Lua error: the caller returns no results and the script runs on, with
// a message printed if output is allowed. An argument of the wrong type, in contrast, raises an
// error.
bool enough(lua_State *state, int minimum, const char *function)
{
    if (lua_gettop(state) >= minimum)
        return true;
    if (script::allow_output(state))
        std::printf("invalid args count in function %s\n", function);
    return false;
}

// Index counts from zero, so passed(state, 2) needs at least three arguments. An explicit nil
// counts as passed, and an optional name given as nil therefore fails its check.
bool passed(lua_State *state, int index) { return lua_gettop(state) > index; }

// Raises the argument error unless argument index + 1 is a text or a number.
void check_text(lua_State *state, int index) { luaL_checklstring(state, index + 1, nullptr); }

// A name the mission keeps (of a timer, a callback, a speaker): a text of at most max_text bytes.
void check_name(lua_State *state, int index)
{
    size_t length = 0;
    luaL_checklstring(state, index + 1, &length);
    if (length > mission::max_text)
        luaL_argerror(state, index + 1, "name too long");
}

std::string text(lua_State *state, int index) { return script::get_string(state, index); }

// Argument index + 1 once checked: the Lua string itself, which allocates nothing.
std::string_view view(lua_State *state, int index)
{
    // The earlier check has already turned a number into a string on the stack, so this call only
    // returns a pointer. The view holds only while the argument stays on the Lua stack.
    size_t length = 0;
    const char *text = lua_tolstring(state, index + 1, &length);
    return text ? std::string_view(text, length) : std::string_view();
}

// A text shown in the HUD, cut at max_text bytes without splitting a character.
std::wstring shown_text(std::string_view text)
{
    if (text.size() > mission::max_text) {
        // text[end] is the first byte to be dropped. If it is a UTF-8 continuation byte, the cut
        // moves back to the character's lead byte, which is then dropped too: a three-byte
        // character starting at max_text - 1 moves the cut back by one and goes whole. Three steps
        // cover the longest character and bound the walk on malformed text.
        size_t end = mission::max_text;
        for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80; ++back)
            --end;
        text = text.substr(0, end);
    }
    return utf8_to_wstring(std::string(text));
}

// Charges `count` objects' worth of work, each `each` instructions.
void charge_objects(lua_State *state, size_t count, long long each)
{
    // Widened before multiplying, so the product is formed in long long. The charge can raise a
    // Lua error, so no C++ object that needs destroying may be alive in the calling functions.
    script::charge(state, static_cast<long long>(count) * each);
}

lua_Integer integer(lua_State *state, int index) { return luaL_checkinteger(state, index + 1); }

// Only the boolean true.
bool flag(lua_State *state, int index)
{
    return lua_type(state, index + 1) == LUA_TBOOLEAN && lua_toboolean(state, index + 1);
}

int whole_ms(lua_Integer seconds)
{
    // Clamped before multiplying so the result fits an int: 5 gives 5000, and anything above
    // 2147483 seconds gives 2147483000. Negative values are limited in the same way.
    return static_cast<int>(std::clamp<lua_Integer>(seconds, INT_MIN / 1000, INT_MAX / 1000) * 1000);
}

// The current mission when the first argument (already checked) is a non-empty name: the
// functions that change something do nothing for an empty name or id.
mission *named(lua_State *state)
{
    mission *m = mission::current();
    return m && !view(state, 0).empty() ? m : nullptr;
}

// The objects of the name in argument 1, by index in file order: a handler run from inside
// may not change the list, but the walk must not depend on it. Each charged `each`
// instructions before any is touched.
const std::vector<size_t> *objects_of(lua_State *state, mission &m, long long each)
{
    // Null when no object has the name; nothing is charged for objects then, and each_object
    // accepts the null.
    const std::vector<size_t> *named_objects = m.objects_named(view(state, 0));
    charge_objects(state, named_objects ? named_objects->size() : 0, each);
    return named_objects;
}

template <typename F> void each_object(mission &m, const std::vector<size_t> *indices, F &&f)
{
    if (!indices)
        return;
    // The index is checked against the list again at every step, and entries without a unit are
    // passed over, so f can use o.unit without a test.
    for (size_t index : *indices)
        if (index < m.objects.size() && m.objects[index].unit)
            f(m.objects[index]);
}

int start_timer(lua_State *state)
{
    if (!enough(state, 2, "start_timer"))
        return 0;
    check_name(state, 0);
    const lua_Integer seconds = integer(state, 1);
    if (passed(state, 2))
        check_name(state, 2);
    mission *m = named(state);
    if (!m)
        return 0;
    // No string has been made yet, so the error below can unwind without leaking one. The
    // callback's text is copied only after the timer is known to exist.
    mission::timer *t = m->make_timer(view(state, 0));
    if (!t)
        return luaL_error(state, "a mission has at most %d timers", static_cast<int>(mission::max_timers));
    t->remaining = whole_ms(seconds);
    // Starting without a third argument clears a callback set by an earlier start.
    t->callback = passed(state, 2) ? text(state, 2) : std::string();
    t->active = true;
    return 0;
}

int setup_timer(lua_State *state)
{
    if (!enough(state, 1, "setup_timer"))
        return 0;
    check_name(state, 0);
    if (passed(state, 1))
        check_text(state, 1);
    mission *m = named(state);
    if (!m)
        return 0;
    mission::timer *t = m->make_timer(view(state, 0));
    if (!t)
        return luaL_error(state, "a mission has at most %d timers", static_cast<int>(mission::max_timers));
    // Only the caption is written here, while start_timer writes the time, the callback and the
    // active flag, so neither function overwrites the other's fields. Leaving out the second
    // argument clears the caption.
    t->caption = passed(state, 1) ? shown_text(view(state, 1)) : std::wstring();
    return 0;
}

int stop_timer(lua_State *state)
{
    if (!enough(state, 1, "stop_timer"))
        return 0;
    check_text(state, 0);
    mission *m = named(state);
    if (!m)
        return 0;
    // Uses find_timer, not make_timer, so an unknown name is ignored and takes up no timer slot.
    // The remaining time and the callback are left as they are.
    if (mission::timer *t = m->find_timer(view(state, 0)))
        t->active = false;
    return 0;
}

int set_active(lua_State *state)
{
    if (!enough(state, 1, "set_active"))
        return 0;
    check_text(state, 0);
    mission *m = named(state);
    if (!m)
        return 0;
    // Leaving the argument out means true, but a value that is passed must be the boolean:
    // set_active("a", 1) deactivates.
    const bool active = passed(state, 1) ? flag(state, 1) : true;
    const std::vector<size_t> *named_zones = m->zones_named(view(state, 0));
    // Zones and objects are both charged before either is changed, so a script stopped by the
    // charge leaves no half-applied switch. The name is copied into a C++ string only after the
    // last charge.
    charge_objects(state, named_zones ? named_zones->size() : 0, script::native_cost);
    const std::vector<size_t> *named_objects = objects_of(state, *m, script::native_cost);
    const std::string name(view(state, 0));
    each_object(*m, named_objects, [&](mission::object &o) {
        o.unit->set_active(active);
        if (o.on_init.empty())
            return;
        // Taken out of the object before the call, so the handler runs once even if it calls
        // set_active on the same name again. The clear is needed because a moved-from string has
        // no guaranteed content. The handler runs on the first call for the object, whichever flag
        // was given.
        const std::string handler = std::move(o.on_init);
        o.on_init.clear();
        m->call(handler, {name});
    });
    // The mission is told of a change only if at least one zone really flipped; repeating the same
    // state does not mark the zones.
    bool changed = false;
    if (named_zones) {
        for (size_t index : *named_zones) {
            mission::zone &z = m->zones[index];
            changed = changed || z.active != active;
            z.active = active;
        }
    }
    if (changed)
        m->mark_zones_changed();
    return 0;
}

// The functions of a name and a second text that act on every object of that name, charged
// `each` instructions an object.
template <typename F> int on_named_objects(lua_State *state, const char *function, long long each, F &&apply)
{
    if (!enough(state, 2, function))
        return 0;
    check_text(state, 0);
    check_text(state, 1);
    mission *m = named(state);
    if (!m)
        return 0;
    const std::vector<size_t> *indices = objects_of(state, *m, each);
    // The second text becomes a C++ string only after the charge. It lives until apply returns, so
    // apply must not raise a Lua error. The index list it receives is null when no object has the
    // name.
    apply(*m, indices, text(state, 1));
    return 0;
}

int set_path(lua_State *state)
{
    if (!enough(state, 2, "set_path"))
        return 0;
    check_text(state, 0);
    check_text(state, 1);
    mission *m = named(state);
    if (!m)
        return 0;
    // Each object takes a copy of the points: charged by their bytes.
    size_t points = 0;
    {
        // The block ends the life of the lookup string before objects_of, which can raise an error
        // and skip its destructor.
        const auto found = m->paths.find(std::string(view(state, 1)));
        if (found != m->paths.end())
            points = found->second.points.size();
    }
    const std::vector<size_t> *indices = objects_of(
        state, *m,
        script::native_cost + static_cast<long long>(points * sizeof(zuk_math::vec3)) / script::bytes_per_instruction);
    // Looked up again now that nothing more is charged. An unknown path name selects the empty
    // path, so the objects lose their points instead of keeping the old ones. Both choices are
    // existing objects, so the reference binds without copying the points, and `none` has to
    // outlive the calls below.
    const auto found = m->paths.find(text(state, 1));
    const mission::path none;
    const mission::path &path = found == m->paths.end() ? none : found->second;
    each_object(*m, indices, [&](mission::object &o) { o.unit->set_path(path.points, path.loop); });
    return 0;
}

// set_follow and set_target: the other name is resolved once; finding nothing clears.
template <void (unit::*setter)(const std::shared_ptr<object> &)> int set_reference(lua_State *state, const char *function)
{
    return on_named_objects(state, function, script::native_cost,
                            [](mission &m, const std::vector<size_t> *indices, const std::string &other_name) {
                                // Resolved before the walk, so all the named objects receive the
                                // same object, or all receive null.
                                const std::shared_ptr<object> other = m.find_object(other_name);
                                each_object(m, indices, [&](mission::object &o) { (o.unit.get()->*setter)(other); });
                            });
}

int set_follow(lua_State *state) { return set_reference<&unit::set_follow>(state, "set_follow"); }

int set_target(lua_State *state) { return set_reference<&unit::set_target>(state, "set_target"); }

// Matches whole words exactly; -1 tells set_by_word to leave the objects alone.
int search_of_word(const std::string &word)
{
    if (word == "all")
        return search_all;
    if (word == "player")
        return search_player;
    if (word == "none")
        return search_none;
    return -1;
}

// set_target_search and set_align: a word from a fixed list; any other word does nothing.
template <void (unit::*setter)(int), int (*value_of)(const std::string &)>
int set_by_word(lua_State *state, const char *function)
{
    return on_named_objects(state, function, script::native_cost,
                            [](mission &m, const std::vector<size_t> *indices, const std::string &word) {
                                // Zero and above are real values, so the constants of both word
                                // lists must not be negative. A misspelt word still pays the
                                // charge for the named objects but changes none of them.
                                const int value = value_of(word);
                                if (value >= 0)
                                    each_object(m, indices, [&](mission::object &o) { (o.unit.get()->*setter)(value); });
                            });
}

int set_target_search(lua_State *state)
{
    return set_by_word<&unit::set_target_search, search_of_word>(state, "set_target_search");
}

int set_align(lua_State *state) { return set_by_word<&unit::set_align, align_of_word>(state, "set_align"); }

template <void (unit::*setter)(float)> int set_speed_value(lua_State *state, const char *function)
{
    if (!enough(state, 2, function))
        return 0;
    check_text(state, 0);
    // Read before the mission is looked up, so a bad argument raises an error even when no mission
    // is running.
    const float kmh = static_cast<float>(integer(state, 1));
    mission *m = named(state);
    if (!m)
        return 0;
    each_object(*m, objects_of(state, *m, script::native_cost), [&](mission::object &o) { (o.unit.get()->*setter)(kmh); });
    return 0;
}

int set_speed(lua_State *state) { return set_speed_value<&unit::set_speed>(state, "set_speed"); }

int set_speed_limit(lua_State *state) { return set_speed_value<&unit::set_speed_limit>(state, "set_speed_limit"); }

int get_height(lua_State *state)
{
    if (!enough(state, 1, "get_height"))
        return 0;
    check_text(state, 0);
    float height = 0;
    // The shared pointer and the name live only inside this block and are gone before the push.
    // With no mission or no such object the script gets 0, whereas a call without arguments
    // returns nothing.
    if (mission *m = mission::current()) {
        const std::shared_ptr<object> o = m->find_object(text(state, 0));
        if (o)
            height = o->get_pos().y;
    }
    script::push_float(state, height);
    return 1;
}

// Point `index` of the path: wrapped on a loop, clamped otherwise.
zuk_math::vec3 path_point(const mission::path &path, lua_Integer index)
{
    // Leaves early with a zero vector, which also keeps the modulo below from dividing by zero.
    if (path.points.empty())
        return {};
    const auto count = static_cast<lua_Integer>(path.points.size());
    // In C++ the remainder keeps the sign of the index, so count is added and the remainder taken
    // again. With 4 points on a loop, 5 gives point 1 and -1 gives point 3; without a loop they
    // give points 3 and 0.
    if (path.loop)
        index = (index % count + count) % count;
    else
        index = std::clamp<lua_Integer>(index, 0, count - 1);
    return path.points[static_cast<size_t>(index)];
}

int get_pos(lua_State *state)
{
    if (!enough(state, 1, "get_pos"))
        return 0;
    check_text(state, 0);
    // Counts from zero and matters only for a path; without it the first point is used.
    const lua_Integer index = passed(state, 1) ? integer(state, 1) : 0;
    zuk_math::vec3 pos;
    if (mission *m = mission::current()) {
        const std::string name = text(state, 0);
        // An object wins over a path of the same name. The name "player" is kept from matching a
        // path, so it gives the zero vector when no such object is found.
        if (const std::shared_ptr<object> o = m->find_object(name))
            pos = o->get_pos();
        else if (name != "player")
            if (const auto path = m->paths.find(name); path != m->paths.end())
                pos = path_point(path->second, index);
    }
    script::push_vec3(state, pos);
    return 1;
}

int set_pos(lua_State *state)
{
    if (!enough(state, 2, "set_pos"))
        return 0;
    check_text(state, 0);
    // Read while no string exists yet, since a bad argument can raise an error here.
    const zuk_math::vec3 pos = script::get_vec3(state);
    mission *m = mission::current();
    if (!m)
        return 0;
    const std::string name = text(state, 0);
    if (name == "player") {
        if (const std::shared_ptr<plane> p = m->world->get_player(); p && p->phys)
            p->phys->pos = pos;
        return 0;
    }
    // Unlike the others, an empty name moves the first object that has none.
    if (const std::vector<size_t> *indices = m->objects_named(name))
        if (const std::shared_ptr<unit> &u = m->objects[indices->front()].unit)
            u->set_pos(pos);
    return 0;
}

int destroy(lua_State *state)
{
    if (!enough(state, 1, "destroy"))
        return 0;
    check_text(state, 0);
    mission *m = named(state);
    if (!m)
        return 0;
    // The player's plane is reached through the world, so this name is handled before the object
    // list and is not charged.
    if (view(state, 0) == "player") {
        if (const std::shared_ptr<plane> p = m->world->get_player())
            p->take_damage(crash_damage, *m->world, true);
        return 0;
    }
    // A destruction sets off the world's effects: priced as a call.
    each_object(*m, objects_of(state, *m, script::call_cost),
                [&](mission::object &o) { o.unit->take_damage(crash_damage, *m->world, true); });
    return 0;
}

int setup_radio(lua_State *state)
{
    if (!enough(state, 3, "setup_radio"))
        return 0;
    check_name(state, 0);
    check_text(state, 1);
    check_text(state, 2);
    mission *m = named(state);
    if (!m)
        return 0;
    // The limit applies only to a new name: with the table full, an existing speaker can still be
    // given another name or colour. The check comes before any string is made because it can raise
    // an error.
    if (m->speakers.size() >= mission::max_speakers && m->speakers.find(view(state, 0)) == m->speakers.end())
        return luaL_error(state, "a mission has at most %d radio speakers", static_cast<int>(mission::max_speakers));
    const std::string colour = text(state, 2);
    mission::speaker &s = m->speakers[std::string(view(state, 0))];
    s.name = shown_text(view(state, 1));
    // Any other word, including a misspelt or capitalised one, gives white.
    if (colour == "green")
        s.colour = gui::color_green;
    else if (colour == "blue")
        s.colour = gui::color_blue;
    else if (colour == "red")
        s.colour = gui::color_red;
    else
        s.colour = gui::color_white;
    return 0;
}

int clear_radio(lua_State *)
{
    // Empties the queue and touches nothing else; the next message added is then the first again
    // and is shown at once.
    if (mission *m = mission::current())
        m->radio_queue.clear();
    return 0;
}

int add_radio(lua_State *state)
{
    if (!enough(state, 2, "add_radio"))
        return 0;
    check_text(state, 0);
    check_text(state, 1);
    // A message lasts two seconds unless the script says otherwise.
    const lua_Integer seconds = passed(state, 2) ? integer(state, 2) : 2;
    mission *m = named(state);
    // The speaker must have been set up with setup_radio first; a message from an unknown one is
    // silently dropped.
    if (!m || m->speakers.find(view(state, 0)) == m->speakers.end())
        return 0;
    if (m->radio_queue.size() >= mission::max_radio_messages)
        return luaL_error(state, "the radio queue holds at most %d messages",
                          static_cast<int>(mission::max_radio_messages));
    m->radio_queue.push_back({std::string(view(state, 0)), shown_text(view(state, 1)), whole_ms(seconds)});
    // A size of one means nothing was waiting, so the message is shown now. Later ones stay behind
    // it in the queue.
    if (m->radio_queue.size() == 1)
        m->show_radio(m->radio_queue.front());
    return 0;
}

int set_hud_visible(lua_State *state)
{
    if (!enough(state, 1, "set_hud_visible"))
        return 0;
    mission *m = mission::current();
    // Ignored once the mission has ended. Only the boolean true shows the HUD, so
    // set_hud_visible(1) hides it.
    if (m && !m->finished)
        m->hud_hidden = !flag(state, 0);
    return 0;
}

int mission_clear(lua_State *)
{
    mission *m = mission::current();
    // The first outcome stands: after mission_clear or mission_fail has set finished, further
    // calls to either do nothing.
    if (!m || m->finished)
        return 0;
    m->world->popup_mission_clear();
    m->finished = true;
    return 0;
}

int mission_update(lua_State *)
{
    mission *m = mission::current();
    // Shows its popup without setting finished, so it can be called repeatedly while the mission
    // runs.
    if (m && !m->finished)
        m->world->popup_mission_update();
    return 0;
}

int mission_fail(lua_State *)
{
    mission *m = mission::current();
    if (!m || m->finished)
        return 0;
    m->world->popup_mission_fail();
    m->finished = true;
    return 0;
}

} // namespace

void register_mission_functions(script &s)
{
    // A function is visible to scripts only through a row here. The names repeat those passed to
    // enough() for its message, so a rename has to be made in both places.
    static const luaL_Reg functions[] = {
        {"start_timer", start_timer},
        {"setup_timer", setup_timer},
        {"stop_timer", stop_timer},
        {"set_active", set_active},
        {"set_path", set_path},
        {"set_follow", set_follow},
        {"set_target", set_target},
        {"set_target_search", set_target_search},
        {"set_align", set_align},
        {"set_speed", set_speed},
        {"set_speed_limit", set_speed_limit},
        {"get_height", get_height},
        {"get_pos", get_pos},
        {"set_pos", set_pos},
        {"destroy", destroy},
        {"setup_radio", setup_radio},
        {"clear_radio", clear_radio},
        {"add_radio", add_radio},
        {"set_hud_visible", set_hud_visible},
        {"mission_clear", mission_clear},
        {"mission_update", mission_update},
        {"mission_fail", mission_fail},
    };
    for (const luaL_Reg &f : functions)
        s.add_callback(f.name, f.func);
}

} // namespace game
