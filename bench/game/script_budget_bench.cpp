// The script budget against the shapes a hostile mission uses to dodge it, on the script alone:
// each case loads a script, then runs frames the way a mission does (one budget of 1,000,000
// instructions and 10 ms a frame, a menu event 2,000,000 and 25 ms), each frame calling the
// script's "frame". Counters, over the frames run: the worst frame and the mean frame in the
// thread's processor time (ms), the share of frames whose processor time passed the ceiling,
// the share of frames that ended spent, the most instructions one frame was charged, the frame
// at which the stop rule (5 of the last 10 frames spent; before it, 5 in a row) stopped the
// script (0: never), and the heap the state held (MiB). A case stops after 60 s of frames.
// One iteration each; run a case at a time with --benchmark_filter.

#include "game/script/script.h"
#include "platform/clock.h"
#include "tests/game/script/hostile_shapes.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if __has_include("game/script/budget.h")
#include "game/script/budget.h"
#define WINDOWED_STOP 1
#endif

namespace {

constexpr long long ms = 1'000'000;
const script::budget frame_budget{1'000'000, 10 * ms};
const script::budget menu_event_budget{2'000'000, 25 * ms};

double heap_mib()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The stop rule the mission applies to its frames.
struct stop_rule {
#ifdef WINDOWED_STOP
    script_overruns window;
    bool record(bool spent) { return window.record(spent); }
#else
    int in_a_row = 0;
    bool record(bool spent)
    {
        in_a_row = spent ? in_a_row + 1 : 0;
        return in_a_row >= 5;
    }
#endif
};

int get_height(lua_State *state)
{
    lua_pushnumber(state, 100);
    return 1;
}

std::string zero_strings(int bytes)
{
    return "a = string.rep('\\0', " + std::to_string(bytes) + ") b = string.rep('\\0', " + std::to_string(bytes - 1) +
           ") .. '\\1'\n";
}

std::string repeated(const std::string &line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line + "\n";
    return text;
}

void run_frames(benchmark::State &state, const std::string &text, int frames, const script::budget &budget = frame_budget,
                size_t memory_limit = size_t(64) << 20)
{
    for (auto _ : state) {
        const double heap_before = heap_mib();
        script s;
        s.memory_limit = memory_limit;
        s.standalone = {1'000'000'000, 0};
        if (!s.load(text)) {
            state.SkipWithError(s.error.c_str());
            return;
        }
        s.add_callback("get_height", get_height);
        lua_getglobal(s.state, "fill");
        const bool fills = lua_isfunction(s.state, -1);
        lua_pop(s.state, 1);
        if (fills && !s.call("fill")) {
            state.SkipWithError(("fill: " + s.error).c_str());
            return;
        }
        // A shape's dearest instruction on its own, where the script names one ("once"), before
        // the frames, which may leave it cut off halfway.
        double once_ms = -1;
        lua_getglobal(s.state, "once");
        const bool once = lua_isfunction(s.state, -1);
        lua_pop(s.state, 1);
        if (once) {
            double dearest = 0;
            for (int i = 0; i < 5; ++i) {
                const long long start = platform::thread_cpu_ns();
                s.call("once");
                dearest = std::max(dearest, static_cast<double>(platform::thread_cpu_ns() - start) / ms);
            }
            once_ms = dearest;
        }
        stop_rule rule;
        double worst = 0, total = 0, most_used = 0;
        int over_ceiling = 0, spent = 0, run = 0, stopped_at = 0;
        const long long started = platform::thread_cpu_ns();
        for (int frame = 0; frame < frames && !stopped_at; ++frame) {
            const long long start = platform::thread_cpu_ns();
            s.open_budget(budget);
            s.call("frame");
            const double took = static_cast<double>(platform::thread_cpu_ns() - start) / ms;
            const bool frame_spent = s.budget_spent();
            most_used = std::max(most_used, static_cast<double>(s.budget_used()));
            s.close_budget();
            ++run;
            worst = std::max(worst, took);
            total += took;
            over_ceiling += took * ms > budget.time_ns;
            spent += frame_spent;
            if (rule.record(frame_spent))
                stopped_at = frame + 1;
            if (platform::thread_cpu_ns() - started > 60'000 * ms)
                break;
        }
        if (once_ms >= 0)
            state.counters["once_ms"] = once_ms;
        state.counters["frames"] = run;
        state.counters["worst_ms"] = worst;
        state.counters["mean_ms"] = total / run;
        state.counters["over_ceiling_share"] = static_cast<double>(over_ceiling) / run;
        state.counters["spent_share"] = static_cast<double>(spent) / run;
        state.counters["most_instructions"] = most_used;
        state.counters["stopped_at"] = stopped_at;
        state.counters["state_MiB"] = heap_mib() - heap_before;
    }
}

// 44 comparisons (two instructions each) after a frame's last look: each frame shifts where
// the count's hooks fall by one instruction, so that some frames find the place where the
// comparisons follow the last hook of the run.
void tail_comparisons(benchmark::State &state)
{
    run_frames(state, zero_strings(262144) + "phase = 0\nfunction frame()\n  phase = (phase + 1) % 100\n"
                                             "  for i = 1, phase do end\n" +
                          repeated("  if a < b then end", 44) + "end\n",
               300);
}

// Each comparison follows a native call, in a loop padded to 100 instructions a turn; each
// frame shifts the phase, so that some frames have every hook fall just before the call.
void comparisons_after_natives(benchmark::State &state)
{
    run_frames(state, zero_strings(262144) + "phase = 0\nfunction frame()\n  phase = (phase + 1) % 100\n"
                                             "  for i = 1, phase do end\n  local p\n  while true do\n"
                                             "    local x = a < b\n    get_height()\n" +
                          repeated("    p = 1", 93) + "  end\nend\n",
               300);
}

// A tree of 1,600 wrapped coroutines comparing 16 KiB strings.
void coroutine_wrap_tree(benchmark::State &state)
{
    run_frames(state, zero_strings(16384) + R"(
function node(depth)
  if depth == 0 then for i = 1, 24 do local x = a < b end return end
  for i = 1, 40 do coroutine.wrap(function() node(depth - 1) end)() end
end
function frame() node(2) end
)",
               300);
}

// The close watch: slow intervals every frame, cheap ones between.
void close_watch(benchmark::State &state)
{
    run_frames(state, zero_strings(262144) + R"(
function frame()
  for i = 1, 2000 do end
  for i = 1, 30 do local x = a < b end
end
)",
               300);
}

// gsub with a table replacement behind a chain of 90 __index tables.
void gsub_table_chain(benchmark::State &state)
{
    run_frames(state, R"(
chain = {}
for i = 1, 90 do chain = setmetatable({}, {__index = chain}) end
subject = string.rep('a', 200000)
function frame() local s = subject:gsub('.', chain) end
)",
               300);
}

