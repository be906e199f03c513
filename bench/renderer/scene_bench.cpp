// Frames of the synthetic location with eight aircraft at 1000 x 562 on the machine's OpenGL,
// the way the game makes them: the game thread records the frame (world update and scene
// draw) into the recording back end, the main thread replays it onto OpenGL. "frame" is one
// whole frame, recording, replay and the wait for the picture; "recording" is the game
// thread's share alone. Both report frames per second in the "fps" counter.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/render_buffered.h"
#include "engine/render/render_opengl.h"
#include "engine/scene/camera.h"
#include "renderer/scene.h"
#include "tests/renderer/synthetic_stack.h"
#include "tests/support/gl_context.h"

#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace ss = fixtures::synthetic_served;

constexpr unsigned width = 1000, height = 562;
constexpr int aircraft_count = 8;

// The served folder, the recorder over OpenGL and a scene with its location and aircraft,
// made once for every benchmark of the run.
struct frame_setup {
    renderer_test::synthetic_stack served;
    std::unique_ptr<zuk_render::render_buffered> recorder;
    std::unique_ptr<renderer::scene> scene;
    std::vector<renderer::aircraft_proxy> planes;
    std::string error;
    float time = 0;

    frame_setup()
    {
        if (!test_support::gl_context(&error) || !served.open(&error))
            return;
        recorder = std::make_unique<zuk_render::render_buffered>(&zuk_render::render_opengl::instance());
        zuk_render::set_render_api(recorder.get());
        scene = std::make_unique<renderer::scene>();
        scene->resize(width, height);
        scene->set_location(ss::location);
        for (int i = 0; i < aircraft_count; ++i)
            planes.push_back(scene->add_aircraft(ss::aircraft_ids[i % 2], 0, i == 0));
        frame();
        replay();
    }

    // Circling in formation 2000 m up; the camera follows the first aircraft.
    void advance(int dt)
    {
        time += static_cast<float>(dt) * 0.001f;
        for (int i = 0; i < aircraft_count; ++i) {
            const float a = time * 0.2f + static_cast<float>(i) * 0.15f;
            renderer::aircraft &plane = *planes[static_cast<size_t>(i)];
            plane.model.position = {1500 * std::cos(a), 2000 + 5.0f * static_cast<float>(i % 3),
                                    1500 * std::sin(a) - 1500};
            plane.velocity = {-300 * std::sin(a), 0, 300 * std::cos(a)};
            plane.speed = 1080;
        }
    }

    // The game thread's part: one world update and the scene's draw, committed.
    void frame()
    {
        advance(16);
        scene->update(16);
        scene->draw();
        recorder->commit();
    }
    // The main thread's part: the recorded frame onto OpenGL, waited for.
    void replay()
    {
        recorder->push();
        recorder->execute();
        // Fetched at run time, as the back end fetches its entry points.
        static const auto finish = reinterpret_cast<void (*)()>(glfwGetProcAddress("glFinish"));
        if (finish)
            finish();
    }
};

// Removes a folder when the program ends.
struct folder_removal {
    std::string path;
    ~folder_removal()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

frame_setup &setup()
{
    // Never destroyed: at exit the window and its context go first. Its served folder is
    // nothing the window needs, and goes at exit all the same.
    static frame_setup *s = new frame_setup;
    static const folder_removal served_folder{s->served.dir.path()};
    return *s;
}

void report(benchmark::State &state, double seconds)
{
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) / seconds);
    state.counters["ms_per_frame"] = benchmark::Counter(seconds * 1000 / static_cast<double>(state.iterations()));
}

// Times each frame; the replay is counted only when `with_replay` (it belongs to the main
// thread) but always runs, so the recorder never waits for it.
void run(benchmark::State &state, bool with_replay)
{
    frame_setup &s = setup();
    if (!s.scene) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        s.frame();
        if (with_replay)
            s.replay();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!with_replay)
            s.replay();
    }
    report(state, seconds);
}

void frame(benchmark::State &state) { run(state, true); }
void recording(benchmark::State &state) { run(state, false); }

BENCHMARK(frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(recording)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

} // namespace
