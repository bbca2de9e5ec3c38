#include <gtest/gtest.h>

#include "DelayEngine.h"
#include "HeapCounter.h"
#include "ParamRegistry.h"
#include "Signal.h"
#include "TestProcessor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
// One delay engine on its own parameter set, driven as the processor drives it: the sample
// rate handed over once, `process` called only while "delayOn" is set.
struct DelayRig
{
    explicit DelayRig (float rate = 44100.0f) { delay->setSampleRate (rate); }

    void set (const juce::String& id, float normalised)
    {
        registry.getParameter (id)->setValueNotifyingHost (normalised);
    }

    void process (float& left, float& right)
    {
        if (delay->isOn())
            delay->process (left, right);
    }

    void run (std::vector<float>& left, std::vector<float>& right)
    {
        for (size_t i = 0; i < left.size(); ++i)
            process (left[i], right[i]);
    }

    // The first echo of an impulse, per channel, as a sample offset from the impulse (-1 when
    // none arrives within maxSamples). The delay time is first left to settle in silence.
    struct Echo
    {
        long left = -1, right = -1;
        float atImpulseLeft = 0.0f, atImpulseRight = 0.0f;
    };

    Echo firstEcho (float rate, long maxSamples)
    {
        Echo echo;
        const long settle = (long) (18.0 * 2000.0 * rate / 44100.0);
        for (long n = 0; n < settle; ++n)
        {
            float l = 0.0f, r = 0.0f;
            process (l, r);
            if (l != 0.0f || r != 0.0f)
                ADD_FAILURE() << "output before the impulse at sample " << n;
        }

        float l = 1.0f, r = 1.0f;
        process (l, r);
        echo.atImpulseLeft = l;
        echo.atImpulseRight = r;

        for (long n = 1; n <= maxSamples && (echo.left < 0 || echo.right < 0); ++n)
        {
            l = r = 0.0f;
            process (l, r);
            if (echo.left < 0 && std::abs (l) > 1.0e-3f)
                echo.left = n;
            if (echo.right < 0 && std::abs (r) > 1.0e-3f)
                echo.right = n;
        }
        return echo;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TestProcessor processor;
    ParamRegistry registry { processor };
    std::unique_ptr<DelayEngine> delay = std::make_unique<DelayEngine> (registry);
};

// The echo offset for a delay time f (fraction of the four-second buffer) at rate.
// The buffer has floor (rate x 4 + 1) samples; the read offset is (size - 1) x f.
long echoOffset (double f, double rate) { return (long) std::floor (std::floor (rate * 4.0) * f); }

// How far a measured echo may lie from echoOffset. The smoothed time settles a little short of
// its target: the one-pole step in single precision stops moving once the remaining distance,
// divided by the smoother length (2000 samples at 44.1 kHz, scaled with the rate), is below
// half a unit in the last place, i.e. at a relative distance of up to length x 2^-24 (1.2e-4
// at 44.1 kHz).
double echoTolerance (long offset, double rate = 44100.0)
{
    return 1.0 + 1.25 * 2000.0 * rate / 44100.0 * std::ldexp (1.0, -24) * (double) offset;
}

double freeTime (double x) { return (std::pow (20.0, x) - 1.0) / 19.0 * 0.99 + 0.01; }
} // namespace

