// A script text loaded into the sandboxed state, with native functions that read their
// arguments and return lists, then its function "f" called with one argument of each kind.
// Runaway code is cut off by the instruction budget (kept small here, so that a loop costs a
// fraction of a second) and memory by the state's cap.

#include "fuzz/fuzz_support.h"
#include "game/script/script.h"

namespace {

int native_read(lua_State *state)
{
    const std::string text = script::get_string(state, 0);
    const zuk_math::vec3 v = script::get_vec3(state);
    script::push_vec3(state, v);
    script::push_float(state, static_cast<float>(text.size()));
    return 2;
}

int native_lists(lua_State *state)
{
    script::push_string_array(state, {"a", "", std::string("\0b", 2)});
    script::push_pair_array(state, {{"id", "name"}, {"", ""}}, "id", "name");
    return 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    script s;
    s.instruction_limit = 300'000;
    s.memory_limit = size_t(16) << 20;
    if (!s.load(fuzz::bytes_of(data, size)))
        return 0;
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
        s.call("f", {f, i, text});
        if (lua_gettop(s.state) != 0)
            fuzz::fail("a call left values on the stack");
    }
    return 0;
}
