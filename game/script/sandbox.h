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
#include <cstdlib>
#include <functional>

namespace script_sandbox {

// An open-addressing table of nonzero keys in the C heap, like the state's own objects: the
// sandbox counts its bytes in the state's memory.
template <class V> class flat_table {
public:
    flat_table() = default;
    flat_table(const flat_table &) = delete;
    flat_table &operator=(const flat_table &) = delete;
    ~flat_table() { std::free(slots); }

    size_t bytes() const { return capacity * sizeof(slot); }
    V *find(uintptr_t key) const
    {
        if (count == 0)
            return nullptr;
        for (size_t i = home(key);; i = (i + 1) & (capacity - 1)) {
            if (slots[i].key == key)
                return &slots[i].value;
            if (slots[i].key == 0)
                return nullptr;
        }
    }
    // Makes room for one more key; the bytes it takes more are at most `room`. False when
    // they are not to be had.
    bool reserve_one(size_t room)
    {
        if (2 * (count + 1) <= capacity)
            return true;
        const size_t grown = capacity ? 2 * capacity : 16;
        if ((grown - capacity) * sizeof(slot) > room)
            return false;
        auto *fresh = static_cast<slot *>(std::calloc(grown, sizeof(slot)));
        if (!fresh)
            return false;
        slot *old = slots;
        const size_t old_capacity = capacity;
        slots = fresh;
        capacity = grown;
        for (size_t i = 0; i < old_capacity; ++i)
            if (old[i].key)
                slots[free_slot(old[i].key)] = old[i];
        std::free(old);
        return true;
    }
    // A key not in the table, after reserve_one.
    V &insert(uintptr_t key)
    {
        slot &s = slots[free_slot(key)];
        s = {key, V{}};
        ++count;
        return s.value;
    }
    // Takes the key out, shifting back the keys that probed past it.
    void erase(uintptr_t key)
    {
        size_t i = home(key);
        while (slots[i].key != key)
            i = (i + 1) & (capacity - 1);
        for (size_t j = (i + 1) & (capacity - 1); slots[j].key; j = (j + 1) & (capacity - 1)) {
            const size_t k = home(slots[j].key);
            // The key at j may move to i when its home is not cyclically within (i, j].
            if (i <= j ? (k <= i || k > j) : (k <= i && k > j)) {
                slots[i] = slots[j];
                i = j;
            }
        }
        slots[i].key = 0;
        --count;
    }
    void clear()
    {
        std::free(slots);
        slots = nullptr;
        capacity = count = 0;
    }

private:
    struct slot {
        uintptr_t key;
        V value;
    };
    size_t home(uintptr_t key) const
    {
        uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & (capacity - 1);
    }
    size_t free_slot(uintptr_t key) const
    {
        size_t i = home(key);
        while (slots[i].key)
            i = (i + 1) & (capacity - 1);
        return i;
    }
    slot *slots = nullptr;
    size_t capacity = 0, count = 0;
};

} // namespace script_sandbox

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

    // Strings whose hash skips bytes (see script::same_length_cap): their addresses, and the
    // bytes they hold per object size. `sampled_sizes` counts them by object size modulo its
    // length, so that a free looks an address up only where one may be.
    size_t string_header = 0;       // of a string object, its ending zero included
    size_t sampled_from = SIZE_MAX; // the smallest such string object; none before measuring
    script_sandbox::flat_table<char> sampled;
    script_sandbox::flat_table<size_t> sampled_bytes;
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
