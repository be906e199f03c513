// Mission scripts written the way a hostile author would, and one honest but large mission:
// each case starts a mission from an archive in memory, the way the game starts one, and
// steps a few frames of 16 ms. Reported as counters: the start and the mean frame in seconds
// (the frame also in the thread's processor time), the heap the mission holds after its
// frames (MiB, the Lua state included), the bytes of heap one frame grew by before its render
// commands were taken, and for the configuration case the size of the configuration file the
// scripts leave. One iteration each: the slow cases take seconds. Run a case at a time with
// --benchmark_filter; the print case writes to standard output.

#include "bench/game/game_bench_setup.h"

#include "app/menu.h"
#include "app/menu_script.h"
#include "config/storage.h"
#include "game/mission.h"
#include "game/world.h"
#include "platform/clock.h"
#include "renderer/gui/hud.h"
#include "renderer/world.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/support/memory_provider.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Bytes in use from the heap and in blocks of their own (large ones are mapped apart).
double heap_mib()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The largest string of up to `n` bytes that the sandbox lets a script build.
const char *const big_string = R"(
function big(n, fill)
  fill = fill or "x"
  while n > 0 do
    local ok, s = pcall(string.rep, fill, math.floor(n / #fill))
    if ok then return s end
    n = math.floor(n / 2)
  end
  return ""
end
)";

const char *const player_only = R"(<mission><player x="0" y="2000" z="0"/></mission>)";

struct mission_run {
    renderer::world render_world;
    gui::hud hud;
    game::world world{&render_world, nullptr, &hud};
    game::mission mode{&world};
    gui::menu menu{nullptr};
    test_support::memory_provider archives;

    mission_run(const std::string &objects, const std::string &script)
    {
        fixtures::zip_writer zip;
        zip.add_stored("objects.xml", objects);
        zip.add_stored("script.lua", std::string(big_string) + script);
        archives.add("missions/bench.zip", zip.bytes());
        mode.archives = &archives;
        mode.register_menu_functions = [this](::script &target) {
            gui::register_menu_functions(target, menu, gui::menu_functions::mission);
        };
    }
    ~mission_run() { mode.end(); }
};

// One start and `frames` frames; the first `settle` frames are not in the mean.
void run_case(benchmark::State &state, const std::string &objects, const std::string &script, int frames,
              int settle = 0)
{
    std::string why_not;
    if (!game_bench::open_served(&why_not)) {
        state.SkipWithError(why_not.c_str());
        return;
    }
    for (auto _ : state) {
        const double heap_before = heap_mib();
        mission_run run(objects, script);
        auto start = clock_type::now();
        run.mode.start("kstr", 0, "missions/bench.zip");
        state.counters["start_s"] = seconds_since(start);
        game_bench::commit_frame();
        game_bench::replay_frame();
        double timed = 0, timed_cpu = 0, frame_growth = 0;
        for (int frame = 0; frame < frames; ++frame) {
            const double heap_at_frame = heap_mib();
            start = clock_type::now();
            const long long cpu_start = platform::thread_cpu_ns();
            run.mode.update(16, {});
            if (frame >= settle) {
                timed += seconds_since(start);
                timed_cpu += static_cast<double>(platform::thread_cpu_ns() - cpu_start) * 1e-9;
            }
            // What the frame left before its commands are taken: recorded commands, copies.
            frame_growth = std::max(frame_growth, heap_mib() - heap_at_frame);
            game_bench::commit_frame();
            game_bench::replay_frame();
        }
        state.counters["frame_s"] = frames > settle ? timed / (frames - settle) : 0;
        // The thread's processor time: a loaded machine does not inflate it.
        state.counters["frame_cpu_s"] = frames > settle ? timed_cpu / (frames - settle) : 0;
        state.counters["kept_MiB"] = heap_mib() - heap_before;
        state.counters["frame_MiB"] = frame_growth;
    }
}

// Every frame one timer callback runs `body` in a loop that never ends by itself.
std::string loop_every_frame(const std::string &setup, const std::string &body)
{
    return setup + "\nfunction init() start_timer('t', 0, 'spend') end\n"
                   "function spend(name) start_timer(name, 0, 'spend') while true do " +
           body + " end end\n";
}

void timers_spending_budgets(benchmark::State &state)
{
    run_case(state, player_only,
             "function init() for i = 1, 20 do start_timer('t' .. i, 0, 'spend') end end\n"
             "function spend(name) start_timer(name, 0, 'spend') while true do end end\n",
             2);
}

void globals_metatable(benchmark::State &state)
{
    run_case(state, player_only, R"(
function init() start_timer('t', 0, 'tick') end
function tick()
  for i = 1, 6 do start_timer('m' .. i, 0, 'missing' .. i) end
  start_timer('t', 0, 'tick')
end
setmetatable(_G, {
  __newindex = function(t, k, v) for i = 1, 25000000 do end rawset(t, k, v) end,
  __index = function(t, k) while true do end end})
)",
             2);
}

