/*
 * Runs small Lua scripts through the wrapper and checks what comes back: typed arguments, native
 * callbacks, error text, sandbox limits and the depth of the Lua stack. A test with a script loads
 * it first, which makes a fresh Lua state, then registers natives, then calls globals by name and
 * looks at the return value, `error` and `lua_gettop`. The natives are plain functions without
 * user data, so they share file-level variables with the tests. Several scripts check themselves
 * with Lua's `assert`, so a failed check arrives as a failed load or call with its message.
 */
#include "game/script/script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the native functions below saw, for the test to check.
struct seen_by_natives {
    std::vector<std::string> strings;
    std::vector<zuk_math::vec3> vectors;
};
// Each native call appends to it, so a test that compares the contents must reset it just before
// the call it looks at.
seen_by_natives seen;

// native_strings(a, b, ...): every argument through get_string.
int native_strings(lua_State *state)
{
    // `get_string` counts arguments from 0, while Lua's own stack counts from 1, so index 0 is the
    // first argument and the loop stops before `lua_gettop`.
    for (int i = 0; i < lua_gettop(state); ++i)
        seen.strings.push_back(script::get_string(state, i));
    return 0;
}

// native_vec3(anything, v): get_vec3, then returns the vector back as a table.
int native_vec3(lua_State *state)
{
    // The index is left to its default, which means the second argument; scripts pass a filler
    // such as nil as the first.
    const zuk_math::vec3 v = script::get_vec3(state);
    seen.vectors.push_back(v);
    script::push_vec3(state, v);
    return 1;
}

// native_lists(): a list of strings, a list of pairs and a number.
int native_lists(lua_State *state)
{
    // The explicit length keeps the zero byte and the "c" after it; from a bare literal the string
    // would end at "b". EXPECT is used because ASSERT returns without a value, which does not
    // compile in a function returning int.
    EXPECT_EQ(script::push_string_array(state, {"alpha", std::string("b\0c", 3), ""}), 3);
    script::push_pair_array(state, {{"id1", "Name one"}, {"id2", "Name two"}}, "id", "name");
    script::push_float(state, 0.5f);
    return 3;
}

// A script with a small budget, so that runaway code ends quickly.
struct small_script : script {
    // Set in the constructor so that it holds before the first `load`: a chunk's top-level code
    // runs under the budget too.
    small_script() { standalone = {2'000'000, 0}; }
};

} // namespace

