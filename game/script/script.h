#pragma once
// One Lua 5.2 state running a script text (a mission's script.lua, menu.lua): native functions
// registered as globals, global script functions called by name, the last error kept as text.
// Game thread only.
//
// Scripts are third-party code, so the state is a sandbox: the base library without dofile
// and loadfile, with load taking text chunks only; coroutine, string, table, math, bit32; of
// os only time, clock, date and difftime. No io, package or debug. print writes to the log.
//
// Work is counted against a budget (game/script/budget.h), in instructions: each Lua
// instruction counts one; a library or native function charges what it does in proportion to
// the bytes and elements it touches (its arguments, the strings it compares, the elements it
// moves, the text it compiles); every allocation of the state charges its bytes; a native
// function of the program is charged its measured time at the budget's rate. A budget also
// holds a ceiling on the time its runs take, native functions included (the thread's waits
// for the processor aside), for work no count sees: a comparison of two long strings is one
// instruction. The owner opens one budget for all the loads and calls that belong together (a
// mission's frame, its start, a menu event); without one, each outermost load or call has a
// budget of its own. Past the budget the running code is cut off with an error and later
// calls are skipped until the next budget opens; a run that ends past it leaves it spent. The
// state's memory is capped at `memory_limit` bytes, and no string may be longer than
// `max_string` bytes (an allocation past either is a Lua memory error).
//
// What a budget's runs take past its time is its dearest instruction (or, once in a while,
// one interval of them: see budget.h). A library function charges and looks at the time
// between its pieces of work (string.gsub's replacements included), so it is not one
// instruction here; a comparison is held by `max_string`, about 1.5 ms for the dearest (two
// strings of zero bytes, in a release build). A table lookup follows up to 100 tables (an
// __index or __newindex chain, or a table that is its own) and walks one chain in each: that
// chain holds at most max_hashed_keys keys, and its strings of the key's length L (the only
// ones compared byte by byte) at most same_length_cap(L) bytes. So one lookup compares at most
// 100 x (1,024 keys + 512 KiB) and one resize puts back at most 1,024 keys, each through at
// most 1,023 keys and 32 MiB of string bytes in all: below 1 ms for the dearest shapes in a
// release build (1.5 ms for a resize of 1,024 numbers that share a chain). What stays
// proportional to `memory_limit` is what one instruction may allocate and what Lua's full
// collection after a refusal visits: both charged by their bytes, so a frame that does either
// at scale ends spent.

#include "game/script/budget.h"

#include "engine/math/vec3.h"

