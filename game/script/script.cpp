#include "game/script/script.h"

#include "game/script/sandbox.h"

#include "engine/log/log.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

// Loads and calls from the program's side. Every step that can run script code (a metamethod
// of the globals table) or allocate goes through run_protected, and the error text is read
// without converting it in place (which would allocate).

using namespace script_sandbox;

namespace {

constexpr size_t max_arguments = 10000; // far more than any caller passes, well inside Lua's stack
constexpr long long compile_cost_per_byte = 1;

// The error value at the top of the stack as text, without touching the value; a text is cut
// at max_output_bytes (a script can raise any string as its error, and the caller prints it).
std::string top_text(lua_State *state)
{
    switch (lua_type(state, -1)) {
    case LUA_TNONE:
        return "";
    case LUA_TSTRING: {
        size_t length = 0;
        const char *text = lua_tolstring(state, -1, &length);
        return std::string(text, std::min(length, script::max_output_bytes));
    }
    case LUA_TNUMBER: {
        char text[64];
        std::snprintf(text, sizeof text, "%.14g", static_cast<double>(lua_tonumber(state, -1)));
        return text;
    }
    default:
        return std::string("(error object is a ") + luaL_typename(state, -1) + " value)";
    }
}

// A chunk's name as Lua shows it in messages: its first line, with a line feed after it when
// more follows. The whole text would be kept as a string of its own, and a script may be
// longer than a string may be.
constexpr size_t chunk_name_shown = 100; // more than a message shows of it
void chunk_name(const std::string &text, char (&name)[chunk_name_shown + 2])
{
    const size_t line_end = std::min({text.find('\n'), text.size(), chunk_name_shown});
    std::memcpy(name, text.data(), line_end);
    size_t length = line_end;
    if (line_end < text.size())
        name[length++] = '\n';
    name[length] = '\0';
}

struct load_context {
    const std::string *text;
};

int load_chunk(lua_State *state)
{
    auto *context = static_cast<load_context *>(lua_touserdata(state, 1));
    lua_pop(state, 1);
    const std::string &text = *context->text;
    script::charge(state, static_cast<long long>(text.size()) * compile_cost_per_byte);
    char name[chunk_name_shown + 2];
    chunk_name(text, name);
    // Compiling is the program's work for the script, timed as a native call's is, so that it
    // is not taken for the time of the chunk's first instructions.
    script::sandbox &limits = limits_of(state);
    const long long started = limits.meter.work_now();
    const int status = luaL_loadbufferx(state, text.data(), text.size(), name, "t");
    limits.meter.after_native(limits.meter.work_now() - started);
    enforce(state, limits);
    if (status != LUA_OK)
        return lua_error(state);
    lua_call(state, 0, 0);
    return 0;
}

struct call_context {
    const char *name;
    const std::vector<script::arg> *args;
    bool found = true;
};

int call_function(lua_State *state)
{
    auto *context = static_cast<call_context *>(lua_touserdata(state, 1));
    lua_pop(state, 1);
    const std::vector<script::arg> &args = *context->args;
    if (args.size() > max_arguments)
        return luaL_error(state, "too many arguments");
    long long cost = script::call_cost + static_cast<long long>(args.size());
    for (const script::arg &a : args)
        cost += text_cost(a.s.size());
    script::charge(state, cost);
    lua_getglobal(state, context->name);
    if (!lua_isfunction(state, -1)) {
        lua_pop(state, 1);
        context->found = false;
        return 0;
    }
    luaL_checkstack(state, static_cast<int>(args.size()), "too many arguments");
    for (const script::arg &a : args) {
        if (a.type == 'f')
            lua_pushnumber(state, a.f);
        else if (a.type == 's')
            lua_pushlstring(state, a.s.data(), a.s.size());
        else
            lua_pushinteger(state, a.i);
    }
    lua_call(state, static_cast<int>(args.size()), 0);
    return 0;
}

struct register_context {
    const char *name;
    lua_CFunction function;
};

int register_function(lua_State *state)
{
    auto *context = static_cast<register_context *>(lua_touserdata(state, 1));
    script::charge(state, script::native_cost);
    lua_pushcfunction(state, context->function);
    lua_pushcclosure(state, metered_native, 1);
    lua_setglobal(state, context->name);
    return 0;
}

// A field of the table at `table` as a float; 0 unless it is a number within float range.
float number_field(lua_State *state, int table, const char *name)
{
    lua_getfield(state, table, name);
    int is_number = 0;
    const lua_Number value = lua_tonumberx(state, -1, &is_number);
    lua_pop(state, 1);
    if (!is_number || !std::isfinite(value) || std::fabs(value) > FLT_MAX)
        return 0;
    return static_cast<float>(value);
}

} // namespace

