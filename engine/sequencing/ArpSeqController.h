#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <memory>
#include "ArpSeqClock.h"
#include "Arpeggiator.h"
#include "RelaxedAtomic.h"
#include "Sequencer.h"

class ParamRegistry;
class VoiceManager;

/** Owns the step clock, the arpeggiator and the sequencer, follows the ten arpeggiator and
    sequencer parameters, and takes note on and off from the synthesizer engine while one of
    the two players is on.

    Threads. `parameterChanged` runs on whichever thread changes a parameter. It only stores
    plain values (relaxed atomics) and, when a player is switched on or off, records a request
    to empty the note lists and release every voice; it never touches the lists or the voices
    itself, because the audio thread walks them at the same time. Nor does it set the other
    switch parameter from inside the callback (see `settleSwitches`). The audio thread carries
    the request out at its next note event or sample (`serviceRequests`). Everything else runs
    on the audio thread, except `settleSwitches`, the editor's direct edits of the sequencer
    steps and the state reader and writer of the sequencer. */
class ArpSeqController : public juce::AudioProcessorValueTreeState::Listener,
                         private juce::AsyncUpdater
{
public:
    /** Builds the clock and the players, registers for the ten parameters and takes the current
        values of all but "arpSeqTempoSyncSpecial" (whose factor stays 1 until it changes). */
    ArpSeqController (ParamRegistry& registry, VoiceManager& voiceManager);
    ~ArpSeqController() override;

    /** Any thread. Switching one player on or off always switches the other off, at once for
        the players; the switch parameters follow from the message thread shortly after (see
        `settleSwitches`), and their listeners (the editor's attachments) hear of it then. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Brings the two switch parameters in line with the players now, instead of waiting for the
        message thread: a switch whose on-state is its player's keeps its value, so a host reads
        back what it set; one that disagrees (the other switch turned its player off) takes 0 or
        1. Any thread, but never from inside a parameter callback. The state reader and writer
        call it, so that a host never observes a rewrite that is still to come. */
    void settleSwitches();

    /** Held by `settleSwitches`; a state reader holds it for the whole load, so that the message
        thread's settling never runs between the load's switch changes. Never taken on the audio
        thread, and never taken inside a parameter callback. */
    juce::CriticalSection& getSwitchLock() noexcept { return switchLock; }

    //==============================================================================
    // Audio thread.

    /** Carries out a pending request of the parameter listeners: both note lists emptied, the
        pattern cleared, every voice released. Cheap when nothing is pending. */
    void serviceRequests() noexcept;

    /** A key goes down while the arpeggiator or the sequencer is on (key 0..127). */
    void noteOn (int key, float velocity) noexcept;
    /** A key goes up: it leaves both held-note lists; sounding notes stay until the next step. */
    void noteOff (int key) noexcept;

    /** One sample of step dispatch: ticks the clock (shuffle on every second step) and plays a
        step when one is due or a first key asked for one. True when a step was played. */
    bool processSample() noexcept;

    /** One sample while neither player was on at the last key: the clock keeps time, so that in
        host-position running the first key finds the real position in the step, but nothing
        plays. */
    void idleSample() noexcept;

    /** Once per block when host sync and tempo sync are both on: follows the host position. */
    void syncToHost (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** Empties both held-note lists and the pattern at once (the engine's reset and the all-notes-off
        controller); the voices are the caller's. */
    void clearNotes() noexcept;

    /** Takes the host tempo (120 when it is not a positive finite number) and recomputes the
        step rate for it. */
    void setTempo (float beatsPerMinute) noexcept;
    /** Takes a new sample rate (44100 when not positive and finite) and recomputes the step
        rate for it. */
    void setSampleRate (float rate) noexcept;

    //==============================================================================
    // Any thread.

    /** Asks the audio thread to empty the note lists and release every voice at its next note
        event or sample. */
    void requestClearNotes() noexcept { clearNotesRequested.store (true, std::memory_order_relaxed); }

    bool isArpOn() const noexcept { return arpOn; }
    bool isSeqOn() const noexcept { return seqOn; }

    ArpSeqClock& getClock() noexcept { return *clock; }
    Arpeggiator& getArpeggiator() noexcept { return *arpeggiator; }
    Sequencer& getSequencer() noexcept { return *sequencer; }

    //==============================================================================
    VoiceManager* voiceManager;
    ParamRegistry* parameters;
    std::unique_ptr<ArpSeqClock> clock;
    std::unique_ptr<Arpeggiator> arpeggiator;
    std::unique_ptr<Sequencer> sequencer;

    RelaxedAtomic<bool> arpOn { false };
    RelaxedAtomic<bool> seqOn { false };
    RelaxedAtomic<bool> tempoSync { false };
    RelaxedAtomic<bool> hostSync { false };
    /** Shuffle delay in steps, 0..0.25. */
    RelaxedAtomic<float> shuffle { 0.0f };
    /** Host tempo in beats per minute; prefer `setTempo`, which also recomputes the rate. */
    RelaxedAtomic<float> tempo { 120.0f };

    // Audio thread only.
    /** Fire a step on the next sample (set by the first key of a phrase). */
    bool triggerNow = false;
    /** Counts fired steps; even counts take the shuffle delay. */
    int stepCounter = 1;

private:
    void switchPlayer (bool on, RelaxedAtomic<bool>& state, RelaxedAtomic<bool>& otherState);
    void handleAsyncUpdate() override;
    /** Applies the current "arpSeqTempo" as a free or synced rate by the stored tempo sync. */
    void applyTempo() noexcept;
    float currentValue (const std::atomic<float>* value) const noexcept;
    static void settleSwitch (juce::RangedAudioParameter* parameter, bool playerOn);

    std::atomic<bool> clearNotesRequested { false };
    juce::CriticalSection switchLock;

    // The plain values of the parameters the listener reads again (owned by the value tree state).
    const std::atomic<float>* tempoValue = nullptr;
    const std::atomic<float>* tempoSyncValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ArpSeqController)
};
