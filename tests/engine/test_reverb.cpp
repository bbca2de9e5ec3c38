/*
 * Tests a stereo reverb engine and its random-walk modulator by driving the engine one sample at a
 * time through a parameter registry on a bare processor. Each fixture test sets parameters first
 * and then builds an engine with makeEngine, which seeds std::rand, sets the rate and pushes every
 * parameter. Tail length is measured from the Schroeder energy decay of an impulse response, after
 * a second of silence. Other checks cover comb and all-pass lengths, long-run stability, stereo
 * spread, switching, invalid rates, allocation and cross-thread automation. The modulator tests
 * recompute its unsigned generator by hand and bound the lengths of its walk legs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>
#include <vector>
#include <xmmintrin.h>

#include "HeapCounter.h"
#include "ParamRegistry.h"
#include "ReverbEngine.h"
#include "ReverbModulator.h"
#include "Signal.h"
#include "TestProcessor.h"

namespace
{
// Maps the normalised parameter onto a size with a curve that runs from 0 at x = 0 to 1 at x = 1;
// for x = 0.3, 20^0.7 is about 8.14, so the size is 1 - 7.14 / 19, about 0.624.
float sizeFor (float x) { return 1.0f - (std::pow (20.0f, 1.0f - x) - 1.0f) / 19.0f; }

/** A parameter set on a bare processor, with flush-to-zero set as on the audio thread. */
class ReverbTest : public ::testing::Test
{
protected:
    // ORs the mask into the SSE control register and keeps its other bits, so every test in the
    // fixture runs with the mode set before any engine exists.
    ReverbTest() { _mm_setcsr (_mm_getcsr() | 0x8040); }

    void set (const juce::String& id, float value)
    {
        // Goes through the host-notifying setter, so the engine's parameter listeners fire just as
        // they would under automation.
        registry.getParameter (id)->setValueNotifyingHost (value);
    }

    /** An engine at the rate with fully wet output (the network alone). */
    std::unique_ptr<ReverbEngine> makeEngine (float rate, unsigned seed = 1)
    {
        // Seeds std::rand before construction; tests that compare two engines sample for sample
        // pass both the same seed.
        std::srand (seed);
        auto engine = std::make_unique<ReverbEngine> (registry);
        engine->setSampleRate (rate);
        engine->pushAllParameters();
        return engine;
    }

    // Processes in place, sample by sample; the right input must be at least as long as the left,
    // because the loop runs over the left length.
    static void run (ReverbEngine& engine, const std::vector<float>& inL, const std::vector<float>& inR,
                     std::vector<float>& outL, std::vector<float>& outR)
    {
        outL.resize (inL.size());
        outR.resize (inR.size());
        for (size_t i = 0; i < inL.size(); ++i)
        {
            float l = inL[i], r = inR[i];
            engine.process (l, r);
            outL[i] = l;
            outR[i] = r;
        }
    }

    static void runSilence (ReverbEngine& engine, int samples)
    {
        for (int i = 0; i < samples; ++i)
        {
            float l = 0.0f, r = 0.0f;
            engine.process (l, r);
        }
    }

    /** Reverberation time (60 dB) from the Schroeder decay curve of the impulse response,
        fitted between -5 and -25 dB. The size smoother settles during a second of silence
        before the impulse. */
    static double decayTime (ReverbEngine& engine, float rate, double seconds)
    {
        // One second of silence lets the size smoother settle before the impulse arrives.
        runSilence (engine, (int) rate);
        const size_t n = (size_t) (seconds * rate);
        std::vector<float> inL (n, 0.0f), inR (n, 0.0f), outL, outR;
        inL[0] = inR[0] = 1.0f;
        run (engine, inL, inR, outL, outR);

        std::vector<double> edc (n + 1, 0.0);
        // Backward integration: edc[i] holds the total energy of both channels from sample i to
        // the end, and edc[n] stays 0.
        for (size_t i = n; i-- > 0;)
            edc[i] = edc[i + 1] + (double) outL[i] * outL[i] + (double) outR[i] * outR[i];
        auto crossing = [&] (double db)
        {
            // Energy thresholds use 10^(dB/10): at -25 dB the level is about 0.00316 of the total.
            const double level = edc[0] * std::pow (10.0, db / 10.0);
            for (size_t i = 0; i < n; ++i)
                if (edc[i] < level)
                    return (double) i / rate;
            // If the curve never drops below the level, the full length is returned, so a tail
            // longer than the window reads as too short.
            return seconds;
        };
        // The fit spans 20 dB, so three times that span gives the time for 60 dB.
        return 3.0 * (crossing (-25.0) - crossing (-5.0));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TestProcessor processor;
    ParamRegistry registry { processor };
};

} // namespace

