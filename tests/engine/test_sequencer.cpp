// The step sequencer: what each step plays (offset, velocity, pause, slide, length), the active
// step count, following the newest key, the state child "sequencer" with outside input, the
// editor's pattern operations, and step edits made while the audio thread plays.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "EngineRig.h"
#include "ParamIds.h"

namespace
{
// Fixture shared by every sequencer test: a fresh rig per test, with the sequencer switched on and
// twelve voices before any case runs.
struct Seq : ::testing::Test
{
    EngineRig rig;

    void SetUp() override
    {
        rig.set (ParamIds::seqOn, 1.0f);
        rig.set (ParamIds::numberOfVoices, 1.0f);   // twelve voices: slides keep several sounding
        float l, r;
        rig.engine->processSample (l, r);            // the switch's release request is carried out
    }

    // Returns a reference into the sequencer's own step storage, so the cases edit the steps that
    // are actually played rather than copies of them.
    SequencerStep& step (int i) { return rig.seq().getStep (i); }

    /** Runs the clock to the next step; false when none came within two seconds. */
    bool nextStep() { return rig.runToStep (88200) > 0; }
};

//==============================================================================
struct StepCase
{
    const char* what;
    int key;
    std::function<void (SequencerStep&)> configure;   // step 1; step 0 plays the key plainly
    std::vector<int> gated;                            // after step 1
    float velocity;                                    // of step 1's note, when it plays one
};

// Step 0 plays the held key bare, so the first note is known, and step 1's setup decides the
// second. Folding works by whole octaves. For example, 100 + 48 = 148 is above 127; one octave
// down gives 136, still too high, and a second gives 124. Likewise 10 - 24 = -14 folds up two
// octaves to 10, and 120 + 8 = 128 drops one octave to 116.
const std::vector<StepCase> stepCases = {
    { "plain step", 60, [] (SequencerStep&) {}, { 60 }, 0.5f },
    { "offset up an octave", 60, [] (SequencerStep& s) { s.noteoffset = 12; }, { 72 }, 0.5f },
    { "offset down", 60, [] (SequencerStep& s) { s.noteoffset = -7; }, { 53 }, 0.5f },
    { "velocity", 60, [] (SequencerStep& s) { s.velocity = 0.9f; }, { 60 }, 0.9f },
    { "velocity 0 still plays, as quietly as possible", 60, [] (SequencerStep& s) { s.velocity = 0.0f; }, { 60 }, 0.0001f },
    { "pause releases and plays nothing", 60, [] (SequencerStep& s) { s.pause = true; s.noteoffset = 5; }, {}, -1.0f },
    { "slide keeps the previous note", 60, [] (SequencerStep& s) { s.slide = true; s.noteoffset = 7; }, { 60, 67 }, 0.5f },
    { "length is not a playback setting", 60, [] (SequencerStep& s) { s.length = 0.25f; s.noteoffset = 2; }, { 62 }, 0.5f },
    { "slide envelope flag is not a playback setting", 60, [] (SequencerStep& s) { s.slideadsr = true; s.noteoffset = 3; }, { 63 }, 0.5f },
    { "past the top folds down by octaves", 100, [] (SequencerStep& s) { s.noteoffset = 48; }, { 124 }, 0.5f },
    { "past the bottom folds up by octaves", 10, [] (SequencerStep& s) { s.noteoffset = -24; }, { 10 }, 0.5f },
    { "just past the top", 120, [] (SequencerStep& s) { s.noteoffset = 8; }, { 116 }, 0.5f },
    // 60 + 2^31 - 1 is 7 above a multiple of 12, so is 127; 60 - 2^31 is 4 above one.
    { "huge offset keeps its pitch class", 60, [] (SequencerStep& s) { s.noteoffset = std::numeric_limits<int>::max(); }, { 127 }, 0.5f },
    { "huge negative offset", 60, [] (SequencerStep& s) { s.noteoffset = std::numeric_limits<int>::min(); }, { 4 }, 0.5f },
};

// For each case the sequencer is cleared, step 1 is set up, the key is pressed and two clock steps
// are run. The first must play the bare key, and the second shows what step 1 plays.
TEST_F (Seq, WhatAStepPlays)
{
    for (const auto& c : stepCases)
    {
        SCOPED_TRACE (c.what);
        // Silences the voices left by the previous case, so the gated list holds only this case's
        // notes.
        rig.engine->allNotesOff();
        // Restores default steps, so a field set by an earlier case cannot leak into this one.
        rig.seq().resetAllSteps();
        c.configure (step (1));

        rig.engine->noteOn (c.key, 1.0f);
        ASSERT_TRUE (nextStep());
        ASSERT_EQ (rig.gatedNotes(), std::vector<int> { c.key });
        ASSERT_TRUE (nextStep());
        EXPECT_EQ (rig.gatedNotes(), c.gated);
        // A negative expected velocity marks the cases that play no note, where there is no voice
        // to ask. In the slide case back() is the newer note, 67.
        if (c.velocity >= 0.0f)
            EXPECT_FLOAT_EQ (rig.velocityOf (c.gated.back()), c.velocity);
        // Two steps have been played, so the position has moved on to the third step whatever step
        // 1 did, a pause included.
        EXPECT_EQ (rig.seq().position, 2);
    }
}

// The expected counts fit 1 + round(15x): 0.2 gives 3 + 1 = 4, and 0.5 gives round(7.5) + 1 = 9.
TEST_F (Seq, ActiveStepCountFromItsParameter)
{
    struct Case { float x; int steps; };
    for (const auto& c : { Case { 0.0f, 1 }, Case { 0.2f, 4 }, Case { 0.5f, 9 }, Case { 1.0f, 16 } })
    {
        SCOPED_TRACE ("seqSteps " + std::to_string (c.x));
        // Cleared first, so each case shows that setting the count raises the flag by itself.
        rig.seq().changed = false;
        rig.set (ParamIds::seqSteps, c.x);
        EXPECT_EQ (rig.seq().numSteps, c.steps);
        EXPECT_TRUE (rig.seq().changed);
    }
}

// With four active steps the offsets on steps 4 to 15 must never be heard. Ten steps wrap the
// pattern two and a half times.
TEST_F (Seq, PlaysTheActiveStepsInTurn)
{
    rig.set (ParamIds::seqSteps, 0.2f);   // 4 steps
    // Each step's offset is its own index, inactive steps included, so a wrongly chosen step would
    // show as an offset of 4 or more.
    for (int i = 0; i < 16; ++i)
        step (i).noteoffset = i;

    rig.engine->noteOn (48, 1.0f);
    std::vector<int> played;
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE (nextStep());
        // at() rather than [], so a step that gates nothing fails the test instead of reading past
        // the end. Subtracting the key recovers the step's offset.
        played.push_back (rig.gatedNotes().at (0) - 48);
    }
    EXPECT_EQ (played, (std::vector<int> { 0, 1, 2, 3, 0, 1, 2, 3, 0, 1 }));
}

