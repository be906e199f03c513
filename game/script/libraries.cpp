#include "game/script/sandbox.h"

#include "game/script/string_patterns.h"

#include "engine/log/log.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// The library functions a script sees, each charging its work before it does it: a call and
// its arguments, and what grows with its text, its results or the elements it moves. They
// raise errors as Lua's own do, holding no C++ object with a destructor while they can.

namespace script_sandbox {

namespace {

// Work that costs more than its bytes: compiling a chunk, one character of a date format, an
// element a table function moves or joins.
constexpr long long compile_cost_per_byte = 1;
constexpr long long date_cost_per_byte = 64;
constexpr long long move_cost = 4;
constexpr long long join_cost = 8;

// --- Library functions with their work charged ------------------------------------------

enum charge_kind : int {
    by_arguments, // a call's cost and one per argument
    by_text,      // and the bytes of its text arguments
    by_results,   // and the values it returns (string.byte)
    by_format,    // and the characters of its format (os.date)
};

// string.byte's count of results, as the library computes it.
lua_Integer byte_results(lua_State *state)
{
    size_t length = 0;
    luaL_checklstring(state, 1, &length);
    const auto relative = [length](lua_Integer position) -> lua_Integer {
        if (position >= 0)
            return position;
        if (static_cast<size_t>(-(position + 1)) >= length)
            return 0;
        return static_cast<lua_Integer>(length) + position + 1;
    };
    lua_Integer first = relative(luaL_optinteger(state, 2, 1));
    lua_Integer last = relative(luaL_optinteger(state, 3, first));
    first = std::max<lua_Integer>(first, 1);
    last = std::min<lua_Integer>(last, static_cast<lua_Integer>(length));
    return first > last ? 0 : last - first + 1;
}

// The library function in upvalue 1, charged by the kind in upvalue 2 before it runs.
int metered(lua_State *state)
{
    const int count = lua_gettop(state);
    long long cost = script::native_cost + count;
    switch (static_cast<int>(lua_tointeger(state, lua_upvalueindex(2)))) {
    case by_text:
        for (int i = 1; i <= count; ++i)
            if (lua_type(state, i) == LUA_TSTRING)
                cost += text_cost(lua_rawlen(state, i));
        break;
    case by_results: {
        const lua_Integer results = byte_results(state);
        if (results > script::max_results)
            return luaL_error(state, "string slice too long");
        cost += results;
        break;
    }
    case by_format:
        if (lua_type(state, 1) == LUA_TSTRING)
            cost += static_cast<long long>(lua_rawlen(state, 1)) * date_cost_per_byte;
        break;
    default:
        break;
    }
    script::charge(state, cost);
    return call_original(state);
}

// The length of the table at 1 as the table functions take it (its __len when it has one),
// refused when it claims more elements than the table holds: the functions walk that many.
int checked_length(lua_State *state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    const int claimed = luaL_len(state, 1);
    const size_t held = lua_rawlen(state, 1);
    if (claimed > 0 && static_cast<size_t>(claimed) > held)
        return luaL_error(state, "the table's length (%d, from __len) is past its %d elements", claimed,
                          static_cast<int>(std::min<size_t>(held, INT_MAX)));
    return claimed;
}

// table.insert, as Lua 5.2's, with the length taken once and each element moved charged.
int metered_insert(lua_State *state)
{
    const int end = checked_length(state) + 1; // the first empty element
    int position = end;
    switch (lua_gettop(state)) {
    case 2:
        break;
    case 3:
        position = luaL_checkint(state, 2);
        luaL_argcheck(state, 1 <= position && position <= end, 2, "position out of bounds");
        break;
    default:
        return luaL_error(state, "wrong number of arguments to 'insert'");
    }
    script::charge(state, script::native_cost + (end - position) * move_cost);
    for (int i = end; i > position; --i) {
        lua_rawgeti(state, 1, i - 1);
        lua_rawseti(state, 1, i);
    }
    lua_rawseti(state, 1, position);
    return 0;
}

// table.remove, the same way.
int metered_remove(lua_State *state)
{
    const int size = checked_length(state);
    int position = luaL_optint(state, 2, size);
    if (position != size)
        luaL_argcheck(state, 1 <= position && position <= size + 1, 1, "position out of bounds");
    script::charge(state, script::native_cost + std::max(0, size - position) * move_cost);
    lua_rawgeti(state, 1, position);
    for (; position < size; ++position) {
        lua_rawgeti(state, 1, position + 1);
        lua_rawseti(state, 1, position);
    }
    lua_pushnil(state);
    lua_rawseti(state, 1, position);
    return 1;
}

// table.unpack (and the global unpack), at most max_results values.
int metered_unpack(lua_State *state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    const lua_Integer first = luaL_optinteger(state, 2, 1);
    const lua_Integer last = lua_isnoneornil(state, 3) ? luaL_len(state, 1) : luaL_checkinteger(state, 3);
    if (first > last)
        return 0;
    const lua_Integer count = last - first + 1;
    if (count <= 0 || count > script::max_results || !lua_checkstack(state, static_cast<int>(count)))
        return luaL_error(state, "too many results to unpack");
    script::charge(state, script::native_cost + count);
    for (lua_Integer i = first; i <= last; ++i)
        lua_rawgeti(state, 1, static_cast<int>(i));
    return static_cast<int>(count);
}

// table.concat, as Lua 5.2's, each element charged; the text it builds is charged as it is
// allocated.
void add_field(lua_State *state, luaL_Buffer &buffer, int index)
{
    lua_rawgeti(state, 1, index);
    if (!lua_isstring(state, -1))
        luaL_error(state, "invalid value (at index %d) in table for 'concat'", index);
    luaL_addvalue(&buffer);
}

int metered_concat(lua_State *state)
{
    size_t separator_length = 0;
    const char *separator = luaL_optlstring(state, 2, "", &separator_length);
    luaL_checktype(state, 1, LUA_TTABLE);
    int i = luaL_optint(state, 3, 1);
    const int last = lua_isnoneornil(state, 4) ? luaL_len(state, 1) : luaL_checkint(state, 4);
    script::charge(state, script::native_cost);
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    long long steps = 0;
    for (; i < last; ++i) {
        add_field(state, buffer, i);
        luaL_addlstring(&buffer, separator, separator_length);
        if (++steps == 256) {
            script::charge(state, steps * join_cost);
            steps = 0;
        }
    }
    if (i == last)
        add_field(state, buffer, i);
    script::charge(state, steps * join_cost);
    luaL_pushresult(&buffer);
    return 1;
}

// The comparison table.sort makes, charged each time; upvalue 1 is the script's comparator
// or nil for "<" (which compares texts byte by byte).
int metered_compare(lua_State *state)
{
    long long cost = script::native_cost;
    for (int i = 1; i <= 2; ++i)
        if (lua_type(state, i) == LUA_TSTRING)
            cost += text_cost(lua_rawlen(state, i));
    script::charge(state, cost);
    if (lua_isnil(state, lua_upvalueindex(1))) {
        lua_pushboolean(state, lua_compare(state, 1, 2, LUA_OPLT));
        return 1;
    }
    lua_settop(state, 2);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, 2, 1);
    return 1;
}

// table.sort with every comparison going through metered_compare.
int metered_sort(lua_State *state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    if (!lua_isnoneornil(state, 2))
        luaL_checktype(state, 2, LUA_TFUNCTION);
    lua_settop(state, 2);
    script::charge(state, script::native_cost);
    lua_pushcclosure(state, metered_compare, 1);
    return call_original(state);
}

// table.maxn, walking the table with each entry charged.
int metered_maxn(lua_State *state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    lua_Number largest = 0;
    long long steps = script::native_cost;
    lua_pushnil(state);
    while (lua_next(state, 1)) {
        lua_pop(state, 1);
        if (lua_type(state, -1) == LUA_TNUMBER)
            largest = std::max(largest, lua_tonumber(state, -1));
        if (++steps >= 256) {
            script::charge(state, steps * move_cost);
            steps = 0;
        }
    }
    script::charge(state, steps * move_cost);
    lua_pushnumber(state, largest);
    return 1;
}

// The reader of a chunk given to load as a function, each piece charged as compiled text.
int metered_reader(lua_State *state)
{
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_call(state, 0, 1);
    if (lua_type(state, -1) == LUA_TSTRING)
        script::charge(state, static_cast<long long>(lua_rawlen(state, -1)) * compile_cost_per_byte);
    return 1;
}

// load(), with the mode forced to text (precompiled chunks bypass every check of the
// compiler) and the compiling charged.
int text_load(lua_State *state)
{
    const int count = lua_gettop(state) < 3 ? 3 : lua_gettop(state);
    lua_settop(state, count);
    long long cost = script::native_cost + count;
    if (lua_type(state, 1) == LUA_TSTRING) {
        cost += static_cast<long long>(lua_rawlen(state, 1)) * compile_cost_per_byte;
    } else if (lua_isfunction(state, 1)) {
        lua_pushvalue(state, 1);
        lua_pushcclosure(state, metered_reader, 1);
        lua_replace(state, 1);
    }
    script::charge(state, cost);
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
    script::charge(state, script::native_cost);
    if (lua_istable(state, 2)) {
        lua_pushliteral(state, "__gc");
        lua_rawget(state, 2);
        if (!lua_isnil(state, -1))
            return luaL_error(state, "__gc metamethods are not available to scripts");
        lua_pop(state, 1);
    }
    return call_original(state);
}

// string.rep(), charged for each repetition it makes; the empty result is answered at once:
// repeating nothing is otherwise a loop of up to 2^31 steps.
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
    // A result past the longest buffer is refused before the loop runs.
    const uint64_t total = (uint64_t(length) + separator) * uint64_t(times);
    script::charge(state, script::native_cost + (total <= 2 * script::max_string ? times + text_cost(total) : 0));
    return call_original(state);
}

