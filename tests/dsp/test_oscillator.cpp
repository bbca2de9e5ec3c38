// The band-limited oscillator measured through its output: period, polarity and shape of each
// waveform, aliasing, hard sync, the pulse width's timing, its sample-exact details, and the
// pitch-to-frequency conversion the voice feeds it with.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BlepOscillator.h"
#include "BlepTables.h"
#include "PitchMath.h"
#include "Signal.h"

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int naiveDelay = 7; // the saw, pulse and triangle come out 7 samples late

enum Wave
{
    saw = 1,
    pulse = 2,
    triangle = 3,
    sine = 4
};

const char* waveName (int w)
{
    switch (w)
    {
        case saw: return "saw";
        case pulse: return "pulse";
        case triangle: return "triangle";
        case sine: return "sine";
        default: return "?";
    }
}

BlepTables& sharedTables()
{
    static BlepTables tables;
    return tables;
}

std::vector<float> render (BlepOscillator& osc, int wave, float inc, float width, size_t count)
{
    std::vector<float> out (count);
    for (auto& v : out)
        v = osc.processWaveform (wave, inc, width);
    return out;
}

/** The ideal (not band-limited) waveform at phase p, at the oscillator's output levels. */
double idealShape (int wave, double p, double width)
{
    switch (wave)
    {
        case saw: return p - 0.5;
        case pulse: return p < width ? -0.5 : 0.5;
        case triangle: return p < 0.5 ? 2.0 * p - 0.5 : 1.5 - 2.0 * p;
        case sine: return std::sin (2.0 * M_PI * p);
        default: return 0.0;
    }
}

double cyclicDistance (double a, double b)
{
    const double d = std::fabs (a - b);
    return std::min (d, 1.0 - d);
}

/** Level of the strongest component below maxHz that is not a harmonic of f0 (nor DC), relative
    to the fundamental, in dB. */
double worstNonHarmonicDb (const std::vector<float>& x, double f0, double maxHz)
{
    const auto window = measure::Window::blackmanHarris7;
    const auto spectrum = measure::amplitudeSpectrum (x, window);
    const double binHz = sampleRate / (double) x.size();
    const double guard = (measure::mainLobeHalfWidth (window) + 2.0) * binHz;

    double fundamental = 0.0;
    for (size_t k = 0; k < spectrum.size(); ++k)
        if (std::fabs ((double) k * binHz - f0) <= guard)
            fundamental = std::max (fundamental, spectrum[k]);

    double worst = 0.0;
    for (size_t k = 0; (double) k * binHz < maxHz; ++k)
    {
        const double hz = (double) k * binHz;
        const double nearestHarmonic = std::round (hz / f0) * f0;
        if (std::fabs (hz - nearestHarmonic) <= guard)
            continue;
        worst = std::max (worst, spectrum[k]);
    }
    return measure::toDb (worst / fundamental);
}
} // namespace

//==============================================================================
TEST (BlepTables, StepRisesToOneAndRampResidualEndsAtZero)
{
    const auto& t = sharedTables();
    ASSERT_EQ (t.tableLength, 2049);
    EXPECT_NEAR (t.stepTable.front(), 0.0f, 1e-6f);
    EXPECT_EQ (t.stepTable.back(), 1.0f);
    // The running sum includes the centre point: half of one point's share above 0.5.
    EXPECT_GT (t.stepTable[1024], 0.5f);
    EXPECT_LT (t.stepTable[1024], 0.5f + 1.0f / 128.0f);
    EXPECT_NEAR (t.rampTable.front(), 0.0f, 1e-6f);
    EXPECT_NEAR (t.rampTable.back(), 0.0f, 1e-6f);
    // The band-limited ramp runs above the ideal corner: the residual peaks at the centre.
    const float centre = t.rampTable[1024];
    for (float v : t.rampTable)
        EXPECT_LE (v, centre + 1e-7f);
    EXPECT_GT (centre, 0.0f);
}

//==============================================================================
struct ShapeCase
{
    int wave;
    double hz;
    float width;
};

void PrintTo (const ShapeCase& c, std::ostream* os) { *os << waveName (c.wave) << " " << c.hz << " Hz width " << c.width; }

