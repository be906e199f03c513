// Scripts written the way a hostile mission or menu would, run frame after frame on the real
// clock as the game runs them: each frame's thread processor time stays under its budget's
// ceiling plus a margin, the instructions charged are within the budget's bounds, and the
// verdicts (and the stop after five overrunning frames of ten) are as the rules say.
//
// The margin: the ceiling is checked after every instruction once instructions are found dear,
// so a frame passes it by at most one instruction (the dearest here, comparing two 64 KiB
// strings of zero bytes, takes about 0.4 ms in a release build and a few ms under the
// sanitizers), plus the look's own work. 15 ms holds that with room under AddressSanitizer on
// a loaded two-core machine; the frames are measured in the thread's processor time, which
// waiting for the processor does not inflate. The first frame of a shape may run one interval
// of 100 dear instructions before the close watch switches on; it is held to 100 dear
// instructions' time plus the margin. A table shape names its dearest step ("once": one lookup
// through its tables, or one table built to its brim and resized), which must itself stay
// within the margin: a lookup compares at most 100 x (1,024 keys + 512 KiB), a resize puts
// back at most 1,024 keys (about 1 to 1.5 ms in a release build).

#include "game/script/script.h"
#include "platform/clock.h"
#include "tests/game/script/hostile_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr long long ms = 1'000'000;
constexpr long long margin = 15 * ms;

// Two strings of max_string / 4 zero bytes that differ in their last byte: "<" compares them a
// piece between zeros at a time, the dearest instruction the sandbox lets in.
const char *const long_strings = R"(
a = string.rep('\0', 65536) b = string.rep('\0', 65535) .. '\1'
)";

struct hostile_case {
    const char *name;
    std::string script;
    script::budget budget;
    int frames;
    // The first frame may run one interval of dear instructions before the close watch.
    bool first_frame_uncapped;
    // Whether every frame ends spent, and whether the script must be stopped by the window.
    bool every_frame_spent;
    bool stopped;
    size_t memory_limit = size_t(64) << 20;
};

struct frame_result {
    long long cpu_ns;
    long long used;
    bool spent;
};

int get_height(lua_State *state)
{
    lua_pushnumber(state, 100);
    return 1;
}

// One dear instruction's processor time: a comparison of the long strings.
long long dear_instruction_ns()
{
    script s;
    s.standalone = {1'000'000'000, 0};
    if (!s.load(std::string(long_strings) + "function once() local x = a < b end"))
        return 0;
    long long best = 1'000'000'000;
    for (int i = 0; i < 5; ++i) {
        const long long start = platform::thread_cpu_ns();
        s.call("once");
        best = std::min(best, platform::thread_cpu_ns() - start);
    }
    return best;
}

std::string repeated(const std::string &line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line + "\n";
    return text;
}

// The same-length keys, and layers(fill_one): 99 tables, each filled by fill_one and the
// __index of the next.
std::string same_length_keys(int length)
{
    return hostile_shapes::same_length_keys(length) + R"(
function layers(fill_one)
  local t = nil
  for level = 1, 99 do t = setmetatable(fill_one({}), t and {__index = t} or nil) end
  return t
end
)";
}

using hostile_shapes::colliding_numbers;
using hostile_shapes::resizes;

const script::budget frame_budget{1'000'000, 10 * ms};
const script::budget menu_event_budget{2'500'000, 25 * ms};

