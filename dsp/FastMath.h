#pragma once

// Single-precision approximations of the elementary functions for the per-sample code.
// They trade accuracy for a handful of multiplications; the bounds each one keeps are
// checked in the tests. Everything here is stateless and meant to be inlined.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace fastmath
{
/** Whether the CPU runs AVX, checked once. The program is built for SSE2; the few functions
    compiled for AVX run only where this holds. */
inline bool cpuHasAvx() noexcept
{
    static const bool supported = __builtin_cpu_supports ("avx");
    return supported;
}

inline uint32_t floatBits (float f) noexcept
{
    uint32_t i;
    std::memcpy (&i, &f, sizeof (i));
    return i;
}

inline float bitsToFloat (uint32_t i) noexcept
{
    float f;
    std::memcpy (&f, &i, sizeof (f));
    return f;
}

// Parabola through the sine's zeros and extremes on -pi..pi.
inline float sineParabola (float x) noexcept
{
    return 1.2732395f * x - 0.40528473f * x * std::fabs (x);
}

/** std::fmin without the library call (which the compiler keeps unless NaN is ruled out): the
    smaller of the two, the other one when one is NaN. */
inline float minOf (float a, float b) noexcept
{
    if (a != a)
        return b;
    if (b != b)
        return a;
    return b < a ? b : a;
}

inline float signOf (float x) noexcept { return x < 0.0f ? -1.0f : 1.0f; }

// Cut toward zero to an integer, as a float.
inline float truncToInt (float x) noexcept { return (float) (int) x; }

// 121.274055 less its integer part; exact, since the float's step at 121 is 2^-16.
constexpr float pow2ConstantFraction = 121.274055f - 121.0f;
} // namespace fastmath

/** sin x on -pi..pi, within 4e-5. */
inline float fastsin (float x) noexcept
{
    const float q = fastmath::sineParabola (x);
    const float s = fastmath::signOf (x);
    const float q2 = q * q;
    return 0.78444487f * q + q2 * (0.20363937f * s + q2 * (0.015124941f * s + q2 * (-0.0032225901f * s)));
}

/** sin x on -pi..pi, within 9e-4. */
inline float fastersin (float x) noexcept
{
    const float q = fastmath::sineParabola (x);
    return q * (0.77633023f + 0.2230851f * fastmath::signOf (x) * q);
}

/** cos x on -pi..pi. */
inline float fastcos (float x) noexcept
{
    return x <= 1.5707964f ? fastsin (x + 1.5707964f) : fastsin (x - 4.712389f);
}

namespace fastmath
{
// Folds any x into -pi..pi, mirrored, as the "full" members expect: (h + k) * 2pi - x.
inline float foldedArgument (float x) noexcept
{
    const float k = truncToInt (x * 0.15915494f);
    const float h = x < 0.0f ? -0.5f : 0.5f;
    return (h + k) * 6.2831855f - x;
}
} // namespace fastmath

/** sin x for any x. */
inline float fastsinfull (float x) noexcept { return fastsin (fastmath::foldedArgument (x)); }

/** Coarse sin x for any x. */
inline float fastersinfull (float x) noexcept { return fastersin (fastmath::foldedArgument (x)); }

/** Coarse cos x for any x. */
inline float fastercosfull (float x) noexcept { return fastersinfull (x + 1.5707964f); }

/** tan x for any x. */
inline float fasttanfull (float x) noexcept
{
    const float k = fastmath::truncToInt (x * 0.15915494f);
    const float h = x < 0.0f ? -0.5f : 0.5f;
    const float xr = x - (h + k) * 6.2831855f;
    return fastsin (xr) / fastcos (xr);
}

/** log2 x for x > 0, within 1.5e-4. */
inline float fastlog2 (float x) noexcept
{
    const uint32_t i = fastmath::floatBits (x);
    const float m = fastmath::bitsToFloat ((i & 0x007FFFFFu) | 0x3f000000u);
    // i * 2^-23, taken as exponent field plus mantissa fraction: converting the whole of i to
    // a float would round away its low bits and cost the bound above.
    const float exponent = (float) (i >> 23);
    const float fraction = (float) (i & 0x007FFFFFu) * 1.1920929e-7f;
    return (exponent - 124.22552f) + fraction - 1.4980303f * m - 1.72588f / (0.35208872f + m);
}