TEST_F (Seq, FollowsTheNewestKeyAndRewindsForANewPhrase)
{
    // Only step 0 plays the key bare; steps 1 to 3 add an octave, so the heard note tells which
    // key is followed: 62 + 12 = 74 and 60 + 12 = 72.
    step (0).noteoffset = 0;
    step (1).noteoffset = 12;
    step (2).noteoffset = 12;
    step (3).noteoffset = 12;

    rig.engine->noteOn (60, 1.0f);
    ASSERT_TRUE (nextStep());
    EXPECT_EQ (rig.gatedNotes(), std::vector<int> { 60 });
    rig.engine->noteOn (62, 1.0f);
    rig.engine->noteOn (60, 1.0f);   // held already: changes nothing
    // Newest first, and the repeated 60 neither moves nor duplicates its entry.
    EXPECT_EQ (rig.seq().heldNotes, (std::vector<int> { 62, 60 }));
    ASSERT_TRUE (nextStep());
    EXPECT_EQ (rig.gatedNotes(), std::vector<int> { 74 });
    // With 62 up, the sequencer falls back to the newest key still held, 60.
    rig.engine->noteOff (62);
    ASSERT_TRUE (nextStep());
    EXPECT_EQ (rig.gatedNotes(), std::vector<int> { 72 });

    // The last key up: the next step releases everything and rewinds.
    rig.engine->noteOff (60);
    ASSERT_TRUE (nextStep());
    EXPECT_TRUE (rig.gatedNotes().empty());
    // Rewound to step 0 at that same step, not only when the next key comes.
    EXPECT_EQ (rig.seq().position, 0);

    // A new phrase starts at step 0 however far the last one got.
    rig.engine->noteOn (65, 1.0f);
    // Two steps move the position to 2. The note off and the note on that follow come between
    // steps, so no clock step can do the rewind.
    ASSERT_TRUE (nextStep());
    ASSERT_TRUE (nextStep());
    rig.engine->noteOff (65);
    rig.engine->noteOn (67, 1.0f);
    // No step has run since 65 went up, so it is the new key itself that rewinds to step 0.
    EXPECT_EQ (rig.seq().position, 0);
    ASSERT_TRUE (nextStep());
    // Step 0 has offset 0, so the new key sounds bare.
    EXPECT_EQ (rig.gatedNotes(), std::vector<int> { 67 });
}