//==============================================================================
TEST_F (ReverbTest, LineLengthsAt44100)
{
    auto engine = makeEngine (44100.0f);
    const auto& core = engine->getCore();

    const int combs[2][4] = { { 1973, 2111, 2297, 2467 }, { 1973, 2129, 2281, 2503 } };
    const int allpasses[2][4] = { { 281, 307, 331, 353 }, { 269, 293, 311, 337 } };
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int k = 0; k < 4; ++k)
        {
            // The left and right channels share only their first comb length; the other delays
            // differ between channels.
            EXPECT_EQ (core.getCombLength (ch, k), combs[ch][k]) << "channel " << ch << " comb " << k;
            EXPECT_EQ (core.getAllpassLength (ch, k), allpasses[ch][k]) << "channel " << ch << " allpass " << k;
        }
    }
    // The pre-delay holds one second.
    EXPECT_GE (core.getPreDelayLength(), 44100);
    // The pre-delay buffer holds at least one second but less than 100 samples more.
    EXPECT_LT (core.getPreDelayLength(), 44200);
}

TEST_F (ReverbTest, SizeSetsTheTailLength)
{
    set (ParamIds::reverbDryWet, 1.0f);
    // Input well below Nyquist, where the interpolated comb reads lose next to nothing.
    set (ParamIds::reverbLow, 0.3f);
    set (ParamIds::reverbHigh, 0.0f);
    constexpr float rate = 44100.0f;

    // Each comb loses 20 log10(g) dB per pass of (length - 2) q + 1 samples, with feedback
    // g = 0.98 size and q about g plus half the modulation depth; the combs average 2216.75
    // samples at 44.1 kHz.
    struct Case
    {
        float param;
        double seconds;
    };
    // The sizes rise steeply, so each case gets a longer analysis window to hold its tail.
    const Case cases[] = { { 0.3f, 3.0 }, { 0.5f, 4.0 }, { 0.8f, 9.0 }, { 1.0f, 14.0 } };

    double previous = 0.0;
    for (const auto& c : cases)
    {
        set (ParamIds::reverbSize, c.param);
        auto engine = makeEngine (rate);
        const double g = 0.98 * sizeFor (c.param);
        // The 2214.75 is the mean comb length less 2, and the added 0.007 is the half-depth term
        // from the comment above. For a parameter of 0.3, g is about 0.6115 and one pass takes
        // about 1370.8 samples, or 0.0311 s.
        const double passSeconds = (2214.75 * (g + 0.007) + 1.0) / rate;
        // 60 dB over a loss of -20 log10(g) dB per pass. For 0.3 this gives 3 × 0.0311 / 0.2136,
        // about 0.44 s.
        const double expected = -3.0 * passSeconds / std::log10 (g);

        const double measured = decayTime (*engine, rate, c.seconds);
        EXPECT_NEAR (measured, expected, 0.1 * expected) << "reverbSize " << c.param;
        // Each case must also ring at least half again as long as the case before it, so the tail
        // grows with the parameter.
        EXPECT_GT (measured, previous * 1.5) << "reverbSize " << c.param;
        previous = measured;
    }
}

