#pragma once
// The process's one OpenAL device and context. Whichever sound call needs OpenAL first
// opens them (once per process); without a sound device the game runs on silently and
// every sound call does nothing.

#include <AL/alc.h>

#include <cstdint>
#include <vector>

namespace sound {

struct openal_state {
    ALCdevice *device = nullptr;    // null when no device could be opened
    ALCcontext *context = nullptr;  // null without a device, or when it had no context
    bool loopback = false;          // the device mixes only when render_loopback asks
};

// Opens the device and context on the first call and returns the state from then on.
openal_state &init_context();
// Whether a context is open (opening it first when nothing has yet).
bool has_context();
// Closes the context and the device for good; later sound calls do nothing.
void release_context();
// The listener gain; nothing without a context.
void set_master_volume(float gain);

// Which device the first init_context opens. The loopback device plays nowhere and mixes
// only when render_loopback asks, so that sounds advance by exactly the frames rendered
// (tests choose it before their first sound call). Has no effect once the state exists;
// returns whether the choice will be used.
bool use_loopback_device(int frequency);
// Mixes `frames` stereo 16-bit frames on the loopback device into `out` (resized to
// 2 x frames samples); false when the open device is not the loopback device.
bool render_loopback(unsigned frames, std::vector<int16_t> &out);

} // namespace sound
