// The sandbox's budgeted find, match, gmatch and gsub against Lua's own string library, run in
// a plain state of its own: on every non-hostile input both must give the same results and the
// same errors.

#include "game/script/script.h"
#include "tests/support/lua_describe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Runs `expression` in protected mode and gives `describe(pcall(...))` in the global "result":
// the success flag, then each value with its type, so that 1 and "1" differ.
const std::string harness = std::string(test_support::lua_describe) + R"(
function run(expression)
  result = describe(pcall(assert(load("return " .. expression, "=case"))))
end
)";

// Reads by length, because results may hold zero bytes. The text is copied before the pop, as
// Lua's pointer is only good while the value stays on the stack. A global that is neither string
// nor number gives "(none)".
std::string global_text(lua_State *state, const char *name)
{
    lua_getglobal(state, name);
    size_t length = 0;
    const char *text = lua_tolstring(state, -1, &length);
    std::string value = text ? std::string(text, length) : "(none)";
    lua_pop(state, 1);
    return value;
}

// The original library in a plain state with every standard library.
struct oracle {
    // The deleter closes the state at the end of the test, also when an assertion leaves it early.
    std::unique_ptr<lua_State, decltype(&lua_close)> state{luaL_newstate(), &lua_close};

    oracle()
    {
        luaL_openlibs(state.get());
        // EXPECT, since ASSERT cannot be used in a constructor.
        EXPECT_EQ(luaL_dostring(state.get(), harness.c_str()), LUA_OK);
    }

    // Takes the same steps as `evaluate_in_sandbox`, but straight through the C API, so that the
    // wrapper has no part in the reference answer. `run` returns nothing: the answer is in the
    // global "result", which each evaluation overwrites.
    std::string evaluate(const std::string &expression)
    {
        lua_getglobal(state.get(), "run");
        lua_pushlstring(state.get(), expression.data(), expression.size());
        // Errors raised by the expression are caught inside `run` and become part of the result.
        // This branch is for text that does not compile, because `run` calls `load` outside its
        // `pcall`, and for a fault in the harness itself.
        if (lua_pcall(state.get(), 1, 0, 0) != LUA_OK) {
            std::string error = lua_tostring(state.get(), -1);
            lua_pop(state.get(), 1);
            // Returned as text so that it shows in the comparison; reading "result" here would
            // give the previous case's answer.
            return "harness failed: " + error;
        }
        return global_text(state.get(), "result");
    }
};

// `run` goes through the wrapper's `call`, so one expression is one call with one budget, shared
// by the harness, the pattern functions and any Lua callback in the expression.
std::string evaluate_in_sandbox(script &s, const std::string &expression)
{
    script::arg text;
    text.type = 's';
    text.s = expression;
    // A call that is cut off also ends up here, with the wrapper's message after the prefix; the
    // test of hostile patterns relies on this to find its text.
    if (!s.call("run", {text}))
        return "harness failed: " + s.error;
    return global_text(s.state, "result");
}

} // namespace

