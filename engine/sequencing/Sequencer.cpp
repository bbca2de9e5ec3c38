/*
 * Holds sixteen step records and the held keys, and on each clock step plays the newest held key
 * shifted by the current record's note offset, with that record's pause, slide and velocity. The
 * editor's operations (delete, copy and paste, global velocity, randomising) rewrite the records
 * in place. `writeXml` and `readXml` save and restore every record under one "sequencer" child,
 * limiting numbers read from outside to ranges the fields can hold.
 */
#include "Sequencer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include "VoiceManager.h"

namespace
{
/** A number attribute; missing, unreadable or non-finite values give the fallback. */
double readNumber (const juce::XmlElement& element, const char* name, double fallback)
{
    if (! element.hasAttribute (name))
        return fallback;
    const double value = element.getDoubleAttribute (name, fallback);
    return std::isfinite (value) ? value : fallback;
}

/** An integer attribute read wide and limited to int, so that outside input cannot overflow. */
int readInteger (const juce::XmlElement& element, const char* name, int fallback)
{
    if (! element.hasAttribute (name))
        return fallback;
    const auto value = element.getStringAttribute (name).getLargeIntValue();
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(), value);
}
} // namespace

Sequencer::Sequencer (VoiceManager* vm) : voiceManager (vm)
{
    heldNotes.reserve ((size_t) numKeys);
    for (int i = 0; i < numStepRecords; ++i)
        steps.add (new SequencerStep (i));
}

//==============================================================================
void Sequencer::addKey (int key) noexcept
{
    if (key < 0 || key >= numKeys)
        return;
    // The first key of a phrase starts the pattern from its first step.
    if (heldNotes.empty())
        position = 0;
    if (std::find (heldNotes.begin(), heldNotes.end(), key) != heldNotes.end())
        return;
    if (heldNotes.size() < (size_t) numKeys)
        heldNotes.insert (heldNotes.begin(), key);
}

void Sequencer::removeKey (int key) noexcept
{
    const auto it = std::find (heldNotes.begin(), heldNotes.end(), key);
    if (it != heldNotes.end())
        heldNotes.erase (it);
}

void Sequencer::clearKeys() noexcept
{
    heldNotes.clear();
}

int Sequencer::noteFor (int key, int offset) noexcept
{
    // Wide arithmetic: the editor and outside states may hold any offset.
    long long n = (long long) key + (long long) offset;
    // Folds by whole octaves into 0..127, keeping the pitch class. Example: key 2 with offset -15
    // gives -13; (13 + 11) / 12 = 2 octaves up, so 11. Key 120 with offset 20 gives 140; (13 + 11)
    // / 12 = 2 octaves down, so 116.
    if (n < 0)
        n += 12 * ((-n + 11) / 12);
    if (n > numKeys - 1)
        n -= 12 * ((n - (numKeys - 1) + 11) / 12);
    return (int) n;
}

bool Sequencer::step() noexcept
{
    // The position is clamped before indexing and advanced before any early return, so it wraps at
    // `numSteps` even when that was lowered below the current position.
    const int current = juce::jlimit (0, numStepRecords - 1, (int) position);
    const SequencerStep& s = *steps.getUnchecked (current);
    const int next = current + 1;
    position = next < numSteps ? next : 0;

    // With no key held everything is released and the next phrase starts at the first step.
    if (heldNotes.empty())
    {
        voiceManager->allNotesOff();
        position = 0;
        return false;
    }

    // The newest held key sets the pitch.
    currentNote = noteFor (heldNotes.front(), s.noteoffset);

    // A pause is still a played step: it silences the voices and returns true.
    if (s.pause)
    {
        voiceManager->allNotesOff();
        return true;
    }

    // A slide step leaves the notes that are already sounding.
    if (! s.slide)
        voiceManager->allNotesOff();

    // A velocity of 0 would be no note at all; the step still plays, as quietly as it can.
    float v = s.velocity;
    // The negated test also catches NaN, which becomes the smallest velocity.
    if (! (v > 0.0f))
        v = 0.0001f;
    else if (v > 1.0f)
        v = 1.0f;
    voiceManager->noteOn (currentNote, v);
    return true;
}

//==============================================================================
void Sequencer::writeXml (juce::XmlElement& state) const
{
    auto* sequencer = state.createNewChildElement ("sequencer");
    for (const auto* s : steps)
    {
        auto* e = sequencer->createNewChildElement ("step");
        e->setAttribute ("noteoffset", (int) s->noteoffset);
        e->setAttribute ("pause", s->pause ? 1 : 0);
        e->setAttribute ("slide", s->slide ? 1 : 0);
        e->setAttribute ("slideadsr", s->slideadsr ? 1 : 0);
        e->setAttribute ("velocity", (double) s->velocity);
        e->setAttribute ("length", (double) s->length);
    }
}