// collectgarbage(), a full cycle charged by the memory it walks; the options that change the
// collector's pace (and with it the work one allocation causes) are refused.
int guarded_collectgarbage(lua_State *state)
{
    const char *option = luaL_optstring(state, 1, "collect");
    long long cost = script::native_cost;
    if (!std::strcmp(option, "collect") || !std::strcmp(option, "step"))
        cost += static_cast<long long>(limits_of(state).used / script::bytes_per_instruction);
    else if (std::strcmp(option, "count") && std::strcmp(option, "isrunning") && std::strcmp(option, "stop") &&
             std::strcmp(option, "restart"))
        return luaL_error(state, "collectgarbage(\"%s\") is not available to scripts", option);
    script::charge(state, cost);
    return call_original(state);
}

// print(): its arguments as tostring gives them, separated by tabs, as one line of the log,
// cut at max_output_bytes; a budget lets out max_output_lines of them.
int log_print(lua_State *state)
{
    const int count = lua_gettop(state);
    script::charge(state, script::native_cost + count);
    char line[script::max_output_bytes + 1];
    size_t used = 0;
    for (int i = 1; i <= count; ++i) {
        size_t length = 0;
        const char *text = luaL_tolstring(state, i, &length);
        if (i > 1 && used < script::max_output_bytes)
            line[used++] = '\t';
        const size_t taken = std::min(length, script::max_output_bytes - used);
        std::memcpy(line + used, text, taken);
        used += taken;
        lua_pop(state, 1);
        script::charge(state, text_cost(taken));
    }
    line[used] = '\0';
    if (script::allow_output(state))
        zuk_log::get_log() << line << "\n";
    return 0;
}

