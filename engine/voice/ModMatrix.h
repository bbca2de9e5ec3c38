#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>
#include "ModConnection.h"
#include "ModSource.h"
#include "ModTarget.h"
#include "RelaxedAtomic.h"

class ParamListener;

/** The patch-cable modulation matrix shared by the twelve voices.

    It holds the cables the user draws between the 22 sources and the 31 targets, a row of source
    values that the voice being rendered fills in, and one row of modulated target values per
    voice. Once per sample each voice sets `currentVoice`, writes its `sourceValues`, calls
    `applyForVoice` and reads its targets from `values[currentVoice]` (a target that no cable
    reaches holds `noConnectionValue` there; the voice then uses the unmodulated value that
    `targetBase` points at, see `getTargetValue`).

    Threads. The editor edits the cables on the message thread, the state is read and written on
    whatever thread the host picks; all of those work on the authoritative connection list under
    `matrixLock` and, after every change, publish a finished, immutable copy of it (with each
    depth already scaled by its target's range) for the audio thread. `applyForVoice` takes no
    lock: it picks the newest copy up through an atomic pointer, and hands the one it used before
    back through a second atomic slot, where the next edit frees it. The audio thread therefore
    never waits, allocates or frees. `values`, `sourceValues` and `currentVoice` belong to the
    audio thread alone; when a connection is removed or the list is replaced the rows are reset
    by the audio thread at the moment it adopts the new list, so no stale modulated value of a
    target that lost its cables can survive. */
class ModMatrix
{
public:
    static constexpr int numSources = ModSource::count;
    static constexpr int numTargets = ModTarget::count;
    static constexpr int numVoices = 12;
    /** The most connections the matrix keeps: one per (source, target) pair. */
    static constexpr int maxConnections = numSources * numTargets;
    /** Marks a target that no connection reaches. */
    static constexpr float noConnectionValue = -999999.0f;

    /** Points the targets at their unmodulated values in params, which must outlive the
        matrix. */
    explicit ModMatrix (ParamListener& params);
    ~ModMatrix();

    // --- audio thread --------------------------------------------------------------------------

    /** Computes row `currentVoice` of `values` from `sourceValues` and the connections: every
        connected target starts from its unmodulated value, then each connection adds
        amount x range x source x amount source. Targets without a connection keep
        `noConnectionValue`. No lock, no allocation. */
    void applyForVoice() noexcept;

    /** `applyForVoice` in two parts, for a voice that forms only the sources the list reads:
        `adoptPublishedList` takes the newest published list, if there is one, and
        `applyAdoptedList` computes the row without taking a newer one. A list published between
        the two waits for the next voice. */
    void adoptPublishedList() noexcept
    {
        if (pending.load (std::memory_order_relaxed) != nullptr)
            adoptPublishedRouting();
    }
    void applyAdoptedList() noexcept
    {
        // Without connections no row changes: every entry keeps `noConnectionValue`.
        if (! active->routes.empty())
            computeRow();
    }

    /** Whether the list in use reads source, as a source or an amount source. */
    bool usesSource (int source) const noexcept { return ((active->usedSources >> source) & 1u) != 0; }
    /** Whether the list in use reads any source a voice writes (all but the two constants). */
    bool readsVoiceSources() const noexcept
    {
        constexpr uint32_t constants = (1u << ModSource::plusOne) | (1u << ModSource::plusTwo);
        return (active->usedSources & ~constants) != 0;
    }

    /** The modulated value of target for voice, or its unmodulated value when no connection
        reaches it. */
    float getTargetValue (int voice, int target) const noexcept
    {
        const float v = values[voice][target];
        return v == noConnectionValue ? targetBase[target]->load() : v;
    }

    /** `getTargetValue` of every target of voice at once, into out (`numTargets` values). A
        target that no connection of the current list reaches holds `noConnectionValue` in every
        row (the rows are reset whenever a list that drops connections is adopted), so only the
        connected targets need their row entry. */
    void getTargetValues (int voice, float* out) const noexcept
    {
        for (int t = 0; t < numTargets; ++t)
            out[t] = targetBase[t]->load();
        updateTargetValues (voice, out);
    }

    /** Copies every target's unmodulated value into `baseValues`: once per sample, before the
        voices take their targets with `getTargetValuesFromBases`, so that each voice copies one
        contiguous row instead of loading through a pointer per target. Audio thread only. */
    void loadTargetBases() noexcept
    {
        for (int t = 0; t < numTargets; ++t)
            baseValues[t] = targetBase[t]->load();
    }

    /** `getTargetValues` with the unmodulated values that `loadTargetBases` took this sample. */
    void getTargetValuesFromBases (int voice, float* out) const noexcept
    {
        std::memcpy (out, baseValues, sizeof (baseValues));
        updateTargetValues (voice, out);
    }

    /** Takes the row entries of the connected targets into values that `getTargetValues` gave
        for voice, after the row changed without a new list being adopted (see `adoptions`). */
    void updateTargetValues (int voice, float* out) const noexcept
    {
        const float* const row = values[voice];
        for (const int32_t t : active->connectedTargets)
        {
            const float v = row[t];
            out[t] = v == noConnectionValue ? targetBase[t]->load() : v;
        }
    }

    /** Sets every row of `values` to `noConnectionValue` and the source values to 0 (the two
        constants excepted). Audio thread, or while nothing renders. Edits and state loads do
        not call this themselves: they ask the audio thread to reset the rows when it adopts
        the changed list. */
    void resetValues() noexcept;

