#pragma once

#include <array>
#include <vector>
#include "RelaxedAtomic.h"

class VoiceManager;

/** The arpeggiator's modes, the value of "arpMode". */
enum class ArpMode
{
    downOctaveUp = 0,     // "DOWN OCTAVE UP": descending, octave copies up
    upAndDown = 1,        // "UP & DOWN": ascending, up, then back without its ends
    upOctaveDown = 2,     // "UP OCTAVE DOWN": ascending, octave copies down
    upAndDownRepeated = 3, // "UP & DOWN REPEATED": ascending, up, then the whole way back
    played = 4,           // "PLAYED": newest key first, octave copies up
    up = 5,               // "UP": ascending, octave copies up
    down = 6              // "DOWN": descending, octave copies down
};

/** Cycles through a pattern built from the held keys, one note per clock step.

    Audio thread: note changes, pattern building and steps. Mode and range are written by the
    parameter listener on any thread and read when the pattern is next built. Nothing here
    allocates on the audio thread: the held-key list has room for every key from the start. */
class Arpeggiator
{
public:
    static constexpr int maxPatternLength = 512;
    static constexpr int numKeys = 128;

    explicit Arpeggiator (VoiceManager* voiceManager);

    /** Adds key (0..127; others are ignored) as the newest held key unless it is held already,
        then rebuilds the pattern. */
    void addKey (int key) noexcept;
    /** Removes key and rebuilds the pattern. */
    void removeKey (int key) noexcept;
    /** No key held and an empty pattern; the position is kept. */
    void clearKeys() noexcept;

    /** Builds the pattern from the held keys, the mode and the range. Octave copies that would
        leave 0..127 are left out; when the pattern would pass 512 notes, the oldest keys are
        left out. The position is kept. */
    void rebuildPattern() noexcept;

    /** Plays the next pattern note after releasing the sounding ones; with an empty pattern
        only releases everything and rewinds. */
    void step() noexcept;

    const std::vector<int>& getHeldNotes() const noexcept { return heldNotes; }
    bool holdsKey (int key) const noexcept;

    /** Held keys, newest first, each at most once. */
    std::vector<int> heldNotes;
    std::array<int, maxPatternLength> pattern {};
    std::array<int, maxPatternLength> work {};
    /** Index of the next pattern note. */
    int position = 0;
    int patternLength = 0;
    VoiceManager* voiceManager;
    /** Velocity of the next step; every step leaves 1.0 behind. Negative until the first key of
        the first phrase gives its own velocity, so that step plays as the key was struck. */
    float velocity = -1.0f;
    /** Octave range 0..2 ("arpRange"). */
    RelaxedAtomic<int> range { 1 };
    /** `ArpMode` 0..6 ("arpMode"). */
    RelaxedAtomic<int> mode { 1 };

private:
    Arpeggiator (const Arpeggiator&) = delete;
    Arpeggiator& operator= (const Arpeggiator&) = delete;
};