void insert_with_claimed_length(benchmark::State &state)
{
    run_case(state, player_only,
             "function init() local t = setmetatable({}, {__len = function() return 2^31 - 2 end}) "
             "table.insert(t, 1, 'x') end\n",
             1);
}

const char *const strings_8m = "a = big(8 * 2^20) b = a:sub(1, -2) .. 'x'";

void string_equal(benchmark::State &state) { run_case(state, player_only, loop_every_frame(strings_8m, "local x = a == b"), 2); }
// Strings of zero bytes: "<" compares them a piece between zeros at a time.
void string_less_zeros(benchmark::State &state)
{
    run_case(state, player_only, loop_every_frame("a = big(8 * 2^20, '\\0') b = a:sub(1, -2) .. '\\0'", "local x = a < b"), 2);
}
void string_upper(benchmark::State &state) { run_case(state, player_only, loop_every_frame(strings_8m, "local x = a:upper()"), 2); }
void string_rep(benchmark::State &state) { run_case(state, player_only, loop_every_frame(strings_8m, "local x = string.rep('x', #a)"), 2); }
void string_join(benchmark::State &state) { run_case(state, player_only, loop_every_frame(strings_8m, "local x = a .. 'y'"), 2); }
void string_sort(benchmark::State &state) { run_case(state, player_only, loop_every_frame(strings_8m, "local t = {b, a} table.sort(t)"), 2); }
void table_concat(benchmark::State &state) { run_case(state, player_only, loop_every_frame(strings_8m, "local x = table.concat({a, 'y'})"), 2); }
void table_unpack(benchmark::State &state)
{
    run_case(state, player_only,
             loop_every_frame("t = {} for i = 1, 990000 do t[i] = i end", "local x = select('#', table.unpack(t))"), 2);
}
void os_date(benchmark::State &state)
{
    run_case(state, player_only, loop_every_frame("f = big(8 * 2^20, '%c')", "local x = os.date(f)"), 2);
}
void load_chunk(benchmark::State &state)
{
    run_case(state, player_only, loop_every_frame("s = big(16 * 2^20, ' ')", "local x = load(s)"), 2);
}
void print_string(benchmark::State &state) { run_case(state, player_only, loop_every_frame(strings_8m, "print(a)"), 2); }

void timer_captions(benchmark::State &state)
{
    run_case(state, player_only,
             "function init() local c = big(2^20) for i = 1, 200 do start_timer('t' .. i, 1000) "
             "setup_timer('t' .. i, c) end end\n",
             3);
}

void radio_lines(benchmark::State &state)
{
    run_case(state, player_only,
             "function init() local c = big(2^20) setup_radio('s', 'S', 'green') "
             "for i = 1, 300 do add_radio('s', c) end end\n",
             3);
}

void speaker_names(benchmark::State &state)
{
    run_case(state, player_only,
             "function init() local c = big(2^20) for i = 1, 300 do setup_radio('s' .. i, c, 'green') end end\n", 3);
}

void many_timers(benchmark::State &state)
{
    run_case(state, player_only, "function init() for i = 1, 40000 do start_timer('t' .. i, 1000) end end\n", 1);
}

