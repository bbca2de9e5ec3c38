// Envelopes, LFOs, glide, smoothing and crossfade, measured on the signals they produce.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Adsr.h"
#include "Crossfader.h"
#include "Lfo.h"
#include "NoteTables.h"
#include "ParamListener.h"
#include "Portamento.h"
#include "Signal.h"
#include "Smoother.h"

namespace
{
// Double-precision two pi, so the reference sine in idealWave adds almost no rounding of its own
// to the error being measured.
constexpr double twoPi = 6.283185307179586;

// Knob positions for one envelope. The tests use brace lists in member order, so a four-value list
// leaves all three shapes at 0.
struct EnvelopeSettings
{
    float attack = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f;   // knob values 0..1
    float shapeAttack = 0.0f, shapeDecay = 0.0f, shapeRelease = 0.0f;
};

/** An envelope driven the way a voice drives it: rates converted for the sample rate. */
struct EnvelopeRig
{
    Adsr adsr;
    // Per-sample rates and the sustain level as handed to Adsr::tick, computed once in the
    // constructor and reused on every tick.
    float a, d, s, r;
    EnvelopeSettings settings;

    // Converts each time knob with ParamListener::envelopeRate at this rig's sample rate, the same
    // conversion a voice uses. The duration tests rely on it to keep stage lengths in seconds
    // equal across rates.
    EnvelopeRig (const EnvelopeSettings& e, float rate) : settings (e)
    {
        adsr.setSampleRate (rate);
        a = ParamListener::envelopeRate (e.attack, rate);
        d = ParamListener::envelopeRate (e.decay, rate);
        // Sustain level is the knob squared: 0.6 gives 0.36 and 0.5 gives 0.25.
        s = e.sustain * e.sustain;
        r = ParamListener::envelopeRate (e.release, rate);
    }

    // Passes the stored rates and shapes on every call. The rig never picks a stage itself, so
    // tests set adsr.stage to start attack or release.
    float tick() { return adsr.tick (a, d, s, r, settings.shapeAttack, settings.shapeDecay, settings.shapeRelease); }

    /** Ticks until the stage differs from `from`; returns the number of ticks (the last one
        included), or -1 after maxTicks. Values seen go to out when given. */
    long runStage (int from, long maxTicks, std::vector<float>* out = nullptr)
    {
        // Counts from 1, so the returned number includes the tick on which the stage changed. That
        // tick's value is pushed before the check, so out ends with the output of the tick that
        // left the stage.
        for (long n = 1; n <= maxTicks; ++n)
        {
            const float v = tick();
            if (out != nullptr)
                out->push_back (v);
            if (adsr.stage != from)
                return n;
        }
        // -1 reports a stage that never ended. Callers assert a positive result, so a stuck stage
        // fails instead of being read as a duration.
        return -1;
    }
};

// Rates shared by several tests. Index 0, 44100 Hz, is the reference the duration test compares
// the other two against.
const float sampleRates[] = { 44100.0f, 48000.0f, 96000.0f };

} // namespace

// --- Adsr -----------------------------------------------------------------------------------

