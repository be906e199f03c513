// A script text loaded into the sandboxed state, with native functions that read their
// arguments and return lists, then its function "f" called with one argument of each kind:
// the load and both calls on one budget, as a frame of the game runs them, then "f" once more
// on a budget of its own. Runaway code is cut off by the budget (kept small here, so that a
// loop costs a fraction of a second) and memory by the state's cap. Traps when a budget's work
// went past it by more than the stated overshoot, when a call was made on a spent budget, and
// when the run held more heap than the state's cap and the natives' copies of one string.

#include "fuzz/fuzz_support.h"
#include "game/script/script.h"
#include "tests/support/alloc_meter.h"

namespace {

constexpr script::budget frame{300'000, 50'000'000};
constexpr size_t memory_limit = size_t(16) << 20;

// Both answer the way the program's natives do: their C++ copies are gone before an error
// (the state's memory may be full) can unwind.
int native_read(lua_State *state)
{
    size_t length = 0;
    zuk_math::vec3 v;
    {
        const std::string text = script::get_string(state, 0);
        length = text.size();
    }
    v = script::get_vec3(state);
    script::push_vec3(state, v);
    script::push_float(state, static_cast<float>(length));
    return 2;
}

int native_lists(lua_State *state)
{
    bool pushed = false;
    {
        const std::vector<std::string> strings{"a", "", std::string("\0b", 2)};
        const std::vector<std::pair<std::string, std::string>> pairs{{"id", "name"}, {"", ""}};
        pushed = script::push_protected(state, [&](lua_State *s) { script::push_string_array(s, strings); }) &&
                 script::push_protected(state, [&](lua_State *s) { script::push_pair_array(s, pairs, "id", "name"); });
    }
    return pushed ? 2 : lua_error(state);
}

void check_budget(const script &s, const script::budget &b)
{
    if (s.budget_used() > b.instructions + script::max_overshoot(memory_limit))
        fuzz::fail("a budget's work went past it by more than the overshoot");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const test_support::alloc_meter meter;
    {
        script s;
        s.memory_limit = memory_limit;
        s.open_budget(frame);
        const bool loaded = s.load(fuzz::bytes_of(data, size));
        if (loaded) {
            s.add_callback("native_read", native_read);
            s.add_callback("native_lists", native_lists);
            script::arg f, i, text;
            f.type = 'f';
            f.f = 1.5f;
            i.type = 'i';
            i.i = -3;
            text.type = 's';
            text.s = "text";
            for (int round = 0; round < 2; ++round) {
                const bool spent = s.budget_spent();
                const bool called = s.call("f", {f, i, text});
                if (spent && (called || !s.error.empty()))
                    fuzz::fail("a call ran on a spent budget");
                if (lua_gettop(s.state) != 0)
                    fuzz::fail("a call left values on the stack");
            }
        }
        check_budget(s, frame);
        s.close_budget();
        if (loaded) {
            s.open_budget(frame);
            s.call("f");
            check_budget(s, frame);
            if (lua_gettop(s.state) != 0)
                fuzz::fail("a call left values on the stack");
            s.close_budget();
        }
    }
    // The state's memory is outside the meter's count or within the cap; a native's copy of a
    // string is at most the longest string.
    if (meter.peak() > memory_limit + 4 * script::max_string + (uint64_t(1) << 20))
        fuzz::fail("the run held more memory than the state's cap allows");
    return 0;
}
