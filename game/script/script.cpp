#include "game/script/script.h"

#include "game/script/string_patterns.h"

#include "engine/log/log.h"
#include "platform/clock.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Nothing here may raise a Lua error outside a protected call: an unprotected error ends the
// process. So every step that can run script code (a metamethod of the globals table) or
// allocate goes through run_protected, and the error text is read without converting it in
// place (which would allocate). The library functions below raise errors as Lua's own do:
// they hold no C++ object with a destructor while they can.

struct script::sandbox {
    size_t used = 0;        // bytes the state holds
    size_t limit = 0;
    size_t string_cap = SIZE_MAX; // largest string object, header included
    size_t buffer_cap = SIZE_MAX; // largest buffer of the libraries (a userdata)

    long long left = 0;     // instructions left to the budget
    long long budget = 0;
    // Time: the time script code took so far (on the wall clock, or the injected one), when
    // its clock last started, where the next look at the processor time is due, and the
    // thread's processor time when the budget opened. The clock runs while Lua code and the
    // libraries run, not while a native function of the program does its own work.
    long long time_limit = 0;
    long long time_in_runs = 0, run_started = 0, time_to_look = 0, cpu_at_open = 0;
    bool clock_running = false;
    // The look before the last: the time script code had taken then. After an interval of
    // instructions that took long, the budget is looked at after every instruction (`fine`)
    // until `cheap_looks` in a row find them cheap again.
    long long time_at_look = 0;
    bool fine = false;
    int cheap_looks = 0;
    const std::function<long long()> *clock = nullptr;
    bool open = false;      // opened by open_budget
    bool spent = false;
    bool out_of_time = false;
    bool oversize = false;  // an allocation was refused for its size, not for the cap
    int depth = 0;          // loads and calls running, nested ones included
    int skipped = 0;
    int output_lines = 0;
    size_t last_string = 0, last_buffer = 0; // sizes of the newest objects of each kind
    lua_State *main = nullptr;
};

