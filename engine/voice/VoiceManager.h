#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include "BlepTables.h"
#include "ModMatrix.h"
#include "Voice.h"

class ParamListener;
class FreeEnvelope;

/** Owns the twelve voices, the shared band-limited tables and the modulation matrix; turns note
    on and note off into voice starts, takeovers and releases, in a polyphonic mode (2 to 12
    voices) and a monophonic mode (voice 0 with a stack of held keys), and sums the sounding
    voices through a DC-blocking high-pass once per output sample.

    Threads. Note events, rendering and the direct release calls belong to the audio thread (the
    processor's MIDI handling and the arpeggiator/sequencer step run there). Listeners that run on
    other threads never touch the voices: they change `polyphony` (an atomic) and ask for a release
    with `requestReleaseAll` or `requestAllNotesOff`; the audio thread carries the request out at
    the start of its next `renderSample`. Nothing here allocates after construction: the list of
    active voices and the mono key stack have fixed capacity. */
class VoiceManager
{
public:
    static constexpr int numVoices = 12;
    /** Held keys the mono stack keeps; when it is full the oldest key is dropped. */
    static constexpr int monoStackCapacity = 128;

    /** Builds the tables, the matrix over params and the twelve voices. params and freeEnvelope
        must outlive the manager. Polyphony starts at 3. */
    VoiceManager (ParamListener& params, FreeEnvelope& freeEnvelope);
    ~VoiceManager();

    /** Audio thread (or before rendering starts). A rate that is not a positive finite number
        counts as 44100. */
    void setSampleRate (float rate) noexcept;

    // --- audio thread ---------------------------------------------------------------------------

    /** Starts note (clamped to 0..127 by the voice) with velocity 0..1; in poly mode on an
        allocated voice, in mono mode on voice 0 with the key pushed on the mono stack. */
    void noteOn (int note, float velocity) noexcept;
    /** Releases every gated active voice that plays note, and drops note from the mono stack: a
        key let go in poly mode is not returned to after a switch back to mono mode. */
    void noteOffPoly (int note) noexcept;
    /** Removes note from the mono stack; with portamento on and keys still held, voice 0 glides
        back to the newest one, otherwise voice 0 is released if it plays note. */
    void noteOffMono (int note) noexcept;
    /** Marks the gated voices that play note as let go: their key is up and only the sustain
        pedal holds them, while the same key, struck again, sounds on another voice (or takes one
        of these over, which then loses its mark). */
    void markLetGo (int note) noexcept;
    /** Releases the voices marked as let go that are still gated, and clears every mark. */
    void releaseLetGo() noexcept;
    /** Releases every gated voice; no voice stays marked as let go. */
    void releaseAll() noexcept;
    /** Releases every gated voice and empties the mono stack. */
    void allNotesOff() noexcept;

    /** Every active voice's `recoverNonFinite`; the output's DC blocker starts again from zero when its
        state stopped being finite, which would otherwise silence every voice for good. Audio
        thread, once per block. */
    void recoverNonFinite() noexcept;

    /** Carries out any pending release request, then writes the sounding voices' sum, DC-blocked
        and times two thirds, to left and right (exactly 0 while no voice is active). */
    void renderSample (float& left, float& right) noexcept;

    // --- any thread -----------------------------------------------------------------------------

    /** Asks the audio thread to run `releaseAll` at the start of its next `renderSample`.
        Lock-free; safe from parameter listeners on any thread. */
    void requestReleaseAll() noexcept { releaseAllRequested.store (true, std::memory_order_relaxed); }
    /** Asks the audio thread to run `allNotesOff` at the start of its next `renderSample`. */
    void requestAllNotesOff() noexcept { allNotesOffRequested.store (true, std::memory_order_relaxed); }

    /** Sets the polyphony (clamped to 1..12; 1 is mono mode) and requests a release of all
        voices, as a change of the number of voices needs. Safe from any thread. */
    void setPolyphony (int voices) noexcept;
    int getPolyphony() const noexcept { return polyphony.load (std::memory_order_relaxed); }

    /** 1..12; 1 = mono mode. Written by the engine's listener (prefer `setPolyphony`, which also
        requests the release), read by the audio thread once per note event. */
    std::atomic<int> polyphony { 3 };

    // --- access ---------------------------------------------------------------------------------

    ModMatrix& getMatrix() noexcept { return *matrix; }
    BlepTables& getTables() noexcept { return *tables; }
    Voice& getVoice (int index) noexcept { return *voices[(size_t) index]; }

    /** The voices that may sound, oldest first (audio thread). */
    int getNumActiveVoices() const noexcept { return numActive; }
    Voice* getActiveVoice (int index) const noexcept { return activeVoices[(size_t) index]; }
    bool isActive (const Voice* voice) const noexcept;

    /** The held keys of mono mode, oldest first (audio thread). */
    int getNumMonoNotes() const noexcept { return numMonoNotes; }
    int getMonoNote (int index) const noexcept { return monoNotes[(size_t) index]; }

private:
    /** Gated or amplitude envelope in sustain or release. */
    static bool isSounding (const Voice& v) noexcept;

    void pruneFinishedVoices() noexcept;
    Voice* allocateVoice() noexcept;
    void appendActive (Voice* v) noexcept;
    void moveToEnd (int activeIndex) noexcept;
    void pushMonoNote (int note) noexcept;
    void removeMonoNote (int note) noexcept;
    /** Voice v's noteOn; a voice that starts a note is no longer let go. */
    void start (Voice& v, int note, float velocity) noexcept;
    void serviceRequests() noexcept;

    ParamListener* params;

    float dcPreviousLeft = 0.0f, dcStateLeft = 0.0f;
    float dcFactor = 1.0f;
    float dcPreviousRight = 0.0f, dcStateRight = 0.0f;

    std::unique_ptr<BlepTables> tables;
    std::unique_ptr<ModMatrix> matrix;
    std::array<std::unique_ptr<Voice>, numVoices> voices;

    std::array<Voice*, numVoices> activeVoices {};
    int numActive = 0;
    std::array<int, monoStackCapacity> monoNotes {};
    int numMonoNotes = 0;
    /** By voice index: marked by `markLetGo`, cleared when the voice starts a note. */
    std::array<bool, numVoices> letGo {};

    /** The oscillator settings the sounding voices followed in the last sample. */
    Voice::OscillatorSettings followed;

    uint32_t sampleCounter = 0;   // rendered samples; pruning runs every 16384
    float alternateSign = 1.0f;

    std::atomic<bool> releaseAllRequested { false };
    std::atomic<bool> allNotesOffRequested { false };

    VoiceManager (const VoiceManager&) = delete;
    VoiceManager& operator= (const VoiceManager&) = delete;
};
