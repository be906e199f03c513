// Positional sounds: 3-D one-shots, attached sounds, culling beyond 5000 units and the
// listener at the scene camera, on the loopback device.

#include "tests/sound/world_fixture.h"

#include "tests/support/expect_math.h"

#include <cmath>

namespace {

using namespace world_test;
using test_support::expect_near;
using zuk_math::vec3;

using world_positional_test = world_fixture;

TEST_F(world_positional_test, sound_is_culled_only_beyond_5000_units_from_the_camera)
{
    const vec3 camera{100.0f, 200.0f, 300.0f};
    place_camera(camera);
    struct {
        vec3 offset;
        bool culled;
    } const cases[] = {
        {{5000.0f, 0.0f, 0.0f}, false},
        {{0.0f, 0.0f, -5000.0f}, false},
        {{3000.0f, 4000.0f, 0.0f}, false},
        {{5000.01f, 0.0f, 0.0f}, true},
        {{0.0f, 0.0f, -5000.01f}, true},
        {{3000.0f, 4000.01f, 0.0f}, true},
    };
    sound::file bank_file = make_sound({.blocks = 8});
    for (const auto &c : cases)
        world.play_3d(bank_file, camera + c.offset, 1.0f);
    world.update(10);
    ASSERT_EQ(world.sounds_3d().size(), std::size(cases));
    auto placed = world.sounds_3d().begin();
    for (const auto &c : cases) {
        const sound::world::playback &voice = (placed++)->voice;
        EXPECT_EQ(voice.culled, c.culled) << c.offset.x << " " << c.offset.y << " " << c.offset.z;
        EXPECT_EQ(source_int(voice.source, AL_SOURCE_STATE), c.culled ? AL_STOPPED : AL_PLAYING);
    }
}

TEST_F(world_positional_test, sound_3d_is_one_mono_buffer_at_its_point)
{
    sound::file bank_file = make_sound({.blocks = 2, .channels = 2});
    world.play_3d(bank_file, {1.0f, 2.0f, 3.0f}, 1.0f);
    ASSERT_EQ(world.sounds_3d().size(), 1u);
    const uint32_t source = world.sounds_3d().front().voice.source;
    // The bank's file keeps the one-channel buffer for later 3-D plays, and its own count.
    ASSERT_EQ(bank_file.cache_records.size(), 1u);
    const ALuint mono = bank_file.cache_records.front()->buffer;
    EXPECT_EQ(bank_file.get_output_channels(), 2);
    EXPECT_FALSE(bank_file.get_cached()) << "nothing cached for two channels yet";
    ALint channels = 0;
    alGetBufferi(mono, AL_CHANNELS, &channels);
    EXPECT_EQ(channels, 1) << "OpenAL places only mono sounds";
    EXPECT_EQ(source_int(source, AL_BUFFER), static_cast<ALint>(mono));
    EXPECT_EQ(source_vec3(source, AL_POSITION), (vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(source_int(source, AL_REFERENCE_DISTANCE), 10);
    EXPECT_EQ(source_int(source, AL_MAX_DISTANCE), 5000);
    EXPECT_EQ(source_int(source, AL_SOURCE_RELATIVE), AL_FALSE);

    // A 2-D play after it caches the file's two channels; a 3-D play after that still gets
    // the one-channel buffer.
    const unsigned flat = world.play_2d(1.0f, bank_file, false);
    ASSERT_TRUE(bank_file.get_cached());
    const ALuint stereo = bank_file.get_cached()->buffer;
    alGetBufferi(stereo, AL_CHANNELS, &channels);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(source_int(flat, AL_BUFFER), static_cast<ALint>(stereo));
    world.play_3d(bank_file, {4.0f, 5.0f, 6.0f}, 1.0f);
    EXPECT_EQ(source_int(world.sounds_3d().back().voice.source, AL_BUFFER), static_cast<ALint>(mono));
    EXPECT_EQ(bank_file.cache_records.size(), 2u);
}

TEST_F(world_positional_test, a_3d_play_after_a_2d_one_of_a_stereo_file_is_mono)
{
    sound::file bank_file = make_sound({.blocks = 2, .channels = 2});
    world.play_2d(1.0f, bank_file, false);
    world.play_3d(bank_file, {1.0f, 2.0f, 3.0f}, 1.0f);
    ALint channels = 0;
    alGetBufferi(static_cast<ALuint>(source_int(world.sounds_3d().front().voice.source, AL_BUFFER)), AL_CHANNELS,
                 &channels);
    EXPECT_EQ(channels, 1);
    auto follows = world.play_attached(bank_file, false);
    alGetBufferi(static_cast<ALuint>(source_int(world.sounds_attached().front().voice.source, AL_BUFFER)),
                 AL_CHANNELS, &channels);
    EXPECT_EQ(channels, 1);
}

TEST_F(world_positional_test, culled_cached_sound_resumes_at_its_elapsed_time)
{
    sound::file bank_file = make_sound({.blocks = 40});  // 40 x 1024 / 44 = 930 ms
    world.play_3d(bank_file, {}, 1.0f);
    const uint32_t source = world.sounds_3d().front().voice.source;
    world.update(100);

    place_camera({6000.0f, 0.0f, 0.0f});
    world.update(100);
    EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_STOPPED);
    world.update(200);  // time goes on while it is out of range

    place_camera({});
    world.update(100);
    EXPECT_FALSE(world.sounds_3d().front().voice.culled);
    EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_NEAR(source_float(source, AL_SEC_OFFSET), 0.5f, 0.01f);
}

TEST_F(world_positional_test, culled_cached_sound_whose_end_passes_never_sounds_again)
{
    sound::file bank_file = make_sound({.blocks = 8});  // 186 ms
    world.play_3d(bank_file, {}, 1.0f);
    const uint32_t source = world.sounds_3d().front().voice.source;
    place_camera({0.0f, 9000.0f, 0.0f});
    world.update(100);
    EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_STOPPED);
    world.update(100);
    EXPECT_TRUE(world.sounds_3d().empty());
    EXPECT_FALSE(alIsSource(source));
}

TEST_F(world_positional_test, culled_stream_is_not_refilled_and_resumes_where_its_queue_stands)
{
    sound::file bank_file = make_sound({.blocks = 4});
    auto engine = world.play_attached(bank_file, true);  // looping: streamed
    const sound::world::playback &voice = world.sounds_attached().front().voice;
    ASSERT_TRUE(voice.streaming);
    const uint32_t source = voice.source;
    world.update(10);
    render(2 * block);
    world.update(46);
    EXPECT_EQ(voice.position, 18u);

    engine->position = {0.0f, 0.0f, 6000.0f};
    world.update(10);
    EXPECT_TRUE(voice.culled);
    EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_STOPPED);
    for (int round = 0; round < 3; ++round) {
        render(5 * block);
        world.update(116);
    }
    EXPECT_EQ(voice.position, 18u) << "a stopped source reports every buffer as played";
    EXPECT_EQ(source_int(source, AL_BUFFERS_QUEUED), 16);
    EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_STOPPED);

    engine->position = {0.0f, 0.0f, 4000.0f};
    world.update(10);
    EXPECT_FALSE(voice.culled);
    EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(voice.position, 18u);
    render(block);
    world.update(23);
    EXPECT_EQ(voice.position, 19u);
    EXPECT_EQ(source_int(source, AL_BUFFERS_QUEUED), 16);
}

