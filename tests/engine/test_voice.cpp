// One voice, measured through its output: pitch against note, transpose and tunings; the
// velocity curve and the pan law; serial and parallel filter routing; the restart silence; the
// three ways a busy voice is taken over and how long their fades last at two sample rates;
// hard sync only from a sub-oscillator that runs and wraps; and finite, saturating output under
// every modulation target at full depth; and a matrix list adopted in the middle of a sample.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "BlepTables.h"
#include "FastMath.h"
#include "ModMatrix.h"
#include "ModSource.h"
#include "ModTarget.h"
#include "MultiModeFilter.h"
#include "ParamRig.h"
#include "Signal.h"
#include "Voice.h"

namespace
{
BlepTables& sharedTables()
{
    static BlepTables tables;
    return tables;
}

struct Stereo
{
    std::vector<float> left, right;
};

/** One voice on its own snapshot and matrix, rendered as the voice manager renders it. */
struct VoiceRig : ParamRig
{
    float rate;
    std::unique_ptr<ModMatrix> matrix = std::make_unique<ModMatrix> (params);
    std::unique_ptr<Voice> voice;

    explicit VoiceRig (float sampleRate = 44100.0f) : ParamRig (sampleRate), rate (sampleRate)
    {
        voice = std::make_unique<Voice> (params, *matrix, freeEnvelope, 0, sharedTables());
        voice->setSampleRate (sampleRate);
    }

    void step (float& l, float& r)
    {
        beginSample();
        l = r = 0.0f;
        if (voice->isSounding())
            voice->renderSample (l, r);
    }

    Stereo render (int samples)
    {
        Stereo out;
        out.left.resize ((size_t) samples);
        out.right.resize ((size_t) samples);
        for (int i = 0; i < samples; ++i)
            step (out.left[(size_t) i], out.right[(size_t) i]);
        return out;
    }

    /** Oscillator 1 alone as a sine, no sub, no filters. */
    void plainSine()
    {
        bypassFilters();
        set ("osc1Waveform", waveform (4));
        set ("subOscWaveform", waveform (0));
        set ("osc2Waveform", waveform (0));
        set ("noiseVolume", 0.0f);
    }

    /** A note that has passed its restart and attack. */
    void holdNote (int note, float velocity = 1.0f)
    {
        settleSmoothers();
        voice->noteOn (note, velocity);
        render (4000);
    }
};

double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }

double amplitude (const std::vector<float>& x) { return measure::rms (x) * std::sqrt (2.0); }
} // namespace

//==============================================================================
// Pitch: 440 x 2^((note + transpose + tune + fine tunes - 69) / 12), the sub an octave lower.

struct PitchCase
{
    int note;
    int oscillator; // 0 sub, 1, 2
    int transpose, tune;
    float fine, oscFine;
};

class VoicePitch : public ::testing::TestWithParam<PitchCase>
{
};

void PrintTo (const PitchCase& c, std::ostream* os)
{
    *os << "note " << c.note << " osc " << c.oscillator << " transpose " << c.transpose << " tune " << c.tune
        << " fine " << c.fine << " oscFine " << c.oscFine;
}

TEST_P (VoicePitch, SineSitsAtTheTunedFrequency)
{
    const auto c = GetParam();
    VoiceRig rig;
    rig.bypassFilters();
    rig.set ("noiseVolume", 0.0f);
    const char* const waveIds[] = { "subOscWaveform", "osc1Waveform", "osc2Waveform" };
    const char* const tuneIds[] = { "subOscTune", "osc1Tune", "osc2Tune" };
    const char* const fineIds[] = { "subOscFineTune", "osc1FineTune", "osc2FineTune" };
    for (int i = 0; i < 3; ++i)
        rig.set (waveIds[i], ParamRig::waveform (i == c.oscillator ? 4 : 0));
    rig.setSemitones ("transpose", c.transpose);
    rig.setSemitones (tuneIds[c.oscillator], c.tune);
    rig.setFine ("fineTune", c.fine);
    rig.setFine (fineIds[c.oscillator], c.oscFine);
    ASSERT_EQ (rig.params.transpose.load(), (float) c.transpose);

    rig.holdNote (c.note);
    const auto out = rig.render (44100);

    const double pitch = c.note + c.transpose + c.tune + (double) rig.params.fineTune.load()
                         + (c.oscillator == 0 ? (double) rig.params.subOscFineTune.load() - 12.0
                                              : (c.oscillator == 1 ? (double) rig.params.osc1FineTune.load()
                                                                   : (double) rig.params.osc2FineTune.load()));
    const double expected = 440.0 * std::pow (2.0, (pitch - 69.0) / 12.0);
    EXPECT_NEAR (cents (measure::zeroCrossingFrequency (out.left, 44100.0), expected), 0.0, 0.5) << expected << " Hz";
}

