// The arpeggiator and its step clock: patterns per mode and range, free and tempo-synced timing,
// shuffle, following the host position across block sizes, the first key's step, and the
// arpeggiator and sequencer switching each other off.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "EngineRig.h"
#include "ParamIds.h"

namespace
{
constexpr double sr = 44100.0;

std::string describe (const std::vector<int>& v)
{
    std::string s;
    for (int x : v)
        s += std::to_string (x) + " ";
    return s;
}

std::vector<int> patternOf (Arpeggiator& arp)
{
    return { arp.pattern.begin(), arp.pattern.begin() + arp.patternLength };
}

struct Arp : ::testing::Test
{
    EngineRig rig;

    void SetUp() override { rig.set (ParamIds::arpOn, 1.0f); }

    /** Tempo sync on at tempo, note value x (plain 0..1), no host position. */
    void synced (float x, float tempo)
    {
        rig.set (ParamIds::arpSeqTempoSync, 1.0f);
        rig.set (ParamIds::arpSeqTempo, x);
        rig.engine->setTempo (tempo);
    }

    /** Sample numbers (counted from 1 after the first key) of the first count steps. */
    std::vector<long> stepTimes (int count, long limit)
    {
        std::vector<long> times;
        for (long n = 1; n <= limit && (int) times.size() < count; ++n)
            if (rig.stepSample())
                times.push_back (n);
        return times;
    }
};

//==============================================================================
struct PatternCase
{
    int mode, range;
    std::vector<int> keys;      // in the order pressed
    std::vector<int> expected;
};

const PatternCase patternCases[] = {
    // Two keys, 60 then 64, over every mode and range.
    { 0, 0, { 60, 64 }, { 64, 60 } },
    { 0, 1, { 60, 64 }, { 64, 60, 76, 72 } },
    { 0, 2, { 60, 64 }, { 64, 60, 76, 72, 88, 84 } },
    { 1, 0, { 60, 64 }, { 60, 64 } },
    { 1, 1, { 60, 64 }, { 60, 64, 72, 76, 72, 64 } },
    { 1, 2, { 60, 64 }, { 60, 64, 72, 76, 84, 88, 84, 76, 72, 64 } },
    { 2, 0, { 60, 64 }, { 60, 64 } },
    { 2, 1, { 60, 64 }, { 60, 64, 48, 52 } },
    { 2, 2, { 60, 64 }, { 60, 64, 48, 52, 36, 40 } },
    { 3, 0, { 60, 64 }, { 60, 64, 64, 60 } },
    { 3, 1, { 60, 64 }, { 60, 64, 72, 76, 76, 72, 64, 60 } },
    { 3, 2, { 60, 64 }, { 60, 64, 72, 76, 84, 88, 88, 84, 76, 72, 64, 60 } },
    { 4, 0, { 60, 64 }, { 64, 60 } },
    { 4, 1, { 60, 64 }, { 64, 60, 76, 72 } },
    { 5, 1, { 60, 64 }, { 60, 64, 72, 76 } },
    { 5, 2, { 60, 64 }, { 60, 64, 72, 76, 84, 88 } },
    { 6, 1, { 60, 64 }, { 64, 60, 52, 48 } },
    { 6, 2, { 60, 64 }, { 64, 60, 52, 48, 40, 36 } },
    // One key.
    { 1, 0, { 60 }, { 60 } },
    { 1, 1, { 60 }, { 60, 72 } },
    { 3, 0, { 60 }, { 60, 60 } },
    // Played order is the newest key first; the sorted modes ignore the order.
    { 4, 1, { 67, 60, 64 }, { 64, 60, 67, 76, 72, 79 } },
    { 5, 0, { 67, 60, 64 }, { 60, 64, 67 } },
    { 0, 0, { 67, 60, 64 }, { 67, 64, 60 } },
    { 1, 0, { 67, 60, 64 }, { 60, 64, 67, 64 } },
    // A key pressed twice counts once.
    { 5, 0, { 60, 64, 60 }, { 60, 64 } },
    // Octave copies past the keyboard are left out rather than folded onto an end note.
    { 5, 2, { 120 }, { 120 } },
    { 6, 2, { 5, 20 }, { 20, 5, 8 } },
    { 1, 2, { 110, 115 }, { 110, 115, 122, 127, 122, 115 } },
    { 3, 1, { 118, 125 }, { 118, 125, 125, 118 } },
};

TEST_F (Arp, PatternPerModeAndRangeAndItsPlayback)
{
    for (const auto& c : patternCases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + " range " + std::to_string (c.range) + " keys " + describe (c.keys));
        rig.engine->allNotesOff();
        rig.set (ParamIds::arpMode, (float) c.mode);
        rig.set (ParamIds::arpRange, (float) c.range);
        for (int key : c.keys)
            rig.engine->noteOn (key, 0.8f);

        ASSERT_EQ (describe (patternOf (rig.arp())), describe (c.expected));

        // The steps play the pattern in order and wrap, one note at a time.
        std::vector<int> played;
        for (size_t i = 0; i < c.expected.size() * 2; ++i)
        {
            ASSERT_GT (rig.runToStep (200000), 0);
            const auto gated = rig.gatedNotes();
            ASSERT_EQ (gated.size(), 1u);
            played.push_back (gated[0]);
        }
        auto twice = c.expected;
        twice.insert (twice.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ (describe (played), describe (twice));
    }
}

TEST_F (Arp, ReleasedKeyLeavesThePatternAndTheLastKeyEndsThePhrase)
{
    rig.set (ParamIds::arpMode, 5.0f);
    rig.set (ParamIds::arpRange, 0.0f);
    rig.engine->noteOn (60, 1.0f);
    rig.engine->noteOn (64, 1.0f);
    rig.engine->noteOn (67, 1.0f);
    rig.engine->noteOff (64);
    EXPECT_EQ (describe (patternOf (rig.arp())), describe ({ 60, 67 }));

    rig.engine->noteOff (60);
    rig.engine->noteOff (67);
    EXPECT_EQ (rig.arp().patternLength, 0);
    // The step after the last key releases everything and rewinds.
    ASSERT_GT (rig.runToStep (200000), 0);
    EXPECT_TRUE (rig.gatedNotes().empty());
    EXPECT_EQ (rig.arp().position, 0);
}

TEST_F (Arp, PatternStaysWithin512NotesKeepingTheNewestKeys)
{
    for (int mode : { 1, 3 })
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        rig.engine->allNotesOff();
        rig.set (ParamIds::arpMode, (float) mode);
        rig.set (ParamIds::arpRange, 2.0f);
        // Every key, lowest first, so the newest keys are the highest.
        for (int key = 0; key < 128; ++key)
            rig.engine->noteOn (key, 1.0f);

        const auto& arp = rig.arp();
        ASSERT_EQ (arp.heldNotes.size(), 128u);
        ASSERT_GT (arp.patternLength, 0);
        ASSERT_LE (arp.patternLength, Arpeggiator::maxPatternLength);
        // 85 keys fit six notes each: the newest, 43..127. The way up starts with the lowest of them.
        EXPECT_EQ (arp.pattern[0], 43);
        for (int i = 0; i < arp.patternLength; ++i)
        {
            ASSERT_GE (arp.pattern[(size_t) i], 43);
            ASSERT_LE (arp.pattern[(size_t) i], 127);
        }
    }

