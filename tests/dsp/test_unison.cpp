// The unison bank, the shared white-noise generator and the noise colour, measured through
// their outputs: where the bank's spectral peaks sit, at which gains and start phases; that a
// heavily modulated detune cannot run an oscillator backwards; that the bank's side-by-side lanes
// add to the bit what separate oscillators add; the generator's exact sequence; and the colour
// filter's cutoff at several sample rates.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "BlepOscillator.h"
#include "BlepTables.h"
#include "NoiseColour.h"
#include "ParamListener.h"
#include "ParamRegistry.h"
#include "Signal.h"
#include "TestProcessor.h"
#include "UnisonOscillator.h"

namespace
{
constexpr double sampleRate = 44100.0;

BlepTables& sharedTables()
{
    static BlepTables tables;
    return tables;
}

// The detune weights of oscillators 1..6.
const double weights[6] = { -0.110023133, 0.107452422, -0.0628843904, 0.0621653795, -0.0195235591, 0.0199122094 };

double wrapAngle (double a)
{
    return std::remainder (a, 2.0 * M_PI);
}
} // namespace

//==============================================================================
struct BankCase
{
    int count;
    float phaseOffset;
    float mix, stereo, detune;
    // Expected left and right gain of oscillators 0..6 (0 where an oscillator must be silent).
    double left[7], right[7];
};

class UnisonSpectrum : public ::testing::TestWithParam<BankCase>
{
};

void PrintTo (const BankCase& c, std::ostream* os)
{
    *os << c.count << " voices, mix " << c.mix << ", stereo " << c.stereo << ", detune " << c.detune << ", phase "
        << c.phaseOffset;
}