TEST_F (ReverbTest, InitialSizeFollowsTheParameter)
{
    // Built and run without a later parameter push: the size must come from "reverbSize"
    // at once, and stay right when a preset sets the same value again (no change, no call).
    set (ParamIds::reverbDryWet, 1.0f);
    set (ParamIds::reverbSize, 0.3f);
    std::srand (1);
    // Built after the parameter is set, so the size must come from construction alone.
    ReverbEngine builtAfter (registry);
    builtAfter.setSampleRate (44100.0f);
    EXPECT_FLOAT_EQ (builtAfter.getSize(), sizeFor (0.3f));
    // Setting the same value again must leave the size as it was.
    set (ParamIds::reverbSize, 0.3f);
    EXPECT_FLOAT_EQ (builtAfter.getSize(), sizeFor (0.3f));

    set (ParamIds::reverbSize, 0.8f);
    std::srand (1);
    // Built at 0.8 and then moved to 0.3, so the listener alone must carry the change.
    ReverbEngine builtBefore (registry);
    builtBefore.setSampleRate (44100.0f);
    set (ParamIds::reverbSize, 0.3f);
    EXPECT_FLOAT_EQ (builtBefore.getSize(), sizeFor (0.3f));

    // Both run the same short room, far from the middle size a fixed start would give.
    const double t1 = decayTime (builtAfter, 44100.0f, 3.0);
    const double t2 = decayTime (builtBefore, 44100.0f, 3.0);
    EXPECT_NEAR (t1, t2, 0.05 * t2);
    // Both must match the short 0.3 room (about 0.44 s by the formula above), not a default size.
    EXPECT_LT (t1, 0.6);
}

TEST_F (ReverbTest, FullScaleNoiseForAMinuteStaysBounded)
{
    set (ParamIds::reverbDryWet, 1.0f);
    set (ParamIds::reverbSize, 1.0f);
    set (ParamIds::reverbLow, 1.0f);
    set (ParamIds::reverbHigh, 0.0f);
    constexpr int rate = 44100;
    auto engine = makeEngine ((float) rate);

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<double> segmentRms;
    double peak = 0.0;
    bool finite = true;
    for (int segment = 0; segment < 12; ++segment) // 12 x 5 s
    {
        double sum = 0.0;
        for (int i = 0; i < 5 * rate; ++i)
        {
            float l = dist (rng), r = dist (rng);
            engine->process (l, r);
            finite = finite && std::isfinite (l) && std::isfinite (r);
            peak = std::max ({ peak, (double) std::fabs (l), (double) std::fabs (r) });
            sum += (double) l * l + (double) r * r;
        }
        // Each segment holds 5 s of two channels, so the mean square divides by 10 × rate samples.
        segmentRms.push_back (std::sqrt (sum / (10.0 * rate)));
    }

    ASSERT_TRUE (finite);
    EXPECT_LT (peak, 10.0);
    // After the build-up the level holds steady: no slow runaway.
    for (size_t s = 2; s < segmentRms.size(); ++s)
        EXPECT_NEAR (segmentRms[s], segmentRms[1], 0.1 * segmentRms[1]) << "segment " << s;
}

TEST_F (ReverbTest, MonoInputGivesAStereoTail)
{
    set (ParamIds::reverbDryWet, 1.0f);
    auto engine = makeEngine (44100.0f);
    runSilence (*engine, 44100);

    const size_t n = 88200;
    std::vector<float> in (n, 0.0f), outL, outR;
    in[0] = 1.0f;
    run (*engine, in, in, outL, outR);

    const double eL = measure::rms (outL), eR = measure::rms (outR);
    ASSERT_GT (eL, 1e-4);
    // The levels of the two channels must be within 3 dB of each other.
    EXPECT_NEAR (measure::toDb (eL / eR), 0.0, 3.0);
    double cross = 0.0;
    for (size_t i = 0; i < n; ++i)
        cross += (double) outL[i] * outR[i];
    // Divides the summed products by n and by both levels, giving a normalised correlation; below
    // 0.5 means the two channels differ even though the input is the same in both.
    const double correlation = cross / ((double) n * eL * eR);
    EXPECT_LT (std::fabs (correlation), 0.5);
}