    // Without octave copies past the top each of the 85 newest keys gives three notes on the way
    // up: 510 notes with the whole way back, 508 without its ends.
    for (int mode : { 3, 1 })
    {
        rig.engine->allNotesOff();
        rig.set (ParamIds::arpMode, (float) mode);
        for (int key = 0; key < 100; ++key)
            rig.engine->noteOn (key, 1.0f);
        EXPECT_EQ (rig.arp().patternLength, mode == 3 ? 510 : 508);
        EXPECT_EQ (rig.arp().pattern[0], 15);
        EXPECT_EQ (rig.arp().pattern[254], 123);
    }
}

TEST_F (Arp, FirstStepPlaysTheKeysVelocityThenFullVelocity)
{
    rig.set (ParamIds::arpMode, 5.0f);
    rig.set (ParamIds::arpRange, 1.0f);
    rig.engine->noteOn (60, 0.4f);

    ASSERT_GT (rig.runToStep (10), 0);
    EXPECT_FLOAT_EQ (rig.velocityOf (60), 0.4f);
    ASSERT_GT (rig.runToStep (200000), 0);
    EXPECT_FLOAT_EQ (rig.velocityOf (72), 1.0f);
}

//==============================================================================
TEST_F (Arp, FreeRateStepsPerSecond)
{
    struct Case { float x; double stepsPerSecond; };
    for (const auto& c : { Case { 0.0f, 1.0 }, Case { 0.5f, 13.0 }, Case { 1.0f, 25.0 }, Case { 0.25f, 7.0 } })
    {
        SCOPED_TRACE ("x " + std::to_string (c.x));
        rig.engine->allNotesOff();
        rig.set (ParamIds::arpSeqTempoSync, 0.0f);
        rig.set (ParamIds::arpSeqTempo, c.x);
        rig.engine->setTempo (90.0f);   // a free rate ignores the tempo
        rig.engine->noteOn (60, 1.0f);

        const int count = (int) c.stepsPerSecond * 3 + 1;
        const auto times = stepTimes (count, (long) (sr * 4));
        ASSERT_EQ ((int) times.size(), count);
        EXPECT_EQ (times[0], 1);
        const double period = sr / c.stepsPerSecond;
        for (int k = 1; k < count; ++k)
            ASSERT_NEAR ((double) times[(size_t) k] - 1.0, k * period, 1.0) << "step " << k;
    }
}

