// What the load meter costs a load: many small allocations made and freed inside one load (a
// parser building its tree), loads opened and closed one after another (a scene's many small
// files), and the time check a loop that allocates little calls. Built against an older meter,
// the same cases show what the time ceiling adds.

#include "engine/memory/load_budget.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Allocations of 16 to 271 bytes, a quarter of them kept until the load ends.
void build_a_tree(std::vector<std::unique_ptr<char[]>> &kept, int count)
{
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<char[]> node(new char[16 + (i * 37) % 256]);
        benchmark::DoNotOptimize(node.get());
        if (i % 4 == 0)
            kept.push_back(std::move(node));
    }
}

void allocations_in_a_load(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::unique_ptr<char[]>> kept;
        kept.reserve(static_cast<size_t>(count / 4 + 1));
        const bool ok = zuk_memory::run_load("tree.xml", 1 << 20, [&] { build_a_tree(kept, count); });
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The same work with no load open: what the program pays outside the meter.
void allocations_without_a_load(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::unique_ptr<char[]>> kept;
        kept.reserve(static_cast<size_t>(count / 4 + 1));
        build_a_tree(kept, count);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Each small file of a scene is a load of its own, inside the scene's.
void small_loads_inside_one(benchmark::State &state)
{
    for (auto _ : state) {
        zuk_memory::load_budget scene("scene", 0);
        for (int i = 0; i < 1000; ++i) {
            const bool ok = zuk_memory::run_load("model/part.fhm", 4096, [] {
                std::unique_ptr<char[]> bytes(new char[4096]);
                benchmark::DoNotOptimize(bytes.get());
            });
            benchmark::DoNotOptimize(ok);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

// A loop that allocates nothing and looks at the clock each step, inside a load.
void time_checks_in_a_load(benchmark::State &state)
{
    zuk_memory::load_budget load("expression", 1 << 20);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            sum += static_cast<uint64_t>(i);
            zuk_memory::load_budget::check_time();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

} // namespace

BENCHMARK(allocations_in_a_load)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(allocations_without_a_load)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(small_loads_inside_one)->Unit(benchmark::kMicrosecond);
BENCHMARK(time_checks_in_a_load)->Unit(benchmark::kMicrosecond);