TEST_F (ReverbTest, SwitchingOnClearsTheCombs)
{
    set (ParamIds::reverbDryWet, 1.0f);
    set (ParamIds::reverbSize, 1.0f);
    set (ParamIds::reverbOn, 1.0f);

    // Fill the network with a long tail and let the input filters settle with silence, then
    // switch it off and on again.
    auto engine = makeEngine (44100.0f, 3);
    const auto in = measure::noise (44100, 1.0f, 11);
    const std::vector<float> silence (22050, 0.0f);
    std::vector<float> outL, outR;
    run (*engine, in, in, outL, outR);
    // Two hundred milliseconds of silence settles the input filters, so any output left after the
    // switch can only come from the network.
    runSilence (*engine, 8820);

    set (ParamIds::reverbOn, 0.0f);
    EXPECT_FALSE (engine->isOn());
    set (ParamIds::reverbOn, 1.0f);
    EXPECT_TRUE (engine->isOn());

    run (*engine, silence, silence, outL, outR);
    // After the switch, the combs must be empty enough that silence in gives silence out, below
    // 1e-9.
    EXPECT_LT (std::max (measure::maxAbs (outL), measure::maxAbs (outR)), 1e-9);

    // Without the switch the same network still rings loudly at that point.
    auto reference = makeEngine (44100.0f, 3);
    run (*reference, in, in, outL, outR);
    runSilence (*reference, 8820);
    run (*reference, silence, silence, outL, outR);
    EXPECT_GT (measure::rms (outL), 1e-2);
}

TEST_F (ReverbTest, DryWetZeroLeavesTheSignalUntouched)
{
    set (ParamIds::reverbDryWet, 0.0f);
    auto engine = makeEngine (44100.0f);
    const auto inL = measure::noise (4096, 1.0f, 1), inR = measure::noise (4096, 1.0f, 2);
    std::vector<float> outL, outR;
    run (*engine, inL, inR, outL, outR);
    // Exact equality: at zero mix, the engine must not touch even the rounding of the samples.
    EXPECT_EQ (outL, inL);
    EXPECT_EQ (outR, inR);
}

TEST_F (ReverbTest, MonoLayoutPassesTheSameSampleAsLeftAndRight)
{
    // In a mono layout the caller hands the same float as both channels; the dry part must
    // be taken once, as for two equal channels, not from the already mixed left.
    set (ParamIds::reverbDryWet, 0.7f);
    auto mono = makeEngine (44100.0f, 4);
    auto stereo = makeEngine (44100.0f, 4);
    const auto in = measure::noise (6000, 1.0f, 5);
    for (size_t i = 0; i < in.size(); ++i)
    {
        float m = in[i];
        // Both references point at one float, so writing the left output changes the value the
        // right channel then reads.
        mono->process (m, m);
        float l = in[i], r = in[i];
        stereo->process (l, r);
        // The mono result must match the right output of an engine fed two separate equal samples.
        ASSERT_EQ (m, r) << "sample " << i;
    }
}

TEST_F (ReverbTest, DecayTimeHoldsAcrossSampleRates)
{
    set (ParamIds::reverbDryWet, 1.0f);
    set (ParamIds::reverbSize, 0.8f);
    // Keep the input well below every rate's Nyquist frequency: there the linear
    // interpolation of the comb reads damps the high end a little faster at low rates.
    set (ParamIds::reverbLow, 0.3f);

    const float rates[] = { 44100.0f, 48000.0f, 96000.0f, 192000.0f };
    double reference = 0.0;
    for (float rate : rates)
    {
        auto engine = makeEngine (rate);
        const auto& core = engine->getCore();
        // The combs keep their length in milliseconds.
        EXPECT_NEAR (core.getCombLength (0, 0) / rate, 0.04463, 0.0005) << rate;
        // The pre-delay holds at least one second at each rate.
        EXPECT_GE (core.getPreDelayLength(), (int) rate);

        const double t = decayTime (*engine, rate, 8.0);
        // The first rate, 44.1 kHz, sets the reference time that the other rates must match within
        // 10 percent.
        if (reference == 0.0)
            reference = t;
        EXPECT_NEAR (t, reference, 0.1 * reference) << "rate " << rate;
    }
}