INSTANTIATE_TEST_SUITE_P (NotesTunesAndSub, VoicePitch,
                          ::testing::Values (PitchCase { 24, 1, 0, 0, 0.0f, 0.0f }, PitchCase { 36, 1, 0, 0, 0.0f, 0.0f },
                                             PitchCase { 48, 1, 0, 0, 0.0f, 0.0f }, PitchCase { 60, 1, 0, 0, 0.0f, 0.0f },
                                             PitchCase { 69, 1, 0, 0, 0.0f, 0.0f }, PitchCase { 84, 1, 0, 0, 0.0f, 0.0f },
                                             PitchCase { 96, 1, 0, 0, 0.0f, 0.0f }, PitchCase { 108, 1, 0, 0, 0.0f, 0.0f },
                                             PitchCase { 24, 1, 12, 7, 0.5f, -0.25f },
                                             PitchCase { 60, 1, -24, 5, -0.75f, 0.5f },
                                             PitchCase { 108, 1, 12, -5, 0.25f, 0.0f },
                                             PitchCase { 60, 2, 0, -12, 0.0f, 0.3f },
                                             PitchCase { 31, 2, 7, 24, 0.0f, -0.6f },
                                             PitchCase { 100, 2, -3, 0, 0.2f, 0.2f },
                                             PitchCase { 36, 0, 0, 0, 0.0f, 0.0f },
                                             PitchCase { 60, 0, 5, 12, 0.1f, 0.3f },
                                             PitchCase { 108, 0, -12, -7, 0.0f, -0.5f }));

// Notes from outside 0..127 (an arpeggio transposed past the ends) play the end notes.
TEST (VoiceNotes, OutOfRangeNotesPlayTheEndNotes)
{
    const struct
    {
        int note, tune;
        int playedAs;
    } cases[] = { { -5, 24, 0 }, { -100000, 24, 0 }, { 200, -24, 127 }, { 128, -24, 127 } };

    for (const auto& c : cases)
    {
        VoiceRig rig;
        rig.plainSine();
        rig.setSemitones ("osc1Tune", c.tune);
        rig.holdNote (c.note);
        EXPECT_EQ (rig.voice->note, c.playedAs);
        const auto out = rig.render (44100);
        const double expected = 440.0 * std::pow (2.0, (c.playedAs + c.tune - 69.0) / 12.0);
        EXPECT_NEAR (cents (measure::zeroCrossingFrequency (out.left, 44100.0), expected), 0.0, 0.5) << c.note;
    }
}

//==============================================================================
// Velocity curve: gain = curve (v) x amount + (1 - amount).

TEST (VoiceVelocity, CurveScalesTheOutputLevel)
{
    const struct
    {
        float amount;
        int scale;
        float velocity;
        double gain;
    } cases[] = {
        { 0.0f, 0, 0.3f, 1.0 },                                // amount 0: velocity has no effect
        { 1.0f, 0, 1.0f, 1.0 },                                // exponential curve ends at 1
        { 1.0f, 0, 0.5f, (std::sqrt (20.0) - 1.0) / 19.0 },    // ... and gives 0.1827 halfway
        { 1.0f, 1, 0.5f, 0.5 },                                // linear
        { 1.0f, 2, 0.5f, 0.25 },                               // square
        { 1.0f, 3, 0.25f, 0.5 },                               // square root
        { 0.5f, 2, 0.5f, 0.625 },                              // half amount: 0.25 x 0.5 + 0.5
        { 0.25f, 1, 0.2f, 0.8 },
    };

    const auto levelFor = [] (float amount, int scale, float velocity)
    {
        VoiceRig rig;
        rig.plainSine();
        rig.set ("velocityMode", amount);
        rig.set ("velocityScale", (float) scale);
        rig.holdNote (57, velocity);
        return amplitude (rig.render (8192).left);
    };

    const double reference = levelFor (0.0f, 0, 1.0f);
    ASSERT_GT (reference, 0.1);
    for (const auto& c : cases)
        EXPECT_NEAR (levelFor (c.amount, c.scale, c.velocity) / reference, c.gain, 1.0e-4)
            << "amount " << c.amount << " scale " << c.scale << " velocity " << c.velocity;
}

TEST (VoiceVelocity, ZeroVelocityKeepsTheLastVelocity)
{
    VoiceRig rig;
    rig.plainSine();
    rig.set ("velocityMode", 1.0f);
    rig.set ("velocityScale", 1.0f);
    rig.holdNote (57, 0.5f);
    const double before = amplitude (rig.render (8192).left);
    rig.voice->release();
    rig.render (4000);
    rig.voice->noteOn (57, 0.0f);
    rig.render (4000);
    EXPECT_EQ (rig.voice->velocity, 0.5f);
    EXPECT_NEAR (amplitude (rig.render (8192).left) / before, 1.0, 3.0e-3);
}

