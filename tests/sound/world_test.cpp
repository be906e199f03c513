// 2-D sounds, streams and the music on the loopback device.

#include "tests/sound/world_fixture.h"

#include "sound/music.h"
#include "sound/openal_context.h"
#include "tests/fixtures/acb_writer.h"
#include "tests/sound/bank_fixture.h"

#include <cstdlib>

namespace {

using namespace world_test;

using world_2d_test = world_fixture;

// Follows one OpenAL buffer through its life: made by the first one-shot play, shared by the
// second, still there after the sources have gone, and deleted when the file lets go of it.
TEST_F(world_2d_test, one_shot_is_cached_in_the_bank_file_plays_and_goes_at_the_update_after_its_end)
{
    sound::file bank_file = make_sound({.blocks = 4, .channels = 2});  // 4 x 1024 / 44 = 93 ms
    const unsigned handle = world.play_2d(0.5f, bank_file, false);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(bank_file.get_cached());
    EXPECT_TRUE(bank_file.data) << "a stereo stream stays for a one-channel play";
    // The name is kept aside so that it can still be asked about after clear().
    const ALuint buffer = bank_file.get_cached()->buffer;
    ALint channels = 0, frequency = 0, bytes = 0;
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    alGetBufferi(buffer, AL_FREQUENCY, &frequency);
    alGetBufferi(buffer, AL_SIZE, &bytes);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(frequency, rate);
    // 4 blocks of 1024 frames, 2 channels and 2 bytes a sample make 16384 bytes: the whole sound
    // sits in one buffer.
    EXPECT_EQ(bytes, 4 * 1024 * 2 * 2);
    EXPECT_EQ(source_int(handle, AL_BUFFER), static_cast<ALint>(bank_file.get_cached()->buffer));
    EXPECT_EQ(source_int(handle, AL_SOURCE_RELATIVE), AL_TRUE);
    EXPECT_EQ(source_int(handle, AL_LOOPING), AL_FALSE);
    EXPECT_EQ(source_int(handle, AL_SOURCE_STATE), AL_PLAYING);

    // A second play of the same file decodes nothing: it shares the buffer.
    const unsigned again = world.play_2d(1.0f, bank_file, false);
    EXPECT_EQ(source_int(again, AL_BUFFER), static_cast<ALint>(bank_file.get_cached()->buffer));
    // The second play must go here, or it would still be listed when the count of one is checked
    // below.
    world.stop_2d(again);

    // 2048 of the 4096 frames, about 46 ms, so the sound is halfway through at the first update.
    const auto sound = render(2048);
    EXPECT_GT(rms(sound, 0, sound.size()), 1000.0);
    world.update_2d(50);
    EXPECT_EQ(world.sounds_2d().size(), 1u);
    EXPECT_EQ(source_int(handle, AL_SOURCE_STATE), AL_PLAYING);

    // 2048 + 3000 = 5048 frames pass the sound's 4096, so the source has run out by the time of
    // the update that removes it.
    render(3000);
    world.update_2d(50);  // 100 ms of a 93 ms sound
    EXPECT_TRUE(world.sounds_2d().empty());
    EXPECT_FALSE(alIsSource(handle));

    // The buffer goes with the last copy of the file that holds it.
    EXPECT_TRUE(alIsBuffer(buffer));
    // Both sources are gone by now, so nothing is using the buffer when the file releases it.
    bank_file.clear();
    EXPECT_FALSE(alIsBuffer(buffer));
}

// A handle other than 0 does not prove that anything sounds: an empty file still gets a real
// source, which stays in AL_INITIAL until the next update deletes it. Looping must not keep it
// alive either.
TEST_F(world_2d_test, empty_file_gets_a_handle_never_starts_and_goes_at_the_next_update)
{
    for (const bool loop : {false, true}) {
        sound::file nothing;
        const unsigned handle = world.play_2d(1.0f, nothing, loop);
        ASSERT_NE(handle, 0u) << loop;
        EXPECT_EQ(source_int(handle, AL_SOURCE_STATE), AL_INITIAL) << loop;
        world.update_2d(16);
        EXPECT_TRUE(world.sounds_2d().empty()) << loop;
        EXPECT_FALSE(alIsSource(handle)) << loop;
    }
}

TEST_F(world_2d_test, looping_stream_keeps_sixteen_blocks_queued_and_sounds_without_a_gap)
{
    sound::file bank_file = make_sound({.blocks = 4});
    const unsigned handle = world.play_2d(1.0f, bank_file, true);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(bank_file.data) << "a looping play streams: nothing is cached";
    EXPECT_FALSE(bank_file.get_cached());
    // Held by reference, so the checks in the loop see what each update changes in the record.
    const sound::world::playback &voice = world.sounds_2d().front();
    EXPECT_TRUE(voice.streaming);
    EXPECT_EQ(voice.format, AL_FORMAT_MONO16);
    // The position counts blocks queued since the start and does not wrap with the file: filling
    // 16 buffers from 4 blocks has already gone round four times.
    EXPECT_EQ(voice.position, 16u);
    EXPECT_EQ(source_int(handle, AL_BUFFERS_QUEUED), 16);

    for (unsigned round = 1; round <= 10; ++round) {
        // 3 blocks are 3072 frames, about 70 ms, which frees three buffers for the update to
        // refill. After round 10 the position is 16 + 30 = 46.
        const auto sound = render(3 * block);
        // Each block is measured on its own, so that a silent one is not averaged away by its
        // neighbours. The factor 2 is for stereo output: block 1 covers samples 2048 to 4095.
        for (unsigned b = 0; b < 3; ++b)
            EXPECT_GT(rms(sound, 2 * b * block, 2 * (b + 1) * block), 1000.0) << "round " << round << " block " << b;
        world.update_2d(70);
        EXPECT_EQ(voice.position, 16u + 3 * round);
        EXPECT_EQ(source_int(handle, AL_BUFFERS_QUEUED), 16);
        EXPECT_EQ(source_int(handle, AL_SOURCE_STATE), AL_PLAYING);
    }
}

TEST_F(world_2d_test, stream_that_ran_dry_in_a_long_frame_starts_again)
{
    sound::file bank_file = make_sound({.blocks = 4});
    const unsigned handle = world.play_2d(1.0f, bank_file, true);
    // 20 blocks against 16 queued: the source plays all it has and stops by itself.
    render(20 * block);
    ASSERT_EQ(source_int(handle, AL_SOURCE_STATE), AL_STOPPED);
    world.update_2d(460);
    // OpenAL does not restart a stopped source when buffers are queued on it, so the update has to
    // play it again as well as refill it.
    EXPECT_EQ(source_int(handle, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(source_int(handle, AL_BUFFERS_QUEUED), 16);
    // All 16 buffers were used up and refilled, so 16 + 16 = 32; the 4 blocks of silence are not
    // skipped in the stream.
    EXPECT_EQ(world.sounds_2d().front().position, 32u);
}

// Drives a playback directly instead of through the world, which drops its record of a sound that
// has ended; here the fields can still be read afterwards.
TEST_F(world_2d_test, stream_that_does_not_loop_ends_after_its_last_block)
{
    sound::file bank_file = make_sound({.blocks = 20});
    sound::world::playback voice;
    ASSERT_TRUE(voice.play(bank_file, false, 1.0f));
    ASSERT_TRUE(voice.streaming);
    const uint32_t source = voice.source;

    // Exactly the blocks queued at the start, which leaves 4 of the 20 to be read.
    render(16 * block);
    voice.update(370);  // the last 4 blocks; 12 buffers stay out of the queue
    EXPECT_EQ(voice.position, 20u);
    EXPECT_EQ(source_int(source, AL_BUFFERS_QUEUED), 4);
    EXPECT_EQ(source_int(source, AL_SOURCE_STATE), AL_PLAYING);

    render(2 * block);
    voice.update(46);
    EXPECT_EQ(voice.source, source) << "still playing its last blocks";
    // Together with the 2 blocks before, 5 are rendered where only 4 were left, so the queue is
    // empty and the update frees the source and its buffers.
    render(3 * block);
    voice.update(70);
    EXPECT_EQ(voice.source, 0u);
    EXPECT_FALSE(alIsSource(source));
    for (uint32_t buffer : voice.buffers)
        EXPECT_EQ(buffer, 0u);
    // The length stays readable after the end. It counts 44 frames to the millisecond in whole
    // numbers: 20480 / 44 = 465.
    EXPECT_EQ(voice.get_length(), 20u * 1024 / 44);
}

TEST_F(world_2d_test, playbacks_of_one_file_decode_on_their_own)
{
    // Two streams of one bank file started together sound exactly twice as loud as one:
    // neither disturbs the other's decoder state, through many refills. The mixer's output
    // lags behind by a few frames: silence before each run lets both start from quiet.
    auto play = [&](int copies) {
        render(4 * block);
        sound::file bank_file = make_sound({.blocks = 6, .frequency = 1234.0});
        std::vector<int16_t> mixed;
        // All copies start before the next render, so they begin on the same mixed frame and can
        // be compared sample by sample. Two copies at gain 0.25 add up to half of one at full
        // gain, which leaves room below the 16-bit limit; clipping would spoil the exact factor of
        // two.
        for (int i = 0; i < copies; ++i)
            world.play_2d(0.25f, bank_file, true);
        // 36 rendered blocks take the 6-block file round six times, so the decoders pass the loop
        // point again and again.
        for (int round = 0; round < 12; ++round) {
            const auto part = render(3 * block);
            mixed.insert(mixed.end(), part.begin(), part.end());
            world.update_2d(70);
        }
        // Ends this run's sounds, so that they do not mix into the next run.
        world.stop_2d();
        return mixed;
    };
    const auto one = play(1);
    const auto two = play(2);
    ASSERT_EQ(one.size(), two.size());
    // Two silent runs would also agree, so the single run must be heard first.
    EXPECT_GT(rms(one, 0, one.size()), 300.0);
    int worst = 0;
    for (size_t i = 0; i < one.size(); ++i)
        worst = std::max(worst, std::abs(two[i] - 2 * one[i]));
    EXPECT_LE(worst, 8) << "beyond the mixer's dither";
}

TEST_F(world_2d_test, a_3d_play_of_the_same_file_leaves_a_playing_stereo_stream_as_it_is)
{
    // A stereo stream alone, then the same with a silent 3-D play of its bank file after the
    // first refill: the stream keeps its two channels, in every refilled buffer and in what
    // sounds.
    auto play = [&](bool with_3d) {
        render(4 * block);
        sound::file bank_file = make_sound({.blocks = 6, .channels = 2, .frequency = 1234.0});
        world.play_2d(0.5f, bank_file, true);
        const sound::world::playback &voice = world.sounds_2d().front();
        std::vector<int16_t> mixed;
        // After the 3-D play in round 0, 11 more rounds refill 33 buffers, so each of the 16 is
        // written at least twice and a change of channel count would show in them.
        for (int round = 0; round < 12; ++round) {
            const auto part = render(3 * block);
            mixed.insert(mixed.end(), part.begin(), part.end());
            world.update_2d(70);
            if (round == 0 && with_3d) {
                // Volume 0 keeps the 3-D sound out of the mix, so any difference between the runs
                // comes from the stream itself.
                world.play_3d(bank_file, {}, 0.0f);
                EXPECT_EQ(bank_file.get_output_channels(), 2);
            }
            EXPECT_EQ(voice.format, AL_FORMAT_STEREO16);
            for (uint32_t buffer : voice.buffers) {
                ALint channels = 0, bytes = 0;
                alGetBufferi(buffer, AL_CHANNELS, &channels);
                alGetBufferi(buffer, AL_SIZE, &bytes);
                EXPECT_EQ(channels, 2) << "round " << round;
                // A block that had turned to one channel would hold 2048 bytes instead of 4096.
                EXPECT_EQ(bytes, int(block) * 2 * 2) << "round " << round;
            }
        }
        world.stop_2d();
        return mixed;
    };
    const auto alone = play(false);
    const auto beside_3d = play(true);
    ASSERT_EQ(alone.size(), beside_3d.size());
    EXPECT_GT(rms(alone, 0, alone.size()), 300.0);
    int worst = 0;
    for (size_t i = 0; i < alone.size(); ++i)
        worst = std::max(worst, std::abs(beside_3d[i] - alone[i]));
    EXPECT_LE(worst, 8) << "beyond the mixer's dither";
}

TEST_F(world_2d_test, stopping_one_2d_sound_by_its_handle)
{
    // 40 blocks last about 929 ms and the test passes only 20 ms to its updates, so no sound ends
    // by itself and each removal comes from a stop.
    sound::file bank_file = make_sound({.blocks = 40});
    const unsigned first = world.play_2d(1.0f, bank_file, false);
    const unsigned second = world.play_2d(1.0f, bank_file, false);
    ASSERT_NE(first, second);

    world.stop_2d(0);
    // The sum is larger than either handle, so it matches neither. Like 0, an unknown handle must
    // leave both sounds alone.
    world.stop_2d(second + first + 100);
    world.update_2d(10);
    EXPECT_EQ(world.sounds_2d().size(), 2u);

    // The source is deleted at once, before any update; the list is checked after the next one.
    world.stop_2d(second);
    EXPECT_FALSE(alIsSource(second));
    EXPECT_EQ(source_int(first, AL_SOURCE_STATE), AL_PLAYING);
    world.update_2d(10);
    ASSERT_EQ(world.sounds_2d().size(), 1u);
    EXPECT_EQ(world.sounds_2d().front().source, first);

    // Without a handle every 2-D sound stops, and the list is empty without waiting for an update.
    world.stop_2d();
    EXPECT_TRUE(world.sounds_2d().empty());
    EXPECT_FALSE(alIsSource(first));
}

TEST_F(world_2d_test, music_streams_looped_at_the_listener_until_stopped)
{
    sound::file track = make_sound({.blocks = 3, .channels = 2});
    world.start_music(track);
    const sound::world::playback &music = world.music_playback();
    ASSERT_NE(music.source, 0u);
    EXPECT_TRUE(music.streaming);
    EXPECT_TRUE(music.loop);
    EXPECT_EQ(music.format, AL_FORMAT_STEREO16);
    EXPECT_EQ(source_int(music.source, AL_SOURCE_RELATIVE), AL_TRUE);
    // A zero position on a source relative to the listener keeps the music at the listener
    // wherever the camera goes.
    EXPECT_EQ(source_vec3(music.source, AL_POSITION), zuk_math::vec3{});

    // Far beyond its 3 blocks, in the menu's frame step.
    for (int round = 0; round < 8; ++round) {
        render(4 * block);
        world.update_2d(93);
    }
    EXPECT_EQ(source_int(music.source, AL_SOURCE_STATE), AL_PLAYING);
    // 8 rounds of 4 blocks were replaced, 32 in all, on top of the 16 queued at the start.
    EXPECT_EQ(music.position, 16u + 32u);

    // Copied because the playback sets its own source to 0 when it stops.
    const uint32_t source = music.source;
    world.play_music("");  // an empty name only stops the music
    EXPECT_EQ(music.source, 0u);
    EXPECT_FALSE(alIsSource(source));
    // An update after the stop must not bring the music back.
    world.update_2d(10);
    EXPECT_EQ(music.source, 0u);
}

TEST_F(world_2d_test, play_music_streams_the_named_cue_of_the_music_archive_from_its_start)
{
    sound_test::provider_scope scope;
    fixtures::acb_bank bank;
    bank.waveforms = {sound_bytes({.blocks = 3, .channels = 2})};
    bank.cue_names = {{"title", 0}};
    bank.cue_references = {0};
    bank.synths = {{{1, 0}}};
    scope.files.add("target/DATA10.PAC", fixtures::music_archive_bytes(bank));
    // The archive is added before the reset, and both come before the first cue is asked for by
    // name.
    sound::reset_music_cues();

    world.play_music("title");
    const sound::world::playback &music = world.music_playback();
    ASSERT_NE(music.source, 0u);
    const uint32_t first = music.source;
    EXPECT_TRUE(music.streaming);
    EXPECT_TRUE(music.loop);
    EXPECT_EQ(music.format, AL_FORMAT_STEREO16);
    EXPECT_EQ(source_int(first, AL_SOURCE_RELATIVE), AL_TRUE);
    render(5 * block);
    world.update_2d(116);
    // 5 rendered blocks were refilled: 16 + 5 = 21. This moves the stream off its starting value,
    // so that the restart below can be told from a stream that simply runs on.
    EXPECT_EQ(music.position, 21u);

    world.play_music("title");  // the same track again starts over
    // The sources are not compared, because OpenAL may hand out a freed name again; the position
    // back at 16 and no processed buffer show the new start.
    EXPECT_EQ(music.position, 16u);
    EXPECT_EQ(source_int(music.source, AL_BUFFERS_PROCESSED), 0);
    EXPECT_EQ(source_int(music.source, AL_SOURCE_STATE), AL_PLAYING);

    // A name that is not found still stops the track that was playing.
    world.play_music("no such cue");
    EXPECT_EQ(music.source, 0u);
    sound::reset_music_cues();
}

// Master volume is the listener's gain, which OpenAL applies on top of each source's own. The
// sources therefore keep the values they were given: the music reads 0.4, not 0.4 * 0.7.
TEST_F(world_2d_test, volumes_reach_the_gains)
{
    sound::set_master_volume(0.7f);
    ALfloat listener_gain = 0.0f;
    alGetListenerf(AL_GAIN, &listener_gain);
    EXPECT_FLOAT_EQ(listener_gain, 0.7f);

    sound::file track = make_sound({.blocks = 2});
    // Set before the music starts, so the new source must pick it up; the second call must reach
    // the source that is already playing.
    world.set_music_volume(0.4f);
    world.start_music(track);
    const uint32_t music = world.music_playback().source;
    EXPECT_FLOAT_EQ(source_float(music, AL_GAIN), 0.4f);
    world.set_music_volume(0.2f);
    EXPECT_FLOAT_EQ(source_float(music, AL_GAIN), 0.2f);

    sound::file effect = make_sound({.blocks = 2});
    EXPECT_FLOAT_EQ(source_float(world.play_2d(0.3f, effect, false), AL_GAIN), 0.3f);
    world.play_3d(effect, {}, 0.6f);
    EXPECT_FLOAT_EQ(source_float(world.sounds_3d().front().voice.source, AL_GAIN), 0.6f);

    auto engine = world.play_attached(effect, true);
    const uint32_t attached = world.sounds_attached().front().voice.source;
    EXPECT_FLOAT_EQ(source_float(attached, AL_GAIN), 0.0f) << "silent until its first update";
    // Writing the shared source's volume changes nothing in OpenAL yet; world.update() carries it
    // to the gain.
    engine->volume = 0.9f;
    world.update(10);
    EXPECT_FLOAT_EQ(source_float(attached, AL_GAIN), 0.9f);
}

} // namespace
