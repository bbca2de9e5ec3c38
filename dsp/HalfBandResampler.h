#pragma once

#include <xmmintrin.h>
#include "QuadLanes.h"

namespace halfband
{
// Silence for NaN and +-Inf (x - x is 0 only for finite x), then the magnitude limit.
inline __m128 sanitise (__m128 x) noexcept
{
    const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (x, x), _mm_setzero_ps());
    x = _mm_and_ps (finite, x);
    x = _mm_max_ps (x, _mm_set1_ps (-1.0e9f));
    return _mm_min_ps (x, _mm_set1_ps (1.0e9f));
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
VESK_AVX512_BEGIN
// The same steps for four resamplers at once, one to each 128-bit lane of an AVX-512 vector.
VESK_AVX512 inline __m512 sanitise (__m512 x) noexcept
{
    const __mmask16 finite = _mm512_cmp_ps_mask (_mm512_sub_ps (x, x), _mm512_setzero_ps(), _CMP_EQ_OQ);
    x = _mm512_maskz_mov_ps (finite, x);
    x = _mm512_max_ps (x, _mm512_set1_ps (-1.0e9f));
    return _mm512_min_ps (x, _mm512_set1_ps (1.0e9f));
}

VESK_AVX512 inline __m512 allpass (__m512 x, __m512 previousInput, __m512 previousOutput, __m512 a) noexcept
{
    return _mm512_add_ps (_mm512_mul_ps (_mm512_sub_ps (x, previousOutput), a), previousInput);
}

VESK_AVX512 inline __m512 halfSumOfPaths (__m512 y) noexcept
{
    const __m512 swapped = _mm512_shuffle_ps (y, y, _MM_SHUFFLE (3, 2, 3, 2));
    return _mm512_mul_ps (_mm512_add_ps (y, swapped), _mm512_set1_ps (0.5f));
}
VESK_AVX512_END
} // namespace halfband

/** Up- and down-sampling by 4 for the voice's filters, as two cascaded 2x polyphase IIR
    half-band stages each way.

    Each 2x stage is the sum of two allpass paths (chains of first-order sections
    y[n] = (x[n] - y[n-1]) * a + x[n-1]); path 0 takes the even-numbered coefficients of its set,
    path 1 the odd-numbered ones. The outer stage (next to the base rate) uses set B with one
    section per path, the inner one (next to the 4x rate) set A with two sections per path.

    Both channels and both paths run in one four-lane vector:
    lane 0 = path 0 left, lane 1 = path 0 right, lane 2 = path 1 left, lane 3 = path 1 right.

    An up-sampler and a down-sampler live in one object with separate states; a voice uses
    whichever it needs. Non-finite inputs are taken as silence and inputs are limited to
    +-`inputLimit`, so a single bad sample cannot leave a recursive state at Inf or NaN. */
class alignas (16) HalfBandResampler
{
public:
    static constexpr int countA = 4;
    static constexpr int countB = 2;

    /** Far above any signal level; keeps every allpass state finite. */
    static constexpr float inputLimit = 1.0e9f;

    /** Designs both coefficient sets for `transition` (a fraction of each stage's higher rate)
        and clears all states. */
    explicit HalfBandResampler (float transition = 0.1f) noexcept;

    /** One input sample per channel to four output samples per channel, oldest first. */
    void upsample (float left, float right, float outLeft[4], float outRight[4]) noexcept;

    /** `upsample` with the outputs left in two vectors, as the filters take them:
        first = (left 0, right 0, left 1, right 1), second = (left 2, right 2, left 3, right 3). */
    inline __attribute__ ((always_inline)) void upsamplePairs (float left, float right, __m128& first,
                                                               __m128& second) noexcept;

    /** Four input samples per channel, oldest first, to one output sample per channel. */
    void downsample (const float inLeft[4], const float inRight[4], float& outLeft, float& outRight) noexcept;

    /** `downsample` with the inputs in vectors: lanes 0 and 1 of inputs[i] hold left and right of
        sample i (the other lanes are ignored). Returns (left, right, -, -). */
    inline __attribute__ ((always_inline)) __m128 downsamplePairs (const __m128 inputs[4]) noexcept;

    /** `upsamplePairs` of count x 4 resamplers, four to a vector, each in its 128-bit lane:
        lanes 0 and 1 of each hold that resampler's left and right input (the other two are
        ignored). The vectors' chains run side by side. Only where the CPU has AVX-512F. */
    template <int count>
    VESK_AVX512 static inline void upsampleQuads (HalfBandResampler* const* r, const __m512* leftRight, __m512* first,
                                                  __m512* second) noexcept;

    /** `downsamplePairs` of count x 4 resamplers, four to a vector, each in its 128-bit lane:
        inputs[q][i] holds step i of vector q. Only where the CPU has AVX-512F. */
    template <int count>
    VESK_AVX512 static inline void downsampleQuads (HalfBandResampler* const* r, const __m512 (*inputs)[4],
                                                    __m512* outputs) noexcept;

