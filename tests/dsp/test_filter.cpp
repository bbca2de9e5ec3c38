// The voice filter: the four-lane ladder with its nine modes, the 4x half-band resamplers and
// their coefficient design, and the tuning computation that keeps every modulation inside the
// ladder's range. Responses are measured on signals run through the real classes.

#include "HalfBandDesigner.h"
#include "HalfBandResampler.h"
#include "MultiModeFilter.h"
#include "Signal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float baseRate = 44100.0f;
constexpr double filterRate = 4.0 * baseRate;   // the ladder runs at four times the sample rate
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

using Lanes = std::array<std::vector<float>, 4>;

/** Runs the four lanes over `inputs` (one vector per lane) with fixed tunings. */
Lanes runFilter (MultiModeFilter& filter, const Lanes& inputs, float gA, float gB, float kA, float kB)
{
    Lanes out;
    for (auto& lane : out)
        lane.resize (inputs[0].size());
    for (std::size_t n = 0; n < inputs[0].size(); ++n)
    {
        float a = inputs[0][n], b = inputs[1][n], c = inputs[2][n], d = inputs[3][n];
        filter.process4 (a, b, c, d, gA, gB, kA, kB);
        out[0][n] = a;
        out[1][n] = b;
        out[2][n] = c;
        out[3][n] = d;
    }
    return out;
}

Lanes sameOnAllLanes (const std::vector<float>& x) { return { x, x, x, x }; }

std::vector<float> impulse (std::size_t length, float amplitude)
{
    std::vector<float> x (length, 0.0f);
    x[0] = amplitude;
    return x;
}

/** G of the ladder for a cutoff in Hz at the filter's rate (bilinear prewarping). */
float tuningFor (double cutoff) { return (float) std::tan (pi * cutoff / filterRate); }

/** The frequency at the filter's rate at which the digital response equals the analog
    prototype's at w = f / cutoff: the ladder's stages are trapezoidal, i.e. bilinear. */
double frequencyForAnalog (double w, float g) { return filterRate / pi * std::atan (w * (double) g); }

/** The voice's tuning formula without the exponent clamp, as a reference for in-range values. */
float unclampedNormalisedCutoff (float cutoff, float noise, float inverseRate)
{
    const float p = _mm_cvtss_f32 (vfastpow2 (_mm_set1_ps ((cutoff - 69.0f) / 12.0f)));
    const float n = 440.0f * p * 0.25f * (1.0f + 0.002f * noise) * inverseRate;
    return std::min (3.0f, std::max (0.0f, n));
}

float tuningOfNormalisedCutoff (float n) { return _mm_cvtss_f32 (vfastertan (_mm_set1_ps (n * 3.14159265f / 8.0f))); }

/** Cutoff in semitones that the voice turns into the normalised cutoff n (noise 0). */
float cutoffForNormalised (double n) { return (float) (69.0 + 12.0 * std::log2 (n * 4.0 * baseRate / 440.0)); }
} // namespace

//==============================================================================
TEST (HalfBandDesignerTest, TransitionPointOneGivesTheListedCoefficients)
{
    const struct
    {
        int count;
        std::vector<double> expected;
    } cases[] = {
        { 4, { 0.0798664262, 0.2838293449, 0.5453236511, 0.8344118915 } },
        { 2, { 0.2364710210, 0.7145421497 } },
    };

    for (const auto& c : cases)
    {
        std::vector<double> coefs (c.count, -1.0);
        HalfBandDesigner::computeCoefficients (coefs.data(), c.count, 0.1);
        for (int i = 0; i < c.count; ++i)
            EXPECT_NEAR (coefs[i], c.expected[i], 1.0e-9) << "count " << c.count << ", coefficient " << i;
    }

    // The resampler keeps them in single precision, set A with 4 and set B with 2.
    const HalfBandResampler resampler (0.1f);
    EXPECT_FLOAT_EQ (resampler.getCoefficientA (0), 0.0798664262f);
    EXPECT_FLOAT_EQ (resampler.getCoefficientA (3), 0.8344118915f);
    EXPECT_FLOAT_EQ (resampler.getCoefficientB (0), 0.2364710210f);
    EXPECT_FLOAT_EQ (resampler.getCoefficientB (1), 0.7145421497f);
}

TEST (HalfBandDesignerTest, TransitionOutsideItsRangeStillGivesAStableFilter)
{
    for (double transition : { 0.0, -1.0, 0.5, 0.7, std::numeric_limits<double>::quiet_NaN() })
    {
        double coefs[4];
        HalfBandDesigner::computeCoefficients (coefs, 4, transition);
        for (double c : coefs)
        {
            EXPECT_TRUE (std::isfinite (c)) << "transition " << transition;
            EXPECT_GE (c, 0.0) << "transition " << transition;
            EXPECT_LT (c, 1.0) << "transition " << transition;   // a first-order allpass is stable for |a| < 1
        }
    }
}

//==============================================================================
// Magnitude of every mode, measured from impulse responses (small enough to keep the
// saturation linear) at several cutoffs. The probe points are given on the analog prototype's
// frequency axis (w = f / cutoff) and mapped through the bilinear warping, so the expected
// values hold at every cutoff up to the ceiling.