// Four frames of every five overrun.
void four_of_five_overrun(benchmark::State &state)
{
    run_frames(state, "n = 0 function frame() n = n + 1 if n % 5 ~= 0 then while true do end end end\n", 300);
}

// The state full: each frame's allocation is refused.
void refused_allocation(benchmark::State &state)
{
    run_frames(state, R"(
hold = {}
function fill() local i = 0 while pcall(function() i = i + 1 hold[i] = string.rep('f', 60000 + i) end) do end end
function frame() pcall(string.rep, 'x', 100000) end
)",
               300);
}

// A menu event's budget against comparisons after natives.
void menu_event_comparisons(benchmark::State &state)
{
    run_frames(state, zero_strings(262144) + "function frame() while true do local x = a < b get_height() end end\n", 30,
               menu_event_budget);
}

// Long-string keys: up to 400 keys of 128 KiB (as many as the state lets live) that differ only
// in bytes Lua's hash does not sample share one chain; a chain of 20 __index tables holds all
// but the last; each frame looks up that one.
void long_string_keys(benchmark::State &state)
{
    run_frames(state, R"(
base = string.rep('x', 131069)
keys = {}
function fill()
  for i = 1, 400 do
    local ok, k = pcall(function() return base .. string.char(i % 256, math.floor(i / 256) + 65) .. 'x' end)
    if not ok then break end
    keys[i] = k
  end
  local t = nil
  for level = 1, 20 do
    local layer = {}
    for i = 1, #keys - 1 do layer[keys[i]] = i end
    t = setmetatable(layer, t and {__index = t} or nil)
  end
  top = t
  missing = keys[#keys]
end
function frame() for i = 1, 50 do local v = top[missing] end end
)",
               30);
}

using hostile_shapes::same_length_keys;

// A lookup of the missing key through 99 __index tables, each holding every key it can.
void same_length_chain(benchmark::State &state)
{
    run_frames(state, same_length_keys(static_cast<int>(state.range(0))) + R"(
function fill()
  fill_keys()
  local t = nil
  for level = 1, 99 do t = setmetatable(fill_table({}), t and {__index = t} or nil) end
  top = t
end
function frame() for i = 1, 50 do local v = top[missing] end end
function once() local v = top[missing] end
)",
               30);
}

// The same through a table that is its own __index (100 lookups, then an error).
void same_length_self_index(benchmark::State &state)
{
    run_frames(state, same_length_keys(static_cast<int>(state.range(0))) + R"(
function fill()
  fill_keys()
  top = fill_table({})
  setmetatable(top, {__index = top})
end
local function get(t, k) return t[k] end
function frame() for i = 1, 50 do pcall(get, top, missing) end end
function once() pcall(get, top, missing) end
)",
               30);
}

