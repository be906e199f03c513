#include "game/script/script.h"

#include "game/script/string_patterns.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Nothing here may raise a Lua error outside a protected call: an unprotected error ends the
// process. So every step that can run script code (a metamethod of the globals table) or
// allocate goes through run_protected, and the error text is read without converting it in
// place (which would allocate).

struct script::sandbox {
    size_t used = 0;
    size_t limit = 0;
    long long left = 0;     // instructions left to the running load or call
    long long budget = 0;
    int depth = 0;          // loads and calls running, nested ones included
};

namespace {

constexpr int hook_interval = 1000; // instructions between checks of the budget
constexpr size_t max_arguments = 10000; // far more than any caller passes, well inside Lua's stack

void *limited_alloc(void *ud, void *block, size_t old_size, size_t new_size)
{
    auto *limits = static_cast<script::sandbox *>(ud);
    if (!block)
        old_size = 0; // then it tells the kind of object, not a size
    if (new_size == 0) {
        std::free(block);
        limits->used -= old_size;
        return nullptr;
    }
    if (new_size > old_size && new_size - old_size > limits->limit - limits->used)
        return nullptr;
    void *moved = std::realloc(block, new_size);
    if (!moved)
        return new_size <= old_size ? block : nullptr; // Lua relies on shrinking never failing
    limits->used = limits->used - old_size + new_size;
    return moved;
}

script::sandbox *limits_of(lua_State *state)
{
    void *ud = nullptr;
    lua_getallocf(state, &ud);
    return static_cast<script::sandbox *>(ud);
}

void count_hook(lua_State *state, lua_Debug *);

// Takes `spent` from the budget; past its end, raises the budget error.
void spend(lua_State *state, long long spent)
{
    script::sandbox *limits = limits_of(state);
    limits->left -= spent;
    if (limits->left < 0) {
        // From now on every instruction of this thread fails, so that a script catching the
        // error (pcall in a loop) cannot go on either.
        lua_sethook(state, count_hook, LUA_MASKCOUNT, 1);
        char budget[32];
        std::snprintf(budget, sizeof budget, "%lld", limits->budget);
        luaL_error(state, "script cut off: it ran more than %s instructions", budget);
    }
}

void count_hook(lua_State *state, lua_Debug *) { spend(state, lua_gethookcount(state)); }

// load(), with the mode forced to text: precompiled chunks bypass every check of the compiler.
int text_load(lua_State *state)
{
    const int count = lua_gettop(state) < 3 ? 3 : lua_gettop(state);
    lua_settop(state, count);
    lua_pushliteral(state, "t");
    lua_replace(state, 3);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, count, LUA_MULTRET);
    return lua_gettop(state);
}

// setmetatable(), refusing finalizers: a __gc function runs with the count hook off, where a
// loop in it could never be cut off.
int guarded_setmetatable(lua_State *state)
{
    if (lua_istable(state, 2)) {
        lua_pushliteral(state, "__gc");
        lua_rawget(state, 2);
        if (!lua_isnil(state, -1))
            return luaL_error(state, "__gc metamethods are not available to scripts");
        lua_pop(state, 1);
    }
    const int count = lua_gettop(state);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, count, LUA_MULTRET);
    return lua_gettop(state);
}

// string.rep(), with the empty result answered at once: repeating nothing is otherwise a loop
// of up to 2^31 steps that the count hook cannot see.
int guarded_rep(lua_State *state)
{
    size_t length = 0, separator = 0;
    luaL_checklstring(state, 1, &length);
    const int times = luaL_checkint(state, 2);
    luaL_optlstring(state, 3, "", &separator);
    if (times <= 0 || length + separator == 0) {
        lua_pushliteral(state, "");
        return 1;
    }
    const int count = lua_gettop(state);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, count, LUA_MULTRET);
    return lua_gettop(state);
}

// Replaces table[name] by `function` with the old value as its upvalue.
void wrap_field(lua_State *state, int table, const char *name, lua_CFunction function)
{
    lua_getfield(state, table, name);
    lua_pushcclosure(state, function, 1);
    lua_setfield(state, table, name);
}

// xpcall() calling the handler after the failed call has unwound: an error raised by the count
// hook leaves hooks off until the protected call returns, so a handler run before that could
// loop for ever.
constexpr const char *xpcall_source = R"(
local pcall, pack, unpack = pcall, table.pack, table.unpack
xpcall = function(f, handler, ...)
  local results = pack(pcall(f, ...))
  if results[1] then return unpack(results, 1, results.n) end
  local _, message = pcall(handler, results[2])
  return false, message
end
)";

