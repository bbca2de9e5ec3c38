#include "HalfBandResampler.h"

#include "HalfBandDesigner.h"

namespace
{
// Silence for NaN and +-Inf (x - x is 0 only for finite x), then the magnitude limit.
inline __m128 sanitise (__m128 x) noexcept
{
    const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (x, x), _mm_setzero_ps());
    x = _mm_and_ps (finite, x);
    x = _mm_max_ps (x, _mm_set1_ps (-HalfBandResampler::inputLimit));
    return _mm_min_ps (x, _mm_set1_ps (HalfBandResampler::inputLimit));
}

inline __m128 allpass (__m128 x, __m128 previousInput, __m128 previousOutput, __m128 a) noexcept
{
    return _mm_add_ps (_mm_mul_ps (_mm_sub_ps (x, previousOutput), a), previousInput);
}

// (l, r, l, r): the same sample for both paths.
inline __m128 bothPaths (float left, float right) noexcept { return _mm_setr_ps (left, right, left, right); }

// 0.5 x (path 0 + path 1), as (left, right) in lanes 0 and 1.
inline __m128 halfSumOfPaths (__m128 y) noexcept
{
    const __m128 swapped = _mm_movehl_ps (y, y);   // lanes 2, 3 into 0, 1
    return _mm_mul_ps (_mm_add_ps (y, swapped), _mm_set1_ps (0.5f));
}
} // namespace

HalfBandResampler::HalfBandResampler (float transition) noexcept
{
    double a[countA];
    double b[countB];
    HalfBandDesigner::computeCoefficients (a, countA, transition);
    HalfBandDesigner::computeCoefficients (b, countB, transition);

    for (int i = 0; i < countA; ++i)
        coefsA[i] = (float) a[i];
    for (int i = 0; i < countB; ++i)
        coefsB[i] = (float) b[i];

    laneCoefA1 = _mm_setr_ps (coefsA[0], coefsA[0], coefsA[1], coefsA[1]);
    laneCoefA2 = _mm_setr_ps (coefsA[2], coefsA[2], coefsA[3], coefsA[3]);
    laneCoefB = _mm_setr_ps (coefsB[0], coefsB[0], coefsB[1], coefsB[1]);

    clear();
}

void HalfBandResampler::clear() noexcept
{
    const __m128 zero = _mm_setzero_ps();
    upFirst = { zero, zero, zero };
    upSecond = { zero, zero };
    downFirst = { zero, zero, zero };
    downSecond = { zero, zero };
}

__m128 HalfBandResampler::process (TwoSectionState& s, __m128 x, __m128 a1, __m128 a2) noexcept
{
    const __m128 y1 = allpass (x, s.input, s.section1, a1);
    const __m128 y2 = allpass (y1, s.section1, s.section2, a2);
    s.input = x;
    s.section1 = y1;
    s.section2 = y2;
    return y2;
}

__m128 HalfBandResampler::process (OneSectionState& s, __m128 x, __m128 a1) noexcept
{
    const __m128 y1 = allpass (x, s.input, s.section1, a1);
    s.input = x;
    s.section1 = y1;
    return y1;
}

void HalfBandResampler::upsample (float left, float right, float outLeft[4], float outRight[4]) noexcept
{
    // 1x -> 2x: both paths hear the input; path 0 gives the first new sample, path 1 the second.
    const __m128 twice = process (upFirst, sanitise (bothPaths (left, right)), laneCoefA1, laneCoefA2);

    alignas (16) float mid[4];
    _mm_store_ps (mid, twice);

    // 2x -> 4x on each of the two intermediate samples in turn.
    for (int half = 0; half < 2; ++half)
    {
        const float l = mid[2 * half];
        const float r = mid[2 * half + 1];
        alignas (16) float y[4];
        _mm_store_ps (y, process (upSecond, bothPaths (l, r), laneCoefB));
        outLeft[2 * half] = y[0];
        outRight[2 * half] = y[1];
        outLeft[2 * half + 1] = y[2];
        outRight[2 * half + 1] = y[3];
    }
}

void HalfBandResampler::downsample (const float inLeft[4], const float inRight[4], float& outLeft, float& outRight) noexcept
{
    // 4x -> 2x on samples 1-2 and 3-4: path 0 takes the later sample of a pair, path 1 the earlier.
    alignas (16) float mid[4];
    for (int half = 0; half < 2; ++half)
    {
        const __m128 pair = _mm_setr_ps (inLeft[2 * half + 1], inRight[2 * half + 1], inLeft[2 * half], inRight[2 * half]);
        const __m128 y = process (downFirst, sanitise (pair), laneCoefA1, laneCoefA2);
        alignas (16) float h[4];
        _mm_store_ps (h, halfSumOfPaths (y));
        mid[2 * half] = h[0];
        mid[2 * half + 1] = h[1];
    }

    // 2x -> 1x on the two intermediate samples.
    const __m128 pair = _mm_setr_ps (mid[2], mid[3], mid[0], mid[1]);
    alignas (16) float h[4];
    _mm_store_ps (h, halfSumOfPaths (process (downSecond, pair, laneCoefB)));
    outLeft = h[0];
    outRight = h[1];
}