namespace
{
struct Probe
{
    double w;
    double expectedDb;   // NaN: only an upper bound
    double toleranceDb;  // for NaN expectation: the bound itself
};

struct Slope
{
    double w;            // measured from w to 2w
    double dbPerOctave;
};

struct ModeCase
{
    int mode;
    const char* name;
    std::vector<Probe> probes;
    std::vector<Slope> slopes;
};

constexpr double below = std::numeric_limits<double>::quiet_NaN();
const double sqrt3 = std::sqrt (3.0);

const std::vector<ModeCase> modeCases = {
    { 0, "LP 4P", { { 1.0 / 16, 0.0, 0.1 }, { 1.0, -12.04, 0.05 } }, { { 8.0, -24.08 } } },
    { 1, "LP 3P", { { 1.0 / 16, 0.0, 0.1 }, { 1.0, -9.03, 0.05 } }, { { 8.0, -18.06 } } },
    { 2, "LP 2P", { { 1.0 / 16, 0.0, 0.1 }, { 1.0, -6.02, 0.05 } }, { { 8.0, -12.04 } } },
    { 3, "LP 1P", { { 1.0 / 16, 0.0, 0.1 }, { 1.0, -3.01, 0.05 } }, { { 8.0, -6.02 } } },
    { 4, "HP 2P", { { 16.0, 0.0, 0.1 }, { 1.0, -6.02, 0.05 } }, { { 1.0 / 16, 12.04 } } },
    { 5, "HP 3P", { { 16.0, 0.0, 0.1 }, { 1.0, -9.03, 0.05 } }, { { 1.0 / 16, 18.06 } } },
    { 6, "BP 4P", { { 1.0, -12.04, 0.05 }, { 0.5, -15.92, 0.05 }, { 2.0, -15.92, 0.05 } }, { { 1.0 / 16, 12.04 }, { 8.0, -12.04 } } },
    { 7, "Notch 2P", { { 1.0 / 16, 0.0, 0.1 }, { 1.0, below, -60.0 }, { 16.0, 0.0, 0.1 } }, {} },
    // Dry plus a three-pole all-pass, halved: zero at DC and at sqrt(3) x the cutoff, -3 dB at
    // the cutoff, unity at the top.
    { 8, "All Pass", { { 1.0 / 64, below, -20.0 }, { 1.0, -3.01, 0.05 }, { sqrt3, below, -60.0 }, { 64.0, 0.0, 0.05 } }, {} },
};

void PrintTo (const ModeCase& c, std::ostream* os) { *os << c.name; }

class FilterResponseTest : public ::testing::Test
{
protected:
    measure::ScopedFlushDenormals flushDenormals;

    static constexpr float amplitude = 1.0e-4f;
    static constexpr std::size_t length = 1 << 15;

    /** Impulse response of the mode at `cutoff` on lane 0; all four lanes must agree. */
    std::vector<float> response (int mode, float g)
    {
        MultiModeFilter filter;
        filter.setModeA (mode);
        filter.setModeB (mode);
        Lanes out = runFilter (filter, sameOnAllLanes (impulse (length, amplitude)), g, g, 0.0f, 0.0f);
        for (int lane = 1; lane < 4; ++lane)
            EXPECT_EQ (out[lane], out[0]) << "lane " << lane;
        return out[0];
    }

    static std::complex<double> at (const std::vector<float>& ir, double w, float g)
    {
        return measure::dft (ir, frequencyForAnalog (w, g), filterRate) / (double) amplitude;
    }
};

class FilterModeResponse : public FilterResponseTest, public ::testing::WithParamInterface<ModeCase>
{
};
} // namespace