class OscillatorShape : public ::testing::TestWithParam<ShapeCase>
{
};

// Each waveform has the right period, starts rising (or low, for the pulse) from phase 0 and
// follows the ideal shape, which shows both its polarity and its 7-sample delay (none for the
// sine).
TEST_P (OscillatorShape, PeriodPolarityAndShape)
{
    const auto c = GetParam();
    const float inc = (float) (c.hz / sampleRate);
    BlepOscillator osc (sharedTables());
    const auto out = render (osc, c.wave, inc, c.width, 1 << 16);

    const double measured = measure::peakFrequency (out, sampleRate, c.hz * 0.5, c.hz * 1.5,
                                                    measure::Window::blackmanHarris7);
    EXPECT_NEAR (measured, c.hz, c.hz * 1e-4) << waveName (c.wave);

    const int delay = c.wave == sine ? 0 : naiveDelay;
    double dot = 0.0, energyOut = 0.0, energyIdeal = 0.0;
    for (size_t n = 64; n < 8192; ++n)
    {
        const double p = std::fmod ((double) ((long) n - delay + 1) * (double) inc, 1.0);
        const double ideal = idealShape (c.wave, p, c.width);
        dot += ideal * out[n];
        energyOut += (double) out[n] * out[n];
        energyIdeal += ideal * ideal;
    }
    const double correlation = dot / std::sqrt (energyOut * energyIdeal);
    EXPECT_GT (correlation, 0.98) << waveName (c.wave) << " at " << c.hz << " Hz";

    // Levels stay within the waveform's range plus the band-limiting overshoot.
    const double peak = c.wave == sine ? 1.001 : 0.5 * 1.2;
    EXPECT_LE (measure::maxAbs (out), peak) << waveName (c.wave);
}

INSTANTIATE_TEST_SUITE_P (OscShapes, OscillatorShape,
                          ::testing::Values (ShapeCase { saw, 100.0, 0.5f }, ShapeCase { saw, 1234.5, 0.5f },
                                             ShapeCase { pulse, 100.0, 0.5f }, ShapeCase { pulse, 523.25, 0.2f },
                                             ShapeCase { triangle, 100.0, 0.5f }, ShapeCase { triangle, 987.7, 0.5f },
                                             ShapeCase { sine, 100.0, 0.5f }, ShapeCase { sine, 3000.0, 0.5f }));

//==============================================================================
struct AliasCase
{
    int wave;
    float width;
    double hz;
};

void PrintTo (const AliasCase& c, std::ostream* os) { *os << waveName (c.wave) << " width " << c.width << " " << c.hz << " Hz"; }

class OscillatorAliasing : public ::testing::TestWithParam<AliasCase>
{
};

// Every component below 15 kHz that is not a harmonic stays at or below -80 dB against the
// fundamental. The window (7-term Blackman-Harris over 2^16 samples) puts the measurement floor
// far below that; the naive-oscillator check below shows the measurement sees aliasing.
TEST_P (OscillatorAliasing, NonHarmonicComponentsBelow15kHzAtMostMinus80dB)
{
    const auto c = GetParam();
    BlepOscillator osc (sharedTables());
    const auto out = measure::tail (render (osc, c.wave, (float) (c.hz / sampleRate), c.width, (1 << 16) + 1024), 1024);
    const double worst = worstNonHarmonicDb (out, c.hz, 15000.0);
    EXPECT_LE (worst, -80.0) << waveName (c.wave) << " width " << c.width << " at " << c.hz << " Hz";
    RecordProperty (std::string (waveName (c.wave)) + "_" + std::to_string ((int) (c.width * 100)) + "_"
                        + std::to_string ((int) c.hz),
                    std::to_string (worst));
}

