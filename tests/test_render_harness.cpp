// The measurements the whole-instrument tests rely on: the pitch estimator on waveforms with
// strong harmonics, and the checks for NaN, infinities and denormals.

#include <gtest/gtest.h>

#include "RenderHarness.h"

#include <cmath>
#include <limits>
#include <random>

namespace
{
// Used for the sine phase in additive, where each harmonic's angle is 2 pi k f n / rate.
constexpr double pi = 3.14159265358979323846;

// Band-limited sawtooth (all harmonics, 1/k) or square (odd harmonics, 1/k) by additive synthesis.
std::vector<float> additive (double frequency, double rate, std::size_t count, bool oddOnly)
{
    std::vector<float> out (count, 0.0f);
    // Harmonics stop below 0.45 of the rate, so none reaches Nyquist; for 3520 Hz at 96000 that
    // limit is 43200 Hz, so k runs to 12 (42240 Hz), and k = 13 (45760 Hz) is left out. Each
    // harmonic adds 0.5 / k.
    for (int k = 1; k * frequency < 0.45 * rate; k += oddOnly ? 2 : 1)
        for (std::size_t n = 0; n < count; ++n)
            out[n] += (float) (0.5 * std::sin (2.0 * pi * k * frequency * (double) n / rate) / k);
    return out;
}

struct PitchCase
{
    const char* name;
    double frequency, rate;
    bool oddOnly;
};

class PitchEstimatorTest : public ::testing::TestWithParam<PitchCase> {};

TEST_P (PitchEstimatorTest, FindsTheFundamentalOfHarmonicWaveforms)
{
    const auto c = GetParam();
    const auto x = additive (c.frequency, c.rate, 8192, c.oddOnly);
    // The tolerance is relative: 1e-4 of 55 Hz is 0.0055 Hz, and of 3520 Hz it is 0.352 Hz.
    EXPECT_NEAR (render::estimatePitch (x, c.rate), c.frequency, c.frequency * 1.0e-4);
    // From an offset and a window inside the signal as well.
    EXPECT_NEAR (render::estimatePitch (x, c.rate, 1000, 4096), c.frequency, c.frequency * 1.0e-4);
}

// The lambda names each instance after its case, so a failure reports it as, for example,
// Waveforms/PitchEstimatorTest.FindsTheFundamentalOfHarmonicWaveforms/Saw55.
INSTANTIATE_TEST_SUITE_P (Waveforms, PitchEstimatorTest,
                          ::testing::Values (PitchCase { "Saw55", 55.0, 44100.0, false },
                                             PitchCase { "Saw261", render::noteToFrequency (60), 44100.0, false },
                                             PitchCase { "Square1000", 1000.0, 48000.0, true },
                                             PitchCase { "Saw3520", 3520.0, 96000.0, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (PitchEstimator, GivesNothingForSilenceNoiseOrTooShortASignal)
{
    // 0.0 is the estimator's answer for no pitch, so every case here compares with it exactly.
    EXPECT_EQ (render::estimatePitch (std::vector<float> (8192, 0.0f), 44100.0), 0.0);

    // The fixed seed gives the same noise on every run, so the result does not change between
    // runs.
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> noise (8192);
    for (auto& v : noise)
        v = uniform (generator);
    EXPECT_EQ (render::estimatePitch (noise, 44100.0), 0.0);

    // 100 Hz needs at least two periods (882 samples) to be found.
    EXPECT_EQ (render::estimatePitch (additive (100.0, 44100.0, 600, false), 44100.0), 0.0);
    // A 100 Hz period is 441 samples at 44100: 600 samples hold about 1.36 periods and give
    // nothing, while 1000 hold about 2.27.
    EXPECT_NEAR (render::estimatePitch (additive (100.0, 44100.0, 1000, false), 44100.0), 100.0, 0.1);
}

TEST (SignalChecks, FindNonFiniteAndSubnormalSamples)
{
    std::vector<float> x (64, 0.25f);
    EXPECT_TRUE (render::isClean (x));
    EXPECT_EQ (render::countDenormals (x), 0u);

    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    // Each bad value goes into its own copy of the clean signal, so each one alone has to make
    // isClean fail.
    for (const float v : bad)
    {
        auto y = x;
        y[17] = v;
        EXPECT_FALSE (render::isClean (y)) << v;
    }

    auto z = x;
    // denorm_min is the smallest positive subnormal, and -1e-39 is below the smallest normal float
    // magnitude (about 1.18e-38), so a negative subnormal counts as well.
    z[3] = std::numeric_limits<float>::denorm_min();
    z[9] = -1.0e-39f;
    EXPECT_EQ (render::countDenormals (z), 2u);
    // A subnormal in one channel is enough to make the pair unclean, so isClean rejects subnormals
    // as well as NaN and infinities.
    EXPECT_FALSE (render::isClean (render::Stereo { x, z }));
    EXPECT_TRUE (render::isClean (render::Stereo { x, x }));

    // peak goes by magnitude across both channels: the right channel's -0.5 gives 0.5, more than
    // the left's 0.25.
    EXPECT_EQ (render::peak (render::Stereo { x, std::vector<float> (64, -0.5f) }), 0.5);
    EXPECT_NEAR (render::rms (render::Stereo { x, x }), 0.25, 1.0e-9);
}
} // namespace