//==============================================================================
// Pan law: left 1 - q^2, right 1 - (1 - q)^2, for the oscillator's pan and the master pan.

TEST (VoicePan, OscillatorAndMasterPanFollowThePanLaw)
{
    const auto law = [] (double q) { return std::pair<double, double> { 1.0 - q * q, 1.0 - (1.0 - q) * (1.0 - q) }; };
    const float pans[][2] = { { 0.5f, 0.5f }, { 0.0f, 0.5f }, { 1.0f, 0.5f }, { 0.5f, 0.0f },
                              { 0.25f, 0.75f }, { 0.9f, 0.2f }, { 0.0f, 1.0f } };

    for (const auto& p : pans)
    {
        VoiceRig rig;
        rig.plainSine();
        rig.set ("osc1Pan", p[0]);
        rig.set ("pan", p[1]);
        rig.holdNote (57);
        const auto out = rig.render (8192);

        // Unit sine x 4 x osc volume 0.25 x 4 x volume 0.25 = 1 before the pans.
        const auto osc = law (p[0]);
        const auto master = law (p[1]);
        const double expectedLeft = osc.first * master.first;
        const double expectedRight = osc.second * master.second;
        EXPECT_NEAR (amplitude (out.left), expectedLeft, 2.0e-3) << p[0] << " / " << p[1];
        EXPECT_NEAR (amplitude (out.right), expectedRight, 2.0e-3) << p[0] << " / " << p[1];
        if (expectedLeft == 0.0)
            EXPECT_EQ (measure::maxAbs (out.left), 0.0);
        if (expectedRight == 0.0)
            EXPECT_EQ (measure::maxAbs (out.right), 0.0);
    }
}

//==============================================================================
// Filter routing. A 110 Hz saw; the 30th harmonic shows whether a low-pass near 500 Hz is in the
// path. Serial: filter 2 runs on filter 1's output and its own switches do not count. Parallel:
// each filter gets its own sources and the balance mixes the two.

namespace
{
struct RoutingCase
{
    const char* name;
    bool parallel;
    bool osc1ToFilter1, osc1ToFilter2;
    bool filter1Dark, filter2Dark;  // low-pass near 500 Hz, else wide open
    float balance;
    bool expectDark;
};

// Cutoff knob for a low-pass near 500 Hz.
constexpr float darkCutoff = 0.57f;

double harmonicLevel (const RoutingCase& c, double frequency)
{
    VoiceRig rig;
    rig.bypassFilters();
    rig.set ("osc1Waveform", ParamRig::waveform (1));
    rig.set ("subOscWaveform", 0.0f);
    rig.set ("noiseVolume", 0.0f);
    rig.set ("filterRouting", c.parallel ? 1.0f : 0.0f);
    rig.set ("filter1Osc1", c.osc1ToFilter1 ? 1.0f : 0.0f);
    rig.set ("filter2Osc1", c.osc1ToFilter2 ? 1.0f : 0.0f);
    rig.set ("filter1Cutoff", c.filter1Dark ? darkCutoff : 1.0f);
    rig.set ("filter2Cutoff", c.filter2Dark ? darkCutoff : 1.0f);
    rig.set ("filterBalance", c.balance);
    rig.holdNote (45);
    const auto out = rig.render (16384);
    return std::abs (measure::toneAt (out.left, frequency, 44100.0, measure::Window::blackmanHarris4));
}
} // namespace

TEST (VoiceRouting, SerialAndParallelPaths)
{
    const RoutingCase bypass { "bypass", false, false, false, false, false, 0.5f, false };
    const RoutingCase cases[] = {
        { "serial, filter 1 dark", false, true, false, true, false, 0.5f, true },
        { "serial, filter 2 dark after filter 1", false, true, false, false, true, 0.5f, true },
        { "serial, both open", false, true, true, false, false, 0.5f, false },
        { "serial ignores the filter-2 switch", false, false, true, false, true, 0.5f, false },
        { "parallel, balance 0 hears filter 1 only", true, true, true, false, true, 0.0f, false },
        { "parallel, balance 1 hears filter 2 only", true, true, true, false, true, 1.0f, true },
        { "parallel, source to the dark filter 2 only", true, false, true, false, true, 0.5f, true },
        { "parallel, source to the open filter 1 only", true, true, false, false, true, 0.5f, false },
    };

    const double fundamental = 110.0;
    const double high = 30.0 * fundamental;
    const double referenceHigh = harmonicLevel (bypass, high);
    ASSERT_GT (referenceHigh, 1.0e-3);

    for (const auto& c : cases)
    {
        const double low = harmonicLevel (c, fundamental);
        const double level = harmonicLevel (c, high);
        EXPECT_GT (low, 0.05) << c.name;   // never silent
        if (c.expectDark)
            EXPECT_LT (measure::toDb (level / referenceHigh), -40.0) << c.name;
        else
            EXPECT_GT (measure::toDb (level / referenceHigh), -3.0) << c.name;
    }
}

