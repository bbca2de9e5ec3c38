#include <gtest/gtest.h>

#include "ChorusEngine.h"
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
// One chorus engine on its own parameter set, driven as the processor drives it.
struct ChorusRig
{
    explicit ChorusRig (float rate = 44100.0f) { chorus->setSampleRate (rate); }

    void set (const juce::String& id, float normalised)
    {
        registry.getParameter (id)->setValueNotifyingHost (normalised);
    }

    void run (std::vector<float>& left, std::vector<float>& right)
    {
        for (size_t i = 0; i < left.size(); ++i)
            chorus->process (left[i], right[i]);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TestProcessor processor;
    ParamRegistry registry { processor };
    std::unique_ptr<ChorusEngine> chorus = std::make_unique<ChorusEngine> (registry);
};

bool bitEqual (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

double rmsDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);
    return std::sqrt (sum / (double) a.size());
}
} // namespace

// With both choruses off (never on, or switched off and faded out) the signal passes bit for
// bit, and the lines do not run: switched on later, the engine sounds exactly like a fresh one
// switched on at that moment.
TEST (Chorus, BothOffIsBitExactAndRunsNoLine)
{
    struct Case
    {
        const char* name;
        bool onBefore;
    };
    for (const auto& c : { Case { "never on", false }, Case { "on, then off and faded out", true } })
    {
        SCOPED_TRACE (c.name);
        ChorusRig rig;
        rig.set (ParamIds::chorusDryWet, 1.0f);
        if (c.onBefore)
        {
            rig.set (ParamIds::chorusOne, 1.0f);
            rig.set (ParamIds::chorusTwo, 1.0f);
            auto l = measure::noise (4000, 1.0f, 1), r = measure::noise (4000, 1.0f, 2);
            rig.run (l, r);
            rig.set (ParamIds::chorusOne, 0.0f);
            rig.set (ParamIds::chorusTwo, 0.0f);
            auto fl = measure::noise (1100, 1.0f, 3), fr = measure::noise (1100, 1.0f, 4);
            rig.run (fl, fr);
        }

        const auto dryLeft = measure::noise (20000, 4.0f, 5), dryRight = measure::noise (20000, 4.0f, 6);
        auto left = dryLeft, right = dryRight;
        rig.run (left, right);
        EXPECT_TRUE (bitEqual (left, dryLeft));
        EXPECT_TRUE (bitEqual (right, dryRight));

        if (! c.onBefore)
        {
            ChorusRig fresh;
            fresh.set (ParamIds::chorusDryWet, 1.0f);
            for (auto* r : { &rig, &fresh })
                r->set (ParamIds::chorusOne, 1.0f);
            auto l1 = measure::noise (3000, 1.0f, 7), r1 = l1, l2 = l1, r2 = l1;
            rig.run (l1, r1);
            fresh.run (l2, r2);
            EXPECT_TRUE (bitEqual (l1, l2));
            EXPECT_TRUE (bitEqual (r1, r2));
        }
    }
}

