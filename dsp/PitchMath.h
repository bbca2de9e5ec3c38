#pragma once

#include <xmmintrin.h>
#include "FastMath.h"

/** Pitch (semitones, 69 = A 440 Hz) to oscillator frequency, four lanes at once, for the
    voice's per-sample code.

    The fast power of two is only clamped from below: an exponent from full-depth modulation
    reaches the range where it returns Inf, NaN or negative values, which the frequency clamp
    would not always catch. The exponent is therefore clamped first, NaN-safe, to a range a
    little wider than the one the frequency clamp keeps, so every frequency inside 1..18000 Hz
    comes out exactly as without the clamp. */
namespace pitchmath
{
constexpr float minFrequency = 1.0f;
constexpr float maxFrequency = 18000.0f;

// 440 x 2^-10 = 0.43 Hz and 440 x 2^6 = 28160 Hz lie outside 1..18000 Hz.
constexpr float minExponent = -10.0f;
constexpr float maxExponent = 6.0f;

/** Clamps each lane to lo..hi; a NaN lane becomes lo. */
inline __m128 clampExponent (__m128 e, float lo, float hi) noexcept
{
    // maxps returns its second operand when either is NaN, so NaN lanes take lo here.
    return _mm_min_ps (_mm_max_ps (e, _mm_set1_ps (lo)), _mm_set1_ps (hi));
}

/** Scalar form of `clampExponent`. */
inline float clampExponent (float e, float lo, float hi) noexcept
{
    if (! (e >= lo))
        return lo; // also NaN
    return e > hi ? hi : e;
}

/** 440 x 2^((pitch - 69) / 12) Hz in each lane, before the frequency clamp: always finite and
    positive (at most 440 x 2^6 Hz), so the voice may add its FM offset before clamping. */
inline __m128 unclampedFrequencies (__m128 semitones) noexcept
{
    const __m128 exponent = _mm_div_ps (_mm_sub_ps (semitones, _mm_set1_ps (69.0f)), _mm_set1_ps (12.0f));
    return _mm_mul_ps (_mm_set1_ps (440.0f), vfastpow2 (clampExponent (exponent, minExponent, maxExponent)));
}

/** Each lane clamped to 1..18000 Hz; a NaN lane becomes 1 Hz. */
inline __m128 clampFrequencies (__m128 hz) noexcept
{
    return _mm_min_ps (_mm_max_ps (hz, _mm_set1_ps (minFrequency)), _mm_set1_ps (maxFrequency));
}

/** 440 x 2^((pitch - 69) / 12) Hz in each lane, clamped to 1..18000 Hz. */
inline __m128 frequenciesForPitches (__m128 semitones) noexcept
{
    return clampFrequencies (unclampedFrequencies (semitones));
}
} // namespace pitchmath
