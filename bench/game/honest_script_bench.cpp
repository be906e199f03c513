// Our own scripts as the program runs them, with the program's real functions: the sample
// mission (the patrol archive, through the mission mode over the synthetic served folder and
// the program's own tables) and the menus (the program's menu.lua, and the Kestrel campaign's,
// opened the way the menu opens a campaign). Each case reports, for its start and for its
// busiest frame or event, what its budget was charged: instructions and the runs' time, each
// as a share of that budget (per cent), side by side, and which budget was the busiest. The
// budgets run as the program runs them: the runs' time on the budget's clock (the wall clock,
// confirmed by the thread's processor time before a budget ends for time), the program's
// functions charged their measured time. A loaded machine stretches the wall clock: run the
// process several times (the first visit of a screen or a frame's first work happens once a
// process), on a machine as idle as can be, and take the median. The frames of the mission
// where a unit is destroyed are run on a frame's budget around the hit, as the world's step
// makes them inside the frame's.
//
// Before the counters each case prints where its start and its busiest budget went: the
// program's functions the script called, by their time (each is timed through a stand-in that
// calls the real one, installed before the script's first call; a menu's start is run again for
// this, with the stand-ins in place from its "init"). KESTRUNE_BENCH_VERBOSE=1 prints every
// budget. One iteration each.

#include "app/menu.h"
#include "app/menu_script.h"
#include "config/storage.h"
#include "containers/dpl_keys.h"
#include "containers/qdf_resources_provider.h"
#include "containers/setup_resources.h"
#include "engine/render/render_api.h"
#include "engine/render/render_buffered.h"
#include "engine/render/render_directx11.h"
#include "engine/resources/file_resources_provider.h"
#include "engine/resources/resources_provider.h"
#include "game/mission.h"
#include "game/script/sandbox.h"
#include "game/world.h"
#include "platform/clock.h"
#include "renderer/aircraft_info.h"
#include "renderer/gui/hud.h"
#include "renderer/world.h"
#include "sound/openal_context.h"
#include "sound/world.h"
#include "tests/fixtures/synthetic_served.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// --- The program's functions, timed ---------------------------------------------------------

// Time per function over the budget being measured (a function that calls the script back
// includes the time of that call).
struct native_times {
    std::map<std::string, long long> ns;
    std::map<std::string, int> calls;
};
native_times current_times;

constexpr int max_timed = 64;
lua_CFunction timed_originals[max_timed];
std::string timed_names[max_timed];
int timed_count = 0;

// Read on the monotonic clock, which costs far less to read than the thread's processor time
// (a system call): the stand-in adds next to nothing to what the budget measures.
long long stand_in_now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <int N> int timed(lua_State *state)
{
    const long long start = stand_in_now();
    struct record {
        long long start;
        ~record()
        {
            current_times.ns[timed_names[N]] += stand_in_now() - start;
            ++current_times.calls[timed_names[N]];
        }
    };
    // A Lua error unwinds without destructors: such a call is simply not recorded.
    const record r{start};
    return timed_originals[N](state);
}

template <int... N> constexpr std::array<lua_CFunction, sizeof...(N)> make_timed(std::integer_sequence<int, N...>)
{
    return {timed<N>...};
}
constexpr auto timed_functions = make_timed(std::make_integer_sequence<int, max_timed>{});