INSTANTIATE_TEST_SUITE_P (
    OscAliasing, OscillatorAliasing,
    ::testing::Values (AliasCase { saw, 0.5f, 440.0 }, AliasCase { saw, 0.5f, 1760.0 }, AliasCase { saw, 0.5f, 3520.0 },
                       AliasCase { saw, 0.5f, 7040.0 }, AliasCase { pulse, 0.5f, 440.0 }, AliasCase { pulse, 0.5f, 1760.0 },
                       AliasCase { pulse, 0.5f, 3520.0 }, AliasCase { pulse, 0.5f, 7040.0 },
                       AliasCase { pulse, 0.3f, 440.0 }, AliasCase { pulse, 0.3f, 1760.0 },
                       AliasCase { pulse, 0.3f, 3520.0 }, AliasCase { pulse, 0.3f, 7040.0 },
                       AliasCase { triangle, 0.5f, 440.0 }, AliasCase { triangle, 0.5f, 1760.0 },
                       AliasCase { triangle, 0.5f, 3520.0 }, AliasCase { triangle, 0.5f, 7040.0 }));

TEST (OscillatorAliasing, MeasurementSeesTheAliasingOfANaiveSaw)
{
    for (double hz : { 1760.0, 7040.0 })
    {
        std::vector<float> naive (1 << 16);
        float phase = 0.0f;
        const float inc = (float) (hz / sampleRate);
        for (auto& v : naive)
        {
            phase += inc;
            if (phase >= 1.0f)
                phase -= 1.0f;
            v = phase - 0.5f;
        }
        EXPECT_GT (worstNonHarmonicDb (naive, hz, 15000.0), -45.0) << hz;
    }
}

//==============================================================================
struct SyncCase
{
    int wave;
    double ratio;    // slave frequency / master frequency
    float startPhase;
};

void PrintTo (const SyncCase& c, std::ostream* os)
{
    *os << waveName (c.wave) << " ratio " << c.ratio << " start " << c.startPhase;
}

class OscillatorHardSync : public ::testing::TestWithParam<SyncCase>
{
};

// A master saw drives the slave's synced form in every sample in which it wrapped. The slave is
// restarted exactly once per master cycle (and never elsewhere), and its output repeats with the
// master's period: every component is a harmonic of the master.
TEST_P (OscillatorHardSync, OneRestartPerMasterCycleAndMasterPeriodicOutput)
{
    const auto c = GetParam();
    const double masterHz = 220.0;
    const float masterInc = (float) (masterHz / sampleRate);
    const float slaveInc = (float) (masterHz * c.ratio / sampleRate);

    BlepOscillator master (sharedTables());
    BlepOscillator slave (sharedTables());
    slave.startPhase = c.startPhase;
    slave.reset();

    const size_t count = (1 << 16) + 1024;
    std::vector<float> out (count);
    int masterWraps = 0, restarts = 0, misplacedRestarts = 0;
    for (size_t n = 0; n < count; ++n)
    {
        master.processSaw (masterInc);
        const float before = slave.phase;
        if (master.wrapped)
        {
            ++masterWraps;
            switch (c.wave)
            {
                case saw: out[n] = slave.processSawSync (slaveInc, master.phase, master.increment); break;
                case pulse: out[n] = slave.processPulseSync (slaveInc, 0.5f, master.phase, master.increment); break;
                default: out[n] = slave.processTriangleSync (slaveInc, master.phase, master.increment); break;
            }
        }
        else
        {
            out[n] = slave.processWaveform (c.wave, slaveInc, 0.5f);
        }

        const double freeRunning = std::fmod ((double) before + slaveInc, 1.0);
        const double ts = (double) master.phase / (double) master.increment;
        const double restarted = std::fmod ((double) c.startPhase + ts * slaveInc, 1.0);
        const bool didRestart = cyclicDistance (slave.phase, freeRunning) > 1e-4;
        if (didRestart)
        {
            ++restarts;
            if (! master.wrapped || cyclicDistance (slave.phase, restarted) > 1e-4)
                ++misplacedRestarts;
        }
    }

    EXPECT_EQ (restarts, masterWraps) << waveName (c.wave);
    EXPECT_EQ (misplacedRestarts, 0) << waveName (c.wave);
    EXPECT_GT (masterWraps, 300);

    const double worst = worstNonHarmonicDb (measure::tail (out, 1024), masterHz, 15000.0);
    RecordProperty ("worst_non_harmonic_db", std::to_string (worst));
    EXPECT_LE (worst, -80.0) << waveName (c.wave) << " ratio " << c.ratio;
}