// In serial routing filter 2 hears filter 1's output one sample late: an all-pass filter 1 and a
// wide-open filter 2 give the path's impulse response, and it must match the parallel path
// delayed by one sample.
TEST (VoiceRouting, SerialFilterTwoHearsFilterOneOneSampleLate)
{
    const auto run = [] (bool parallel)
    {
        VoiceRig rig;
        rig.bypassFilters();
        rig.set ("osc1Waveform", ParamRig::waveform (1));
        rig.set ("subOscWaveform", 0.0f);
        rig.set ("filterRouting", parallel ? 1.0f : 0.0f);
        rig.set ("filter1Osc1", 1.0f);
        rig.set ("filterBalance", 0.0f);   // parallel: filter 1 only
        rig.holdNote (45);
        return rig.render (4096).left;
    };
    const auto serial = run (false);
    const auto parallel = run (true);

    // Best alignment of the two outputs.
    int bestLag = -1;
    double bestError = 1.0e30;
    for (int lag = 0; lag < 8; ++lag)
    {
        double error = 0.0;
        for (size_t i = 1000; i < 4000; ++i)
            error += std::pow ((double) serial[i] - (double) parallel[i - (size_t) lag], 2.0);
        if (error < bestError)
        {
            bestError = error;
            bestLag = lag;
        }
    }
    EXPECT_EQ (bestLag, 1);
}

//==============================================================================
// Restart: a note on an idle voice is silent for exactly 8 samples, then its envelope starts.

TEST (VoiceRestart, ExactlyEightSilentSamples)
{
    for (float rate : { 44100.0f, 96000.0f })
    {
        VoiceRig rig (rate);
        rig.bypassFilters();
        rig.settleSmoothers();
        rig.voice->noteOn (60, 1.0f);
        const auto out = rig.render (64);
        for (int i = 0; i < Voice::restartLength; ++i)
        {
            EXPECT_EQ (out.left[(size_t) i], 0.0f) << i;
            EXPECT_EQ (out.right[(size_t) i], 0.0f) << i;
        }
        EXPECT_NE (out.left[(size_t) Voice::restartLength], 0.0f);
        for (size_t i = Voice::restartLength; i < out.left.size(); ++i)
            EXPECT_NE (out.left[i], 0.0f) << i;
    }
}

//==============================================================================
// Taking over a busy voice.

namespace
{
/** Index of the first exactly silent sample, or -1. */
int firstSilent (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] == 0.0f)
            return (int) i;
    return -1;
}
} // namespace

// Stealing on, key held, portamento AUTO with an amount: the voice glides to the new note without
// a restart, and its envelopes go on undisturbed.
TEST (VoiceTakeover, LegatoGlideKeepsTheEnvelopes)
{
    VoiceRig rig;
    rig.plainSine();
    rig.set ("voiceStealingMode", 1.0f);
    rig.set ("portamentoMode", 1.0f);
    rig.set ("portamentoIntensity", 0.3f);
    rig.set ("ampSustain", 0.8f);
    rig.holdNote (60);
    ASSERT_EQ (rig.voice->ampEnvelope.stage, adsrSustain);
    const float sustainLevel = rig.voice->ampEnvelope.value;

    rig.voice->noteOn (72, 1.0f);
    const auto during = rig.render (200);
    EXPECT_EQ (firstSilent (during.left), -1);
    EXPECT_EQ (rig.voice->restartCounter, Voice::notRestarting);
    EXPECT_EQ (rig.voice->ampEnvelope.stage, adsrSustain);
    EXPECT_EQ (rig.voice->ampEnvelope.value, sustainLevel);
    EXPECT_GT (rig.voice->glide.current, 60.0f);
    EXPECT_LT (rig.voice->glide.current, 72.0f);

    rig.render (44100);   // the glide has arrived
    const auto out = rig.render (44100);
    EXPECT_NEAR (cents (measure::zeroCrossingFrequency (out.left, 44100.0), 523.2511), 0.0, 0.5);
}