// No expected values are written down: each expression runs on both sides and the two descriptions
// must be equal, error messages included. Places in messages can agree because both sides load the
// expression under the same chunk name, "=case". A new case needs only its expression, which must
// not depend on or change globals, since one state per side serves the whole list.
TEST(string_patterns, match_like_the_standard_library)
{
    // The `~` delimiter lets an expression hold `)"`, which would end a plain raw string. Many
    // cases sit on either side of an edge. In "hello", init -2 starts at position 4 and finds the
    // last "l", while -1 starts at 5 and finds none; an empty pattern still matches at 6, one past
    // the end, but not at 7. 32 captures are Lua's default maximum and 33 are one too many. A gsub
    // limit of 0 or -1 replaces nothing, and 3 or 4 both replace all three letters of "abc".
    static const char *const cases[] = {
        // find: plain text, init, the plain flag, anchors
        R"~(string.find("hello world", "o w"))~",
        R"~(string.find("hello world", "l"))~",
        R"~(string.find("hello", "l", 4))~",
        R"~(string.find("hello", "l", -1))~",
        R"~(string.find("hello", "l", -2))~",
        R"~(string.find("hello", "h", -100))~",
        R"~(string.find("hello", "", 6))~",
        R"~(string.find("hello", "", 7))~",
        R"~(string.find("hello", "", 100))~",
        R"~(string.find("hello", "o", 5))~",
        R"~(string.find("hello", "o", 6))~",
        R"~(string.find("", ""))~",
        R"~(string.find("", "a"))~",
        R"~(string.find("a.b", ".", 1, true))~",
        R"~(string.find("a+b", "+", 1, true))~",
        R"~(string.find("a.b", "%.", 1, false))~",
        R"~(string.find("abcabc", "abc", 2, true))~",
        R"~(string.find("aab", "ab", 1, true))~",
        R"~(string.find("ab", "abc", 1, true))~",
        R"~(string.find("a\0b\0c", "b\0c"))~",
        R"~(string.find("a\0b", "%z"))~",
        R"~(string.find("hello", "^h"))~",
        R"~(string.find("hello", "^e"))~",
        R"~(string.find("hello", "^e", 2))~",
        R"~(string.find("hello", "o$"))~",
        R"~(string.find("hello", "l$"))~",
        R"~(string.find("a$b", "$b"))~",
        R"~(string.find("a^b", "a^"))~",
        R"~(string.find("hello", "(l)(l)"))~",
        R"~(string.find("hello", "()ll()"))~",
        R"~(string.find(12345, 3))~",
        R"~(("x"):find("x"))~",
        // match: classes, sets, repetitions
        R"~(string.match("key = value", "(%w+)%s*=%s*(%w+)"))~",
        R"~(string.match("  trim me  ", "^%s*(.-)%s*$"))~",
        R"~(string.match("2024-01-31", "(%d+)-(%d+)-(%d+)"))~",
        R"~(string.match("abc", "()a()"))~",
        R"~(string.match("abc", "b", 3))~",
        R"~(string.match("abc", ".", -1))~",
        R"~(string.match("hello", ".-l"))~",
        R"~(string.match("hello", ".*l"))~",
        R"~(string.match("hello", "l+"))~",
        R"~(string.match("hello", "x*"))~",
        R"~(string.match("hello", "hx?e"))~",
        R"~(string.match("hello", "he?x?llo"))~",
        R"~(string.match("AbC dE", "%u+"))~",
        R"~(string.match("AbC dE", "%U+"))~",
        R"~(string.match("a1_b2 c", "[%w_]+"))~",
        R"~(string.match("0x1F!", "0x(%x+)"))~",
        R"~(string.match("a,b;c", "[^,;]+", 3))~",
        R"~(string.match("a-b", "[a-]+"))~",
        R"~(string.match("a-b", "[-a]+"))~",
        R"~(string.match("]]x", "[]]+"))~",
        R"~(string.match("^^x", "[\^]+"))~",
        R"~(string.match("x^y", "[x^]+"))~",
        R"~(string.match("abc", "[^]a]+"))~",
        R"~(string.match("a%b", "[%%]"))~",
        R"~(string.match("m-z", "[a-c-z]+"))~",
        R"~(string.match("tab\there", "%c"))~",
        R"~(string.match("p!q", "%p"))~",
        R"~(string.match("p!q", "%P+"))~",
        R"~(string.match("x y", "%g+"))~",
        R"~(string.match("lowUP", "%l+%u+"))~",
        R"~(string.match("\200\201", "[\128-\255]+"))~",
        R"~(string.match("a.b", "%."))~",
        R"~(string.match("a]b", "%]"))~",
        // balances, frontiers, back references
        R"~(string.match("f(a(b)c) d", "%b()"))~",
        R"~(string.match("f(a(b c) d", "%b()"))~",
        R"~(string.match("[[x]]", "%b[]"))~",
        R"~(string.match("aXbXc", "%bXX"))~",
        R"~(string.match("THE (quick) fox", "%f[%a]%a+"))~",
        R"~(string.match("THE (quick) fox", "%f[%l]%a+"))~",
        R"~(string.match("abc", "%f[%z]"))~",
        R"~(string.find("hello there", "%f[%w]%w+", 2))~",
        R"~(string.find("ab", "%f[^a]"))~",
        R"~(string.match('say "hi" now', "([\"'])(.-)%1"))~",
        R"~(string.match("abab", "(ab)%1"))~",
        R"~(string.match("aba", "(a)(b)%2"))~",
        R"~(string.match("x", "()%1"))~",
        R"~(string.match("aa", "(a%1)"))~",
        R"~(string.match("a", "%1"))~",
        R"~(string.match("a", "%0"))~",
        // errors in patterns
        R"~(string.match("a", "%"))~",
        R"~(string.match("a", "[a"))~",
        R"~(string.match("a", "[a%"))~",
        R"~(string.match("a", "[]"))~",
        R"~(string.match("a", "[^"))~",
        R"~(string.match("a", "%b"))~",
        R"~(string.match("a", "%ba"))~",
        R"~(string.match("a", "%f"))~",
        R"~(string.match("a", "%fa"))~",
        R"~(string.match("a", "(a"))~",
        R"~(string.find("a", "(a"))~",
        R"~(string.match("a", "a)"))~",
        R"~(string.match("a", "(()"))~",
        R"~(string.match(string.rep("a", 40), string.rep("(a)", 33)))~",
        R"~(string.match(string.rep("a", 40), string.rep("(a)", 32)))~",
        R"~(string.match(string.rep("a", 300), string.rep("a?", 300)))~",
        R"~(string.match(string.rep("a", 150), string.rep("a?", 150)))~",
        R"~(string.match(nil, "a"))~",
        R"~(string.find("a"))~",
        R"~(string.find("a", "a", "x"))~",
        R"~(string.match("a", {}))~",
        // gmatch
        R"~((function() local t = {} for k, v in ("a=1, b=2, c=3"):gmatch("(%w+)=(%w+)") do t[#t + 1] = k .. v end return table.concat(t, ",") end)())~",
        R"~((function() local t = {} for w in ("one two  three"):gmatch("%a+") do t[#t + 1] = w end return table.concat(t, ",") end)())~",
        R"~((function() local t = {} for w in ("abc"):gmatch("%w*") do t[#t + 1] = "<" .. w .. ">" end return table.concat(t) end)())~",
        R"~((function() local t = {} for w in ("abc"):gmatch("") do t[#t + 1] = "<" .. w .. ">" end return table.concat(t) end)())~",
        R"~((function() local t = {} for p in ("abc"):gmatch("()") do t[#t + 1] = p end return table.concat(t, ",") end)())~",
        R"~((function() local t = {} for w in ("^a^b"):gmatch("^%a") do t[#t + 1] = w end return table.concat(t, ",") end)())~",
        R"~((function() local t = {} for a, b in ("x1y2"):gmatch("(%a)()") do t[#t + 1] = a .. b end return table.concat(t, ",") end)())~",
        R"~((function() for w in ("a"):gmatch("(") do end end)())~",
        R"~(string.gmatch("a"))~",
        R"~(select("#", string.gmatch("a", "a")()))~",
        // gsub with every kind of replacement, a limit, anchors
        R"~(string.gsub("hello world", "o", "0"))~",
        R"~(string.gsub("hello world", "(o)", "[%1]"))~",
        R"~(string.gsub("hello world", "%w+", "<%0>"))~",
        R"~(string.gsub("hello world", "(%w+) (%w+)", "%2 %1"))~",
        R"~(string.gsub("abc", "", "-"))~",
        R"~(string.gsub("abc", "x*", "-"))~",
        R"~(string.gsub("abc", ".", "%%"))~",
        R"~(string.gsub("abc", ".", "%"))~",
        R"~(string.gsub("abc", ".", "%x"))~",
        R"~(string.gsub("abc", ".", "%2"))~",
        R"~(string.gsub("abc", "(b)", "%2"))~",
        R"~(string.gsub("abc", "()b", "%1"))~",
        R"~(string.gsub("abc", "b", 5))~",
        R"~(string.gsub("abc", "b", 2.5))~",
        R"~(string.gsub("abc", "%w", "x", 2))~",
        R"~(string.gsub("abc", "%w", "x", 0))~",
        R"~(string.gsub("abc", "%w", "x", -1))~",
        R"~(string.gsub("abc", "%w", "x", 1))~",
        R"~(string.gsub("abc", "%w", "x", 3))~",
        R"~(string.gsub("abc", "%w", "x", 4))~",
        R"~(string.gsub("aaa", "^a", "b"))~",
        R"~(string.gsub("aaa", "^", "b"))~",
        R"~(string.gsub("aaa", "a$", "b"))~",
        R"~(string.gsub("hello world", "%w+", {hello = "HI", world = false}))~",
        R"~(string.gsub("a b", "%w", {a = 1}))~",
        R"~(string.gsub("a b", "(%w)", {a = {}}))~",
        R"~(string.gsub("hello world", "%w+", string.upper))~",
        R"~(string.gsub("k=v", "(%w)=(%w)", function(a, b) return b .. a end))~",
        R"~(string.gsub("abc", "%w", function() end))~",
        R"~(string.gsub("abc", "()", function(p) return p end))~",
        R"~(string.gsub("abc", "%w", function() return true end))~",
        R"~(string.gsub("abc", "%w", function() error("from the callback") end))~",
        R"~(string.gsub("abc", "%w"))~",
        R"~(string.gsub("abc", "%w", true))~",
        R"~(string.gsub("f(x(y)) g(z)", "%b()", "()"))~",
        R"~(string.gsub("THE (quick) fox", "%f[%a]%a", "_"))~",
        R"~(string.gsub("a\0b", "%z", "0"))~",
        R"~(string.gsub(string.rep("ab", 1000), "b", "c"))~",
        R"~(string.gsub("x", "(", "y"))~",
    };
    // Keeps the wrapper's default budget, within which these ordinary cases must finish.
    script sandboxed;
    ASSERT_TRUE(sandboxed.load(harness)) << sandboxed.error;
    oracle original;
    for (const char *expression : cases) {
        SCOPED_TRACE(expression);
        // A difference in a value, its type, the number of results or an error message fails the
        // case; the trace above names the expression.
        EXPECT_EQ(evaluate_in_sandbox(sandboxed, expression), original.evaluate(expression));
    }
}

// Patterns that make the standard matcher backtrack for hours end with the budget error, and
// the state goes on working afterwards.
TEST(string_patterns, hostile_patterns_are_cut_off_by_the_budget)
{
    // In the backtracking cases the final letter does not occur in the subject, so the matcher has
    // to try each way of sharing up to 40 letters among 12 repetitions: C(52, 12), about 206
    // billion, from the first position alone. The long searches have 50,000 starts with 50,000
    // equal letters each, 2.5 billion comparisons. The set case tests 100,000 characters against
    // 100,000 set members, 10 billion. In the last case the script catches the error and tries
    // again, up to a billion times.
    static const char *const cases[] = {
        R"~(string.find(("a"):rep(40), ("a*"):rep(12) .. "b"))~",
        R"~(string.match(("a"):rep(40), ("a-"):rep(12) .. "b"))~",
        R"~(string.gsub(("a"):rep(40), ("a*"):rep(12) .. "b", ""))~",
        R"~(string.gmatch(("a"):rep(40), ("a*"):rep(12) .. "b")())~",
        R"~(string.match(("a"):rep(40), "(" .. ("a*"):rep(12) .. ")%1b"))~",
        R"~(string.match(("ab"):rep(40), ("[ab]*"):rep(12) .. "c"))~",
        // no backtracking, but long: plain search through a long near match
        R"~(string.find(("a"):rep(100000), ("a"):rep(50000) .. "b", 1, true))~",
        R"~(string.find(("a"):rep(100000), ("a"):rep(50000) .. "b"))~",
        // a huge set tested against every character
        R"~(string.find(("x"):rep(100000), "[" .. ("a"):rep(100000) .. "]"))~",
        // a matcher caught in pcall cannot go on matching
        R"~((function() for i = 1, 1e9 do pcall(string.find, ("a"):rep(40), ("a*"):rep(12) .. "b") end end)())~",
    };
    script s;
    // A small budget ends each case soon; it applies anew to every call, so one case cannot starve
    // the next.
    s.standalone = {2'000'000, 0};
    // `quick` is appended to the harness so that it lives in the same state. `find` returns 2, 2
    // here, and the comparison looks at the first value only.
    ASSERT_TRUE(s.load(harness + "function quick() assert(('ab'):find('b') == 2) end")) << s.error;
    for (const char *expression : cases) {
        SCOPED_TRACE(expression);
        // The message can come back two ways: caught by the pcall in `run` and described in
        // "result", or as a failed call. Both contain the same words, so the check accepts either.
        const std::string result = evaluate_in_sandbox(s, expression);
        EXPECT_NE(result.find("cut off"), std::string::npos) << result;
        // Checked after each case, as one state serves them all and leftovers from a matcher
        // stopped midway would pile up.
        EXPECT_EQ(lua_gettop(s.state), 0);
        // `quick` matches a pattern itself, so it shows that the matcher, not only the state,
        // works again under a new budget.
        EXPECT_TRUE(s.call("quick")) << s.error;
    }
}