// The delay time of each channel, seen as the position of the first echo of an impulse.
TEST (Delay, FirstEchoArrivesAfterTheDelayTime)
{
    struct Case
    {
        const char* name;
        float time;
        bool sync, twiceLeft, twiceRight;
        float tempo;
        double left, right;   // expected fraction of the buffer
    };
    const Case cases[] = {
        { "free 0: 40 ms", 0.0f, false, false, false, 120.0f, 0.01, 0.01 },
        { "free 1: 4 s", 1.0f, false, false, false, 120.0f, 1.0, 1.0 },
        { "free 0.5", 0.5f, false, false, false, 120.0f, freeTime (0.5), freeTime (0.5) },
        { "free 0.5, right halved", 0.5f, false, false, true, 120.0f, freeTime (0.5), freeTime (0.5) / 2 },
        { "free 0 halved stays at the shortest time", 0.0f, false, true, true, 120.0f, 0.01, 0.01 },
        { "1/4 at 120", 0.2f, true, false, false, 120.0f, 0.125, 0.125 },
        { "1/4 at 120, left halved", 0.2f, true, true, false, 120.0f, 0.0625, 0.125 },
        { "1/8T at 120, both halved", 1.5f / 17.0f, true, true, true, 120.0f, 4.9999995 / 120 / 2, 4.9999995 / 120 / 2 },
        { "1/1 at 120", 9.5f / 17.0f, true, false, false, 120.0f, 0.5, 0.5 },
        { "1/4 at 60", 0.2f, true, false, false, 60.0f, 0.25, 0.25 },
        { "8/1. at 120 is longer than the buffer", 16.5f / 17.0f, true, false, false, 120.0f, 1.0, 1.0 },
        { "1/8 at 900 is shorter than the shortest time", 0.0f, true, false, false, 900.0f, 0.01, 0.01 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayRig rig;
        rig.delay->hostTempoChanged (c.tempo);
        rig.set (ParamIds::delayDryWet, 1.0f);
        rig.set (ParamIds::delaySync, c.sync ? 1.0f : 0.0f);
        rig.set (ParamIds::delayTwiceLeft, c.twiceLeft ? 1.0f : 0.0f);
        rig.set (ParamIds::delayTwiceRight, c.twiceRight ? 1.0f : 0.0f);
        rig.set (ParamIds::delayTime, c.time);
        rig.set (ParamIds::delayOn, 1.0f);

        const auto echo = rig.firstEcho (44100.0f, 176410);
        // Wet 1: the impulse itself is not in the output, only its echo.
        EXPECT_EQ (echo.atImpulseLeft, 0.0f);
        EXPECT_EQ (echo.atImpulseRight, 0.0f);
        const long left = echoOffset (c.left, 44100.0), right = echoOffset (c.right, 44100.0);
        EXPECT_NEAR (echo.left, left, echoTolerance (left));
        EXPECT_NEAR (echo.right, right, echoTolerance (right));
    }
}

// A host tempo is stored whatever it is, but only one strictly between 1 and 1000 moves a
// synced delay time.
TEST (Delay, TempoOutsideTheAcceptedRangeLeavesTheTimeAlone)
{
    struct Case
    {
        const char* name;
        std::vector<float> tempos;
        double fraction;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "120, then 1000", { 120.0f, 1000.0f }, 0.125 },
        { "120, then 1", { 120.0f, 1.0f }, 0.125 },
        { "120, then 0", { 120.0f, 0.0f }, 0.125 },
        { "120, then -90", { 120.0f, -90.0f }, 0.125 },
        { "120, then NaN", { 120.0f, nan }, 0.125 },
        { "120, then 5000", { 120.0f, 5000.0f }, 0.125 },
        { "120, then 60", { 120.0f, 60.0f }, 0.25 },
        { "120, then 999", { 120.0f, 999.0f }, 15.0 / 999.0 },
        { "60, then 1000, then 60 again", { 60.0f, 1000.0f, 60.0f }, 0.25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayRig rig;
        rig.set (ParamIds::delayDryWet, 1.0f);
        rig.set (ParamIds::delaySync, 1.0f);
        rig.set (ParamIds::delayTime, 0.2f);   // 1/4
        rig.set (ParamIds::delayOn, 1.0f);
        for (float tempo : c.tempos)
            rig.delay->hostTempoChanged (tempo);

        const float last = c.tempos.back();
        if (std::isnan (last))
            EXPECT_TRUE (std::isnan (rig.delay->getTempo()));
        else
            EXPECT_EQ (rig.delay->getTempo(), last);

        const auto echo = rig.firstEcho (44100.0f, 50000);
        const long expected = echoOffset (c.fraction, 44100.0);
        EXPECT_NEAR (echo.left, expected, echoTolerance (expected));
        EXPECT_NEAR (echo.right, expected, echoTolerance (expected));
    }
}

// The buffer holds four seconds at every supported rate; a rate of 0 or below (or not a
// number) keeps the lines and settings of the previous rate.
TEST (Delay, HoldsFourSecondsAtEveryRateAndKeepsItsLinesForRatesOfZeroOrBelow)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float rate;
        float invalidAfter;   // handed over after the rate when not 1
        double expectedRate;
    };
    const Case cases[] = {
        { 44100.0f, 1.0f, 44100.0 }, { 48000.0f, 1.0f, 48000.0 },  { 96000.0f, 1.0f, 96000.0 },
        { 192000.0f, 1.0f, 192000.0 }, { 48000.0f, 0.0f, 48000.0 }, { 96000.0f, -44100.0f, 96000.0 },
        { 48000.0f, nan, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", then " << c.invalidAfter);
        DelayRig rig (c.rate);
        rig.set (ParamIds::delayDryWet, 1.0f);
        rig.set (ParamIds::delayTime, 1.0f);
        rig.set (ParamIds::delayOn, 1.0f);
        if (c.invalidAfter != 1.0f)
            rig.delay->setSampleRate (c.invalidAfter);

        const long expected = echoOffset (1.0, c.expectedRate);
        const auto echo = rig.firstEcho ((float) c.expectedRate, expected + 10);
        EXPECT_NEAR (echo.left, expected, echoTolerance (expected, c.expectedRate));
        EXPECT_NEAR (echo.right, expected, echoTolerance (expected, c.expectedRate));
    }
}

