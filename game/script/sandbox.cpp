#include "game/script/sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace script_sandbox {

namespace {

constexpr size_t probe_length = 64; // a string this long is not interned: it shows its header
// An allocation this large looks at the time: one may take long where memory is slow to come by.
constexpr size_t large_allocation = size_t(64) << 10;

// Charges an allocation's bytes; when the budget is spent then, the main thread's next
// instruction looks (a coroutine looks at its next hook or when it returns): an allocation
// cannot raise the error itself.
void charge_allocation(script::sandbox &limits, size_t bytes)
{
    limits.meter.charge_done(1 + static_cast<long long>(bytes / script::bytes_per_instruction));
    if (limits.depth == 0 || !limits.main)
        return;
    if (bytes >= large_allocation)
        limits.meter.look();
    if (limits.meter.spent())
        lua_sethook(limits.main, count_hook, LUA_MASKCOUNT, 1);
}

} // namespace

script::sandbox &limits_of(lua_State *state)
{
    void *ud = nullptr;
    lua_getallocf(state, &ud);
    return *static_cast<script::sandbox *>(ud);
}

namespace {

void *refuse(script::sandbox &limits, script::sandbox::refusal why)
{
    limits.refused = why;
    // Lua answers a refusal with a full collection before it gives up: that is work.
    charge_allocation(limits, limits.used);
    return nullptr;
}

bool power_of_two(size_t n) { return n && (n & (n - 1)) == 0; }

// A string whose hash skips bytes: held, with the others of its length, to same_length_cap.
// The tables that keep track of it count in the state's memory.
void *new_sampled_string(script::sandbox &limits, size_t size)
{
    const size_t length = size - limits.string_header;
    size_t *held = limits.sampled_bytes.find(size);
    if ((held ? *held : 0) + length > script::same_length_cap(length)) {
        limits.refused_length = length;
        return refuse(limits, script::sandbox::refusal::same_length);
    }
    const size_t tables = limits.sampled.bytes() + limits.sampled_bytes.bytes();
    const bool room = size <= limits.limit - limits.used &&
                      limits.sampled.reserve_one(limits.limit - limits.used - size) &&
                      (held || limits.sampled_bytes.reserve_one(limits.limit - limits.used - size));
    // What the tables grew by counts whether or not the string fits.
    limits.used += limits.sampled.bytes() + limits.sampled_bytes.bytes() - tables;
    if (!room) {
        charge_allocation(limits, limits.used);
        return nullptr;
    }
    void *block = std::malloc(size);
    if (!block)
        return nullptr;
    limits.sampled.insert(reinterpret_cast<uintptr_t>(block));
    if (held)
        *held += length;
    else
        limits.sampled_bytes.insert(size) = length;
    ++limits.sampled_sizes[size % limits.sampled_sizes.size()];
    limits.used += size;
    charge_allocation(limits, size);
    return block;
}

// Forgets a block about to be freed if it is a sampled string.
void forget_sampled_string(script::sandbox &limits, void *block, size_t size)
{
    uint32_t &of_size = limits.sampled_sizes[size % limits.sampled_sizes.size()];
    const auto key = reinterpret_cast<uintptr_t>(block);
    if (of_size == 0 || !limits.sampled.find(key))
        return;
    limits.sampled.erase(key);
    --of_size;
    size_t *held = limits.sampled_bytes.find(size);
    if ((*held -= size - limits.string_header) == 0)
        limits.sampled_bytes.erase(size);
}

} // namespace

void *limited_alloc(void *ud, void *block, size_t old_size, size_t new_size)
{
    auto &limits = *static_cast<script::sandbox *>(ud);
    if (!block) {
        // Then `old_size` tells the kind of object: strings and the libraries' buffers are
        // held to their size, tables' hash parts to their nodes.
        if (old_size == LUA_TSTRING) {
            limits.last_string = new_size;
            if (new_size > limits.string_cap)
                return refuse(limits, script::sandbox::refusal::too_long);
            if (new_size >= limits.sampled_from)
                return new_sampled_string(limits, new_size);
        } else if (old_size == LUA_TUSERDATA) {
            limits.last_buffer = new_size;
            if (new_size > limits.buffer_cap)
                return refuse(limits, script::sandbox::refusal::too_long);
        } else if (old_size == LUA_TNIL) { // a vector: a hash part is a power of two of nodes
            limits.last_vector = new_size;
            if (new_size > limits.node_cap && new_size % limits.node_size == 0 &&
                power_of_two(new_size / limits.node_size))
                return refuse(limits, script::sandbox::refusal::too_many_keys);
        }
        old_size = 0;
    }
    if (new_size == 0) {
        if (old_size >= limits.sampled_from)
            forget_sampled_string(limits, block, old_size);
        std::free(block);
        limits.used -= old_size;
        return nullptr;
    }
    if (new_size > old_size && new_size - old_size > limits.limit - limits.used) {
        charge_allocation(limits, limits.used);
        return nullptr;
    }
    void *moved = std::realloc(block, new_size);
    if (!moved)
        return new_size <= old_size ? block : nullptr; // Lua relies on shrinking never failing
    limits.used = limits.used - old_size + new_size;
    if (new_size > old_size)
        charge_allocation(limits, new_size - old_size);
    return moved;
}