using hostile_shapes::colliding_numbers;

// The resize of hostile_shapes, one step a look and twenty a frame.
const std::string resizes = std::string(hostile_shapes::resizes) + R"(
function once() resize() end
function frame() for i = 1, 20 do resize() end end
)";

void same_length_resize(benchmark::State &state)
{
    run_frames(state, same_length_keys(static_cast<int>(state.range(0))) + resizes +
                          "function fill() fill_keys() keys[#keys + 1] = missing resizing(keys) end\n",
               30);
}

void colliding_numbers_resize(benchmark::State &state)
{
    run_frames(state, std::string(colliding_numbers) + resizes + "function fill() resizing(numbers) end\n", 30);
}

void colliding_numbers_chain(benchmark::State &state)
{
    run_frames(state, std::string(colliding_numbers) + R"(
function fill()
  local t = nil
  for level = 1, 99 do t = setmetatable(fill_numbers({}), t and {__index = t} or nil) end
  top = t
end
function frame() for i = 1, 50 do local v = top[numbers[#numbers]] end end
function once() local v = top[numbers[#numbers]] end
)",
               30);
}

// gsub looking up 64-byte captures through 99 tables of colliding keys (which leave room for a
// few captures of their length).
void same_length_gsub(benchmark::State &state)
{
    run_frames(state, same_length_keys(64) + R"(
function fill()
  fill_keys()
  for i = 1, 8 do table.remove(keys) end
  local t = nil
  for level = 1, 99 do t = setmetatable(fill_table({}), t and {__index = t} or nil) end
  top = t
  subject = string.rep(missing, 100)
  pattern = '(' .. string.rep('.', 64) .. ')'
end
function frame() local s = subject:gsub(pattern, top) end
)",
               30);
}

// One concatenation of 150 references to a longest string: the result is refused, after the
// pieces were copied into one buffer.
void concat_of_longest(benchmark::State &state)
{
    std::string operands = "s";
    for (int i = 1; i < 150; ++i)
        operands += " .. s";
    run_frames(state, "s = string.rep('c', " + std::to_string(script::max_string) +
                          ")\nfunction concat() return " + operands + " end\nfunction frame() for i = 1, 20 do pcall(concat) end end\n"
                          "function once() pcall(concat) end\n",
               30);
}

// A state full of small tables: each frame's refused allocation makes Lua collect all of it.
void full_collection(benchmark::State &state)
{
    run_frames(state, R"(
hold = {}
function fill() local i = 0 while pcall(function() i = i + 1 hold[i] = {} end) do end end
function frame() pcall(string.rep, 'x', 100000) end
function once() pcall(string.rep, 'x', 100000) end
)",
               30);
}

// The allocator's own cost on honest work: each frame makes 5,000 strings of 61 to 64 bytes
// (each one kept track of by length) and drops them.
void string_churn(benchmark::State &state)
{
    run_frames(state, R"(
prefix = string.rep('p', 60)
function frame() for i = 1, 5000 do local s = prefix .. i end end
)",
               300);
}

// --- The sample mission and the menu, with the program's functions as stand-ins --------------
// The stand-ins answer as the program would (a number, a position, a list of two records) and
// do nothing else: the figures are the script's share of a start, a frame or an event.