TEST_F (Arp, TempoSyncedStepsDoNotDriftOver1000Steps)
{
    struct Case { float x; int special; float tempo; double samplesPerStep; };
    const Case cases[] = {
        { 0.0f, 0, 120.0f, 11025.0 },                           // eighth notes
        { 1.0f / 3.0f, 0, 120.0f, 5512.5 },                     // sixteenth notes
        { 2.0f / 3.0f, 0, 120.0f, 2756.25 },                    // thirty-second notes
        { 1.0f, 0, 120.0f, 1837.5 },                            // twelve per quarter note
        { 1.0f / 3.0f, 1, 120.0f, 5512.5 / (double) 0.6666667f }, // triplet factor
        { 1.0f / 3.0f, 2, 97.0f, 60.0 / 97.0 * sr / 4.0 / 0.75 },  // dotted factor at another tempo
        { 1.0f / 3.0f, 0, 0.0f, 5512.5 },                       // no usable tempo counts as 120
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("x " + std::to_string (c.x) + " special " + std::to_string (c.special) + " tempo " + std::to_string (c.tempo));
        rig.engine->allNotesOff();
        rig.set (ParamIds::arpSeqTempoSyncSpecial, (float) c.special);
        synced (c.x, c.tempo);
        rig.engine->noteOn (60, 1.0f);

        const auto times = stepTimes (1001, (long) (c.samplesPerStep * 1002));
        ASSERT_EQ (times.size(), 1001u);
        for (size_t k = 1; k < times.size(); ++k)
            ASSERT_NEAR ((double) times[k], (double) k * c.samplesPerStep, 1.0) << "step " << k;
    }
}

