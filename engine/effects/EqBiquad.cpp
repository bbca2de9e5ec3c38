#include "EqBiquad.h"

#include <cstdint>
#include <cstring>
#include "FastMath.h"

namespace
{
// Clamp that sends NaN to the low end.
float clampTo (float x, float low, float high) noexcept
{
    return x > low ? (x < high ? x : high) : low;
}

// One Newton step of the fast inverse square root, with constants tuned for the single step.
float fastInverseSqrt (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    bits = 1595872274u - (bits >> 1);
    float y0;
    std::memcpy (&y0, &bits, sizeof (y0));
    return y0 * (1.6900023f - 0.7141582f * v * y0 * y0);
}
} // namespace

EqBiquad::EqBiquad (int maxGain, float rate) noexcept
    : maxGainDb (maxGain), sampleRate (rate > 0.0f ? rate : 22100.0f)
{
}

void EqBiquad::setSampleRate (float newSampleRate) noexcept
{
    if (! (newSampleRate > 0.0f))
        return;
    sampleRate = newSampleRate;
    cacheValid = false;
}

void EqBiquad::setParameters (float frequency, float bandwidth, float gain) noexcept
{
    if (cacheValid && frequency == cachedFrequency && bandwidth == cachedBandwidth && gain == cachedGain)
        return;

    // The cache keeps the arguments, not the clamped values, so a clamped argument does not
    // trigger a recomputation on every call.
    cacheValid = true;
    cachedFrequency = frequency;
    cachedBandwidth = bandwidth;
    cachedGain = gain;
    computeCoefficients (frequency, bandwidth, gain);
}

void EqBiquad::computeCoefficients (float frequency, float bandwidth, float gain) noexcept
{
    float f = clampTo (frequency, minFrequency, maxFrequency);
    const float nyquistGuard = maxFrequencyRatio * sampleRate;
    f = f < nyquistGuard ? f : nyquistGuard;
    effectiveFrequency = f;
    const float bw = clampTo (bandwidth, 0.1f, 2.0f);
    const float g = clampTo (gain, 0.0f, 1.0f);

    const float w0 = 6.2831855f * f / sampleRate;
    const float gainDb = (float) maxGainDb - 2.0f * (1.0f - g) * (float) maxGainDb;
    const float linear = fastpow2 (fastlog2 (10.0f) * gainDb / 20.0f);
    const float A = 1.0f / fastInverseSqrt (linear);

    const float s = fastsinfull (w0);
    const float t = 0.6931472f * fastlog2 (2.0f) * 0.5f * bw * w0 / s;
    const float alpha = (fastpow2 (t * 1.442695f) - fastpow2 (t * -1.442695f)) * 0.5f * s;
    // cos w0 through the half angle: near w0 = 0 the filter's pole position hangs on 1 - cos w0,
    // which fastcos (absolute error ~1e-5) would swamp at low centre frequencies and high
    // rates, moving the peak up and shrinking its gain. The squared sine keeps the error
    // relative.
    const float h = fastsinfull (0.5f * w0);
    const float c = 1.0f - 2.0f * h * h;

    invA0 = 1.0f / (1.0f + alpha / A);
    b0 = (1.0f + alpha * A) * invA0;
    b1 = -2.0f * c * invA0;
    a1 = b1;
    b2 = (1.0f - alpha * A) * invA0;
    a2 = (1.0f - alpha / A) * invA0;
}

void EqBiquad::reset() noexcept
{
    stateL = {};
    stateR = {};
}