TEST_P (FilterModeResponse, HasItsShapeAtEveryCutoff)
{
    const ModeCase& c = GetParam();
    for (double cutoff : { 200.0, 2000.0, 12000.0, 60000.0 })
    {
        SCOPED_TRACE (std::string (c.name) + " at " + std::to_string (cutoff) + " Hz");
        const float g = tuningFor (cutoff);
        const std::vector<float> ir = response (c.mode, g);

        for (const Probe& p : c.probes)
        {
            const double db = measure::toDb (std::abs (at (ir, p.w, g)));
            if (std::isnan (p.expectedDb))
            {
                EXPECT_LT (db, p.toleranceDb) << "w = " << p.w;
            }
            else
            {
                EXPECT_NEAR (db, p.expectedDb, p.toleranceDb) << "w = " << p.w;
            }
        }

        for (const Slope& s : c.slopes)
        {
            const double lower = measure::toDb (std::abs (at (ir, s.w, g)));
            const double upper = measure::toDb (std::abs (at (ir, 2.0 * s.w, g)));
            EXPECT_NEAR (upper - lower, s.dbPerOctave, 0.02 * std::fabs (s.dbPerOctave)) << "octave from w = " << s.w;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (AllModes, FilterModeResponse, ::testing::ValuesIn (modeCases),
                          [] (const auto& info) { return "Mode" + std::to_string (info.param.mode); });

TEST_F (FilterResponseTest, AllPassModeHoldsAFlatAllPass)
{
    // Mode 8 is (dry + A) / 2; the all-pass A = 2 x output - dry must be flat everywhere.
    for (double cutoff : { 200.0, 2000.0, 12000.0, 60000.0 })
    {
        const float g = tuningFor (cutoff);
        const std::vector<float> ir = response (MultiModeFilter::allPass, g);
        for (double w = 1.0 / 64; w <= 64.0; w *= std::sqrt (2.0))
        {
            const double db = measure::toDb (std::abs (2.0 * at (ir, w, g) - 1.0));
            EXPECT_NEAR (db, 0.0, 0.02) << "cutoff " << cutoff << ", w = " << w;
        }
    }
}

TEST_F (FilterResponseTest, ResonanceLiftsTheCutoffWhileTheInputGainMakesUpTheBass)
{
    // Four-pole low-pass with feedback k: the input is raised by 1 + 4k/11 and the ladder input
    // is the saturated x0 - k y4. At rest the saturation estimate holds -0.05 k, which scales the
    // ladder input by s = (e^2 + 50) / (15 e^2 + 50). Linear theory with H^4 = -1/4 at the cutoff:
    // gain at DC (1 + 4k/11) s / (1 + k s), at the cutoff (1 + 4k/11) s / (4 - k s).
    const float g = tuningFor (2000.0);
    for (float k : { 0.0f, 1.1f, 2.75f, 3.3f })
    {
        MultiModeFilter filter;
        const Lanes out = runFilter (filter, sameOnAllLanes (impulse (length, amplitude)), g, g, k, k);
        const double e = -0.05 * k;
        const double s = (e * e + 50.0) / (15.0 * e * e + 50.0);
        const double inputGain = 1.0 + 4.0 * k / 11.0;
        const double dcDb = measure::toDb (inputGain * s / (1.0 + k * s));
        const double cutoffDb = measure::toDb (inputGain * s / (4.0 - k * s));
        EXPECT_NEAR (measure::toDb (std::abs (at (out[0], 1.0e-3, g))), dcDb, 0.05) << "k = " << k;
        EXPECT_NEAR (measure::toDb (std::abs (at (out[0], 1.0, g))), cutoffDb, 0.05) << "k = " << k;
    }
}

//==============================================================================
class MultiModeFilterTest : public ::testing::Test
{
protected:
    measure::ScopedFlushDenormals flushDenormals;

    static Lanes noiseLanes (std::size_t length, float amplitude, unsigned seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
        Lanes lanes;
        for (auto& lane : lanes)
        {
            lane.resize (length);
            for (auto& v : lane)
                v = uniform (generator);
        }
        return lanes;
    }

    static Lanes slice (const Lanes& x, std::size_t start, std::size_t end)
    {
        Lanes out;
        for (int lane = 0; lane < 4; ++lane)
            out[lane].assign (x[lane].begin() + (std::ptrdiff_t) start, x[lane].begin() + (std::ptrdiff_t) end);
        return out;
    }
};

TEST_F (MultiModeFilterTest, ClosedLowPassIsSilent)
{
    // G = 0 stops every stage: the four-pole low-pass gives 0 whatever comes in.
    MultiModeFilter filter;
    const Lanes out = runFilter (filter, noiseLanes (4096, 4.0f, 3), 0.0f, 0.0f, 0.0f, 0.0f);
    for (const auto& lane : out)
        EXPECT_EQ (measure::maxAbs (lane), 0.0);
}

TEST_F (MultiModeFilterTest, SaturationCurveOfTheLadderInput)
{
    // With G = 0 and no resonance the all-pass mode passes the saturated ladder input alone:
    // gain (e^2 + 50) / (15 e^2 + 50) with e the input level, from 1 for small levels to 1/15.
    for (float level : { 0.01f, 0.5f, 1.0f, 2.0f, 4.0f, 10.0f, 1000.0f })
    {
        MultiModeFilter filter;
        filter.setModeA (MultiModeFilter::allPass);
        filter.setModeB (MultiModeFilter::allPass);
        const Lanes out = runFilter (filter, sameOnAllLanes (std::vector<float> (16, level)), 0.0f, 0.0f, 0.0f, 0.0f);
        const double e2 = (double) level * level;
        const double expected = (e2 + 50.0) / (15.0 * e2 + 50.0);
        EXPECT_NEAR (out[0].back() / level, expected, 1.0e-5) << "level " << level;
    }
}

TEST_F (MultiModeFilterTest, ModeChangeKeepsTheStateAndRepeatingAModeChangesNothing)
{
    const Lanes input = noiseLanes (2000, 1.0f, 5);
    const float g = tuningFor (3000.0);
    const float k = 3.0f;

    MultiModeFilter switched;   // starts as LP 4P, becomes HP 2P / BP 4P half-way
    MultiModeFilter reference;  // HP 2P / BP 4P from the start
    reference.setModeA (MultiModeFilter::highPass2);
    reference.setModeB (MultiModeFilter::bandPass4);

    const Lanes before = runFilter (switched, slice (input, 0, 1000), g, g, k, k);
    const Lanes referenceBefore = runFilter (reference, slice (input, 0, 1000), g, g, k, k);
    EXPECT_NE (before[0], referenceBefore[0]);

    switched.setModeA (MultiModeFilter::highPass2);
    switched.setModeB (MultiModeFilter::bandPass4);
    switched.setModeA (MultiModeFilter::highPass2);
    reference.setModeB (MultiModeFilter::bandPass4);

    EXPECT_EQ (runFilter (switched, slice (input, 1000, 2000), g, g, k, k),
               runFilter (reference, slice (input, 1000, 2000), g, g, k, k));
    EXPECT_EQ (switched.getModeA(), MultiModeFilter::highPass2);
    EXPECT_EQ (switched.getModeB(), MultiModeFilter::bandPass4);
}

TEST_F (MultiModeFilterTest, ModesOutsideTheTableAreSilent)
{
    for (int mode : { -1, 9, 100 })
    {
        MultiModeFilter filter;
        filter.setModeA (mode);
        filter.setModeB (mode);
        const Lanes out = runFilter (filter, noiseLanes (1000, 1.0f, 7), tuningFor (1000.0), tuningFor (1000.0), 2.0f, 2.0f);
        for (const auto& lane : out)
            EXPECT_EQ (measure::maxAbs (lane), 0.0) << "mode " << mode;
    }
}

TEST_F (MultiModeFilterTest, ClearStartsAgainFromSilence)
{
    const float g = tuningFor (500.0);
    MultiModeFilter used;
    runFilter (used, noiseLanes (3000, 2.0f, 11), g, g, 5.0f, 5.0f);
    used.clear();

    MultiModeFilter fresh;
    const Lanes next = noiseLanes (1000, 1.0f, 12);
    EXPECT_EQ (runFilter (used, next, g, g, 5.0f, 5.0f), runFilter (fresh, next, g, g, 5.0f, 5.0f));
}

TEST_F (MultiModeFilterTest, LanesAreIndependent)
{
    // Filter A (lanes 0, 1) and filter B (lanes 2, 3) with their own modes, tunings and
    // resonances: each lane's output depends on its own input only.
    const Lanes input = noiseLanes (2000, 2.0f, 13);
    const float gA = tuningFor (800.0), gB = tuningFor (5000.0);
    const float kA = 4.0f, kB = 1.0f;

    MultiModeFilter together;
    together.setModeA (MultiModeFilter::lowPass2);
    together.setModeB (MultiModeFilter::highPass3);
    const Lanes all = runFilter (together, input, gA, gB, kA, kB);

    for (int lane = 0; lane < 4; ++lane)
    {
        Lanes alone;
        for (int other = 0; other < 4; ++other)
            alone[other] = other == lane ? input[lane] : std::vector<float> (input[lane].size(), 0.0f);
        MultiModeFilter single;
        single.setModeA (MultiModeFilter::lowPass2);
        single.setModeB (MultiModeFilter::highPass3);
        EXPECT_EQ (runFilter (single, alone, gA, gB, kA, kB)[lane], all[lane]) << "lane " << lane;
    }
}

TEST_F (MultiModeFilterTest, StaysFiniteAndBoundedAtAnyCutoffResonanceAndDrive)
{
    // Inputs up to +-4 times the largest drive (1.25), every mode, cutoffs from closed to the
    // ceiling, resonance off to full, plus tunings jumping at random every step. The ladder's
    // input gain is at most 3 (full resonance), so with steady tunings the output must stay
    // below 4 x the input; tunings that jump every step pump the high-pass mixes further
    // (measured up to about 8 x), still far from any blow-up.
    struct Signal
    {
        const char* name;
        float (*value) (std::size_t n, std::mt19937& random);
    };
    const Signal signals[] = {
        { "square 110 Hz", [] (std::size_t n, std::mt19937&) { return std::fmod ((double) n * 110.0 / filterRate, 1.0) < 0.5 ? 1.0f : -1.0f; } },
        { "square 5 kHz", [] (std::size_t n, std::mt19937&) { return std::fmod ((double) n * 5000.0 / filterRate, 1.0) < 0.5 ? 1.0f : -1.0f; } },
        { "noise", [] (std::size_t, std::mt19937& r) { return std::uniform_real_distribution<float> (-1.0f, 1.0f) (r); } },
        { "dc", [] (std::size_t, std::mt19937&) { return 1.0f; } },
    };
    const float normalisedCutoffs[] = { 0.0f, 1.0e-4f, 0.01f, 0.1f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, -1.0f /* random */ };

    for (float drive : { 0.25f, 1.25f })
        for (float resonance : { 0.0f, 0.5f, 1.0f })
            for (float n : normalisedCutoffs)
                for (const Signal& signal : signals)
                    for (int modeA = 0; modeA < MultiModeFilter::numModes; modeA += 2)
                    {
                        SCOPED_TRACE (::testing::Message() << signal.name << ", n " << n << ", resonance " << resonance
                                                           << ", drive " << drive << ", mode " << modeA);
                        std::mt19937 random (17);
                        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
                        MultiModeFilter filter;
                        filter.setModeA (modeA);
                        filter.setModeB (std::min (modeA + 1, MultiModeFilter::numModes - 1));
                        const float level = 4.0f * drive;
                        double largest = 0.0;
                        bool finite = true;
                        for (std::size_t i = 0; i < 8192; ++i)
                        {
                            const float stepN = n >= 0.0f ? n : 3.0f * unit (random);
                            const float stepR = n >= 0.0f ? resonance : unit (random);
                            const float g = tuningOfNormalisedCutoff (stepN);
                            const float k = std::max (0.0f, (1.0f - 0.18f * stepN) * 5.5f * stepR);
                            const float x = level * signal.value (i, random);
                            float a = x, b = -x, c = 0.5f * x, d = x;
                            filter.process4 (a, b, c, d, g, g, k, k);
                            for (float v : { a, b, c, d })
                            {
                                finite = finite && std::isfinite (v);
                                largest = std::max (largest, (double) std::fabs (v));
                            }
                        }
                        ASSERT_TRUE (finite);
                        ASSERT_LT (largest, (n >= 0.0f ? 4.0 : 16.0) * level);
                    }
}

TEST_F (MultiModeFilterTest, FullResonanceSelfOscillatesAtTheCutoff)
{
    // An impulse into the low-pass at full resonance rings on for good, near the cutoff
    // (cutoff = n x sample rate / 2), limited by the saturation.
    for (double n : { 0.005, 0.05, 0.3, 1.0 })
    {
        const auto t = MultiModeFilter::computeTunings (cutoffForNormalised (n), cutoffForNormalised (n), 1.0f, 1.0f, 0.0f, 1.0f / baseRate);
        MultiModeFilter filter;
        std::vector<float> out (4 * (std::size_t) baseRate);   // one second
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            float a = i == 0 ? 0.1f : 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
            filter.process4 (a, b, c, d, t.gA, t.gB, t.kA, t.kB);
            out[i] = a;
        }
        const auto lastTenth = measure::tail (out, out.size() - out.size() / 10);
        SCOPED_TRACE (::testing::Message() << "n = " << n);
        EXPECT_GT (measure::rms (lastTenth), 0.05);
        EXPECT_LT (measure::maxAbs (out), 1.0);
        const double cutoff = n * baseRate / 2.0;
        EXPECT_NEAR (measure::zeroCrossingFrequency (lastTenth, filterRate), cutoff, 0.03 * cutoff);
    }
}

TEST_F (MultiModeFilterTest, NonFiniteInputRestartsOnlyTheAffectedLane)
{
    // A NaN on lane 0 and an Inf on lane 3 at one step: those lanes output 0 there and then
    // carry on exactly like a fresh filter; lanes 1 and 2 never notice.
    constexpr std::size_t length = 3000, bad = 1000;
    const float g = tuningFor (2000.0);
    const Lanes clean = noiseLanes (length, 2.0f, 19);
    Lanes poisoned = clean;
    poisoned[0][bad] = notANumber;
    poisoned[3][bad] = -inf;

    MultiModeFilter filter, reference, fresh;
    filter.setModeB (MultiModeFilter::allPass);
    reference.setModeB (MultiModeFilter::allPass);
    fresh.setModeB (MultiModeFilter::allPass);
    const Lanes out = runFilter (filter, poisoned, g, g, 4.0f, 4.0f);
    const Lanes expected = runFilter (reference, clean, g, g, 4.0f, 4.0f);
    const Lanes restarted = runFilter (fresh, slice (clean, bad + 1, length), g, g, 4.0f, 4.0f);

    EXPECT_EQ (out[1], expected[1]);
    EXPECT_EQ (out[2], expected[2]);
    for (int lane : { 0, 3 })
    {
        EXPECT_EQ (out[lane][bad], 0.0f);
        EXPECT_EQ (std::vector<float> (out[lane].begin() + bad + 1, out[lane].end()), restarted[lane]) << "lane " << lane;
    }
}

TEST_F (MultiModeFilterTest, NonFiniteTuningOrResonanceCountsAsZero)
{
    const Lanes input = noiseLanes (600, 1.0f, 23);
    const float g = tuningFor (1500.0);
    const struct
    {
        float badG, badK, sameG, sameK;
    } cases[] = { { notANumber, 2.0f, 0.0f, 2.0f }, { g, notANumber, g, 0.0f }, { -inf, -inf, 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        MultiModeFilter filter, reference;
        Lanes out, expected;
        for (int lane = 0; lane < 4; ++lane)
            out[lane].resize (input[0].size()), expected[lane].resize (input[0].size());
        for (std::size_t n = 0; n < input[0].size(); ++n)
        {
            const bool badStep = n == 300;
            float a = input[0][n], b = input[1][n], cc = input[2][n], d = input[3][n];
            filter.process4 (a, b, cc, d, badStep ? c.badG : g, g, badStep ? c.badK : 2.0f, 2.0f);
            float ra = input[0][n], rb = input[1][n], rc = input[2][n], rd = input[3][n];
            reference.process4 (ra, rb, rc, rd, badStep ? c.sameG : g, g, badStep ? c.sameK : 2.0f, 2.0f);
            out[0][n] = a, out[1][n] = b, out[2][n] = cc, out[3][n] = d;
            expected[0][n] = ra, expected[1][n] = rb, expected[2][n] = rc, expected[3][n] = rd;
        }
        EXPECT_EQ (out, expected);
    }
}

TEST (MultiModeFilterStepsTest, SeveralFiltersAtOnceGiveExactlyWhatEachGivesAlone)
{
    // The voice manager runs the four steps of every sounding voice's filter together
    // (interleaved, and two or four filters to a vector where the CPU has AVX or AVX-512). Every
    // count from one to a full twelve must give bit for bit what four process4 calls per filter
    // give, with different modes, tunings and resonances per filter and a broken input in one
    // lane, with and without the AVX-512 form.
    struct RestoreAvx512
    {
        ~RestoreAvx512() { MultiModeFilter::useAvx512 (true); }
    } restore;
    for (int run = 0; run < 24; ++run)
    {
        const int count = run % 12 + 1;
        const bool avx512 = run < 12;
        MultiModeFilter::useAvx512 (avx512);
        SCOPED_TRACE (testing::Message() << count << " filters" << (avx512 ? "" : ", AVX-512 off"));
        std::vector<MultiModeFilter> together ((size_t) count), alone ((size_t) count);
        std::vector<MultiModeFilter::Steps> steps ((size_t) count);
        std::vector<MultiModeFilter*> filterPointers;
        std::vector<MultiModeFilter::Steps*> stepPointers;
        for (int v = 0; v < count; ++v)
        {
            for (auto* f : { &together[(size_t) v], &alone[(size_t) v] })
            {
                f->setModeA (v % MultiModeFilter::numModes);
                f->setModeB ((v + 4) % MultiModeFilter::numModes);
            }
            filterPointers.push_back (&together[(size_t) v]);
            stepPointers.push_back (&steps[(size_t) v]);
        }

        std::mt19937 random (7u + (unsigned) count);
        std::uniform_real_distribution<float> signal (-1.5f, 1.5f);
        for (int n = 0; n < 300; ++n)
        {
            for (int v = 0; v < count; ++v)
            {
                auto& s = steps[(size_t) v];
                s.gA = 0.05f + 0.2f * (float) v;
                s.gB = 2.4f - 0.15f * (float) v;
                s.kA = 0.4f * (float) (v % 12);
                s.kB = 5.5f - 0.3f * (float) v;
                for (auto& lanes : s.lanes)
                    for (auto& lane : lanes)
                        lane = signal (random);
                if (n == 100 && v == count - 1)
                    s.lanes[2][1] = notANumber;
            }
            const auto inputs = steps;
            MultiModeFilter::processSteps (filterPointers.data(), stepPointers.data(), count);

            for (int v = 0; v < count; ++v)
            {
                const auto& in = inputs[(size_t) v];
                for (int step = 0; step < 4; ++step)
                {
                    float a = in.lanes[step][0], b = in.lanes[step][1], c = in.lanes[step][2], d = in.lanes[step][3];
                    alone[(size_t) v].process4 (a, b, c, d, in.gA, in.gB, in.kA, in.kB);
                    const float expected[4] = { a, b, c, d };
                    for (int lane = 0; lane < 4; ++lane)
                        ASSERT_EQ (std::memcmp (&expected[lane], &steps[(size_t) v].lanes[step][lane], sizeof (float)), 0)
                            << "sample " << n << ", filter " << v << ", step " << step << ", lane " << lane;
                }
                for (int lane = 0; lane < 4; ++lane)
                    ASSERT_EQ (alone[(size_t) v].getOutput (lane), together[(size_t) v].getOutput (lane));
            }
        }
    }
}

//==============================================================================
// The cutoff's power of two is clamped only from below in the fast math; near 2^128 and above
// it gives Inf, NaN or negative numbers, which used to reach the ladder when the matrix drove
// the cutoff hard, turned the state to NaN and silenced the voice for good.

TEST (FilterTuningTest, RawPowerOfTwoLeavesItsRangeAtLargeExponents)
{
    // Why the tuning clamps the exponent: past about 127 the result is no longer a large number.
    for (float exponent : { 128.0f, 129.0f, 200.0f, 300.0f })
    {
        const float v = _mm_cvtss_f32 (vfastpow2 (_mm_set1_ps (exponent)));
        EXPECT_FALSE (std::isfinite (v) && v > 1.0e30f) << "2^" << exponent << " gave " << v;
    }
}

TEST (FilterTuningTest, CutoffsFarAboveTheCeilingSaturateAndInRangeValuesAreUnchanged)
{
    const float ceilingG = tuningOfNormalisedCutoff (MultiModeFilter::maxNormalisedCutoff);

    for (float rate : { 22050.0f, 44100.0f, 96000.0f, 192000.0f })
    {
        const float inverse = 1.0f / rate;

        // In range (exponent below the clamp): exactly the voice's formula.
        for (float cutoff : { -200.0f, 0.0f, 36.0f, 69.0f, 120.0f, 180.0f, 250.0f, 300.0f })
            for (float noise : { -1.0f, 0.0f, 0.7f })
            {
                const float n = unclampedNormalisedCutoff (cutoff, noise, inverse);
                const auto t = MultiModeFilter::computeTunings (cutoff, cutoff, 0.6f, 0.6f, noise, inverse);
                EXPECT_EQ (t.gA, tuningOfNormalisedCutoff (n)) << "cutoff " << cutoff << " at " << rate;
                EXPECT_EQ (t.kA, std::max (0.0f, (1.0f - 0.18f * n) * 5.5f * 0.6f));
            }

        // Far above: the ceiling, for both filters, with the ceiling's resonance.
        for (float cutoff : { 400.0f, 69.0f + 12.0f * 127.0f, 69.0f + 12.0f * 128.0f, 69.0f + 12.0f * 200.0f, 1.0e6f, 1.0e30f, inf })
        {
            const auto t = MultiModeFilter::computeTunings (cutoff, cutoff, 1.0f, 1.0f, 0.0f, inverse);
            EXPECT_EQ (t.gA, ceilingG) << "cutoff " << cutoff << " at " << rate;
            EXPECT_EQ (t.gB, ceilingG) << "cutoff " << cutoff << " at " << rate;
            EXPECT_FLOAT_EQ (t.kA, (1.0f - 0.18f * 3.0f) * 5.5f);
        }
    }
}

TEST (FilterTuningTest, TuningRisesSteadilyOverTheWholeModulationRange)
{
    float previous = -1.0f;
    for (float cutoff = -2000.0f; cutoff <= 4000.0f; cutoff += 0.5f)
    {
        const auto t = MultiModeFilter::computeTunings (cutoff, 60.0f, 1.0f, 1.0f, 0.0f, 1.0f / baseRate);
        ASSERT_TRUE (std::isfinite (t.gA) && std::isfinite (t.kA)) << "cutoff " << cutoff;
        ASSERT_GE (t.gA, previous) << "cutoff " << cutoff;
        ASSERT_LE (t.gA, MultiModeFilter::maxTuning);
        ASSERT_GE (t.kA, 0.0f);
        ASSERT_LE (t.kA, MultiModeFilter::maxResonance);
        previous = t.gA;
    }
}

TEST (FilterTuningTest, NonFiniteModulationGivesFiniteTunings)
{
    const struct
    {
        float cutoff, resonance, noise, inverseRate;
        float expectedK;   // NaN: only finite and in range
    } cases[] = {
        { notANumber, 1.0f, 0.0f, 1.0f / baseRate, 5.5f },        // NaN cutoff: the lowest cutoff
        { -inf, 1.0f, 0.0f, 1.0f / baseRate, 5.5f },
        { 60.0f, notANumber, 0.0f, 1.0f / baseRate, 0.0f },       // NaN resonance: none
        { 60.0f, -inf, 0.0f, 1.0f / baseRate, 0.0f },
        { 60.0f, inf, 0.0f, 1.0f / baseRate, below },      // full resonance
        { 60.0f, 1.0f, notANumber, 1.0f / baseRate, 5.5f },
        { 60.0f, 1.0f, 0.0f, notANumber, 5.5f },
        { 60.0f, 1.0f, 0.0f, inf, below },
    };
    for (const auto& c : cases)
    {
        const auto t = MultiModeFilter::computeTunings (c.cutoff, c.cutoff, c.resonance, c.resonance, c.noise, c.inverseRate);
        SCOPED_TRACE (::testing::Message() << "cutoff " << c.cutoff << ", resonance " << c.resonance << ", noise " << c.noise
                                           << ", 1/rate " << c.inverseRate);
        for (float g : { t.gA, t.gB })
        {
            EXPECT_GE (g, 0.0f);
            EXPECT_LE (g, MultiModeFilter::maxTuning);
        }
        for (float k : { t.kA, t.kB })
        {
            EXPECT_GE (k, 0.0f);
            EXPECT_LE (k, MultiModeFilter::maxResonance);
            if (! std::isnan (c.expectedK))
            {
                EXPECT_NEAR (k, c.expectedK, 1.0e-3f);
            }
        }
    }
}

TEST (FilterTuningTest, VoicesTunedTogetherGetTheBitsOfTheirOwnTunings)
{
    // Each voice's settings against every other's (itself included), in both lane halves of the
    // pair form and, where the CPU has AVX, in every vector of the forms of four to twelve voices.
    const MultiModeFilter::TuningInputs inputs[] = {
        { 60.0f, 72.0f, 0.4f, 0.9f, 0.3f, 1.0f / baseRate },
        { -200.0f, 400.0f, 1.5f, -0.5f, -1.0f, 1.0f / 96000.0f },
        { notANumber, 60.0f, notANumber, 1.0f, 1.0f, 1.0f / baseRate },
        { inf, -inf, inf, 0.0f, notANumber, notANumber },
        { 100.0f, 20.0f, 0.0f, 0.7f, 0.5f, inf },
    };
    const auto bitsOf = [] (const MultiModeFilter::Tunings& t)
    {
        std::array<uint32_t, 4> bits {};
        std::memcpy (bits.data(), &t, sizeof (bits));
        return bits;
    };
    const auto alone = [] (const MultiModeFilter::TuningInputs& in)
    {
        return MultiModeFilter::computeTunings (in.cutoffA, in.cutoffB, in.resonanceA, in.resonanceB, in.noiseValue,
                                                in.inverseSampleRate);
    };
    for (const auto& a : inputs)
    {
        for (const auto& b : inputs)
        {
            MultiModeFilter::Tunings ta {}, tb {};
            MultiModeFilter::computeTuningsPair (a, b, ta, tb);
            SCOPED_TRACE (::testing::Message() << "cutoffs " << a.cutoffA << ", " << b.cutoffA);
            EXPECT_EQ (bitsOf (ta), bitsOf (alone (a)));
            EXPECT_EQ (bitsOf (tb), bitsOf (alone (b)));

            if (MultiModeFilter::hasAvx())
                for (int quads = 1; quads <= 3; ++quads)
                    for (int place = 0; place < 4 * quads; place += quads)
                    {
                        MultiModeFilter::TuningInputs in[12];
                        for (auto& i : in)
                            i = b;
                        in[place] = a;
                        MultiModeFilter::Tunings t[12];
                        MultiModeFilter::computeTuningsQuads (in, t, quads);
                        for (int v = 0; v < 4 * quads; ++v)
                            EXPECT_EQ (bitsOf (t[v]), bitsOf (alone (in[v]))) << quads << " quads, voice " << v;
                    }
        }
    }
}

TEST (FilterTuningTest, FullDepthCutoffModulationLeavesTheVoiceFilterPlaying)
{
    // The voice's filter path: up-sample, four ladder steps, down-sample. The cutoff sits at a
    // normal value, is then driven far past the top of the modulation range and back. Afterwards
    // the voice must sound as it did before, not fall silent.
    measure::ScopedFlushDenormals flushDenormals;
    const std::size_t segment = (std::size_t) baseRate / 10;
    const std::vector<float> input = measure::sine (220.0, baseRate, 4 * segment, 1.0);

    auto render = [&] (bool excursion) {
        HalfBandResampler resampler;
        MultiModeFilter filter;
        std::vector<float> out (input.size());
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            float cutoff = 100.0f;
            if (excursion && i >= segment && i < 2 * segment)
                cutoff = 100.0f + 69.0f * 12.0f * 4.0f * (float) (i - segment) / (float) segment;   // to 2^276
            const auto t = MultiModeFilter::computeTunings (cutoff, cutoff, 0.5f, 0.5f, 0.0f, 1.0f / baseRate);
            float upLeft[4], upRight[4], filteredLeft[4], filteredRight[4];
            resampler.upsample (input[i], input[i], upLeft, upRight);
            for (int j = 0; j < 4; ++j)
            {
                float a = upLeft[j], b = upRight[j], c = upLeft[j], d = upRight[j];
                filter.process4 (a, b, c, d, t.gA, t.gB, t.kA, t.kB);
                filteredLeft[j] = a;
                filteredRight[j] = b;
            }
            float left, right;
            resampler.downsample (filteredLeft, filteredRight, left, right);
            out[i] = left;
        }
        return out;
    };

    const std::vector<float> steady = render (false);
    const std::vector<float> modulated = render (true);
    ASSERT_TRUE (measure::allFinite (modulated));
    const double steadyLevel = measure::rms (measure::tail (steady, 3 * segment));
    const double afterLevel = measure::rms (measure::tail (modulated, 3 * segment));
    ASSERT_GT (steadyLevel, 0.1);
    EXPECT_NEAR (measure::toDb (afterLevel / steadyLevel), 0.0, 0.5);
}

//==============================================================================
class HalfBandResamplerTest : public ::testing::Test
{
protected:
    measure::ScopedFlushDenormals flushDenormals;

    /** Impulse through up- then down-sampling, on the channel `impulseRight` selects; the
        other channel must stay silent. */
    static std::vector<float> upDownImpulseResponse (bool impulseRight, std::size_t length)
    {
        HalfBandResampler resampler;
        std::vector<float> out (length);
        for (std::size_t i = 0; i < length; ++i)
        {
            const float x = i == 0 ? 1.0f : 0.0f;
            float upLeft[4], upRight[4], left, right;
            resampler.upsample (impulseRight ? 0.0f : x, impulseRight ? x : 0.0f, upLeft, upRight);
            resampler.downsample (upLeft, upRight, left, right);
            EXPECT_EQ (impulseRight ? left : right, 0.0f);
            out[i] = impulseRight ? right : left;
        }
        return out;
    }
};

TEST_F (HalfBandResamplerTest, UpThenDownIsFlatToPointFourOfTheSampleRate)
{
    // Both 2x stages are power complementary, so the ripple is the square of the stopband
    // rejection: we hold it to 0.01 dB up to 0.4 x the sample rate (measured about 0.002 dB).
    for (bool right : { false, true })
    {
        const std::vector<float> ir = upDownImpulseResponse (right, 4096);
        for (int i = 0; i <= 200; ++i)
        {
            const double f = 0.4 * baseRate * i / 200.0;
            EXPECT_NEAR (measure::toDb (std::abs (measure::dft (ir, f, baseRate))), 0.0, 0.01) << f << " Hz";
        }
    }
}

TEST_F (HalfBandResamplerTest, UpsamplingAttenuatesTheImages)
{
    // The 4x output of an impulse: passband gain 4 (four output samples per input), images of
    // the band below 0.4 x the sample rate rejected by set A's stage (around 1x the sample
    // rate) and set B's stage (around 2x).
    HalfBandResampler resampler;
    std::vector<float> up;
    for (std::size_t i = 0; i < 4096; ++i)
    {
        float left[4], right[4];
        resampler.upsample (i == 0 ? 1.0f : 0.0f, 0.0f, left, right);
        up.insert (up.end(), left, left + 4);
    }
    const auto gainDb = [&] (double f) { return measure::toDb (std::abs (measure::dft (up, f, filterRate)) / 4.0); };

    const struct
    {
        double from, to, maxDb;
    } bands[] = {
        { 0.0, 0.4, 0.01 },      // passband: |gain| within 0.01 dB
        { 0.6, 1.4, -65.0 },     // set A: measured about -70 dB
        { 1.4, 2.0, -33.0 },     // set B: measured about -36 dB
    };
    for (const auto& band : bands)
        for (int i = 0; i <= 200; ++i)
        {
            const double f = baseRate * (band.from + (band.to - band.from) * i / 200.0);
            if (band.from == 0.0)
            {
                EXPECT_NEAR (gainDb (f), 0.0, band.maxDb) << f << " Hz";
            }
            else
            {
                EXPECT_LT (gainDb (f), band.maxDb) << f << " Hz";
            }
        }
}

TEST_F (HalfBandResamplerTest, DownsamplingRejectsWhatWouldAlias)
{
    // 4x-rate sines that would fold into the band below 0.4 x the sample rate. The 2x -> 1x
    // stage (set B) guards 0.6 .. 1.4 x the sample rate, the 4x -> 2x stage (set A) 1.6 .. 2 x.
    const struct
    {
        double from, to, maxDb;
    } bands[] = {
        { 0.6, 1.4, -33.0 },   // measured about -36 dB
        { 1.6, 1.99, -65.0 },  // measured about -70 dB
    };
    for (const auto& band : bands)
        for (int i = 0; i <= 16; ++i)
        {
            const double f = baseRate * (band.from + (band.to - band.from) * i / 16.0);
            const std::vector<float> fast = measure::sine (f, filterRate, 4 * 4096);
            HalfBandResampler resampler;
            std::vector<float> out (4096);
            const float silence[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
            for (std::size_t n = 0; n < out.size(); ++n)
            {
                float left, right;
                resampler.downsample (&fast[4 * n], silence, left, right);
                out[n] = left;
            }
            const double levelDb = measure::toDb (std::sqrt (2.0) * measure::rms (measure::tail (out, 1024)));
            EXPECT_LT (levelDb, band.maxDb) << f << " Hz";
        }
}

TEST_F (HalfBandResamplerTest, NonFiniteSamplesCountAsSilence)
{
    // A NaN or Inf must not stay in the recursive allpass states: it is taken as 0, so the
    // output equals that of the same signal with 0 in its place, and huge values are limited.
    std::vector<float> clean = measure::sine (1000.0, baseRate, 2000, 0.5);
    clean[300] = 0.0f;
    clean[600] = 0.0f;
    std::vector<float> poisoned = clean;
    poisoned[300] = notANumber;
    poisoned[600] = inf;

    HalfBandResampler a, b;
    for (std::size_t i = 0; i < clean.size(); ++i)
    {
        float upA[4], upARight[4], upB[4], upBRight[4];
        a.upsample (poisoned[i], -poisoned[i], upA, upARight);
        b.upsample (clean[i], -clean[i], upB, upBRight);
        for (int j = 0; j < 4; ++j)
        {
            ASSERT_EQ (upA[j], upB[j]) << i;
            ASSERT_EQ (upARight[j], upBRight[j]) << i;
        }
        if (i == 300 || i == 600)
            upA[1] = notANumber, upARight[2] = -inf, upB[1] = 0.0f, upBRight[2] = 0.0f;
        float leftA, rightA, leftB, rightB;
        a.downsample (upA, upARight, leftA, rightA);
        b.downsample (upB, upBRight, leftB, rightB);
        ASSERT_EQ (leftA, leftB) << i;
        ASSERT_EQ (rightA, rightB) << i;
    }

    HalfBandResampler c;
    std::vector<float> out;
    for (std::size_t i = 0; i < 2000; ++i)
    {
        float up[4], upRight[4], left, right;
        c.upsample (i == 10 ? 3.0e38f : 0.5f, 0.0f, up, upRight);
        c.downsample (up, upRight, left, right);
        out.push_back (left);
    }
    EXPECT_TRUE (measure::allFinite (out));
    EXPECT_NEAR (out.back(), 0.5f, 1.0e-3f);
}
