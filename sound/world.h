#pragma once
// The game's sounds over OpenAL: one looped, streamed music track, 2-D sounds (interface
// and announcements), 3-D one-shots at a fixed point and sounds attached to a moving
// object through a shared sound::source. Once per frame the listener follows the scene
// camera, streams are refilled, positional sounds beyond 5000 units are stopped (and
// resumed when back in range) and finished sounds are removed. Game thread only.

#include "engine/math/vec3.h"
#include "sound/file.h"

#include <cstdint>
#include <list>
#include <memory>

namespace sound {

// What the caller of an attached sound moves every frame; the world reads it every frame.
struct source {
    zuk_math::vec3 position;
    zuk_math::vec3 velocity;
    float pitch = 1.0f;
    float volume = 1.0f;
};

class world {
public:
    world();
    // Stops every sound. The game releases OpenAL before, and then this makes no OpenAL call.
    ~world();
    world(const world &) = delete;
    world &operator=(const world &) = delete;

    // Stops the music, then plays the named music cue looped; an empty name only stops.
    void play_music(const char *cue_name);
    // Plays `music` as the looped, listener-relative music at the music volume.
    void start_music(sound::file &music);
    void stop_music();
    // Stored for the next track and applied to the one playing.
    void set_music_volume(float volume);

    // An interface sound; returns its handle (the OpenAL source), 0 when it cannot play.
    // A sound that does not loop is cached in `sound_file` first.
    unsigned play_2d(float volume, sound::file &sound_file, bool loop);
    // Stops the 2-D sound of that handle (0 changes nothing); it goes at the next update.
    void stop_2d(unsigned handle);
    // Stops and removes every 2-D sound.
    void stop_2d();
    // A one-shot at a fixed point, played with one channel; the buffer cached for it stays in
    // `sound_file`, whose own channel count is left as it is.
    void play_3d(sound::file &sound_file, const zuk_math::vec3 &position, float volume);
    // A one-channel sound that follows the returned source while the caller holds it.
    std::shared_ptr<sound::source> play_attached(sound::file &sound_file, bool loop);
    // Stops every sound but the music; positional ones resume at the next update in range.
    void stop_sounds();

    // The menu's frame step: the music and the 2-D sounds.
    void update_2d(int step_ms);
    // The game's frame step: update_2d, the listener at the current scene camera, the 3-D
    // and attached sounds with their culling.
    void update(int step_ms);

    static constexpr int queue_length = 16;
    static constexpr float cull_distance_sq = 25000000.0f;  // 5000 units, squared

    // One playing sound.
    struct playback {
        sound::file audio;          // a copy: shares the bank's stream, owns its channel state
        uint32_t source = 0;        // OpenAL source; 0 when none
        bool loop = false;
        bool culled = false;        // stopped while out of range (or paused by stop_sounds)
        bool streaming = false;     // fed through queued buffers, else one cached buffer
        int format = 0;             // of the streamed buffers
        uint32_t elapsed = 0;       // milliseconds played (cached sounds)
        uint32_t position = 0;      // next block to decode (streamed sounds)
        uint32_t buffers[queue_length] = {};

        // Starts `sound_file` on a new source; false when it cannot.
        bool play(const sound::file &sound_file, bool loop, float gain);
        // Refills the stream or counts the time; stops the playback when it is over.
        void update(int step_ms);
        // Deletes the source and the buffers.
        void stop();
        // Milliseconds of the sound; 0 when it is empty.
        unsigned get_length() const;
    };

    struct placed_sound {
        zuk_math::vec3 position;
        playback voice;
    };
    struct attached_sound {
        playback voice;
        std::shared_ptr<sound::source> follows;
    };

    // Read by tests.
    const playback &music_playback() const { return music; }
    const std::list<playback> &sounds_2d() const { return list_2d; }
    const std::list<placed_sound> &sounds_3d() const { return list_3d; }
    const std::list<attached_sound> &sounds_attached() const { return list_attached; }

private:
    playback music;
    std::list<playback> list_2d;
    float music_volume = 1.0f;
    std::list<placed_sound> list_3d;
    zuk_math::vec3 last_listener_position;
    std::list<attached_sound> list_attached;
};

} // namespace sound