#include <lua.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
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

    // Work allowed to the loads and calls of one budget.
    struct budget {
        long long instructions = 0;
        long long time_ns = 0; // of the runs; 0: no ceiling
    };

    script();
    ~script();
    script(const script &) = delete;
    script &operator=(const script &) = delete;

    // Closes any previous state, then compiles `text` as one chunk in a new state and runs it.
    // On failure `error` holds the message and no state is left.
    bool load(const std::string &text);
    // Makes `function` the global `name` of the state; nothing without a state. Each time it
    // runs, the function is charged a call's cost and its arguments' bytes before, and its
    // measured time at the budget's rate after, when the budget is looked at (its own
    // script::charge calls come on top): every registered function is, without doing anything.
    void add_callback(const char *name, lua_CFunction function);
    // Calls the global function `name` with `args` and no results. False, with `error` set,
    // when the global is not a function or the call fails; false with an empty `error`
    // without a state, with an empty name, or when the open budget is spent (a skipped call).
    bool call(const char *name, const std::vector<arg> &args = {});
    // `error` := the value at the top of the stack as text, which is then popped.
    void pop_error();

    // Opens a budget that every load, registration and call shares until close_budget.
    void open_budget(const budget &b);
    void close_budget();
    bool budget_open() const;
    // The budget ran out: it cut a run off, and loads, registrations and calls are skipped.
    bool budget_spent() const;
    // Instructions charged to the budget so far, and the calls it skipped.
    long long budget_used() const;
    int skipped_calls() const;
    // The budget's meter: its verdict, its close watch.
    const script_budget &meter() const;

    // Opens a budget for its lifetime unless one is open already, which it then shares.
    class budget_scope {
    public:
        budget_scope(script &s, const budget &b);
        ~budget_scope();
        budget_scope(const budget_scope &) = delete;
        budget_scope &operator=(const budget_scope &) = delete;
        bool opened() const { return opened_here; }

    private:
        script &owner;
        bool opened_here;
    };

    // For native functions, given the state they are called with:
    // The text of argument index + 1; a number gives its text, another type raises the
    // standard argument error. Empty for a null state.
    static std::string get_string(lua_State *state, int index);
    // Fields "x", "y", "z" of argument 2 when it is a table (a field that is not a number
    // within float range gives 0); (0, 0, 0) otherwise.
    static zuk_math::vec3 get_vec3(lua_State *state);
    // Charges `steps` instructions of work that the instruction count cannot see (native
    // loops) to the running budget; raises the budget error, before the work, when they do not
    // fit or the budget's time is spent. So it is called before the caller holds any C++
    // object.
    static void charge(lua_State *state, long long steps);
    // Whether one more line of output that a script causes (print, a complaint about its
    // arguments, the error of a call) may go out: a budget lets out `max_output_lines` lines; the log says once
    // when it drops the rest.
    static bool allow_output(lua_State *state);
    static void push_float(lua_State *state, float value);
    // A new table {x =, y =, z =}.
    static void push_vec3(lua_State *state, const zuk_math::vec3 &value);
    // A new table with the strings at 1, 2, ...; returns their count.
    static int push_string_array(lua_State *state, const std::vector<std::string> &strings);
    // A new table of tables {first_key = pair.first, second_key = pair.second} at 1, 2, ...
    static void push_pair_array(lua_State *state, const std::vector<std::pair<std::string, std::string>> &pairs,
                                const char *first_key, const char *second_key);
    // Runs `push`, which pushes one value, so that an error while it allocates (the state's
    // memory is full) unwinds none of the caller's C++ frames: true with the value on the
    // stack; false with the error value there instead, which the caller raises with
    // lua_error once its C++ objects are gone. Takes two of the stack slots a native function
    // is given.
    template <class F> static bool push_protected(lua_State *state, F &&push);

    lua_State *state = nullptr; // none before a successful load and after a failed one
    std::string error;          // the last error, cut at max_output_bytes; empty after a successful operation

    budget standalone{10'000'000, 250'000'000}; // of each outermost load or call outside a budget
    size_t memory_limit = size_t(64) << 20;     // for the whole state
    // Where the runs' time is read, in nanoseconds; empty: the wall clock, with the thread's
    // processor time to confirm before a budget ends for time. Tests inject a clock.
    std::function<long long()> work_clock;

    static constexpr size_t max_string = size_t(256) << 10;
    // Lua hashes a string from about 32 of its bytes, evenly spaced: from `sampled_length`
    // bytes on it skips some, so strings of one length that differ only in skipped bytes meet
    // in one chain of every table (and of the state's string table) whatever the seed, and a
    // lookup compares them in full. A table resize puts its keys back one by one, each
    // compared with those already back in its chain: n such strings of length L cost n²L/2
    // bytes compared. So the live strings of any one length L from `sampled_length` on hold at
    // most same_length_cap(L) bytes: a longest string and a copy of it, and no more than keeps
    // n²L within `resize_bytes` (1,448 strings of 32 bytes, 256 of 1 KiB, 8 of 64 KiB).
    static constexpr size_t sampled_length = 32;
    static constexpr size_t same_length_bytes = 2 * max_string;
    static constexpr size_t resize_bytes = size_t(64) << 20;
    static size_t same_length_cap(size_t length);
    // Keys a table's hash part may hold (integer keys in its array part aside). Numbers hash
    // without a seed, so a script can make every key of a table meet in one chain, which a
    // lookup walks and a resize walks once per key (n²/2 steps).
    static constexpr size_t max_hashed_keys = 1024;
    // Values one library call may return or move at once (unpack, string.byte).
    static constexpr int max_results = 8192;
    // Lines of output a budget lets out, each cut at max_output_bytes.
    static constexpr int max_output_lines = 64;
    static constexpr size_t max_output_bytes = 4096;
    // Instructions between two looks at the budget (one while they are found to take long: a
    // comparison of long strings can take milliseconds), and what one call of a script
    // function or of a native function costs beside what it does.
    static constexpr int check_interval = script_budget::check_interval;
    static constexpr long long call_cost = 100;
    static constexpr long long native_cost = 10;
    // Bytes of memory allocated, and of text a function reads, per instruction charged.
    static constexpr long long bytes_per_instruction = 16;
    static constexpr long long text_bytes_per_instruction = 4;
    // How far the work charged may pass a budget before the run is cut off: one interval of
    // instructions, and what one instruction allocated (charged once it is done) or was
    // refused (Lua then collects the whole state once more), within `memory_limit`; beside
    // that, the measured time of the native call that ran it out.
    static constexpr long long max_overshoot(size_t memory_limit)
    {
        return check_interval + 2 * static_cast<long long>(memory_limit / bytes_per_instruction);
    }

    struct sandbox;

    // Drops the state, if any; calls then do nothing.
    void close();

private:
    // The budget of a load or call about to run: opens the standalone one when none is open
    // and nothing runs. False when the budget is spent (the run is skipped).
    bool start_run();
    // Around a run: the outermost one's time is counted.
    void enter_run();
    void leave_run();
    // Runs `function` (which receives `context` as a light userdata) in protected mode;
    // on an error `error` takes the message. The stack is left as it was.
    bool run_protected(lua_CFunction function, void *context);
    void reset_budget(const budget &b);

    static bool run_push(lua_State *state, lua_CFunction push, void *context);

    std::unique_ptr<sandbox> limits;
};

template <class F> bool script::push_protected(lua_State *state, F &&push)
{
    struct trampoline {
        static int run(lua_State *s)
        {
            auto *f = static_cast<std::remove_reference_t<F> *>(lua_touserdata(s, 1));
            lua_pop(s, 1);
            (*f)(s);
            return 1;
        }
    };
    return run_push(state, trampoline::run, const_cast<void *>(static_cast<const void *>(&push)));
}
