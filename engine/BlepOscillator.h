#pragma once

#include <cmath>
#include <vector>
#include "FastMath.h"
#include "BlepTables.h"

/** One band-limited oscillator: sawtooth, pulse with variable width, triangle or sine, each
    (except the sine) optionally hard-synced to a master.

    The naive waveform is delayed by zeroCrossings - 1 (7) samples; every jump adds a
    band-limited step residual and every corner a band-limited ramp residual, read from the
    shared `BlepTables` at the event's sub-sample time, into a ring of future samples. The sine
    needs no correction and runs 7 samples ahead of the other waveforms.

    Per-sample calls take the phase increment inc = frequency / sample rate; increments of 1 or
    more still terminate, negative ones and NaN count as 0 and huge ones as `maxIncrement`. Outputs: saw and triangle -0.5..0.5,
    pulse +-0.5, sine -1..1. Audio thread only; nothing here allocates after construction. */
class alignas (16) BlepOscillator
{
public:
    explicit BlepOscillator (BlepTables& tables);
    BlepOscillator (const BlepOscillator&) = delete;   // the delay line points into its own buffer
    BlepOscillator& operator= (const BlepOscillator&) = delete;

    /** Restarts at `startPhase` with empty corrections and delay. */
    void reset() noexcept;

    // Free-running forms: one output sample per call.
    float processSaw (float inc) noexcept;
    float processPulse (float inc, float width) noexcept;
    float processTriangle (float inc) noexcept;
    float processSine (float inc) noexcept;

    // Synced forms, called only in a sample in which the master wrapped, with the master's phase
    // after its wrap and its increment: masterPhase / masterIncrement is the time since the
    // master's wrap in samples. A negative time means no sync event.
    float processSawSync (float inc, float masterPhase, float masterIncrement) noexcept;
    float processPulseSync (float inc, float width, float masterPhase, float masterIncrement) noexcept;
    float processTriangleSync (float inc, float masterPhase, float masterIncrement) noexcept;

    /** Waveform by number, as the voice's sub-oscillator plays it: 1 saw, 2 pulse, 3 triangle,
        4 sine. Any other number gives 0 and leaves the oscillator (and `wrapped`) untouched. */
    float processWaveform (int waveform, float inc, float width) noexcept;

    /** Correction primitives: t = time since the event in samples (0 <= t < 1). */
    void addBlep (float t, float amplitude) noexcept;
    void addBlamp (float t, float amplitude) noexcept;

    /** Room for the corrections still to be heard. A kernel spans 2 x zeroCrossings samples,
        so only the smallest power of two above that is used (`ringMask`): 32 slots for the
        usual tables, which keeps the rings of a full unison bank within a few cache lines. */
    static constexpr int ringSize = 512;
    int ringMask = ringSize - 1;
    /** Increments are taken within 0..maxIncrement (NaN counts as 0). */
    static constexpr float maxIncrement = 4.0f;

    BlepTables* tables;
    int kernelLength;  // 2 x zeroCrossings x oversampling
    int oversampling;
    const float* stepTable;
    const float* rampTable;

    float phase = 0.0f;           // 0 <= phase < 1 after each sample
    int ringIndex = 0;            // slot of the current sample
    float pulseValue = 1.0f;      // naive pulse level: +1 (heard as -0.5) or -1
    float triangleDirection = 1.0f;
    bool wrapped = false;         // the phase wrapped in the last sample (saw, pulse, sine)
    float startPhase = 0.0f;      // phase after reset and after a sync restart
    float increment = 0.0f;       // increment of the last sample
    bool pulseHigh = false;       // the width point of the current cycle has passed
    float pulseWidth = 0.5f;      // width of the current cycle; a new width waits for the wrap
    float detuneFactor = 0.0f;    // unison detune weight, written by the unison bank
    float gainLeft = 0.0f, gainRight = 0.0f; // unison output gains, written by the unison bank

private:
    /** The naive waveform's delay of zeroCrossings - 1 samples. */
    struct Delay
    {
        std::vector<float> buffer;
        float* samples = nullptr;   // buffer's data and size, taken once: read every sample
        int length = 0;
        int position = 0;
    };

    void addCorrection (const float* table, float t, float amplitude, bool isStep) noexcept;

    /** Pushes the naive value and returns it as it was 7 samples ago; takes the ring's value of
        this sample into ringValue. */
    float finishSample (float naive, float& ringValue) noexcept;