// Stealing on, voice releasing: the envelopes restart from where they are and the amplifier
// crossfades from the gain at the takeover, over 80 samples at 44100 Hz and the same time at 96 kHz.
TEST (VoiceTakeover, SoftTakeoverCrossfadesForAFixedTime)
{
    for (float rate : { 44100.0f, 96000.0f })
    {
        VoiceRig rig (rate);
        rig.plainSine();
        rig.set ("voiceStealingMode", 1.0f);
        rig.set ("ampRelease", 0.5f);   // slow release
        rig.holdNote (60);
        rig.voice->release();
        rig.render ((int) (rate * 0.01f));
        ASSERT_EQ (rig.voice->ampEnvelope.stage, adsrRelease);
        const float releaseLevel = rig.voice->ampEnvelope.value;
        ASSERT_GT (releaseLevel, 0.05f);
        const float savedLeft = rig.voice->ampLeft;

        rig.voice->noteOn (64, 1.0f);
        EXPECT_EQ (rig.voice->ampEnvelope.stage, adsrAttack);
        EXPECT_EQ (rig.voice->ampEnvelope.value, releaseLevel);
        EXPECT_EQ (rig.voice->crossfade, 1.0f);

        int crossfadeSamples = 0;
        std::vector<float> gains;
        while (rig.voice->crossfade > 0.0f && crossfadeSamples < 10000)
        {
            float l, r;
            rig.step (l, r);
            EXPECT_NE (l, 0.0f) << "a soft takeover never restarts";
            gains.push_back (rig.voice->ampLeft);
            ++crossfadeSamples;
        }
        const double expected = 80.0 * rate / 44100.0;
        EXPECT_NEAR (crossfadeSamples, expected, 1.0) << rate;
        // Starts at the gain the voice had and ends at the new note's gain.
        EXPECT_NEAR (gains.front(), savedLeft, 1.0e-3f);
        float l, r;
        rig.step (l, r);
        EXPECT_NEAR (gains.back(), rig.voice->ampLeft, 0.02f);
    }
}

// Stealing off, key held, no portamento: the voice fades out over 200 samples at 44100 Hz (the
// same time at 96 kHz), is silent for exactly 8 samples, then plays the new note.
TEST (VoiceTakeover, HardTakeoverFadesOutThenRestarts)
{
    for (float rate : { 44100.0f, 96000.0f })
    {
        VoiceRig rig (rate);
        rig.plainSine();
        rig.set ("voiceStealingMode", 0.0f);
        rig.set ("portamentoMode", 0.0f);
        rig.holdNote (60);
        const double before = amplitude (rig.render (4096).left);

        rig.voice->noteOn (64, 1.0f);
        const auto out = rig.render ((int) rate);
        const int silent = firstSilent (out.left);
        const double expectedFade = 200.0 * rate / 44100.0;
        EXPECT_NEAR (silent, expectedFade, 2.0) << rate;

        // The level falls during the fade.
        const std::vector<float> firstQuarter (out.left.begin(), out.left.begin() + (long) (expectedFade / 4));
        const std::vector<float> lastQuarter (out.left.begin() + (long) (expectedFade * 3 / 4),
                                              out.left.begin() + (long) expectedFade - 1);
        EXPECT_GT (measure::maxAbs (firstQuarter), 0.5 * before);
        EXPECT_LT (measure::maxAbs (lastQuarter), 0.3 * before);

        for (int i = silent; i < silent + Voice::restartLength; ++i)
            EXPECT_EQ (out.left[(size_t) i], 0.0f) << i;
        EXPECT_NE (out.left[(size_t) (silent + Voice::restartLength)], 0.0f);

        const auto tailPart = measure::tail (out.left, out.left.size() / 2);
        EXPECT_NEAR (cents (measure::zeroCrossingFrequency (tailPart, rate), 329.6276), 0.0, 1.0);
    }
}

//==============================================================================
// Hard sync comes only from a sub-oscillator that ran and wrapped in this sample. A sub that is
// switched off keeps its last wrap flag; a triangle sub never sets it.

TEST (VoiceSync, OnlyARunningWrappingSubSyncs)
{
    const struct
    {
        const char* name;
        int subWaveformAfter;
        bool expectSync;
    } cases[] = { { "sub off after a wrap", 0, false }, { "triangle sub", 3, false }, { "saw sub", 1, true } };

    for (const auto& c : cases)
    {
        const auto run = [&] (bool hardSync)
        {
            VoiceRig rig;
            rig.bypassFilters();
            rig.set ("osc1Waveform", ParamRig::waveform (1));
            rig.setSemitones ("osc1Tune", 19);   // not a whole multiple of the sub's frequency
            rig.set ("subOscVolume", 0.0f);
            rig.set ("subOscWaveform", ParamRig::waveform (1));
            rig.set ("osc1HardSync", 0.0f);
            rig.holdNote (48);
            // Stop right after a wrap of the sub, so that its flag is set.
            for (int i = 0; i < 10000 && ! rig.voice->subOscillator.wrapped; ++i)
                rig.render (1);
            EXPECT_TRUE (rig.voice->subOscillator.wrapped);
            rig.set ("subOscWaveform", ParamRig::waveform (c.subWaveformAfter));
            rig.set ("osc1HardSync", hardSync ? 1.0f : 0.0f);
            return rig.render (8192).left;
        };

        const auto free = run (false);
        const auto synced = run (true);
        ASSERT_GT (measure::rms (free), 0.05) << c.name;
        double difference = 0.0;
        for (size_t i = 0; i < free.size(); ++i)
            difference = std::fmax (difference, std::fabs ((double) free[i] - (double) synced[i]));
        if (c.expectSync)
            EXPECT_GT (difference, 0.1) << c.name;
        else
            EXPECT_EQ (difference, 0.0) << c.name;
        EXPECT_GT (measure::rms (synced), 0.05) << c.name;
    }
}

