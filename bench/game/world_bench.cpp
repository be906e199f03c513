// One step of the game world (network aside): physics, units, missile guidance, every plane's
// targets and weapons, and the render feed, over flat ground (no location loaded). Planes fly
// in two teams under the team rule, each missile chases a plane of the other team, half the
// units are vehicles that hunt aircraft and the other half buildings. Bodies are spread at
// the same density at every size: 64 planes, 1000 missiles and 200 units over a 50 km square,
// and 4 times as many over a square twice as wide. Reported: time per update, and per body as
// a counter. The game thread's commit of what the renderer's world recorded is timed; the main
// thread's replay is not. The scene is laid anew every 100 updates (not timed), so that it never runs dry;
// every run is two whole scenes. Also reported: the page faults the timed updates took, per update
// (memory the system hands the process for the first time; on some virtual machines each costs
// microseconds).

#include "bench/game/game_bench_setup.h"

#include "game/deathmatch.h"
#include "game/world.h"
#include "renderer/world.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using zuk_math::quat;
using zuk_math::vec3;

constexpr int planes_per_scale = 64, missiles_per_scale = 1000, units_per_scale = 200;
constexpr int updates_per_scene = 100;
constexpr int dt = 16;

quat yaw(float radians) { return quat::from_axis_angle({0, 1, 0}, radians); }

struct world_scene {
    renderer::world render_world;
    std::unique_ptr<game::world> w;
    // The game mode's and the mission's references: the world sweeps what nobody else holds.
    std::vector<std::shared_ptr<game::plane>> planes;
    std::vector<std::shared_ptr<game::unit>> units;
    std::mt19937 random{5};
    int scale;

    float half_side;  // metres

    world_scene(int scale, float half_side) : scale(scale), half_side(half_side) { lay(); }

    void lay()
    {
        planes.clear();
        units.clear();
        w.reset();
        // The renderer's world lets go of the last scene's missiles, aircraft and objects in its
        // next update, and what that records goes out with the next frame. That clean-up belongs
        // to laying the new scene, which is not timed: left to the first timed update, it would
        // add the old scene's teardown to the new one, and the new scene would be laid while the
        // old one still held its memory.
        render_world.update(0);
        game_bench::commit_frame();
        game_bench::replay_frame();
        w = std::make_unique<game::world>(&render_world, nullptr, nullptr);
        w->is_ally_fn = game::team_deathmatch::is_ally;
        std::uniform_real_distribution<float> ground(-half_side, half_side);
        std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
        std::uniform_real_distribution<float> height(1500, 4000);
        std::uniform_real_distribution<float> behind(2000, 8000);

        for (int i = 0; i < planes_per_scale * scale; ++i) {
            auto p = planes.emplace_back(w->add_plane("kstr", "Bot", i % 2, false, nullptr));
            p->net_vars.set("team", i % 2 ? "red" : "blue");
            p->phys->pos = {ground(random), height(random), ground(random)};
            p->phys->rot = yaw(angle(random));
            p->phys->reset_state();
            p->controls.throttle = 0.5f;
            p->controls.roll = i % 3 == 0 ? 0.2f : 0.0f;
        }
        std::uniform_int_distribution<size_t> pick(0, w->planes.size() / 2 - 1);
        for (int i = 0; i < missiles_per_scale * scale; ++i) {
            // Launched by one team at the other, from behind the target.
            const auto &owner = w->planes[2 * pick(random) + static_cast<size_t>(i % 2)];
            const auto &target = w->planes[2 * pick(random) + static_cast<size_t>(1 - i % 2)];
            auto m = w->add_plane_missile(owner, nullptr);
            m->owner = owner;
            m->target = target;
            const vec3 nose = target->phys->rot.rotate(vec3::forward());
            m->phys->pos = target->phys->pos - nose * behind(random) + vec3{0, 50, 0};
            m->phys->rot = target->phys->rot;
            m->phys->vel = nose * 250.0f;
        }
        for (int i = 0; i < units_per_scale * scale; ++i) {
            auto u = units.emplace_back(w->add_unit(i % 2 ? "hangar" : "tank"));
            u->set_pos({ground(random), 0, ground(random)});
            u->set_yaw(angle(random) * 57.3f);
        }
    }

    int bodies() const { return (planes_per_scale + missiles_per_scale + units_per_scale) * scale; }
};

// The process's page faults so far that needed no reading from disk.
long minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void world_update(benchmark::State &state)
{
    std::string why_not;
    if (!game_bench::open_served(&why_not)) {
        state.SkipWithError(why_not.c_str());
        return;
    }
    world_scene scene(static_cast<int>(state.range(0)), 1000.0f * static_cast<float>(state.range(1)));
    int step = 0;
    // Counted outside the timed parts: from before each update's timing resumes to its pause.
    long faults = 0;
    long resumed = minor_faults();
    for (auto _ : state) {
        if (step++ == updates_per_scene) {
            state.PauseTiming();
            scene.lay();
            step = 1;
            resumed = minor_faults();
            state.ResumeTiming();
        }
        scene.w->update(dt);
        game_bench::commit_frame();
        state.PauseTiming();
        faults += minor_faults() - resumed;
        game_bench::replay_frame();
        resumed = minor_faults();
        state.ResumeTiming();
    }
    state.counters["per_body"] =
        benchmark::Counter(scene.bodies(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["missiles"] = static_cast<double>(scene.w->missiles.size());
    state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

// Whole scenes at every size: the updates of a scene differ (missiles strike, then fly on
// unguided), so sizes compared over different shares of a scene's life would differ by that.
BENCHMARK(world_update)
    ->ArgNames({"scale", "half_km"})
    ->Args({1, 50})
    ->Args({4, 100})
    ->Args({1, 12})
    ->Iterations(2 * updates_per_scene)
    ->Unit(benchmark::kMicrosecond);

} // namespace
