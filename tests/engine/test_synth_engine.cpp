// The synthesizer engine: construction and its parameters, note routing with the sustain pedal,
// keys outside the keyboard, reset and all-notes-off, host sync of the free envelope, the work
// that other threads ask of the audio thread, and an audio thread that never allocates.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineRig.h"
#include "HeapCounter.h"
#include "ParamIds.h"

namespace
{
// Fixture with a fresh engine per test. left and right receive the last processed sample so tests
// can check the output.
struct Engine : ::testing::Test
{
    EngineRig rig;
    float left = 0.0f, right = 0.0f;

    void SetUp() override { sample(); }   // the construction's voice-count release is carried out

    // Runs the engine for count samples. Work asked of the audio thread is carried out during
    // these calls, which is why tests often sample once after a change.
    void sample (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            rig.engine->processSample (left, right);
    }
};

//==============================================================================
TEST (EngineConstruction, ARateOfZeroOrLessRunsAt44100)
{
    // Zero, a negative rate and NaN all fall back to 44100, and the listener, free envelope and
    // clock each see that fallback.
    for (float rate : { 0.0f, -48000.0f, std::nanf ("") })
    {
        SCOPED_TRACE ("rate " + std::to_string (rate));
        EngineRig rig (rate);
        EXPECT_EQ (rig.engine->getParamListener().sampleRate.load(), 44100.0f);
        EXPECT_EQ (rig.engine->getFreeEnvelope().getSampleRate(), 44100.0f);
        EXPECT_EQ (rig.clock().sampleRate.load(), 44100.0f);
    }
}

TEST (EngineConstruction, TakesTheCurrentParameterValues)
{
    EngineRig rig;
    // The engine is destroyed first, so the parameters are set with no engine listening; the new
    // engine must read them at construction.
    rig.engine.reset();
    rig.set (ParamIds::numberOfVoices, 0.5f);
    rig.set (ParamIds::freeEnvelopeTimeSpecial, 1.0f);
    rig.set (ParamIds::freeEnvelopeOneShot, 1.0f);
    rig.set (ParamIds::freeEnvelopeStepMode, 1.0f);
    rig.set (ParamIds::freeEnvelopeUnipolar, 1.0f);
    rig.set (ParamIds::freeEnvelopeFixTempo, 1.0f);
    rig.set (ParamIds::freeEnvelopeTime, 3.0f);
    rig.set (ParamIds::seqOn, 1.0f);
    rig.set (ParamIds::arpSeqShuffle, 1.0f);
    rig.set (ParamIds::arpSeqTempoSyncSpecial, 2.0f);
    rig.engine = std::make_unique<SynthEngine> (48000.0f, rig.registry);

    auto& fe = rig.engine->getFreeEnvelope();
    // Voice parameter 0.5 gives 7, the same mapping as the voice-count test.
    EXPECT_EQ (rig.voices().getPolyphony(), 7);
    // Time special 1 gives a factor of two thirds.
    EXPECT_FLOAT_EQ (fe.getTempoSyncFactor(), 0.6666667f);
    EXPECT_TRUE (fe.oneShot);
    EXPECT_TRUE (fe.stepMode);
    EXPECT_TRUE (fe.unipolar);
    EXPECT_TRUE (fe.fixTempo);
    EXPECT_EQ (fe.getTimeFactor(), FreeEnvelope::timeFactorForIndex (3));
    EXPECT_TRUE (rig.controller().isSeqOn());
    // Shuffle parameter 1 appears as 0.25 on the controller.
    EXPECT_FLOAT_EQ (rig.controller().shuffle, 0.25f);
    // The tempo-sync special mode of the steps is not taken over until it changes.
    EXPECT_EQ (rig.clock().tempoSyncFactor.load(), 1.0f);
    // Moving special from 2 to 1 is a change, and the clock then takes two thirds.
    rig.set (ParamIds::arpSeqTempoSyncSpecial, 1.0f);
    EXPECT_FLOAT_EQ (rig.clock().tempoSyncFactor.load(), 0.6666667f);
}

TEST_F (Engine, NumberOfVoicesSetsPolyphonyAndReleasesOnTheAudioThread)
{
    struct Case { float x; int voices; };
    // The expected counts fit 1 + round(11x): 0.2 gives 2 + 1 = 3, and 0.5 gives round(5.5) + 1 =
    // 7.
    for (const auto& c : { Case { 0.0f, 1 }, Case { 1.0f, 12 }, Case { 0.2f, 3 }, Case { 0.5f, 7 } })
    {
        SCOPED_TRACE ("numberOfVoices " + std::to_string (c.x));
        // A note sounds before every change, so the release the change asks for can be observed.
        rig.engine->noteOn (60, 1.0f);
        ASSERT_EQ (rig.gatedNotes(), std::vector<int> { 60 });

        rig.set (ParamIds::numberOfVoices, c.x);
        EXPECT_EQ (rig.voices().getPolyphony(), c.voices);
        EXPECT_EQ (rig.gatedNotes(), std::vector<int> { 60 }) << "released on the listener's thread";
        // The release happens on the next processed sample, on the audio thread.
        sample();
        EXPECT_TRUE (rig.gatedNotes().empty());
    }
}

TEST_F (Engine, ParametersReachTheFreeEnvelope)
{
    auto& fe = rig.engine->getFreeEnvelope();
    struct Case { const char* id; float value; std::function<bool()> check; };
    // Each case sets one parameter and checks its effect. Time special 1.9 is truncated to 1, so
    // it gives the same two thirds as 1.0.
    const Case cases[] = {
        { "freeEnvelopeTimeSpecial", 1.0f, [&] { return fe.getTempoSyncFactor() == 0.6666667f; } },
        { "freeEnvelopeTimeSpecial", 2.0f, [&] { return fe.getTempoSyncFactor() == 0.75f; } },
        { "freeEnvelopeTimeSpecial", 1.9f, [&] { return fe.getTempoSyncFactor() == 0.6666667f; } },   // truncated
        { "freeEnvelopeTimeSpecial", 0.0f, [&] { return fe.getTempoSyncFactor() == 1.0f; } },
        { "freeEnvelopeOneShot", 1.0f, [&] { return fe.oneShot.load(); } },
        { "freeEnvelopeOneShot", 0.0f, [&] { return ! fe.oneShot.load(); } },
        { "freeEnvelopeUnipolar", 1.0f, [&] { return fe.unipolar.load(); } },
        { "freeEnvelopeStepMode", 1.0f, [&] { return fe.stepMode.load() && fe.changed.load(); } },
        { "freeEnvelopeTime", 5.0f, [&] { return fe.getTimeFactor() == FreeEnvelope::timeFactorForIndex (5); } },
        { "freeEnvelopeFixTempo", 1.0f, [&] { return fe.fixTempo.load() && fe.getSamplesPerBeat() == 22050.0f; } },
    };
    // Host tempo 90 is set first so the fixed-tempo case shows it is overridden: 22050 samples per
    // beat at 44100 Hz is 120 beats per minute.
    rig.engine->setTempo (90.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " = " + std::to_string (c.value));
        // Cleared so the step mode case proves the change raises the flag.
        fe.changed = false;
        rig.set (c.id, c.value);
        EXPECT_TRUE (c.check());
    }
    // Fixed tempo off again: the host's tempo is still known.
    rig.set (ParamIds::freeEnvelopeFixTempo, 0.0f);
    // With fixed tempo off the host's 90 applies again: 60 / 90 * 44100 = 29400 samples per beat.
    EXPECT_FLOAT_EQ (fe.getSamplesPerBeat(), 60.0f / 90.0f * 44100.0f);
}

