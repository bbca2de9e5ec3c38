#pragma once

#include <juce_core/juce_core.h>

// The two musical note tables that tempo-synced controls select from.
//
// Each table has a text form for the host and the editor, which names the selected note and
// writes the entry's value back into its argument, and an allocation-free form for the audio
// thread, which only returns that value. Both forms read the same table, so what the display
// names and what the engines play can never disagree.

/** Delay sync: entry floor(value * 17) of 18 note lengths, in units where a quarter note is 15
    (a whole note 60). Returns the note's name and sets value to its length; when floor(value * 17)
    is not in 0..17 (value below 0 or at least 18/17, or not a number) returns an empty text and
    leaves value as it is. Only 1.0 exactly reaches the last entry inside 0..1. */
juce::String delaySyncText (float& value);

/** The length of the delay-sync entry selected by normalised, or normalised itself when it
    selects no entry. Safe on the audio thread. */
float delaySyncLength (float normalised) noexcept;

/** LFO and arpeggiator sync: entry trunc(value * 31 + 0.5) of 32 note values, longest period
    first. Returns the note's name and sets value to its rate in Hz at bpm beats per minute;
    when the index is not in 0..31 (or value is not a number) returns an empty text and leaves
    value as it is. */
juce::String lfoSyncText (float& value, float bpm);

/** The rate in Hz of the LFO-sync entry selected by normalised at bpm beats per minute, or
    normalised itself when it selects no entry. Safe on the audio thread. */
float lfoSyncRate (float normalised, float bpm) noexcept;