    /** Clears the states of both chains. */
    void clear() noexcept;

    /** The designed coefficients, as stored (single precision). */
    float getCoefficientA (int index) const noexcept { return coefsA[index]; }
    float getCoefficientB (int index) const noexcept { return coefsB[index]; }

private:
    // One 2x stage with two first-order sections per path: previous input, previous outputs.
    struct alignas (16) TwoSectionState
    {
        __m128 input, section1, section2;
    };

    // One 2x stage with one first-order section per path.
    struct alignas (16) OneSectionState
    {
        __m128 input, section1;
    };

    static __m128 process (TwoSectionState& s, __m128 x, __m128 a1, __m128 a2) noexcept;
    static __m128 process (OneSectionState& s, __m128 x, __m128 a1) noexcept;

    // Coefficients spread over the lanes: paths 0, 0, 1, 1.
    __m128 laneCoefA1, laneCoefA2, laneCoefB;

    TwoSectionState upFirst;     // set A, 1x -> 2x
    OneSectionState upSecond;    // set B, 2x -> 4x
    TwoSectionState downFirst;   // set A, 4x -> 2x
    OneSectionState downSecond;  // set B, 2x -> 1x

    float coefsA[countA];
    float coefsB[countB];
};

inline __m128 HalfBandResampler::process (TwoSectionState& s, __m128 x, __m128 a1, __m128 a2) noexcept
{
    const __m128 y1 = halfband::allpass (x, s.input, s.section1, a1);
    const __m128 y2 = halfband::allpass (y1, s.section1, s.section2, a2);
    s.input = x;
    s.section1 = y1;
    s.section2 = y2;
    return y2;
}

inline __m128 HalfBandResampler::process (OneSectionState& s, __m128 x, __m128 a1) noexcept
{
    const __m128 y1 = halfband::allpass (x, s.input, s.section1, a1);
    s.input = x;
    s.section1 = y1;
    return y1;
}

inline void HalfBandResampler::upsamplePairs (float left, float right, __m128& first, __m128& second) noexcept
{
    // 1x -> 2x: both paths hear the input; path 0 gives the first new sample, path 1 the second.
    const __m128 twice = process (upFirst, halfband::sanitise (halfband::bothPaths (left, right)), laneCoefA1, laneCoefA2);

    // 2x -> 4x on each of the two intermediate samples in turn, each heard by both paths.
    first = process (upSecond, _mm_movelh_ps (twice, twice), laneCoefB);
    second = process (upSecond, _mm_movehl_ps (twice, twice), laneCoefB);
}

inline void HalfBandResampler::upsample (float left, float right, float outLeft[4], float outRight[4]) noexcept
{
    __m128 pairs[2];
    upsamplePairs (left, right, pairs[0], pairs[1]);
    for (int half = 0; half < 2; ++half)
    {
        alignas (16) float y[4];
        _mm_store_ps (y, pairs[half]);
        outLeft[2 * half] = y[0];
        outRight[2 * half] = y[1];
        outLeft[2 * half + 1] = y[2];
        outRight[2 * half + 1] = y[3];
    }
}

inline __m128 HalfBandResampler::downsamplePairs (const __m128 inputs[4]) noexcept
{
    // 4x -> 2x on samples 1-2 and 3-4: path 0 takes the later sample of a pair, path 1 the earlier.
    __m128 halves[2];
    for (int half = 0; half < 2; ++half)
    {
        const __m128 pair = _mm_movelh_ps (inputs[2 * half + 1], inputs[2 * half]);
        halves[half] = halfband::halfSumOfPaths (process (downFirst, halfband::sanitise (pair), laneCoefA1, laneCoefA2));
    }

    // 2x -> 1x on the two intermediate samples.
    return halfband::halfSumOfPaths (process (downSecond, _mm_movelh_ps (halves[1], halves[0]), laneCoefB));
}

inline void HalfBandResampler::downsample (const float inLeft[4], const float inRight[4], float& outLeft, float& outRight) noexcept
{
    __m128 inputs[4];
    for (int i = 0; i < 4; ++i)
        inputs[i] = _mm_setr_ps (inLeft[i], inRight[i], 0.0f, 0.0f);
    alignas (16) float h[4];
    _mm_store_ps (h, downsamplePairs (inputs));
    outLeft = h[0];
    outRight = h[1];
}