void set_interval(lua_State *thread, const script::sandbox &limits)
{
    lua_sethook(thread, count_hook, LUA_MASKCOUNT, limits.meter.interval());
}

void count_hook(lua_State *state, lua_Debug *)
{
    script::sandbox &limits = limits_of(state);
    settle_native(limits);
    if (limits.meter.spent())
        cut_off(state, limits);
    const int count = lua_gethookcount(state);
    int next = count;
    if (limits.meter.after_instructions(count, next) != script_budget::verdict::within)
        cut_off(state, limits);
    // Also: a thread left looking at every instruction by an earlier budget goes back to the
    // interval.
    if (count != next)
        lua_sethook(state, count_hook, LUA_MASKCOUNT, next);
}

[[noreturn]] void cut_off(lua_State *state, script::sandbox &limits)
{
    lua_sethook(state, count_hook, LUA_MASKCOUNT, 1);
    const script_budget::limits &l = limits.meter.limit();
    if (limits.meter.state() == script_budget::verdict::time)
        luaL_error(state, "script cut off: it ran longer than %d ms", static_cast<int>(l.time_ns / 1000000));
    char budget[32];
    std::snprintf(budget, sizeof budget, "%lld", l.instructions);
    luaL_error(state, "script cut off: it ran more than %s instructions", budget);
    std::abort(); // luaL_error does not return
}

void enforce(lua_State *state, script::sandbox &limits)
{
    if (limits.meter.spent())
        cut_off(state, limits);
}

int call_original(lua_State *state) { return lua_tocfunction(state, lua_upvalueindex(1))(state); }

int metered_native(lua_State *state)
{
    script::sandbox &limits = limits_of(state);
    const int count = lua_gettop(state);
    long long cost = script::native_cost + count;
    for (int i = 1; i <= count; ++i)
        if (lua_type(state, i) == LUA_TSTRING)
            cost += text_cost(lua_rawlen(state, i));
    script::charge(state, cost);
    // Run on the same frame, so that its errors name it; one that raises an error leaves its
    // start behind, for the next look to charge.
    settle_native(limits);
    limits.native_running = true;
    limits.native_started = limits.meter.work_now();
    const int results = call_original(state);
    // Its time since it started, or since a call of the script's it made returned (that call
    // was charged as the script's own): each piece of work is charged once.
    if (limits.native_running)
        settle_native(limits);
    else
        limits.meter.look();
    enforce(state, limits);
    return results;
}

void settle_native(script::sandbox &limits)
{
    if (limits.native_running) {
        limits.native_running = false;
        limits.meter.after_native(limits.meter.work_now() - limits.native_started);
    }
}

namespace {

// Learns the size of a string's and a buffer's header and of a table's hash node from one
// allocation of each, then holds strings to max_string bytes, buffers (which grow by doubling)
// to twice that, the strings whose hash skips bytes to same_length_cap a length, and a
// table's hash part to max_hashed_keys nodes.
void measure_headers(lua_State *state)
{
    script::sandbox &limits = limits_of(state);
    char probe[probe_length] = {};
    lua_pushlstring(state, probe, sizeof probe);
    lua_newuserdata(state, sizeof probe);
    constexpr int probe_nodes = 4;
    lua_createtable(state, 0, probe_nodes);
    const size_t string_header = limits.last_string - sizeof probe;
    const size_t buffer_header = limits.last_buffer - sizeof probe;
    limits.node_size = limits.last_vector / probe_nodes;
    lua_pop(state, 3);
    limits.string_cap = script::max_string + string_header;
    limits.buffer_cap = 2 * script::max_string + buffer_header;
    limits.string_header = string_header;
    limits.sampled_from = string_header + script::sampled_length;
    limits.node_cap = script::max_hashed_keys * limits.node_size;
}

} // namespace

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

    install_library_wrappers(state, globals);
    lua_pop(state, 1); // the globals
    return 0;
}

} // namespace script_sandbox
