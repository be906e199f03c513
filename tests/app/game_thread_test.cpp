#include "app/game_thread.h"

#include "app/joystick_config.h"
#include "app/keyboard_input.h"
#include "app/main_thread.h"
#include "app/window.h"
#include "engine/render/render_buffered.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

namespace {

// GLFW key codes and actions, as the window's key callback receives them.
constexpr int key_space = 32, key_e = 69, key_p = 80;
constexpr int release = 0, press = 1;

struct key_event {
    int key, action;
};

// The real hand-off between a stand-in main thread, which presents each frame and then polls
// the keys the way the program's main loop does (remember the keys, deliver the events that
// came in since the last poll, gather the input), and a game thread whose frames are slow:
// during frame f a player sends the events script[f], all of them before the frame ends, so
// that a short tap goes down and up between two polls. Returns per frame whether the game
// thread saw change-target and missile set, and whether the game was paused.
struct frame_seen {
    bool change_target, missile, paused;
};

std::vector<frame_seen> play(const std::vector<std::vector<key_event>> &script)
{
    zuk_render::render_api_interface nothing;
    zuk_render::render_buffered recorder(&nothing);
    std::mutex queue_lock;
    std::vector<key_event> queue; // sent, not yet delivered by a poll
    std::atomic<int> polls{0};
    std::vector<frame_seen> seen;
    // A poll's input reaches the game three frames after the frame its events came in: the
    // frames after the script's let its last events and one frame after them through.
    const int frames = static_cast<int>(script.size()) + 5;
    app::game_thread block(&recorder, 64, 32, [&](app::game_thread &b) {
        for (int f = 0; f < frames && !b.exit; ++f) {
            b.end_frame();
            seen.push_back({b.controls.change_target, b.controls.missile, b.pause});
            // The frame starts after the poll that follows the hand-off, so that everything the
            // player sends now waits for the next one.
            if (!wait_until([&] { return polls > f || b.exit; }))
                break;
            if (static_cast<size_t>(f) < script.size())
                for (const key_event &e : script[static_cast<size_t>(f)]) {
                    std::this_thread::sleep_for(5ms);
                    const std::lock_guard<std::mutex> hold(queue_lock);
                    queue.push_back(e);
                }
        }
        b.exit = true;
    });

    platform::remember_keys();
    std::vector<app::joystick_config> joysticks;
    app::key_latch latch;
    app::gathered_input input;
    std::wstring typed;
    while (!block.exit) {
        if (!block.frame_ready) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        recorder.push();
        app::stage_input(block, input, typed);
        block.frame_ready.exchange(false);
        recorder.execute();
        platform::remember_keys();
        {
            const std::lock_guard<std::mutex> hold(queue_lock);
            for (const key_event &e : queue)
                platform::key_func(nullptr, e.key, 0, e.action, 0);
            queue.clear();
        }
        input = app::gather_input(block, joysticks, latch);
        ++polls;
    }
    block.join();
    return seen;
}

int rising_edges(const std::vector<frame_seen> &seen, bool frame_seen::*flag)
{
    int edges = 0;
    for (size_t i = 0; i < seen.size(); ++i)
        edges += seen[i].*flag && (i == 0 || !(seen[i - 1].*flag));
    return edges;
}

int changes(const std::vector<frame_seen> &seen, bool frame_seen::*flag)
{
    int count = 0;
    for (size_t i = 1; i < seen.size(); ++i)
        count += seen[i].*flag != seen[i - 1].*flag;
    return count;
}

} // namespace

// A key reaches the game exactly once however long it is held between two frames: a tap
// that goes down and up within one slow frame is seen as held for one frame, a key held over
// several frames once, two taps in two frames in a row twice (with a frame up between them),
// a tap right after a hold again; P toggles the pause once per tap.
TEST(game_thread, a_key_pressed_between_two_frames_reaches_the_game_exactly_once)
{
    const struct {
        const char *name;
        std::vector<std::vector<key_event>> script;
        int change_target, missile, pause_toggles;
    } cases[] = {
        {"a tap within one frame", {{}, {{key_e, press}, {key_e, release}}}, 1, 0, 0},
        {"held over three frames", {{{key_e, press}}, {}, {}, {{key_e, release}}}, 1, 0, 0},
        {"two taps in two frames", {{{key_e, press}, {key_e, release}}, {{key_e, press}, {key_e, release}}}, 2, 0, 0},
        {"a hold, then a tap", {{{key_e, press}}, {}, {{key_e, release}, {key_e, press}, {key_e, release}}}, 2, 0, 0},
        {"a tap of Space", {{{key_space, press}, {key_space, release}}}, 0, 1, 0},
        {"a tap of P", {{}, {{key_p, press}, {key_p, release}}}, 0, 0, 1},
        {"two taps of P", {{{key_p, press}, {key_p, release}}, {{key_p, press}, {key_p, release}}}, 0, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<frame_seen> seen = play(c.script);
        EXPECT_EQ(rising_edges(seen, &frame_seen::change_target), c.change_target);
        EXPECT_EQ(rising_edges(seen, &frame_seen::missile), c.missile);
        EXPECT_EQ(changes(seen, &frame_seen::paused), c.pause_toggles);
        ASSERT_FALSE(seen.empty());
        EXPECT_FALSE(seen.back().change_target || seen.back().missile) << "every key is up at the end";
    }
}
