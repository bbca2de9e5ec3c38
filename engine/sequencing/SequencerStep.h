#pragma once

#include "RelaxedAtomic.h"

/** One of the sequencer's 16 steps.

    The sequencer editor changes these fields in place on the message thread (and the state reader
    on whichever thread loads a state) while the audio thread plays them, so every field is a
    relaxed atomic: a step that plays while it is being edited sees each field either before or
    after the edit, never a torn value. The fields read and assign like plain values. */
struct SequencerStep
{
    /** Start the step's note without releasing the sounding voices first. */
    RelaxedAtomic<bool> slide { false };
    /** Stored and edited only; playback ignores it. */
    RelaxedAtomic<bool> slideadsr { false };
    /** The step plays no note and releases all voices. */
    RelaxedAtomic<bool> pause { false };
    /** Semitones added to the newest held key. Any value is kept; playback folds the resulting
        note into the playable range by octaves. */
    RelaxedAtomic<int> noteoffset { 0 };
    /** Note velocity 0..1. */
    RelaxedAtomic<float> velocity { 0.5f };
    /** Stored and edited only; playback ignores it. */
    RelaxedAtomic<float> length { 1.0f };
    /** The step's own number 0..15; never changes after construction. */
    int index = 0;

    SequencerStep() = default;
    explicit SequencerStep (int stepIndex) noexcept : index (stepIndex) {}

    /** Takes every edited field of other (not its index), as the editor's paste and delete do. */
    void copyFieldsFrom (const SequencerStep& other) noexcept
    {
        slide = other.slide.load();
        slideadsr = other.slideadsr.load();
        pause = other.pause.load();
        noteoffset = other.noteoffset.load();
        velocity = other.velocity.load();
        length = other.length.load();
    }

    /** Back to a plain step: no slide, no pause, offset 0, velocity 0.5, length 1. */
    void clear() noexcept
    {
        slide = false;
        slideadsr = false;
        pause = false;
        noteoffset = 0;
        velocity = 0.5f;
        length = 1.0f;
    }

    SequencerStep (const SequencerStep&) = delete;
    SequencerStep& operator= (const SequencerStep&) = delete;
};