namespace {

constexpr size_t max_arguments = 10000; // far more than any caller passes, well inside Lua's stack
constexpr size_t probe_length = 64;     // a string this long is not interned: it shows its header
// Work that costs more than its bytes: compiling a chunk, one character of a date format, an
// element a table function moves or joins, and an allocation past which the clock is read.
constexpr long long compile_cost_per_byte = 1;
constexpr long long date_cost_per_byte = 64;
constexpr long long move_cost = 4;
constexpr long long join_cost = 8;
constexpr size_t large_allocation = size_t(64) << 10;

script::sandbox *limits_of(lua_State *state)
{
    void *ud = nullptr;
    lua_getallocf(state, &ud);
    return static_cast<script::sandbox *>(ud);
}

void count_hook(lua_State *state, lua_Debug *);
bool out_of_time(script::sandbox &limits);

// Charges an allocation's bytes; when that spends the budget, or a large one finds the time
// spent, the next instruction of the main thread looks (a coroutine looks at its next regular
// check): an allocation cannot raise the error itself.
void charge_allocation(script::sandbox *limits, size_t bytes)
{
    const bool had_some = limits->left >= 0;
    limits->left -= 1 + static_cast<long long>(bytes / script::bytes_per_instruction);
    if (limits->depth == 0 || !limits->main)
        return;
    const bool late = bytes >= large_allocation && out_of_time(*limits);
    if (late)
        limits->out_of_time = true;
    if (late || (had_some && limits->left < 0))
        lua_sethook(limits->main, count_hook, LUA_MASKCOUNT, 1);
}

void *limited_alloc(void *ud, void *block, size_t old_size, size_t new_size)
{
    auto *limits = static_cast<script::sandbox *>(ud);
    if (!block) {
        // Then `old_size` tells the kind of object: strings and the libraries' buffers are
        // held to their size.
        if (old_size == LUA_TSTRING)
            limits->last_string = new_size;
        else if (old_size == LUA_TUSERDATA)
            limits->last_buffer = new_size;
        if ((old_size == LUA_TSTRING && new_size > limits->string_cap) ||
            (old_size == LUA_TUSERDATA && new_size > limits->buffer_cap)) {
            limits->oversize = true;
            // Lua answers a refusal with a full collection before it gives up: that is work.
            charge_allocation(limits, limits->used);
            return nullptr;
        }
        old_size = 0;
    }
    if (new_size == 0) {
        std::free(block);
        limits->used -= old_size;
        return nullptr;
    }
    if (new_size > old_size && new_size - old_size > limits->limit - limits->used) {
        charge_allocation(limits, limits->used);
        return nullptr;
    }
    void *moved = std::realloc(block, new_size);
    if (!moved)
        return new_size <= old_size ? block : nullptr; // Lua relies on shrinking never failing
    limits->used = limits->used - old_size + new_size;
    if (new_size > old_size)
        charge_allocation(limits, new_size - old_size);
    return moved;
}

bool injected(const script::sandbox &limits) { return limits.clock && *limits.clock; }

// The wall clock, or the injected one.
long long clock_now(const script::sandbox &limits)
{
    return injected(limits) ? (*limits.clock)() : platform::hires_counter();
}

// The budget's time ran out: its runs took longer than its time on the clock. The wall clock
// also counts time the thread waited for the processor, so before the budget ends for it the
// thread's processor time, dearer to read, must agree (it holds the program's own work between
// the runs too, so it agrees whenever the runs really took that long).
void start_clock(script::sandbox &limits)
{
    if (!limits.clock_running) {
        limits.clock_running = true;
        limits.run_started = clock_now(limits);
    }
}

void stop_clock(script::sandbox &limits)
{
    if (limits.clock_running) {
        limits.clock_running = false;
        limits.time_in_runs += clock_now(limits) - limits.run_started;
    }
}

// The time script code took so far in this budget.
long long script_time(const script::sandbox &limits)
{
    return limits.time_in_runs + (limits.clock_running ? clock_now(limits) - limits.run_started : 0);
}

bool past_time(script::sandbox &limits, long long used);

bool out_of_time(script::sandbox &limits)
{
    if (limits.time_limit <= 0)
        return false;
    if (limits.out_of_time)
        return true;
    return past_time(limits, script_time(limits));
}

bool past_time(script::sandbox &limits, long long used)
{
    if (used <= limits.time_to_look)
        return false;
    if (injected(limits))
        return true;
    const long long processor = platform::thread_cpu_ns() - limits.cpu_at_open;
    if (processor > limits.time_limit)
        return true;
    // The thread waited: the runs cannot have taken the rest of the time before this.
    limits.time_to_look = used + (limits.time_limit - processor);
    return false;
}

// Ends the running code with the budget error. From now on every instruction of this thread
// fails, so that a script catching the error (pcall in a loop) cannot go on either.
[[noreturn]] void cut_off(lua_State *state, script::sandbox &limits)
{
    limits.spent = true;
    lua_sethook(state, count_hook, LUA_MASKCOUNT, 1);
    if (limits.out_of_time)
        luaL_error(state, "script cut off: it ran longer than %d ms", static_cast<int>(limits.time_limit / 1000000));
    char budget[32];
    std::snprintf(budget, sizeof budget, "%lld", limits.budget);
    luaL_error(state, "script cut off: it ran more than %s instructions", budget);
    std::abort(); // luaL_error does not return
}

// Some single instructions cost milliseconds (a comparison of two long strings made of zero
// bytes compares them a piece between zeros at a time), so an interval of them could run far
// past the budget's time before the next look. An interval slower than this per instruction
// (a thousand times an ordinary one) makes the looks come after every instruction, and that
// many cheap looks in a row make them come at the interval again.
constexpr long long slow_instruction_ns = 10'000;
constexpr int cheap_looks_to_relax = 1000;

// The interval to the next look, from what the one just ended took.
int next_interval(script::sandbox &limits, int count, long long used)
{
    const long long took = used - limits.time_at_look;
    limits.time_at_look = used;
    if (took > count * slow_instruction_ns) {
        limits.fine = true;
        limits.cheap_looks = 0;
    } else if (limits.fine && ++limits.cheap_looks >= cheap_looks_to_relax) {
        limits.fine = false;
    }
    return limits.fine ? 1 : script::check_interval;
}

void count_hook(lua_State *state, lua_Debug *)
{
    script::sandbox &limits = *limits_of(state);
    const int count = lua_gethookcount(state);
    start_clock(limits); // script code runs, also after a native function that raised an error
    if (limits.spent)
        cut_off(state, limits);
    limits.left -= count;
    if (limits.left < 0)
        cut_off(state, limits);
    int next = script::check_interval;
    if (limits.time_limit > 0) {
        const long long used = script_time(limits);
        if (limits.out_of_time || past_time(limits, used)) {
            limits.out_of_time = true;
            cut_off(state, limits);
        }
        next = next_interval(limits, count, used);
    }
    // Also: a thread left looking at every instruction by an earlier budget goes back to the
    // interval.
    if (count != next)
        lua_sethook(state, count_hook, LUA_MASKCOUNT, next);
}

long long text_cost(size_t bytes) { return static_cast<long long>(bytes) / script::text_bytes_per_instruction; }

// Calls the C function in upvalue 1 of the running closure on the same stack.
int call_original(lua_State *state) { return lua_tocfunction(state, lua_upvalueindex(1))(state); }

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
        cost += static_cast<long long>(limits_of(state)->used / script::bytes_per_instruction);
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

// Learns the size of a string's and a buffer's header from one allocation of each, then holds
// strings to max_string bytes and buffers (which grow by doubling) to twice that.
void measure_headers(lua_State *state)
{
    script::sandbox &limits = *limits_of(state);
    char probe[probe_length] = {};
    lua_pushlstring(state, probe, sizeof probe);
    lua_newuserdata(state, sizeof probe);
    const size_t string_header = limits.last_string - sizeof probe;
    const size_t buffer_header = limits.last_buffer - sizeof probe;
    lua_pop(state, 2);
    limits.string_cap = script::max_string + string_header;
    limits.buffer_cap = 2 * script::max_string + buffer_header;
}

int open_sandbox(lua_State *state)
{
    measure_headers(state);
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

    if (luaL_loadbufferx(state, xpcall_source, std::char_traits<char>::length(xpcall_source), "=sandbox", "t") !=
        LUA_OK)
        return lua_error(state);
    lua_call(state, 0, 0);
    lua_pop(state, 1); // the globals
    return 0;
}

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
    if (luaL_loadbufferx(state, text.data(), text.size(), name, "t") != LUA_OK)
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

// A native function of the program: charged a call and its arguments' text, then run with the
// budget's clock stopped: its work is the program's (the start of a game, say), charged as it
// chooses. Script code it calls starts the clock again.
int metered_native(lua_State *state)
{
    const int count = lua_gettop(state);
    long long cost = script::native_cost + count;
    for (int i = 1; i <= count; ++i)
        if (lua_type(state, i) == LUA_TSTRING)
            cost += text_cost(lua_rawlen(state, i));
    script::charge(state, cost);
    stop_clock(*limits_of(state));
    return call_original(state);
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

script::script() : limits(std::make_unique<sandbox>()) { limits->clock = &work_clock; }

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
    limits->budget = b.instructions;
    limits->left = b.instructions;
    limits->time_limit = b.time_ns;
    limits->time_in_runs = 0;
    limits->time_to_look = b.time_ns;
    limits->time_at_look = 0;
    limits->run_started = clock_now(*limits);
    limits->clock_running = limits->depth > 0;
    if (!work_clock && b.time_ns > 0)
        limits->cpu_at_open = platform::thread_cpu_ns();
    limits->spent = false;
    limits->out_of_time = false;
    limits->oversize = false;
    limits->skipped = 0;
    limits->output_lines = 0;
    // A state found running dear instructions is looked at closely from the start of the next
    // budget too.
    if (state)
        lua_sethook(state, count_hook, LUA_MASKCOUNT, limits->fine ? 1 : check_interval);
}

void script::open_budget(const budget &b)
{
    limits->open = true;
    reset_budget(b);
}

void script::close_budget() { limits->open = false; }

bool script::budget_open() const { return limits->open; }

bool script::budget_spent() const { return limits->spent; }

long long script::budget_used() const { return limits->budget - limits->left; }

int script::skipped_calls() const { return limits->skipped; }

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
    if (!limits->spent)
        return true;
    ++limits->skipped;
    return false;
}