script::script() : limits(std::make_unique<sandbox>(&work_clock)) {}

script::~script() { close(); }

void script::close()
{
    if (state)
        lua_close(state);
    state = nullptr;
    limits->main = nullptr;
}

void script::reset_budget(const budget &b)
{
    limits->meter.open({b.instructions, b.time_ns}, limits->depth > 0);
    limits->refused = sandbox::refusal::none;
    limits->skipped = 0;
    limits->output_lines = 0;
    // A state found running dear instructions is looked at closely from the start of the next
    // budget too.
    if (state)
        set_interval(state, *limits);
}

void script::open_budget(const budget &b)
{
    limits->open = true;
    reset_budget(b);
}

void script::close_budget() { limits->open = false; }

bool script::budget_open() const { return limits->open; }

bool script::budget_spent() const { return limits->meter.spent(); }

long long script::budget_used() const { return limits->meter.used(); }

int script::skipped_calls() const { return limits->skipped; }

const script_budget &script::meter() const { return limits->meter; }

script::budget_scope::budget_scope(script &s, const budget &b) : owner(s), opened_here(!s.budget_open())
{
    if (opened_here)
        owner.open_budget(b);
}

script::budget_scope::~budget_scope()
{
    if (opened_here)
        owner.close_budget();
}

bool script::start_run()
{
    if (!limits->open && limits->depth == 0)
        reset_budget(standalone);
    if (!limits->meter.spent())
        return true;
    ++limits->skipped;
    return false;
}

void script::enter_run()
{
    if (limits->depth++ > 0)
        return;
    limits->refused = sandbox::refusal::none;
    limits->meter.start_clock();
    // The instructions of the run are counted from its start.
    if (state)
        set_interval(state, *limits);
}

void script::leave_run()
{
    // Back in the program, or in the native function that made a call from inside a run.
    if (--limits->depth > 0)
        return;
    // What ran since the last hook is charged and the time looked at: a run's tail is the
    // script's too, and a budget it spent ends spent.
    settle_native(*limits);
    if (state)
        limits->meter.after_uncounted(lua_gethookcount(state));
    else
        limits->meter.look();
    limits->meter.stop_clock();
}

bool script::run_protected(lua_CFunction function, void *context)
{
    if (!start_run())
        return false;
    // A native function calling the script back (a handler it runs): its time so far is
    // charged now and its clock restarts when the call returns, so that the call's own work,
    // charged by its instructions and its native calls, is not charged again in the native's.
    const bool from_native = limits->native_running;
    settle_native(*limits);
    enter_run();
    // A light C function and a light userdata: neither allocates, so neither can fail here.
    lua_pushcfunction(state, function);
    lua_pushlightuserdata(state, context);
    const bool done = lua_pcall(state, 1, 0, 0) == LUA_OK;
    leave_run();
    if (from_native) {
        settle_native(*limits); // a native function of the call's that raised an error
        limits->native_running = true;
        limits->native_started = limits->meter.work_now();
    }
    if (done)
        return true;
    pop_error();
    return false;
}

bool script::load(const std::string &text)
{
    error.clear();
    close();
    // The state's strings are gone with it: so are the tables that kept track of them.
    limits->sampled.clear();
    limits->sampled_bytes.clear();
    limits->sampled_sizes.fill(0);
    limits->used = 0;
    limits->limit = memory_limit;
    limits->string_cap = SIZE_MAX;
    limits->buffer_cap = SIZE_MAX;
    limits->sampled_from = SIZE_MAX;
    limits->node_cap = SIZE_MAX;
    limits->meter.restart_close_watch();
    if (!start_run()) {
        error = "skipped: the script's budget is spent";
        return false;
    }
    state = lua_newstate(limited_alloc, limits.get());
    if (!state) {
        error = "not enough memory for a script state";
        return false;
    }
    limits->main = state;
    lua_sethook(state, count_hook, LUA_MASKCOUNT, check_interval);
    // Both steps share one budget, also when none is open.
    enter_run();
    load_context context{&text};
    const bool loaded = run_protected(open_sandbox, nullptr) && run_protected(load_chunk, &context);
    leave_run();
    if (!loaded)
        close();
    return loaded;
}

void script::add_callback(const char *name, lua_CFunction function)
{
    if (!state || !name)
        return;
    error.clear();
    register_context context{name, function};
    run_protected(register_function, &context);
}