// Replaces table[name] by `function` with the library's function as its upvalue (taken out
// of its metered wrapper).
void wrap_field(lua_State *state, int table, const char *name, lua_CFunction function)
{
    lua_getfield(state, table, name);
    if (lua_getupvalue(state, -1, 1))
        lua_remove(state, -2);
    lua_pushcclosure(state, function, 1);
    lua_setfield(state, table, name);
}

// Replaces every C function without upvalues in the table at `table` by `metered` over it,
// charged by `kind` (or by an exception of `exceptions`); names in `untouched` stay as they are.
struct kind_of_name {
    const char *name;
    charge_kind kind;
};
void meter_library(lua_State *state, int table, charge_kind kind, std::initializer_list<kind_of_name> exceptions,
                   std::initializer_list<const char *> untouched)
{
    table = lua_absindex(state, table);
    lua_newtable(state); // the replacements, set after the walk
    const int replacements = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, table)) {
        bool wrap = lua_type(state, -2) == LUA_TSTRING && lua_iscfunction(state, -1);
        if (wrap && lua_getupvalue(state, -1, 1)) {
            lua_pop(state, 1);
            wrap = false; // one of ours, which charges for itself
        }
        if (!wrap) {
            lua_pop(state, 1);
            continue;
        }
        const char *name = lua_tostring(state, -2);
        if (std::any_of(untouched.begin(), untouched.end(), [&](const char *u) { return !std::strcmp(u, name); })) {
            lua_pop(state, 1);
            continue;
        }
        charge_kind own = kind;
        for (const kind_of_name &e : exceptions)
            if (!std::strcmp(e.name, name))
                own = e.kind;
        lua_pushinteger(state, own);
        lua_pushcclosure(state, metered, 2);
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, replacements);
    }
    lua_pushnil(state);
    while (lua_next(state, replacements)) {
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, table);
    }
    lua_pop(state, 1);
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

