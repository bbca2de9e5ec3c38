#include "Portamento.h"

#include <cmath>

Portamento::Portamento() noexcept
{
    recomputeSpeed();
}

void Portamento::setSampleRate (float rate) noexcept
{
    sampleRate = rate;
    rateFactor = rate / 44100.0f;
    recomputeSpeed();
}

void Portamento::setTarget (float target, float newIntensity, bool timeMode) noexcept
{
    distanceFactor = timeMode ? (std::fabs (current - target) + 1.0f) * 0.1f : 1.0f;
    intensity = newIntensity;
    recomputeSpeed();
}

void Portamento::recomputeSpeed() noexcept
{
    // x^6 spans almost seven decades between intensity 0 and 1; the small constant keeps the
    // slowest glide finite.
    const float x = 0.11f - intensity * 0.1f;
    const float x2 = x * x;
    speed = (x2 * x2 * x2 + 1e-8f) / rateFactor * (distanceFactor * 10000.0f);
}