    static float syncTime (float masterPhase, float masterIncrement) noexcept;
    static float reducePhase (float p) noexcept;
    static float safeIncrement (float inc) noexcept;
    /** The start of every sample: takes the increment, advances the phase, clears `wrapped`;
        returns whether a sync is pending (syncAt is not negative). */
    bool startSample (float& inc, float syncAt) noexcept;

    float runSaw (float inc, float syncAt) noexcept;
    float runPulse (float inc, float width, float syncAt) noexcept;
    float runTriangle (float inc, float syncAt) noexcept;

    Delay delay;
    alignas (16) float ring[ringSize];
};

namespace blep
{
// The naive triangle (0..0.5) at phase p moving in direction d.
inline float triangleLevel (float p, float d) noexcept { return d > 0.0f ? p : 1.0f - p; }
} // namespace blep

inline float BlepOscillator::finishSample (float naive, float& ringValue) noexcept
{
    float* const line = delay.samples;
    line[delay.position] = naive;
    if (++delay.position >= delay.length)
        delay.position = 0;
    const float delayed = line[delay.position];

    ring[ringIndex] = 0.0f;
    ringIndex = (ringIndex + 1) & ringMask;
    ringValue = ring[ringIndex];
    return delayed;
}

inline float BlepOscillator::syncTime (float masterPhase, float masterIncrement) noexcept
{
    const float t = masterPhase / masterIncrement;
    // Negative or not a number: no sync. The master's phase after its wrap is below its
    // increment, so t stays below 1; rounding, or a master standing still (t infinite), is held
    // at 1 so that the restart phase stays finite.
    if (! (t >= 0.0f))
        return -1.0f;
    return t > 1.0f ? 1.0f : t;
}

inline float BlepOscillator::safeIncrement (float inc) noexcept
{
    // A negative increment would never wrap (the naive value would drift without bound) and a
    // non-finite one would never finish its events; ordinary increments pass unchanged.
    if (inc >= 0.0f && inc <= maxIncrement)
        return inc;
    return inc > maxIncrement ? maxIncrement : 0.0f;
}

inline float BlepOscillator::reducePhase (float p) noexcept
{
    // Removes whole cycles; for increments below 1 this is a single subtraction. Subtracting
    // the integer part at once is exact and gives what repeated subtraction of 1 gives, but
    // also terminates for huge phases.
    p -= 1.0f;
    if (p >= 1.0f)
        p -= std::floor (p);
    if (! (p < 1.0f))
        p = 0.0f;
    return p;
}

inline bool BlepOscillator::startSample (float& inc, float syncAt) noexcept
{
    inc = safeIncrement (inc);
    increment = inc;
    phase += inc;
    wrapped = false;
    return syncAt >= 0.0f;
}

inline float BlepOscillator::processSaw (float inc) noexcept { return runSaw (inc, -1.0f); }

inline float BlepOscillator::processSawSync (float inc, float masterPhase, float masterIncrement) noexcept
{
    return runSaw (inc, syncTime (masterPhase, masterIncrement));
}

inline float BlepOscillator::runSaw (float inc, float syncAt) noexcept
{
    bool syncPending = startSample (inc, syncAt);

    for (;;)
    {
        const bool wrapPending = phase >= 1.0f;
        const float tWrap = wrapPending ? (phase - 1.0f) / inc : 0.0f;

        if (syncPending && ! (wrapPending && tWrap > syncAt))
        {
            const float atSync = phase - syncAt * inc;
            addBlep (syncAt, startPhase - atSync);
            phase = startPhase + syncAt * inc;
            syncPending = false;
            continue;
        }

        if (! wrapPending)
            break;

        phase = reducePhase (phase);
        addBlep (tWrap, -1.0f);
        wrapped = true;
    }

    float ringValue;
    const float delayed = finishSample (phase - 0.5f, ringValue);
    return delayed + ringValue;
}

inline float BlepOscillator::processPulse (float inc, float width) noexcept { return runPulse (inc, width, -1.0f); }

inline float BlepOscillator::processPulseSync (float inc, float width, float masterPhase, float masterIncrement) noexcept
{
    return runPulse (inc, width, syncTime (masterPhase, masterIncrement));
}