// Keys below 0 or above 127 never enter the held list, whether given to addKey directly or through
// the engine's noteOn.
TEST_F (Seq, KeysOutsideTheKeyboardAreNotHeld)
{
    for (int key : { -1, 128, 1000 })
        rig.seq().addKey (key);
    EXPECT_TRUE (rig.seq().heldNotes.empty());
    rig.engine->noteOn (128, 1.0f);
    EXPECT_TRUE (rig.seq().heldNotes.empty());
}

//==============================================================================
std::unique_ptr<juce::XmlElement> parse (const char* text)
{
    // Reports a test failure but still returns null, so the caller must check the result before
    // dereferencing it.
    auto element = juce::parseXML (juce::String (text));
    if (element == nullptr)
        ADD_FAILURE() << "test XML does not parse: " << text;
    return element;
}

// Every field of all sixteen steps gets a distinct pattern while only four steps are active. This
// shows that writing stores all of them and reading restores them exactly.
TEST_F (Seq, StateRoundTrip)
{
    auto& seq = rig.seq();
    for (int i = 0; i < 16; ++i)
    {
        // Offsets run from -40 to 35 in fives. The three flags use different moduli, so no two
        // flags agree on every step.
        step (i).noteoffset = i * 5 - 40;
        step (i).pause = i % 3 == 0;
        step (i).slide = i % 4 == 1;
        step (i).slideadsr = i % 5 == 2;
        step (i).velocity = (float) i / 15.0f;
        step (i).length = 0.1f * (float) (i + 1);
    }
    rig.set (ParamIds::seqSteps, 0.2f);   // every step is stored whatever the count

    juce::XmlElement state ("VeskKel");
    seq.writeXml (state);
    auto* element = state.getChildByName ("sequencer");
    ASSERT_NE (element, nullptr);
    ASSERT_EQ (element->getNumChildElements(), 16);
    // Child 1 is step 1: offset 1 * 5 - 40 = -35, slide set since 1 % 4 == 1, no pause since 1 % 3
    // != 0, and velocity 1/15.
    const auto* first = element->getChildElement (1);
    EXPECT_EQ (first->getTagName(), "step");
    // Attribute order is checked as part of the format: noteoffset comes first and length is the
    // sixth attribute of a step.
    EXPECT_EQ (first->getAttributeName (0), "noteoffset");
    EXPECT_EQ (first->getAttributeName (5), "length");
    EXPECT_EQ (first->getStringAttribute ("noteoffset"), "-35");
    EXPECT_EQ (first->getStringAttribute ("slide"), "1");
    EXPECT_EQ (first->getStringAttribute ("pause"), "0");
    // Compared as the float 1/15 widened to double, so the stored text must carry the float value
    // exactly.
    EXPECT_DOUBLE_EQ (first->getDoubleAttribute ("velocity"), (double) (1.0f / 15.0f));

    // A second rig reads the state, so the values cannot come from the steps that wrote it.
    EngineRig other;
    other.seq().readXml (state);
    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE ("step " + std::to_string (i));
        const auto& a = step (i);
        const auto& b = other.seq().getStep (i);
        // Each field is converted to its plain type before comparing. The exact float comparisons
        // require a lossless text round trip.
        EXPECT_EQ ((int) a.noteoffset, (int) b.noteoffset);
        EXPECT_EQ ((bool) a.pause, (bool) b.pause);
        EXPECT_EQ ((bool) a.slide, (bool) b.slide);
        EXPECT_EQ ((bool) a.slideadsr, (bool) b.slideadsr);
        EXPECT_EQ ((float) a.velocity, (float) b.velocity);
        EXPECT_EQ ((float) a.length, (float) b.length);
        // Reading sets each step's index to its position among the sixteen.
        EXPECT_EQ (b.index, i);
    }
}

