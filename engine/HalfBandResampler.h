#pragma once

#include <xmmintrin.h>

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

    /** Four input samples per channel, oldest first, to one output sample per channel. */
    void downsample (const float inLeft[4], const float inRight[4], float& outLeft, float& outRight) noexcept;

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
