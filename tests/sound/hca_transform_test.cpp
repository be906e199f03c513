/*
 * Checks the decoder's tables, its conversion to 16 bits and its inverse transform against
 * formulas and known values. The transform is tested from the inside out: first the bare cosine
 * core, read from the channel's work buffer, then the windowed output of several subframes in a
 * row.
 */
#include "sound/hca_tables.h"
#include "sound/hca_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using sound::file;

namespace {

// Runs subframes through one channel's synthesis; returns all output samples.
std::vector<double> synthesize(const std::vector<std::vector<float>> &spectra)
{
    // One channel serves the whole run, because imdct keeps the overlap in it; a new channel per
    // spectrum would lose the second half of each wave.
    auto ch = std::make_unique<file::channel>();
    std::vector<double> out;
    float samples[128];
    for (const auto &spectrum : spectra) {
        std::copy(spectrum.begin(), spectrum.end(), ch->spectrum);
        sound::hca::imdct(*ch, samples);
        out.insert(out.end(), samples, samples + 128);
    }
    return out;
}

} // namespace

TEST(hca_tables, spot_values)
{
    // The rotation cases pin a sign rule: an even number of set bits in the group number makes the
    // sine negative. In row 2 groups are four entries long, so index 13 is group 3 (two set bits),
    // place 1, giving -sin(3 pi / 32). Row 0 also carries the transform's scale: 0.0816602 is
    // cos(pi / 8) * sqrt(1 / 128).
    const auto &t = sound::hca::get_tables();
    // Printed values are checked to their last printed digit.
    const struct {
        const char *what;
        double value, expected, tolerance;
    } cases[] = {
        {"amplitude(0)", t.amplitude[0], 1.588383e-7, 0.5e-13},
        {"amplitude(63)", t.amplitude[63], 11.313708, 0.5e-6},
        {"step(1)", t.step[1], 2.0 / 3, 1e-7},
        {"step(7)", t.step[7], 2.0 / 15, 1e-8},
        {"step(8)", t.step[8], 2.0 / 31, 1e-8},
        {"step(15)", t.step[15], 2.0 / 4095, 1e-10},
        {"Rc[0][0]", t.rotation_cos[0][0], 0.0816602, 0.5e-7},
        {"Rc[0][63]", t.rotation_cos[0][63], 0.0816602, 0.5e-7},
        {"Rs[0][0] (no set bits)", t.rotation_sin[0][0], -0.0338248, 0.5e-7},
        {"Rs[0][1] (one set bit)", t.rotation_sin[0][1], 0.0338248, 0.5e-7},
        {"Rs[0][3] (two set bits)", t.rotation_sin[0][3], -0.0338248, 0.5e-7},
        {"Rs[2][13] (group 3: two set bits)", t.rotation_sin[2][13], -std::sin(3 * std::numbers::pi / 32), 1e-7},
        {"Rs[2][9] (group 2: one set bit)", t.rotation_sin[2][9], std::sin(3 * std::numbers::pi / 32), 1e-7},
        {"Rc[6][63]", t.rotation_cos[6][63], std::cos(127 * std::numbers::pi / 512), 1e-7},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(c.value, c.expected, c.tolerance) << c.what;
    EXPECT_EQ(t.step[0], 0.0f);
    // The amplitudes rise by 2^(53/128) per scale factor.
    for (int f = 1; f < 64; ++f)
        EXPECT_NEAR(t.amplitude[f] / t.amplitude[f - 1], std::exp2(53.0 / 128), 1e-6) << f;
}

TEST(hca_transform, samples_become_16_bit_by_truncation_and_symmetric_clamping)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Samples scale by 32767 and lose their fraction towards zero: 0.5 gives 16383.5, stored as
    // 16383, and -0.5 gives -16383. The lower limit mirrors the upper, so -1.5 gives -32767 and
    // not -32768.
    const struct {
        float sample;
        int16_t pcm;
    } cases[] = {{1.0f, 32767},     {-1.0f, -32767},  {0.99999f, 32766}, {-0.99999f, -32766},
                 {1.5f, 32767},     {-1.5f, -32767},  {inf, 32767},      {-inf, -32767},
                 {0.0f, 0},         {0.5f, 16383},    {-0.5f, -16383},   {100.5f / 32767, 100},
                 {0.9f / 32767, 0}, {-0.9f / 32767, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(sound::hca::to_pcm16(c.sample), c.pcm) << c.sample;
}

TEST(hca_transform, core_is_the_orthonormal_dct_iv)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    auto ch = std::make_unique<file::channel>();
    std::vector<float> x(128);
    for (auto &v : x)
        v = value(random);
    std::copy(x.begin(), x.end(), ch->spectrum);
    float out[128];
    sound::hca::imdct(*ch, out);
    // The transform leaves its unwindowed result in work B.
    for (int n = 0; n < 128; ++n) {
        // The DCT-IV summed straight from its definition; dividing by 8 applies sqrt(2 / 128), the
        // factor that makes it orthonormal.
        double expected = 0;
        for (int k = 0; k < 128; ++k)
            expected += x[k] * std::cos(std::numbers::pi / 128 * (n + 0.5) * (k + 0.5));
        EXPECT_NEAR(ch->work_b[n], expected / 8, 1e-5) << n;
    }
}

TEST(hca_transform, lapped_synthesis_is_orthonormal_across_subframes)
{
    // Each line of each subframe makes one 256-sample wave over two subframes. With a
    // power-complementary window and the right overlap these waves are orthonormal, which
    // is what lets an encoder reconstruct a signal exactly.
    const int lines[] = {0, 1, 40, 64, 126, 127};
    std::vector<std::vector<double>> waves;
    // A wave started in subframe 2 fills outputs 2 and 3, so four spectra hold it whole. Waves
    // from subframes 1 and 2 meet in output 2, where their products must cancel.
    for (int s = 1; s <= 2; ++s)
        for (int k : lines) {
            std::vector<std::vector<float>> spectra(4, std::vector<float>(128, 0.0f));
            spectra[s][k] = 1.0f;
            waves.push_back(synthesize(spectra));
        }
    for (size_t a = 0; a < waves.size(); ++a)
        for (size_t b = 0; b < waves.size(); ++b) {
            double dot = 0;
            for (size_t i = 0; i < waves[a].size(); ++i)
                dot += waves[a][i] * waves[b][i];
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-5) << a << " " << b;
        }
}

TEST(hca_transform, overlap_carries_the_second_half_into_the_next_subframe)
{
    std::vector<std::vector<float>> spectra(3, std::vector<float>(128, 0.0f));
    spectra[0][5] = 2.0f;
    const auto out = synthesize(spectra);
    double first = 0, second = 0, third = 0;
    for (int i = 0; i < 128; ++i) {
        first += out[i] * out[i];
        second += out[128 + i] * out[128 + i];
        third += out[256 + i] * out[256 + i];
    }
    EXPECT_GT(first, 0.1);
    EXPECT_GT(second, 0.1);
    // A line of 1 makes a wave of energy 1, so a line of 2 carries 4, split between the two
    // subframes.
    EXPECT_NEAR(first + second, 4.0, 1e-4);
    // Exactly zero, not merely small: the carried half is used once, and the silent second
    // spectrum leaves nothing to carry on.
    EXPECT_EQ(third, 0.0);
}
