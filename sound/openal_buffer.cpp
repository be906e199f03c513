// Caching a sound as one OpenAL buffer.

#include "sound/file.h"
#include "sound/openal_context.h"

#include <AL/al.h>

#include <cstdint>

namespace sound {

bool file::cache_al_buffer()
{
    if (!has_context())
        return false;
    const ALenum format = is_stereo() ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    const ALsizei rate = get_freq();
    auto create = [format, rate](const void *pcm, unsigned bytes) -> uint32_t {
        if (bytes > static_cast<unsigned>(INT32_MAX))
            return 0;
        ALuint name = 0;
        alGenBuffers(1, &name);
        if (name == 0)
            return 0;
        // A buffer OpenAL refused to fill would play as silence for the whole length:
        // better to stream the sound instead.
        alGetError();
        alBufferData(name, format, pcm, static_cast<ALsizei>(bytes), rate);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteBuffers(1, &name);
            return 0;
        }
        return name;
    };
    auto release = [](uint32_t name) {
        if (has_context()) {
            ALuint buffer = name;
            alDeleteBuffers(1, &buffer);
        }
    };
    return cache(create, release);
}

} // namespace sound