/** ln x for x > 0. */
inline float fastlog (float x) noexcept { return 0.6931472f * fastlog2 (x); }

/** 2^p, within 6e-5 relative. Clamped below at -126; callers clamp the top where it matters. */
inline float fastpow2 (float p) noexcept
{
    const float c = p < -126.0f ? -126.0f : p;
    const float w = fastmath::truncToInt (c);
    const float z = c - w + (p < 0.0f ? 1.0f : 0.0f);
    // c + 121.274055 is split into the integer w + 121 and the small rest, so that the small
    // terms add up at full precision and the sum is rounded once: summing from c + 121.27 on
    // rounds three times at the large sum's step and costs the bound above.
    const float small = (c - w) + fastmath::pow2ConstantFraction + 27.728024f / (4.8425255f - z) - 1.4901291f * z;
    const float bits = 8388608.0f * ((w + 121.0f) + small);
    return fastmath::bitsToFloat ((uint32_t) bits);
}

/** 2^p, within 4 percent. */
inline float fasterpow2 (float p) noexcept
{
    const float c = p < -126.0f ? -126.0f : p;
    return fastmath::bitsToFloat ((uint32_t) (8388608.0f * (c + 126.942696f)));
}

/** e^p. */
inline float fastexp (float p) noexcept { return fastpow2 (1.442695f * p); }

/** x^p for x > 0. */
inline float fastpow (float x, float p) noexcept { return fastpow2 (p * fastlog2 (x)); }

/** sinh p. */
inline float fastsinh (float p) noexcept { return 0.5f * (fastexp (p) - fastexp (-p)); }

//==============================================================================
// Four-lane forms: each lane computes what the scalar member computes.

/** Coarse sine of four values on -pi..pi. */
inline __m128 vfastersin (__m128 x) noexcept
{
    const __m128 signMask = _mm_set1_ps (-0.0f);
    const __m128 absX = _mm_andnot_ps (signMask, x);
    const __m128 q = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (1.2732395f), x),
                                 _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.40528473f), x), absX));
    // P' carries the sign of x (x == 0 counts as positive, as in the scalar form).
    const __m128 negative = _mm_cmplt_ps (x, _mm_setzero_ps());
    const __m128 p = _mm_or_ps (_mm_set1_ps (0.2230851f), _mm_and_ps (negative, signMask));
    return _mm_mul_ps (q, _mm_add_ps (_mm_set1_ps (0.77633023f), _mm_mul_ps (p, q)));
}

/** Coarse cosine of four values on -pi..pi. */
inline __m128 fastercos (__m128 x) noexcept
{
    const __m128 absX = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
    const __m128 c = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (0.63661975f), absX));
    const __m128 oneMinusC2 = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (c, c));
    return _mm_add_ps (c, _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.54641336f), c), oneMinusC2));
}

/** Scalar form of the coarse cosine on -pi..pi. */
inline float fastercos (float x) noexcept
{
    const float c = 1.0f - 0.63661975f * std::fabs (x);
    return c + 0.54641336f * c * (1.0f - c * c);
}

/** Coarse tangent of four values on -pi..pi. */
inline __m128 vfastertan (__m128 x) noexcept { return _mm_div_ps (vfastersin (x), fastercos (x)); }

/** 2^p in each of four lanes, as fastpow2. */
inline __m128 vfastpow2 (__m128 p) noexcept
{
    const __m128 c = _mm_max_ps (p, _mm_set1_ps (-126.0f));
    const __m128 w = _mm_cvtepi32_ps (_mm_cvttps_epi32 (c));
    const __m128 negative = _mm_cmplt_ps (p, _mm_setzero_ps());
    const __m128 z = _mm_add_ps (_mm_sub_ps (c, w), _mm_and_ps (negative, _mm_set1_ps (1.0f)));
    // Same order of operations as the scalar form, so that both give the same bits.
    __m128 small = _mm_add_ps (_mm_sub_ps (c, w), _mm_set1_ps (fastmath::pow2ConstantFraction));
    small = _mm_add_ps (small, _mm_div_ps (_mm_set1_ps (27.728024f), _mm_sub_ps (_mm_set1_ps (4.8425255f), z)));
    small = _mm_sub_ps (small, _mm_mul_ps (_mm_set1_ps (1.4901291f), z));
    const __m128 t = _mm_add_ps (_mm_add_ps (w, _mm_set1_ps (121.0f)), small);
    const __m128 scaled = _mm_mul_ps (_mm_set1_ps (8388608.0f), t);
    // The bit pattern stays below 2^31 for every exponent the callers allow, so a signed
    // conversion gives the same integer as the unsigned one of the scalar form.
    return _mm_castsi128_ps (_mm_cvttps_epi32 (scaled));
}

