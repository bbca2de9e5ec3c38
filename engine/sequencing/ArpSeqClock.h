#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "RelaxedAtomic.h"

/** The step clock shared by the arpeggiator and the sequencer.

    It runs at a free rate (1 to 25 steps per second), at a note value of the tempo, or, in
    host-position sync, locked to the host's beat position, and delays every second step by the
    shuffle amount.

    The phase and its bookkeeping are counted in double precision: a single-precision phase that
    wraps every step carries its rounding error from step to step, which at a sixteenth-note rate
    adds up to whole steps of drift over a few minutes.

    Threads. `tick`, `syncToHost` and `restartForFirstKey` run on the audio thread and own the
    phase fields. The rate setters run on whichever thread changes a parameter; what they write
    (rate, multiplier, factors, tempo, the host-sync flag) are relaxed atomics, so the audio
    thread always reads complete values. */
class ArpSeqClock
{
public:
    /** Steps per quarter note at multiplier 1 (sixteenth notes). */
    static constexpr double stepsPerBeat = 4.0;

    ArpSeqClock() noexcept;

    /** One sample. True when a step is due: on the sample the phase crosses a step boundary, or,
        with shuffleDelay d > 0 (in steps), once d of a step has passed after it. */
    bool tick (double shuffleDelay) noexcept;

    /** x (0..1) gives x * 24 + 1 steps per second. */
    void setFreeRate (float x) noexcept;
    /** x (0..1) picks the note value: 2, 4, 8 or 12 steps per quarter note (multiplier 0.5, 1, 2
        or 3) at tempo, scaled by the tempo-sync factor. A tempo that is not a positive finite
        number counts as 120. */
    void setSyncedRate (float x, float tempo) noexcept;

    /** Once per block, audio thread, while following the host's position. Takes the host's tempo
        (120 when it gives none) and, while the host plays and gives its position, sets the phase
        from the position. A host without a time signature, or with one of 0 or below, counts as
        4/4 (the step grid does not depend on it). A step boundary that the host has just crossed
        and the clock not yet fires on the next sample; one that the clock has already played
        and the host not yet reached is not played again. */
    void syncToHost (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** A rate that is not a positive finite number counts as 44100. The step rate is not
        recomputed here; the owner applies its rate parameter again. */
    void setSampleRate (float rate) noexcept;

    /** The first key of a phrase (audio thread). In free and tempo-synced running the grid
        restarts at the next sample; in host-position running it stays, and the next boundary is
        skipped when it is less than half a step away (the key's own step takes its place). */
    void restartForFirstKey() noexcept;

    double getPhase() const noexcept { return phase; }
    double getIncrement() const noexcept { return increment; }
    /** Steps per second at the current rate. */
    double getStepsPerSecond() const noexcept { return increment.load() * (double) sampleRate.load(); }

    //==============================================================================
    // Audio thread only.
    /** Position within the current step; 1 makes the first tick fire. Negative for a moment after
        a host sync found that the clock had already played the coming boundary. */
    double phase = 1.0;
    /** The host position just crossed a step boundary that the clock had not reached. */
    bool resync = false;
    /** Ignore the next step boundary once (host-position running only). */
    bool skipNextWrap = false;
    /** A boundary was crossed and its step waits for the shuffle delay. */
    bool pending = false;
    /** Phase accumulated since that boundary. */
    double wait = 0.0;

    //==============================================================================
    // Written by the parameter listeners (any thread) and the audio thread.
    /** Phase advance per sample. */
    RelaxedAtomic<double> increment;
    RelaxedAtomic<float> sampleRate { 44100.0f };
    /** Synced note-value factor: 0.5, 1, 2 or 3. */
    RelaxedAtomic<float> multiplier { 1.0f };
    /** 1, 0.6666667 (triplets) or 0.75 (dotted), from "arpSeqTempoSyncSpecial". */
    RelaxedAtomic<float> tempoSyncFactor { 1.0f };
    /** The tempo last used. */
    RelaxedAtomic<float> bpm { 120.0f };
    /** Following the host position (host sync and tempo sync both on). */
    RelaxedAtomic<bool> hostSyncActive { false };

    static float validTempo (float tempo) noexcept;
    static float multiplierFor (float x) noexcept;

private:
    double syncedIncrement (float tempo) const noexcept;

    ArpSeqClock (const ArpSeqClock&) = delete;
    ArpSeqClock& operator= (const ArpSeqClock&) = delete;
};
