#pragma once
// The sandbox's inside, shared by the files of game/script: the state's memory cap, its budget
// and how a run's budget is enforced on the Lua side (the count hook, the cut-off), and the
// set-up of the libraries a script sees. Not for the program's code: it uses script.h.
//
// Nothing here may raise a Lua error outside a protected call: an unprotected error ends the
// process. The functions a script calls raise errors as Lua's own do: they hold no C++ object
// with a destructor while they can.

#include "game/script/budget.h"
#include "game/script/script.h"

#include <lua.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

struct script::sandbox {
    explicit sandbox(const std::function<long long()> *clock) : meter(clock) {}

    size_t used = 0;               // bytes the state holds
    size_t limit = 0;
    size_t string_cap = SIZE_MAX;  // largest string object, header included
    size_t buffer_cap = SIZE_MAX;  // largest buffer of the libraries (a userdata)
    size_t last_string = 0, last_buffer = 0, last_vector = 0; // sizes of the newest objects of each kind
    // Why the last allocation was refused, when not for the state's cap.
    enum class refusal { none, too_long, same_length, too_many_keys };
    refusal refused = refusal::none;
    size_t refused_length = 0; // of a string refused for its length's cap

    // Strings whose hash skips bytes (see script::same_length_bytes): their addresses, and
    // the bytes they hold per object size. `sampled_sizes` counts them by object size modulo
    // its length, so that a free looks an address up only where one may be.
    size_t string_header = 0;       // of a string object, its ending zero included
    size_t sampled_from = SIZE_MAX; // the smallest such string object; none before measuring
    std::unordered_set<const void *> sampled;
    std::unordered_map<size_t, size_t> sampled_bytes;
    std::array<uint32_t, 256> sampled_sizes{};
    // The size of a table's hash node, and the largest hash part (bytes) a table may have.
    size_t node_size = 0;
    size_t node_cap = SIZE_MAX;

    script_budget meter;
    bool open = false;             // opened by open_budget
    int depth = 0;                 // loads and calls running, nested ones included
    int skipped = 0;
    int output_lines = 0;
    lua_State *main = nullptr;
    // A native call under way since `native_started`: one that raised an error is charged at
    // the next look.
    bool native_running = false;
    long long native_started = 0;
};

namespace script_sandbox {

script::sandbox &limits_of(lua_State *state);

// The allocator of every state: holds it to its cap and charges what it allocates.
void *limited_alloc(void *ud, void *block, size_t old_size, size_t new_size);

// The count hook: charges each interval of instructions and gives the next interval.
void count_hook(lua_State *state, lua_Debug *);
// Makes `thread` look at the budget after the meter's interval from now.
void set_interval(lua_State *thread, const script::sandbox &limits);

// Ends the running code with the budget's error. From then on every instruction of this
// thread fails, so that a script catching the error (pcall in a loop) cannot go on either.
[[noreturn]] void cut_off(lua_State *state, script::sandbox &limits);
// Cuts off when the budget is spent.
void enforce(lua_State *state, script::sandbox &limits);

// Charges the time of a native call that ended with an error.
void settle_native(script::sandbox &limits);

// A native function of the program (upvalue 1), charged a call, its arguments' text and its
// measured time; the budget is looked at when it returns.
int metered_native(lua_State *state);

// The instructions the bytes of a text cost to read.
inline long long text_cost(size_t bytes) { return static_cast<long long>(bytes) / script::text_bytes_per_instruction; }
// Calls the C function in upvalue 1 of the running closure on the same stack.
int call_original(lua_State *state);

// Opens the libraries a script sees, each function's work charged (protected: it allocates).
int open_sandbox(lua_State *state);
// Replaces the libraries' functions by versions that charge their work (libraries.cpp).
void install_library_wrappers(lua_State *state, int globals);

} // namespace script_sandbox