// Switching chorus I on moves the output linearly from dry to the chorus mix over 1000
// samples, and switching it off moves it back over 1000 samples, after which it is dry again
// bit for bit. The chorus mix is rebuilt from the engine's parts to see where between dry and
// mix each output sample lies.
TEST (Chorus, SwitchingOnAndOffCrossfadesOver1000Samples)
{
    ChorusRig rig;
    rig.set (ParamIds::chorusDryWet, 1.0f);
    rig.set (ParamIds::chorusOne, 1.0f);

    ChorusLine lineLeft (44100.0f, true, 0.5f, 7.0f), lineRight (44100.0f, false, 0.5f, 7.0f);
    ChorusHighPass highPassLeft, highPassRight;
    Smoother wet (2000.0f, 44100.0f);

    const auto input = measure::noise (6000, 1.0f, 8);
    const int switchOff = 3000;
    double worst = 0.0;
    for (int n = 0; n < (int) input.size(); ++n)
    {
        if (n == switchOff)
            rig.set (ParamIds::chorusOne, 0.0f);

        const float x = input[(size_t) n];
        const float w = wet.step (1.0f);
        const float mixLeft = highPassLeft.process (lineLeft.process (x)) * 1.4f * w + x * (1.0f - w);
        const float mixRight = highPassRight.process (lineRight.process (x)) * 1.4f * w + x * (1.0f - w);

        float left = x, right = x;
        rig.chorus->process (left, right);

        // Position of the output between dry (0) and mix (1).
        const int since = n < switchOff ? n : n - switchOff;
        const double expected = n < switchOff ? std::min (1.0, since / 1000.0) : std::max (0.0, 1.0 - since / 1000.0);
        if (since >= 1002)
        {
            EXPECT_EQ (left, n < switchOff ? mixLeft : x) << "sample " << n;
            EXPECT_EQ (right, n < switchOff ? mixRight : x) << "sample " << n;
        }
        else if (std::abs (mixLeft - x) > 0.05f)
        {
            const double position = ((double) left - x) / ((double) mixLeft - x);
            worst = std::max (worst, std::abs (position - expected));
        }
    }
    EXPECT_LT (worst, 2.0e-3);
}

// The choruses run in series: with both on, the output is chorus II applied to what chorus I
// made of the input, bit for bit.
TEST (Chorus, ChorusTwoTakesChorusOnesOutput)
{
    ChorusRig both, first, second;
    for (auto* rig : { &both, &first, &second })
        rig->set (ParamIds::chorusDryWet, 0.7f);
    both.set (ParamIds::chorusOne, 1.0f);
    both.set (ParamIds::chorusTwo, 1.0f);
    first.set (ParamIds::chorusOne, 1.0f);
    second.set (ParamIds::chorusTwo, 1.0f);

    const auto inLeft = measure::noise (10000, 1.0f, 9), inRight = measure::noise (10000, 1.0f, 10);
    auto bothLeft = inLeft, bothRight = inRight;
    both.run (bothLeft, bothRight);

    auto chainLeft = inLeft, chainRight = inRight;
    first.run (chainLeft, chainRight);
    second.run (chainLeft, chainRight);

    EXPECT_TRUE (bitEqual (bothLeft, chainLeft));
    EXPECT_TRUE (bitEqual (bothRight, chainRight));

    // And the two choruses really differ from each other, so the comparison means something.
    auto secondOnlyLeft = inLeft, secondOnlyRight = inRight;
    ChorusRig secondAlone;
    secondAlone.set (ParamIds::chorusDryWet, 0.7f);
    secondAlone.set (ParamIds::chorusTwo, 1.0f);
    secondAlone.run (secondOnlyLeft, secondOnlyRight);
    EXPECT_GT (rmsDifference (bothLeft, secondOnlyLeft), 1.0e-2);
}

// Each line holds twice its 7 ms base delay: 2 x 308 = 616 samples at 44.1 kHz, and in
// proportion at the other rates. A rate of 0 or below (or not a number) changes nothing: the
// engine goes on exactly as if it had not been told.
TEST (Chorus, BufferSizesFollowTheRateAndRatesOfZeroOrBelowChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float rate;
        int size;
    };
    for (const auto& c : { Case { 44100.0f, 616 }, Case { 48000.0f, 672 }, Case { 96000.0f, 1344 },
                           Case { 192000.0f, 2688 }, Case { 22050.0f, 308 } })
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate);
        ChorusRig rig (c.rate), reference (c.rate);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (rig.chorus->getLine (i).getSize(), c.size) << "line " << i;

        for (auto* r : { &rig, &reference })
        {
            r->set (ParamIds::chorusDryWet, 0.8f);
            r->set (ParamIds::chorusOne, 1.0f);
            r->set (ParamIds::chorusTwo, 1.0f);
        }
        auto l1 = measure::noise (5000, 1.0f, 11), r1 = measure::noise (5000, 1.0f, 12), l2 = l1, r2 = r1;
        rig.run (l1, r1);
        reference.run (l2, r2);

        for (float bad : { 0.0f, -48000.0f, nan })
            rig.chorus->setSampleRate (bad);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (rig.chorus->getLine (i).getSize(), c.size) << "line " << i;

        l1 = measure::noise (5000, 1.0f, 13), r1 = measure::noise (5000, 1.0f, 14), l2 = l1, r2 = r1;
        rig.run (l1, r1);
        reference.run (l2, r2);
        EXPECT_TRUE (measure::allFinite (l1) && measure::allFinite (r1));
        EXPECT_TRUE (bitEqual (l1, l2));
        EXPECT_TRUE (bitEqual (r1, r2));
    }
}

