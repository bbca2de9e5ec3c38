#include "BlepOscillator.h"

#include <cmath>
#include "FastMath.h"

BlepOscillator::BlepOscillator (BlepTables& tablesToUse)
    : tables (&tablesToUse),
      kernelLength (2 * tablesToUse.zeroCrossings * tablesToUse.oversampling),
      oversampling (tablesToUse.oversampling),
      stepTable (tablesToUse.stepTable.data()),
      rampTable (tablesToUse.rampTable.data())
{
    delay.buffer.assign ((size_t) tablesToUse.zeroCrossings, 0.0f);
    for (auto& v : ring)
        v = 0.0f;
    pulseWidth = 0.5f;
    startPhase = 0.0f;
    detuneFactor = 0.0f;
    gainLeft = gainRight = 0.0f;
    reset();
}

void BlepOscillator::reset() noexcept
{
    phase = startPhase;
    for (auto& v : ring)
        v = 0.0f;
    for (auto& v : delay.buffer)
        v = 0.0f;
    ringIndex = 0;
    delay.position = 0;

    if (phase >= pulseWidth)
    {
        pulseValue = -1.0f;
        pulseHigh = true;
    }
    else
    {
        pulseValue = 1.0f;
        pulseHigh = false;
    }
    triangleDirection = phase >= 0.5f ? -1.0f : 1.0f;
}

//==============================================================================
void BlepOscillator::addBlep (float t, float amplitude) noexcept
{
    addCorrection (stepTable, t, amplitude, true);
}

void BlepOscillator::addBlamp (float t, float amplitude) noexcept
{
    addCorrection (rampTable, t, amplitude, false);
}

void BlepOscillator::addCorrection (const float* table, float t, float amplitude, bool isStep) noexcept
{
    float u = t * (float) oversampling;
    // An event time that is not a number (0 / 0 from a standing phase) or lies beyond the kernel
    // adds nothing; the checks also keep the integer conversion below defined.
    if (! (u < (float) kernelLength))
        return;
    if (! (u >= 0.0f))
        u = 0.0f;

    const int i0 = (int) u;
    const float f = u - (float) i0;
    const int centreLane = kernelLength / (2 * oversampling);

    // Lanes are one sample apart; lane k lands k slots ahead in the ring. The slot of the current
    // sample (lane 0) is cleared before it is read, so lane k is heard k - 1 samples from now.
    int k = 0;
    for (int j = i0; j < kernelLength; j += oversampling, ++k)
    {
        const float v = table[j] + (table[j + 1] - table[j]) * f;
        float value = v * amplitude;
        if (isStep && k >= centreLane)
            value -= amplitude; // the ideal step that the delayed naive waveform carries
        ring[(ringIndex + k) & (ringSize - 1)] += value;
    }
}

float BlepOscillator::finishSample (float naive, float& ringValue) noexcept
{
    const int delayLength = (int) delay.buffer.size();
    delay.buffer[(size_t) delay.position] = naive;
    if (++delay.position >= delayLength)
        delay.position = 0;
    const float delayed = delay.buffer[(size_t) delay.position];

    ring[ringIndex] = 0.0f;
    ringIndex = (ringIndex + 1) & (ringSize - 1);
    ringValue = ring[ringIndex];
    return delayed;
}

float BlepOscillator::syncTime (float masterPhase, float masterIncrement) noexcept
{
    const float t = masterPhase / masterIncrement;
    // Negative or not a number: no sync. The master's phase after its wrap is below its
    // increment, so t stays below 1; rounding, or a master standing still (t infinite), is held
    // at 1 so that the restart phase stays finite.
    if (! (t >= 0.0f))
        return -1.0f;
    return t > 1.0f ? 1.0f : t;
}

float BlepOscillator::safeIncrement (float inc) noexcept
{
    // A negative increment would never wrap (the naive value would drift without bound) and a
    // non-finite one would never finish its events; ordinary increments pass unchanged.
    if (inc >= 0.0f && inc <= maxIncrement)
        return inc;
    return inc > maxIncrement ? maxIncrement : 0.0f;
}

float BlepOscillator::reducePhase (float p) noexcept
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

//==============================================================================
float BlepOscillator::processSaw (float inc) noexcept { return runSaw (inc, -1.0f); }

float BlepOscillator::processSawSync (float inc, float masterPhase, float masterIncrement) noexcept
{
    return runSaw (inc, syncTime (masterPhase, masterIncrement));
}

float BlepOscillator::runSaw (float inc, float syncAt) noexcept
{
    inc = safeIncrement (inc);
    increment = inc;
    phase += inc;
    wrapped = false;
    bool syncPending = syncAt >= 0.0f;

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

//==============================================================================
float BlepOscillator::processPulse (float inc, float width) noexcept { return runPulse (inc, width, -1.0f); }

float BlepOscillator::processPulseSync (float inc, float width, float masterPhase, float masterIncrement) noexcept
{
    return runPulse (inc, width, syncTime (masterPhase, masterIncrement));
}

float BlepOscillator::runPulse (float inc, float width, float syncAt) noexcept
{
    inc = safeIncrement (inc);
    increment = inc;
    phase += inc;
    wrapped = false;
    bool syncPending = syncAt >= 0.0f;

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

//==============================================================================
float BlepOscillator::processTriangle (float inc) noexcept { return runTriangle (inc, -1.0f); }

float BlepOscillator::processTriangleSync (float inc, float masterPhase, float masterIncrement) noexcept
{
    return runTriangle (inc, syncTime (masterPhase, masterIncrement));
}

namespace
{
// The naive triangle (0..0.5) at phase p moving in direction d.
inline float triangleLevel (float p, float d) noexcept { return d > 0.0f ? p : 1.0f - p; }
} // namespace

float BlepOscillator::runTriangle (float inc, float syncAt) noexcept
{
    inc = safeIncrement (inc);
    increment = inc;
    phase += inc;
    wrapped = false;
    bool syncPending = syncAt >= 0.0f;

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
            addBlep (syncAt, triangleLevel (startPhase, directionAfter) - triangleLevel (atSync, triangleDirection));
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
    const float delayed = finishSample (triangleLevel (phase, triangleDirection), ringValue);
    return (delayed + ringValue) * 2.0f - 0.5f;
}

//==============================================================================
float BlepOscillator::processSine (float inc) noexcept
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

float BlepOscillator::processWaveform (int waveform, float inc, float width) noexcept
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