void script::enter_run()
{
    if (limits->depth++ == 0)
        limits->oversize = false;
    start_clock(*limits);
}

void script::leave_run()
{
    // Back in the program, or in the native function that made a call from inside a run.
    --limits->depth;
    stop_clock(*limits);
}

bool script::run_protected(lua_CFunction function, void *context)
{
    if (!start_run())
        return false;
    enter_run();
    // A light C function and a light userdata: neither allocates, so neither can fail here.
    lua_pushcfunction(state, function);
    lua_pushlightuserdata(state, context);
    const bool done = lua_pcall(state, 1, 0, 0) == LUA_OK;
    leave_run();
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
    limits->string_cap = SIZE_MAX;
    limits->buffer_cap = SIZE_MAX;
    limits->fine = false;
    limits->cheap_looks = 0;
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
    if (limits->oversize && error == "not enough memory")
        error += " (a string longer than " + std::to_string(max_string) + " bytes)";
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
    sandbox &limits = *limits_of(state);
    if (limits.spent || steps > limits.left) {
        // The work is not done: the budget is left just past its end.
        limits.left = std::min(limits.left, -1LL);
        cut_off(state, limits);
    }
    limits.left -= steps;
    // Before each piece of native work, not only every interval of instructions: one may take
    // long where memory is slow to come by.
    if (out_of_time(limits)) {
        limits.out_of_time = true;
        cut_off(state, limits);
    }
}

bool script::allow_output(lua_State *state)
{
    if (!state)
        return false;
    sandbox &limits = *limits_of(state);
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