//==============================================================================
/** A pedal case: events in order, then what sounds and what the pedal holds. */
struct PedalCase
{
    const char* what;
    // Voice parameter: 0 gives one voice, as in the mono cases, and 0.2 gives three.
    float numberOfVoices;
    // Switches a player on, either the arpeggiator or, with sequencer set, the sequencer. Its held
    // list is then checked instead of the voices.
    bool arp;
    std::function<void (SynthEngine&)> events;
    std::vector<int> gated;                   // gated voices after the events (not in arp mode)
    std::vector<int> sustained;               // keys the pedal holds back
    std::vector<int> arpHeld;                 // the arpeggiator's held keys, newest first (arp mode)
    bool sequencer = false;                   // arp mode with the sequencer on instead
};

// Under the pedal a released key joins the sustained list once, in the order keys were let go.
// Striking the key again takes it off the list. Lifting the pedal releases only the keys on the
// list; keys still down sound on.
const std::vector<PedalCase> pedalCases = {
    { "a key released under the pedal keeps sounding", 0.2f, false,
      [] (SynthEngine& e) { e.noteOn (60, 1.0f); e.setSustainPedal (true); e.noteOff (60); },
      { 60 }, { 60 }, {} },
    { "lifting the pedal releases it", 0.2f, false,
      [] (SynthEngine& e) { e.noteOn (60, 1.0f); e.noteOn (64, 1.0f); e.setSustainPedal (true); e.noteOff (60);
                            e.setSustainPedal (false); },
      { 64 }, {}, {} },
    { "a key released twice under the pedal is held once", 0.2f, false,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOff (60); e.noteOn (60, 1.0f); e.noteOff (60); },
      { 60, 60 }, { 60 }, {} },
    { "and released by one lift", 0.2f, false,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOff (60); e.noteOn (60, 1.0f); e.noteOff (60);
                            e.setSustainPedal (false); },
      {}, {}, {} },
    { "keys still down at the lift keep sounding", 0.2f, false,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOn (67, 1.0f); e.noteOff (60);
                            e.setSustainPedal (false); },
      { 67 }, {}, {} },
    { "mono: the pedal holds the key", 0.0f, false,
      [] (SynthEngine& e) { e.noteOn (60, 1.0f); e.setSustainPedal (true); e.noteOff (60); },
      { 60 }, { 60 }, {} },
    { "mono: the lift releases it", 0.0f, false,
      [] (SynthEngine& e) { e.noteOn (60, 1.0f); e.setSustainPedal (true); e.noteOff (60); e.setSustainPedal (false); },
      {}, {}, {} },
    { "arpeggiator: released keys stay in the pattern under the pedal", 0.2f, true,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOn (64, 1.0f); e.noteOff (60); e.noteOff (64); },
      {}, { 60, 64 }, { 64, 60 } },
    { "arpeggiator: a new key first removes the keys released under the pedal", 0.2f, true,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOn (64, 1.0f); e.noteOff (60); e.noteOff (64);
                            // The pedal list still names 60 and 64, while the arpeggiator's held
                            // keys hold only the new 67.
                            e.noteOn (67, 1.0f); },
      {}, { 60, 64 }, { 67 } },
    { "arpeggiator: the lift removes them", 0.2f, true,
      [] (SynthEngine& e) { e.noteOn (60, 1.0f); e.setSustainPedal (true); e.noteOn (64, 1.0f); e.noteOff (64);
                            e.setSustainPedal (false); },
      {}, {}, { 60 } },
    // A key struck again under the pedal is held by its key: the lift takes only what is up,
    // the voice of the first strike included.
    { "a key struck again under the pedal sounds on after the lift", 0.2f, false,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOn (64, 1.0f); e.noteOff (60);
                            e.noteOff (64); e.noteOn (60, 1.0f); e.setSustainPedal (false); },
      { 60 }, {}, {} },
    { "until its own note off", 0.2f, false,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOff (60); e.noteOn (60, 1.0f);
                            e.setSustainPedal (false); e.noteOff (60); },
      {}, {}, {} },
    { "let go again, it is held again", 0.2f, false,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOn (64, 1.0f); e.noteOff (60);
                            // The sustained list traces [60], then [60, 64], then [64] after 60 is
                            // struck again, then [64, 60]. Gated shows two voices for key 60, one
                            // per strike, plus 64.
                            e.noteOff (64); e.noteOn (60, 1.0f); e.noteOff (60); },
      { 60, 60, 64 }, { 64, 60 }, {} },
    { "mono: a key struck again under the pedal sounds on after the lift", 0.0f, false,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOff (60); e.noteOn (60, 1.0f);
                            e.setSustainPedal (false); },
      { 60 }, {}, {} },
    { "mono: and over a key that is up", 0.0f, false,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOn (64, 1.0f); e.noteOff (64);
                            // In mono, 64 is struck again while 60 is up and held by the pedal.
                            // The lift releases 60, and 64, still down, sounds.
                            e.noteOff (60); e.noteOn (64, 1.0f); e.setSustainPedal (false); },
      { 64 }, {}, {} },
    { "mono: until its own note off", 0.0f, false,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOn (64, 1.0f); e.noteOff (64);
                            e.noteOff (60); e.noteOn (64, 1.0f); e.setSustainPedal (false); e.noteOff (64); },
      {}, {}, {} },
    { "arpeggiator: a key struck again under the pedal stays in the pattern after the lift", 0.2f, true,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOn (64, 1.0f); e.noteOff (60);
                            e.noteOff (64); e.noteOn (60, 1.0f); e.setSustainPedal (false); },
      {}, {}, { 60 } },
    { "sequencer: a key struck again under the pedal stays in the pattern after the lift", 0.2f, true,
      [] (SynthEngine& e) { e.setSustainPedal (true); e.noteOn (60, 1.0f); e.noteOn (64, 1.0f); e.noteOff (60);
                            e.noteOff (64); e.noteOn (60, 1.0f); e.setSustainPedal (false); },
      {}, {}, { 60 }, true },
};

