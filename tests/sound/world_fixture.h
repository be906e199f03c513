#pragma once
// The sound world on OpenAL Soft's loopback device: sounds advance only by the frames a test
// renders, so queues, lengths and culling are checked without waiting. The device mixes at
// the test streams' own rate, so one rendered frame is one frame of a sound.

#include "engine/math/quat.h"
#include "engine/math/vec3.h"
#include "sound/file.h"
#include "sound/world.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace world_test {

constexpr int rate = 44100;
constexpr unsigned block = 1024;  // sample frames per block

struct sound_options {
    unsigned blocks = 4;
    int channels = 1;
    double frequency = 440.0;
};

// A sine tone of whole blocks as an HCA stream.
std::string sound_bytes(const sound_options &options);
// The same, loaded; fails the test when it does not load.
sound::file make_sound(const sound_options &options);

ALint source_int(uint32_t source, ALenum parameter);
float source_float(uint32_t source, ALenum parameter);
zuk_math::vec3 source_vec3(uint32_t source, ALenum parameter);
// Root mean square of the rendered samples [begin, end).
double rms(const std::vector<int16_t> &samples, size_t begin, size_t end);

class world_fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Mixes `frames` frames; returns the interleaved stereo samples.
    std::vector<int16_t> render(unsigned frames);
    // Makes a camera at this place current.
    void place_camera(const zuk_math::vec3 &position, const zuk_math::quat &rotation = {});

    sound::world world;
};

} // namespace world_test