int open_sandbox(lua_State *state)
{
    static const luaL_Reg libraries[] = {
        {"_G", luaopen_base},        {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string}, {LUA_MATHLIBNAME, luaopen_math},  {LUA_BITLIBNAME, luaopen_bit32},
        {LUA_OSLIBNAME, luaopen_os},
    };
    for (const luaL_Reg &library : libraries) {
        luaL_requiref(state, library.name, library.func, 1);
        lua_pop(state, 1);
    }

    lua_pushglobaltable(state);
    const int globals = lua_gettop(state);
    lua_pushnil(state);
    lua_setfield(state, globals, "dofile");
    lua_pushnil(state);
    lua_setfield(state, globals, "loadfile");
    wrap_field(state, globals, "load", text_load);
    lua_getfield(state, globals, "loadstring"); // an alias of load where compatibility is built in
    if (!lua_isnil(state, -1)) {
        lua_getfield(state, globals, "load");
        lua_setfield(state, globals, "loadstring");
    }
    lua_pop(state, 1);
    wrap_field(state, globals, "setmetatable", guarded_setmetatable);

    lua_getfield(state, globals, LUA_STRLIBNAME);
    wrap_field(state, lua_gettop(state), "rep", guarded_rep);
    install_string_patterns(state, -1);
    lua_pop(state, 1);

    // Of os only the clock and the calendar.
    lua_getfield(state, globals, LUA_OSLIBNAME);
    const int os = lua_gettop(state);
    lua_createtable(state, 0, 4);
    for (const char *name : {"time", "clock", "date", "difftime"}) {
        lua_getfield(state, os, name);
        lua_setfield(state, -2, name);
    }
    lua_setfield(state, globals, LUA_OSLIBNAME);
    lua_pop(state, 1);

    if (luaL_loadbufferx(state, xpcall_source, std::char_traits<char>::length(xpcall_source), "=sandbox", "t") !=
        LUA_OK)
        return lua_error(state);
    lua_call(state, 0, 0);
    lua_pop(state, 1); // the globals
    return 0;
}

// The error value at the top of the stack as text, without touching the value.
std::string top_text(lua_State *state)
{
    switch (lua_type(state, -1)) {
    case LUA_TNONE:
        return "";
    case LUA_TSTRING: {
        size_t length = 0;
        const char *text = lua_tolstring(state, -1, &length);
        return std::string(text, length);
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

struct call_context {
    const char *name;
    const std::vector<script::arg> *args;
    bool found = true;
};

int call_function(lua_State *state)
{
    auto *context = static_cast<call_context *>(lua_touserdata(state, 1));
    lua_pop(state, 1);
    lua_getglobal(state, context->name);
    if (!lua_isfunction(state, -1)) {
        lua_pop(state, 1);
        context->found = false;
        return 0;
    }
    const std::vector<script::arg> &args = *context->args;
    if (args.size() > max_arguments)
        return luaL_error(state, "too many arguments");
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
    lua_pushcfunction(state, context->function);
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

script::script() : limits(std::make_unique<sandbox>()) {}

script::~script() { close(); }

void script::close()
{
    if (state)
        lua_close(state);
    state = nullptr;
}

void script::start_budget()
{
    // A call made from inside a running one (a native function calling back into the script)
    // spends the budget of the outermost: a fresh one each time would let a loop that calls
    // back run for ever.
    if (limits->depth > 1)
        return;
    limits->budget = instruction_limit;
    limits->left = instruction_limit;
    lua_sethook(state, count_hook, LUA_MASKCOUNT, hook_interval);
}

bool script::run_protected(lua_CFunction function, void *context)
{
    ++limits->depth;
    start_budget();
    // A light C function and a light userdata: neither allocates, so neither can fail here.
    lua_pushcfunction(state, function);
    lua_pushlightuserdata(state, context);
    const bool done = lua_pcall(state, 1, 0, 0) == LUA_OK;
    --limits->depth;
    if (done)
        return true;
    pop_error();
    return false;
}

bool script::load(const std::string &text)
{
    error.clear();
    close();
    limits->used = 0;
    limits->limit = memory_limit;
    state = lua_newstate(limited_alloc, limits.get());
    if (!state) {
        error = "not enough memory for a script state";
        return false;
    }
    bool loaded = run_protected(open_sandbox, nullptr);
    if (loaded) {
        ++limits->depth;
        start_budget();
        // The text itself names the chunk in messages, as for any string chunk.
        loaded = luaL_loadbufferx(state, text.data(), text.size(), text.c_str(), "t") == LUA_OK &&
                 lua_pcall(state, 0, 0, 0) == LUA_OK;
        --limits->depth;
        if (!loaded)
            pop_error();
    }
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
    if (state && steps > 0)
        spend(state, steps);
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
