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

    /** Pushes the naive value and returns it as it was 7 samples ago; takes the ring's value of
        this sample into ringValue. */
    float finishSample (float naive, float& ringValue) noexcept;

    /** The start of every sample: takes the increment, advances the phase, clears `wrapped`. */
    void startSample (float& inc) noexcept;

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

inline float syncTime (float masterPhase, float masterIncrement) noexcept
{
    const float t = masterPhase / masterIncrement;
    // Negative or not a number: no sync. The master's phase after its wrap is below its
    // increment, so t stays below 1; rounding, or a master standing still (t infinite), is held
    // at 1 so that the restart phase stays finite.
    if (! (t >= 0.0f))
        return -1.0f;
    return t > 1.0f ? 1.0f : t;
}

inline float safeIncrement (float inc) noexcept
{
    // A negative increment would never wrap (the naive value would drift without bound) and a
    // non-finite one would never finish its events; ordinary increments pass unchanged.
    if (inc >= 0.0f && inc <= BlepOscillator::maxIncrement)
        return inc;
    return inc > BlepOscillator::maxIncrement ? BlepOscillator::maxIncrement : 0.0f;
}

inline float reducePhase (float p) noexcept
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

/** Correction primitive of every oscillator: adds a band-limited step (isStep) or ramp residual
    at t samples after the event (0 <= t < 1) into a ring of future samples. The ring's slots may
    be `stride` floats apart, for a ring shared lane by lane by several oscillators. */
void addCorrection (const BlepTables& tables, const float* table, float t, float amplitude, bool isStep, float* ring,
                    int ringIndex, int ringMask, int stride) noexcept;

// The events of one sample, after its increment was taken and added to the phase: wraps, width
// points, peaks and a sync restart in the order they happened. `O` is an oscillator's state with
// the members of `BlepOscillator` that the events touch (phase, startPhase, increment, wrapped,
// pulseValue, pulseHigh, pulseWidth, triangleDirection, addBlep, addBlamp); syncAt is negative
// when there is no sync.
template <class O>
inline void sawEvents (O& o, float inc, float syncAt) noexcept
{
    bool syncPending = syncAt >= 0.0f;
    for (;;)
    {
        const bool wrapPending = o.phase >= 1.0f;
        const float tWrap = wrapPending ? (o.phase - 1.0f) / inc : 0.0f;

        if (syncPending && ! (wrapPending && tWrap > syncAt))
        {
            const float atSync = o.phase - syncAt * inc;
            o.addBlep (syncAt, o.startPhase - atSync);
            o.phase = o.startPhase + syncAt * inc;
            syncPending = false;
            continue;
        }

        if (! wrapPending)
            break;

        o.phase = reducePhase (o.phase);
        o.addBlep (tWrap, -1.0f);
        o.wrapped = true;
    }
}

template <class O>
inline void pulseEvents (O& o, float inc, float width, float syncAt) noexcept
{
    bool syncPending = syncAt >= 0.0f;
    enum class Event { none, widthPoint, wrap, sync };

    for (;;)
    {
        const bool widthPending = ! o.pulseHigh && o.phase >= o.pulseWidth;
        const bool wrapPending = o.phase >= 1.0f;
        const float tWidth = widthPending ? (o.phase - o.pulseWidth) / inc : 0.0f;
        const float tWrap = wrapPending ? (o.phase - 1.0f) / inc : 0.0f;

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
            o.addBlep (tWidth, o.pulseValue);
            o.pulseHigh = true;
            o.pulseValue = -o.pulseValue;
        }
        else if (next == Event::wrap)
        {
            o.phase = reducePhase (o.phase);
            o.addBlep (tWrap, o.pulseValue);
            o.wrapped = true;
            o.pulseHigh = false;
            o.pulseValue = -o.pulseValue;
            o.pulseWidth = width; // a new width takes effect only at the start of a cycle
        }
        else
        {
            // Restart: the level follows the restart phase, so a synced pulse repeats with the
            // master's period whatever part of its cycle the slave was in at the sync.
            const bool highAfter = o.startPhase > o.pulseWidth;
            const float valueAfter = highAfter ? -1.0f : 1.0f;
            if (valueAfter != o.pulseValue)
            {
                o.addBlep (syncAt, o.pulseValue);
                o.pulseValue = valueAfter;
            }
            o.pulseHigh = highAfter;
            o.phase = o.startPhase + syncAt * inc;
            syncPending = false;
        }
    }
}

