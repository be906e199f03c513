// A whole deathmatch without a window: the player's plane idle and 8 computer pilots on the
// synthetic location for 10 minutes of game time in 16 ms steps, the way the game steps it
// (world, renderer's world and HUD fed, the recorded frame replayed onto a back end that
// draws nothing; no sound). Reported: the time of the
// match, and how many times faster than real time it ran ("x_real_time").

#include "bench/game/game_bench_setup.h"

#include "game/deathmatch.h"
#include "game/world.h"
#include "platform/random.h"
#include "renderer/gui/hud.h"
#include "renderer/world.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int match_ms = 10 * 60 * 1000;
constexpr int dt = 16;

void deathmatch_10_minutes(benchmark::State &state)
{
    std::string why_not;
    if (!game_bench::open_served(&why_not)) {
        state.SkipWithError(why_not.c_str());
        return;
    }
    int kills = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto render_world = std::make_unique<renderer::world>();
        auto hud = std::make_unique<gui::hud>();
        auto w = std::make_unique<game::world>(render_world.get(), nullptr, hud.get());
        game::deathmatch mode(w.get());
        platform::srand15(7);
        mode.start("kstr", 0, "msks", 8);
        auto rule = w->on_kill_fn;
        w->on_kill_fn = [&](const std::shared_ptr<game::object> &killer, const std::shared_ptr<game::object> &victim) {
            ++kills;
            rule(killer, victim);
        };
        state.ResumeTiming();
        for (int t = 0; t < match_ms; t += dt) {
            mode.update(dt, {});
            game_bench::commit_frame();
            game_bench::replay_frame();
        }
        state.PauseTiming();
        mode.end();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["x_real_time"] =
        benchmark::Counter(match_ms / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["kills"] = benchmark::Counter(kills, benchmark::Counter::kAvgIterations);
}

BENCHMARK(deathmatch_10_minutes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