// Every program function registered in `s` so far (a closure of the sandbox's metered call
// around the program's function) calls a timed stand-in of the function instead.
void time_natives(script &s)
{
    lua_State *state = s.state;
    if (!state)
        return;
    lua_pushglobaltable(state);
    lua_pushnil(state);
    while (lua_next(state, -2)) {
        if (lua_type(state, -2) == LUA_TSTRING && lua_iscfunction(state, -1) &&
            lua_tocfunction(state, -1) == script_sandbox::metered_native && lua_getupvalue(state, -1, 1)) {
            const lua_CFunction original = lua_tocfunction(state, -1);
            lua_pop(state, 1);
            if (std::find(timed_functions.begin(), timed_functions.end(), original) != timed_functions.end()) {
                lua_pop(state, 1);
                continue; // timed already
            }
            const std::string name = lua_tostring(state, -2);
            int slot = -1;
            for (int i = 0; i < timed_count; ++i)
                if (timed_names[i] == name && timed_originals[i] == original)
                    slot = i;
            if (slot < 0 && timed_count < max_timed) {
                slot = timed_count++;
                timed_names[slot] = name;
                timed_originals[slot] = original;
            }
            if (slot >= 0) {
                lua_pushcfunction(state, timed_functions[static_cast<size_t>(slot)]);
                lua_setupvalue(state, -2, 1);
            }
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
}

// --- The served folder, the provider stack, the back ends -------------------------------------

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct served_process {
    test_support::temp_dir appdata, dir;
    fixtures::served_game game;
    qdf_resources_provider archive;
    std::unique_ptr<target_resource_provider> stack;
    zuk_render::render_buffered recorder{&zuk_render::render_directx11::instance()};
    bool opened = false;
    std::string why_not;

    // The program's folder as installed: our data files and the built archives; the campaign
    // provider the menu opens a campaign with in front, as the program's stack has it.
    served_process()
    {
        setenv("APPDATA", appdata.path().c_str(), 1);
        fixtures::served_game_layout layout = fixtures::synthetic_served_layout();
        for (const std::string &name : test_support::program_data_names())
            layout.program.emplace_back(name, test_support::read_program_data(name));
        for (const char *name : {"missions/patrol.zip", "campaigns/kestrel.zip"})
            layout.program.emplace_back(name, read_file(std::string(KESTRUNE_ARCHIVE_FOLDER) + "/" + name));
        game = fixtures::write_served_game(dir.path() + "/game", layout, dir.path() + "/program");
        if (!dpl_keys::load(game.key_file) || !archive.open((game.folder + "datafile.qdf").c_str())) {
            why_not = "the served folder cannot be opened";
            return;
        }
        stack = std::make_unique<target_resource_provider>(get_campaign_provider(), archive, game.program_folder,
                                                           game.folder);
        zuk_resources::set_resources_provider(stack.get());
        renderer::aircraft_information::reset();
        if (!zuk_render::set_render_api(&recorder)) {
            why_not = "the recording back end cannot be made current";
            return;
        }
        sound::use_loopback_device(44100);
        config::insert_default("difficulty", "last", false);
        opened = true;
    }
    void end_frame()
    {
        recorder.commit();
        if (recorder.push())
            recorder.execute();
    }
};

served_process *process = nullptr;

bool open_served(benchmark::State &state)
{
    if (!process)
        process = new served_process; // kept to the end: the tables read from it stay valid
    if (!process->opened)
        state.SkipWithError(process->why_not.c_str());
    return process->opened;
}

// --- Budgets ------------------------------------------------------------------------------------

// What one budget was charged, and where its program functions' time went.
struct charged {
    std::string what;
    double instructions_pct = 0, time_pct = 0;
    long long instructions = 0, time_ns = 0;
    native_times natives;
};

const bool verbose = std::getenv("KESTRUNE_BENCH_VERBOSE") != nullptr;

void print_breakdown(const char *name, const struct charged &c);

charged read_budget(const script &s, const script::budget &b, const std::string &what)
{
    charged c;
    c.what = what;
    c.instructions = s.budget_used();
    c.time_ns = s.meter().elapsed();
    c.instructions_pct = 100.0 * static_cast<double>(c.instructions) / static_cast<double>(b.instructions);
    c.time_pct = 100.0 * static_cast<double>(c.time_ns) / static_cast<double>(b.time_ns);
    c.natives = current_times;
    if (verbose)
        print_breakdown("every budget", c);
    return c;
}

// The budget that took the larger share of either kind.
bool busier(const charged &a, const charged &b)
{
    return std::max(a.instructions_pct, a.time_pct) > std::max(b.instructions_pct, b.time_pct);
}

void print_breakdown(const char *name, const charged &c)
{
    std::printf("%s: %s: %lld instructions (%.3f %%), %.1f us (%.3f %%)\n", name, c.what.c_str(), c.instructions,
                c.instructions_pct, static_cast<double>(c.time_ns) / 1000, c.time_pct);
    std::vector<std::pair<long long, std::string>> order;
    for (const auto &[function, ns] : c.natives.ns)
        order.emplace_back(ns, function);
    std::sort(order.rbegin(), order.rend());
    for (const auto &[ns, function] : order)
        std::printf("    %-22s %4d calls %10.1f us\n", function.c_str(), c.natives.calls.at(function),
                    static_cast<double>(ns) / 1000);
    std::fflush(stdout);
}

void report(benchmark::State &state, const char *name, const charged &start, const charged &busiest)
{
    state.counters["start_instr_pct"] = start.instructions_pct;
    state.counters["start_time_pct"] = start.time_pct;
    state.counters["busiest_instr_pct"] = busiest.instructions_pct;
    state.counters["busiest_time_pct"] = busiest.time_pct;
    state.counters["start_instr"] = static_cast<double>(start.instructions);
    state.counters["busiest_instr"] = static_cast<double>(busiest.instructions);
    state.SetLabel("busiest: " + busiest.what);
    print_breakdown(name, start);
    print_breakdown(name, busiest);
}

// --- The sample mission -------------------------------------------------------------------------

struct mission_run {
    renderer::world render_world;
    gui::hud hud;
    sound::world sound_world;
    game::world world{&render_world, &sound_world, &hud};
    game::mission mode{&world};
    gui::menu menu{nullptr};
    zuk_resources::file_resources_provider archives;

    mission_run()
    {
        archives.set_folder(KESTRUNE_ARCHIVE_FOLDER);
        mode.archives = &archives;
        // The menu's functions come last: the program's functions are all registered then, before
        // the script's first call.
        mode.register_menu_functions = [this](::script &target) {
            gui::register_menu_functions(target, menu, gui::menu_functions::mission);
            time_natives(target);
        };
    }
    ~mission_run() { mode.end(); }

    // Frames of 20 ms, level flight; the busiest frame's budget is kept.
    void fly(int frames, charged &busiest)
    {
        game::plane_controls controls;
        controls.throttle = 0.5f;
        for (int i = 0; i < frames; ++i) {
            current_times = {};
            mode.update(20, controls);
            const charged c = read_budget(mode.script, mode.frame_budget, "frame");
            if (busier(c, busiest))
                busiest = c;
            process->end_frame();
        }
    }
    // What happens inside a frame's world update (a hit that destroys), on a frame's budget.
    template <class F> void in_frame(const char *what, F &&f, charged &busiest)
    {
        current_times = {};
        mode.script.open_budget(mode.frame_budget);
        f();
        mode.script.close_budget();
        const charged c = read_budget(mode.script, mode.frame_budget, what);
        if (busier(c, busiest))
            busiest = c;
    }
    std::shared_ptr<game::unit> unit_named(const std::string &name, size_t which = 0)
    {
        size_t seen = 0;
        for (const game::mission::object &o : mode.objects)
            if (o.name == name && seen++ == which)
                return o.unit;
        return nullptr;
    }
};

// The patrol played through: the start, the briefing, the waypoint (the range opens), leaving
// the range, both depots destroyed; then again, run out of time and shot down.
void sample_mission(benchmark::State &state)
{
    if (!open_served(state))
        return;
    for (auto _ : state) {
        charged start, busiest;
        {
            mission_run run;
            current_times = {};
            run.mode.start("f22a", 0, "missions/patrol.zip");
            start = read_budget(run.mode.script, run.mode.start_budget, "start");
            if (!run.mode.script.state) {
                state.SkipWithError("the patrol's script did not start");
                return;
            }
            process->end_frame();
            run.fly(160, busiest); // the briefing fires at 3 s
            run.mode.player->phys->pos = {0, 700, -3500};
            run.fly(5, busiest); // the waypoint
            run.mode.player->phys->pos = {0, 700, 5000};
            run.fly(5, busiest); // out of the range
            for (size_t i = 0; i < 2; ++i)
                run.in_frame(i ? "second depot destroyed" : "first depot destroyed",
                             [&] { run.world.damage(run.unit_named("depot", i), 100000, run.mode.player); }, busiest);
            run.fly(5, busiest);
        }
        {
            mission_run run;
            run.mode.start("f22a", 0, "missions/patrol.zip");
            if (game::mission::timer *t = run.mode.find_timer("limit"))
                t->remaining = 1;
            run.fly(2, busiest); // time up
            run.in_frame("player shot down",
                         [&] { run.world.damage(run.mode.player, 100000, nullptr); }, busiest);
            run.fly(2, busiest);
        }
        report(state, "sample_mission", start, busiest);
    }
}

// --- The menus ------------------------------------------------------------------------------------

struct menu_run {
    gui::menu m{nullptr};
    std::vector<std::string> passed;
    charged busiest;

    menu_run()
    {
        m.set_event_callback([this](const std::string &event) { passed.push_back(event); });
    }
    ~menu_run()
    {
        m.background_picture = {};
        m.selection_picture = {};
    }
    // One event, as a chosen line sends it: a budget of its own.
    void send(const std::string &event)
    {
        time_natives(m.script);
        current_times = {};
        m.send_event(event);
        const charged c = read_budget(m.script, gui::menu_event_budget, event);
        if (busier(c, busiest))
            busiest = c;
    }
    // The start: init() loads the script, runs "init" and fills the first page.
    charged start()
    {
        current_times = {};
        m.init();
        return read_budget(m.script, gui::menu_start_budget, "start");
    }
    // Where a start's time goes: the start's steps again (menu::load_script's), with the
    // program's functions timed from before "init". Only the breakdown is taken from it.
    native_times start_breakdown()
    {
        const zuk_memory::tmp_buffer_ref text = zuk_resources::read_resource("menu.lua");
        m.script.open_budget(gui::menu_start_budget);
        m.history.clear();
        if (m.script.load(std::string(static_cast<const char *>(text.get_data()), text.get_size()))) {
            gui::register_menu_functions(m.script, m, gui::menu_functions::all);
            time_natives(m.script);
            current_times = {};
            m.call_script("init");
            m.set_screen("main");
        }
        m.script.close_budget();
        return current_times;
    }
};

// The program's menu: every screen its script fills and the lines' events, three times over
// (the first visit of a list screen reads the list).
void program_menu(benchmark::State &state)
{
    if (!open_served(state))
        return;
    for (auto _ : state) {
        get_campaign_provider().close_archive();
        menu_run run;
        charged start = run.start();
        start.natives = run.start_breakdown();
        for (int round = 0; round < 3; ++round) {
            for (const char *event : {"mode=ff", "multiplayer=none", "screen=location", "map=ms01", "screen=ac_select",
                                      "aircraft=f14d", "screen=color_select", "color=1", "start", "screen=main",
                                      "mode=ms", "screen=missions", "mission=missions/patrol.zip", "screen=ac_select",
                                      "screen=campaigns", "screen=multiplayer", "multiplayer=client",
                                      "screen=mp_connect", "connect", "screen=main"})
                run.send(event);
        }
        report(state, "program_menu", start, run.busiest);
    }
}

// The Kestrel campaign's menu, opened from the program's as its line does ("campaign=...",
// "load_campaign"); its start is the campaign script's load, "init" and first page. Then its
// mission's line, and the way back.
void campaign_menu(benchmark::State &state)
{
    if (!open_served(state))
        return;
    for (auto _ : state) {
        get_campaign_provider().close_archive();
        menu_run run;
        run.start();
        run.send("campaign=campaigns/kestrel.zip");
        run.send("load_campaign");
        current_times = {};
        // The campaign opens at the menu's next update.
        run.m.update(16, gui::menu_controls());
        charged start = read_budget(run.m.script, gui::menu_start_budget, "start");
        if (!run.m.in_campaign) {
            state.SkipWithError("the campaign did not open");
            return;
        }
        start.natives = run.start_breakdown();
        run.busiest = {};
        for (int round = 0; round < 3; ++round)
            for (const char *event : {"screen=main", "mission=missions/patrol.zip", "mode=ms", "update_mission_desc",
                                      "screen=ac_view", "screen=main"})
                run.send(event);
        report(state, "campaign_menu", start, run.busiest);
        get_campaign_provider().close_archive();
    }
}

} // namespace

#define HONEST_CASE(name) BENCHMARK(name)->Iterations(1)->Unit(benchmark::kMillisecond)
HONEST_CASE(sample_mission);
HONEST_CASE(program_menu);
HONEST_CASE(campaign_menu);
