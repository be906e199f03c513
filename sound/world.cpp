#include "sound/world.h"

#include "engine/math/quat.h"
#include "engine/scene/camera.h"
#include "sound/music.h"
#include "sound/openal_context.h"

#include <AL/al.h>

#include <vector>

namespace sound {

namespace {

constexpr int reference_distance = 10;
constexpr int max_distance = 5000;

// Every streamed block is decoded here and copied into an OpenAL buffer at once; all
// streams share it and it only grows.
std::vector<int16_t> &pcm_scratch()
{
    static std::vector<int16_t> buffer;
    return buffer;
}

// Decodes one block of `audio` into the scratch; returns the bytes written.
int decode_to_scratch(sound::file &audio, uint32_t block, bool loop)
{
    // Grown before every block: streams of other channel counts share the scratch.
    const unsigned bytes = audio.get_buf_size();
    if (bytes == 0)
        return 0;
    std::vector<int16_t> &scratch = pcm_scratch();
    if (scratch.size() * sizeof(int16_t) < bytes)
        scratch.resize((bytes + 1) / sizeof(int16_t));
    return audio.decode_block(scratch.data(), block, loop);
}

void place_at_listener(uint32_t source)
{
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
}

void set_range(uint32_t source)
{
    alSourcei(source, AL_REFERENCE_DISTANCE, reference_distance);
    alSourcei(source, AL_MAX_DISTANCE, max_distance);
}

// Stops a positional sound that left the range and starts it again when it is back.
void cull(world::playback &voice, const zuk_math::vec3 &position, const zuk_math::vec3 &listener)
{
    if (!voice.source)
        return;
    const bool far = (position - listener).length_sq() > world::cull_distance_sq;
    if (far == voice.culled)
        return;
    voice.culled = far;
    if (far) {
        alSourceStop(voice.source);
        return;
    }
    alSourcePlay(voice.source);
    if (!voice.streaming)
        alSourcef(voice.source, AL_SEC_OFFSET, static_cast<float>(voice.elapsed * 0.001));
}

// A one-channel copy of `sound_file` for a positional playback (OpenAL positions only mono
// sounds). The file itself keeps its channel count, which its other playbacks use; a buffer
// cached for one channel is kept in it for later plays.
sound::file positional(sound::file &sound_file, bool cached)
{
    sound::file mono(sound_file);
    mono.set_output_channels(1);
    if (cached && mono.cache_al_buffer())
        sound_file.keep_cache_of(mono);
    return mono;
}

} // namespace

bool world::playback::play(const sound::file &sound_file, bool loop_flag, float gain)
{
    if (!has_context())
        return false;
    stop();
    ALuint name = 0;
    alGenSources(1, &name);
    if (name == 0)
        return false;
    source = name;
    alSourcef(name, AL_PITCH, 1.0f);
    alSourcef(name, AL_GAIN, gain);
    loop = loop_flag;
    audio = sound_file;

    if (const sound::file::cached *record = audio.get_cached(); record && record->buffer != 0) {
        alSourcei(name, AL_BUFFER, static_cast<ALint>(record->buffer));
        alSourcei(name, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        streaming = false;
        elapsed = 0;
    } else {
        streaming = true;
        format = audio.is_stereo() ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        position = 0;
        while (position < queue_length) {
            const int bytes = decode_to_scratch(audio, position, loop);
            if (bytes <= 0)
                break;
            ALuint buffer = 0;
            alGenBuffers(1, &buffer);
            if (buffer == 0)
                break;
            alBufferData(buffer, format, pcm_scratch().data(), bytes, audio.get_freq());
            alSourceQueueBuffers(name, 1, &buffer);
            buffers[position] = buffer;
            ++position;
        }
        // An empty sound gets a source but never starts; its next update removes it.
        if (position == 0)
            return true;
    }
    alSourcePlay(name);
    return true;
}

void world::playback::update(int step_ms)
{
    if (!source)
        return;
    if (!streaming) {
        elapsed += static_cast<uint32_t>(step_ms);
        const unsigned length = get_length();
        if (elapsed < length)
            return;
        if (loop && length != 0) {
            elapsed %= length;
            return;
        }
        stop();
        return;
    }

    // A stopped source reports its whole queue as processed: refilling a culled stream
    // would skip what it still has to play and start it out of range.
    if (culled)
        return;
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    const uint32_t start_position = position;
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        if (buffer == 0)
            break;
        const int bytes = decode_to_scratch(audio, position, loop);
        if (bytes <= 0)
            continue;  // the end of a stream that does not loop: the buffer stays out
        alBufferData(buffer, format, pcm_scratch().data(), bytes, audio.get_freq());
        alSourceQueueBuffers(source, 1, &buffer);
        ++position;
    }
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING)
        return;
    if (position != start_position) {
        // It ran dry within a long frame but has blocks again.
        alSourcePlay(source);
        return;
    }
    stop();
}

void world::playback::stop()
{
    if (!source)
        return;
    if (has_context()) {
        ALuint name = source;
        alSourceStop(name);
        alDeleteSources(1, &name);
        alDeleteBuffers(queue_length, buffers);
    }
    source = 0;
    for (uint32_t &buffer : buffers)
        buffer = 0;
}

unsigned world::playback::get_length() const
{
    if (audio.data) {
        const uint64_t rate_khz = audio.data->sample_rate / 1000;
        if (rate_khz == 0)
            return 0;
        return static_cast<unsigned>(uint64_t{audio.data->block_count} * sound::file::block_frames / rate_khz);
    }
    if (const sound::file::cached *record = audio.get_cached())
        return record->length;
    return 0;
}