//==============================================================================
// Every target at full modulation depth, both directions: the output stays finite, the
// frequencies stay within 1..18000 Hz and the filter tunings within their range.

namespace
{
// Sources that are at or near their largest magnitude in the setup below.
// Together they move a tune target by about 80 octaves, far past the range of the fast power of two.
const int strongSources[] = { ModSource::plusTwo, ModSource::plusOne, ModSource::p1, ModSource::p2, ModSource::p3,
                              ModSource::p4, ModSource::velocity, ModSource::modWheel, ModSource::breath,
                              ModSource::pressure, ModSource::pitchWheel, ModSource::lfo1, ModSource::lfo2,
                              ModSource::keytrack, ModSource::adsrAmp, ModSource::adsr1, ModSource::adsr2 };

void connectFullDepth (ModMatrix& m, int target, float intensity)
{
    for (int source : strongSources)
    {
        m.addConnection (source, target);
        m.setConnectionIntensity (source, target, intensity);
        m.setConnectionAmountSource (source, target, ModSource::plusTwo);
    }
}

void extremeSetup (VoiceRig& rig)
{
    for (auto id : { "p1", "p2", "p3", "p4" })
        rig.set (id, 1.0f);
    rig.set ("lfo1Unipolar", 1.0f);
    rig.set ("lfo2Unipolar", 1.0f);
    rig.set ("lfo1Waveform", 2.0f);
    rig.set ("lfo2Waveform", 4.0f);
    rig.set ("osc2Waveform", ParamRig::waveform (2));
    rig.set ("noiseVolume", 1.0f);
    rig.set ("osc1NumberOfVoices", 1.0f);
    rig.set ("filterRouting", 1.0f);
    rig.set ("filter1Resonance", 1.0f);
    rig.set ("filter2Resonance", 1.0f);
    rig.params.modWheel = 1.0f;
    rig.params.breath = 1.0f;
    rig.params.channelPressure = 1.0f;
    rig.params.pitchBend = 1.0f;
}

struct FiniteReport
{
    bool outputFinite = true;
    bool incrementsInRange = true;
    bool tuningsInRange = true;
};

FiniteReport runExtreme (VoiceRig& rig)
{
    FiniteReport report;
    const float lo = 1.0f / rig.rate, hi = 18000.0f / rig.rate;
    for (int note : { 24, 108 })
    {
        rig.voice->noteOn (note, 1.0f);
        for (int i = 0; i < 3000; ++i)
        {
            float l, r;
            rig.step (l, r);
            report.outputFinite = report.outputFinite && std::isfinite (l) && std::isfinite (r);
            for (int k = 0; k < 3; ++k)
                report.incrementsInRange = report.incrementsInRange && rig.voice->increments[k] >= lo * 0.999f
                                           && rig.voice->increments[k] <= hi * 1.001f;
            for (float t : rig.voice->tunings)
                report.tuningsInRange = report.tuningsInRange && t >= 0.0f && t <= MultiModeFilter::maxResonance;
        }
        rig.voice->release();
        rig.render (500);
    }
    return report;
}
} // namespace

class VoiceFullDepth : public ::testing::TestWithParam<int>
{
};

TEST_P (VoiceFullDepth, StaysFiniteInBothDirections)
{
    const int target = GetParam();
    for (float intensity : { 0.0f, 1.0f })
    {
        VoiceRig rig;
        extremeSetup (rig);
        connectFullDepth (*rig.matrix, target, intensity);
        const auto report = runExtreme (rig);
        const auto name = rig.matrix->targetNames[target] + (intensity > 0.5f ? " up" : " down");
        EXPECT_TRUE (report.outputFinite) << name;
        EXPECT_TRUE (report.incrementsInRange) << name;
        EXPECT_TRUE (report.tuningsInRange) << name;
    }
}

INSTANTIATE_TEST_SUITE_P (EveryTarget, VoiceFullDepth, ::testing::Range (0, (int) ModTarget::count));

TEST (VoiceFullDepthAll, EveryTargetAtOnceStaysFinite)
{
    for (float intensity : { 0.0f, 1.0f })
    {
        VoiceRig rig;
        extremeSetup (rig);
        for (int target = 0; target < ModTarget::count; ++target)
            connectFullDepth (*rig.matrix, target, intensity);
        const auto report = runExtreme (rig);
        EXPECT_TRUE (report.outputFinite) << intensity;
        EXPECT_TRUE (report.incrementsInRange) << intensity;
        EXPECT_TRUE (report.tuningsInRange) << intensity;
    }
}

