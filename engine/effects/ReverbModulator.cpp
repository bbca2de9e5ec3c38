/*
 * Sets the one-pole smoothing coefficient and restarts the walk; the seed is untouched.
 */
#include "ReverbModulator.h"

void ReverbModulator::setSmoothing (float samples) noexcept
{
    smoothingSamples = samples;
    coefficient = 1.0f / (samples + 1.0f);
}

void ReverbModulator::reset() noexcept
{
    position = 0.0f;
    step = 0.0f;
    smooth = 0.0f;
}