inline float BlepOscillator::runPulse (float inc, float width, float syncAt) noexcept
{
    bool syncPending = startSample (inc, syncAt);

    enum class Event { none, widthPoint, wrap, sync };

    for (;;)
    {
        const bool widthPending = ! pulseHigh && phase >= pulseWidth;
        const bool wrapPending = phase >= 1.0f;
        const float tWidth = widthPending ? (phase - pulseWidth) / inc : 0.0f;
        const float tWrap = wrapPending ? (phase - 1.0f) / inc : 0.0f;

        // Earliest first (larger t = longer ago). The width point precedes the wrap unless the
        // wrap lies at least as far back (a width of 1 or more); the sync goes first only when
        // it lies strictly further back than every other pending event.
        Event next = Event::none;
        float nextT = 0.0f;
        if (widthPending)
        {
            next = Event::widthPoint;
            nextT = tWidth;
        }
        if (wrapPending && (! widthPending || tWrap >= tWidth))
        {
            next = Event::wrap;
            nextT = tWrap;
        }
        if (syncPending && (next == Event::none || syncAt > nextT))
            next = Event::sync;

        if (next == Event::none)
            break;

        if (next == Event::widthPoint)
        {
            addBlep (tWidth, pulseValue);
            pulseHigh = true;
            pulseValue = -pulseValue;
        }
        else if (next == Event::wrap)
        {
            phase = reducePhase (phase);
            addBlep (tWrap, pulseValue);
            wrapped = true;
            pulseHigh = false;
            pulseValue = -pulseValue;
            pulseWidth = width; // a new width takes effect only at the start of a cycle
        }
        else
        {
            // Restart: the level follows the restart phase, so a synced pulse repeats with the
            // master's period whatever part of its cycle the slave was in at the sync.
            const bool highAfter = startPhase > pulseWidth;
            const float valueAfter = highAfter ? -1.0f : 1.0f;
            if (valueAfter != pulseValue)
            {
                addBlep (syncAt, pulseValue);
                pulseValue = valueAfter;
            }
            pulseHigh = highAfter;
            phase = startPhase + syncAt * inc;
            syncPending = false;
        }
    }

    float ringValue;
    const float delayed = finishSample (pulseValue * 0.5f, ringValue);
    return ringValue - delayed;
}

inline float BlepOscillator::processTriangle (float inc) noexcept { return runTriangle (inc, -1.0f); }

inline float BlepOscillator::processTriangleSync (float inc, float masterPhase, float masterIncrement) noexcept
{
    return runTriangle (inc, syncTime (masterPhase, masterIncrement));
}

inline float BlepOscillator::runTriangle (float inc, float syncAt) noexcept
{
    bool syncPending = startSample (inc, syncAt);

    for (;;)
    {
        const bool peakPending = triangleDirection > 0.0f && phase >= 0.5f;
        const bool wrapPending = ! peakPending && phase >= 1.0f; // a pending peak always lies further back
        const bool cornerPending = peakPending || wrapPending;
        const float tCorner = peakPending ? (phase - 0.5f) / inc : (wrapPending ? (phase - 1.0f) / inc : 0.0f);

        if (syncPending && ! (cornerPending && tCorner >= syncAt))
        {
            const float directionAfter = startPhase > 0.5f ? -1.0f : 1.0f;
            if (directionAfter != triangleDirection)
                addBlamp (syncAt, increment * directionAfter);
            const float atSync = phase - syncAt * increment;
            addBlep (syncAt, blep::triangleLevel (startPhase, directionAfter) - blep::triangleLevel (atSync, triangleDirection));
            triangleDirection = directionAfter;
            phase = startPhase + syncAt * increment;
            syncPending = false;
            continue;
        }

        if (peakPending)
        {
            triangleDirection = -1.0f;
            addBlamp (tCorner, -inc);
        }
        else if (wrapPending)
        {
            phase -= 1.0f;
            triangleDirection = 1.0f;
            addBlamp (tCorner, inc);
        }
        else
        {
            break;
        }
    }

    float ringValue;
    const float delayed = finishSample (blep::triangleLevel (phase, triangleDirection), ringValue);
    return (delayed + ringValue) * 2.0f - 0.5f;
}

inline float BlepOscillator::processSine (float inc) noexcept
{
    inc = safeIncrement (inc);
    increment = inc;
    phase += inc;
    wrapped = false;
    const float out = fastersinfull (6.2831855f * phase);
    if (phase >= 1.0f)
    {
        phase = reducePhase (phase);
        wrapped = true;
    }
    return out;
}

inline float BlepOscillator::processWaveform (int waveform, float inc, float width) noexcept
{
    switch (waveform)
    {
        case 1: return processSaw (inc);
        case 2: return processPulse (inc, width);
        case 3: return processTriangle (inc);
        case 4: return processSine (inc);
        default: return 0.0f;
    }
}