void configuration_keys(benchmark::State &state)
{
    // The served folder's set-up points the configuration at a folder of its own: first.
    if (!game_bench::open_served(nullptr)) {
        state.SkipWithError("no served folder");
        return;
    }
    struct stat before {};
    config::get_storage().save();
    stat(config::get_path().c_str(), &before);
    run_case(state, player_only,
             "function init() local v = big(4000) for i = 1, 20000 do init_var('key' .. i, v) end end\n", 1);
    config::get_storage().save();
    struct stat after {};
    stat(config::get_path().c_str(), &after);
    state.counters["config_bytes"] = static_cast<double>(after.st_size);
}

void zone_toggles(benchmark::State &state)
{
    run_case(state, R"(<mission><player x="0" y="2000" z="0"/>
  <zone name="z" active="1" x="0" z="0" radius="500"><attribute display="cylinder"/></zone></mission>)",
             "function init() start_timer('t', 0, 'toggle') end\n"
             "function toggle() for i = 1, 20000 do set_active('z', i % 2 == 0) end end\n",
             1);
}

std::string long_path_objects()
{
    std::string xml = "<mission><player x=\"0\" y=\"2000\" z=\"0\"/><path name=\"long\">";
    for (int i = 0; i < 1000000; ++i)
        xml += "<point x=\"" + std::to_string(i % 1000) + "\"/>";
    xml += "</path><object id=\"tank\" name=\"a\" active=\"1\"/></mission>";
    return xml;
}

void set_path_repeated(benchmark::State &state)
{
    run_case(state, long_path_objects(),
             "function init() start_timer('t', 0, 'move') end\n"
             "function move() for i = 1, 1000 do set_path('a', 'long') end end\n",
             1);
}

// An honest mission that is large: 40 zones over the same ground, 1500 units standing inside
// all of them. The first frame reports 60,000 entries; the mean is of the frames after it.
std::string crowded_zones_objects()
{
    std::string xml = "<mission><player x=\"0\" y=\"2000\" z=\"90000\"/>";
    for (int i = 0; i < 1500; ++i)
        xml += "<object id=\"hangar\" name=\"u" + std::to_string(i) + "\" active=\"1\" x=\"" +
               std::to_string(i % 40 * 10) + "\" z=\"" + std::to_string(i / 40 * 10) + "\"/>";
    for (int i = 0; i < 40; ++i)
        xml += "<zone name=\"z" + std::to_string(i) +
               "\" active=\"1\" x=\"200\" z=\"200\" radius=\"5000\"><attribute on_enter=\"entered\" "
               "on_leave=\"left\"/></zone>";
    return xml + "</mission>";
}

void crowded_zones(benchmark::State &state)
{
    run_case(state, crowded_zones_objects(),
             "count = 0 function init() end function entered(n) count = count + 1 end function left(n) end\n", 6, 1);
}

} // namespace

#define SCRIPT_CASE(name) BENCHMARK(name)->Iterations(1)->Unit(benchmark::kSecond)
SCRIPT_CASE(timers_spending_budgets);
SCRIPT_CASE(globals_metatable);
SCRIPT_CASE(insert_with_claimed_length);
SCRIPT_CASE(string_equal);
SCRIPT_CASE(string_less_zeros);
SCRIPT_CASE(string_upper);
SCRIPT_CASE(string_rep);
SCRIPT_CASE(string_join);
SCRIPT_CASE(string_sort);
SCRIPT_CASE(table_concat);
SCRIPT_CASE(table_unpack);
SCRIPT_CASE(os_date);
SCRIPT_CASE(load_chunk);
SCRIPT_CASE(print_string);
SCRIPT_CASE(timer_captions);
SCRIPT_CASE(radio_lines);
SCRIPT_CASE(speaker_names);
SCRIPT_CASE(many_timers);
SCRIPT_CASE(configuration_keys);
SCRIPT_CASE(zone_toggles);
SCRIPT_CASE(set_path_repeated);
SCRIPT_CASE(crowded_zones);
