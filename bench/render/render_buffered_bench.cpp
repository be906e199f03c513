// A frame of 10 000 mixed render commands, recorded and replayed by the recording
// back end onto a back end that does nothing, against the same calls made on that
// back end directly. The "per_command" counters give the time of one command.

#include "engine/render/render_buffered.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace zuk_render;

// Hands out handles and does nothing else.
class null_backend : public render_api_interface {
public:
    // One counter serves all five create calls, so no two objects share a handle, whatever their
    // kind. Starting at 1, it keeps real handles clear of the -1 that `scene` uses for unset.
    int create_shader(const char *, const char *) override { return next++; }
    int create_uniform_buffer(int) override { return next++; }
    int create_vertex_buffer(const void *, int, int, usage_hint) override { return next++; }
    int create_texture(const void *, int, int, const texture_format &, int) override { return next++; }
    int create_target(int, int, int, const int *, const cubemap_side *, int, int) override { return next++; }
    unsigned get_max_texture_dimension() override { return 4096; }
    bool is_texture_format_supported(texture_format) override { return true; }

private:
    int next = 1;
};

// Used both as the loop bound in issue_frame and as the divisor in set_counters, so the two cannot
// drift apart. As a multiple of 10 it gives whole rounds of the switch: 5000 draws and 1000 of
// each other case.
constexpr int commands_per_frame = 10000;

// Handles belong to the interface that made them, so each benchmark builds its own scene through
// the same `api` it later issues frames to. Straight on null_backend they come out as shader 1,
// uniform buffer 2, vertex buffers 3 to 10, textures 11 to 18 and target 19.
struct scene {
    int shader = -1, uniform_buffer = -1, target = -1;
    int vertex_buffers[8] = {};
    int textures[8] = {};
};

scene make_scene(render_api_interface &api)
{
    scene s;
    s.shader = api.create_shader("uniform vec4 a;\nuniform mat4 b;\nvoid main() {}\n", "void main() {}\n");
    s.uniform_buffer = api.create_uniform_buffer(s.shader);
    // 64 bytes are 16 times 4, the two numbers passed below. issue_frame's update passes no size,
    // so its own array must stay as large.
    const std::vector<unsigned char> vertices(64);
    for (int &vb : s.vertex_buffers)
        vb = api.create_vertex_buffer(vertices.data(), 16, 4, usage_hint::dynamic_draw);
    for (int &t : s.textures)
        t = api.create_texture(nullptr, 64, 64, texture_format::color_rgba, 0);
    s.target = api.create_target(64, 64, 0, s.textures, nullptr, 1, -1);
    return s;
}

// Half draws, the rest uniforms, state, clears, texture filters and buffer updates.
void issue_frame(render_api_interface &api, const scene &s)
{
    static const float values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static const unsigned char vertices[64] = {};
    render_state state;
    state.shader = s.shader;
    state.uniform_buffer = s.uniform_buffer;
    state.count = 4;
    viewport_state viewport;
    viewport.width = viewport.height = 64;
    for (int i = 0; i < commands_per_frame; ++i) {
        // k changes on every step, so neighbouring draws differ in vertex buffer, texture and
        // `first`. For example i = 13 gives k = 5 and case 3: a draw with vertex buffer 5, texture
        // 5 and first = 13.
        const int k = i & 7;
        switch (i % 10) {
        case 0: case 1: case 2: case 3: case 4:
            state.vertex_buffer = s.vertex_buffers[k];
            state.textures[0] = s.textures[k];
            state.first = i;
            api.draw(state);
            break;
        case 5: api.set_uniform(s.uniform_buffer, 0, values, 4); break;
        case 6: api.set_uniform(s.uniform_buffer, 1, values, 16); break;
        case 7: api.set_texture_filter(s.textures[k], 1, 1, 0, 0); break;
        case 8: api.update_vertex_buffer(s.vertex_buffers[k], vertices); break;
        default:
            if (i & 1)
                api.clear(viewport, true, true, false);
            else
                api.apply_state(state);
            break;
        }
    }
}

void set_counters(benchmark::State &st)
{
    st.SetItemsProcessed(st.iterations() * commands_per_frame);
    // A rate, inverted: 1000 iterations are 10 000 000 commands, and if they take 0.5 s the
    // counter shows 50 ns.
    st.counters["per_command"] = benchmark::Counter(static_cast<double>(st.iterations()) * commands_per_frame,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void direct(benchmark::State &st)
{
    null_backend backend;
    render_api_interface *api = &backend;
    // Hides the concrete type from the optimiser, so the calls stay virtual instead of being
    // inlined away to nothing.
    benchmark::DoNotOptimize(api);
    const scene s = make_scene(*api);
    for (auto _ : st) {
        issue_frame(*api, s);
        benchmark::ClobberMemory();
    }
    set_counters(st);
}
BENCHMARK(direct);

void recorded_and_replayed(benchmark::State &st)
{
    null_backend backend;
    render_api_interface *target = &backend;
    benchmark::DoNotOptimize(target);
    // Declared after `backend`, so it is destroyed first and never outlives the object it points
    // to.
    render_buffered recorder(target);
    render_api_interface *api = &recorder;
    benchmark::DoNotOptimize(api);
    const scene s = make_scene(*api);
    // Plays the creation calls out before timing, so the loop measures frames alone.
    recorder.commit();
    recorder.push();
    recorder.execute();
    for (auto _ : st) {
        issue_frame(*api, s);
        recorder.commit();
        recorder.push();
        recorder.execute();
    }
    set_counters(st);
}
BENCHMARK(recorded_and_replayed);

// The two halves apart: the game thread's share and the main thread's share.
void record_only(benchmark::State &st)
{
    null_backend backend;
    render_buffered recorder(&backend);
    render_api_interface *api = &recorder;
    benchmark::DoNotOptimize(api);
    const scene s = make_scene(*api);
    for (auto _ : st) {
        issue_frame(*api, s);
        // Only issue_frame is timed. The recording is still drained each round, so that frames do
        // not pile up.
        st.PauseTiming();
        recorder.commit();
        recorder.push();
        recorder.execute();
        st.ResumeTiming();
    }
    set_counters(st);
}
BENCHMARK(record_only);

void replay_only(benchmark::State &st)
{
    null_backend backend;
    render_buffered recorder(&backend);
    render_api_interface *api = &recorder;
    benchmark::DoNotOptimize(api);
    const scene s = make_scene(*api);
    for (auto _ : st) {
        st.PauseTiming();
        issue_frame(*api, s);
        recorder.commit();
        recorder.push();
        st.ResumeTiming();
        // Only execute is timed. Commit and push fall outside both halves, so the two need not add
        // up to recorded_and_replayed.
        recorder.execute();
    }
    set_counters(st);
}
BENCHMARK(replay_only);

} // namespace
