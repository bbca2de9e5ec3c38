#pragma once

#include <juce_core/juce_core.h>
#include <vector>
#include "RelaxedAtomic.h"
#include "SequencerStep.h"

class VoiceManager;

/** The 16-step sequencer: each clock step plays the newest held key transposed by the step's
    note offset, or rests.

    Threads. Key changes and steps run on the audio thread. The editor edits the step records in
    place (each field a relaxed atomic), reads `position` and `numSteps` and writes `changed` and
    `copiedStepIndex`; the state reader and writer run on the message or a host thread. Nothing
    the audio thread calls allocates: the held-key list has room for every key from the start. */
class Sequencer
{
public:
    static constexpr int numStepRecords = 16;
    static constexpr int numKeys = 128;

    explicit Sequencer (VoiceManager* voiceManager);

    /** Key changes (audio thread). A key outside 0..127 is ignored. The first key of a phrase
        rewinds to step 0; a key held already changes nothing. */
    void addKey (int key) noexcept;
    void removeKey (int key) noexcept;
    /** No key held; keeps the reserved storage. */
    void clearKeys() noexcept;

    /** Plays the step at `position` and moves on (audio thread). False, after releasing every
        voice and rewinding, when no key is held. */
    bool step() noexcept;

    /** The note a step plays on key: key + offset, folded into 0..127 by whole octaves so that
        a transposition past either end keeps its pitch class. */
    static int noteFor (int key, int offset) noexcept;

    //==============================================================================
    // State: the child "sequencer" with 16 "step" children. Never on the audio thread.
    void writeXml (juce::XmlElement& state) const;
    /** Reads the first child "sequencer", if any: step i from its i-th child (any tag) while
        i < 16. Missing or non-finite numbers take the defaults, velocities are limited to 0..1.
        Sets `changed` in any case. */
    void readXml (const juce::XmlElement& state);

    //==============================================================================
    // Pattern operations of the editor's step menu (message thread).
    /** Every step back to a plain one (offset 0, velocity 0.5, length 1, no slide or pause). */
    void resetAllSteps() noexcept;
    /** Steps index+1..15 move down by one; step 15 keeps its values. Nothing for index >= 15. */
    void deleteStep (int index) noexcept;
    /** Every step takes the velocity of step index. */
    void setVelocityGlobal (int index) noexcept;
    /** Remembers step index for pasteStep (its position, not its contents). */
    void copyStep (int index) noexcept;
    /** Step index takes the fields of the remembered step as they are now; nothing before the
        first copy. */
    void pasteStep (int index) noexcept;
    /** Active steps get offsets (2r - 1) * 48 truncated, r uniform in 0..1. */
    void randomNotes();
    /** Active steps get whole octaves 0..octaves: 12 * floor (octaves * r + 0.5). */
    void randomNoteOctaves (int octaves);
    /** Active steps get velocity r. */
    void randomVelocity();
    /** Active steps get velocity r when r > 0.5, else 0.5. */
    void randomVelocityHigh();

    SequencerStep& getStep (int index) noexcept { return *steps.getUnchecked (juce::jlimit (0, numStepRecords - 1, index)); }
    const std::vector<int>& getHeldNotes() const noexcept { return heldNotes; }

    //==============================================================================
    VoiceManager* voiceManager;
    /** Held keys, newest first, each at most once (audio thread). */
    std::vector<int> heldNotes;
    /** Note of the last played step. */
    RelaxedAtomic<int> currentNote { 0 };
    /** Always exactly 16 records, created with the sequencer. */
    juce::OwnedArray<SequencerStep> steps;
    /** Index of the next step to play; the editor lights step position - 1. */
    RelaxedAtomic<int> position { 0 };
    /** Active step count 1..16 ("seqSteps"). */
    RelaxedAtomic<int> numSteps { 16 };
    /** Set on construction, by readXml and by "seqSteps"; the editor's timer reads and clears it. */
    RelaxedAtomic<bool> changed { true };
    /** The editor's copy and paste memory, -1 while nothing was copied. */
    RelaxedAtomic<int> copiedStepIndex { -1 };

private:
    template <typename Operation>
    void forActiveSteps (Operation&& operation);

    Sequencer (const Sequencer&) = delete;
    Sequencer& operator= (const Sequencer&) = delete;
};