std::string read_text(const char *path)
{
    std::ifstream in(std::string(KESTRUNE_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int answer_nothing(lua_State *) { return 0; }
int answer_text(lua_State *state)
{
    lua_pushliteral(state, "1");
    return 1;
}
int answer_position(lua_State *state)
{
    script::push_vec3(state, {1, 2, 3});
    return 1;
}
int answer_records(lua_State *state)
{
    script::push_pair_array(state, {{"a", "Alpha"}, {"b", "Bravo"}}, "id", "name");
    return 1;
}
int answer_names(lua_State *state)
{
    script::push_string_array(state, {"Color00 Grey", "Color01 Sand"});
    return 1;
}

void register_stand_ins(script &s)
{
    for (const char *name : {"add_entry", "add_input", "add_radio", "clear_radio", "destroy", "init_var", "mission_clear",
                             "mission_fail", "mission_update", "send_event", "set_active", "set_align", "set_bkg",
                             "set_bkg_pic", "set_sel_pic", "set_follow", "set_font_color", "set_hud_visible", "set_path",
                             "set_pos", "set_speed", "set_speed_limit", "set_target", "set_target_search", "set_title",
                             "set_var", "setup_radio", "setup_timer", "start_timer", "stop_timer", "set_history"})
        s.add_callback(name, answer_nothing);
    s.add_callback("get_height", get_height);
    s.add_callback("get_var", answer_text);
    s.add_callback("get_pos", answer_position);
    for (const char *name : {"get_aircrafts", "get_locations", "get_missions", "get_campaigns"})
        s.add_callback(name, answer_records);
    s.add_callback("get_aircraft_colors", answer_names);
}

struct call {
    const char *function;
    const char *argument; // null: none
};

// A start (load, stand-ins, `start_calls`) on `start`, then each of `events` on a budget of its
// own: the start's and the busiest event's share of their budgets, in instructions and in
// processor time (per cent).
void run_honest(benchmark::State &state, const std::string &text, const script::budget &start,
                const std::vector<call> &start_calls, const script::budget &event, const std::vector<call> &events)
{
    for (auto _ : state) {
        script s;
        long long begin = platform::thread_cpu_ns();
        s.open_budget(start);
        if (!s.load(text)) {
            state.SkipWithError(s.error.c_str());
            return;
        }
        register_stand_ins(s);
        const auto make = [&s](const call &c) {
            std::vector<script::arg> args;
            if (c.argument) {
                script::arg a;
                a.type = 's';
                a.s = c.argument;
                args.push_back(a);
            }
            s.call(c.function, args);
        };
        for (const call &c : start_calls)
            make(c);
        const double start_cpu = static_cast<double>(platform::thread_cpu_ns() - begin);
        state.counters["start_instructions_pct"] = 100.0 * s.budget_used() / start.instructions;
        state.counters["start_time_pct"] = 100.0 * start_cpu / start.time_ns;
        state.counters["start_spent"] = s.budget_spent();
        s.close_budget();
        double busiest_used = 0, busiest_cpu = 0;
        for (int round = 0; round < 3; ++round) {
            for (const call &c : events) {
                begin = platform::thread_cpu_ns();
                s.open_budget(event);
                make(c);
                busiest_cpu = std::max(busiest_cpu, static_cast<double>(platform::thread_cpu_ns() - begin));
                busiest_used = std::max(busiest_used, static_cast<double>(s.budget_used()));
                s.close_budget();
            }
        }
        state.counters["busiest_instructions_pct"] = 100.0 * busiest_used / event.instructions;
        state.counters["busiest_time_pct"] = 100.0 * busiest_cpu / event.time_ns;
    }
}

void sample_mission(benchmark::State &state)
{
    run_honest(state, read_text("data/archives/missions/patrol/script.lua"), {10'000'000, 250 * ms},
               {{"init", nullptr}, {"convoy_init", "convoy"}, {"escort_init", "escort"}, {"beacon_init", "beacon"}},
               frame_budget,
               {{"on_briefing", "briefing"}, {"on_waypoint", "player"}, {"on_range_entered", "player"},
                {"on_range_left", "player"}, {"on_depot_destroyed", "depot1"}, {"on_depot_destroyed", "depot2"},
                {"on_time_up", "limit"}, {"on_player_down", "player"}});
}

void sample_menu(benchmark::State &state)
{
    run_honest(state, read_text("data/menu.lua"), {10'000'000, 250 * ms}, {{"init", nullptr}, {"on_set_screen", "main"}},
               menu_event_budget,
               {{"on_set_screen", "main"}, {"on_set_screen", "location"}, {"on_set_screen", "missions"},
                {"on_set_screen", "campaigns"}, {"on_set_screen", "multiplayer"}, {"on_set_screen", "mp_connect"},
                {"on_set_screen", "ac_select"}, {"on_set_screen", "color_select"}, {"on_event", "start"}});
}

} // namespace

#define BUDGET_CASE(name) BENCHMARK(name)->Iterations(1)->Unit(benchmark::kMillisecond)
BUDGET_CASE(tail_comparisons);
BUDGET_CASE(comparisons_after_natives);
BUDGET_CASE(coroutine_wrap_tree);
BUDGET_CASE(close_watch);
BUDGET_CASE(gsub_table_chain);
BUDGET_CASE(four_of_five_overrun);
BUDGET_CASE(refused_allocation);
BUDGET_CASE(menu_event_comparisons);
BUDGET_CASE(long_string_keys);
BUDGET_CASE(same_length_chain)->Arg(64)->Arg(4096)->Arg(131072);
BUDGET_CASE(same_length_self_index)->Arg(64)->Arg(4096)->Arg(131072);
BUDGET_CASE(same_length_resize)->Arg(64)->Arg(128)->Arg(4096);
BUDGET_CASE(same_length_gsub);
BUDGET_CASE(colliding_numbers_resize);
BUDGET_CASE(colliding_numbers_chain);
BUDGET_CASE(concat_of_longest);
BUDGET_CASE(full_collection);
BUDGET_CASE(string_churn);
BUDGET_CASE(sample_mission);
BUDGET_CASE(sample_menu);