world::world() = default;

world::~world()
{
    // The game releases OpenAL first, and stop() then makes no OpenAL call; a world that
    // goes while OpenAL is still open must not leave its sources playing.
    stop_2d();
    for (placed_sound &placed : list_3d)
        placed.voice.stop();
    for (attached_sound &attached : list_attached)
        attached.voice.stop();
    music.stop();
}

void world::play_music(const char *cue_name)
{
    stop_music();
    // Without a device the archive is not even read.
    if (!cue_name || !*cue_name || !has_context())
        return;
    sound::file track;
    if (load_music(cue_name, track))
        start_music(track);
}

void world::start_music(sound::file &track)
{
    if (music.play(track, true, music_volume))
        place_at_listener(music.source);
}

void world::stop_music()
{
    music.stop();
}

void world::set_music_volume(float volume)
{
    music_volume = volume;
    if (music.source && has_context())
        alSourcef(music.source, AL_GAIN, volume);
}

unsigned world::play_2d(float volume, sound::file &sound_file, bool loop)
{
    if (!has_context())
        return 0;
    if (!loop)
        sound_file.cache_al_buffer();
    // Played in place: a copied playback would start its decoder state afresh.
    playback &voice = list_2d.emplace_back();
    if (!voice.play(sound_file, loop, volume)) {
        list_2d.pop_back();
        return 0;
    }
    place_at_listener(voice.source);
    return voice.source;
}

void world::stop_2d(unsigned handle)
{
    if (handle == 0)
        return;
    for (playback &voice : list_2d)
        if (voice.source == handle)
            voice.stop();
}

void world::stop_2d()
{
    for (playback &voice : list_2d)
        voice.stop();
    list_2d.clear();
}

void world::play_3d(sound::file &sound_file, const zuk_math::vec3 &position, float volume)
{
    if (!has_context())
        return;
    const sound::file mono = positional(sound_file, true);
    placed_sound &placed = list_3d.emplace_back();
    placed.position = position;
    if (!placed.voice.play(mono, false, volume)) {
        list_3d.pop_back();
        return;
    }
    const uint32_t source = placed.voice.source;
    alSource3f(source, AL_POSITION, position.x, position.y, position.z);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    set_range(source);
}

std::shared_ptr<sound::source> world::play_attached(sound::file &sound_file, bool loop)
{
    auto follows = std::make_shared<sound::source>();
    // Without a device nothing would ever remove the record: keep none.
    if (!has_context())
        return follows;
    const sound::file mono = positional(sound_file, !loop);
    attached_sound &attached = list_attached.emplace_back();
    attached.follows = follows;
    if (attached.voice.play(mono, loop, 0.0f))
        set_range(attached.voice.source);
    return follows;
}

void world::stop_sounds()
{
    stop_2d();
    auto pause = [](playback &voice) {
        if (voice.source && !voice.culled) {
            voice.culled = true;
            alSourceStop(voice.source);
        }
    };
    for (placed_sound &placed : list_3d)
        pause(placed.voice);
    for (attached_sound &attached : list_attached)
        pause(attached.voice);
}

void world::update_2d(int step_ms)
{
    if (!has_context())
        return;
    music.update(step_ms);
    for (playback &voice : list_2d)
        voice.update(step_ms);
    list_2d.remove_if([](const playback &voice) { return voice.source == 0; });
}

void world::update(int step_ms)
{
    if (!has_context())
        return;
    update_2d(step_ms);

    const zuk_scene::camera &camera = zuk_scene::get_camera();
    const zuk_math::vec3 listener = camera.get_pos();
    alListener3f(AL_POSITION, listener.x, listener.y, listener.z);
    // A step of 0 ms has no velocity: the last one stays.
    if (step_ms != 0) {
        const float seconds = static_cast<float>(step_ms * 0.001);
        const zuk_math::vec3 velocity = (listener - last_listener_position) / seconds;
        alListener3f(AL_VELOCITY, velocity.x, velocity.y, velocity.z);
    }
    last_listener_position = listener;
    const zuk_math::vec3 forward = camera.get_rot().rotate({0.0f, 0.0f, -1.0f});
    const zuk_math::vec3 up = camera.get_rot().rotate({0.0f, 1.0f, 0.0f});
    const float orientation[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);

    for (placed_sound &placed : list_3d) {
        placed.voice.update(step_ms);
        cull(placed.voice, placed.position, listener);
    }
    for (attached_sound &attached : list_attached) {
        playback &voice = attached.voice;
        voice.update(step_ms);
        if (attached.follows.use_count() == 1) {
            voice.stop();  // the caller let go of it
            continue;
        }
        if (!voice.source)
            continue;
        const sound::source &moved = *attached.follows;
        alSourcef(voice.source, AL_PITCH, moved.pitch);
        alSourcef(voice.source, AL_GAIN, moved.volume);
        alSource3f(voice.source, AL_POSITION, moved.position.x, moved.position.y, moved.position.z);
        alSource3f(voice.source, AL_VELOCITY, moved.velocity.x, moved.velocity.y, moved.velocity.z);
        cull(voice, moved.position, listener);
    }
    list_3d.remove_if([](const placed_sound &placed) { return placed.voice.source == 0; });
    list_attached.remove_if([](const attached_sound &attached) { return attached.voice.source == 0; });
}

} // namespace sound
