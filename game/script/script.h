#pragma once
// One Lua 5.2 state running a script text (a mission's script.lua, menu.lua): native functions
// registered as globals, global script functions called by name, the last error kept as text.
// Game thread only.
//
// Scripts are third-party code, so the state is a sandbox: the base library without dofile
// and loadfile, with load taking text chunks only; coroutine, string, table, math, bit32; of
// os only time, clock, date and difftime. No io, package or debug. A load or call that runs
// more than `instruction_limit` Lua instructions is cut off with an error (the string library's
// pattern matching counts its steps against the same budget), and the state's memory is capped
// at `memory_limit` bytes (an allocation past it is a Lua memory error).

#include "engine/math/vec3.h"

#include <lua.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class script {
public:
    // One argument of a call; only the member named by `type` is used.
    struct arg {
        char type = 'i'; // 'f' float, 'i' integer, 's' string
        int i = 0;
        float f = 0;
        std::string s;
    };

    script();
    ~script();
    script(const script &) = delete;
    script &operator=(const script &) = delete;

    // Closes any previous state, then compiles `text` as one chunk in a new state and runs it.
    // On failure `error` holds the message and no state is left.
    bool load(const std::string &text);
    // Makes `function` the global `name` of the state; nothing without a state.
    void add_callback(const char *name, lua_CFunction function);
    // Calls the global function `name` with `args` and no results. False, with `error` set,
    // when the global is not a function or the call fails; false with an empty `error`
    // without a state or with an empty name.
    bool call(const char *name, const std::vector<arg> &args = {});
    // `error` := the value at the top of the stack as text, which is then popped.
    void pop_error();

    // For native functions, given the state they are called with:
    // The text of argument index + 1; a number gives its text, another type raises the
    // standard argument error. Empty for a null state.
    static std::string get_string(lua_State *state, int index);
    // Fields "x", "y", "z" of argument 2 when it is a table (a field that is not a number
    // within float range gives 0); (0, 0, 0) otherwise.
    static zuk_math::vec3 get_vec3(lua_State *state);
    // Charges `steps` units of work that the instruction hook cannot see (native loops) to the
    // running load or call's instruction budget; raises the budget error once it is spent.
    static void charge(lua_State *state, long long steps);
    static void push_float(lua_State *state, float value);
    // A new table {x =, y =, z =}.
    static void push_vec3(lua_State *state, const zuk_math::vec3 &value);
    // A new table with the strings at 1, 2, ...; returns their count.
    static int push_string_array(lua_State *state, const std::vector<std::string> &strings);
    // A new table of tables {first_key = pair.first, second_key = pair.second} at 1, 2, ...
    static void push_pair_array(lua_State *state, const std::vector<std::pair<std::string, std::string>> &pairs,
                                const char *first_key, const char *second_key);

    lua_State *state = nullptr; // none before a successful load and after a failed one
    std::string error;          // the last error; empty after a successful operation

    long long instruction_limit = 100'000'000; // per load or call
    size_t memory_limit = size_t(64) << 20;    // for the whole state

    struct sandbox;

    // Drops the state, if any; calls then do nothing.
    void close();

private:
    // A fresh instruction budget for one load or call.
    void start_budget();
    // Runs `function` (which receives `context` as a light userdata) in protected mode;
    // on an error `error` takes the message. The stack is left as it was.
    bool run_protected(lua_CFunction function, void *context);

    std::unique_ptr<sandbox> limits;
};
