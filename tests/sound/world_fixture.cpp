/*
 * Builds sine-tone streams for the sound tests and brings the process-wide OpenAL state to a known
 * start before each one. SetUp must select the loopback device first, because the listener calls
 * after it need a context. Tests then start sounds, move time on through render(), and read the
 * results back from the OpenAL sources or from the mixed samples.
 */
#include "tests/sound/world_fixture.h"

#include "engine/scene/camera.h"
#include "sound/openal_context.h"
#include "tests/fixtures/hca_writer.h"

#include <cmath>

namespace world_test {

std::string sound_bytes(const sound_options &options)
{
    fixtures::hca_options encoding;
    encoding.channels = options.channels;
    encoding.sample_rate = rate;
    return fixtures::hca_encode(
        fixtures::sine_wave(options.frequency, 8000.0, rate, options.blocks * block, options.channels), encoding);
}

sound::file make_sound(const sound_options &options)
{
    const std::string bytes = sound_bytes(options);
    sound::file result;
    EXPECT_TRUE(result.load(bytes.data(), bytes.size()));
    return result;
}

ALint source_int(uint32_t source, ALenum parameter)
{
    // The preset of -1 survives a failed query, since OpenAL leaves the output untouched on an
    // error, so a deleted source does not read as AL_FALSE.
    ALint value = -1;
    alGetSourcei(source, parameter, &value);
    return value;
}

float source_float(uint32_t source, ALenum parameter)
{
    ALfloat value = -1.0f;
    alGetSourcef(source, parameter, &value);
    return value;
}

zuk_math::vec3 source_vec3(uint32_t source, ALenum parameter)
{
    zuk_math::vec3 value;
    alGetSource3f(source, parameter, &value.x, &value.y, &value.z);
    return value;
}

// The bounds are sample indexes, not frames: in stereo output frame f begins at 2 * f. An empty
// range gives 0 instead of dividing by zero.
double rms(const std::vector<int16_t> &samples, size_t begin, size_t end)
{
    // Summed as double, since two full-scale squares of 2^30 already overflow an int.
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

void world_fixture::SetUp()
{
    ASSERT_TRUE(sound::use_loopback_device(rate));
    ASSERT_TRUE(sound::has_context());
    // The listener is process-wide: a moving listener left by another test would shift
    // every pitch through the Doppler effect.
    const float orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alListenerfv(AL_ORIENTATION, orientation);
    alListenerf(AL_GAIN, 1.0f);
    place_camera({});
}

void world_fixture::TearDown()
{
    // The camera outlives the fixture, so a default proxy replaces whatever the test placed.
    zuk_scene::set_camera(zuk_scene::camera_proxy());
}

std::vector<int16_t> world_fixture::render(unsigned frames)
{
    std::vector<int16_t> out;
    EXPECT_TRUE(sound::render_loopback(frames, out));
    return out;
}

void world_fixture::place_camera(const zuk_math::vec3 &position, const zuk_math::quat &rotation)
{
    zuk_scene::camera camera;
    camera.set_pos(position);
    camera.set_rot(rotation);
    zuk_scene::set_camera(zuk_scene::camera_proxy(camera));
}

} // namespace world_test
