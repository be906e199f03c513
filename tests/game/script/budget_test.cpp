// The sandbox's budgets: calls sharing one, what they charge, the time ceiling on an injected
// clock, the longest string, print's way to the log, and native functions that run out of
// memory with C++ objects alive.

#include "game/script/script.h"
#include "tests/support/capture_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// A script whose budgets only count: the clock it reads stands still.
struct counting_script : script {
    counting_script()
    {
        standalone = {1'000'000, 0};
        work_clock = [] { return 0LL; };
    }
    long long slack() const { return max_overshoot(memory_limit); }
    // The result of `expression`, or the error it raised, as text.
    std::string evaluate(const std::string &expression)
    {
        script::arg a;
        a.type = 's';
        a.s = expression;
        if (!call("evaluate", {a}))
            return error;
        lua_getglobal(state, "result");
        const char *text = lua_tostring(state, -1);
        const std::string value = text ? text : "(nil)";
        lua_pop(state, 1);
        return value;
    }
};

const char *const evaluator =
    "function evaluate(expression) result = tostring(assert(load('return ' .. expression))()) end\n";

TEST(budget, calls_share_the_open_budget_and_are_skipped_past_it)
{
    counting_script s;
    ASSERT_TRUE(s.load("runs = 0 function spend() runs = runs + 1 while true do end end function quick() end"));
    s.open_budget({100'000, 0});
    EXPECT_FALSE(s.call("spend"));
    EXPECT_THAT(s.error, testing::HasSubstr("cut off: it ran more than 100000 instructions"));
    for (int i = 0; i < 19; ++i) {
        EXPECT_FALSE(s.call("spend"));
        EXPECT_EQ(s.error, "") << "a skipped call is no error";
    }
    EXPECT_TRUE(s.budget_spent());
    EXPECT_EQ(s.skipped_calls(), 19);
    EXPECT_LE(s.budget_used(), 100'000 + s.slack());
    EXPECT_GE(s.budget_used(), 100'000);
    s.add_callback("late", [](lua_State *) { return 0; }); // skipped too
    s.close_budget();

    s.open_budget({100'000, 0});
    EXPECT_TRUE(s.call("quick")) << s.error;
    EXPECT_FALSE(s.budget_spent());
    EXPECT_LT(s.budget_used(), 1000);
    s.close_budget();
    lua_getglobal(s.state, "runs");
    EXPECT_EQ(lua_tointeger(s.state, -1), 1);
    lua_getglobal(s.state, "late");
    EXPECT_TRUE(lua_isnil(s.state, -1));
    lua_pop(s.state, 2);

    // Outside an open budget each outermost call has the standalone one.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(s.call("spend"));
        EXPECT_THAT(s.error, testing::HasSubstr("cut off"));
        EXPECT_TRUE(s.call("quick")) << s.error;
    }
}

TEST(budget, a_scope_opens_a_budget_only_when_none_is_open)
{
    counting_script s;
    ASSERT_TRUE(s.load("function spend() while true do end end"));
    {
        script::budget_scope outer(s, {50'000, 0});
        EXPECT_TRUE(outer.opened());
        {
            script::budget_scope inner(s, {10'000'000, 0});
            EXPECT_FALSE(inner.opened());
            EXPECT_FALSE(s.call("spend"));
        }
        EXPECT_TRUE(s.budget_open());
        EXPECT_LE(s.budget_used(), 50'000 + s.slack());
    }
    EXPECT_FALSE(s.budget_open());
}

TEST(budget, lookups_and_registrations_through_the_globals_metatable_share_it)
{
    counting_script s;
    ASSERT_TRUE(s.load("setmetatable(_G, {__index = function() while true do end end, "
                       "__newindex = function(t, k, v) for i = 1, 1000 do end rawset(t, k, v) end})"));
    s.open_budget({200'000, 0});
    for (int i = 0; i < 30; ++i)
        s.add_callback(("native" + std::to_string(i)).c_str(), [](lua_State *) { return 0; });
    for (int i = 0; i < 30; ++i)
        s.call("missing");
    EXPECT_TRUE(s.budget_spent());
    EXPECT_LE(s.budget_used(), 200'000 + s.slack());
    EXPECT_EQ(s.skipped_calls(), 29);
    s.close_budget();
}

// What no count sees is held by the budget's time, on the injected clock: here each look at
// it finds a millisecond passed.
TEST(budget, the_time_ceiling_cuts_off_what_the_count_cannot_see)
{
    script s;
    long long now = 0;
    s.work_clock = [&now] { return now += 1'000'000; };
    ASSERT_TRUE(s.load("a = string.rep('x', 200000) b = string.rep('x', 199999) .. 'x' "
                       "function compare() while true do local same = a == b end end"));
    s.open_budget({1'000'000'000'000, 20'000'000});
    EXPECT_FALSE(s.call("compare"));
    EXPECT_THAT(s.error, testing::HasSubstr("cut off: it ran longer than 20 ms"));
    // Each look comes after an interval of instructions; the ceiling is met at about the 20th.
    EXPECT_LE(s.budget_used(), 25 * script::check_interval);
    s.close_budget();
}

// Some single instructions take milliseconds (comparing long strings of zero bytes): after an
// interval that took long, the budget is looked at after every instruction, in the next budget
// too, until a thousand looks in a row find them cheap. Here the injected clock makes them dear.
TEST(budget, dear_instructions_are_looked_at_one_by_one)
{
    script s;
    long long now = 0, step = 0;
    s.work_clock = [&] { return now += step; };
    ASSERT_TRUE(s.load("function spin(n) for i = 1, n do end hook_interval() end"));
    s.add_callback("hook_interval", [](lua_State *state) {
        lua_pushinteger(state, lua_gethookcount(state));
        lua_setglobal(state, "seen");
        return 0;
    });
    const auto interval_after = [&](int turns) {
        script::arg n;
        n.i = turns;
        s.open_budget({1'000'000'000, 1'000'000'000'000'000});
        EXPECT_TRUE(s.call("spin", {n})) << s.error;
        s.close_budget();
        lua_getglobal(s.state, "seen");
        const long long seen = lua_tointeger(s.state, -1);
        lua_pop(s.state, 1);
        return seen;
    };
    EXPECT_EQ(interval_after(1000), script::check_interval) << "cheap instructions";
    step = 2'000'000; // each look finds 2 ms passed: 100 instructions took far too long
    EXPECT_EQ(interval_after(1000), 1);
    step = 0;
    EXPECT_EQ(interval_after(10), 1) << "the next budget starts looking closely";
    EXPECT_EQ(interval_after(2000), script::check_interval) << "a thousand cheap looks relax it";
}

// Work a native function does on the script's behalf is the script's: it is charged at the
// budget's rate and the budget is looked at when it returns. Here each call of the native takes
// 5 ms on the injected clock, which passes nothing else.
long long program_clock = 0;
int native_calls = 0;
TEST(budget, the_programs_work_in_a_native_function_is_the_scripts_cost)
{
    script s;
    s.work_clock = [] { return program_clock; };
    ASSERT_TRUE(s.load("function f() for i = 1, 5 do work() end end function g() work() end"));
    s.add_callback("work", [](lua_State *) {
        ++native_calls;
        program_clock += 5'000'000;
        return 0;
    });
    s.open_budget({1'000'000, 20'000'000});
    EXPECT_FALSE(s.call("f"));
    EXPECT_THAT(s.error, testing::HasSubstr("cut off"));
    EXPECT_EQ(native_calls, 4) << "the fourth call passes 20 ms";
    EXPECT_TRUE(s.budget_spent());
    s.close_budget();
    // One call: 5 ms of a 20 ms budget is a quarter of its instructions.
    s.open_budget({1'000'000, 20'000'000});
    EXPECT_TRUE(s.call("g")) << s.error;
    EXPECT_GE(s.budget_used(), 250'000);
    EXPECT_LE(s.budget_used(), 250'000 + script::call_cost + script::native_cost + 2 * script::check_interval);
    s.close_budget();
}

// A native function that calls the script back (a mission's set_active runs an object's
// handler) is charged its own time once, and the handler's work once, as the script's: here
// 2 ms before the call back, 3 ms in a native the handler calls, 1 ms after it, 6 ms in all.
script *calling_back = nullptr;
TEST(budget, a_native_calling_the_script_back_is_charged_each_piece_of_work_once)
{
    script s;
    calling_back = &s;
    s.work_clock = [] { return program_clock; };
    ASSERT_TRUE(s.load("function f() outer() end function handler() work3() end"));
    s.add_callback("outer", [](lua_State *) {
        program_clock += 2'000'000;
        calling_back->call("handler");
        program_clock += 1'000'000;
        return 0;
    });
    s.add_callback("work3", [](lua_State *) {
        program_clock += 3'000'000;
        return 0;
    });
    s.open_budget({1'000'000, 20'000'000});
    EXPECT_TRUE(s.call("f")) << s.error;
    // 6 ms of a 20 ms budget: 300,000 instructions, beside the calls' and natives' own costs
    // and the uncounted tails of the two runs.
    EXPECT_GE(s.budget_used(), 300'000);
    EXPECT_LE(s.budget_used(), 300'000 + 2 * (script::call_cost + script::native_cost + 2 * script::check_interval));
    s.close_budget();
    calling_back = nullptr;
}

// Each element table.insert moves is charged: inserting at the front of a long list costs
// what it moves, not only a call.
TEST(budget, table_insert_charges_each_element_it_moves)
{
    counting_script s;
    ASSERT_TRUE(s.load("t = {} for i = 1, 100000 do t[i] = i end "
                       "function front() table.insert(t, 1, 0) end function back() table.insert(t, 0) end"));
    ASSERT_TRUE(s.call("back")) << s.error; // the list grows here, its allocation charged
    s.open_budget({10'000'000, 0});
    ASSERT_TRUE(s.call("back")) << s.error;
    const long long at_the_back = s.budget_used();
    s.close_budget();
    s.open_budget({10'000'000, 0});
    ASSERT_TRUE(s.call("front")) << s.error;
    const long long at_the_front = s.budget_used();
    s.close_budget();
    EXPECT_LT(at_the_back, 1000);
    EXPECT_GE(at_the_front - at_the_back, 100'002 * 4) << "four instructions an element moved";
    EXPECT_LE(at_the_front - at_the_back, 100'002 * 4 + 100);
}

TEST(budget, table_functions_take_no_length_past_the_table)
{
    counting_script s;
    ASSERT_TRUE(s.load(std::string(evaluator) + R"(
function claiming(n) return setmetatable({1, 2, 3}, {__len = function() return n end}) end
)"));
    const struct {
        const char *expression;
        const char *result;
    } cases[] = {
        {"(function() local t = claiming(2^31 - 2) table.insert(t, 1, 'x') return #t end)()",
         "length (2147483646, from __len) is past its 3 elements"},
        {"(function() local t = claiming(4) table.insert(t, 1, 'x') end)()", "past its 3 elements"},
        {"(function() local t = claiming(4) return table.remove(t, 1) end)()", "past its 3 elements"},
        {"(function() local t = claiming(3) table.insert(t, 1, 0) return rawget(t, 4) end)()", "3"},
        {"(function() local t = claiming(3) return table.remove(t, 1) .. rawlen(t) end)()", "12"},
        {"(function() local t = claiming(2) table.insert(t, 'x') return t[3] end)()", "x"},
        {"select('#', table.unpack({}, 1, 8192))", "8192"},
        {"select('#', table.unpack({}, 1, 8193))", "too many results to unpack"},
        {"select('#', table.unpack(claiming(2^31 - 2)))", "too many results to unpack"},
        {"select('#', string.rep('x', 8193):byte(1, 8192))", "8192"},
        {"select('#', string.rep('x', 8193):byte(1, -1))", "string slice too long"},
        {"table.concat({1, 2, 3}, ', ', 2)", "2, 3"},
        {"table.concat(claiming(2^31 - 2))", "invalid value (at index 4) in table for 'concat'"},
        {"(function() local t = {3, 1, 2} table.sort(t) return table.concat(t) end)()", "123"},
        {"(function() local t = {3, 1, 2} table.sort(t, function(a, b) return a > b end) return table.concat(t) end)()",
         "321"},
        {"table.maxn({1, 2, [10] = 3})", "10"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_THAT(s.evaluate(c.expression), testing::HasSubstr(c.result));
    }
}

TEST(budget, strings_are_at_most_the_longest)
{
    counting_script s;
    ASSERT_TRUE(s.load(evaluator));
    const std::string longest = std::to_string(script::max_string);
    const std::string one_more = std::to_string(script::max_string + 1);
    const struct {
        std::string expression;
        std::string result;
    } cases[] = {
        {"#string.rep('x', " + longest + ")", longest},
        {"#string.rep('x', " + one_more + ")", "not enough memory (a string longer than " + longest + " bytes)"},
        {"#(string.rep('x', " + longest + " - 1) .. 'y')", longest},
        {"#(string.rep('x', " + longest + ") .. 'y')", "not enough memory"},
        {"#table.concat({string.rep('x', " + longest + "), 'y'})", "not enough memory"},
        {"#string.rep('ab', " + std::to_string(script::max_string / 2) + ")", longest},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_THAT(s.evaluate(c.expression), testing::HasSubstr(c.result));
    }
}

// Strings of one length (from the length whose hash skips bytes on) hold at most their cap
// together, a longest string and its copy included; a table hashes at most max_hashed_keys
// keys, its array part aside. Each edge: the last that fits, and the first refused.
TEST(budget, strings_of_one_length_and_hashed_keys_are_capped)
{
    counting_script s;
    s.standalone = {100'000'000, 0};
    ASSERT_TRUE(s.load(std::string(evaluator) + R"(
function same_length(length, count)
  local base, t = string.rep('k', length - 6), {}
  for i = 1, count do t[i] = base .. string.format('%06d', i) end
  return #t
end
function hashed(count)
  local t = {}
  for i = 1, count do t['key' .. i] = i end
  return #t .. ' ' .. t['key' .. count]
end
)"));
    const auto fits = [](size_t length) { return std::to_string(script::same_length_cap(length) / length); };
    const auto past = [](size_t length) { return std::to_string(script::same_length_cap(length) / length + 1); };
    const auto refused = [](size_t length) {
        return "not enough memory (strings of " + std::to_string(length) + " bytes hold more than " +
               std::to_string(script::same_length_cap(length)) + " bytes together)";
    };
    const std::string longest = std::to_string(script::max_string);
    const std::string keys = std::to_string(script::max_hashed_keys);
    const std::string one_more_key = std::to_string(script::max_hashed_keys + 1);
    const struct {
        std::string expression;
        std::string result;
    } cases[] = {
        {"same_length(32, " + fits(32) + ")", fits(32)},
        {"same_length(32, " + past(32) + ")", refused(32)},
        {"same_length(1024, " + fits(1024) + ")", fits(1024)},
        {"same_length(1024, " + past(1024) + ")", refused(1024)},
        {"same_length(65536, " + fits(65536) + ")", fits(65536)},
        {"same_length(65536, " + past(65536) + ")", refused(65536)},
        // Below the sampled length, no cap but memory's.
        {"same_length(31, 20000)", "20000"},
        // A 100 KiB text and its upper-case copy; a longest string and its copy, and no third.
        {"(function() local a = string.rep('a', 102400) local b = a:upper() return #a + #b end)()", "204800"},
        {"(function() local a = string.rep('a', " + longest + ") local b = a:upper() return #a + #b end)()",
         std::to_string(2 * script::max_string)},
        {"(function() local a = string.rep('a', " + longest + ") local b = a:upper() local c = b:lower() end)()",
         refused(script::max_string)},
        {"hashed(" + keys + ")", "0 " + keys},
        {"hashed(" + one_more_key + ")", "not enough memory (a table hashing more than " + keys + " keys)"},
        {"(function() local t = {} for i = 1, 100000 do t[i] = i end return #t end)()", "100000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(s.evaluate(c.expression), c.result);
    }
}

TEST(budget, print_writes_cut_lines_to_the_log_a_budget_at_a_time)
{
    test_support::capture_log log;
    counting_script s;
    ASSERT_TRUE(s.load("function one() print('a', 1, nil, true) end "
                       "function long() print(string.rep('x', 100000)) end "
                       "function many() for i = 1, 200 do print('line', i) end end"));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(s.call("one"));
    ASSERT_TRUE(s.call("long"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(log.contains("a\t1\tnil\ttrue\n"));
    EXPECT_TRUE(log.contains("\n" + std::string(script::max_output_bytes, 'x') + "\n")) << "one line, cut";
    EXPECT_FALSE(log.contains(std::string(script::max_output_bytes + 1, 'x')));
    log.clear();
    s.open_budget({1'000'000, 0});
    ASSERT_TRUE(s.call("many"));
    ASSERT_TRUE(s.call("many"));
    s.close_budget();
    EXPECT_TRUE(log.contains("line\t64\n"));
    EXPECT_FALSE(log.contains("line\t65\n"));
    EXPECT_TRUE(log.contains("more than 64 lines of output"));
    log.clear();
    ASSERT_TRUE(s.call("many"));
    EXPECT_TRUE(log.contains("line\t64\n")) << "a new budget lets lines out again";
}

TEST(budget, the_collectors_pace_is_the_programs)
{
    counting_script s;
    ASSERT_TRUE(s.load(evaluator));
    for (const char *allowed : {"collectgarbage()", "collectgarbage('step')", "collectgarbage('count') > 0",
                                "collectgarbage('isrunning')"})
        EXPECT_THAT(s.evaluate(allowed), testing::Not(testing::HasSubstr("not available"))) << allowed;
    for (const char *refused : {"collectgarbage('setpause', 0)", "collectgarbage('setstepmul', 100000)",
                                "collectgarbage('generational')", "collectgarbage('incremental')"})
        EXPECT_THAT(s.evaluate(refused), testing::HasSubstr("not available to scripts")) << refused;
}

TEST(budget, a_script_longer_than_a_string_loads_and_is_named_by_its_first_line)
{
    counting_script s;
    const std::string text = "-- first line of a long script\nfunction fail() error('here') end\n--" +
                             std::string(script::max_string + 1000, 'c') + "\n";
    ASSERT_TRUE(s.load(text)) << s.error;
    EXPECT_FALSE(s.call("fail"));
    EXPECT_EQ(s.error, "[string \"-- first line of a long script...\"]:2: here");
}

// Pushes a copy of a text held in a C++ string, as the menu's get_var does.
int native_copy(lua_State *state)
{
    bool pushed = false;
    {
        const std::string value(100000, 'v');
        pushed = script::push_protected(state, [&](lua_State *s) { lua_pushlstring(s, value.data(), value.size()); });
    }
    return pushed ? 1 : lua_error(state);
}

// With the state full, the copy fails many times over; LeakSanitizer sees nothing left behind
// (ctest runs this test with leak detection on).
TEST(budget, a_native_out_of_memory_unwinds_no_cpp_object)
{
    counting_script s;
    s.memory_limit = size_t(1) << 20;
    s.standalone = {1'000'000'000'000, 0}; // each refusal is charged a collection
    ASSERT_TRUE(s.load(R"(
function fill_and_copy()
  local hold, i = {}, 0
  while true do
    local ok, piece = pcall(string.rep, 'f', 1000 + i)
    if not ok or not pcall(rawset, hold, i + 1, piece) then break end
    i = i + 1
  end
  local failed = 0
  for i = 1, 2000 do
    local ok, message = pcall(copy)
    if not ok and message == 'not enough memory' then failed = failed + 1 end
  end
  return failed
end
function report() failures = fill_and_copy() end
)"));
    s.add_callback("copy", native_copy);
    ASSERT_TRUE(s.call("report")) << s.error;
    lua_getglobal(s.state, "failures");
    EXPECT_GT(lua_tointeger(s.state, -1), 1000);
    lua_pop(s.state, 1);
}

} // namespace