// Saturation at the existing limits: pitch modulation far beyond the range of the fast power of
// two gives 18000 Hz up and 1 Hz down; cutoff modulation far beyond it gives the cutoff ceiling
// up and the lowest cutoff down.
TEST (VoiceFullDepthAll, PitchAndCutoffSaturate)
{
    for (float intensity : { 0.0f, 1.0f })
    {
        VoiceRig rig;
        extremeSetup (rig);
        for (int target : { (int) ModTarget::masterTune, (int) ModTarget::osc1Tune, (int) ModTarget::osc2Tune,
                            (int) ModTarget::subOscTune, (int) ModTarget::filter1Cutoff, (int) ModTarget::filter2Cutoff,
                            (int) ModTarget::filterLink, (int) ModTarget::filter1Envelope })
            connectFullDepth (*rig.matrix, target, intensity);
        rig.holdNote (108);
        rig.render (100);

        const bool up = intensity > 0.5f;
        const float expectedHz = up ? 18000.0f : 1.0f;
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ (rig.voice->increments[k] * rig.rate, expectedHz) << k;

        const float ceiling = MultiModeFilter::computeTunings (1.0e4f, 1.0e4f, 0.0f, 0.0f, 0.0f, 1.0f / rig.rate).gA;
        EXPECT_NEAR (rig.voice->tunings[0], up ? ceiling : 0.0f, 1.0e-6f);
        EXPECT_NEAR (rig.voice->tunings[1], up ? ceiling : 0.0f, 1.0e-6f);

        if (up)
        {
            // The oscillators at their ceiling are heard there.
            rig.set ("osc2Waveform", 0.0f);
            rig.set ("subOscWaveform", 0.0f);
            rig.set ("noiseVolume", 0.0f);
            rig.set ("filterRouting", 0.0f);
            rig.bypassFilters();
            rig.set ("osc1Waveform", ParamRig::waveform (4));
            rig.render (2000);
            const auto out = rig.render (16384);
            EXPECT_TRUE (measure::allFinite (out.left));
            EXPECT_NEAR (measure::peakFrequency (out.left, 44100.0, 100.0, 22000.0, measure::Window::blackmanHarris4),
                         18000.0, 5.0);
        }
    }
}

//==============================================================================
// The amplifier of a voice reads its master volume after the other voices' matrix steps: a list
// that a later voice adopts in the same sample (and with it the reset rows) must reach it exactly
// as a list adopted before the sample would.

TEST (VoiceMatrix, ListAdoptedByALaterVoiceReachesAnEarlierVoicesAmplifier)
{
    const auto run = [] (bool removeBetweenTheVoices)
    {
        VoiceRig rig;
        rig.plainSine();
        Voice other (rig.params, *rig.matrix, rig.freeEnvelope, 1, sharedTables());
        other.setSampleRate (44100.0f);
        rig.matrix->addConnection (ModSource::plusOne, ModTarget::masterVolume);
        rig.matrix->setConnectionIntensity (ModSource::plusOne, ModTarget::masterVolume, 1.0f);
        rig.settleSmoothers();
        rig.voice->noteOn (57, 1.0f);
        other.noteOn (64, 1.0f);

        float left = 0.0f, right = 0.0f;
        const auto renderBoth = [&] (bool removeAfterTheFirstFront)
        {
            rig.beginSample();
            left = right = 0.0f;
            rig.matrix->loadTargetBases();
            rig.voice->renderFront();
            if (removeAfterTheFirstFront)
                rig.matrix->removeConnection (ModSource::plusOne, ModTarget::masterVolume);
            other.renderFront();
            Voice* const voices[] = { rig.voice.get(), &other };
            Voice::mixSources (voices, 2);
            Voice::prepareFilters (voices, 2);
            MultiModeFilter* filters[] = { rig.voice->filter.get(), other.filter.get() };
            MultiModeFilter::Steps* steps[] = { &rig.voice->filterSteps, &other.filterSteps };
            MultiModeFilter::processSteps (filters, steps, 2);
            Voice::finishFilters (voices, 2);
            rig.voice->renderBack (left, right);
        };

        for (int i = 0; i < 3000; ++i)
            renderBoth (false);
        if (! removeBetweenTheVoices)
            rig.matrix->removeConnection (ModSource::plusOne, ModTarget::masterVolume);
        renderBoth (removeBetweenTheVoices);
        return std::pair<float, float> { left, right };
    };

    const auto adoptedBefore = run (false);
    const auto adoptedBetween = run (true);
    ASSERT_NE (adoptedBefore.first, 0.0f);
    EXPECT_EQ (adoptedBetween.first, adoptedBefore.first);
    EXPECT_EQ (adoptedBetween.second, adoptedBefore.second);
}

