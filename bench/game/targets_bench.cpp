// The planes' target scans of one frame, as the world runs them between its grid's build and
// clear: every plane refreshes its target list. Planes fly in two teams under the team rule,
// either clustered (all within 3 km, so each plane has every enemy in reach) or spread (one
// plane per 100 km², about 20 others within a plane's reach whatever the count); either all
// flown here (bots) or, as in a networked game, one flown here and the rest copies of other
// peers' planes. Reported: time per frame, and per plane as a counter, with the entries the
// lists hold on average.

#include "game/deathmatch.h"
#include "game/world.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using zuk_math::quat;
using zuk_math::vec3;

void plane_target_scans(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const bool clustered = state.range(1) != 0;
    const bool networked = state.range(2) != 0;
    const float half_side = clustered ? 1500.0f : 5000.0f * std::sqrt(static_cast<float>(count));

    game::world w{nullptr, nullptr, nullptr};
    w.is_ally_fn = game::team_deathmatch::is_ally;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> ground(-half_side, half_side);
    std::uniform_real_distribution<float> height(1500, 4000);
    std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
    for (int i = 0; i < count; ++i) {
        auto p = std::make_shared<game::plane>();
        p->phys = std::make_shared<phys::plane>();
        p->phys->pos = {ground(random), height(random), ground(random)};
        p->phys->rot = quat::from_axis_angle({0, 1, 0}, angle(random));
        p->hp = p->max_hp = 100;
        p->net_vars.set("team", i % 2 ? "red" : "blue");
        if (networked) {
            p->net = std::make_shared<game::net_plane>();
            p->net->local = i == 0;
        }
        w.planes.push_back(p);
    }
    // Drifting a little between frames, as flying planes do, so that the lists are re-sorted.
    std::uniform_real_distribution<float> drift(-20, 20);
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto &p : w.planes)
            p->phys->pos = p->phys->pos + vec3{drift(random), 0, drift(random)};
        state.ResumeTiming();
        w.target_index.build(w.planes, w.units);
        for (const auto &p : w.planes)
            p->update_targets(w);
        w.target_index.clear();
    }
    size_t entries = 0;
    for (const auto &p : w.planes)
        entries += p->targets.size();
    state.counters["per_plane"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["entries"] = static_cast<double>(entries) / count;
}

BENCHMARK(plane_target_scans)
    ->ArgNames({"planes", "clustered", "networked"})
    ->ArgsProduct({{64, 512, 4096}, {1, 0}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