TEST (EnginePedal, SustainCases)
{
    for (const auto& c : pedalCases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        rig.set (ParamIds::numberOfVoices, c.numberOfVoices);
        if (c.arp)
        {
            rig.set (c.sequencer ? ParamIds::seqOn : ParamIds::arpOn, 1.0f);
            rig.set (ParamIds::arpRange, 0.0f);
        }
        float l, r;
        // One sample lets the engine carry out the switches and the voice-count change before the
        // events run.
        rig.engine->processSample (l, r);

        c.events (*rig.engine);

        std::vector<int> sustained;
        // The sustained list is read in order through its count and index accessors.
        for (int i = 0; i < rig.engine->getNumSustainedNotes(); ++i)
            sustained.push_back (rig.engine->getSustainedNote (i));
        EXPECT_EQ (sustained, c.sustained);
        if (c.arp)
            EXPECT_EQ (c.sequencer ? rig.seq().heldNotes : rig.arp().heldNotes, c.arpHeld);
        else
            EXPECT_EQ (rig.gatedNotes(), c.gated);
    }
}

TEST_F (Engine, ThePedalHoldsEveryKeyOnceAndPushesNoneOut)
{
    // Twelve voices, so key 60's voice stays gated throughout.
    rig.set (ParamIds::numberOfVoices, 1.0f);
    sample();
    rig.engine->setSustainPedal (true);
    rig.engine->noteOn (60, 1.0f);
    rig.engine->noteOff (60);
    // Key 61 is let go 140 times without ever being struck; it must still appear only once.
    for (int i = 0; i < 140; ++i)
        rig.engine->noteOff (61);
    // Letting go of every key adds the remaining 126, so all 128 fit and none displaces an earlier
    // entry.
    for (int key = 0; key < 128; ++key)
        rig.engine->noteOff (key);

    // Every key once, in the order first let go; the first one still sounds.
    ASSERT_EQ (rig.engine->getNumSustainedNotes(), 128);
    EXPECT_EQ (rig.engine->getSustainedNote (0), 60);
    EXPECT_EQ (rig.engine->getSustainedNote (1), 61);
    EXPECT_EQ (rig.engine->getSustainedNote (2), 0);
    EXPECT_EQ (rig.engine->getSustainedNote (127), 127);
    // Only 60 was struck, so it has the only voice; the other keys never started one.
    EXPECT_EQ (rig.gatedNotes(), std::vector<int> { 60 });

    rig.engine->setSustainPedal (false);
    EXPECT_EQ (rig.engine->getNumSustainedNotes(), 0);
    EXPECT_TRUE (rig.gatedNotes().empty());

    // The lift forgot them all: the next pedal holds a key let go again.
    rig.engine->setSustainPedal (true);
    rig.engine->noteOn (60, 1.0f);
    rig.engine->noteOff (60);
    EXPECT_EQ (rig.engine->getNumSustainedNotes(), 1);
    EXPECT_EQ (rig.gatedNotes(), std::vector<int> { 60 });
}

