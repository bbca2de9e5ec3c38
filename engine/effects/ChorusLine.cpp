/*
 * Sizes one chorus channel's buffer once, for the larger of the given rate and maxSampleRate.
 * setSampleRate then picks how much of it a rate uses and resets the sweep and both filter states.
 * The constructor calls it too, so both paths share one reset.
 */
#include "ChorusLine.h"

#include <algorithm>

namespace
{
// Twice the base delay at rate, as a buffer length.
double lengthFor (float rate, float delayMs) noexcept
{
    // At 44100 Hz and 7 ms this gives 2 x floor (308.7) = 616 samples.
    return 2.0 * std::floor ((double) rate * (double) delayMs * 0.001);
}
} // namespace

ChorusLine::ChorusLine (float newSampleRate, bool startHigh, float rateHz, float baseDelayMs)
    : delayMs (baseDelayMs), rate (rateHz), start (startHigh ? 1.0f : -1.0f)
{
    capacity = std::max (2, (int) lengthFor (std::max (newSampleRate, maxSampleRate), delayMs));
    buffer = std::make_unique<float[]> ((size_t) capacity);
    setSampleRate (newSampleRate);
}

void ChorusLine::setSampleRate (float newSampleRate) noexcept
{
    if (! (newSampleRate > 0.0f) || ! std::isfinite (newSampleRate))
        return;

    sampleRate = newSampleRate;
    size = (int) std::clamp (lengthFor (newSampleRate, delayMs), 2.0, (double) capacity);
    std::fill (buffer.get(), buffer.get() + size, 0.0f);
    writePosition = size - 1;

    t = start;
    direction = 1.0f;
    // The triangle covers 4 units per cycle (-1 to +1 and back), so 0.5 Hz at 44100 Hz steps about
    // 4.5e-5 per sample.
    increment = rate * 4.0f / sampleRate;
    delaySamples = delayMs * sampleRate * 0.001f;
    maxDelay = (float) (size - 2);
    yPrev = 0.0f;
    outPrev = 0.0f;
}
