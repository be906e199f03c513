// Compiling post-process descriptions onto the capturing back end: an honest frame with a
// procedural texture, and descriptions built to cost the most for their size (a procedural
// texture of float texels as large as the back end takes, one whose function names many
// variables), each refused at the compile's load. Beside them the expression parser on
// texts of deep and many calls and of many names. Meant for the sanitizer build too.

#include "engine/formats/math_expression.h"
#include "engine/render/render_api.h"
#include "engine/resources/resources_provider.h"
#include "engine/scene/postprocess.h"
#include "tests/support/capture_log.h"
#include "tests/support/capturing_render_api.h"
#include "tests/support/memory_provider.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void compile(benchmark::State &state, const std::string &text)
{
    test_support::capturing_render_api api;
    api.max_texture_dimension = 16384;
    zuk_render::set_render_api(&api);
    test_support::memory_provider files;
    files.add("postprocess.txt", text);
    zuk_resources::set_resources_provider(&files);
    test_support::capture_log log;
    {
        zuk_scene::postprocess pp;
        pp.resize(1280, 1024);
        pp.load("postprocess.txt");
        for (auto _ : state) {
            pp.resize(1280, 1024);
            api.clear_calls();
        }
        pp.unload();
    }
    zuk_resources::set_resources_provider(nullptr);
    zuk_render::set_render_api(nullptr);
}

void honest_frame(benchmark::State &state)
{
    compile(state, "@target shadows\ncolor = shadows\ndepth = shadows_depth\nwidth = 1024\nheight = 1024\n"
                   "init_color = 1, 1, 1, 1\n@target main\ncolor = main_color\ndepth = main_depth\n"
                   "@procedural_texture ramp\nwidth = 256\nheight = 256\n"
                   "function = vec4(x / width, y / height, 0.5, 1)\n"
                   "@set_target shadows\n@clear\n@draw_scene shadows\nplayer\n");
}

void largest_float_texture(benchmark::State &state)
{
    compile(state, "@procedural_texture t\nwidth = 16384\nheight = 16384\ncolor_format = rgba32f\n"
                   "function = vec4(x, y, x, y)\n");
}

void function_of_many_names(benchmark::State &state)
{
    std::string function = "x";
    for (int i = 0; function.size() < 2800; ++i)
        function += "+a" + std::to_string(i);
    compile(state, "@procedural_texture t\nwidth = 1024\nheight = 1024\ncolor_format = grayscale\nfunction = " +
                       function + "\n");
}

void parse(benchmark::State &state, const std::string &text)
{
    test_support::capture_log log;
    for (auto _ : state) {
        zuk_formats::math_expression e;
        benchmark::DoNotOptimize(e.parse(text.c_str()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// `state.range(0)` groups of calls nested as deep as the parser takes, side by side.
void nested_calls(benchmark::State &state)
{
    std::string group(256 * 4, ' ');
    for (int i = 0; i < 256; ++i)
        group.replace(static_cast<size_t>(i) * 4, 4, "sin(");
    group += "x" + std::string(256, ')');
    std::string text = group;
    for (int64_t i = 1; i < state.range(0); ++i)
        text += "+" + group;
    parse(state, text);
}

void many_names(benchmark::State &state)
{
    std::string text = "v0";
    for (int64_t i = 1; i < state.range(0); ++i)
        text += "+v" + std::to_string(i);
    parse(state, text);
}

} // namespace

BENCHMARK(honest_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(largest_float_texture)->Unit(benchmark::kMillisecond);
BENCHMARK(function_of_many_names)->Unit(benchmark::kMillisecond);
BENCHMARK(nested_calls)->Arg(8)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(many_names)->Arg(16000)->Arg(32000)->Unit(benchmark::kMillisecond);