std::vector<hostile_case> cases()
{
    return {
        // Each comparison follows a native call: the clock runs on across it and each return
        // looks at the budget.
        {"comparisons after a native returns",
         std::string(long_strings) + "function frame() while true do local x = a < b get_height() end end", frame_budget,
         6, false, true, true},
        // A run's tail, after its last hook: the end of the run looks.
        {"comparisons after the last look",
         std::string(long_strings) + "function frame()\n" + repeated("local x = a < b", 44) + "end", frame_budget, 6,
         true, true, true},
        // A tree of wrapped coroutines, each running fewer instructions than an interval.
        {"coroutine.wrap trees comparing long strings", std::string(long_strings) + R"(
function node(depth)
  if depth == 0 then for i = 1, 20 do local x = a < b end return end
  for i = 1, 40 do coroutine.wrap(function() node(depth - 1) end)() end
end
function frame() node(2) end
)",
         frame_budget, 6, false, true, true},
        {"coroutine.resume trees comparing long strings", std::string(long_strings) + R"(
function node(depth)
  if depth == 0 then local x = a < b coroutine.yield() local y = a < b return end
  for i = 1, 40 do
    local co = coroutine.create(function() node(depth - 1) end)
    while coroutine.resume(co) do end
  end
end
function frame() node(2) end
)",
         frame_budget, 6, false, true, true},
        // gsub with a table whose lookups run through a chain of __index tables.
        {"gsub with a table", std::string(long_strings) + R"(
chain = {}
for i = 1, 90 do chain = setmetatable({}, {__index = chain}) end
subject = string.rep('a', 200000)
function frame() local s = subject:gsub('.', chain) end
)",
         frame_budget, 6, false, true, true},
        // A menu event's larger budget.
        {"a menu event comparing long strings",
         std::string(long_strings) + "function frame() while true do local x = a < b get_height() end end",
         menu_event_budget, 3, false, true, false},
        // Four frames of every five overrun: the window stops the script.
        {"four overrunning frames of five", R"(
n = 0
function frame() n = n + 1 if n % 5 ~= 0 then while true do end end end
)",
         frame_budget, 12, false, false, true},
        // Memory filled to its cap: each refusal makes Lua collect the whole state once more,
        // charged; the frame ends spent.
        {"a refused allocation", R"(
hold = {}
function fill() local i = 0 while pcall(function() i = i + 1 hold[i] = string.rep('f', 60000 + i) end) do end end
function frame() pcall(string.rep, 'x', 100000) end
)",
         frame_budget, 6, false, true, true, size_t(32) << 20},
        // The same, with the refusal's error ending the run: the run's end looks.
        {"a refused allocation ending the run", R"(
hold = {}
function fill() local i = 0 while pcall(function() i = i + 1 hold[i] = string.rep('f', 60000 + i) end) do end end
function frame() local s = string.rep('x', 100000) end
)",
         frame_budget, 6, false, true, true, size_t(32) << 20},
        // One lookup of a key that is not there compares every key of its length in each of 99
        // tables (as many as the caps let live: 128 of 4 KiB); a table that is its own __index
        // is looked in 100 times before the error.
        {"same-length keys through 99 __index tables", same_length_keys(4096) + R"(
function fill() fill_keys() top = layers(fill_table) end
function once() local v = top[missing] end
function frame() while true do local v = top[missing] end end
)",
         frame_budget, 6, true, true, true},
        {"same-length keys through a table that is its own __index", same_length_keys(4096) + R"(
local function get(t, k) return t[k] end
function fill() fill_keys() top = fill_table({}) setmetatable(top, {__index = top}) end
function once() pcall(get, top, missing) end
function frame() while true do pcall(get, top, missing) end end
)",
         frame_budget, 6, true, true, true},
        // gsub looks each 4 KiB match up through the 99 tables (the matches are strings of
        // that length too: the keys leave room for a few).
        {"gsub looking up same-length matches", same_length_keys(4096) + R"(
function fill()
  fill_keys()
  for i = 1, 8 do table.remove(keys) end
  top = layers(fill_table)
  subject = string.rep(missing, 20)
  pattern = '(' .. string.rep('.', 4096) .. ')'
end
function once() local s = missing:gsub(pattern, top) end
function frame() while true do local s = subject:gsub(pattern, top) end end
)",
         frame_budget, 6, true, true, true},
        // A resize puts each key back through the chain of those already back.
        {"resizing a table of same-length keys", same_length_keys(128) + resizes + R"(
function fill() fill_keys() keys[#keys + 1] = missing resizing(keys) end
function once() resize() end
function frame() while true do resize() end end
)",
         frame_budget, 6, true, true, true},
        {"resizing a table of colliding numbers", std::string(colliding_numbers) + resizes + R"(
function fill() resizing(numbers) end
function once() resize() end
function frame() while true do resize() end end
)",
         frame_budget, 6, true, true, true},
        {"colliding numbers through 99 __index tables", std::string(colliding_numbers) + R"(
function fill() local t = nil for level = 1, 99 do t = setmetatable(fill_numbers({}), t and {__index = t} or nil) end top = t end
function once() local v = top[numbers[#numbers]] end
function frame() while true do local v = top[numbers[#numbers]] end end
)",
         frame_budget, 6, true, true, true},
    };
}

// The processor time of the script's dearest instruction, where it names one ("once"), run on
// its own; 0 where it names none.
long long once_ns(script &s)
{
    lua_getglobal(s.state, "once");
    const bool named = lua_isfunction(s.state, -1);
    lua_pop(s.state, 1);
    long long dearest = 0;
    for (int i = 0; named && i < 3; ++i) {
        const long long start = platform::thread_cpu_ns();
        EXPECT_TRUE(s.call("once")) << s.error;
        dearest = std::max(dearest, platform::thread_cpu_ns() - start);
    }
    return dearest;
}

TEST(hostile, frames_stay_under_their_ceiling_charged_and_judged)
{
    const long long dear = dear_instruction_ns();
    for (const hostile_case &c : cases()) {
        SCOPED_TRACE(c.name);
        script s;
        s.standalone = {1'000'000'000, 0};
        s.memory_limit = c.memory_limit;
        ASSERT_TRUE(s.load(c.script)) << s.error;
        s.add_callback("get_height", get_height);
        lua_getglobal(s.state, "fill");
        const bool fills = lua_isfunction(s.state, -1);
        lua_pop(s.state, 1);
        if (fills) {
            ASSERT_TRUE(s.call("fill")) << s.error;
        }
        const long long shape_step = once_ns(s);
        EXPECT_LE(shape_step, margin) << "the shape's dearest step, one call, ns";
        const long long dearest = std::max(dear, shape_step);
        script_overruns window;
        std::vector<frame_result> frames;
        bool stopped = false;
        for (int frame = 0; frame < c.frames && !stopped; ++frame) {
            const long long start = platform::thread_cpu_ns();
            s.open_budget(c.budget);
            s.call("frame");
            const frame_result r{platform::thread_cpu_ns() - start, s.budget_used(), s.budget_spent()};
            s.close_budget();
            frames.push_back(r);
            stopped = window.record(r.spent);
        }
        EXPECT_EQ(stopped, c.stopped);
        if (c.stopped) {
            EXPECT_LE(frames.size(), size_t(script_overruns::window)) << "stopped within ten frames";
        }
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            const frame_result &r = frames[i];
            long long ceiling = c.budget.time_ns + margin;
            if (i == 0 && c.first_frame_uncapped)
                ceiling += script::check_interval * dearest;
            EXPECT_LE(r.cpu_ns, ceiling) << "processor time of the frame, ns";
            if (c.every_frame_spent) {
                EXPECT_TRUE(r.spent);
            }
            EXPECT_LE(r.used, c.budget.instructions + script::max_overshoot(s.memory_limit) +
                                  static_cast<long long>(static_cast<double>(r.cpu_ns) * c.budget.instructions /
                                                         c.budget.time_ns))
                << "what ran it out, and the time of the native call that did";
            if (r.spent && !c.first_frame_uncapped) {
                EXPECT_GE(r.used, 1) << "charged";
            }
        }
    }
}

} // namespace