bool script::call(const char *name, const std::vector<arg> &args)
{
    error.clear();
    if (!state || !name || !*name)
        return false;
    call_context context{name, &args};
    if (!run_protected(call_function, &context))
        return false;
    if (!context.found) {
        error = std::string("function not found: ") + name;
        return false;
    }
    return true;
}

void script::pop_error()
{
    if (!state || lua_gettop(state) == 0) {
        error.clear();
        return;
    }
    error = top_text(state);
    lua_pop(state, 1);
    if (error != "not enough memory")
        return;
    switch (limits->refused) {
    case sandbox::refusal::none:
        break;
    case sandbox::refusal::too_long:
        error += " (a string longer than " + std::to_string(max_string) + " bytes)";
        break;
    case sandbox::refusal::same_length:
        error += " (strings of " + std::to_string(limits->refused_length) + " bytes hold more than " +
                 std::to_string(same_length_cap(limits->refused_length)) + " bytes together)";
        break;
    case sandbox::refusal::too_many_keys:
        error += " (a table hashing more than " + std::to_string(max_hashed_keys) + " keys)";
        break;
    }
}

size_t script::same_length_cap(size_t length)
{
    const auto by_resize = static_cast<size_t>(std::sqrt(static_cast<double>(length) * static_cast<double>(resize_bytes)));
    return std::min(same_length_bytes, by_resize);
}

bool script::run_push(lua_State *state, lua_CFunction push, void *context)
{
    // Two of the slots every native function has: nothing here can fail.
    lua_pushcfunction(state, push);
    lua_pushlightuserdata(state, context);
    return lua_pcall(state, 1, 1, 0) == LUA_OK;
}

std::string script::get_string(lua_State *state, int index)
{
    if (!state)
        return "";
    size_t length = 0;
    const char *text = luaL_checklstring(state, index + 1, &length);
    return std::string(text, length);
}

zuk_math::vec3 script::get_vec3(lua_State *state)
{
    if (!state || !lua_istable(state, 2))
        return {};
    return {number_field(state, 2, "x"), number_field(state, 2, "y"), number_field(state, 2, "z")};
}

void script::charge(lua_State *state, long long steps)
{
    if (!state || steps <= 0)
        return;
    sandbox &limits = limits_of(state);
    if (limits.meter.charge(steps) != script_budget::verdict::within)
        cut_off(state, limits);
}

bool script::allow_output(lua_State *state)
{
    if (!state)
        return false;
    sandbox &limits = limits_of(state);
    if (limits.output_lines < max_output_lines) {
        ++limits.output_lines;
        return true;
    }
    if (limits.output_lines == max_output_lines) {
        ++limits.output_lines;
        zuk_log::log_printf("script: more than %d lines of output, the rest dropped until the next frame or event\n",
                            max_output_lines);
    }
    return false;
}

void script::push_float(lua_State *state, float value)
{
    lua_pushnumber(state, value);
}

void script::push_vec3(lua_State *state, const zuk_math::vec3 &value)
{
    luaL_checkstack(state, 2, "no room for a vector");
    lua_createtable(state, 0, 3);
    lua_pushnumber(state, value.x);
    lua_setfield(state, -2, "x");
    lua_pushnumber(state, value.y);
    lua_setfield(state, -2, "y");
    lua_pushnumber(state, value.z);
    lua_setfield(state, -2, "z");
}

int script::push_string_array(lua_State *state, const std::vector<std::string> &strings)
{
    luaL_checkstack(state, 2, "no room for a list");
    const int count = static_cast<int>(std::min<size_t>(strings.size(), INT32_MAX));
    lua_createtable(state, count, 0);
    for (int i = 0; i < count; ++i) {
        lua_pushlstring(state, strings[i].data(), strings[i].size());
        lua_rawseti(state, -2, i + 1);
    }
    return count;
}

void script::push_pair_array(lua_State *state, const std::vector<std::pair<std::string, std::string>> &pairs,
                             const char *first_key, const char *second_key)
{
    luaL_checkstack(state, 3, "no room for a list");
    const int count = static_cast<int>(std::min<size_t>(pairs.size(), INT32_MAX));
    lua_createtable(state, count, 0);
    for (int i = 0; i < count; ++i) {
        lua_createtable(state, 0, 2);
        lua_pushlstring(state, pairs[i].first.data(), pairs[i].first.size());
        lua_setfield(state, -2, first_key);
        lua_pushlstring(state, pairs[i].second.data(), pairs[i].second.size());
        lua_setfield(state, -2, second_key);
        lua_rawseti(state, -2, i + 1);
    }
}