TEST_F (Seq, ReadingOutsideState)
{
    struct Case
    {
        const char* what;
        const char* xml;
        int step;
        int noteoffset;
        float velocity, length;
        bool pause;
    };
    // Defaults are offset 0, velocity 0.5, length 1 and no pause. A nan or inf counts as a missing
    // attribute, velocity is clamped to 0..1 and an offset beyond int saturates at its maximum.
    // The tag matches without regard to case, any child counts as a step, and a later sequencer
    // child is ignored.
    const Case cases[] = {
        { "all values", R"(<VeskKel><sequencer><step noteoffset="-3" pause="1" velocity="0.25" length="2"/></sequencer></VeskKel>)",
          0, -3, 0.25f, 2.0f, true },
        { "missing values take the defaults", R"(<VeskKel><sequencer><step/></sequencer></VeskKel>)", 0, 0, 0.5f, 1.0f, false },
        { "non-finite numbers count as missing",
          R"(<VeskKel><sequencer><step velocity="nan" length="inf"/><step velocity="-inf" length="-nan"/></sequencer></VeskKel>)",
          1, 0, 0.5f, 1.0f, false },
        { "velocity limited to 0..1", R"(<VeskKel><sequencer><step/><step/><step velocity="7"/></sequencer></VeskKel>)", 2, 0, 1.0f, 1.0f, false },
        { "negative velocity", R"(<VeskKel><sequencer><step velocity="-0.5"/></sequencer></VeskKel>)", 0, 0, 0.0f, 1.0f, false },
        { "offset beyond int stays in range", R"(<VeskKel><sequencer><step noteoffset="99999999999999"/></sequencer></VeskKel>)",
          0, std::numeric_limits<int>::max(), 0.5f, 1.0f, false },
        { "tag without regard to case, children of any tag",
          R"(<VeskKel><SEQUENCER><x/><whatever noteoffset="9"/></SEQUENCER></VeskKel>)", 1, 9, 0.5f, 1.0f, false },
        { "first sequencer child only",
          R"(<VeskKel><sequencer><step noteoffset="4"/></sequencer><sequencer><step noteoffset="8"/></sequencer></VeskKel>)",
          0, 4, 0.5f, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig.seq().resetAllSteps();
        // Where the default false is expected, pause starts true, so a read that skipped the step
        // would fail.
        step (c.step).pause = ! c.pause;   // so that the read value shows
        auto state = parse (c.xml);
        ASSERT_NE (state, nullptr);
        rig.seq().readXml (*state);
        EXPECT_EQ ((int) step (c.step).noteoffset, c.noteoffset);
        EXPECT_EQ ((float) step (c.step).velocity, c.velocity);
        EXPECT_EQ ((float) step (c.step).length, c.length);
        EXPECT_EQ ((bool) step (c.step).pause, c.pause);
    }
}

TEST_F (Seq, ReadingChangesOnlyTheStepsItHolds)
{
    // Fewer than 16 children: only the first steps change. More than 16: the rest are dropped.
    for (int children : { 3, 20 })
    {
        SCOPED_TRACE (std::to_string (children) + " children");
        for (int i = 0; i < 16; ++i)
            step (i).noteoffset = 100 + i;
        rig.set (ParamIds::seqSteps, 0.2f);
        // The active count and the position are set beforehand to show that a read leaves playback
        // where it was.
        rig.seq().position = 3;

        juce::XmlElement state ("VeskKel");
        auto* sequencer = state.createNewChildElement ("sequencer");
        for (int i = 0; i < children; ++i)
            sequencer->createNewChildElement ("step")->setAttribute ("noteoffset", -i);

        rig.seq().changed = false;
        rig.seq().readXml (state);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ ((int) step (i).noteoffset, i < children ? -i : 100 + i) << "step " << i;
        EXPECT_TRUE (rig.seq().changed);
        EXPECT_EQ (rig.seq().numSteps, 4);
        EXPECT_EQ (rig.seq().position, 3);
        // With 20 children the extra four are not appended; the array stays at sixteen steps.
        EXPECT_EQ (rig.seq().steps.size(), 16);
    }

    // No "sequencer" child at all: nothing changes but the repaint flag.
    rig.seq().changed = false;
    rig.seq().readXml (juce::XmlElement ("VeskKel"));
    EXPECT_TRUE (rig.seq().changed);
    // Step 0 still holds the 0 written by the 20-child round.
    EXPECT_EQ ((int) step (0).noteoffset, 0);
}

//==============================================================================
TEST_F (Seq, EditorPatternOperations)
{
    auto& seq = rig.seq();
    // Refills the steps with offsets equal to their index, velocities i / 16 and a pause only on
    // step 4, so moves between steps can be traced.
    auto fill = [&]
    {
        for (int i = 0; i < 16; ++i)
        {
            step (i).noteoffset = i;
            step (i).velocity = (float) i / 16.0f;
            step (i).pause = i == 4;
        }
    };

    fill();
    // Deleting step 3 shifts steps 4 to 15 down by one, and the last step keeps its own value. The
    // offsets then read 0 1 2 4 5 ... 15 15.
    seq.deleteStep (3);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ ((int) step (i).noteoffset, i < 3 ? i : (i < 15 ? i + 1 : 15)) << "step " << i;
    // Step 3 now holds what was step 4, its pause included, but its index is renumbered to 3.
    EXPECT_TRUE (step (3).pause);
    EXPECT_EQ (step (3).index, 3);

    fill();
    // Deleting the last step shifts nothing, and 16 and -1 lie outside the steps, so all three
    // leave the pattern unchanged.
    for (int index : { 15, 16, -1 })
        seq.deleteStep (index);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ ((int) step (i).noteoffset, i);

    // An argument of 8 gives velocity 0.5 on every step, matching 8 / 16.
    seq.setVelocityGlobal (8);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ ((float) step (i).velocity, 0.5f);

    // Reset restores offset 0, velocity 0.5 and length 1, and clears all three flags.
    seq.resetAllSteps();
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ ((int) step (i).noteoffset, 0);
        EXPECT_EQ ((float) step (i).velocity, 0.5f);
        EXPECT_EQ ((float) step (i).length, 1.0f);
        EXPECT_FALSE (step (i).pause || step (i).slide || step (i).slideadsr);
    }

    // The generators change the active steps only, within their ranges.
    rig.set (ParamIds::seqSteps, 0.5f);   // 9 steps
    // Twenty rounds, since the generators are random. Each round starts from reset defaults, so
    // the untouched steps must still read 0 and 0.5.
    for (int round = 0; round < 20; ++round)
    {
        seq.resetAllSteps();
        seq.randomNotes();
        for (int i = 0; i < 9; ++i)
        {
            EXPECT_GE ((int) step (i).noteoffset, -48);
            EXPECT_LE ((int) step (i).noteoffset, 47);
        }
        // An argument of 3 allows zero to three octaves up, offsets 0, 12, 24 or 36, replacing the
        // random notes.
        seq.randomNoteOctaves (3);
        for (int i = 0; i < 9; ++i)
        {
            const int offset = step (i).noteoffset;
            EXPECT_TRUE (offset == 0 || offset == 12 || offset == 24 || offset == 36) << offset;
        }
        // randomVelocityHigh runs last, so its range of 0.5 up to but not including 1 is what
        // remains on the active steps.
        seq.randomVelocity();
        seq.randomVelocityHigh();
        for (int i = 0; i < 9; ++i)
        {
            EXPECT_GE ((float) step (i).velocity, 0.5f);
            EXPECT_LT ((float) step (i).velocity, 1.0f);
        }
        // Steps 9 to 15 lie outside the nine active steps and keep the reset values.
        for (int i = 9; i < 16; ++i)
        {
            EXPECT_EQ ((int) step (i).noteoffset, 0);
            EXPECT_EQ ((float) step (i).velocity, 0.5f);
        }
    }
}

