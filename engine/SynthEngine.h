#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <memory>

class ArpSeqController;
class FreeEnvelope;
class ParamListener;
class ParamRegistry;
class Sequencer;
class VoiceManager;

/** The top of the synthesis engine: owns the parameter snapshot, the free envelope, the voice
    manager and the arpeggiator/sequencer controller; routes notes to the voices or, while the
    arpeggiator or the sequencer is on, to the controller; holds note offs back while the
    sustain pedal is down; and renders one stereo sample at a time.

    Threads. Notes, the pedal, host sync, `reset` and `processSample` belong to the audio thread
    (`reset` also to prepareToPlay, while audio is stopped). Parameter listeners run on whichever
    thread changes a parameter: they store plain values and, where voices must be released or
    note lists emptied, record a request that the audio thread carries out at its next note
    event or sample, so no other thread ever touches what the audio thread is walking. A preset
    load on the message thread asks for a reset the same way (`requestReset`). Nothing on the
    audio thread allocates: every list has fixed or reserved room. */
class SynthEngine : public juce::AudioProcessorValueTreeState::Listener
{
public:
    /** A sample rate of 0 or less (or not finite) runs at 44100. */
    SynthEngine (float sampleRate, ParamRegistry& registry);
    ~SynthEngine() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    // Audio thread.

    /** Starts key (0..127; other keys are ignored) with velocity 0..1. A key the pedal held
        back is held by its key again. */
    void noteOn (int key, float velocity) noexcept;
    /** Releases key, or holds it back while the pedal is down (a key is held back once, however
        often it is let go under the pedal). Keys outside 0..127 are ignored. */
    void noteOff (int key) noexcept;

    /** Pedal down or up; lifting it releases the keys it held back (a key struck again since,
        and still down, keeps its newest voice). */
    void setSustainPedal (bool down) noexcept;
    bool isSustainPedalDown() const noexcept { return sustainPedal; }
    /** Releases every key the pedal held back, in the order they were first let go, and the
        voices of earlier strikes of a key struck again under it; empties the list. */
    void releaseSustainedNotes() noexcept;
    /** The keys the pedal holds back, each once, in the order they were first let go. */
    int getNumSustainedNotes() const noexcept { return numSustainedNotes; }
    int getSustainedNote (int index) const noexcept { return sustainedNotes[(size_t) index]; }

    /** The all-notes-off controller: every voice released, the held keys of the arpeggiator and
        the sequencer forgotten, the keys held back by the pedal dropped without note offs, the
        pedal up. */
    void allNotesOff() noexcept;

    /** States that stopped being finite (after a value that was not a number reached the
        engine) start again from zero: the snapshot's smoothers, the voices' envelopes, the
        output's DC blocker. Once per block, before the samples. */
    void recoverNonFinite() noexcept;

    /** Controllers back to 0, every voice released, all note lists emptied, the free envelope's
        phase back to 0, the pedal up. */
    void reset() noexcept;

    /** Once per block with the host's position (every field may be missing: no tempo counts as
        120, no position as free running). */
    void syncToHost (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** Host tempo changed (120 when not positive and finite): the free envelope, the snapshot's
        synced LFOs and the step clock follow. */
    void setTempo (float beatsPerMinute) noexcept;

    /** Sample rate changed (44100 when not positive and finite): the snapshot, the voices, the
        free envelope and the step clock follow. */
    void setSampleRate (float rate) noexcept;

    /** One output sample, overwriting left and right. When the last voice is let go, the output
        fades out from its last value (time constant `tailFadeSeconds`) and is exactly zero once
        below -120 dBFS. */
    void processSample (float& left, float& right) noexcept;

    static constexpr float tailFadeSeconds = 0.005f;
    static constexpr float silenceLevel = 1.0e-6f;

    //==============================================================================
    // Any thread.

    /** Asks the audio thread to run `reset` at its next note event or sample (a preset load). */
    void requestReset() noexcept { resetRequested.store (true, std::memory_order_relaxed); }

    //==============================================================================
    ParamListener& getParamListener() noexcept { return *paramListener; }
    FreeEnvelope& getFreeEnvelope() noexcept { return *freeEnvelope; }
    VoiceManager& getVoiceManager() noexcept { return *voiceManager; }
    ArpSeqController& getArpSeqController() noexcept { return *arpSeqController; }
    Sequencer& getSequencer() noexcept;

    /** The arpeggiator or the sequencer was on at the last note on. */
    bool isArpSeqActive() const noexcept { return arpSeqActive; }

private:
    /** Carries out what the listeners and `requestReset` asked for (audio thread). */
    void serviceRequests() noexcept;
    /** The note-off path without the pedal test. */
    void releaseKey (int key) noexcept;
    void holdBack (int key) noexcept;
    /** A key struck again under the pedal is no longer held back: true when it was. */
    bool stopHoldingBack (int key) noexcept;
    /** Forgets the keys the pedal held back, without note offs. */
    void dropSustainedNotes() noexcept;
    void fadeTail (float& left, float& right) noexcept;

    std::unique_ptr<ParamListener> paramListener;
    std::unique_ptr<FreeEnvelope> freeEnvelope;
    std::unique_ptr<VoiceManager> voiceManager;
    std::unique_ptr<ArpSeqController> arpSeqController;
    ParamRegistry* parameters;

    // Audio thread only.
    bool arpSeqActive = false;
    bool sustainPedal = false;
    // One flag per key, and the flagged keys in the order they were flagged: never more than
    // the 128 keys, so nothing is ever pushed out of the list.
    std::array<bool, 128> heldByPedal {};
    std::array<int, 128> sustainedNotes {};
    int numSustainedNotes = 0;
    /** The last output while a voice was active, then the fading tail (0 once faded). */
    float tailLeft = 0.0f, tailRight = 0.0f;
    float tailFactor = 0.0f;

    std::atomic<bool> resetRequested { false };
    std::atomic<bool> releaseAllRequested { false };

    JUCE_DECLARE_NON_COPYABLE (SynthEngine)
};