// --- Coroutines ---------------------------------------------------------------------------
// A coroutine is a thread of its own with its own count of instructions, which starts afresh
// and dies with it: resumed, it gets the meter's interval (and so the close watch), and when
// it returns, yields or fails its instructions since its last hook are charged as its whole
// interval and the budget is looked at, as after a native call.

// Resumes `co` with the top `arguments` values of `state`: the count of its results moved to
// `state`, or -1 with its error there.
int resume_metered(lua_State *state, lua_State *co, int arguments)
{
    script::sandbox &limits = limits_of(state);
    if (!lua_checkstack(co, arguments)) {
        lua_pushliteral(state, "too many arguments to resume");
        return -1;
    }
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
        lua_pushliteral(state, "cannot resume dead coroutine");
        return -1;
    }
    set_interval(co, limits);
    lua_xmove(state, co, arguments);
    const int status = lua_resume(co, state, arguments);
    settle_native(limits);
    limits.meter.after_uncounted(lua_gethookcount(co));
    enforce(state, limits);
    if (status != LUA_OK && status != LUA_YIELD) {
        lua_xmove(co, state, 1);
        return -1;
    }
    const int results = lua_gettop(co);
    if (!lua_checkstack(state, results + 1)) {
        lua_pop(co, results);
        lua_pushliteral(state, "too many results to resume");
        return -1;
    }
    lua_xmove(co, state, results);
    return results;
}

long long arguments_cost(lua_State *state) { return script::native_cost + lua_gettop(state); }

// coroutine.resume
int metered_resume(lua_State *state)
{
    lua_State *co = lua_tothread(state, 1);
    luaL_argcheck(state, co, 1, "coroutine expected");
    script::charge(state, arguments_cost(state));
    const int results = resume_metered(state, co, lua_gettop(state) - 1);
    if (results < 0) {
        lua_pushboolean(state, 0);
        lua_insert(state, -2);
        return 2;
    }
    lua_pushboolean(state, 1);
    lua_insert(state, -(results + 1));
    return results + 1;
}

// The function coroutine.wrap returns; upvalue 1 is its coroutine.
int wrapped_coroutine(lua_State *state)
{
    script::charge(state, arguments_cost(state));
    const int results = resume_metered(state, lua_tothread(state, lua_upvalueindex(1)), lua_gettop(state));
    if (results < 0) {
        if (lua_isstring(state, -1)) { // where the error was raised, as the library says it
            luaL_where(state, 1);
            lua_insert(state, -2);
            lua_concat(state, 2);
        }
        return lua_error(state);
    }
    return results;
}