TEST_F (Seq, CopyRemembersAPositionAndPasteTakesItsCurrentFields)
{
    auto& seq = rig.seq();
    // -1 means nothing has been copied yet.
    ASSERT_EQ ((int) seq.copiedStepIndex, -1);

    // Before any copy a paste changes nothing.
    step (8).noteoffset = 3;
    seq.pasteStep (8);
    EXPECT_EQ ((int) step (8).noteoffset, 3);

    // Copy stores only the index 1; the paste reads the fields when it happens.
    seq.copyStep (1);
    EXPECT_EQ ((int) seq.copiedStepIndex, 1);
    // Edited after the copy: the paste takes these values, not those at the time of the copy.
    step (1).slide = true;
    step (1).slideadsr = true;
    step (1).pause = true;
    step (1).noteoffset = -17;
    step (1).velocity = 0.125f;
    step (1).length = 0.75f;
    seq.pasteStep (8);

    const auto& pasted = step (8);
    EXPECT_TRUE (pasted.slide && pasted.slideadsr && pasted.pause);
    EXPECT_EQ ((int) pasted.noteoffset, -17);
    EXPECT_EQ ((float) pasted.velocity, 0.125f);
    EXPECT_EQ ((float) pasted.length, 0.75f);
    // The target keeps its own index, 8, not the source's 1.
    EXPECT_EQ (pasted.index, 8);

    // Indices outside the sixteen are ignored, by copy and paste alike.
    for (int bad : { -1, 16, std::numeric_limits<int>::max() })
    {
        seq.copyStep (bad);
        EXPECT_EQ ((int) seq.copiedStepIndex, 1) << bad;
        seq.pasteStep (bad);
    }
    // A remembered index that is not a step (written from outside) pastes nothing.
    seq.copiedStepIndex = 99;
    step (2).noteoffset = 5;
    // Index 99 is not a step, so step 2 keeps its offset of 5.
    seq.pasteStep (2);
    EXPECT_EQ ((int) step (2).noteoffset, 5);
}