TEST_F (Engine, KeysOutsideTheKeyboardAreIgnored)
{
    for (bool arp : { false, true })
    {
        SCOPED_TRACE (arp ? "arpeggiator" : "direct");
        rig.set (ParamIds::arpOn, arp ? 1.0f : 0.0f);
        sample();
        // Keys below 0 and above 127, including far-out values, are dropped both directly and
        // through the arpeggiator.
        for (int key : { -1, 128, 100000, -100000 })
            rig.engine->noteOn (key, 1.0f);
        // Three samples give the arpeggiator a chance to play anything it had taken in.
        sample (3);
        EXPECT_TRUE (rig.gatedNotes().empty());
        EXPECT_TRUE (rig.arp().heldNotes.empty());

        rig.engine->setSustainPedal (true);
        // Note offs outside 0 to 127 are not recorded under the pedal either.
        rig.engine->noteOff (128);
        rig.engine->noteOff (-3);
        EXPECT_EQ (rig.engine->getNumSustainedNotes(), 0);
        rig.engine->setSustainPedal (false);
    }
}

//==============================================================================
TEST_F (Engine, ResetAndAllNotesOff)
{
    // A reset, whether direct or requested from another thread, also zeroes the controllers and
    // the free envelope phase. The all-notes-off controller clears the notes, the lists and the
    // pedal but leaves those alone.
    struct Case { const char* what; std::function<void (Engine&)> action; bool resetsControllers; };
    const Case cases[] = {
        { "reset", [] (Engine& t) { t.rig.engine->reset(); }, true },
        { "reset asked for by another thread", [] (Engine& t)
          {
              std::thread other ([&] { t.rig.engine->requestReset(); });
              other.join();
              // Nothing is touched until the audio thread's next sample.
              EXPECT_EQ (t.rig.engine->getNumSustainedNotes(), 1);
              EXPECT_FALSE (t.rig.seq().heldNotes.empty());
              EXPECT_FALSE (t.rig.gatedNotes().empty());
              t.sample();
          }, true },
        { "all-notes-off controller", [] (Engine& t) { t.rig.engine->allNotesOff(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& pl = rig.engine->getParamListener();
        rig.set (ParamIds::freeEnvelopeTrigger, 0.0f);   // the shared phase runs
        rig.set (ParamIds::arpOn, 1.0f);
        sample();
        // 60 stays down and 64 is released under the pedal, so the held lists and the sustained
        // list both have entries.
        rig.engine->noteOn (60, 1.0f);
        rig.engine->noteOn (64, 1.0f);
        rig.engine->setSustainPedal (true);
        rig.engine->noteOff (64);
        // A hundred samples move the shared phase above zero and let the arpeggiator gate a voice.
        sample (100);
        // Controllers are written directly on the listener, with values a reset must clear.
        pl.pitchBend = 0.5f;
        pl.modWheel = 0.5f;
        pl.breath = 0.5f;
        pl.channelPressure = 0.5f;
        ASSERT_FALSE (rig.gatedNotes().empty());
        ASSERT_GT (rig.engine->getFreeEnvelope().globalPhase, 0.0);

        c.action (*this);

        EXPECT_TRUE (rig.gatedNotes().empty());
        EXPECT_TRUE (rig.arp().heldNotes.empty());
        EXPECT_EQ (rig.arp().patternLength, 0);
        EXPECT_TRUE (rig.seq().heldNotes.empty());
        EXPECT_EQ (rig.engine->getNumSustainedNotes(), 0);
        EXPECT_FALSE (rig.engine->isSustainPedalDown());
        if (c.resetsControllers)
        {
            EXPECT_EQ (pl.pitchBend.load(), 0.0f);
            EXPECT_EQ (pl.modWheel.load(), 0.0f);
            EXPECT_EQ (pl.breath.load(), 0.0f);
            EXPECT_EQ (pl.channelPressure.load(), 0.0f);
            // Near zero rather than exactly zero, because in the requested case one sample runs
            // after the reset and advances the phase.
            EXPECT_LT (rig.engine->getFreeEnvelope().globalPhase, 1.0e-3);
        }
        // Arpeggiator off and a direct reset return the rig to a plain state for the next case.
        rig.set (ParamIds::arpOn, 0.0f);
        rig.engine->reset();
    }
}

//==============================================================================
TEST_F (Engine, SwitchesFromAnotherThreadAreCarriedOutByTheAudioThread)
{
    struct Case { const char* what; std::function<void (EngineRig&)> change; };
    const Case cases[] = {
        { "sequencer on while the arpeggiator plays", [] (EngineRig& r) { r.set (ParamIds::seqOn, 1.0f); } },
        { "arpeggiator off", [] (EngineRig& r) { r.set (ParamIds::arpOn, 0.0f); } },
        { "number of voices", [] (EngineRig& r) { r.set (ParamIds::numberOfVoices, 1.0f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case starts with the arpeggiator on, the sequencer off and three voices, and with
        // two keys held.
        rig.set (ParamIds::seqOn, 0.0f);
        rig.set (ParamIds::arpOn, 1.0f);
        rig.set (ParamIds::numberOfVoices, 0.2f);
        sample();
        rig.engine->noteOn (60, 1.0f);
        rig.engine->noteOn (64, 1.0f);
        sample();
        ASSERT_FALSE (rig.gatedNotes().empty());

        // The change comes from a second thread that is joined before checking, so the request is
        // already recorded.
        std::thread other ([&] { c.change (rig); });
        other.join();
        // The listener only recorded the request: the lists and the voices are as they were.
        EXPECT_FALSE (rig.gatedNotes().empty());
        // A voice-count change releases the voices but keeps the keys in the arpeggiator, while
        // the player switches clear them.
        const bool clearsNotes = std::string (c.what) != "number of voices";
        EXPECT_EQ (rig.arp().heldNotes.size(), 2u);

        sample();
        EXPECT_TRUE (rig.gatedNotes().empty());
        EXPECT_EQ (rig.arp().heldNotes.empty(), clearsNotes);
        rig.controller().settleSwitches();   // the message thread's turn
        rig.engine->reset();
    }
}

TEST_F (Engine, AKeyAfterASwitchIsNotLostToIt)
{
    // The switch and the key come in the same block: the key, being later, must survive.
    rig.set (ParamIds::arpOn, 1.0f);
    sample();
    rig.engine->noteOn (60, 1.0f);
    sample();
    std::thread other ([&] { rig.set (ParamIds::arpOn, 0.0f); });
    other.join();
    // 67 arrives after the switch request but before the audio thread carries it out. After the
    // next sample only 67 sounds, and the arpeggiator's 60 is gone.
    rig.engine->noteOn (67, 1.0f);
    sample();
    EXPECT_EQ (rig.gatedNotes(), std::vector<int> { 67 });
}

TEST_F (Engine, ConcurrentChangesWhileTheAudioThreadPlays)
{
    // Another thread flips the players, the voice count and asks for resets while this thread
    // plays notes through them; the audio thread must neither crash nor allocate.
    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    std::thread other ([&]
    {
        // round takes the incremented counter, so the counter both numbers the rounds and shows
        // the loop ran.
        for (int round = 0; ! stop.load(); round = ++rounds)
        {
            // Every third round flips the arpeggiator and the other rounds flip the sequencer, on
            // for two rounds and off for two. The voice parameter cycles through twelve values
            // from 0 to 1, and the tempo through five.
            rig.set (round % 3 == 0 ? ParamIds::arpOn : ParamIds::seqOn, (round / 2) % 2 == 0 ? 1.0f : 0.0f);
            rig.set (ParamIds::numberOfVoices, (float) (round % 12) / 11.0f);
            rig.set (ParamIds::arpSeqTempo, (float) (round % 5) / 4.0f);
            if (round % 7 == 0)
                rig.engine->requestReset();
            std::this_thread::yield();
        }
    });

    long allocations = 0;
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm (140.0);
        position.setPpqPosition (0.0);
        position.setIsPlaying (true);
        // Allocations are counted from here and read just before this scope ends.
        ScopedHeapCount heap;
        for (int block = 0; block < 400; ++block)
        {
            rig.engine->syncToHost (position);
            for (int i = 0; i < 256; ++i)
            {
                // Notes go on and off every 16 samples, at offsets 0 and 8, on keys 48 to 87 with
                // different strides, so notes overlap and some stay down.
                if (i % 16 == 0)
                    rig.engine->noteOn (48 + (block * 7 + i) % 40, 0.7f);
                if (i % 16 == 8)
                    rig.engine->noteOff (48 + (block * 5 + i) % 40);
                // The pedal goes down in even blocks and up in odd ones, mid-block.
                if (i == 100)
                    rig.engine->setSustainPedal (block % 2 == 0);
                rig.engine->processSample (left, right);
                ASSERT_TRUE (std::isfinite (left) && std::isfinite (right));
            }
        }
        // allNotesOff is inside the counted scope, so it must not allocate either.
        rig.engine->allNotesOff();
        allocations = heap.allocations();
    }
    stop = true;
    other.join();
    EXPECT_EQ (allocations, 0);
    // Makes sure the other thread ran at least one round while audio played.
    EXPECT_GT (rounds.load(), 0);
}

TEST_F (Engine, ArpeggiatorPlayingAllocatesNothing)
{
    rig.set (ParamIds::arpOn, 1.0f);
    // All 128 keys are held with mode 3 and range 2. Neither building and playing that pattern,
    // nor the pedal, nor the reset may allocate.
    rig.set (ParamIds::arpMode, 3.0f);
    rig.set (ParamIds::arpRange, 2.0f);
    rig.set (ParamIds::arpSeqTempoSync, 0.0f);
    rig.set (ParamIds::arpSeqTempo, 1.0f);
    // This sample carries out the switch before counting begins.
    sample();

    ScopedHeapCount heap;
    for (int key = 0; key < 128; ++key)
        rig.engine->noteOn (key, 1.0f);
    rig.engine->setSustainPedal (true);
    for (int key = 0; key < 128; ++key)
        rig.engine->noteOff (key);
    sample (4000);
    rig.engine->setSustainPedal (false);
    rig.engine->reset();
    EXPECT_EQ (heap.allocations(), 0);
}

//==============================================================================
TEST_F (Engine, FreeEnvelopeTriggerModeLeavesTheGlobalPhaseAlone)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (120.0);
    position.setPpqPosition (5.0);
    position.setIsPlaying (true);

    auto& fe = rig.engine->getFreeEnvelope();
    rig.set (ParamIds::freeEnvelopeTime, 1.0f);   // time factor 1
    rig.set (ParamIds::freeEnvelopeTrigger, 1.0f);
    // The phase is set by hand; in trigger mode neither samples nor a host sync may move it.
    fe.globalPhase = 0.125;
    sample (1000);
    rig.engine->syncToHost (position);
    EXPECT_EQ (fe.globalPhase, 0.125);

    rig.set (ParamIds::freeEnvelopeTrigger, 0.0f);
    // Out of trigger mode, syncing to a host position at quarter note 5 sets the phase from it.
    rig.engine->syncToHost (position);
    // 5 quarter notes into a cycle of 16 (4/4, factors 1).
    EXPECT_NEAR (fe.globalPhase, 5.0 / 16.0, 1e-9);
    sample (1000);
    // And the phase keeps running afterwards.
    EXPECT_GT (fe.globalPhase, 5.0 / 16.0);
}

TEST_F (Engine, SampleRateChangeKeepsTheStepRate)
{
    // Running free of tempo sync, the step rate must stay at 13 per second whatever the sample
    // rate.
    rig.set (ParamIds::arpSeqTempoSync, 0.0f);
    rig.set (ParamIds::arpSeqTempo, 0.5f);
    for (float rate : { 48000.0f, 96000.0f, 22050.0f })
    {
        SCOPED_TRACE ("rate " + std::to_string (rate));
        rig.engine->setSampleRate (rate);
        EXPECT_NEAR (rig.clock().getStepsPerSecond(), 13.0, 1e-9);
    }
    // Synced at 120 beats per minute the clock gives 8 steps per second, and still does after the
    // rate change.
    rig.set (ParamIds::arpSeqTempoSync, 1.0f);
    rig.set (ParamIds::arpSeqTempo, 1.0f / 3.0f);
    rig.engine->setTempo (120.0f);
    rig.engine->setSampleRate (44100.0f);
    EXPECT_NEAR (rig.clock().getStepsPerSecond(), 8.0, 1e-9);
}

TEST_F (Engine, RendersSilenceAtRestAndSoundForANote)
{
    double energy = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        sample();
        // At rest the output is exactly zero, not just quiet.
        ASSERT_EQ (left, 0.0f);
        ASSERT_EQ (right, 0.0f);
    }
    for (bool arp : { false, true })
    {
        SCOPED_TRACE (arp ? "through the arpeggiator" : "direct");
        rig.set (ParamIds::arpOn, arp ? 1.0f : 0.0f);
        sample();
        // Key 57 must put energy above 1 into 8000 samples, summing left and right squared, both
        // when played directly and when played through the arpeggiator.
        rig.engine->noteOn (57, 1.0f);
        energy = 0.0;
        for (int i = 0; i < 8000; ++i)
        {
            sample();
            ASSERT_TRUE (std::isfinite (left) && std::isfinite (right));
            energy += (double) left * left + (double) right * right;
        }
        EXPECT_GT (energy, 1.0);
        // Reset between the two runs, so the arpeggiator run starts with no key held.
        rig.engine->reset();
    }
}
} // namespace
