// One physics step (planes, missiles, bullets) over a full height map of 256 distinct tiles,
// at 1, 4 and 16 times the bodies, and at 1 and 16 times over flat ground (no height map).
// Arguments: planes, missiles, bullets, whether there is a height map. Reported: time per
// step; per body and the most heap memory the steps held, which should be none, as counters.

#include "phys/world.h"

#include "engine/memory/load_budget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <memory>
#include <random>

namespace {

void fill_terrain(phys::world &w)
{
    w.quad_size = 1024;
    w.quad_frags = 8;
    w.subfrags = 8;
    const int row = 65;
    w.heights.resize(256 * row * row);
    for (int block = 0; block < 256; ++block) {
        w.tile_table[block] = static_cast<uint8_t>(block);
        for (int j = 0; j < row; ++j)
            for (int i = 0; i < row; ++i)
                w.heights[(block * row + j) * row + i] =
                    300 + 200 * std::sin(0.05f * (i + block)) * std::cos(0.07f * (j + 3 * block));
    }
}

void fill_params(phys::plane_params &p)
{
    for (int i = 0; i < 10; ++i) {
        p.rate_table[i] = {30.0f + 5 * i, 10.0f + i, 90.0f + 10 * i};
        p.bank_table[i] = {20, 40, 0};
        p.speed_curve[i] = 100.0f * i;
    }
    for (int i = 0; i < 9; ++i)
        p.speed_curve[10 + i] = 0.01f;
    p.pitch_response = p.yaw_response = 1;
    p.roll_response = 2;
    p.stall_turn = 10;
    p.pitch_positive_factor = 1.2f;
    p.thrust = 4;
    p.brake_drag = 30;
    p.boost_time = 2;
    p.boost_factor = 2;
    p.max_speed = 1200;
    p.cruise_speed = 500;
    p.stall_speed = 200;
    p.min_speed = 150;
}

struct scene {
    phys::world w;
    std::vector<std::shared_ptr<phys::plane>> planes; // the game's references
    std::vector<std::shared_ptr<phys::missile>> missiles;
    std::mt19937 random{1};

    scene(int plane_count, int missile_count, int bullet_count, bool terrain)
    {
        if (terrain)
            fill_terrain(w);
        for (int i = 0; i < plane_count; ++i) {
            auto p = std::make_shared<phys::plane>();
            fill_params(p->params);
            p->collision_point = {0, 0, 6};
            p->wing_point = {5, 0, 0};
            planes.push_back(p);
            w.planes.push_back(p);
        }
        for (int i = 0; i < missile_count; ++i) {
            auto m = std::make_shared<phys::missile>();
            m->accel = 100;
            m->speed_init = 50;
            m->speed_max = 500;
            m->rot_ang_max = 1.5f;
            missiles.push_back(m);
            w.missiles.push_back(m);
        }
        place();
        vec_bullets(bullet_count);
    }

    // Bodies back to random places over the map, so they never leave it during a run.
    void place()
    {
        std::uniform_real_distribution<float> ground(-50000, 50000);
        std::uniform_real_distribution<float> angle(-3.14f, 3.14f);
        for (auto &p : planes) {
            float a = angle(random);
            p->pos = {ground(random), 2500, ground(random)};
            p->rot = {0, std::sin(a / 2), 0, std::cos(a / 2)};
            p->reset_state();
            p->roll = 0.3f;
            p->pitch = 0.1f;
        }
        for (auto &m : missiles) {
            float a = angle(random);
            m->pos = {ground(random), 2000, ground(random)};
            m->target_dir = {std::sin(a), -0.05f, std::cos(a)};
        }
    }

    void vec_bullets(int count)
    {
        std::uniform_real_distribution<float> ground(-50000, 50000);
        zuk_math::vec3 point;
        for (int i = 0; i < count; ++i) {
            w.spawn_bullet({ground(random), 2000, ground(random)}, {0.6f, 0, 0.8f}, point);
            w.bullets.back().time_ms = INT_MAX / 2; // a steady population
        }
    }
};

void physics_step(benchmark::State &state)
{
    const int plane_count = static_cast<int>(state.range(0));
    const int missile_count = static_cast<int>(state.range(1));
    const int bullet_count = static_cast<int>(state.range(2));
    scene s(plane_count, missile_count, bullet_count, state.range(3) != 0);
    int hits = 0;
    phys::hit_callback on_hit = [&](const auto &, const auto &) { ++hits; };
    long step = 0;
    uint64_t held = 0;
    // Measured where the program counts every allocation, from one placing of the bodies to
    // the next (which allocates).
    auto meter = std::make_unique<zuk_memory::load_budget>(zuk_memory::load_budget::measure_only{});
    for (auto _ : state) {
        s.w.update_planes(16, on_hit);
        s.w.update_missiles(16, on_hit);
        s.w.update_bombs(16, on_hit);
        s.w.update_bullets(16);
        if (++step % 512 == 0) {
            held = std::max(held, meter->get_peak());
            meter.reset();
            s.place();
            meter = std::make_unique<zuk_memory::load_budget>(zuk_memory::load_budget::measure_only{});
        }
    }
    held = std::max(held, meter->get_peak());
    benchmark::DoNotOptimize(hits);
    const double bodies = plane_count + missile_count + bullet_count;
    state.counters["bodies"] = bodies;
    state.counters["heap_bytes_held"] = static_cast<double>(held);
    state.counters["per_body"] =
        benchmark::Counter(bodies, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(physics_step)
    ->Args({64, 1000, 2000, 1})
    ->Args({256, 4000, 8000, 1})
    ->Args({1024, 16000, 32000, 1})
    ->Args({64, 1000, 2000, 0})
    ->Args({1024, 16000, 32000, 0})
    ->Unit(benchmark::kMicrosecond);

} // namespace