//==============================================================================
TEST_F (Seq, StepsEditedWhileTheyPlay)
{
    // The editor flips every step between two settings while the audio thread plays them, and a
    // state load rewrites them too. Each field read must be one of the values written.
    step (0).noteoffset = 0;
    // Key 60 with offsets of 0 or 12 only, so every played note must be 60 or 72.
    rig.engine->noteOn (60, 1.0f);

    std::atomic<bool> stop { false };
    // The editor thread alternates two patterns until told to stop. It writes fields directly,
    // then loads XML holding the opposite values.
    std::thread editor ([&]
    {
        // State a holds offset 0 and velocity 0.25 on all sixteen steps; state b holds offset 12
        // and velocity 0.75.
        juce::XmlElement a ("VeskKel"), b ("VeskKel");
        auto* sa = a.createNewChildElement ("sequencer");
        auto* sb = b.createNewChildElement ("sequencer");
        for (int i = 0; i < 16; ++i)
        {
            auto* ea = sa->createNewChildElement ("step");
            ea->setAttribute ("noteoffset", 0);
            ea->setAttribute ("velocity", 0.25);
            auto* eb = sb->createNewChildElement ("step");
            eb->setAttribute ("noteoffset", 12);
            eb->setAttribute ("velocity", 0.75);
        }
        for (int round = 0; ! stop.load(); ++round)
        {
            for (int i = 0; i < 16; ++i)
            {
                auto& s = rig.seq().getStep (i);
                s.noteoffset = round % 2 == 0 ? 12 : 0;
                s.velocity = round % 2 == 0 ? 0.75f : 0.25f;
                // Slide follows a different period, every third round, so over time slides combine
                // with both note values.
                s.slide = round % 3 == 0;
            }
            rig.seq().readXml (round % 2 == 0 ? a : b);
        }
    });

    // This thread stands in for the audio thread and calls step() directly instead of running the
    // clock, so 200000 steps happen quickly.
    for (int i = 0; i < 200000; ++i)
    {
        rig.seq().step();
        const int note = rig.seq().currentNote;
        // Only offsets 0 and 12 are ever written, so any other note means a mixed read.
        ASSERT_TRUE (note == 60 || note == 72) << note;
        const float v = rig.velocityOf (note);
        // 0.5, the default step velocity in the other tests, is accepted alongside the two written
        // values.
        ASSERT_TRUE (v == 0.25f || v == 0.75f || v == 0.5f) << v;
    }
    // Stopped only after the loop, then joined, so the editor never touches a rig being destroyed.
    stop = true;
    editor.join();
}
} // namespace