TEST_F (ReverbTest, InvalidRateKeepsTheNetwork)
{
    set (ParamIds::reverbDryWet, 1.0f);
    const float badRates[] = { 0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN() };
    for (float bad : badRates)
    {
        // The twin gets the same seed and input, so any change the bad rate made would show up as
        // a difference.
        auto engine = makeEngine (48000.0f, 5);
        auto twin = makeEngine (48000.0f, 5);
        const auto in = measure::noise (20000, 1.0f, 3);
        std::vector<float> outL, outR, twinL, twinR;
        run (*engine, in, in, outL, outR);
        run (*twin, in, in, twinL, twinR);

        engine->setSampleRate (bad);
        engine->pushAllParameters();
        // A zero, negative or NaN rate is ignored: the rate and the line lengths stay as they
        // were.
        EXPECT_EQ (engine->getCore().getSampleRate(), 48000.0f);
        EXPECT_EQ (engine->getCore().getCombLength (0, 0), twin->getCore().getCombLength (0, 0));

        run (*engine, in, in, outL, outR);
        run (*twin, in, in, twinL, twinR);
        EXPECT_EQ (outL, twinL) << "rate " << bad;
        EXPECT_EQ (outR, twinR) << "rate " << bad;
    }
}

TEST_F (ReverbTest, RateChangesAndProcessingNeverAllocate)
{
    set (ParamIds::reverbDryWet, 1.0f);
    auto engine = makeEngine (44100.0f);
    // The list includes extreme rates, 1 Hz and 0 Hz; none of them may allocate, and processing at
    // each must stay finite.
    const float rates[] = { 96000.0f, 22050.0f, 192000.0f, 384000.0f, 8000.0f, 1.0f, 0.0f, 44100.0f };

    ScopedHeapCount heap;
    bool finite = true;
    for (float rate : rates)
    {
        engine->setSampleRate (rate);
        engine->pushAllParameters();
        for (int i = 0; i < 2000; ++i)
        {
            // Impulses every 100 samples on the left channel only keep the network excited after
            // each rate change.
            float l = (i % 100) == 0 ? 1.0f : 0.0f, r = 0.0f;
            engine->process (l, r);
            finite = finite && std::isfinite (l) && std::isfinite (r);
        }
    }
    EXPECT_EQ (heap.allocations(), 0);
    EXPECT_TRUE (finite);
}

TEST_F (ReverbTest, ListenersOnOtherThreadsDuringRateChanges)
{
    set (ParamIds::reverbDryWet, 1.0f);
    auto engine = makeEngine (44100.0f);
    std::atomic<bool> stop { false };

    // Writes random values to every reverb parameter in a tight loop, while the main thread
    // changes the rate and processes audio.
    std::thread automation ([&]
    {
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (0.0f, 1.0f);
        const juce::String ids[] = { ParamIds::reverbOn, ParamIds::reverbDryWet, ParamIds::reverbSize,
                                     ParamIds::reverbDelay, ParamIds::reverbLow, ParamIds::reverbHigh };
        while (! stop.load())
            for (const auto& id : ids)
                registry.getParameter (id)->setValueNotifyingHost (dist (rng));
    });

    const float rates[] = { 44100.0f, 96000.0f, 22050.0f, 192000.0f, 48000.0f };
    const auto in = measure::noise (256, 1.0f, 9);
    bool finite = true;
    for (int block = 0; block < 200; ++block)
    {
        // Cycles through five rates, one per block of 256 samples.
        engine->setSampleRate (rates[block % 5]);
        engine->pushAllParameters();
        for (float x : in)
        {
            float l = x, r = -x;
            engine->process (l, r);
            finite = finite && std::isfinite (l) && std::isfinite (r);
        }
    }
    stop.store (true);
    automation.join();
    // The test only checks that the output stays finite while the threads race; it does not check
    // the values.
    EXPECT_TRUE (finite);
}

