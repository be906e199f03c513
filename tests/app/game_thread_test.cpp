#include "app/game_thread.h"

#include "engine/render/render_buffered.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A game thread that records one clear per frame and counts its hand-offs.
struct counting_body {
    std::atomic<int> *frames;
    void operator()(app::game_thread &block) const
    {
        while (!block.exit) {
            zuk_render::viewport_state viewport;
            block.render->clear(viewport, true, false, false);
            block.end_frame();
            ++*frames;
        }
    }
};

} // namespace

TEST(game_thread, never_commits_twice_while_the_main_thread_stalls)
{
    zuk_render::render_api_interface nothing;
    zuk_render::render_buffered recorder(&nothing);
    std::atomic<int> frames{0};
    app::game_thread block(&recorder, 64, 32, counting_body{&frames});

    // The main thread takes no frame: the game thread hands over one and then waits.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(frames.load(), 1);
    EXPECT_TRUE(block.frame_ready);
    EXPECT_FALSE(recorder.commit()) << "the frame handed over must still be pending";

    // Each frame the main thread takes lets exactly one more through.
    for (int taken = 1; taken <= 3; ++taken) {
        ASSERT_TRUE(recorder.push());
        recorder.execute();
        block.frame_ready.exchange(false);
        auto end = std::chrono::steady_clock::now() + 5s;
        while (frames.load() < taken + 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(frames.load(), taken + 1);
    }
    block.exit = true;
    block.join();
}

TEST(game_thread, exit_during_the_wait_returns_without_a_commit)
{
    zuk_render::render_api_interface nothing;
    zuk_render::render_buffered recorder(&nothing);
    std::atomic<int> frames{0};
    app::game_thread block(&recorder, 64, 32, counting_body{&frames});
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(frames.load(), 1);
    ASSERT_TRUE(recorder.push()); // the one frame that was committed
    recorder.execute();

    block.exit = true; // frame_ready stays set: the thread is waiting in the hand-off
    block.join();
    EXPECT_EQ(frames.load(), 2) << "the waiting hand-off returns once exit is set";
    EXPECT_FALSE(recorder.push()) << "nothing was committed after exit";
}

TEST(game_thread, staged_input_arrives_whole_at_the_next_hand_off)
{
    zuk_render::render_api_interface nothing;
    zuk_render::render_buffered recorder(&nothing);
    std::atomic<int> frames{0};
    std::atomic<bool> seen_all{false};
    app::game_thread block(&recorder, 64, 32, [&](app::game_thread &b) {
        while (!b.exit) {
            b.end_frame();
            if (b.controls.throttle == 1.0f && b.controls.missile && b.menu_controls.next)
                seen_all = true;
            ++frames;
        }
    });
    while (!block.frame_ready)
        std::this_thread::sleep_for(1ms);
    // The main thread stages while the flag is set, then clears it.
    ASSERT_TRUE(recorder.push());
    recorder.execute();
    block.staged_controls.throttle = 1.0f;
    block.staged_controls.missile = true;
    block.staged_menu_controls.next = true;
    block.frame_ready.exchange(false);
    auto end = std::chrono::steady_clock::now() + 5s;
    while (!seen_all && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(seen_all);
    block.exit = true;
    block.join();
}
