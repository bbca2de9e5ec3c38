#pragma once

#include <cmath>

/** Bounds one sample of the synthesizer engine before the effects: x <= 4 keeps x, anything
    larger becomes 4; then x >= -4 keeps x, anything smaller becomes -4. A NaN is silence, not a
    full-scale DC level that the effects would then carry on (and the delay and reverb keep). */
inline float clampEngineSample (float x) noexcept
{
    if (std::isnan (x))
        return 0.0f;
    x = x <= 4.0f ? x : 4.0f;
    return x >= -4.0f ? x : -4.0f;
}
