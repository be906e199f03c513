// Loads of outside input built to cost the most for their size, each timed whole: the
// difficulty table of 16.8 MB of empty elements, a configuration file of 16.8 MB of distinct
// short keys, and an 8192-squared run-length TGA read by the scene's texture loader into a
// capturing render back end, the first time in the process and again. The meter's peak is
// reported beside the time.

#include "config/storage.h"
#include "engine/memory/load_budget.h"
#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/scene/texture.h"
#include "game/data_tables.h"
#include "tests/fixtures/tga_writer.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"
#include "tests/support/capturing_render_api.h"
#include "tests/support/memory_provider.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr size_t hostile_size = size_t(16800) << 10; // 16.8 MB

void report_peak(benchmark::State &state, uint64_t peak, size_t size)
{
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["per_byte"] = static_cast<double>(peak) / static_cast<double>(size);
}

// `state.range(0)` blanks after each element: with one, the document alone fits the limit and
// the table's records are what pass it.
void empty_difficulty_elements(benchmark::State &state)
{
    const std::string element = "<a/>" + std::string(static_cast<size_t>(state.range(0)), ' ');
    std::string text = "<difficulty>";
    text.reserve(hostile_size + 16);
    while (text.size() < hostile_size)
        text += element;
    text += "</difficulty>";
    test_support::memory_provider files;
    files.add("difficulty.xml", text);
    zuk_resources::set_resources_provider(&files);
    test_support::capture_log log;
    uint64_t peak = 0;
    for (auto _ : state) {
        test_support::alloc_meter meter;
        benchmark::DoNotOptimize(game::load_difficulties("difficulty.xml"));
        peak = meter.peak();
    }
    zuk_resources::set_resources_provider(nullptr);
    report_peak(state, peak, text.size());
}

void distinct_short_config_keys(benchmark::State &state)
{
    std::string text;
    text.reserve(hostile_size + 8);
    for (uint32_t i = 0; text.size() < hostile_size; ++i) {
        uint32_t n = i;
        for (int k = 0; k < 5; ++k, n /= 26)
            text += char('a' + n % 26);
        text += '\n';
    }
    test_support::temp_dir dir;
    const std::string path = dir.write("cfg", text);
    test_support::capture_log log;
    uint64_t peak = 0;
    for (auto _ : state) {
        test_support::alloc_meter meter;
        config::storage store(path);
        benchmark::DoNotOptimize(store.get_all().size());
        peak = meter.peak();
    }
    report_peak(state, peak, text.size());
}

void run_length_tga_texture(benchmark::State &state)
{
    const std::uint16_t side = 8192;
    std::string file = fixtures::tga_image(10, side, side, 32, 0).bytes();
    const std::uint64_t pixels = std::uint64_t(side) * side;
    for (std::uint64_t run = 0; run < pixels / 128; ++run)
        file += std::string{'\xff', char(run), char(run >> 8), char(run >> 16), '\x7f'};
    test_support::memory_provider files;
    files.add("hostile.tga", file);
    test_support::capturing_render_api api;
    api.max_texture_dimension = side;
    zuk_render::render_api_interface *previous = zuk_render::get_render_api();
    zuk_render::set_render_api(&api);
    zuk_resources::set_resources_provider(&files);
    test_support::capture_log log;
    uint64_t peak = 0;
    for (auto _ : state) {
        {
            test_support::alloc_meter meter;
            zuk_scene::texture_internal t;
            if (!t.load("hostile.tga"))
                state.SkipWithError("the image did not load");
            peak = meter.peak();
        }
        state.PauseTiming();
        api.clear_calls();
        state.ResumeTiming();
    }
    zuk_scene::texture_internal::get_empty();
    zuk_resources::set_resources_provider(nullptr);
    if (previous)
        zuk_render::set_render_api(previous);
    report_peak(state, peak, file.size());
}

// Before any other load: no buffer of the process holds the image's size yet.
void run_length_tga_texture_first(benchmark::State &state) { run_length_tga_texture(state); }

} // namespace

BENCHMARK(run_length_tga_texture_first)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(empty_difficulty_elements)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(distinct_short_config_keys)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(run_length_tga_texture)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
