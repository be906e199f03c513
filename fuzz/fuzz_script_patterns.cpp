// The sandbox's find, match, gmatch and gsub against Lua's own, on the same subject, pattern
// and replacement: byte 0 picks the operation, byte 1 (signed) is the start position or the
// replacement limit, and the rest is the subject, the pattern and the replacement text, cut at
// each byte 0xff. Whatever our matcher finishes within its small budget, the original (the same
// algorithm, unbudgeted) finishes too, so it runs then and both results must be equal; a
// pattern cut off by the budget is only checked to leave the state usable.

#include "fuzz/fuzz_support.h"
#include "game/script/script.h"
#include "tests/support/lua_describe.h"

#include <cstdio>
#include <string>

namespace {

// run(operation, subject, pattern, replacement, number) sets the global "result" to a text
// that tells apart every outcome: success, each value with its type, or the error message.
const std::string harness = std::string(test_support::lua_describe) + R"(
local operations = {
  function(s, p, r, n) return string.find(s, p, n) end,
  function(s, p, r, n) return string.find(s, p, n, true) end,
  function(s, p, r, n) return string.match(s, p, n) end,
  function(s, p, r, n)
    local all = {}
    for a, b, c in string.gmatch(s, p) do all[#all + 1] = tostring(a) .. "/" .. tostring(b) .. "/" .. tostring(c) end
    return table.concat(all, ";")
  end,
  function(s, p, r, n) return string.gsub(s, p, r, n) end,
  function(s, p, r, n) return string.gsub(s, p, r) end,
  function(s, p, r, n)
    return string.gsub(s, p, function(...) local t = table.pack(...) return t.n > 1 and t[2] or nil end)
  end,
  function(s, p, r, n) return string.gsub(s, p, {a = r, [1] = "one", ["1"] = false}) end,
}
function run(operation, s, p, r, n)
  result = describe(pcall(operations[operation % #operations + 1], s, p, r, n))
end
)";

std::string result_of(lua_State *state)
{
    lua_getglobal(state, "result");
    size_t length = 0;
    const char *text = lua_tolstring(state, -1, &length);
    std::string value = text ? std::string(text, length) : "(no result)";
    lua_pop(state, 1);
    return value;
}

lua_State *make_original()
{
    lua_State *state = luaL_newstate();
    luaL_openlibs(state);
    if (luaL_dostring(state, harness.c_str()) != LUA_OK)
        fuzz::fail("the harness does not load into a plain state");
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (size < 2)
        return 0;
    static script sandboxed;
    static lua_State *original = make_original();
    if (!sandboxed.state) {
        sandboxed.standalone = {200'000, 0};
        sandboxed.memory_limit = size_t(16) << 20;
        if (!sandboxed.load(harness))
            fuzz::fail("the harness does not load into the sandbox");
    }
    const int operation = data[0];
    const int number = static_cast<int8_t>(data[1]);
    std::vector<std::string> parts = fuzz::split(data + 2, size - 2, "\xff");
    parts.resize(3);

    script::arg a_operation, a_number;
    a_operation.i = operation;
    a_number.i = number;
    std::vector<script::arg> args{a_operation, {}, {}, {}, a_number};
    for (int i = 0; i < 3; ++i) {
        args[i + 1].type = 's';
        args[i + 1].s = parts[i];
    }
    if (!sandboxed.call("run", args)) {
        // Only the budget may end the harness itself (its describe step runs after the cut).
        if (sandboxed.error.find("cut off") == std::string::npos &&
            sandboxed.error.find("not enough memory") == std::string::npos)
            fuzz::fail(("the harness failed: " + sandboxed.error).c_str());
        if (lua_gettop(sandboxed.state) != 0)
            fuzz::fail("a failed call left values on the stack");
        return 0;
    }
    if (lua_gettop(sandboxed.state) != 0)
        fuzz::fail("a call left values on the stack");
    const std::string ours = result_of(sandboxed.state);
    if (ours.find("cut off") != std::string::npos || ours.find("not enough memory") != std::string::npos)
        return 0;

    lua_getglobal(original, "run");
    lua_pushinteger(original, operation);
    for (const std::string &part : parts)
        lua_pushlstring(original, part.data(), part.size());
    lua_pushinteger(original, number);
    if (lua_pcall(original, 5, 0, 0) != LUA_OK)
        fuzz::fail("the harness failed in the plain state");
    const std::string theirs = result_of(original);
    if (ours != theirs) {
        std::fprintf(stderr, "sandbox:  %s\noriginal: %s\n", ours.c_str(), theirs.c_str());
        fuzz::fail("the sandbox's result differs from the standard library's");
    }
    return 0;
}