INSTANTIATE_TEST_SUITE_P (OscSync, OscillatorHardSync,
                          ::testing::Values (SyncCase { saw, 2.37, 0.0f }, SyncCase { saw, 1.61, 0.25f },
                                             // The pulse ends some master cycles in its low half,
                                             // others in its high half.
                                             SyncCase { pulse, 2.37, 0.0f }, SyncCase { pulse, 2.7, 0.0f },
                                             SyncCase { pulse, 1.45, 0.6f }, SyncCase { triangle, 2.37, 0.0f },
                                             SyncCase { triangle, 1.83, 0.7f }));

TEST (OscillatorHardSync, NegativeMasterPhaseNeverRestarts)
{
    BlepOscillator free (sharedTables()), synced (sharedTables());
    const float inc = 0.013f;
    for (int n = 0; n < 5000; ++n)
    {
        ASSERT_EQ (synced.processSawSync (inc, -0.25f, 0.01f), free.processSaw (inc)) << n;
        ASSERT_EQ (synced.phase, free.phase);
    }
}

TEST (OscillatorHardSync, SyncOnTheNaturalWrapGivesOneJump)
{
    // The slave wraps 0.5 samples ago in the same sample in which the master's sync arrives
    // 0.5 samples ago: the sync goes first and leaves exactly the saw's own jump of -1, so the
    // output equals a free-running saw's.
    BlepOscillator free (sharedTables()), synced (sharedTables());
    free.startPhase = synced.startPhase = 0.0f;
    free.phase = synced.phase = 0.9375f - 0.125f;
    const float inc = 0.125f;
    EXPECT_EQ (synced.processSaw (inc), free.processSaw (inc));
    ASSERT_EQ (synced.phase, 0.9375f);
    EXPECT_EQ (synced.processSawSync (inc, 0.0625f, 0.125f), free.processSaw (inc));
    EXPECT_EQ (synced.phase, free.phase);
    for (int n = 0; n < 40; ++n)
        EXPECT_EQ (synced.processSaw (inc), free.processSaw (inc)) << n;
}

//==============================================================================
// Where each rising edge of the pulse lies in its cycle, in samples from the cycle's start,
// found from the output's zero crossings.
std::vector<double> pulseEdgePositions (const std::vector<float>& out, double period)
{
    std::vector<double> positions;
    for (size_t n = 1; n < out.size(); ++n)
    {
        if (out[n - 1] < 0.0f && out[n] >= 0.0f)
        {
            const double crossing = (double) (n - 1) + (double) -out[n - 1] / (double) (out[n] - out[n - 1]);
            // Output sample n shows the naive phase of sample n - 7, reached after n - 7 + 1 steps.
            const double naiveTime = crossing - naiveDelay + 1.0;
            positions.push_back (std::fmod (naiveTime, period));
        }
    }
    return positions;
}

struct WidthChangeCase
{
    double changeAtCycleFraction; // where in cycle 2 the width argument changes
    float newWidth;
};

void PrintTo (const WidthChangeCase& c, std::ostream* os)
{
    *os << "to " << c.newWidth << " at " << c.changeAtCycleFraction << " of the cycle";
}

class PulseWidthTiming : public ::testing::TestWithParam<WidthChangeCase>
{
};

TEST_P (PulseWidthTiming, NewWidthWaitsForTheWrap)
{
    const auto c = GetParam();
    const double period = 441.0; // 100 Hz
    const float inc = (float) (1.0 / period);
    BlepOscillator osc (sharedTables());

    std::vector<float> out;
    const size_t changeAt = (size_t) ((2.0 + c.changeAtCycleFraction) * period);
    for (size_t n = 0; n < (size_t) (6 * period); ++n)
        out.push_back (osc.processPulse (inc, n < changeAt ? 0.5f : c.newWidth));

    const auto edges = pulseEdgePositions (out, period);
    ASSERT_GE (edges.size(), 5u);
    // Cycles 0, 1 and 2 (in which the change happens) keep 0.5; cycles 3 on take the new width.
    for (size_t cycle = 0; cycle < edges.size(); ++cycle)
    {
        const double expected = (cycle <= 2 ? 0.5 : (double) c.newWidth) * period;
        // Linear interpolation between two samples of a band-limited edge finds its middle to
        // within about 0.1 sample, depending on the edge's sub-sample position.
        EXPECT_NEAR (edges[cycle], expected, 0.15) << "cycle " << cycle;
    }
}