// Feedback up to its maximum (a loop gain of 2) stays bounded by the soft clipper: the wet
// output never reaches five times the clipper's limit of 1.
TEST (Delay, FeedbackUpToTheMaximumStaysBounded)
{
    for (float knob : { 0.5f, 0.75f, 1.0f })
    {
        SCOPED_TRACE (testing::Message() << "feedback knob " << knob);
        DelayRig rig;
        rig.set (ParamIds::delayDryWet, 1.0f);
        rig.set (ParamIds::delayTime, 0.0f);
        rig.set (ParamIds::delayHighCut, 0.0f);
        rig.set (ParamIds::delayLowCut, 1.0f);
        rig.set (ParamIds::delayFeedback, knob);
        rig.set (ParamIds::delayOn, 1.0f);

        auto left = measure::noise (44100 * 5, 4.0f, 1);
        auto right = measure::noise (44100 * 5, 4.0f, 2);
        std::fill (left.begin() + 22050, left.end(), 0.0f);
        std::fill (right.begin() + 22050, right.end(), 0.0f);
        rig.run (left, right);

        EXPECT_TRUE (measure::allFinite (left));
        EXPECT_TRUE (measure::allFinite (right));
        EXPECT_LT (measure::maxAbs (left), 5.0);
        EXPECT_LT (measure::maxAbs (right), 5.0);
        // The loop still sounds 4.5 s after the input stopped: the feedback really is at unity or above.
        const std::vector<float> tail (left.end() - 4410, left.end());
        EXPECT_GT (measure::rms (tail), 1.0e-3);
    }
}