void Sequencer::readXml (const juce::XmlElement& state)
{
    const juce::XmlElement* sequencer = nullptr;
    for (auto* child : state.getChildIterator())
    {
        // Only the first child named "sequencer", in any letter case, is read.
        if (child->getTagName().equalsIgnoreCase ("sequencer"))
        {
            sequencer = child;
            break;
        }
    }

    if (sequencer != nullptr)
    {
        int i = 0;
        // Children are taken in order whatever their tag; records with no child to read keep their
        // current values.
        for (auto* e : sequencer->getChildIterator())
        {
            if (i >= numStepRecords)
                break;   // the 16 records are all there is
            auto& s = *steps.getUnchecked (i++);
            s.noteoffset = readInteger (*e, "noteoffset", 0);
            s.pause = e->getBoolAttribute ("pause", false);
            s.slide = e->getBoolAttribute ("slide", false);
            s.slideadsr = e->getBoolAttribute ("slideadsr", false);
            s.velocity = (float) juce::jlimit (0.0, 1.0, readNumber (*e, "velocity", 0.5));
            // Held within float range, so the cast to float cannot overflow.
            s.length = (float) juce::jlimit ((double) -FLT_MAX, (double) FLT_MAX, readNumber (*e, "length", 1.0));
        }
    }

    // Set even when no "sequencer" child was found.
    changed = true;
}

//==============================================================================
void Sequencer::resetAllSteps() noexcept
{
    for (auto* s : steps)
        s->clear();
}

void Sequencer::deleteStep (int index) noexcept
{
    // The last record cannot be deleted. Each later record moves down one place, and the last
    // keeps its fields, so it appears twice afterwards.
    if (index < 0 || index >= numStepRecords - 1)
        return;
    for (int k = index; k < numStepRecords - 1; ++k)
        steps.getUnchecked (k)->copyFieldsFrom (*steps.getUnchecked (k + 1));
}

void Sequencer::setVelocityGlobal (int index) noexcept
{
    if (index < 0 || index >= numStepRecords)
        return;
    const float v = steps.getUnchecked (index)->velocity;
    for (auto* s : steps)
        s->velocity = v;
}

void Sequencer::copyStep (int index) noexcept
{
    if (index >= 0 && index < numStepRecords)
        copiedStepIndex = index;
}

void Sequencer::pasteStep (int index) noexcept
{
    const int source = copiedStepIndex;
    if (index < 0 || index >= numStepRecords || source < 0 || source >= numStepRecords)
        return;
    steps.getUnchecked (index)->copyFieldsFrom (*steps.getUnchecked (source));
}

template <typename Operation>
void Sequencer::forActiveSteps (Operation&& operation)
{
    juce::Random random (juce::Time::currentTimeMillis());
    // Only the first `numSteps` records are changed, at least one and at most sixteen, each
    // drawing a new value from a generator seeded with the current time.
    const int count = juce::jlimit (1, numStepRecords, (int) numSteps);
    for (int i = 0; i < count; ++i)
        operation (*steps.getUnchecked (i), random.nextDouble());
}

void Sequencer::randomNotes()
{
    // Offsets fall in -48..48, truncated toward zero. Example: r = 0.1 gives -0.8 * 48 = -38.4, so
    // -38.
    forActiveSteps ([] (SequencerStep& s, double r) { s.noteoffset = (int) ((2.0 * r - 1.0) * 48.0); });
}

void Sequencer::randomNoteOctaves (int octaves)
{
    // Rounds to whole octaves 0..octaves. Example: octaves 2, r = 0.3 gives floor (1.1) = 1, so
    // 12.
    forActiveSteps ([octaves] (SequencerStep& s, double r) { s.noteoffset = 12 * (int) std::floor (octaves * r + 0.5); });
}

void Sequencer::randomVelocity()
{
    forActiveSteps ([] (SequencerStep& s, double r) { s.velocity = (float) r; });
}

void Sequencer::randomVelocityHigh()
{
    // Draws below one half become exactly 0.5, so every velocity lies in 0.5..1.
    forActiveSteps ([] (SequencerStep& s, double r) { s.velocity = r > 0.5 ? (float) r : 0.5f; });
}