TEST_F(world_positional_test, attached_sound_follows_its_source_until_the_caller_drops_it)
{
    sound::file bank_file = make_sound({.blocks = 4, .channels = 2});
    auto engine = world.play_attached(bank_file, true);
    ASSERT_TRUE(engine);
    const uint32_t source = world.sounds_attached().front().voice.source;
    EXPECT_EQ(world.sounds_attached().front().voice.format, AL_FORMAT_MONO16);
    EXPECT_EQ(source_int(source, AL_REFERENCE_DISTANCE), 10);
    EXPECT_EQ(source_int(source, AL_MAX_DISTANCE), 5000);

    engine->position = {10.0f, 20.0f, 30.0f};
    engine->velocity = {1.0f, 2.0f, 3.0f};
    engine->pitch = 1.5f;
    engine->volume = 0.25f;
    world.update(10);
    EXPECT_EQ(source_vec3(source, AL_POSITION), (vec3{10.0f, 20.0f, 30.0f}));
    EXPECT_EQ(source_vec3(source, AL_VELOCITY), (vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_FLOAT_EQ(source_float(source, AL_PITCH), 1.5f);
    EXPECT_FLOAT_EQ(source_float(source, AL_GAIN), 0.25f);

    engine.reset();
    world.update(10);
    EXPECT_TRUE(world.sounds_attached().empty());
    EXPECT_FALSE(alIsSource(source));
}

TEST_F(world_positional_test, attached_one_shot_goes_at_its_end_though_the_caller_holds_it)
{
    sound::file bank_file = make_sound({.blocks = 2});  // 46 ms
    auto hit = world.play_attached(bank_file, false);
    ASSERT_TRUE(bank_file.get_cached());
    world.update(30);
    EXPECT_EQ(world.sounds_attached().size(), 1u);
    world.update(30);
    EXPECT_TRUE(world.sounds_attached().empty());
    EXPECT_EQ(hit.use_count(), 1);
}

TEST_F(world_positional_test, stop_sounds_leaves_the_music_and_the_next_update_resumes_what_is_in_range)
{
    sound::file track = make_sound({.blocks = 4});
    sound::file effect = make_sound({.blocks = 40});
    world.start_music(track);
    world.play_2d(1.0f, effect, false);
    world.play_3d(effect, {0.0f, 0.0f, 100.0f}, 1.0f);
    world.play_3d(effect, {0.0f, 0.0f, 7000.0f}, 1.0f);
    auto engine = world.play_attached(track, true);
    world.update(10);

    world.stop_sounds();
    EXPECT_TRUE(world.sounds_2d().empty());
    EXPECT_EQ(source_int(world.music_playback().source, AL_SOURCE_STATE), AL_PLAYING);
    for (const auto &placed : world.sounds_3d()) {
        EXPECT_TRUE(placed.voice.culled);
        EXPECT_EQ(source_int(placed.voice.source, AL_SOURCE_STATE), AL_STOPPED);
    }
    const sound::world::playback &attached = world.sounds_attached().front().voice;
    EXPECT_TRUE(attached.culled);
    EXPECT_EQ(source_int(attached.source, AL_SOURCE_STATE), AL_STOPPED);

    // The menu's step leaves them paused.
    world.update_2d(10);
    EXPECT_EQ(source_int(attached.source, AL_SOURCE_STATE), AL_STOPPED);

    world.update(10);
    const auto &near = world.sounds_3d().front().voice;
    const auto &far = world.sounds_3d().back().voice;
    EXPECT_FALSE(near.culled);
    EXPECT_EQ(source_int(near.source, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_TRUE(far.culled);
    EXPECT_EQ(source_int(far.source, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_FALSE(attached.culled);
    EXPECT_EQ(source_int(attached.source, AL_SOURCE_STATE), AL_PLAYING);
}

TEST_F(world_positional_test, listener_follows_the_camera_and_a_step_of_0_ms_keeps_its_velocity)
{
    // A quarter turn about Y: forward (0, 0, -1) becomes (-1, 0, 0).
    const float half = static_cast<float>(std::sqrt(0.5));
    place_camera({10.0f, 0.0f, -20.0f}, zuk_math::quat(0.0f, half, 0.0f, half));
    world.update(100);  // the first step measures from the origin

    vec3 position, velocity;
    alGetListener3f(AL_POSITION, &position.x, &position.y, &position.z);
    alGetListener3f(AL_VELOCITY, &velocity.x, &velocity.y, &velocity.z);
    EXPECT_EQ(position, (vec3{10.0f, 0.0f, -20.0f}));
    expect_near(velocity, {100.0f, 0.0f, -200.0f}, 1e-3f);
    float orientation[6] = {};
    alGetListenerfv(AL_ORIENTATION, orientation);
    expect_near({orientation[0], orientation[1], orientation[2]}, {-1.0f, 0.0f, 0.0f}, 1e-6f, "forward");
    expect_near({orientation[3], orientation[4], orientation[5]}, {0.0f, 1.0f, 0.0f}, 1e-6f, "up");

    place_camera({12.0f, 0.0f, -20.0f});
    world.update(0);
    alGetListener3f(AL_POSITION, &position.x, &position.y, &position.z);
    alGetListener3f(AL_VELOCITY, &velocity.x, &velocity.y, &velocity.z);
    EXPECT_EQ(position, (vec3{12.0f, 0.0f, -20.0f}));
    expect_near(velocity, {100.0f, 0.0f, -200.0f}, 1e-3f, "a step of 0 ms leaves the velocity");

    place_camera({13.0f, 0.0f, -20.0f});
    world.update(50);
    alGetListener3f(AL_VELOCITY, &velocity.x, &velocity.y, &velocity.z);
    expect_near(velocity, {20.0f, 0.0f, 0.0f}, 1e-3f, "measured from where the 0 ms step left it");
}

} // namespace