// Dry/wet 0 passes the signal bit for bit, whatever the delay holds and however it is set.
TEST (Delay, WetZeroIsBitExactDry)
{
    DelayRig rig;
    rig.set (ParamIds::delayDryWet, 1.0f);
    rig.set (ParamIds::delayFeedback, 1.0f);
    rig.set (ParamIds::delayTime, 0.1f);
    rig.set (ParamIds::delayOn, 1.0f);
    auto left = measure::noise (44100, 1.0f, 3), right = measure::noise (44100, 1.0f, 4);
    rig.run (left, right);   // fills the buffers

    rig.set (ParamIds::delayDryWet, 0.0f);
    const auto dryLeft = measure::noise (44100, 4.0f, 5), dryRight = measure::noise (44100, 4.0f, 6);
    left = dryLeft;
    right = dryRight;
    rig.run (left, right);
    EXPECT_EQ (0, std::memcmp (left.data(), dryLeft.data(), left.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (right.data(), dryRight.data(), right.size() * sizeof (float)));
}

// Switching the delay off and on again empties both buffers before the next sample: silence
// in gives silence out until the first new write comes round, while the same engine left on
// keeps sounding.
TEST (Delay, SwitchingOffAndOnEmptiesTheBuffers)
{
    for (bool toggle : { false, true })
    {
        SCOPED_TRACE (toggle ? "switched off and on" : "left on");
        DelayRig rig;
        rig.set (ParamIds::delayDryWet, 1.0f);
        rig.set (ParamIds::delayFeedback, 0.5f);
        rig.set (ParamIds::delayTime, 0.5f);
        rig.set (ParamIds::delayOn, 1.0f);
        auto left = measure::noise (44100 * 2, 1.0f, 7), right = measure::noise (44100 * 2, 1.0f, 8);
        rig.run (left, right);

        if (toggle)
        {
            rig.set (ParamIds::delayOn, 0.0f);
            EXPECT_FALSE (rig.delay->isOn());
            rig.set (ParamIds::delayOn, 1.0f);
        }

        const long offset = echoOffset (freeTime (0.5), 44100.0);
        const long k = offset - (long) echoTolerance (offset) - 1;
        std::vector<float> silentLeft ((size_t) k, 0.0f), silentRight ((size_t) k, 0.0f);
        rig.run (silentLeft, silentRight);
        if (toggle)
        {
            EXPECT_EQ (measure::maxAbs (silentLeft), 0.0);
            EXPECT_EQ (measure::maxAbs (silentRight), 0.0);
        }
        else
        {
            EXPECT_GT (measure::rms (silentLeft), 1.0e-2);
            EXPECT_GT (measure::rms (silentRight), 1.0e-2);
        }
    }
}

// The sample-rate hand-over and the per-sample path run on the audio thread, and so do the
// listeners of MIDI-learned controllers: none of them may allocate.
TEST (Delay, SampleRateChangesAndProcessingAllocateNothing)
{
    DelayRig rig;
    rig.set (ParamIds::delayDryWet, 1.0f);
    rig.set (ParamIds::delayOn, 1.0f);
    rig.set (ParamIds::delaySync, 1.0f);
    rig.set (ParamIds::delayFeedback, 0.7f);

    ScopedHeapCount heap;
    for (float rate : { 48000.0f, 192000.0f, 0.0f, 96000.0f, -1.0f, 44100.0f })
    {
        rig.delay->setSampleRate (rate);
        rig.delay->updateDelayTime (0.3f);
        rig.delay->hostTempoChanged (rate > 0 ? 140.0f : 90.0f);
        rig.delay->parameterChanged (ParamIds::delayFeedback, rate > 50000.0f ? 0.2f : 0.9f);
        rig.delay->parameterChanged (ParamIds::delayOn, 1.0f);
        float l = 0.5f, r = -0.5f;
        for (int i = 0; i < 64; ++i)
            rig.process (l, r);
    }
    EXPECT_EQ (heap.allocations(), 0);
}

// Parameter changes from another thread while the audio thread changes the sample rate and
// processes: the listeners only store values, so nothing they write can meet a line being
// reset (run under the address or thread sanitizer to see the difference).
TEST (Delay, ParameterChangesDuringSampleRateChangesAreSafe)
{
    DelayRig rig;
    rig.set (ParamIds::delayDryWet, 0.8f);
    rig.set (ParamIds::delayOn, 1.0f);

    std::atomic<bool> done { false };
    std::thread changer ([&] {
        const juce::String* ids[] = { &ParamIds::delayOn,        &ParamIds::delayTime,     &ParamIds::delaySync,
                                      &ParamIds::delayTwiceLeft, &ParamIds::delayLowCut,   &ParamIds::delayHighCut,
                                      &ParamIds::delayFeedback,  &ParamIds::delayDryWet,   &ParamIds::delayTwiceRight };
        std::mt19937 generator (9);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        for (unsigned i = 0; ! done.load(); ++i)
        {
            const auto& id = *ids[i % 9];
            rig.set (id, id == ParamIds::delayOn || id == ParamIds::delayDryWet ? 0.5f + 0.5f * value (generator)
                                                                                : value (generator));
        }
    });

    const float rates[] = { 44100.0f, 96000.0f, 0.0f, 48000.0f, 22050.0f };
    std::vector<float> left (256), right (256);
    bool finite = true;
    for (int block = 0; block < 200; ++block)
    {
        rig.delay->setSampleRate (rates[block % 5]);
        rig.delay->hostTempoChanged (block % 2 == 0 ? 120.0f : 133.0f);
        left = measure::noise (256, 1.0f, (unsigned) block);
        right = left;
        rig.run (left, right);
        finite = finite && measure::allFinite (left) && measure::allFinite (right);
    }
    done = true;
    changer.join();
    EXPECT_TRUE (finite);
}