INSTANTIATE_TEST_SUITE_P (PulseWidthChanges, PulseWidthTiming,
                          ::testing::Values (WidthChangeCase { 0.1, 0.2f }, WidthChangeCase { 0.3, 0.8f },
                                             WidthChangeCase { 0.7, 0.2f }, WidthChangeCase { 0.45, 0.9f }));

//==============================================================================
TEST (BlepOscillatorDetails, SawFarFromItsJumpIsTheNaiveValueSevenSamplesEarlier)
{
    BlepOscillator osc (sharedTables());
    const float inc = 0.001f;
    std::vector<float> phases, outs;
    for (int n = 0; n < 200; ++n)
    {
        outs.push_back (osc.processSaw (inc));
        phases.push_back (osc.phase);
    }
    // No jump has happened yet: the ring holds nothing.
    for (size_t n = naiveDelay; n < outs.size(); ++n)
        ASSERT_EQ (outs[n], phases[n - naiveDelay] - 0.5f) << n;
}

TEST (BlepOscillatorDetails, TriangleNeverSetsWrappedSawPulseAndSineDo)
{
    struct Case
    {
        int wave;
        int expectedWraps;
    };
    for (const auto c : { Case { saw, 100 }, Case { pulse, 100 }, Case { sine, 100 }, Case { triangle, 0 } })
    {
        BlepOscillator osc (sharedTables());
        int wraps = 0;
        for (int n = 0; n < 44100; ++n)
        {
            osc.processWaveform (c.wave, 100.0f / 44100.0f, 0.5f);
            wraps += osc.wrapped ? 1 : 0;
        }
        EXPECT_NEAR (wraps, c.expectedWraps, 1) << waveName (c.wave);
    }
}

TEST (BlepOscillatorDetails, ResetAtThreeQuartersStartsPulseHighAndTriangleFalling)
{
    BlepOscillator osc (sharedTables());
    osc.startPhase = 0.75f;
    osc.reset();
    EXPECT_EQ (osc.pulseValue, -1.0f);
    EXPECT_TRUE (osc.pulseHigh);
    EXPECT_EQ (osc.triangleDirection, -1.0f);

    // Heard: the pulse sits at +0.5 once the delay is through, the triangle falls from 0.
    const float inc = 0.001f;
    auto pulseOut = render (osc, pulse, inc, 0.5f, 40);
    for (size_t n = naiveDelay + 1; n < pulseOut.size(); ++n)
        EXPECT_NEAR (pulseOut[n], 0.5f, 1e-6f) << n;

    BlepOscillator tri (sharedTables());
    tri.startPhase = 0.75f;
    tri.reset();
    auto triOut = render (tri, triangle, inc, 0.5f, 40);
    for (size_t n = naiveDelay + 1; n < triOut.size(); ++n)
    {
        EXPECT_LT (triOut[n], triOut[n - 1]) << n;
        EXPECT_NEAR (triOut[n], 2.0f * (1.0f - (0.75f + (float) (n - naiveDelay + 1) * inc)) - 0.5f, 1e-5f) << n;
    }
}

TEST (BlepOscillatorDetails, PulseWidthOneHandlesTheWrapFirst)
{
    // The width point and the wrap fall together; the wrap goes first, so the width point of
    // the new cycle lies ahead and the pulse changes level once per cycle.
    BlepOscillator osc (sharedTables());
    const float inc = 0.01f;
    std::vector<float> levels;
    for (int n = 0; n < 1000; ++n)
    {
        osc.processPulse (inc, 1.0f);
        if (osc.wrapped)
        {
            EXPECT_FALSE (osc.pulseHigh);
            levels.push_back (osc.pulseValue);
        }
    }
    ASSERT_GE (levels.size(), 5u);
    EXPECT_EQ (osc.pulseWidth, 1.0f);
    for (size_t i = 1; i < levels.size(); ++i)
        EXPECT_EQ (levels[i], -levels[i - 1]);
}