TEST_F (Arp, ShuffleDelaysEverySecondStep)
{
    struct Case { float shuffle; double delay; };
    for (const auto& c : { Case { 1.0f, 0.25 }, Case { 0.5f, 0.125 }, Case { 0.0f, 0.0 } })
    {
        SCOPED_TRACE ("shuffle " + std::to_string (c.shuffle));
        rig.engine->allNotesOff();
        rig.set (ParamIds::arpSeqShuffle, c.shuffle);
        synced (1.0f / 3.0f, 120.0f);
        rig.engine->noteOn (60, 1.0f);

        const double period = 5512.5;
        const auto times = stepTimes (40, (long) (period * 42));
        ASSERT_EQ (times.size(), 40u);
        for (size_t k = 1; k < times.size(); ++k)
        {
            // Steps 1, 3, 5 ... of the phrase (k even here) on the grid, 2, 4, 6 ... late.
            const double expected = (double) k * period + (k % 2 == 1 ? c.delay * period : 0.0);
            ASSERT_NEAR ((double) times[k], expected, 1.0) << "step " << k;
        }
    }
}

//==============================================================================
/** A host transport playing at a tempo from a start position, in blocks. */
struct HostTransport
{
    double bpm = 120.0;
    double startPpq = 0.0;
    bool playing = true;

    double ppqAt (long sample) const { return startPpq + (double) sample * bpm / 60.0 / sr; }

    juce::AudioPlayHead::PositionInfo positionAt (long sample) const
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        p.setPpqPosition (ppqAt (sample));
        p.setIsPlaying (playing);
        return p;
    }
};

struct HostSync : Arp
{
    HostTransport host;

    void SetUp() override
    {
        Arp::SetUp();
        rig.set (ParamIds::arpSeqSyncMode, 1.0f);
        rig.set (ParamIds::arpMode, 5.0f);
    }

    /** Plays total samples in blocks; keyAt (a sample) presses key 60 at that sample. Returns
        the samples at which steps played. */
    std::vector<long> play (int blockSize, long total, long keyAt)
    {
        std::vector<long> steps;
        for (long blockStart = 0; blockStart < total; blockStart += blockSize)
        {
            rig.engine->syncToHost (host.positionAt (blockStart));
            for (long n = blockStart; n < blockStart + blockSize && n < total; ++n)
            {
                if (n == keyAt)
                    rig.engine->noteOn (60, 1.0f);
                if (rig.stepSample() && n >= keyAt)
                    steps.push_back (n);
            }
        }
        return steps;
    }

    /** The sample at whose tick the grid position (steps) first reaches boundary j. */
    long boundarySample (double stepsPerBeat, long j) const
    {
        const double samplesPerStep = 60.0 / host.bpm * sr / stepsPerBeat;
        const double sample = ((double) j - host.startPpq * stepsPerBeat) * samplesPerStep;
        return (long) std::ceil (sample) - 1;
    }
};

TEST_F (HostSync, OneStepPerBoundaryAtEveryBlockSize)
{
    struct Grid { float x; double stepsPerBeat; };
    for (int blockSize : { 1, 64, 480, 4096 })
    {
        for (const auto& grid : { Grid { 1.0f / 3.0f, 4.0 }, Grid { 1.0f, 12.0 } })
        {
            for (double bpm : { 120.0, 133.7 })
            {
                for (double startPpq : { 0.05, 7.3, -1.9 })
                {
                    SCOPED_TRACE ("block " + std::to_string (blockSize) + " steps/beat " + std::to_string (grid.stepsPerBeat)
                                  + " bpm " + std::to_string (bpm) + " start " + std::to_string (startPpq));
                    rig.engine->allNotesOff();
                    rig.set (ParamIds::arpSeqTempo, grid.x);
                    rig.engine->setTempo ((float) bpm);
                    host.bpm = bpm;
                    host.startPpq = startPpq;

                    const long total = (long) (120 * 60.0 / bpm * sr / grid.stepsPerBeat);
                    const auto steps = play (blockSize, total, 0);

                    // The key's own step on its sample, then every boundary once.
                    const double p0 = startPpq * grid.stepsPerBeat;
                    long j = (long) std::floor (p0) + 1;
                    if ((double) j - p0 < 0.5)
                        ++j;   // less than half a step after the key: its step stands in for it
                    std::vector<long> expected { 0 };
                    for (long b = boundarySample (grid.stepsPerBeat, j); b < total - 2; b = boundarySample (grid.stepsPerBeat, ++j))
                        expected.push_back (b);

                    // A boundary the host reports crossed before the clock got there plays on the
                    // sample after the report: up to two samples after the exact crossing.
                    ASSERT_EQ (steps.size(), expected.size());
                    for (size_t k = 0; k < steps.size(); ++k)
                        ASSERT_NEAR ((double) steps[k], (double) expected[k] + 0.5, 1.5) << "step " << k;
                }
            }
        }
    }
}