TEST(script, calls_with_typed_arguments_and_natives)
{
    small_script s;
    // The literal is raw, so `\0` reaches Lua as an escape and becomes a zero byte there.
    // `received` is a global, which carries the arguments from the call to `take` over to the
    // separate call to `check`.
    ASSERT_TRUE(s.load(R"(
        received = nil
        function take(f, i, text) received = {f, i, text} end
        function check()
          assert(received[1] == 0.25 and received[2] == -7 and received[3] == "x\0y")
          native_strings("text", 42, 1.5)
          local v = native_vec3(nil, {x = 1, z = "3", y = {}})
          assert(v.x == 1 and v.y == 0 and v.z == 3)
          native_vec3(nil, {x = 1e300, y = -1/0, z = 0/0})
          native_vec3(nil, 5)
          native_vec3({x = 9})
          local names, pairs_, half = native_lists()
          assert(#names == 3 and names[1] == "alpha" and names[2] == "b\0c" and names[3] == "")
          assert(#pairs_ == 2 and pairs_[2].id == "id2" and pairs_[1].name == "Name one")
          assert(half == 0.5)
        end
    )")) << s.error;
    EXPECT_EQ(s.error, "");
    // Registered after `load`, because each load starts a state without natives. That is soon
    // enough: `check` looks the names up only when it runs.
    s.add_callback("native_strings", native_strings);
    s.add_callback("native_vec3", native_vec3);
    s.add_callback("native_lists", native_lists);

    script::arg f, i, text;
    f.type = 'f';
    f.f = 0.25f;
    i.type = 'i';
    i.i = -7;
    text.type = 's';
    text.s = std::string("x\0y", 3);
    ASSERT_TRUE(s.call("take", {f, i, text})) << s.error;
    seen = {};
    ASSERT_TRUE(s.call("check")) << s.error;
    EXPECT_EQ(seen.strings, (std::vector<std::string>{"text", "42", "1.5"}));
    ASSERT_EQ(seen.vectors.size(), 4u);
    EXPECT_EQ(seen.vectors[0].y, 0) << "a field that is not a number";
    // Numbers a float cannot hold read as 0.
    EXPECT_EQ(seen.vectors[1].x, 0);
    // The script passed x = 1e300, past a float's largest value of about 3.4e38, y = minus
    // infinity and z = NaN.
    EXPECT_EQ(seen.vectors[1].y, 0);
    EXPECT_EQ(seen.vectors[1].z, 0);
    EXPECT_EQ(seen.vectors[2].x, 0) << "argument 2 is no table";
    EXPECT_EQ(seen.vectors[3].x, 0) << "the table is argument 1";
    EXPECT_EQ(lua_gettop(s.state), 0);
}

TEST(script, missing_functions_leave_the_stack_as_it_was)
{
    small_script s;
    // Globals that are not functions: a number, a string and a table with `__call`; "nothing" is
    // nil. Even the callable table is refused.
    ASSERT_TRUE(s.load("number = 5 text = 'f' tbl = setmetatable({}, {__call = function() end}) "
                       "calls = 0 function real() calls = calls + 1 end"));
    for (int round = 0; round < 500; ++round) {
        for (const char *name : {"number", "text", "tbl", "nothing"}) {
            ASSERT_FALSE(s.call(name));
            ASSERT_EQ(s.error, std::string("function not found: ") + name);
            ASSERT_EQ(lua_gettop(s.state), 0);
        }
        ASSERT_TRUE(s.call("real")) << s.error;
        ASSERT_EQ(s.error, "");
    }
    lua_getglobal(s.state, "calls");
    EXPECT_EQ(lua_tointeger(s.state, -1), 500);
    lua_pop(s.state, 1);

    // An empty name is refused without a message, unlike an unknown one; a null name is refused as
    // well.
    EXPECT_FALSE(s.call(""));
    EXPECT_EQ(s.error, "");
    EXPECT_FALSE(s.call(nullptr));
}

TEST(script, errors_are_reported_and_the_next_call_works)
{
    // `body` becomes the inside of `bad()`, and `error` is a regular expression, so `|` separates
    // alternatives and parentheses only group. Argument numbers in messages count from 1: `print`
    // is read at index 2 and reported as #3. The whole script is one line, hence the 1 in the
    // expected place.
    const struct {
        const char *body;
        const char *error;
    } cases[] = {
        {"error('plain')", "plain"},
        {"error('with place', 1)", "]:1: with place"},
        {"local t = nil; t.x = 1", "attempt to index local 't'"},
        {"error(42)", "42"},
        {"error({})", "(error object is a table value)"},
        {"error()", "(error object is a nil value)"},
        {"native_strings({})", "bad argument #1 to 'native_strings'"},
        {"native_strings('a', 'b', print)", "bad argument #3"},
        // Whichever limit comes first: Lua's stack, the state's memory or the budget, which the
        // stack's growth is charged to.
        {"local function f() return f() + 1 end f()", "stack overflow|not enough memory|cut off"},
    };
    small_script s;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_TRUE(s.load(std::string("count = 0 function fine() count = count + 1 end function bad() ") + c.body +
                           " end"))
            << s.error;
        // Needed for every case, as the load just above began a new state.
        s.add_callback("native_strings", native_strings);
        EXPECT_FALSE(s.call("bad"));
        EXPECT_THAT(s.error, testing::ContainsRegex(c.error));
        EXPECT_EQ(lua_gettop(s.state), 0);
        EXPECT_TRUE(s.call("fine")) << s.error;
        EXPECT_EQ(s.error, "");
    }
}

TEST(script, failed_loads_leave_no_state)
{
    // The last text begins with the signature of precompiled Lua chunks, so it must be turned down
    // as binary and not reported as a syntax error.
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"function (", "expected near"},
        {"error('at load')", "at load"},
        {"\x1bLua\x52", "attempt to load a binary chunk"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        small_script s;
        ASSERT_TRUE(s.load("function f() end"));
        EXPECT_FALSE(s.load(c.text));
        EXPECT_NE(s.error.find(c.error), std::string::npos) << s.error;
        EXPECT_EQ(s.state, nullptr);
        // With no state, a call fails quietly and `error` is emptied, so the load's message has to
        // be read before the next call.
        EXPECT_FALSE(s.call("f"));
        EXPECT_EQ(s.error, "");
        s.add_callback("f", native_strings);
        EXPECT_EQ(s.state, nullptr);
        EXPECT_EQ(s.error, "");
    }
}

TEST(script, a_second_load_discards_the_first_scripts_globals)
{
    small_script s;
    ASSERT_TRUE(s.load("first = 1 function from_first() end"));
    s.add_callback("native_strings", native_strings);
    // The asserts run while the chunk loads, so a leftover global would make `load` itself fail.
    // Natives go too, and have to be registered again after each load.
    ASSERT_TRUE(s.load("assert(first == nil and from_first == nil and native_strings == nil) function second() end"))
        << s.error;
    EXPECT_FALSE(s.call("from_first"));
    EXPECT_TRUE(s.call("second"));
}

TEST(script, the_sandbox_offers_only_the_safe_libraries)
{
    small_script s;
    // A nil value makes no entry in a Lua table, so the `pairs` loop runs only for names that are
    // reachable. `string.dump` yields real bytecode, which `load` must refuse as a string, with
    // mode "b" and through a reader function; `loadstring` is tried only where it exists. Ordinary
    // text must still load, also with an environment of its own, and strings must keep their
    // methods.
    ASSERT_TRUE(s.load(R"(
        for name, value in pairs({io = io, package = package, debug = debug, require = require,
                                  dofile = dofile, loadfile = loadfile, module = module,
                                  execute = os.execute, remove = os.remove, rename = os.rename,
                                  exit = os.exit, getenv = os.getenv, tmpname = os.tmpname,
                                  setlocale = os.setlocale}) do
          error(name .. " is reachable")
        end
        assert(#{os.time, os.clock, os.date, os.difftime, string.format, bit32.band, coroutine.create,
                 math.floor, table.concat, pcall, xpcall, load, setmetatable} == 13)
        assert(type(os.time()) == "number" and os.difftime(5, 2) == 3)
        local binary = string.dump(function() return 1 end)
        local f, message = load(binary)
        assert(f == nil and message:find("binary chunk"), "bytecode loaded")
        f, message = load(binary, "chunk", "b")
        assert(f == nil and message:find("binary chunk"), "bytecode loaded with mode b")
        local parts = {binary}
        f = load(function() return table.remove(parts) end, "reader", "bt")
        assert(f == nil, "bytecode loaded through a reader")
        if loadstring then assert(loadstring(binary) == nil, "bytecode through loadstring") end
        assert(load("return 1 + 1")() == 2)
        assert(load("return x", "c", "t", {x = 7})() == 7)
        assert(select("#", load("return 1")) == 1)
        assert(getmetatable("").__index == string)
    )")) << s.error;
}

TEST(script, runaway_scripts_are_cut_off)
{
    // `in_chunk` marks text that loops while it loads, so the failure comes from `load`; the other
    // texts only define `f` and loop when it is called.
    const struct {
        const char *what;
        const char *text;
        bool in_chunk;
    } cases[] = {
        {"loop in the chunk", "while true do end", true},
        {"loop in a function", "function f() while true do end end", false},
        {"recursion through pcall", "function f() while true do pcall(function() while true do end end) end end", false},
        {"xpcall handler", "function f() xpcall(function() while true do end end, function() while true do end end) end",
         false},
        {"coroutine", "function f() local c = coroutine.wrap(function() while true do end end) c() end", false},
        {"coroutine resumed in a loop",
         "function f() while true do coroutine.resume(coroutine.create(function() while true do end end)) end end",
         false},
        {"sort comparator", "function f() local t = {3, 2, 1} table.sort(t, function() while true do end end) end",
         false},
        {"gsub callback", "function f() string.gsub('abc', '.', function() while true do end end) end", false},
        {"metamethod", "function f() local t = setmetatable({}, {__index = function() while true do end end}) "
                       "return t.x end",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        small_script s;
        if (c.in_chunk) {
            EXPECT_FALSE(s.load(c.text));
            EXPECT_NE(s.error.find("cut off"), std::string::npos) << s.error;
            continue;
        }
        ASSERT_TRUE(s.load(std::string(c.text) + " function quick() end")) << s.error;
        EXPECT_FALSE(s.call("f"));
        // Some scripts catch the first cut-off themselves, through pcall or coroutine.resume, and
        // loop on. The error must still reach the caller, so a spent budget has to stay spent
        // until the outer call ends.
        EXPECT_NE(s.error.find("cut off"), std::string::npos) << s.error;
        EXPECT_EQ(lua_gettop(s.state), 0);
        // Every call has a budget of its own.
        EXPECT_TRUE(s.call("quick")) << s.error;
    }
}

// call_back(): calls the script's global "inner" through the wrapper, as the menu's
// send_event does with "on_event".
script *calling_back = nullptr;
int native_call_back(lua_State *)
{
    calling_back->call("inner");
    return 0;
}

TEST(script, calls_made_from_inside_a_call_share_its_budget)
{
    small_script s;
    calling_back = &s;
    // `inner` does nothing, so no single inner call runs long. If a nested call began a fresh
    // budget in place of the outer one, `f` would never end.
    ASSERT_TRUE(s.load("function inner() end "
                       "function f() while true do call_back() end end "
                       "function quick() call_back() end"));
    s.add_callback("call_back", native_call_back);
    EXPECT_FALSE(s.call("f"));
    EXPECT_NE(s.error.find("cut off"), std::string::npos) << s.error;
    EXPECT_TRUE(s.call("quick")) << s.error;
    calling_back = nullptr;
}

TEST(script, finalizers_and_big_allocations_are_refused)
{
    small_script s;
    s.memory_limit = size_t(8) << 20;
    // The limit is 8 MiB, or 8,388,608 bytes, so the 100,000,000 bytes of `big` cannot fit.
    // `growing` must reach that limit before it uses up the budget, or the message would be the
    // other one. `empty_rep` asks for up to 2,147,483,647 copies of nothing: the result is empty,
    // so neither limit may stop it. `works` checks that ordinary metatables and `string.rep` with
    // a separator stay usable.
    ASSERT_TRUE(s.load(R"(
        function finalizer() setmetatable({}, {__gc = function() while true do end end}) end
        function big() local t = string.rep("x", 100000000) end
        function growing() local t = {} for i = 1, 1e9 do t[i] = i end end
        function empty_rep() return assert(string.rep("", 2147483647) == "" and string.rep("", 2000000000, "") == "") end
        function works() assert(setmetatable({}, {__index = {a = 1}}).a == 1 and string.rep("ab", 3, "-") == "ab-ab-ab") end
    )")) << s.error;
    EXPECT_FALSE(s.call("finalizer"));
    EXPECT_NE(s.error.find("__gc"), std::string::npos) << s.error;
    for (const char *name : {"big", "growing"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(s.call(name));
        EXPECT_NE(s.error.find("not enough memory"), std::string::npos) << s.error;
    }
    EXPECT_TRUE(s.call("empty_rep")) << s.error;
    EXPECT_TRUE(s.call("works")) << s.error;
}

TEST(script, argument_count_edges)
{
    small_script s;
    ASSERT_TRUE(s.load("function count(...) received = select('#', ...) end"));
    for (const size_t count : {size_t(0), size_t(10000)}) {
        ASSERT_TRUE(s.call("count", std::vector<script::arg>(count))) << s.error;
        lua_getglobal(s.state, "received");
        EXPECT_EQ(lua_tointeger(s.state, -1), static_cast<lua_Integer>(count));
        lua_pop(s.state, 1);
    }
    // One past the largest count accepted above; the refusal leaves nothing pushed.
    EXPECT_FALSE(s.call("count", std::vector<script::arg>(10001)));
    EXPECT_NE(s.error.find("too many arguments"), std::string::npos) << s.error;
    EXPECT_EQ(lua_gettop(s.state), 0);
}

TEST(script, pop_error_takes_the_top_of_the_stack)
{
    small_script s;
    ASSERT_TRUE(s.load(""));
    lua_pushliteral(s.state, "message");
    s.pop_error();
    EXPECT_EQ(s.error, "message");
    EXPECT_EQ(lua_gettop(s.state), 0);
    // The stack is empty now: there is nothing to pop, and the old message is cleared, not kept.
    s.pop_error();
    EXPECT_EQ(s.error, "");
}

TEST(script, support_functions_without_a_state)
{
    EXPECT_EQ(script::get_string(nullptr, 0), "");
    const zuk_math::vec3 v = script::get_vec3(nullptr);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.z, 0);
}