//==============================================================================
TEST (ReverbModulatorTest, GeneratorWrapsInUnsignedArithmetic)
{
    // A seed above 2^31: the product overflows a signed 32-bit integer on the first draw.
    const uint32_t seed = 0x9E3779B9u;
    ReverbModulator modulator;
    modulator.setSeed (seed);
    modulator.setDepth (1.0f);
    modulator.setSmoothing (0.0f);

    // Multiplies by 16807 and keeps the low 32 bits, the same as unsigned 32-bit wrap-around.
    auto next = [] (uint64_t s) { return (s * 16807u) & 0xffffffffu; };
    // Keeps the low 31 bits and scales them to the range [0, 1).
    auto unit = [] (uint64_t s) { return (float) (s & 0x7fffffffu) * 4.656612873e-10f; };
    const uint64_t s1 = next (seed), s2 = next (s1);
    // The first draw sets the leg length, between 22188 and 22188 + 22768 samples; one step is the
    // reciprocal of that length.
    const float step = 1.0f / (float) (22188 + (int) (unit (s1) * 22768.0f));

    // With no smoothing, the first tick must already stand one step past the value of the second
    // draw.
    EXPECT_FLOAT_EQ (modulator.tick(), unit (s2) + step);
    // The stored state must be the second draw, truncated to 32 bits.
    EXPECT_EQ (modulator.getSeed(), (uint32_t) s2);
}

TEST (ReverbModulatorTest, WalkGlidesBetweenZeroAndOneWithBoundedLegs)
{
    const uint32_t seeds[] = { 1u, 12345u, 0x7fffffffu, 0xfffffffFu };
    for (uint32_t seed : seeds)
    {
        ReverbModulator modulator;
        modulator.setSeed (seed);
        modulator.setSmoothing (5000.0f);
        // The depth is tiny, so the output follows the walk position closely.
        modulator.setDepth (0.000001f);

        float lowest = 1.0f, highest = 0.0f;
        bool rising = true;
        long lastTurn = 0;
        int turns = 0;
        for (long i = 1; i <= 600000; ++i)
        {
            const float before = modulator.getPosition();
            const float out = modulator.tick();
            lowest = std::min (lowest, out);
            highest = std::max (highest, out);
            // A change in the direction of the position marks a turn, and the number of ticks
            // since the last turn is the length of a leg.
            const bool nowRising = modulator.getPosition() > before;
            if (nowRising != rising)
            {
                const long leg = i - lastTurn;
                // The first leg is skipped, because the starting direction is only assumed.
                if (turns > 0)
                {
                    EXPECT_GE (leg, 22187) << "seed " << seed;
                    // The bounds match the range of leg lengths, 22188 to 44956 samples, with one
                    // sample of slack at each end.
                    EXPECT_LE (leg, 44957) << "seed " << seed;
                }
                lastTurn = i;
                rising = nowRising;
                ++turns;
            }
        }
        // 600000 ticks at up to about 44957 per leg give at least 13 legs, so 12 turns must
        // appear.
        EXPECT_GE (turns, 12) << "seed " << seed;
        EXPECT_GT (lowest, -0.001f);
        EXPECT_LT (highest, 1.001f);
        // The walk must cover nearly the whole range from 0 to 1, while staying inside it within
        // 0.001.
        EXPECT_GT (highest - lowest, 0.9f);
    }
}
