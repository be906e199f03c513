// Without a sound device the game runs on silently.

#include "engine/math/vec3.h"
#include "sound/file.h"
#include "sound/openal_context.h"
#include "sound/world.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// OpenAL is opened once per process, so this runs in a fresh child process in which OpenAL
// Soft knows no output driver and cannot open a device. The child reports what went wrong
// on standard error and exits with 1.
void run_without_device()
{
    setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
    std::string faults;
    auto check = [&faults](bool ok, const char *what) {
        if (!ok)
            faults += std::string(what) + "\n";
    };

    testing::internal::CaptureStdout();
    sound::set_master_volume(0.5f);
    check(!sound::has_context(), "no context");
    {
        sound::world world;
        sound::file nothing;
        check(world.play_2d(1.0f, nothing, false) == 0, "play_2d returns 0");
        world.play_3d(nothing, {}, 1.0f);
        check(world.sounds_3d().empty(), "play_3d adds nothing");
        auto follows = world.play_attached(nothing, true);
        check(follows && follows.use_count() == 1, "play_attached gives a source of the caller's own");
        check(world.sounds_attached().empty(), "play_attached keeps no record");
        world.start_music(nothing);
        check(world.music_playback().source == 0, "no music");
        world.set_music_volume(0.3f);
        world.update(16);
        world.update_2d(16);
        world.stop_sounds();
    }
    sound::release_context();
    sound::set_master_volume(1.0f);
    const std::string printed = testing::internal::GetCapturedStdout();
    check(printed == "OpenAL error: default sound device not present", "the message, once, without a line end");
    if (!faults.empty())
        std::fprintf(stderr, "%sprinted: \"%s\"\n", faults.c_str(), printed.c_str());
    std::fflush(stderr);
    std::_Exit(faults.empty() ? 0 : 1);
}

TEST(world_no_device_test, prints_the_message_once_and_every_call_does_nothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_without_device(), testing::ExitedWithCode(0), "");
}

} // namespace