// A sine bank at 1 kHz: each oscillator is one spectral line, so the line of oscillator i must sit
// at 1 kHz x (detune x weight + 1), with the expected gain on each side and the phase its start
// phase gives it.
TEST_P (UnisonSpectrum, PeaksAtDetunedFrequenciesWithGainsAndStartPhases)
{
    const auto c = GetParam();
    UnisonOscillator bank (sharedTables());
    bank.setVoiceCount (1, 0.0f); // as the voice leaves it after construction
    bank.waveform = 4;
    bank.mix = c.mix;
    bank.stereo = c.stereo;
    bank.setVoiceCount (c.count, c.phaseOffset);
    bank.updateGains();

    const float inc = (float) (1000.0 / sampleRate);
    const size_t n = 1 << 16;
    std::vector<float> left (n), right (n);
    for (size_t i = 0; i < n; ++i)
        bank.process (inc, left[i], right[i], 0.5f, c.detune);

    const auto window = measure::Window::blackmanHarris7;
    for (int i = 0; i < 7; ++i)
    {
        const double weight = i == 0 ? 0.0 : weights[i - 1];
        const float oscInc = inc * (float) (c.detune * weight + 1.0);
        const double hz = (double) oscInc * sampleRate;
        const double startPhase = i == 0 ? c.phaseOffset : (double) i / c.count;

        for (int side = 0; side < 2; ++side)
        {
            const auto& x = side == 0 ? left : right;
            const double expectedGain = side == 0 ? c.left[i] : c.right[i];
            const auto tone = measure::toneAt (x, hz, sampleRate, window);
            SCOPED_TRACE (testing::Message() << "oscillator " << i << (side == 0 ? " left" : " right") << " at " << hz << " Hz");
            // The coarse sine's own error moves the line's level by well under 0.2 percent.
            EXPECT_NEAR (std::abs (tone), expectedGain, 0.002 * expectedGain + 1e-5);
            if (expectedGain > 0.0)
            {
                // Output sample 0 already shows the phase after one step: sin(2 pi (start + inc)).
                const double expectedPhase = 2.0 * M_PI * (startPhase + oscInc) - M_PI / 2.0;
                EXPECT_NEAR (wrapAngle (std::arg (tone) - expectedPhase), 0.0, 0.005);
                const double peak = measure::peakFrequency (x, sampleRate, hz - 8.0, hz + 8.0, window);
                EXPECT_NEAR (peak, hz, 0.02);
            }
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (UnisonBanks, UnisonSpectrum, ::testing::Values (
    // One oscillator: full level on both sides whatever mix and stereo say.
    BankCase { 1, 0.0f, 0.7f, 0.5f, 1.0f, { 1, 0, 0, 0, 0, 0, 0 }, { 1, 0, 0, 0, 0, 0, 0 } },
    // Two, mix 1: oscillator 0 at 0.25, oscillator 1 at 0.5 on both sides.
    BankCase { 2, 0.0f, 1.0f, 0.0f, 1.0f, { 0.25, 0.5, 0, 0, 0, 0, 0 }, { 0.25, 0.5, 0, 0, 0, 0, 0 } },
    // Three, stereo 1, mix 1: oscillator 1 only right, oscillator 2 only left.
    BankCase { 3, 0.0f, 1.0f, 1.0f, 1.0f, { 0.25, 0, 2.0 / 3, 0, 0, 0, 0 }, { 0.25, 2.0 / 3, 0, 0, 0, 0, 0 } },
    // Four (no stereo spread for an even count), started at 0.3, 0.25, 0.5, 0.75.
    BankCase { 4, 0.3f, 0.6f, 0.9f, 0.5f, { 0.55, 0.15, 0.15, 0.15, 0, 0, 0 }, { 0.55, 0.15, 0.15, 0.15, 0, 0, 0 } },
    // Seven, half mix and half spread.
    BankCase { 7, 0.8f, 0.5f, 0.5f, 1.0f,
               { 0.625, 0.25 / 7, 0.75 / 7, 0.25 / 7, 0.75 / 7, 0.25 / 7, 0.75 / 7 },
               { 0.625, 0.75 / 7, 0.25 / 7, 0.75 / 7, 0.25 / 7, 0.75 / 7, 0.25 / 7 } },
    // Mix 0: only oscillator 0 sounds, at full level.
    BankCase { 5, 0.0f, 0.0f, 1.0f, 0.8f, { 1, 0, 0, 0, 0, 0, 0 }, { 1, 0, 0, 0, 0, 0, 0 } }));
// clang-format on

//==============================================================================
TEST (UnisonBank, DetuneMultiplierNeverBelowZeroAndUnchangedInRange)
{
    for (double w : weights)
    {
        for (float d : { 0.0f, 0.25f, 1.0f, 2.0f, -1.0f, 5.0f })
            EXPECT_EQ (UnisonOscillator::detuneMultiplier (d, (float) w), d * (float) w + 1.0f);
        for (float d : { -100.0f, 100.0f, -1e30f })
            EXPECT_GE (UnisonOscillator::detuneMultiplier (d, (float) w), 0.0f);
    }
    EXPECT_EQ (UnisonOscillator::detuneMultiplier (-20.0f, 0.107452422f), 0.0f);
    EXPECT_EQ (UnisonOscillator::detuneMultiplier (std::numeric_limits<float>::quiet_NaN(), 0.1f), 0.0f);
}

// Heavy detune modulation would give the outer oscillators a negative rate; their naive saw would
// then never wrap and drift without bound. Output stays within the bank's range instead.
TEST (UnisonBank, HeavyDetuneKeepsTheOutputBounded)
{
    for (int wave : { 1, 2, 3 })
    {
        for (float detune : { -20.0f, -11.0f, 12.0f, 40.0f })
        {
            UnisonOscillator bank (sharedTables());
            bank.waveform = wave;
            bank.mix = 1.0f;
            bank.stereo = 0.0f;
            bank.setVoiceCount (7, 0.0f);
            bank.updateGains();
            std::vector<float> left (88200), right (88200);
            for (size_t i = 0; i < left.size(); ++i)
                bank.process (440.0f / 44100.0f, left[i], right[i], 0.5f, detune);
            EXPECT_TRUE (measure::allFinite (left));
            EXPECT_LE (measure::maxAbs (left), 1.5) << "wave " << wave << " detune " << detune;
            EXPECT_LE (measure::maxAbs (right), 1.5) << "wave " << wave << " detune " << detune;
        }
    }
}

TEST (UnisonBank, ChangingOnlyThePhaseRestartsEveryActiveOscillator)
{
    UnisonOscillator bank (sharedTables());
    bank.waveform = 1;
    bank.setVoiceCount (4, 0.0f);
    float l = 0, r = 0;
    for (int i = 0; i < 1000; ++i)
        bank.process (0.01f, l, r, 0.5f, 1.0f);
    bank.setVoiceCount (4, 0.3f);
    const float expected[] = { 0.3f, 0.25f, 0.5f, 0.75f };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (bank.phaseOf (i), expected[i]) << i;
    // Same count and phase again: nothing restarts.
    bank.process (0.01f, l, r, 0.5f, 1.0f);
    const float after = bank.phaseOf (1);
    bank.setVoiceCount (4, 0.3f);
    EXPECT_EQ (bank.phaseOf (1), after);
}

TEST (UnisonBank, SineBankRunsTheSameWithAndWithoutSync)
{
    UnisonOscillator a (sharedTables()), b (sharedTables());
    for (auto* bank : { &a, &b })
    {
        bank->waveform = 4;
        bank->mix = 0.7f;
        bank->stereo = 0.3f;
        bank->setVoiceCount (5, 0.1f);
        bank->updateGains();
    }
    for (int i = 0; i < 5000; ++i)
    {
        float la = 0, ra = 0, lb = 0, rb = 0;
        a.process (0.013f, la, ra, 0.5f, 0.6f);
        b.processSync (0.013f, lb, rb, 0.002f, 0.006f, 0.5f, 0.6f);
        ASSERT_EQ (la, lb);
        ASSERT_EQ (ra, rb);
    }
}

TEST (UnisonBank, WaveformOffAddsNothing)
{
    for (int wave : { 0, 5, -2 })
    {
        UnisonOscillator bank (sharedTables());
        bank.waveform = wave;
        bank.setVoiceCount (7, 0.0f);
        float l = 0.125f, r = -0.25f;
        for (int i = 0; i < 100; ++i)
            bank.process (0.01f, l, r, 0.5f, 1.0f);
        EXPECT_EQ (l, 0.125f);
        EXPECT_EQ (r, -0.25f);
    }
}

//==============================================================================
// The bank runs its oscillators side by side in vector lanes; what it adds must be, to the bit,
// what separate oscillators add when run one after the other and summed in turn. The reference
// below is that: one BlepOscillator per unison voice, with the bank's start phases, detune
// weights and gains.
namespace
{
struct SeparateOscillators
{
    std::vector<std::unique_ptr<BlepOscillator>> oscillators;
    int count = 0;

    SeparateOscillators()
    {
        for (int i = 0; i < UnisonOscillator::maxVoices; ++i)
            oscillators.push_back (std::make_unique<BlepOscillator> (sharedTables()));
    }

    void restart (int voices, float phaseOffset)
    {
        count = voices;
        for (int i = 0; i < voices; ++i)
        {
            const float spread = i == 0 ? phaseOffset : (float) i / (float) voices;
            oscillators[(size_t) i]->startPhase = spread < 1.0f ? spread : 1.0f;
            oscillators[(size_t) i]->reset();
        }
    }

    void process (const UnisonOscillator& bank, int wave, bool sync, float inc, float& left, float& right,
                  float masterPhase, float masterIncrement, float width, float detune)
    {
        for (int i = 0; i < count; ++i)
        {
            auto& o = *oscillators[(size_t) i];
            const float weight = i == 0 ? 0.0f : bank.detuneWeights[(size_t) (i - 1)];
            const float oscInc = inc * UnisonOscillator::detuneMultiplier (detune, weight);
            float out;
            if (! sync || wave == 4)
                out = o.processWaveform (wave, oscInc, width);
            else if (wave == 1)
                out = o.processSawSync (oscInc, masterPhase, masterIncrement);
            else if (wave == 2)
                out = o.processPulseSync (oscInc, width, masterPhase, masterIncrement);
            else
                out = o.processTriangleSync (oscInc, masterPhase, masterIncrement);
            left += out * bank.gainLeftOf (i);
            right += out * bank.gainRightOf (i);
        }
    }
};

uint32_t bitsOf (float f)
{
    uint32_t b;
    std::memcpy (&b, &f, sizeof (b));
    return b;
}
} // namespace

class UnisonLanes : public ::testing::TestWithParam<std::tuple<int, int, bool>>
{
};

// Each case plays one waveform at a count, in eight-lane AVX vectors or in four-lane SSE2 ones
// (the form where the CPU lacks AVX), through pitch sweeps up to several events per sample,
// detune modulation deep enough to stop the outer oscillators, width changes, hard sync from a
// master saw, a NaN and a huge increment, then a change of count and start phase and a reset.
TEST_P (UnisonLanes, AddExactlyWhatSeparateOscillatorsAdd)
{
    const int wave = std::get<0> (GetParam());
    const int firstCount = std::get<1> (GetParam());
    const int secondCount = firstCount == 7 ? 3 : 7 - firstCount + 1;
    const bool avx = std::get<2> (GetParam());
    if (avx && ! fastmath::cpuHasAvx())
        GTEST_SKIP() << "the CPU has no AVX";

    UnisonOscillator bank (sharedTables());
    bank.useAvx (avx);
    ASSERT_EQ (bank.usesAvx(), avx);
    SeparateOscillators reference;
    BlepOscillator master (sharedTables());
    bank.waveform = wave;
    bank.mix = 0.7f;
    bank.stereo = 0.4f;
    bank.setVoiceCount (firstCount, 0.2f);
    bank.updateGains();
    reference.restart (firstCount, 0.2f);

    const int samples = 24000;
    for (int n = 0; n < samples; ++n)
    {
        if (n == samples / 2)
        {
            bank.setVoiceCount (secondCount, 0.9f);
            reference.restart (secondCount, 0.9f);
        }
        if (n == samples * 3 / 4)
        {
            bank.reset();
            reference.restart (secondCount, 0.9f);
        }

        const float t = (float) (n % 6000) / 6000.0f;
        float inc = 0.0005f + 0.6f * t * t * t;             // sweeps up to 0.6
        if (n % 4001 == 17)
            inc = std::numeric_limits<float>::quiet_NaN();
        if (n % 5003 == 29)
            inc = 30.0f;
        const float detune = 12.0f * std::sin ((float) n * 0.0013f);   // stops the outer ones at times
        const float width = 0.5f + 0.45f * std::sin ((float) n * 0.0031f);
        const bool syncSegment = (n / 3000) % 2 == 1;
        master.processSaw (0.0021f + 0.05f * t);
        const bool sync = syncSegment && master.wrapped;

        float left = 0.0625f, right = -0.125f, refLeft = left, refRight = right;
        if (sync)
            bank.processSync (inc, left, right, master.phase, master.increment, width, detune);
        else
            bank.process (inc, left, right, width, detune);
        reference.process (bank, wave, sync, inc, refLeft, refRight, master.phase, master.increment, width, detune);

        ASSERT_EQ (bitsOf (left), bitsOf (refLeft)) << "sample " << n;
        ASSERT_EQ (bitsOf (right), bitsOf (refRight)) << "sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (UnisonBanks, UnisonLanes,
                          ::testing::Combine (::testing::Values (1, 2, 3, 4), ::testing::Values (1, 2, 4, 5, 7),
                                              ::testing::Bool()));

//==============================================================================
// The generator shared by the voices, stepped from its initial seed 1: each seed is the last one
// times 16807 modulo 2^32, read as a signed 32-bit number, and the value that seed times 2^-31.
TEST (WhiteNoise, SequenceFromSeedOneIsExact)
{
    TestProcessor processor;
    ParamRegistry registry { processor };
    ParamListener params { registry };

    const int64_t firstSeeds[] = { 16807, 282475249, 1622647863, -1199696159 };
    uint64_t seed = 1;
    for (int i = 0; i < 200000; ++i)
    {
        const float value = params.nextNoise();
        seed = (seed * 16807u) & 0xffffffffu;
        const int64_t signedSeed = seed >= 0x80000000u ? (int64_t) seed - 0x100000000LL : (int64_t) seed;
        if (i < 4)
            ASSERT_EQ (signedSeed, firstSeeds[i]) << i;
        ASSERT_EQ ((uint64_t) params.noiseSeed, seed) << i;
        ASSERT_EQ (params.noiseValue, value);
        ASSERT_NEAR (value, (double) signedSeed / 2147483648.0, 1e-7) << i;
        ASSERT_GE (value, -1.0f);
        ASSERT_LE (value, 1.0f);
    }
}

//==============================================================================
namespace
{
/** The colour filter's -3 dB frequency at a sample rate, from its impulse response. */
double colourCutoffHz (float colour, double rate)
{
    NoiseColour filter;
    filter.setSampleRate ((float) rate);
    std::vector<double> impulse (8192);
    for (size_t n = 0; n < impulse.size(); ++n)
        impulse[n] = filter.process (colour, n == 0 ? 1.0f : 0.0f);

    const auto gainAt = [&] (double hz) {
        std::complex<double> sum = 0.0;
        const double w = 2.0 * M_PI * hz / rate;
        for (size_t n = 0; n < impulse.size(); ++n)
            sum += impulse[n] * std::complex<double> (std::cos (w * (double) n), -std::sin (w * (double) n));
        return std::abs (sum);
    };

    double lo = 1.0, hi = rate * 0.5;
    const double target = gainAt (0.0) / std::sqrt (2.0);
    for (int i = 0; i < 60; ++i)
    {
        const double mid = std::sqrt (lo * hi);
        (gainAt (mid) > target ? lo : hi) = mid;
    }
    return std::sqrt (lo * hi);
}
} // namespace

// The colour filter's time is given in samples at 44100 Hz and scaled with the rate. For a
// one-pole that holds the cutoff in Hz exactly only for long time constants; over the darker half
// of the knob (cutoffs up to about 1 kHz) it stays within 5 percent.
TEST (NoiseColour, CutoffInHzIsTheSameAtEverySampleRate)
{
    struct Case
    {
        float colour;
        double cutoffAt44k; // of a one-pole with the colour's time constant at 44100 Hz
        double tolerance;   // relative, across the rates
    };
    for (const auto c : { Case { 0.0f, 275.3, 0.015 }, Case { 0.25f, 482.4, 0.025 }, Case { 0.5f, 1043.0, 0.05 } })
    {
        const double reference = colourCutoffHz (c.colour, 44100.0);
        EXPECT_NEAR (reference, c.cutoffAt44k, c.cutoffAt44k * 0.01) << "colour " << c.colour;
        for (double rate : { 48000.0, 96000.0 })
            EXPECT_NEAR (colourCutoffHz (c.colour, rate), reference, reference * c.tolerance)
                << "colour " << c.colour << " at " << rate;
    }
}

TEST (NoiseColour, WhiteColourPassesTheNoiseAndTheFirstSampleConverts)
{
    TestProcessor processor;
    ParamRegistry registry { processor };
    ParamListener params { registry };

    for (double rate : { 44100.0, 96000.0 })
    {
        NoiseColour colour;
        colour.setSampleRate ((float) rate);
        // Colour 1 from the first sample on: base 0, every value passes unchanged.
        for (int i = 0; i < 1000; ++i)
        {
            const float white = params.nextNoise();
            ASSERT_EQ (colour.process (1.0f, white), white);
        }
        EXPECT_EQ (colour.smoother.base, 0.0f);
    }

    // Out-of-range and not-a-number colours clamp: above 1 is white, below 0 (or NaN) darkest.
    EXPECT_EQ (NoiseColour::baseForColour (3.0f), 0.0f);
    EXPECT_EQ (NoiseColour::baseForColour (-2.0f), 25.0f);
    EXPECT_EQ (NoiseColour::baseForColour (std::numeric_limits<float>::quiet_NaN()), 25.0f);
    EXPECT_EQ (NoiseColour::baseForColour (0.5f), 6.25f);
}

TEST (NoiseColour, DarkNoiseHasLessHighEnergy)
{
    // Coloured white noise at colour 0: the level above 5 kHz drops by the one-pole's slope
    // against the level below 100 Hz, at 44.1 and 96 kHz alike.
    TestProcessor processor;
    ParamRegistry registry { processor };
    ParamListener params { registry };
    for (double rate : { 44100.0, 96000.0 })
    {
        NoiseColour colour;
        colour.setSampleRate ((float) rate);
        const size_t n = 1 << 16;
        std::vector<double> power (n / 2 + 1, 0.0);
        for (int block = 0; block < 8; ++block)
        {
            std::vector<float> x (n);
            for (auto& v : x)
                v = colour.process (0.0f, params.nextNoise());
            const auto s = measure::amplitudeSpectrum (x, measure::Window::hann);
            for (size_t k = 0; k < s.size(); ++k)
                power[k] += s[k] * s[k];
        }
        const auto band = [&] (double from, double to) {
            double sum = 0.0;
            int bins = 0;
            for (size_t k = (size_t) (from * n / rate); k <= (size_t) (to * n / rate); ++k, ++bins)
                sum += power[k];
            return sum / bins;
        };
        // |H|^2 of a one-pole with a 275 Hz cutoff: about 1 below 100 Hz, (275 / f)^2 high up.
        const double ratioDb = 10.0 * std::log10 (band (5000.0, 6000.0) / band (20.0, 100.0));
        const double expectedDb = 10.0 * std::log10 (1.0 / (1.0 + std::pow (5500.0 / 276.0, 2.0)));
        EXPECT_NEAR (ratioDb, expectedDb, 1.5) << rate;
    }
}