//==============================================================================
// The voice manager takes the amplifiers of four voices at a time in one vector while none of
// them restarts, fades out or crossfades. Voices that take over notes (fade-outs, crossfades and
// restarts) and a moving pan must give the bits of one `renderBack` per voice.

TEST (VoiceBacks, FourAtOnceGiveTheBitsOfOneAtATime)
{
    const auto run = [] (bool together, bool softTakeover)
    {
        VoiceRig rig;
        rig.set ("voiceStealingMode", softTakeover ? 1.0f : 0.0f);
        rig.set ("osc1Pan", 0.15f);
        rig.set ("lfo1Rate", 0.7f);
        rig.matrix->addConnection (ModSource::lfo1, ModTarget::masterPan);
        rig.matrix->setConnectionIntensity (ModSource::lfo1, ModTarget::masterPan, 0.9f);
        std::vector<std::unique_ptr<Voice>> voices;
        for (int i = 0; i < 6; ++i)
        {
            voices.push_back (std::make_unique<Voice> (rig.params, *rig.matrix, rig.freeEnvelope, i, sharedTables()));
            voices.back()->setSampleRate (44100.0f);
        }
        rig.settleSmoothers();
        for (int i = 0; i < 6; ++i)
            voices[(size_t) i]->noteOn (45 + 4 * i, 0.3f + 0.1f * (float) i);

        std::vector<float> out;
        for (int n = 0; n < 3000; ++n)
        {
            if (n == 1200 || n == 1210)
                voices[1]->noteOn (70, 0.9f);   // a takeover in the first four
            if (n == 1500)
                voices[5]->noteOn (71, 0.5f);   // and in the last two
            rig.beginSample();
            Voice* list[6];
            for (int i = 0; i < 6; ++i)
                list[i] = voices[(size_t) i].get();
            rig.matrix->loadTargetBases();
            for (auto* v : list)
                v->renderFront();
            Voice::mixSources (list, 6);
            Voice::prepareFilters (list, 6);
            MultiModeFilter* filters[6];
            MultiModeFilter::Steps* steps[6];
            for (int i = 0; i < 6; ++i)
            {
                filters[i] = list[i]->filter.get();
                steps[i] = &list[i]->filterSteps;
            }
            MultiModeFilter::processSteps (filters, steps, 6);
            Voice::finishFilters (list, 6);
            float left = 0.0f, right = 0.0f;
            if (together)
                Voice::renderBacks (list, 6, left, right);
            else
                for (auto* v : list)
                    v->renderBack (left, right);
            out.push_back (left);
            out.push_back (right);
            for (auto* v : list)
            {
                out.push_back (v->ampLeft);
                out.push_back (v->ampRight);
            }
        }
        return out;
    };

    for (bool soft : { false, true })
    {
        SCOPED_TRACE (soft ? "soft takeover" : "fade-out and restart");
        const auto together = run (true, soft);
        const auto alone = run (false, soft);
        ASSERT_EQ (std::memcmp (together.data(), alone.data(), together.size() * sizeof (float)), 0);
        EXPECT_GT (measure::rms (together), 1.0e-4);
    }
}

//==============================================================================
// An LFO that no cable reads is stepped without forming its output. A cable drawn from it later
// must hear it exactly where an LFO whose output was read all along would be, from the very
// sample the new list is taken.

TEST (VoiceLfo, ACableDrawnLaterHearsTheLfoWhereItWouldBe)
{
    const auto run = [] (bool readAllAlong)
    {
        VoiceRig rig;
        rig.set ("lfo1Rate", 0.6f);
        rig.set ("lfo1Waveform", 0.2f);
        if (readAllAlong)
        {
            // A cable of depth 0 that reads LFO 1 as its amount: the output is formed, the
            // sound is the same.
            rig.matrix->addConnection (ModSource::plusOne, ModTarget::osc2Pan);
            rig.matrix->setConnectionAmountSource (ModSource::plusOne, ModTarget::osc2Pan, ModSource::lfo1);
        }
        rig.holdNote (52);
        rig.render (3001);
        rig.matrix->addConnection (ModSource::lfo1, ModTarget::filter1Cutoff);
        rig.matrix->setConnectionIntensity (ModSource::lfo1, ModTarget::filter1Cutoff, 0.9f);
        return rig.render (3000);
    };

    const auto later = run (false);
    const auto allAlong = run (true);
    ASSERT_EQ (std::memcmp (later.left.data(), allAlong.left.data(), later.left.size() * sizeof (float)), 0);
    ASSERT_EQ (std::memcmp (later.right.data(), allAlong.right.data(), later.right.size() * sizeof (float)), 0);
    EXPECT_GT (measure::rms (later.left), 1.0e-3);
}
