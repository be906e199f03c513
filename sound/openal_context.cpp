/*
 * Keeps the OpenAL state in a function-local static that every call here reaches through
 * init_context. The device choice sits in a second static, read when the state is built, so
 * use_loopback_device must come before the first sound call. Opening either yields both a device
 * and a current context or an empty state, which has_context reports as false.
 */
#include "sound/openal_context.h"

#include "engine/log/log.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <cstdio>

namespace sound {

namespace {

struct device_choice {
    bool loopback = false;
    int frequency = 44100;
    bool state_made = false;
};

device_choice &choice()
{
    static device_choice value;
    return value;
}

// The loopback device wants its output format as context attributes.
void open_loopback(openal_state &state, int frequency)
{
    auto open = alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")
        ? reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"))
        : nullptr;
    state.device = open ? open(nullptr) : nullptr;
    if (!state.device) {
        zuk_log::get_log() << "sound: the OpenAL loopback device cannot be opened\n";
        return;
    }
    // The zero ends the list. Stereo shorts match the two int16_t samples per frame that
    // render_loopback makes room for.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, frequency, 0};
    state.context = alcCreateContext(state.device, attributes);
    state.loopback = true;
}

openal_state open_state()
{
    openal_state state;
    // Set before the attempt, so a failed open fixes the choice too.
    choice().state_made = true;
    if (choice().loopback) {
        open_loopback(state, choice().frequency);
    } else {
        state.device = alcOpenDevice(nullptr);
        if (!state.device) {
            // Printed straight to standard output, as the other sound messages are.
            std::fputs("OpenAL error: default sound device not present", stdout);
        } else {
            state.context = alcCreateContext(state.device, nullptr);
        }
    }
    if (!state.device)
        return {};
    if (!state.context) {
        alcCloseDevice(state.device);
        return {};
    }
    alcMakeContextCurrent(state.context);
    // With the 10 and 5000 unit range set in world.cpp and the default rolloff, a source 2505
    // units away plays at half gain.
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    alDopplerFactor(0.1f);
    return state;
}

} // namespace

openal_state &init_context()
{
    static openal_state state = open_state();
    return state;
}

bool has_context()
{
    return init_context().context != nullptr;
}

void release_context()
{
    openal_state &state = init_context();
    if (state.context) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(state.context);
    }
    if (state.device)
        alcCloseDevice(state.device);
    // The static initialiser never runs again, so the emptied state stays empty and nothing
    // reopens.
    state = {};
}

void set_master_volume(float gain)
{
    if (has_context())
        alListenerf(AL_GAIN, gain);
}

bool use_loopback_device(int frequency)
{
    device_choice &c = choice();
    // Once the state is made, only a matching request succeeds: after 48000, asking for 44100
    // returns false.
    if (c.state_made)
        return c.loopback && c.frequency == frequency;
    c.loopback = true;
    c.frequency = frequency;
    return true;
}

bool render_loopback(unsigned frames, std::vector<int16_t> &out)
{
    openal_state &state = init_context();
    if (!state.context || !state.loopback)
        return false;
    static const auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(state.device, "alcRenderSamplesSOFT"));
    if (!render)
        return false;
    // Two samples per frame: 512 frames need 1024.
    out.resize(size_t{2} * frames);
    render(state.device, out.data(), static_cast<ALCsizei>(frames));
    return true;
}

} // namespace sound