VESK_AVX512_BEGIN
template <int count>
VESK_AVX512 inline void HalfBandResampler::upsampleQuads (HalfBandResampler* const* r, const __m512* leftRight,
                                                          __m512* first, __m512* second) noexcept
{
    using namespace quadlanes;
    for (int q = 0; q < count; ++q)
    {
        HalfBandResampler* const* rq = r + 4 * q;
        const __m512 a1 = load (rq, &HalfBandResampler::laneCoefA1), a2 = load (rq, &HalfBandResampler::laneCoefA2);

        // 1x -> 2x, both paths hearing the input (left, right, left, right).
        const __m512 x = halfband::sanitise (_mm512_shuffle_ps (leftRight[q], leftRight[q], _MM_SHUFFLE (1, 0, 1, 0)));
        const __m512 in1 = load (rq, &HalfBandResampler::upFirst, &TwoSectionState::input);
        const __m512 s1 = load (rq, &HalfBandResampler::upFirst, &TwoSectionState::section1);
        const __m512 s2 = load (rq, &HalfBandResampler::upFirst, &TwoSectionState::section2);
        const __m512 y1 = halfband::allpass (x, in1, s1, a1);
        first[q] = halfband::allpass (y1, s1, s2, a2);   // both intermediate samples, for now
        store (rq, &HalfBandResampler::upFirst, &TwoSectionState::input, x);
        store (rq, &HalfBandResampler::upFirst, &TwoSectionState::section1, y1);
        store (rq, &HalfBandResampler::upFirst, &TwoSectionState::section2, first[q]);
    }
    for (int q = 0; q < count; ++q)
    {
        HalfBandResampler* const* rq = r + 4 * q;
        const __m512 b = load (rq, &HalfBandResampler::laneCoefB);

        // 2x -> 4x on each intermediate sample in turn.
        const __m512 twice = first[q];
        const __m512 early = _mm512_shuffle_ps (twice, twice, _MM_SHUFFLE (1, 0, 1, 0));
        const __m512 late = _mm512_shuffle_ps (twice, twice, _MM_SHUFFLE (3, 2, 3, 2));
        const __m512 in2 = load (rq, &HalfBandResampler::upSecond, &OneSectionState::input);
        const __m512 t1 = load (rq, &HalfBandResampler::upSecond, &OneSectionState::section1);
        first[q] = halfband::allpass (early, in2, t1, b);
        second[q] = halfband::allpass (late, early, first[q], b);
        store (rq, &HalfBandResampler::upSecond, &OneSectionState::input, late);
        store (rq, &HalfBandResampler::upSecond, &OneSectionState::section1, second[q]);
    }
}

template <int count>
VESK_AVX512 inline void HalfBandResampler::downsampleQuads (HalfBandResampler* const* r, const __m512 (*inputs)[4],
                                                            __m512* outputs) noexcept
{
    using namespace quadlanes;
    // 4x -> 2x on samples 1-2 and 3-4: path 0 takes the later sample of a pair, path 1 the earlier.
    __m512 in1[count], s1[count], s2[count], halves[count][2];
    for (int q = 0; q < count; ++q)
    {
        HalfBandResampler* const* rq = r + 4 * q;
        in1[q] = load (rq, &HalfBandResampler::downFirst, &TwoSectionState::input);
        s1[q] = load (rq, &HalfBandResampler::downFirst, &TwoSectionState::section1);
        s2[q] = load (rq, &HalfBandResampler::downFirst, &TwoSectionState::section2);
    }
    for (int half = 0; half < 2; ++half)
        for (int q = 0; q < count; ++q)
        {
            HalfBandResampler* const* rq = r + 4 * q;
            const __m512 a1 = load (rq, &HalfBandResampler::laneCoefA1), a2 = load (rq, &HalfBandResampler::laneCoefA2);
            const __m512 x = halfband::sanitise (
                _mm512_shuffle_ps (inputs[q][2 * half + 1], inputs[q][2 * half], _MM_SHUFFLE (1, 0, 1, 0)));
            const __m512 y1 = halfband::allpass (x, in1[q], s1[q], a1);
            const __m512 y2 = halfband::allpass (y1, s1[q], s2[q], a2);
            in1[q] = x;
            s1[q] = y1;
            s2[q] = y2;
            halves[q][half] = halfband::halfSumOfPaths (y2);
        }
    for (int q = 0; q < count; ++q)
    {
        HalfBandResampler* const* rq = r + 4 * q;
        store (rq, &HalfBandResampler::downFirst, &TwoSectionState::input, in1[q]);
        store (rq, &HalfBandResampler::downFirst, &TwoSectionState::section1, s1[q]);
        store (rq, &HalfBandResampler::downFirst, &TwoSectionState::section2, s2[q]);

        // 2x -> 1x on the two intermediate samples.
        const __m512 b = load (rq, &HalfBandResampler::laneCoefB);
        const __m512 x = _mm512_shuffle_ps (halves[q][1], halves[q][0], _MM_SHUFFLE (1, 0, 1, 0));
        const __m512 y = halfband::allpass (x, load (rq, &HalfBandResampler::downSecond, &OneSectionState::input),
                                            load (rq, &HalfBandResampler::downSecond, &OneSectionState::section1), b);
        store (rq, &HalfBandResampler::downSecond, &OneSectionState::input, x);
        store (rq, &HalfBandResampler::downSecond, &OneSectionState::section1, y);
        outputs[q] = halfband::halfSumOfPaths (y);
    }
}
VESK_AVX512_END
