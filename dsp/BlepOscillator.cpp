#include "BlepOscillator.h"

#include <cmath>
#include "FastMath.h"

BlepOscillator::BlepOscillator (BlepTables& tablesToUse)
    : tables (&tablesToUse),
      stepTable (tablesToUse.stepTable.data()),
      rampTable (tablesToUse.rampTable.data())
{
    delay.buffer.assign ((size_t) tablesToUse.zeroCrossings, 0.0f);
    delay.samples = delay.buffer.data();
    delay.length = (int) delay.buffer.size();

    // Lanes 0 .. 2 x zeroCrossings - 1 ahead of the current slot are in use; tables too long for
    // the ring wrap within all of it.
    int slots = 1;
    while (slots < ringSize && slots <= 2 * tablesToUse.zeroCrossings)
        slots *= 2;
    ringMask = slots - 1;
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
    for (int i = 0; i <= ringMask; ++i)
        ring[i] = 0.0f;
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
    blep::addCorrection (*tables, stepTable, t, amplitude, true, ring, ringIndex, ringMask, 1);
}

void BlepOscillator::addBlamp (float t, float amplitude) noexcept
{
    blep::addCorrection (*tables, rampTable, t, amplitude, false, ring, ringIndex, ringMask, 1);
}

void blep::addCorrection (const BlepTables& tables, const float* table, float t, float amplitude, bool isStep,
                          float* ring, int ringIndex, int ringMask, int stride) noexcept
{
    const int oversampling = tables.oversampling;
    const int kernelLength = 2 * tables.zeroCrossings * oversampling;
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
        ring[((ringIndex + k) & ringMask) * stride] += value;
    }
}
