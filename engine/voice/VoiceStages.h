#pragma once

// What more than one of the files that implement `Voice` (one file per stage) use per sample.
// There is no link-time optimisation, so these must be inline here to stay inline in the loops
// that call them. Only for those files.

#include <xmmintrin.h>
#include "Voice.h"

namespace voicestages
{
/** x when above 0, else 0 (also for NaN). */
inline float nonNegative (float x) noexcept { return x > 0.0f ? x : 0.0f; }

/** x within lo..hi; NaN gives lo. */
inline float clampTo (float x, float lo, float hi) noexcept
{
    if (! (x >= lo))
        return lo;
    return x > hi ? hi : x;
}

/** Left and right factors of the pan law: the centre gives 0.75 on both sides. */
inline float panLeft (float q) noexcept { return 1.0f - q * q; }
inline float panRight (float q) noexcept { return 1.0f - (1.0f - q) * (1.0f - q); }

/** The pan law in four lanes, with the scalar form's arithmetic. */
inline __m128 panLeft (__m128 q) noexcept { return _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (q, q)); }
inline __m128 panRight (__m128 q) noexcept
{
    const __m128 r = _mm_sub_ps (_mm_set1_ps (1.0f), q);
    return _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (r, r));
}
} // namespace voicestages

inline void Voice::followOscillatorSettings (const OscillatorSettings& s) noexcept
{
    oscillator1.setVoiceCount (s.count1, s.phase1);
    oscillator2.setVoiceCount (s.count2, s.phase2);

    if (s.wave1 != oscillator1.waveform)
    {
        oscillator1.reset();
        oscillator1.waveform = s.wave1;
    }
    if (s.wave2 != oscillator2.waveform)
    {
        oscillator2.reset();
        oscillator2.waveform = s.wave2;
    }
    if (s.subWave != subWaveform)
    {
        subOscillator.reset();
        subWaveform = s.subWave;
    }
}