TEST_F (HostSync, FirstKeyPlaysOnceWhereverItFallsInTheBlock)
{
    // 4096-sample blocks are about three quarters of a sixteenth at 120: a key can fall late in a
    // block, long after the position the host gave at its start.
    rig.set (ParamIds::arpSeqTempo, 1.0f / 3.0f);
    host.bpm = 120.0;
    const double samplesPerStep = 5512.5;

    for (double startPpq : { 0.0, 0.1, 0.2 })
    {
        for (long keyAt : { 100L, 1000L, 2000L, 3000L, 4000L, 4095L, 4096L, 7000L })
        {
            SCOPED_TRACE ("start " + std::to_string (startPpq) + " key at " + std::to_string (keyAt));
            // Neither player was on at the last key: until this key the clock only keeps time.
            rig.set (ParamIds::arpOn, 0.0f);
            rig.engine->noteOn (30, 1.0f);
            rig.engine->allNotesOff();
            rig.set (ParamIds::arpOn, 1.0f);
            ASSERT_FALSE (rig.engine->isArpSeqActive());
            host.startPpq = startPpq;

            const auto steps = play (4096, keyAt + (long) (3 * samplesPerStep), keyAt);

            // Where the key fell within its step decides whether the coming boundary plays.
            const double p = host.ppqAt (keyAt) * 4.0;
            long j = (long) std::floor (p) + 1;
            if ((double) j - p < 0.5)
                ++j;
            ASSERT_GE (steps.size(), 3u);
            EXPECT_EQ (steps[0], keyAt);
            EXPECT_NEAR ((double) steps[1], (double) boundarySample (4.0, j) + 0.5, 1.5);
            for (size_t k = 2; k < steps.size(); ++k)
                EXPECT_NEAR ((double) (steps[k] - steps[k - 1]), samplesPerStep, 2.0) << "step " << k;
        }
    }
}