template <class O>
inline void triangleEvents (O& o, float inc, float syncAt) noexcept
{
    bool syncPending = syncAt >= 0.0f;
    for (;;)
    {
        const bool peakPending = o.triangleDirection > 0.0f && o.phase >= 0.5f;
        const bool wrapPending = ! peakPending && o.phase >= 1.0f; // a pending peak always lies further back
        const bool cornerPending = peakPending || wrapPending;
        const float tCorner = peakPending ? (o.phase - 0.5f) / inc : (wrapPending ? (o.phase - 1.0f) / inc : 0.0f);

        if (syncPending && ! (cornerPending && tCorner >= syncAt))
        {
            const float directionAfter = o.startPhase > 0.5f ? -1.0f : 1.0f;
            if (directionAfter != o.triangleDirection)
                o.addBlamp (syncAt, o.increment * directionAfter);
            const float atSync = o.phase - syncAt * o.increment;
            o.addBlep (syncAt, triangleLevel (o.startPhase, directionAfter) - triangleLevel (atSync, o.triangleDirection));
            o.triangleDirection = directionAfter;
            o.phase = o.startPhase + syncAt * o.increment;
            syncPending = false;
            continue;
        }

        if (peakPending)
        {
            o.triangleDirection = -1.0f;
            o.addBlamp (tCorner, -inc);
        }
        else if (wrapPending)
        {
            o.phase -= 1.0f;
            o.triangleDirection = 1.0f;
            o.addBlamp (tCorner, inc);
        }
        else
        {
            break;
        }
    }
}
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

inline void BlepOscillator::startSample (float& inc) noexcept
{
    inc = blep::safeIncrement (inc);
    increment = inc;
    phase += inc;
    wrapped = false;
}

inline float BlepOscillator::processSaw (float inc) noexcept { return runSaw (inc, -1.0f); }

inline float BlepOscillator::processSawSync (float inc, float masterPhase, float masterIncrement) noexcept
{
    return runSaw (inc, blep::syncTime (masterPhase, masterIncrement));
}

inline float BlepOscillator::runSaw (float inc, float syncAt) noexcept
{
    startSample (inc);
    blep::sawEvents (*this, inc, syncAt);

    float ringValue;
    const float delayed = finishSample (phase - 0.5f, ringValue);
    return delayed + ringValue;
}

inline float BlepOscillator::processPulse (float inc, float width) noexcept { return runPulse (inc, width, -1.0f); }

inline float BlepOscillator::processPulseSync (float inc, float width, float masterPhase, float masterIncrement) noexcept
{
    return runPulse (inc, width, blep::syncTime (masterPhase, masterIncrement));
}

inline float BlepOscillator::runPulse (float inc, float width, float syncAt) noexcept
{
    startSample (inc);
    blep::pulseEvents (*this, inc, width, syncAt);

    float ringValue;
    const float delayed = finishSample (pulseValue * 0.5f, ringValue);
    return ringValue - delayed;
}

inline float BlepOscillator::processTriangle (float inc) noexcept { return runTriangle (inc, -1.0f); }

inline float BlepOscillator::processTriangleSync (float inc, float masterPhase, float masterIncrement) noexcept
{
    return runTriangle (inc, blep::syncTime (masterPhase, masterIncrement));
}

inline float BlepOscillator::runTriangle (float inc, float syncAt) noexcept
{
    startSample (inc);
    blep::triangleEvents (*this, inc, syncAt);

    float ringValue;
    const float delayed = finishSample (blep::triangleLevel (phase, triangleDirection), ringValue);
    return (delayed + ringValue) * 2.0f - 0.5f;
}

inline float BlepOscillator::processSine (float inc) noexcept
{
    inc = blep::safeIncrement (inc);
    increment = inc;
    phase += inc;
    wrapped = false;
    const float out = fastersinfull (6.2831855f * phase);
    if (phase >= 1.0f)
    {
        phase = blep::reducePhase (phase);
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