TEST (BlepOscillatorDetails, SubOscillatorOffNeitherSoundsNorAdvances)
{
    BlepOscillator osc (sharedTables());
    do
        osc.processSaw (0.01f);
    while (! osc.wrapped);
    const float phase = osc.phase;
    for (int wave : { 0, 5, -1 })
    {
        EXPECT_EQ (osc.processWaveform (wave, 0.01f, 0.5f), 0.0f);
        EXPECT_EQ (osc.phase, phase);
        EXPECT_TRUE (osc.wrapped); // keeps its last value
    }
}

TEST (BlepOscillatorDetails, ExtremeIncrementsStayFiniteAndBounded)
{
    // Increments of a sample rate or more, negative, huge and not-a-number: each call returns,
    // the output stays finite and the phase stays in 0..1.
    for (float inc : { 1.0f, 1.5f, 3.7f, -0.01f, 1e30f, std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN() })
    {
        for (int wave : { saw, pulse, triangle, sine })
        {
            BlepOscillator osc (sharedTables());
            for (int n = 0; n < 2000; ++n)
            {
                const float v = osc.processWaveform (wave, inc, 0.5f);
                ASSERT_TRUE (std::isfinite (v)) << waveName (wave) << " inc " << inc;
                ASSERT_LE (std::fabs (v), 2.0f * BlepOscillator::maxIncrement) << waveName (wave) << " inc " << inc;
                ASSERT_TRUE (osc.phase >= 0.0f && osc.phase < 1.0f) << waveName (wave) << " inc " << inc;
            }
        }
    }
}

//==============================================================================
namespace
{
float laneOf (__m128 v, int lane)
{
    alignas (16) float f[4];
    _mm_store_ps (f, v);
    return f[lane];
}

float unprotectedFrequency (float pitch)
{
    const float hz = 440.0f * laneOf (vfastpow2 (_mm_set1_ps ((pitch - 69.0f) / 12.0f)), 0);
    return std::min (std::max (hz, 1.0f), 18000.0f);
}
} // namespace

TEST (PitchToFrequency, PitchesInRangeAreUnchangedAndExtremesSaturate)
{
    struct Case
    {
        float pitch;
        float expected; // < 0: as the unprotected formula gives
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { 69.0f, -1.0f }, { 60.0f, -1.0f }, { 0.0f, -1.0f }, { 127.0f, -1.0f }, { 20.37f, -1.0f }, { 131.9f, -1.0f },
        { -37.0f, -1.0f }, // 440 x 2^-8.83: just above 1 Hz
        { -60.0f, 1.0f },  { 69.0f + 12.0f * 130.0f, 18000.0f }, // beyond the fast power's range
        { 1e9f, 18000.0f },  { -1e9f, 1.0f },  { inf, 18000.0f }, { -inf, 1.0f },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f },
    };
    for (const auto& c : cases)
    {
        const float hz = laneOf (pitchmath::frequenciesForPitches (_mm_set1_ps (c.pitch)), 0);
        ASSERT_TRUE (std::isfinite (hz)) << c.pitch;
        const float expected = c.expected < 0.0f ? unprotectedFrequency (c.pitch) : c.expected;
        EXPECT_EQ (hz, expected) << "pitch " << c.pitch;
    }
    // Without the exponent clamp a pitch far above the range comes out at the bottom.
    EXPECT_EQ (unprotectedFrequency (69.0f + 12.0f * 130.0f), 1.0f);
}

TEST (PitchToFrequency, LanesAreIndependentAndTheUnclampedFormIsFinite)
{
    const __m128 pitches = _mm_setr_ps (57.0f, std::numeric_limits<float>::quiet_NaN(), 5000.0f, -5000.0f);
    const __m128 raw = pitchmath::unclampedFrequencies (pitches);
    EXPECT_EQ (laneOf (raw, 0), 440.0f * laneOf (vfastpow2 (_mm_set1_ps ((57.0f - 69.0f) / 12.0f)), 0));
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_TRUE (std::isfinite (laneOf (raw, lane)));
        EXPECT_GT (laneOf (raw, lane), 0.0f);
    }
    const __m128 hz = pitchmath::clampFrequencies (raw);
    EXPECT_EQ (laneOf (hz, 1), 1.0f);
    EXPECT_EQ (laneOf (hz, 2), 18000.0f);
    EXPECT_EQ (laneOf (hz, 3), 1.0f);
}
