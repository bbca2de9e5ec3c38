#pragma once

#include "FastMath.h"

#include <xmmintrin.h>

/** Both four-pole filters of a voice, in stereo, as four lanes of one vector:
    lane 0 = filter A left, lane 1 = filter A right, lane 2 = filter B left, lane 3 = filter B right.

    Each lane is a zero-delay-feedback ladder of four one-pole low-passes with resonance
    feedback from the fourth stage, an input gain that grows with the resonance, and a soft
    saturation of the ladder input whose amount is estimated from the input and the last
    fourth-stage state. The nine modes mix the ladder input and the four stage outputs.

    The filter runs at four times the sample rate; the voice feeds it through
    `HalfBandResampler`. Tunings and resonances come from `computeTunings`, which keeps them
    finite and inside the range the ladder is made for whatever the modulation asks. */
class alignas (16) MultiModeFilter
{
public:
    enum Mode : int
    {
        lowPass4 = 0,
        lowPass3 = 1,
        lowPass2 = 2,
        lowPass1 = 3,
        highPass2 = 4,
        highPass3 = 5,
        bandPass4 = 6,
        notch2 = 7,
        allPass = 8,
        numModes = 9
    };

    /** The highest normalised cutoff n (cutoff / (4 x sample rate)); G = tan(pi n / 8) stays
        well below the pole of the tangent. */
    static constexpr float maxNormalisedCutoff = 3.0f;

    /** The highest resonance the voice gives (n = 0, resonance amount 1). */
    static constexpr float maxResonance = 5.5f;

    /** A little above the tuning of the highest cutoff, vfastertan (3 pi / 8) = 2.44.
        `process4` holds G to 0..this so that a broken tuning cannot break the ladder. */
    static constexpr float maxTuning = 2.5f;

    /** Exponent ceiling for the cutoff's power of two: 440 x 2^20 Hz puts the normalised cutoff
        above `maxNormalisedCutoff` at every sample rate up to 150 MHz, so the clamp only makes
        the cutoff ceiling saturate, while the power of two stays far below the exponents
        where it leaves its range (about 2^127 and up gives Inf, NaN or negative values). */
    static constexpr float maxCutoffExponent = 20.0f;

    /** Tunings (G) and resonances (k) of both filters for one sample. */
    struct Tunings
    {
        float gA, gB, kA, kB;
    };

    MultiModeFilter() noexcept;

    /** Nothing when `mode` is the current mode; else filter A takes the mode's mix. A mode
        outside 0..8 mutes the filter. The state is kept. */
    void setModeA (int mode) noexcept;
    void setModeB (int mode) noexcept;

    int getModeA() const noexcept { return modeA; }
    int getModeB() const noexcept { return modeB; }

    /** One step of all four lanes at the oversampled rate. Lanes 0 and 1 take tuning gA and
        resonance kA, lanes 2 and 3 gB and kB. Each argument's input is replaced by that lane's
        output.

        G is held to 0..`maxTuning` and k to 0..`maxResonance` (NaN counts as 0). A lane whose
        state leaves the finite numbers (a NaN or Inf input, an input too large for the
        saturation's square) starts again from silence: its state is cleared and it outputs 0
        for that step, instead of staying NaN until the voice is reset. */
    void process4 (float& aLeft, float& aRight, float& bLeft, float& bRight,
                   float gA, float gB, float kA, float kB) noexcept;

    /** Clears the stage states and previous inputs of all lanes (the note-start filter reset). */
    void clear() noexcept;

    /** Last output of a lane 0..3. */
    float getOutput (int lane) const noexcept { return output[lane]; }

    /** The voice's tuning computation for both filters.

        `cutoffA`, `cutoffB`: modulated cutoffs in semitones (MIDI note numbers, 69 = 440 Hz);
        `resonanceA`, `resonanceB`: modulated resonance amounts (1 = full);
        `noiseValue`: the voice's noise sample in -1..1, which drifts the cutoff by +-0.2 %.

        n = clamp (440 x 2^((c - 69) / 12) x 0.25 x (1 + 0.002 x noise) / sampleRate, 0, 3),
        G = vfastertan (pi n / 8), k = max (0, (1 - 0.18 n) x 5.5 x min (1, resonance)).
        The exponent is held to -126..`maxCutoffExponent` first: a cutoff far above the ceiling
        gives the ceiling. Non-finite inputs give finite results (NaN cutoff: the lowest
        cutoff; NaN resonance: none). */
    static Tunings computeTunings (float cutoffA, float cutoffB, float resonanceA, float resonanceB,
                                   float noiseValue, float inverseSampleRate) noexcept
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps (1.0f);

        // max first: NaN picks the lower limit (SSE max/min return the second operand on NaN).
        __m128 exponent = _mm_div_ps (_mm_sub_ps (_mm_setr_ps (cutoffA, cutoffB, 0.0f, 0.0f), _mm_set1_ps (69.0f)),
                                      _mm_set1_ps (12.0f));
        exponent = _mm_max_ps (exponent, _mm_set1_ps (-126.0f));
        exponent = _mm_min_ps (exponent, _mm_set1_ps (maxCutoffExponent));

        __m128 n = _mm_mul_ps (_mm_set1_ps (440.0f), vfastpow2 (exponent));
        n = _mm_mul_ps (n, _mm_set1_ps (0.25f));
        n = _mm_mul_ps (n, _mm_set1_ps (1.0f + 0.002f * noiseValue));
        n = _mm_mul_ps (n, _mm_set1_ps (inverseSampleRate));
        n = _mm_max_ps (n, zero);
        n = _mm_min_ps (n, _mm_set1_ps (maxNormalisedCutoff));

        const __m128 g = vfastertan (_mm_mul_ps (n, _mm_set1_ps (3.14159265f / 8.0f)));

        const __m128 amount = _mm_min_ps (one, _mm_setr_ps (resonanceA, resonanceB, 0.0f, 0.0f));
        __m128 k = _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (one, _mm_mul_ps (_mm_set1_ps (0.18f), n)), _mm_set1_ps (maxResonance)),
                               amount);
        k = _mm_max_ps (k, zero);

        alignas (16) float gs[4];
        alignas (16) float ks[4];
        _mm_store_ps (gs, g);
        _mm_store_ps (ks, k);
        return { gs[0], gs[1], ks[0], ks[1] };
    }

private:
    void setMode (int& current, int mode, int lane0) noexcept;

    alignas (16) float output[4];
    alignas (16) float stage1[4];
    alignas (16) float stage2[4];
    alignas (16) float stage3[4];
    alignas (16) float stage4[4];
    alignas (16) float previousInput[4];

    // Mode mix per lane (filter A's value in lanes 0-1, filter B's in lanes 2-3), so a step
    // uses them as vectors directly.
    alignas (16) float mixInput[4];
    alignas (16) float mixStage1[4];
    alignas (16) float mixStage2[4];
    alignas (16) float mixStage3[4];
    alignas (16) float mixStage4[4];

    int modeA = -1;
    int modeB = -1;
};
