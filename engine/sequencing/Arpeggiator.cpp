/*
 * Keeps the held keys newest first, rebuilds the note pattern from them whenever a key comes or
 * goes, and walks that pattern one note per step. Sorting, octave copies and the mirrored tail are
 * built in the fixed work array and then copied into the pattern. `step` reads only the pattern
 * and the position, so a rebuild never moves the position; `step` wraps it when it points past a
 * shorter pattern.
 */
#include "Arpeggiator.h"

#include <algorithm>
#include "VoiceManager.h"

Arpeggiator::Arpeggiator (VoiceManager* vm) : voiceManager (vm)
{
    // Every key at most once, keys 0..127 only: the list never grows past this.
    heldNotes.reserve ((size_t) numKeys);
}

bool Arpeggiator::holdsKey (int key) const noexcept
{
    return std::find (heldNotes.begin(), heldNotes.end(), key) != heldNotes.end();
}

void Arpeggiator::addKey (int key) noexcept
{
    if (key < 0 || key >= numKeys)
        return;
    // Newest key goes to the front; a repeat press leaves the order as it was, but the pattern is
    // still rebuilt.
    if (! holdsKey (key) && heldNotes.size() < (size_t) numKeys)
        heldNotes.insert (heldNotes.begin(), key);
    rebuildPattern();
}

void Arpeggiator::removeKey (int key) noexcept
{
    const auto it = std::find (heldNotes.begin(), heldNotes.end(), key);
    if (it != heldNotes.end())
        heldNotes.erase (it);
    rebuildPattern();
}

void Arpeggiator::clearKeys() noexcept
{
    heldNotes.clear();   // keeps the reserved storage
    patternLength = 0;
}

void Arpeggiator::rebuildPattern() noexcept
{
    const int m = mode;
    const int r = std::clamp ((int) range, 0, 2);

    const bool descending = m == (int) ArpMode::downOctaveUp || m == (int) ArpMode::down;
    const bool unsorted = m == (int) ArpMode::played;
    const bool octavesDown = m == (int) ArpMode::upOctaveDown || m == (int) ArpMode::down;
    const bool mirrored = m == (int) ArpMode::upAndDown || m == (int) ArpMode::upAndDownRepeated;

    // Each key gives at most (range + 1) notes, twice that in the two up-and-down modes; keep
    // the newest keys that fit.
    const int perKey = (r + 1) * (mirrored ? 2 : 1);
    // The newest keys come first, so the oldest are dropped. Example: range 1 in up-and-down gives
    // 4 notes per key, so at most 512 / 4 = 128 keys.
    const int n = std::min ((int) heldNotes.size(), maxPatternLength / perKey);

    for (int i = 0; i < n; ++i)
        work[(size_t) i] = heldNotes[(size_t) i];

    if (! unsorted)
    {
        // Bubble sort, stopping after a pass without a swap.
        for (bool swapped = true; swapped;)
        {
            swapped = false;
            for (int i = 0; i + 1 < n; ++i)
            {
                const int a = work[(size_t) i], b = work[(size_t) i + 1];
                if (descending ? a < b : a > b)
                {
                    work[(size_t) i] = b;
                    work[(size_t) i + 1] = a;
                    swapped = true;
                }
            }
        }
    }

    int length = n;
    // Copies follow all originals, octave by octave. Example: keys 60 and 64 ascending at range 1
    // give 60 64 72 76.
    for (int octave = 1; octave <= r; ++octave)
    {
        const int shift = (octavesDown ? -12 : 12) * octave;
        for (int i = 0; i < n; ++i)
        {
            // A copy beyond the keyboard would only repeat an end note: leave it out.
            const int note = work[(size_t) i] + shift;
            if (note >= 0 && note < numKeys)
                work[(size_t) length++] = note;
        }
    }

    if (m == (int) ArpMode::upAndDown && length > 2)
    {
        // The way back leaves out both ends. Continuing the example: indices 2 down to 1 add 72
        // and 64, giving 60 64 72 76 72 64, length 6.
        const int up = length;
        for (int i = up - 2; i >= 1; --i)
            work[(size_t) length++] = work[(size_t) i];
    }
    else if (m == (int) ArpMode::upAndDownRepeated && length > 0)
    {
        const int up = length;
        for (int i = up - 1; i >= 0; --i)
            work[(size_t) length++] = work[(size_t) i];
    }

    std::copy (work.begin(), work.begin() + length, pattern.begin());
    patternLength = length;
}

void Arpeggiator::step() noexcept
{
    if (patternLength <= 0)
    {
        position = 0;
        voiceManager->allNotesOff();
        return;
    }
    if (position >= patternLength || position < 0)
        position = 0;

    // Positions outside the pattern were reset just above, so the index stays in range.
    const int note = pattern[(size_t) position++];
    voiceManager->allNotesOff();
    voiceManager->noteOn (note, velocity < 0.0f ? 1.0f : velocity);
    // Only the first step after the first key can use that key's own velocity; every later step
    // plays at full velocity.
    velocity = 1.0f;
}