TEST (Adsr, FastestAttackReachesFullLevelInTheThirteenthSample)
{
    Adsr adsr;
    adsr.setSampleRate (44100.0f);
    adsr.stage = adsrAttack;
    adsr.value = 0.0f;

    // Starts at the distance from value 0 to the 1.01 goal. The expected ratio 0.698 is 1 minus
    // the attack rate 0.302 passed below.
    float previousDistance = 1.01f;
    for (int n = 1; n <= 12; ++n)
    {
        // Decay 0 and sustain 0.5 play no part while the stage stays attack, which the next
        // assertion checks on every sample.
        const float v = adsr.tick (0.302f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_EQ (adsr.stage, adsrAttack) << "sample " << n;
        // The remaining distance to 1.01 shrinks by about 0.698 per sample.
        const float distance = 1.01f - v;
        EXPECT_NEAR (distance / previousDistance, 0.698f, 1e-3f) << "sample " << n;
        previousDistance = distance;
    }
    // On the thirteenth tick the test expects exactly full level, not the 1.01 goal, and the
    // switch to decay on that same tick.
    EXPECT_FLOAT_EQ (adsr.tick (0.302f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_EQ (adsr.stage, adsrDecay);
}

TEST (Adsr, StageDurationsInSecondsDoNotDependOnTheSampleRate)
{
    // knob values of the stage under test; the shapes run through 0, 0.5 and 1
    const EnvelopeSettings cases[] = {
        { 0.5f, 0.5f, 0.6f, 0.5f, 0.0f, 0.0f, 0.0f },
        { 0.7f, 0.4f, 0.3f, 0.6f, 0.5f, 0.5f, 0.5f },
        { 0.3f, 0.6f, 0.0f, 0.4f, 1.0f, 1.0f, 1.0f },
        { 1.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f },   // rate 0: only the minimum speed
    };

    for (const auto& e : cases)
    {
        // seconds[k][stage] holds each stage's length at sampleRates[k], in seconds.
        double seconds[3][3] {};   // [rate][attack, decay, release]
        for (int k = 0; k < 3; ++k)
        {
            const float rate = sampleRates[k];
            EnvelopeRig rig (e, rate);
            // The attack and decay runs chain, because runStage stops on the first tick outside
            // the stage it was given.
            rig.adsr.stage = adsrAttack;
            const long attack = rig.runStage (adsrAttack, 100000000);
            const long decay = rig.runStage (adsrDecay, 100000000);
            ASSERT_GT (attack, 0);
            ASSERT_GT (decay, 0);
            ASSERT_EQ (rig.adsr.stage, adsrSustain);
            // Sustain must output exactly the squared knob on every tick, with no decay left over.
            for (int i = 0; i < 10; ++i)
                ASSERT_EQ (rig.tick(), rig.s);
            // Release is forced by setting the stage directly, as a note off would. It starts from
            // whatever level sustain left.
            rig.adsr.stage = adsrRelease;
            const long release = rig.runStage (adsrRelease, 100000000);
            ASSERT_GT (release, 0);
            EXPECT_EQ (rig.adsr.stage, adsrIdle);
            seconds[k][0] = attack / (double) rate;
            seconds[k][1] = decay / (double) rate;
            seconds[k][2] = release / (double) rate;
        }
        // The tolerance is 1 % plus three samples at 44.1 kHz, because each stage ends on a whole
        // sample and the counts differ by rounding at each rate.
        for (int k = 1; k < 3; ++k)
            for (int stage = 0; stage < 3; ++stage)
                EXPECT_NEAR (seconds[k][stage], seconds[0][stage], 0.01 * seconds[0][stage] + 3.0 / 44100.0)
                    << "stage " << stage << " at " << sampleRates[k] << " Hz, attack knob " << e.attack;
    }
}

TEST (Adsr, KnobAtHalfGivesTheExpectedExponentialAttackTime)
{
    // Rate 0.000125 per sample toward 1.01 (plus the small minimum term): about
    // ln(1.01 / 0.01) / 0.000133 samples, i.e. close to 0.8 s at any rate.
    for (float rate : sampleRates)
    {
        EnvelopeRig rig ({ 0.5f, 0.5f, 0.5f, 0.5f }, rate);
        rig.adsr.stage = adsrAttack;
        const double seconds = rig.runStage (adsrAttack, 10000000) / (double) rate;
        // m is one sixth of full scale per second at 44.1 kHz. The expected count integrates a
        // per-sample step of (0.000125 + 2m)·d + 0.1m as the distance d to 1.01 shrinks from 1.01
        // to 0.01, then converts it to seconds at 44100 Hz.
        const double m = 1.0 / (6.0 * 44100.0);
        const double expected = std::log ((1.01 * 0.000125 + 2.12 * m) / (0.01 * 0.000125 + 0.12 * m))
                                / (0.000125 + 2.0 * m) / 44100.0;
        EXPECT_NEAR (seconds, expected, 0.01 * expected) << rate;
    }
}

TEST (Adsr, ShapeBendsEachStageTheOtherWay)
{
    // At half the stage's duration, shape 0 (slowing near the goal) has covered more than half
    // the distance, shape 1 (speeding up near the goal) less than half.
    for (float shape : { 0.0f, 1.0f })
    {
        // Sustain 0 makes the decay fall all the way to zero, so all three curves span 0..1 and
        // the midpoint thresholds compare against the same halfway level.
        EnvelopeSettings e { 0.6f, 0.6f, 0.0f, 0.6f, shape, shape, shape };
        EnvelopeRig rig (e, 48000.0f);
        std::vector<float> attack, decay, release;
        rig.adsr.stage = adsrAttack;
        rig.runStage (adsrAttack, 10000000, &attack);
        rig.runStage (adsrDecay, 10000000, &decay);
        rig.adsr.stage = adsrRelease;
        // Release starts from 1 rather than from the sustain level 0, which would leave it no
        // distance to cover.
        rig.adsr.value = 1.0f;
        rig.runStage (adsrRelease, 10000000, &release);

        // The middle element of each recorded curve stands for the value at half of that stage's
        // duration.
        const float attackMid = attack[attack.size() / 2];
        const float decayMid = decay[decay.size() / 2];
        const float releaseMid = release[release.size() / 2];
        if (shape == 0.0f)
        {
            EXPECT_GT (attackMid, 0.7f);
            EXPECT_LT (decayMid, 0.3f);
            EXPECT_LT (releaseMid, 0.3f);
        }
        else
        {
            EXPECT_LT (attackMid, 0.3f);
            EXPECT_GT (decayMid, 0.7f);
            EXPECT_GT (releaseMid, 0.7f);
        }
        // No shape may overshoot: the attack's 1.01 goal is never output, and no stage dips below
        // 0.
        for (auto* curve : { &attack, &decay, &release })
            for (float v : *curve)
                ASSERT_TRUE (v >= 0.0f && v <= 1.0f);
    }
}

TEST (Adsr, DecayToZeroSustainEndsNearZeroAndHoldsExactlyZero)
{
    // The attack knob is unused here, because the stage is set straight to decay from full level.
    EnvelopeRig rig ({ 0.0f, 0.4f, 0.0f, 0.5f }, 44100.0f);
    rig.adsr.stage = adsrDecay;
    rig.adsr.value = 1.0f;
    std::vector<float> values;
    ASSERT_GT (rig.runStage (adsrDecay, 10000000, &values), 0);
    // At least two values are needed to look at the one before the last.
    ASSERT_GE (values.size(), 2u);
    EXPECT_GT (values[values.size() - 2], 0.001f);   // still decaying one sample before
    EXPECT_EQ (values.back(), 0.0f);
    EXPECT_EQ (rig.adsr.stage, adsrSustain);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (rig.tick(), 0.0f);
}

TEST (Adsr, SustainFollowsItsLevel)
{
    // Sustain ignores the rates and returns the level passed on each tick, jumping at once when
    // that level changes, as from 0.25 to 0.81 below.
    Adsr adsr;
    adsr.stage = adsrSustain;
    adsr.value = 0.5f;
    EXPECT_EQ (adsr.tick (0, 0, 0.25f, 0, 0, 0, 0), 0.25f);
    EXPECT_EQ (adsr.tick (0, 0, 0.81f, 0, 0, 0, 0), 0.81f);
}

TEST (Adsr, ReleaseAtRateZeroStillEndsAtAnyShape)
{
    for (float rate : sampleRates)
        for (float shape : { 0.0f, 0.5f, 1.0f })
        {
            Adsr adsr;
            adsr.setSampleRate (rate);
            adsr.stage = adsrRelease;
            adsr.value = 1.0f;
            long n = 0;
            float v = 1.0f;
            // Caps the loop at 20 seconds, so a release that never ends fails the idle check
            // instead of hanging.
            while (adsr.stage == adsrRelease && n < 20 * (long) rate)
            {
                v = adsr.tick (0, 0, 0, 0.0f, 0, 0, shape);
                ++n;
            }
            EXPECT_EQ (adsr.stage, adsrIdle) << rate << " shape " << shape;
            EXPECT_EQ (v, 0.0f);
            if (shape == 0.0f)   // (2v + 0.12) x baseRate: about 8.6 s
                EXPECT_NEAR (n / rate, std::log (2.12 / 0.1202) / 2.0 * 6.0, 0.05);
            // Once idle, further ticks stay at zero and leave the stored value at zero.
            EXPECT_EQ (adsr.tick (0, 0, 0, 0, 0, 0, 0), 0.0f);
            EXPECT_EQ (adsr.value, 0.0f);
        }
}

TEST (Adsr, IdleOrUnknownStageOutputsZeroAndKeepsItsValue)
{
    // 7 and -1 fall outside the stages the envelope names. Each must behave like idle.
    for (int stage : { (int) adsrIdle, 7, -1 })
    {
        Adsr adsr;
        adsr.stage = stage;
        adsr.value = 0.4f;
        // Non-zero rates are passed, so a stage wrongly handled as attack or decay would change
        // the value and fail.
        EXPECT_EQ (adsr.tick (0.3f, 0.3f, 0.5f, 0.3f, 0, 0, 0), 0.0f);
        EXPECT_EQ (adsr.value, 0.4f);
        EXPECT_EQ (adsr.stage, stage);
    }
}

// --- Lfo ------------------------------------------------------------------------------------

namespace
{
Lfo makeLfo (float rate)
{
    // Returned by value, so each test starts from a freshly constructed LFO at the given rate.
    Lfo lfo;
    lfo.setSampleRate (rate);
    return lfo;
}

/** Ideal waveform at a phase 0..1, for the four periodic waveforms. */
double idealWave (int waveform, double phase)
{
    // Waveform indices as the tests use them: 0 is a triangle from +1 at phase 0 to -1 at 0.5, 1 a
    // sine, 2 a square high in the first half, 3 a rising saw, and anything else gives 0.
    switch (waveform)
    {
        case 0: return (std::fabs (2.0 * phase - 1.0) - 0.5) * 2.0;
        case 1: return std::sin (twoPi * phase);
        case 2: return phase < 0.5 ? 1.0 : -1.0;
        case 3: return 2.0 * phase - 1.0;
        default: return 0.0;
    }
}
} // namespace

TEST (Lfo, PeriodicWaveformsHaveTheirShapeAndRate)
{
    struct Case { int waveform; double tolerance; };
    // The sine is the coarse fast approximation (about 1e-3 off).
    const Case cases[] = { { 0, 1e-5 }, { 1, 2e-3 }, { 2, 0.0 }, { 3, 1e-5 } };
    for (float sampleRate : sampleRates)
        for (const auto& c : cases)
        {
            const float hz = 5.5f;
            Lfo lfo = makeLfo (sampleRate);
            // Four seconds at each rate: 22 cycles of 5.5 Hz for the zero-crossing frequency
            // estimate.
            std::vector<float> x ((size_t) sampleRate * 4);
            double worst = 0.0;
            for (auto& out : x)
            {
                // the shape at the phase the oscillator reads (before its wrap)
                const double phase = (double) (lfo.phase + hz * (1.0f / sampleRate));
                out = lfo.tick (c.waveform, hz, 0.0f, false, 0.0f);
                // For the square the tolerance is 0, so every sample must be exactly ±1 where the
                // phase predicts it.
                worst = std::max (worst, std::fabs (out - idealWave (c.waveform, phase)));
            }
            EXPECT_LE (worst, c.tolerance) << "waveform " << c.waveform << " at " << sampleRate;
            // triangle and saw read the phase before its wrap: one sample per cycle may pass 1,
            // by at most their slope (4 and 2 per cycle) times one increment
            EXPECT_LE (measure::maxAbs (x), 1.0 + c.tolerance + 4.0 * hz / sampleRate);
            EXPECT_NEAR (measure::zeroCrossingFrequency (x, sampleRate), hz, 1e-3 * hz) << "waveform " << c.waveform;
        }
}

TEST (Lfo, TriangleStartsAtTopAndSineMeasuresAtItsFrequency)
{
    Lfo lfo = makeLfo (44100.0f);
    // The triangle at phase 0 is +1 and at phase 0.5 is -1, as in idealWave's case 0.
    EXPECT_NEAR (lfo.waveformValue (0, 0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (lfo.waveformValue (0, 0.5f), -1.0f, 1e-6f);

    Lfo sine = makeLfo (44100.0f);
    // 2^16 samples, about 1.49 s at 44100 Hz, hold about 59 cycles of 40 Hz.
    std::vector<float> x (1 << 16);
    for (auto& s : x)
        s = sine.tick (1, 40.0f, 0.0f, false, 0.0f);
    EXPECT_NEAR (measure::zeroCrossingFrequency (x, 44100.0), 40.0, 1e-3);
    EXPECT_NEAR (measure::maxAbs (x), 1.0, 2e-3);
}

// A voice whose modulation list reads no LFO output skips forming it. The LFO must still step
// exactly as one whose output is read: the outputs it gives once they are read again (and every
// state a later output depends on) are the same, for every waveform, with a delay and a slew.
TEST (Lfo, SkippedOutputsLeaveTheLfoWhereFormedOnesWould)
{
    // Runs every waveform index up to 6, both without slew and with slew 0.6.
    for (int waveform = 0; waveform <= 6; ++waveform)
        for (float slew : { 0.0f, 0.6f })
        {
            SCOPED_TRACE (::testing::Message() << "waveform " << waveform << ", slew " << slew);
            Lfo formed = makeLfo (44100.0f), skipped = makeLfo (44100.0f);
            formed.retrigger (0.3f);
            skipped.retrigger (0.3f);
            for (int n = 0; n < 30000; ++n)
            {
                // A rate that sweeps past the limit of half a cycle per sample, and read in runs.
                const float rate = n < 20000 ? 3.0f + 0.01f * (float) n : 40000.0f;
                // read flips every 997 samples, so the skipped LFO alternates runs of unread and
                // read outputs.
                const bool read = (n / 997) % 2 == 1;
                const float a = formed.tick (waveform, rate, 0.3f, n > 15000, slew);
                // Only skipped passes the extra argument saying whether its output is read; formed
                // omits it.
                const float b = skipped.tick (waveform, rate, 0.3f, n > 15000, slew, read);
                // Unread outputs are compared only when slew is on. With slew, the two must still
                // match even on samples nobody reads.
                if (read || slew > 0.0f)
                    ASSERT_EQ (a, b) << n;
                // Every state field must match after each tick, read or not, because later outputs
                // depend on them.
                ASSERT_EQ (formed.phase, skipped.phase) << n;
                ASSERT_EQ (formed.fade, skipped.fade) << n;
                ASSERT_EQ (formed.seed, skipped.seed) << n;
                ASSERT_EQ (formed.heldValue, skipped.heldValue) << n;
                ASSERT_EQ (formed.slew.current, skipped.slew.current) << n;
                ASSERT_EQ (formed.slew.distanceFactor, skipped.slew.distanceFactor) << n;
            }
        }
}

TEST (Lfo, NegativeRateRunsLikeThePositiveRate)
{
    Lfo a = makeLfo (48000.0f), b = makeLfo (48000.0f);
    // Saw at -7 Hz must give exactly the samples of +7 Hz, so a negative rate does not run the saw
    // backwards.
    for (int n = 0; n < 20000; ++n)
        ASSERT_EQ (a.tick (3, -7.0f, 0.0f, false, 0.0f), b.tick (3, 7.0f, 0.0f, false, 0.0f));
}

TEST (Lfo, DelayIsSilentThenFadesInLinearly)
{
    struct Case { float sampleRate; float delay; };
    const Case cases[] = { { 44100.0f, 0.5f }, { 48000.0f, 0.5f }, { 96000.0f, 0.25f }, { 44100.0f, 1.0f } };
    for (const auto& c : cases)
    {
        Lfo lfo = makeLfo (c.sampleRate);
        // A slow square reads the fade directly: |output| = fade.
        const long silent = (long) (c.delay * c.sampleRate * 2.0f);
        long n = 0;
        for (; n < silent; ++n)
            ASSERT_EQ (lfo.tick (2, 0.01f, c.delay, false, 0.0f), 0.0f) << n;

        // Expected fade step per sample is (1.01 - delay) × 20 / rate. For delay 0.5 at 44100 Hz
        // that is 10.2 / 44100, about 0.000231, so the ramp lasts about 4324 samples.
        const double slope = (1.01 - c.delay) * 20.0 / c.sampleRate;
        float previous = 0.0f;
        long rampLength = 0;
        for (;; ++n, ++rampLength)
        {
            const float out = std::fabs (lfo.tick (2, 0.01f, c.delay, false, 0.0f));
            if (rampLength == 0)
                EXPECT_NEAR (out, slope, 1e-6);
            ASSERT_GE (out, previous);
            previous = out;
            // The 10-second cap ends the loop if the fade never reaches 1.
            if (out >= 1.0f || rampLength > 10 * (long) c.sampleRate)
                break;
        }
        // rampLength + 1 counts the sample that reached 1 together with the samples before it.
        EXPECT_NEAR (rampLength + 1, 1.0 / slope, 0.002 / slope + 3.0) << c.sampleRate << " delay " << c.delay;
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (std::fabs (lfo.tick (2, 0.01f, c.delay, false, 0.0f)), 1.0f);
    }
}

TEST (Lfo, RetriggerRestartsPhaseDelayAndHeldValue)
{
    Lfo lfo = makeLfo (44100.0f);
    // 50000 ticks of sample and hold (waveform 4) move the phase and draw new held values before
    // the retrigger.
    for (int n = 0; n < 50000; ++n)
        lfo.tick (4, 3.0f, 0.2f, false, 0.0f);
    const float held = lfo.heldValue;
    lfo.retrigger (0.25f);
    EXPECT_EQ (lfo.phase, 0.25f);
    EXPECT_EQ (lfo.delayCounter, 0);
    EXPECT_EQ (lfo.fade, 0.0f);
    EXPECT_NE (lfo.heldValue, held);
    // The delay of 0.2 applies again after the retrigger, so the first output is silent.
    EXPECT_EQ (lfo.tick (3, 1.0f, 0.2f, false, 0.0f), 0.0f);   // silent again
}

TEST (Lfo, UnipolarShiftsTheOutputUpByOne)
{
    Lfo lfo = makeLfo (44100.0f);
    bool sawTwo = false, sawZero = false;
    for (int n = 0; n < 44100; ++n)
    {
        // A unipolar 10 Hz square may only ever output 0 or 2, with nothing in between.
        const float out = lfo.tick (2, 10.0f, 0.0f, true, 0.0f);
        ASSERT_TRUE (out == 2.0f || out == 0.0f) << out;
        sawTwo |= out == 2.0f;
        sawZero |= out == 0.0f;
    }
    EXPECT_TRUE (sawTwo && sawZero);

    Lfo saw = makeLfo (44100.0f);
    std::vector<float> x (44100);
    for (auto& s : x)
        s = saw.tick (3, 10.0f, 0.0f, true, 0.0f);
    // The unipolar saw must span 0 to 2 within 1e-3 at both ends.
    EXPECT_NEAR (*std::min_element (x.begin(), x.end()), 0.0f, 1e-3f);
    EXPECT_NEAR (*std::max_element (x.begin(), x.end()), 2.0f, 1e-3f);
}

TEST (Lfo, SampleAndHoldTakesOneNewValuePerCycle)
{
    const float sampleRate = 44100.0f, hz = 10.0f;
    Lfo lfo = makeLfo (sampleRate);
    std::vector<float> x (44100);
    for (auto& s : x)
        s = lfo.tick (4, hz, 0.0f, false, 0.0f);

    int changes = 0;
    std::vector<float> levels { x[0] };
    for (size_t n = 1; n < x.size(); ++n)
        if (x[n] != x[n - 1])
        {
            ++changes;
            levels.push_back (x[n]);
        }
    // 10 Hz over one second gives about ten changes of held value; ±1 allows for where the first
    // and last cycle boundaries fall.
    EXPECT_NEAR (changes, 10, 1);
    for (float v : levels)
        EXPECT_TRUE (v >= -1.0f && v <= 1.0f);

    // The values are the generator's: seed 1 stepped by x 16807 modulo 2^32, value seed / 2^31.
    uint64_t seed = 1;
    auto next = [&seed] {
        seed = (seed * 16807u) & 0xffffffffu;
        // The 32-bit result is read as signed, so the drawn values fall on both sides of zero.
        return (float) (int32_t) (uint32_t) seed * 4.656613e-10f;
    };
    EXPECT_EQ (x[0], next());   // the construction draws the first held value
    // Each later level must be the next draw, so each cycle consumes exactly one draw of the
    // generator.
    for (size_t i = 1; i < levels.size(); ++i)
        EXPECT_EQ (levels[i], next()) << i;
}

TEST (Lfo, NoiseDrawsEverySample)
{
    Lfo lfo = makeLfo (44100.0f);
    std::vector<float> x (1 << 15);
    for (auto& s : x)
        s = lfo.tick (5, 1.0f, 0.0f, false, 0.9f);   // slew does not apply to noise
    // No two consecutive noise samples may be equal.
    for (size_t n = 1; n < x.size(); ++n)
        ASSERT_NE (x[n], x[n - 1]);
    EXPECT_LE (measure::maxAbs (x), 1.0);
    EXPECT_NEAR (measure::rms (x), 1.0 / std::sqrt (3.0), 0.02);   // uniform in -1..1
}

TEST (Lfo, SlewLimitsSquareAndSawJumpsAtTheRateDependentSpeed)
{
    struct Case { int waveform; float hz; float slew; float sampleRate; };
    const Case cases[] = { { 2, 2.0f, 0.5f, 44100.0f }, { 3, 3.0f, 0.8f, 48000.0f }, { 2, 1.0f, 1.0f, 96000.0f } };
    for (const auto& c : cases)
    {
        Lfo lfo = makeLfo (c.sampleRate);
        // Slew speed per sample is ((1 - slew)² × 100 + 4) × hz / rate. For slew 0.5 at 2 Hz and
        // 44100 Hz that is 29 × 2 / 44100, about 0.00132.
        const double s = 1.0 - c.slew;
        const double speed = (s * s * 100.0 + 4.0) * c.hz / c.sampleRate;
        // The first output is taken outside the loop, so every measured step has a previous value.
        float previous = lfo.tick (c.waveform, c.hz, 0.0f, false, c.slew);
        double largestStep = 0.0;
        for (int n = 0; n < (int) c.sampleRate; ++n)
        {
            const float out = lfo.tick (c.waveform, c.hz, 0.0f, false, c.slew);
            largestStep = std::max (largestStep, (double) std::fabs (out - previous));
            previous = out;
        }
        // The jumps of 2 are spread out at exactly the slew speed.
        EXPECT_NEAR (largestStep, speed, 1e-4 * speed + 1e-6) << c.waveform;
    }
}

TEST (Lfo, SampleAndHoldSlewSpeedIsProportionalToTheJump)
{
    Lfo lfo = makeLfo (44100.0f);
    const float hz = 5.0f, slew = 0.7f;
    lfo.tick (4, hz, 0.0f, false, slew);   // first output sets the slew state
    float previous = lfo.slew.current;
    int jumpsChecked = 0;
    for (int n = 0; n < 44100 && jumpsChecked < 4; ++n)
    {
        const float held = lfo.heldValue;
        const float out = lfo.tick (4, hz, 0.0f, false, slew);
        if (lfo.heldValue != held)
        {
            const double s = 1.0 - slew;
            // The speed is scaled by a quarter of the jump: a full jump of 2 scales it by 0.5, a
            // jump of 0.4 by 0.1.
            const double factor = std::fabs (previous - lfo.heldValue) * 0.25;
            const double speed = (s * s * 100.0 + 4.0) * hz / 44100.0 * factor;
            // The first step after a new held value is the scaled speed, or the whole remaining
            // jump when that is smaller.
            EXPECT_NEAR (std::fabs (out - previous), std::min (speed, (double) std::fabs (lfo.heldValue - previous)), 1e-6);
            ++jumpsChecked;
        }
        previous = out;
    }
    EXPECT_EQ (jumpsChecked, 4);
}

TEST (Lfo, SyncedRatesRunAtTheirNoteLength)
{
    // entry, bpm, Hz: "1/4" at 120 BPM is 2 Hz, at 60 BPM 1 Hz; "1/16" at 120 BPM 8 Hz.
    struct Case { float normalised; float bpm; double hz; };
    // Each normalised value is an entry index over 31. Entry 17 at 90 BPM must give 0.375 Hz.
    const Case cases[] = { { 23.0f / 31.0f, 120.0f, 2.0 }, { 23.0f / 31.0f, 60.0f, 1.0 }, { 29.0f / 31.0f, 120.0f, 8.0 },
                           { 17.0f / 31.0f, 90.0f, 0.375 } };
    for (const auto& c : cases)
    {
        const float rate = ParamListener::lfoRate (c.normalised, true, c.bpm);
        ASSERT_NEAR (rate, c.hz, 1e-5 * c.hz);
        const float sampleRate = 48000.0f;
        Lfo lfo = makeLfo (sampleRate);
        float previous = lfo.tick (3, rate, 0.0f, false, 0.0f);
        std::vector<long> wraps;
        for (long n = 1; n < (long) (sampleRate * 10.0f); ++n)
        {
            const float out = lfo.tick (3, rate, 0.0f, false, 0.0f);
            // A saw wrap shows up as an output lower than the one before it.
            if (out < previous)
                wraps.push_back (n);
            previous = out;
        }
        ASSERT_GE (wraps.size(), 3u);
        // The mean spacing between the first and last wrap gives the period, averaging out the
        // wrap's rounding to whole samples.
        const double period = (wraps.back() - wraps.front()) / (double) (wraps.size() - 1);
        EXPECT_NEAR (sampleRate / period, c.hz, 1e-3 * c.hz);
    }
}

TEST (Lfo, RatesWithoutAFiniteValueNeitherHangNorPoisonTheOutput)
{
    // Infinite, NaN and huge finite rates; 3.0e38 is close to the largest float.
    for (float rate : { INFINITY, -INFINITY, NAN, 1.0e30f, 3.0e38f })
        for (int waveform = 0; waveform < 6; ++waveform)
        {
            Lfo lfo = makeLfo (44100.0f);
            for (int n = 0; n < 100; ++n)
            {
                const float out = lfo.tick (waveform, rate, 0.0f, false, 0.5f);
                ASSERT_TRUE (std::isfinite (out)) << rate << " waveform " << waveform;
                // The phase must stay within [0, 1) after every tick.
                ASSERT_TRUE (lfo.phase >= 0.0f && lfo.phase < 1.0f);
            }
            // and a normal rate afterwards runs normally
            EXPECT_TRUE (std::isfinite (lfo.tick (waveform, 3.0f, 0.0f, false, 0.0f)));
        }
}

// --- Portamento -----------------------------------------------------------------------------

namespace
{
/** Samples a glide from `from` to `to` takes. */
long glideSamples (float sampleRate, float from, float to, float intensity, bool timeMode)
{
    Portamento glide;
    glide.setSampleRate (sampleRate);
    glide.current = from;
    glide.setTarget (to, intensity, timeMode);
    long n = 0;
    // Gives up after 100 million samples, so a glide that never lands exactly on the target cannot
    // hang the test.
    while (glide.current != to && n < 100000000)
    {
        const float before = glide.current;
        glide.moveToward (to);
        ++n;
        // Each step must move toward the target and never pass it, so the loop ends only on an
        // exact landing.
        EXPECT_TRUE (from < to ? glide.current > before && glide.current <= to : glide.current < before && glide.current >= to);
    }
    return n;
}
} // namespace

TEST (Portamento, SpeedAtTheIntensityExtremes)
{
    Portamento glide;
    glide.setSampleRate (44100.0f);
    glide.setTarget (60.0f, 1.0f, false);
    EXPECT_NEAR (glide.speed, 1.0e-4, 1e-7);   // (0.01^6 + 1e-8) x 10000
    glide.setTarget (60.0f, 0.0f, false);
    // At intensity 0 the base is 0.11 instead of 0.01, with the same 1e-8 floor and factor of
    // 10000.
    EXPECT_NEAR (glide.speed, (std::pow (0.11, 6.0) + 1e-8) * 10000.0, 1e-7);
}

TEST (Portamento, GlideTimeInSecondsIsTheSameAtEveryRate)
{
    struct Case { float intensity; float from; float to; double samplesAt44k; };
    // A samplesAt44k of 0 means no absolute count is checked for that case, only that the counts
    // match across rates.
    const Case cases[] = { { 0.0f, 48.0f, 60.0f, 674.0 }, { 0.0f, 72.0f, 60.0f, 674.0 }, { 0.5f, 60.0f, 61.0f, 0.0 } };
    for (const auto& c : cases)
    {
        const double reference = glideSamples (44100.0f, c.from, c.to, c.intensity, false) / 44100.0;
        if (c.samplesAt44k > 0.0)
            EXPECT_NEAR (reference * 44100.0, c.samplesAt44k, 1.0);
        for (float rate : { 48000.0f, 96000.0f, 192000.0f })
            // float pitch steps round by up to half an ulp of the pitch: about 0.5 % at slow glides
            EXPECT_NEAR (glideSamples (rate, c.from, c.to, c.intensity, false) / (double) rate, reference,
                         0.006 * reference + 2.0 / 44100.0)
                << rate;
    }
}

TEST (Portamento, TimeModeGlidesLongDistancesFaster)
{
    const long twelve = glideSamples (44100.0f, 48.0f, 60.0f, 0.3f, true);
    const long twentyFour = glideSamples (44100.0f, 36.0f, 60.0f, 0.3f, true);
    const long one = glideSamples (44100.0f, 59.0f, 60.0f, 0.3f, true);
    // duration ~ d / (d + 1): doubling the distance adds only a few percent
    EXPECT_NEAR ((double) twentyFour / twelve, (24.0 / 25.0) / (12.0 / 13.0), 0.01);
    EXPECT_NEAR ((double) one / twelve, (1.0 / 2.0) / (12.0 / 13.0), 0.01);
    // without time mode the duration is proportional to the distance
    EXPECT_NEAR ((double) glideSamples (44100.0f, 36.0f, 60.0f, 0.3f, false)
                     / glideSamples (44100.0f, 48.0f, 60.0f, 0.3f, false), 2.0, 0.01);
}

TEST (Portamento, SampleRateChangeKeepsTheGlideDuration)
{
    Portamento glide;
    glide.setSampleRate (44100.0f);
    glide.current = 40.0f;
    glide.setTarget (70.0f, 0.4f, true);
    const float speedAt44 = glide.speed;
    glide.setSampleRate (88200.0f);
    // Doubling the sample rate halves the per-sample speed and keeps the intensity, so the glide
    // takes the same time in seconds.
    EXPECT_NEAR (glide.speed, speedAt44 * 0.5f, 1e-9f);
    EXPECT_EQ (glide.intensity, 0.4f);
}

// --- Smoother -------------------------------------------------------------------------------

TEST (Smoother, BaseZeroPassesTheTargetUnchanged)
{
    for (float rate : { 22050.0f, 44100.0f, 192000.0f })
    {
        Smoother s;
        s.setSampleRate (rate);
        s.setBase (0.0f);
        // Base 0 gives a coefficient of 1, so the output follows the target with no lag at every
        // rate.
        EXPECT_EQ (s.coefficient, 1.0f);
        for (float target : { 0.3f, -2.0f, 1e6f, 0.0f })
            EXPECT_EQ (s.step (target), target);
    }
}

TEST (Smoother, TimeConstantIsBaseSamplesAt44kScaledWithTheRate)
{
    for (float base : { 10.0f, 300.0f, 2000.0f })
        for (float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
        {
            Smoother s (base, rate);
            // scaled is the base in samples at 44.1 kHz, stretched to the current rate: base 300
            // at 96000 Hz gives about 653.
            EXPECT_FLOAT_EQ (s.scaled, base * rate / 44100.0f);
            long n = 0;
            // Counts ticks until the step response passes 1 - 1/e, about 0.632 of the way to the
            // target.
            while (s.step (1.0f) < 1.0f - std::exp (-1.0f) && n < 10000000)
                ++n;
            // A one-pole of pole scaled / (scaled + 1) passes 63 % after about scaled + 0.5
            // samples, i.e. after base / 44100 seconds (plus half a sample).
            const double expectedSamples = base * rate / 44100.0 + 0.5;
            EXPECT_NEAR (n + 1, expectedSamples, 0.002 * expectedSamples + 1.0) << "base " << base << " at " << rate;
        }
}

TEST (Smoother, SampleRateChangeRestartsFromZeroAndBaseChangeKeepsTheState)
{
    Smoother s (300.0f, 44100.0f);
    for (int i = 0; i < 5000; ++i)
        s.step (1.0f);
    const float settled = s.state;
    EXPECT_NEAR (settled, 1.0f, 1e-4f);
    s.setBase (50.0f);
    EXPECT_EQ (s.state, settled);
    // The coefficient is 1 / (scaled + 1): base 50 at 44100 Hz gives 1/51.
    EXPECT_FLOAT_EQ (s.coefficient, 1.0f / 51.0f);
    s.setSampleRate (96000.0f);
    // Changing the sample rate clears the state to zero, while setBase above kept it.
    EXPECT_EQ (s.state, 0.0f);
    EXPECT_FLOAT_EQ (s.scaled, 50.0f * 96000.0f / 44100.0f);
}

// --- Crossfader -----------------------------------------------------------------------------

TEST (Crossfader, SwitchingOnRampsToWetOverAThousandSamplesAndBackToDry)
{
    Crossfader fade;
    float l = 0, r = 0;
    // Before setOn the crossfader passes the dry pair (1, -1) and ignores the wet pair (3, 5).
    fade.process (1.0f, -1.0f, 3.0f, 5.0f, l, r);
    EXPECT_EQ (l, 1.0f);
    EXPECT_EQ (r, -1.0f);
    EXPECT_FALSE (fade.active);

    fade.setOn (true);
    EXPECT_TRUE (fade.active);
    int blended = 0;
    float previous = 1.0f;
    for (int n = 0; n < 2000; ++n)
    {
        fade.process (1.0f, -1.0f, 3.0f, 5.0f, l, r);
        if (l == 3.0f && r == 5.0f)
            break;
        ASSERT_GE (l, previous);
        EXPECT_NEAR ((l - 1.0f) / 2.0f, n * 0.001f, 1e-4f);   // linear: wet share = 0.001 per sample
        // The right channel must blend with the same share as the left: from -1 to 5 spans 6, from
        // 1 to 3 spans 2.
        EXPECT_NEAR ((r + 1.0f) / 6.0f, (l - 1.0f) / 2.0f, 1e-5f);
        previous = l;
        ++blended;
    }
    // Exactly 1000 samples are blended and the next one is fully wet. active stays true while the
    // fader is on.
    EXPECT_EQ (blended, 1000);
    EXPECT_TRUE (fade.active);

    fade.setOn (false);
    blended = 0;
    for (int n = 0; n < 2000 && fade.active; ++n)
    {
        fade.process (1.0f, -1.0f, 3.0f, 5.0f, l, r);
        ++blended;
    }
    EXPECT_FALSE (fade.active);
    EXPECT_EQ (blended, 1001);   // 1000 ramp samples, then the one that clears the flag
    EXPECT_EQ (l, 1.0f);
    EXPECT_EQ (r, -1.0f);
}