TEST_F (HostSync, MissingPositionFieldsRunFreeAtTheTempoGiven)
{
    rig.set (ParamIds::arpSeqTempo, 1.0f / 3.0f);

    struct Case { const char* what; bool giveBpm; double bpm; bool givePosition; bool playing; double samplesPerStep; };
    const Case cases[] = {
        { "tempo, no position", true, 150.0, false, true, 60.0 / 150.0 * sr / 4.0 },
        { "nothing at all", false, 0.0, false, false, 5512.5 },
        { "stopped transport", true, 100.0, true, false, 60.0 / 100.0 * sr / 4.0 },
        { "tempo of zero", true, 0.0, true, false, 5512.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig.engine->allNotesOff();
        juce::AudioPlayHead::PositionInfo position;
        if (c.giveBpm)
            position.setBpm (c.bpm);
        if (c.givePosition)
            position.setPpqPosition (0.6);
        position.setIsPlaying (c.playing);

        rig.engine->syncToHost (position);
        rig.engine->noteOn (60, 1.0f);
        std::vector<long> times;
        for (long n = 0; n < (long) (c.samplesPerStep * 6); ++n)
        {
            if (n % 512 == 0)
                rig.engine->syncToHost (position);
            if (rig.stepSample())
                times.push_back (n);
        }
        ASSERT_GE (times.size(), 5u);
        for (size_t k = 2; k < times.size(); ++k)
            EXPECT_NEAR ((double) (times[k] - times[k - 1]), c.samplesPerStep, 1.0);
    }
}

TEST_F (HostSync, PositionWithoutUsableTimeSignatureStillSetsThePhase)
{
    rig.set (ParamIds::arpSeqTempo, 1.0f / 3.0f);
    for (int signature : { -1, 0, 3 })   // -1: not given at all
    {
        SCOPED_TRACE ("numerator and denominator " + std::to_string (signature));
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm (120.0);
        position.setPpqPosition (2.3);
        position.setIsPlaying (true);
        if (signature >= 0)
            position.setTimeSignature (juce::AudioPlayHead::TimeSignature { signature, signature });
        rig.clock().phase = 0.5;
        rig.engine->syncToHost (position);
        EXPECT_NEAR (rig.clock().getPhase(), 0.2, 1e-9);
    }
}

//==============================================================================
TEST_F (Arp, FirstKeyPlaysExactlyOneStepAtOnce)
{
    struct Case { const char* what; bool tempoSync; float x; double samplesPerStep; };
    const Case cases[] = {
        { "free rate", false, 0.5f, sr / 13.0 },
        { "tempo synced", true, 1.0f / 3.0f, 5512.5 },
    };
    for (const auto& c : cases)
    {
        for (bool chord : { false, true })
        {
            SCOPED_TRACE (std::string (c.what) + (chord ? " chord" : " single key"));
            rig.engine->allNotesOff();
            rig.set (ParamIds::arpSeqTempoSync, c.tempoSync ? 1.0f : 0.0f);
            rig.set (ParamIds::arpSeqTempo, c.x);
            rig.engine->setTempo (120.0f);
            // The clock may be anywhere in its step when the key comes.
            for (int i = 0; i < 1234; ++i)
                rig.stepSample();

            rig.engine->noteOn (60, 1.0f);
            if (chord)
            {
                rig.engine->noteOn (64, 1.0f);
                rig.engine->noteOn (67, 1.0f);
            }
            const auto times = stepTimes (3, (long) (c.samplesPerStep * 3));
            ASSERT_EQ (times.size(), 3u);
            EXPECT_EQ (times[0], 1);
            EXPECT_NEAR ((double) times[1], c.samplesPerStep, 1.0);
            EXPECT_NEAR ((double) times[2], 2.0 * c.samplesPerStep, 1.0);
        }
    }
}

//==============================================================================
TEST (ArpSeqSwitch, EachSwitchesTheOtherOffAndReleasesEverything)
{
    struct Case { const char* first; const char* second; };
    for (const auto& c : { Case { "seqOn", "arpOn" }, Case { "arpOn", "seqOn" } })
    {
        SCOPED_TRACE (std::string (c.second) + " while " + c.first + " is on");
        EngineRig rig;
        rig.set (c.first, 1.0f);
        rig.engine->noteOn (60, 1.0f);
        rig.engine->noteOn (64, 1.0f);
        float left, right;
        rig.engine->processSample (left, right);   // the first step plays
        ASSERT_FALSE (rig.gatedNotes().empty());

        rig.set (c.second, 1.0f);
        EXPECT_EQ (rig.controller().isArpOn(), std::string (c.second) == "arpOn");
        EXPECT_EQ (rig.controller().isSeqOn(), std::string (c.second) == "seqOn");
        rig.controller().settleSwitches();   // what the message thread does next
        EXPECT_EQ (rig.get (c.second), 1.0f);
        EXPECT_EQ (rig.get (c.first), 0.0f);

        rig.engine->processSample (left, right);
        EXPECT_TRUE (rig.gatedNotes().empty());
        EXPECT_TRUE (rig.arp().heldNotes.empty());
        EXPECT_EQ (rig.arp().patternLength, 0);
        EXPECT_TRUE (rig.seq().heldNotes.empty());

        // Setting the same state again changes nothing: held keys and voices stay.
        rig.engine->noteOn (62, 1.0f);
        rig.engine->processSample (left, right);
        ASSERT_FALSE (rig.gatedNotes().empty());
        rig.controller().parameterChanged (c.second, 1.0f);
        rig.engine->processSample (left, right);
        EXPECT_FALSE (rig.gatedNotes().empty());
        EXPECT_EQ (rig.seq().heldNotes.size(), 1u);
    }
}

TEST (ArpSeqSwitch, SwitchingOffReleasesAndLetsNotesThroughAgain)
{
    EngineRig rig;
    rig.set (ParamIds::arpOn, 1.0f);
    rig.engine->noteOn (60, 1.0f);
    float left, right;
    rig.engine->processSample (left, right);
    ASSERT_EQ (rig.gatedNotes(), std::vector<int> { 60 });

    rig.set (ParamIds::arpOn, 0.0f);
    rig.controller().settleSwitches();
    EXPECT_EQ (rig.get (ParamIds::seqOn), 0.0f);
    rig.engine->processSample (left, right);
    EXPECT_TRUE (rig.gatedNotes().empty());

    // The next key goes straight to the voices.
    rig.engine->noteOn (65, 1.0f);
    EXPECT_FALSE (rig.engine->isArpSeqActive());
    EXPECT_EQ (rig.gatedNotes(), std::vector<int> { 65 });
    rig.engine->noteOff (65);
    EXPECT_TRUE (rig.gatedNotes().empty());
}
TEST (ArpSeqSwitch, SwitchParametersFollowFromTheMessageThread)
{
    // What an editor attachment sees of the switch: the other player going off.
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        std::vector<float> values;
        void parameterValueChanged (int, float value) override { values.push_back (value); }
        void parameterGestureChanged (int, bool) override {}
    };

    EngineRig rig;
    rig.set (ParamIds::seqOn, 1.0f);
    rig.controller().settleSwitches();
    Recorder seqListener;
    auto* seqOn = rig.registry.getParameter (ParamIds::seqOn);
    seqOn->addListener (&seqListener);

    rig.set (ParamIds::arpOn, 0.7f);
    EXPECT_FALSE (rig.controller().isSeqOn());
    EXPECT_TRUE (rig.controller().isArpOn());
    EXPECT_TRUE (seqListener.values.empty());

    rig.controller().settleSwitches();
    EXPECT_EQ (seqOn->getValue(), 0.0f);
    // The switch that was set keeps its value: it already says what its player does.
    EXPECT_FLOAT_EQ (rig.get (ParamIds::arpOn), 0.7f);
    EXPECT_EQ (seqListener.values, std::vector<float> { 0.0f });
    seqOn->removeListener (&seqListener);
}

TEST (ArpSeqSwitch, TwoThreadsSwitchingTheTwoPlayersAtOnce)
{
    // The host's automation switches one player while the editor switches the other: neither
    // thread may wait for the other.
    EngineRig rig;
    std::atomic<int> ready { 0 };
    auto flip = [&] (const juce::String& id)
    {
        ++ready;
        while (ready.load() < 2) {}
        for (int i = 0; i < 2000; ++i)
            rig.set (id, (float) (i % 2 == 0));
    };
    std::thread automation (flip, ParamIds::arpOn);
    std::thread editor (flip, ParamIds::seqOn);
    automation.join();
    editor.join();

    // Whatever the interleaving, the next switch leaves one player on and the other off.
    rig.set (ParamIds::seqOn, 0.0f);
    rig.set (ParamIds::arpOn, 1.0f);
    rig.controller().settleSwitches();
    EXPECT_TRUE (rig.controller().isArpOn());
    EXPECT_FALSE (rig.controller().isSeqOn());
    EXPECT_EQ (rig.get (ParamIds::arpOn), 1.0f);
    EXPECT_EQ (rig.get (ParamIds::seqOn), 0.0f);
}
} // namespace