// coroutine.wrap
int metered_wrap(lua_State *state)
{
    script::charge(state, arguments_cost(state));
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_State *co = lua_newthread(state);
    lua_pushvalue(state, 1);
    lua_xmove(state, co, 1);
    lua_pushcclosure(state, wrapped_coroutine, 1);
    return 1;
}

} // namespace

void install_library_wrappers(lua_State *state, int globals)
{
    // Every library function charges a call and its arguments; those whose work grows with
    // their text or their results charge that too. pcall and coroutine.yield stay bare: their
    // continuations belong to them.
    meter_library(state, globals, by_arguments, {{"tonumber", by_text}, {"rawequal", by_text}, {"rawget", by_text},
                                                 {"rawset", by_text}},
                  {"pcall", "error"});
    lua_getfield(state, globals, LUA_STRLIBNAME);
    meter_library(state, -1, by_text, {{"byte", by_results}, {"sub", by_arguments}, {"len", by_arguments},
                                       {"char", by_arguments}, {"dump", by_arguments}},
                  {});
    lua_pop(state, 1);
    for (const char *library : {LUA_TABLIBNAME, LUA_MATHLIBNAME, LUA_BITLIBNAME, LUA_COLIBNAME}) {
        lua_getfield(state, globals, library);
        meter_library(state, -1, by_arguments, {}, {"yield"});
        lua_pop(state, 1);
    }
    lua_getfield(state, globals, LUA_OSLIBNAME);
    meter_library(state, -1, by_arguments, {{"date", by_format}}, {});
    lua_pop(state, 1);

    // The functions that get a version of their own.
    wrap_field(state, globals, "load", text_load);
    lua_getfield(state, globals, "loadstring"); // an alias of load where compatibility is built in
    if (!lua_isnil(state, -1)) {
        lua_getfield(state, globals, "load");
        lua_setfield(state, globals, "loadstring");
    }
    lua_pop(state, 1);
    wrap_field(state, globals, "setmetatable", guarded_setmetatable);
    wrap_field(state, globals, "collectgarbage", guarded_collectgarbage);
    lua_pushcfunction(state, log_print);
    lua_setfield(state, globals, "print");

    lua_getfield(state, globals, LUA_TABLIBNAME);
    const int table = lua_gettop(state);
    lua_pushcfunction(state, metered_insert);
    lua_setfield(state, table, "insert");
    lua_pushcfunction(state, metered_remove);
    lua_setfield(state, table, "remove");
    lua_pushcfunction(state, metered_unpack);
    lua_setfield(state, table, "unpack");
    lua_getfield(state, globals, "unpack"); // the global alias, where compatibility is built in
    if (!lua_isnil(state, -1)) {
        lua_pushcfunction(state, metered_unpack);
        lua_setfield(state, globals, "unpack");
    }
    lua_pop(state, 1);
    lua_getfield(state, table, "maxn");
    if (!lua_isnil(state, -1)) {
        lua_pushcfunction(state, metered_maxn);
        lua_setfield(state, table, "maxn");
    }
    lua_pop(state, 1);
    lua_pushcfunction(state, metered_concat);
    lua_setfield(state, table, "concat");
    wrap_field(state, table, "sort", metered_sort); // the library's sort, every comparison charged
    lua_pop(state, 1);

    lua_getfield(state, globals, LUA_STRLIBNAME);
    const int string = lua_gettop(state);
    wrap_field(state, string, "rep", guarded_rep);
    install_string_patterns(state, string);
    lua_pop(state, 1);

    lua_getfield(state, globals, LUA_COLIBNAME);
    lua_pushcfunction(state, metered_resume);
    lua_setfield(state, -2, "resume");
    lua_pushcfunction(state, metered_wrap);
    lua_setfield(state, -2, "wrap");
    lua_pop(state, 1);

    if (luaL_loadbufferx(state, xpcall_source, std::char_traits<char>::length(xpcall_source), "=sandbox", "t") !=
        LUA_OK)
        lua_error(state);
    lua_call(state, 0, 0);
}

} // namespace script_sandbox
