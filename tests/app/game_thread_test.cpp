#include "app/game_thread.h"

#include "engine/render/render_buffered.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Far beyond any scheduling delay: reaching it means the awaited thing never happens.
constexpr auto patience = 10s;

// Polls until `condition` holds or `limit` has passed; whether it holds.
bool wait_until(const std::function<bool()> &condition, std::chrono::milliseconds limit = patience)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A game thread that records one clear per frame. `entered` counts its calls of
// end_frame, `frames` the calls that returned.
struct counting_body {
    std::atomic<int> *entered;
    std::atomic<int> *frames;
    void operator()(app::game_thread &block) const
    {
        while (!block.exit) {
            zuk_render::viewport_state viewport;
            block.render->clear(viewport, true, false, false);
            ++*entered;
            block.end_frame();
            ++*frames;
        }
    }
};

// A hand-off that lets a frame through while the previous one is pending returns at
// once; one that waits as it should never does. This is how long it gets to show.
constexpr auto stall_window = 50ms;

} // namespace

TEST(game_thread, never_commits_twice_while_the_main_thread_stalls)
{
    zuk_render::render_api_interface nothing;
    zuk_render::render_buffered recorder(&nothing);
    std::atomic<int> entered{0}, frames{0};
    app::game_thread block(&recorder, 64, 32, counting_body{&entered, &frames});

    // The main thread takes no frame: the game thread hands over one and then waits in
    // the next hand-off.
    ASSERT_TRUE(wait_until([&] { return entered >= 2; }));
    EXPECT_FALSE(wait_until([&] { return frames > 1; }, stall_window));
    EXPECT_EQ(frames.load(), 1);
    EXPECT_TRUE(block.frame_ready);
    EXPECT_FALSE(recorder.commit()) << "the frame handed over must still be pending";

    // Each frame the main thread takes lets exactly one more through.
    for (int taken = 1; taken <= 3; ++taken) {
        ASSERT_TRUE(recorder.push());
        recorder.execute();
        block.frame_ready.exchange(false);
        ASSERT_TRUE(wait_until([&] { return frames >= taken + 1 && entered >= taken + 2; })) << taken;
        EXPECT_FALSE(wait_until([&] { return frames > taken + 1; }, stall_window)) << taken;
        EXPECT_EQ(frames.load(), taken + 1);
    }
    block.exit = true;
    block.join();
}

TEST(game_thread, exit_during_the_wait_returns_without_a_commit)
{
    zuk_render::render_api_interface nothing;
    zuk_render::render_buffered recorder(&nothing);
    std::atomic<int> entered{0}, frames{0};
    app::game_thread block(&recorder, 64, 32, counting_body{&entered, &frames});
    ASSERT_TRUE(wait_until([&] { return entered >= 2; })); // waiting in the second hand-off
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
    std::atomic<bool> seen_all{false};
    app::game_thread block(&recorder, 64, 32, [&](app::game_thread &b) {
        while (!b.exit) {
            b.end_frame();
            if (b.controls.throttle == 1.0f && b.controls.missile && b.menu_controls.next &&
                b.typed_text == L"Ab\b")
                seen_all = true;
        }
    });
    ASSERT_TRUE(wait_until([&] { return block.frame_ready.load(); }));
    // The main thread stages while the flag is set, then clears it.
    ASSERT_TRUE(recorder.push());
    recorder.execute();
    block.staged_controls.throttle = 1.0f;
    block.staged_controls.missile = true;
    block.staged_menu_controls.next = true;
    block.staged_text = L"Ab\b";
    block.frame_ready.exchange(false);
    EXPECT_TRUE(wait_until([&] { return seen_all.load(); }));
    block.exit = true;
    block.join();
}