// A new rate starts the chorus over: the lines begin empty and the dry/wet amount rises again
// from 0, so right after the change the output is nearly dry even with dry/wet at 1 (where
// before it was the chorus alone).
TEST (Chorus, ANewRateRestartsTheLinesAndTheDryWetSmoothing)
{
    ChorusRig rig;
    rig.set (ParamIds::chorusDryWet, 1.0f);
    rig.set (ParamIds::chorusOne, 1.0f);
    auto left = measure::noise (44100, 1.0f, 16), right = measure::noise (44100, 1.0f, 17);
    const auto dry = left;
    rig.run (left, right);
    EXPECT_GT (rmsDifference (std::vector<float> (left.end() - 100, left.end()),
                              std::vector<float> (dry.end() - 100, dry.end())), 0.3);

    rig.chorus->setSampleRate (48000.0f);
    left = measure::noise (20, 1.0f, 18), right = measure::noise (20, 1.0f, 19);
    const auto dryLeft = left;
    rig.run (left, right);
    for (size_t i = 0; i < left.size(); ++i)
        EXPECT_NEAR (left[i], dryLeft[i], 0.02 * std::abs (dryLeft[i]) + 1.0e-6) << "sample " << i;
}

// The sample-rate hand-over, the per-sample path and the listeners (which MIDI-learned
// controllers call on the audio thread) allocate nothing.
TEST (Chorus, SampleRateChangesAndProcessingAllocateNothing)
{
    ChorusRig rig;
    rig.set (ParamIds::chorusDryWet, 0.6f);

    ScopedHeapCount heap;
    bool on = true;
    for (float rate : { 48000.0f, 192000.0f, 0.0f, 96000.0f, -1.0f, 44100.0f })
    {
        rig.chorus->setSampleRate (rate);
        rig.chorus->parameterChanged (ParamIds::chorusOne, on ? 1.0f : 0.0f);
        rig.chorus->parameterChanged (ParamIds::chorusTwo, 1.0f);
        rig.chorus->parameterChanged (ParamIds::chorusDryWet, on ? 0.3f : 0.9f);
        on = ! on;
        float l = 0.5f, r = -0.5f;
        for (int i = 0; i < 64; ++i)
            rig.chorus->process (l, r);
    }
    EXPECT_EQ (heap.allocations(), 0);
}

// Switches and dry/wet changes from another thread while the audio thread changes the sample
// rate and processes: the listeners only store values that the audio thread picks up (run
// under the thread sanitizer to see that nothing is shared unsynchronised).
TEST (Chorus, ParameterChangesDuringSampleRateChangesAreSafe)
{
    ChorusRig rig;
    std::atomic<bool> done { false };
    std::thread changer ([&] {
        const juce::String* ids[] = { &ParamIds::chorusOne, &ParamIds::chorusTwo, &ParamIds::chorusDryWet };
        std::mt19937 generator (15);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        for (unsigned i = 0; ! done.load(); ++i)
            rig.set (*ids[i % 3], value (generator));
    });

    const float rates[] = { 44100.0f, 96000.0f, 0.0f, 48000.0f, 192000.0f };
    std::vector<float> left (256), right (256);
    bool finite = true;
    for (int block = 0; block < 400; ++block)
    {
        rig.chorus->setSampleRate (rates[block % 5]);
        left = measure::noise (256, 1.0f, (unsigned) block);
        right = left;
        rig.run (left, right);
        finite = finite && measure::allFinite (left) && measure::allFinite (right);
    }
    done = true;
    changer.join();
    EXPECT_TRUE (finite);
}