//==============================================================================
// Eight-lane forms, for the paths compiled for AVX (not FMA: fused products would round
// differently). Each lane computes what the four-lane form computes; they run only where the
// CPU has AVX.
#define VESK_FASTMATH_AVX __attribute__ ((target ("avx")))

VESK_FASTMATH_AVX inline __m256 vfastersin (__m256 x) noexcept
{
    const __m256 signMask = _mm256_set1_ps (-0.0f);
    const __m256 absX = _mm256_andnot_ps (signMask, x);
    const __m256 q = _mm256_sub_ps (_mm256_mul_ps (_mm256_set1_ps (1.2732395f), x),
                                    _mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (0.40528473f), x), absX));
    const __m256 negative = _mm256_cmp_ps (x, _mm256_setzero_ps(), _CMP_LT_OQ);
    const __m256 p = _mm256_or_ps (_mm256_set1_ps (0.2230851f), _mm256_and_ps (negative, signMask));
    return _mm256_mul_ps (q, _mm256_add_ps (_mm256_set1_ps (0.77633023f), _mm256_mul_ps (p, q)));
}

VESK_FASTMATH_AVX inline __m256 fastercos (__m256 x) noexcept
{
    const __m256 absX = _mm256_andnot_ps (_mm256_set1_ps (-0.0f), x);
    const __m256 c = _mm256_sub_ps (_mm256_set1_ps (1.0f), _mm256_mul_ps (_mm256_set1_ps (0.63661975f), absX));
    const __m256 oneMinusC2 = _mm256_sub_ps (_mm256_set1_ps (1.0f), _mm256_mul_ps (c, c));
    return _mm256_add_ps (c, _mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (0.54641336f), c), oneMinusC2));
}

VESK_FASTMATH_AVX inline __m256 vfastertan (__m256 x) noexcept { return _mm256_div_ps (vfastersin (x), fastercos (x)); }

VESK_FASTMATH_AVX inline __m256 vfastpow2 (__m256 p) noexcept
{
    const __m256 c = _mm256_max_ps (p, _mm256_set1_ps (-126.0f));
    const __m256 w = _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (c));
    const __m256 negative = _mm256_cmp_ps (p, _mm256_setzero_ps(), _CMP_LT_OQ);
    const __m256 z = _mm256_add_ps (_mm256_sub_ps (c, w), _mm256_and_ps (negative, _mm256_set1_ps (1.0f)));
    __m256 small = _mm256_add_ps (_mm256_sub_ps (c, w), _mm256_set1_ps (fastmath::pow2ConstantFraction));
    small = _mm256_add_ps (small, _mm256_div_ps (_mm256_set1_ps (27.728024f), _mm256_sub_ps (_mm256_set1_ps (4.8425255f), z)));
    small = _mm256_sub_ps (small, _mm256_mul_ps (_mm256_set1_ps (1.4901291f), z));
    const __m256 t = _mm256_add_ps (_mm256_add_ps (w, _mm256_set1_ps (121.0f)), small);
    return _mm256_castsi256_ps (_mm256_cvttps_epi32 (_mm256_mul_ps (_mm256_set1_ps (8388608.0f), t)));
}

#undef VESK_FASTMATH_AVX

/** The smallest m >= n without a divisor in 2..sqrt(m). 0, 1 and negative n come back unchanged. */
inline int nextPrime (int n) noexcept
{
    for (;;)
    {
        const int m = n == 0 ? 1 : n;
        const float r = std::sqrt ((float) m);
        bool composite = false;
        for (int d = 2; (float) d <= r; ++d)
        {
            if (m % d == 0)
            {
                composite = true;
                break;
            }
        }
        if (! composite)
            return n;
        ++n;
    }
}