    // --- editing (message thread) and state (any non-audio thread) -------------------------------

    /** Appends copies of the connections whose target is target, in list order. */
    void getConnectionsForTarget (int target, juce::Array<ModConnection>& out) const;
    /** Appends copies of all connections, in list order. */
    void getAllConnections (juce::Array<ModConnection>& out) const;
    int getNumConnections() const;
    bool hasConnectionForTarget (int target) const;

    /** Sets the intensity (and with it the depth) of a connection from source to target and
        returns a copy of it; returns a default record and changes nothing when there is none.
        An intensity that is not a finite number counts as 0.5.

        occurrence picks which of several connections with the same pair is meant (0 = the
        first in list order). Only a loaded state can hold such duplicates; an editor row names
        its connection this way so that the second of two equal cables is not mistaken for
        the first. */
    ModConnection setConnectionIntensity (int source, int target, float intensity, int occurrence = 0);

    /** Sets the amount source of a connection from source to target (occurrence as above) and
        returns a copy of it; returns a default record when there is none. An amount source
        outside 0..21 changes nothing. */
    ModConnection setConnectionAmountSource (int source, int target, int amountSource, int occurrence = 0);

    /** Appends a neutral connection (amount source "+1", intensity 0.5) when the pair has none
        yet and both indices are valid; sets `changed`. */
    void addConnection (int source, int target);

    /** Clears the modulated values of every voice (also when nothing matches), then removes a
        connection from source to target (occurrence as above; later connections move up one
        place) and sets `changed`. */
    void removeConnection (int source, int target, int occurrence = 0);

    /** Appends the child "matrix" holding every connection to state. */
    void writeXml (juce::XmlElement& state) const;

    /** Replaces the connections with those stored in the first "matrix" child of state (none when
        it has no such child), clears the modulated values and sets `changed`. Entries whose
        source, target or amount source is out of range are dropped, an intensity that is not
        finite (or gives a non-finite depth) counts as 0.5, and at most `maxConnections` entries
        are taken. */
    void readXml (const juce::XmlElement& state);

    /** Reads and clears `changed`. */
    bool testAndClearChanged() noexcept { return changed.exchange (false, std::memory_order_relaxed); }

    // --- fields read and written directly ------------------------------------------------------

    juce::StringArray sourceNames;
    juce::StringArray targetNames;

    /** Modulated target value per voice and target (audio thread only). */
    float values[numVoices][numTargets];
    /** Scale of each target's modulation. */
    float targetRange[numTargets];
    /** Display scale of each source (2 for "+2"), used when showing a connection's depth. */
    float sourceScale[numSources];
    /** Source values of the voice being computed (audio thread only); "+1" and "+2" are
        constants that no voice writes. */
    float sourceValues[numSources];
    /** For each target, its unmodulated engine value in the parameter snapshot. */
    const RelaxedAtomic<float>* targetBase[numTargets];
    /** What `targetBase` pointed at when `loadTargetBases` last ran (audio thread only). */
    float baseValues[numTargets] {};
    ParamListener* params;
    /** Set when a connection is added or removed or the list is replaced; the matrix view reads
        and clears it to repaint. */
    std::atomic<bool> changed { false };
    /** The voice whose row `applyForVoice` computes (audio thread only). */
    int32_t currentVoice = 0;
    /** How many published lists the audio thread adopted (audio thread only). */
    uint32_t adoptions = 0;

private:
    /** One connection as the audio thread uses it. */
    struct Route
    {
        int32_t source;
        int32_t target;
        int32_t amountSource;
        float depth;   // amount x targetRange[target]
    };

    /** A finished copy of the connection list; never changed once published. */
    struct Routing
    {
        std::vector<Route> routes;
        std::vector<int32_t> connectedTargets;   // each connected target once
        uint32_t usedSources = 0;                // bit s: source s is read as a source or an amount source
        uint32_t resetGeneration = 0;            // rows are cleared when this differs from the last
    };

    static bool isValidSource (int index) noexcept { return index >= 0 && index < numSources; }
    static bool isValidTarget (int index) noexcept { return index >= 0 && index < numTargets; }

    /** Index of the connection from source to target that has occurrence earlier ones with
        the same pair, or -1. Under `matrixLock`. */
    int indexOf (int source, int target, int occurrence = 0) const noexcept;

    /** Builds a copy of `connections` for the audio thread and publishes it; with clearRows the
        audio thread resets every row when it adopts it. Frees the copies the audio thread no
        longer uses. Under `matrixLock`. */
    void publish (bool clearRows);

    /** Audio thread: switches to the newest published copy, if there is one. */
    void adoptPublishedRouting() noexcept;

    /** Row `currentVoice` from the connections of the list in use. */
    void computeRow() noexcept;

    juce::CriticalSection matrixLock;
    /** The authoritative list, in the order the connections were added or read; under
        `matrixLock`. */
    juce::Array<ModConnection> connections;
    uint32_t resetGeneration = 0;   // under matrixLock

    // Hand-over between the editing threads (under matrixLock) and the audio thread.
    std::atomic<Routing*> pending { nullptr };   // newest copy, not yet taken by the audio thread
    std::atomic<Routing*> retired { nullptr };   // copy the audio thread no longer uses
    Routing* active = nullptr;                   // audio thread's current copy
    uint32_t appliedResetGeneration = 0;         // audio thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModMatrix)
};
