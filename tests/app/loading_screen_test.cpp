// The loading screen on the synthetic served folder, recorded by the recorder over the
// capturing back end, with the test standing in for the main thread: which calls of the
// loading callback draw and hand a frame over (the forced first one, then one per 16 MiB of
// recorded commands), what a loading frame draws, and that no callback is left installed.

#include "app/game_thread.h"
#include "app/loading_screen.h"

#include "engine/render/render_api.h"
#include "engine/render/render_buffered.h"
#include "renderer/scene.h"
#include "tests/containers/served_textures_test.h"
#include "tests/renderer/synthetic_scene_test.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <numbers>
#include <string>

namespace {

constexpr std::size_t mib = std::size_t(1) << 20;
// What the recorder adds to a vertex buffer's bytes: the command and its four arguments.
constexpr std::size_t buffer_command_bytes = 20;

class loading_screen_test : public renderer_test::synthetic_scene_test<containers_test::served_textures_test> {
protected:
    void SetUp() override
    {
        synthetic_scene_test::SetUp();
        if (HasFatalFailure())
            return;
        // The game thread records; what the main thread replays reaches the capturing back end.
        recorder = std::make_unique<zuk_render::render_buffered>(&api);
        ASSERT_TRUE(zuk_render::set_render_api(recorder.get()));
        renderer::loading_callback = nullptr;
        the_scene = std::make_unique<renderer::scene>();
        the_scene->resize(200, 100);
        // The test thread is the game thread: the block's own thread has nothing to do.
        block = std::make_unique<app::game_thread>(recorder.get(), 200, 100, [](app::game_thread &) {});
        // The clock stands still unless a test moves it: only bytes and force hand off.
        block->loading_clock = [this] { return clock_ms; };
    }
    void TearDown() override
    {
        block.reset();
        // Everything made through the recorder goes through it: it stays current until the
        // base puts the previous render API back.
        the_scene.reset();
        app::release_loading_layout();
        synthetic_scene_test::TearDown();
    }

    // The main thread's side of one hand-off: takes the frame, replays it and lets the next
    // one through. Whether a frame was waiting.
    bool take_frame()
    {
        if (!block->frame_ready)
            return false;
        EXPECT_TRUE(recorder->push());
        recorder->execute();
        block->frame_ready.exchange(false);
        return true;
    }

    // Records commands that bring the current recording to exactly `bytes`: a buffer upload,
    // or one-word commands for the last few bytes.
    void record_up_to(std::size_t bytes)
    {
        const std::size_t now = recorder->get_recorded_size();
        ASSERT_GE(bytes, now);
        ASSERT_EQ((bytes - now) % 4, 0u);
        if (bytes - now >= buffer_command_bytes + 4) {
            const std::size_t data = bytes - now - buffer_command_bytes;
            recorder->create_vertex_buffer(nullptr, 4, static_cast<int>(data / 4), zuk_render::usage_hint::static_draw);
        } else {
            for (std::size_t i = 0; i < (bytes - now) / 4; ++i)
                recorder->invalidate_cached_state();
        }
        ASSERT_EQ(recorder->get_recorded_size(), bytes);
    }

    // The size of the texture a replayed draw sampled in slot 0; {0, 0} when none.
    std::pair<long long, long long> texture_size(const test_support::render_call &draw) const
    {
        const test_support::render_call *made = api.first_with("create_texture", draw.state.textures[0]);
        return made ? std::pair{made->args[1], made->args[2]} : std::pair{0LL, 0LL};
    }

    std::unique_ptr<zuk_render::render_buffered> recorder;
    std::unique_ptr<renderer::scene> the_scene;
    std::unique_ptr<app::game_thread> block;
    uint32_t clock_ms = 100000;
};

TEST_F(loading_screen_test, a_loading_frame_clears_and_draws_the_word_and_the_sprite)
{
    app::loading_screen screen(*block, *the_scene);
    api.clear_calls();
    ASSERT_TRUE(take_frame()) << "the first frame is forced";

    // The frame ends with the loading screen: a clear of colour and depth, the text in the
    // font's texture, then the sprite from the layout's texture.
    int clear_at = -1;
    for (int i = 0; i < static_cast<int>(api.calls.size()); ++i)
        if (api.calls[static_cast<size_t>(i)].name == "clear")
            clear_at = i;
    ASSERT_GE(clear_at, 0);
    EXPECT_EQ(api.calls[static_cast<size_t>(clear_at)].args, (std::vector<long long>{1, 1, 0}));
    std::vector<std::pair<long long, long long>> drawn;
    for (size_t i = static_cast<size_t>(clear_at); i < api.calls.size(); ++i)
        if (api.calls[i].name == "draw")
            drawn.push_back(texture_size(api.calls[i]));
    const std::pair<long long, long long> font{the_scene->fonts.texture.get_width(), the_scene->fonts.texture.get_height()};
    EXPECT_GT(font.first * font.second, 0) << "no font texture";
    EXPECT_EQ(drawn, (std::vector<std::pair<long long, long long>>{font, {32, 16}}))
        << "the font's texture, then the layout's 32 x 16 one";
    screen.finish();
}

TEST_F(loading_screen_test, later_calls_hand_off_only_from_16_MiB_of_recorded_commands)
{
    app::loading_screen screen(*block, *the_scene);
    ASSERT_TRUE(renderer::loading_callback);
    ASSERT_TRUE(take_frame());

    struct step {
        std::size_t recorded; // before the call
        bool hands_off;
    };
    const step steps[] = {
        {4 * mib, false},
        {app::loading_hand_off_bytes - 4, false},
        {app::loading_hand_off_bytes, true},
        {1 * mib, false}, // counted afresh after a hand-off
        {app::loading_hand_off_bytes + 4, true},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.recorded);
        record_up_to(s.recorded);
        renderer::loading_callback();
        EXPECT_EQ(take_frame(), s.hands_off);
        if (!s.hands_off) {
            EXPECT_GE(recorder->get_recorded_size(), s.recorded) << "nothing drawn, nothing committed";
        }
        api.clear_calls();
    }
    screen.finish();
}

