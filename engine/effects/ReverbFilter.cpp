/*
 * Keeps the rate scaling and the states, and recomputes the coefficients lazily on the next
 * process call.
 */
#include "ReverbFilter.h"

void ReverbFilter::setSampleRate (float rate) noexcept
{
    const float r = rate > 0.0f ? rate : 44100.0f;
    // 88200 Hz gives 0.5; 44100 Hz and below give 1.
    rateFactor = 44100.0f / r < 1.0f ? 44100.0f / r : 1.0f;
    cachedCutoff = -1.0f;
}

void ReverbFilter::reset() noexcept
{
    cachedCutoff = -1.0f;
    x1 = y1 = y2 = 0.0f;
}

void ReverbFilter::computeCoefficients (float cutoff) noexcept
{
    cachedCutoff = cutoff;
    float c = cutoff * rateFactor;
    c = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
    c *= c;
    k = 3.6f * c - 1.6f * c * c - 1.0f;
    p = (k + 1.0f) * 0.5f;
}