// A long build that records little between its calls (the land's buffers are put together
// before their upload) still shows a loading frame each loading_frame_ms, with the sprite
// turned by the time passed, so that the screen does not stand still.
TEST_F(loading_screen_test, a_call_hands_off_once_a_loading_frame_is_due_whatever_is_recorded)
{
    app::loading_screen screen(*block, *the_scene);
    ASSERT_TRUE(take_frame());
    struct step {
        uint32_t after_ms; // since the call before
        bool hands_off;
    };
    const step steps[] = {
        {1, false},
        {app::loading_frame_ms - 2, false},
        {1, true}, // loading_frame_ms since the forced frame
        {app::loading_frame_ms - 1, false},
        {1, true},
        {10 * app::loading_frame_ms, true},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(clock_ms);
        clock_ms += s.after_ms;
        record_up_to(recorder->get_recorded_size() + 4);
        renderer::loading_callback();
        EXPECT_EQ(take_frame(), s.hands_off);
    }
    screen.finish();
}

TEST_F(loading_screen_test, a_start_uploading_40_MiB_shows_two_loading_frames_besides_the_forced_one)
{
    int frames = 0;
    {
        app::loading_screen screen(*block, *the_scene);
        frames += take_frame();
        int upload = 0;
        for (int i = 0; i < 10; ++i) {
            recorder->create_vertex_buffer(nullptr, 4, static_cast<int>(mib), zuk_render::usage_hint::static_draw);
            renderer::loading_callback();
            if (take_frame()) {
                ++frames;
                EXPECT_TRUE(upload == 3 || upload == 7) << "hand-off after upload " << upload + 1;
            }
            ++upload;
            api.clear_calls();
        }
        screen.finish();
        EXPECT_FALSE(take_frame());
    }
    EXPECT_EQ(frames, 3);
    EXPECT_GE(recorder->get_recorded_size(), 8 * mib) << "the last 8 MiB wait for the game's first frame";
    EXPECT_LT(recorder->get_recorded_size(), 9 * mib);
}

TEST_F(loading_screen_test, the_last_call_draws_when_due_and_no_callback_is_left)
{
    {
        app::loading_screen screen(*block, *the_scene);
        ASSERT_TRUE(take_frame());
        record_up_to(app::loading_hand_off_bytes);
        screen.finish();
        EXPECT_FALSE(renderer::loading_callback);
        EXPECT_TRUE(take_frame());

        screen.finish();
        EXPECT_FALSE(take_frame()) << "nothing recorded since";
    }
    {
        // A start that leaves early clears it all the same.
        app::loading_screen screen(*block, *the_scene);
        EXPECT_TRUE(take_frame());
        EXPECT_TRUE(renderer::loading_callback);
    }
    EXPECT_FALSE(renderer::loading_callback);
}

TEST_F(loading_screen_test, a_forced_call_draws_whatever_is_recorded_and_the_flag_clears)
{
    bool force = true;
    const std::function<void()> callback = app::make_loading_callback(*block, *the_scene, force);
    callback();
    EXPECT_FALSE(force);
    EXPECT_TRUE(take_frame());
    callback();
    EXPECT_FALSE(take_frame());
    force = true;
    callback();
    EXPECT_TRUE(take_frame());
}

TEST(loading_sprite, turns_once_a_second_backwards)
{
    const struct {
        uint32_t ms;
        double turns;
    } cases[] = {{0, 0}, {250, -0.25}, {1250, -0.25}, {500, -0.5}, {999, -0.999}, {1000, 0}, {4294967295u, -0.295}};
    for (const auto &c : cases)
        EXPECT_NEAR(app::loading_sprite_angle(c.ms), c.turns * 2 * std::numbers::pi, 1e-5) << c.ms;
}

} // namespace
