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
                   float gA, float gB, float kA, float kB) noexcept
    {
        alignas (16) float io[4] = { aLeft, aRight, bLeft, bRight };
        Coefficients c;
        c.set (gA, gB, kA, kB);
        State s;
        s.load (*this);
        s.step (*this, c, io);
        s.save (*this);
        aLeft = io[0];
        aRight = io[1];
        bLeft = io[2];
        bRight = io[3];
    }

    /** The four steps of one output sample for one filter: lanes[step] holds the four lanes'
        inputs (filter A left, right, filter B left, right) and receives their outputs. */
    struct alignas (16) Steps
    {
        float lanes[4][4];
        float gA, gB, kA, kB;
    };

    /** Whether groups of four voices run their filters and resamplers in AVX-512 vectors where
        the CPU has it (the default) or in the AVX or four-lane forms. All forms give the same
        bits; tests run each. */
    static void useAvx512 (bool wanted) noexcept;
    /** Whether the CPU runs AVX-512F (checked once) and `useAvx512` allows it. */
    static bool hasAvx512() noexcept;

    /** `process4` four times for each of count filters, with the same tunings in all four steps
        of a filter. The filters are independent: their steps run interleaved, so that the CPU
        overlaps their dependency chains. Gives exactly what four `process4` calls give. */

    static void processSteps (MultiModeFilter* const* filters, Steps* const* steps, int count) noexcept
    {
        int i = 0;
        if (count >= 4 && hasAvx512())
            i = processQuadsAvx512 (filters, steps, count);
        if (count - i >= 2 && hasAvx())
            i += processPairsAvx (filters + i, steps + i, count - i);
        for (; i + 3 <= count; i += 3)
            runInterleaved<3> (filters + i, steps + i);
        if (count - i == 2)
            runInterleaved<2> (filters + i, steps + i);
        else if (count - i == 1)
            runInterleaved<1> (filters + i, steps + i);
    }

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
        __m128 g, k;
        computeTuningLanes (_mm_setr_ps (cutoffA, cutoffB, 0.0f, 0.0f), _mm_setr_ps (resonanceA, resonanceB, 0.0f, 0.0f),
                            _mm_set1_ps (1.0f + 0.002f * noiseValue), _mm_set1_ps (inverseSampleRate), g, k);
        alignas (16) float gs[4];
        alignas (16) float ks[4];
        _mm_store_ps (gs, g);
        _mm_store_ps (ks, k);
        return { gs[0], gs[1], ks[0], ks[1] };
    }

    /** What `computeTunings` takes for one voice. */
    struct TuningInputs
    {
        float cutoffA, cutoffB, resonanceA, resonanceB, noiseValue, inverseSampleRate;
    };

    /** `computeTunings` of two voices at once, in the lanes that one voice leaves empty; each
        result has the same bits as that voice's own call. */
    static void computeTuningsPair (const TuningInputs& a, const TuningInputs& b, Tunings& outA, Tunings& outB) noexcept
    {
        const float driftA = 1.0f + 0.002f * a.noiseValue;
        const float driftB = 1.0f + 0.002f * b.noiseValue;
        __m128 g, k;
        computeTuningLanes (_mm_setr_ps (a.cutoffA, a.cutoffB, b.cutoffA, b.cutoffB),
                            _mm_setr_ps (a.resonanceA, a.resonanceB, b.resonanceA, b.resonanceB),
                            _mm_setr_ps (driftA, driftA, driftB, driftB),
                            _mm_setr_ps (a.inverseSampleRate, a.inverseSampleRate, b.inverseSampleRate, b.inverseSampleRate),
                            g, k);
        alignas (16) float gs[4];
        alignas (16) float ks[4];
        _mm_store_ps (gs, g);
        _mm_store_ps (ks, k);
        outA = { gs[0], gs[1], ks[0], ks[1] };
        outB = { gs[2], gs[3], ks[2], ks[3] };
    }

    /** `computeTunings` of 4 x quads voices, four to the eight lanes of an AVX vector and up to
        three vectors side by side; each result has the same bits as that voice's own call. Only
        where `hasAvx`. */
    static void computeTuningsQuads (const TuningInputs* in, Tunings* out, int quads) noexcept;

    /** Whether the CPU runs AVX (checked once); the instruction set the program is built for is
        SSE2. */
    static bool hasAvx() noexcept;

    /** The arithmetic of `computeTunings`, lane by lane: cutoffs in semitones, resonance
        amounts, cutoff drift factors (1 + 0.002 x noise) and inverse sample rates. */
    static void computeTuningLanes (__m128 cutoffs, __m128 resonances, __m128 drift, __m128 inverseRate,
                                    __m128& g, __m128& k) noexcept
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps (1.0f);

        // max first: NaN picks the lower limit (SSE max/min return the second operand on NaN).
        __m128 exponent = _mm_div_ps (_mm_sub_ps (cutoffs, _mm_set1_ps (69.0f)), _mm_set1_ps (12.0f));
        exponent = _mm_max_ps (exponent, _mm_set1_ps (-126.0f));
        exponent = _mm_min_ps (exponent, _mm_set1_ps (maxCutoffExponent));

        __m128 n = _mm_mul_ps (_mm_set1_ps (440.0f), vfastpow2 (exponent));
        n = _mm_mul_ps (n, _mm_set1_ps (0.25f));
        n = _mm_mul_ps (n, drift);
        n = _mm_mul_ps (n, inverseRate);
        n = _mm_max_ps (n, zero);
        n = _mm_min_ps (n, _mm_set1_ps (maxNormalisedCutoff));

        g = vfastertan (_mm_mul_ps (n, _mm_set1_ps (3.14159265f / 8.0f)));

        const __m128 amount = _mm_min_ps (one, resonances);
        k = _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (one, _mm_mul_ps (_mm_set1_ps (0.18f), n)), _mm_set1_ps (maxResonance)),
                        amount);
        k = _mm_max_ps (k, zero);
    }

private:
    void setMode (int& current, int mode, int lane0) noexcept;

    /** The steps of the filters two at a time in the eight lanes of an AVX vector, with the same
        arithmetic lane by lane as the four-lane form. Returns how many filters it ran (an even
        number); the caller runs the rest. Only when `hasAvx`. */
    static int processPairsAvx (MultiModeFilter* const* filters, Steps* const* steps, int count) noexcept;

    /** As `processPairsAvx`, four filters at a time in the sixteen lanes of an AVX-512 vector.
        Returns how many it ran (a multiple of four). Only when `hasAvx512`. */
    static int processQuadsAvx512 (MultiModeFilter* const* filters, Steps* const* steps, int count) noexcept;

    /** What a step needs of the tunings; the same for all four steps of a sample. */
    struct Coefficients
    {
        __m128 g, k, t, at, a2t, a3t, a4, inputGain, denominator, twoG;

        inline __attribute__ ((always_inline)) void set (float gA, float gB, float kA, float kB) noexcept
        {
            const __m128 zero = _mm_setzero_ps();
            const __m128 one = _mm_set1_ps (1.0f);
            // max first, so a NaN tuning or resonance becomes 0.
            g = _mm_min_ps (_mm_max_ps (_mm_setr_ps (gA, gA, gB, gB), zero), _mm_set1_ps (maxTuning));
            k = _mm_min_ps (_mm_max_ps (_mm_setr_ps (kA, kA, kB, kB), zero), _mm_set1_ps (maxResonance));
            // Input gain grows with the resonance (4/11 per unit) to make up for the passband loss.
            inputGain = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.36363637f), k), one);
            // One-pole coefficients.
            t = _mm_div_ps (one, _mm_add_ps (one, g));
            const __m128 a = _mm_mul_ps (g, t);
            const __m128 a2 = _mm_mul_ps (a, a);
            const __m128 a3 = _mm_mul_ps (a2, a);
            a4 = _mm_mul_ps (a2, a2);
            at = _mm_mul_ps (a, t);
            a2t = _mm_mul_ps (a2, t);
            a3t = _mm_mul_ps (a3, t);
            denominator = _mm_add_ps (_mm_mul_ps (a4, k), one);
            twoG = _mm_mul_ps (_mm_set1_ps (2.0f), g);
        }
    };

    /** The state of the four lanes, held in registers while steps run. */
    struct State
    {
        __m128 s1, s2, s3, s4, p;

        inline __attribute__ ((always_inline)) void load (const MultiModeFilter& f) noexcept
        {
            s1 = _mm_load_ps (f.stage1);
            s2 = _mm_load_ps (f.stage2);
            s3 = _mm_load_ps (f.stage3);
            s4 = _mm_load_ps (f.stage4);
            p = _mm_load_ps (f.previousInput);
        }

        inline __attribute__ ((always_inline)) void save (MultiModeFilter& f) const noexcept
        {
            _mm_store_ps (f.stage1, s1);
            _mm_store_ps (f.stage2, s2);
            _mm_store_ps (f.stage3, s3);
            _mm_store_ps (f.stage4, s4);
            _mm_store_ps (f.previousInput, p);
        }

        /** One step: io holds the lanes' inputs and receives their outputs. */
        inline __attribute__ ((always_inline)) void step (MultiModeFilter& f, const Coefficients& c, float* io) noexcept
        {
            const __m128 zero = _mm_setzero_ps();
            const __m128 in = _mm_load_ps (io);

            const __m128 x0 = _mm_mul_ps (c.inputGain, in);

            // Level estimate for the saturation: input averaged over two steps minus the feedback
            // of the last fourth-stage state (with a small offset that makes it asymmetric).
            const __m128 e = _mm_sub_ps (_mm_mul_ps (_mm_add_ps (p, x0), _mm_set1_ps (0.5f)),
                                         _mm_mul_ps (_mm_add_ps (_mm_set1_ps (0.05f), s4), c.k));
            __m128 nextP = x0;

            // Zero-delay feedback: solve the loop for the fourth stage's output.
            const __m128 numerator = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (c.at, s3), _mm_mul_ps (c.t, s4)),
                                                             _mm_add_ps (_mm_mul_ps (c.a2t, s2), _mm_mul_ps (c.a3t, s1))),
                                                 _mm_mul_ps (c.a4, x0));
            const __m128 y4 = _mm_div_ps (numerator, c.denominator);

            // Ladder input, softly saturated: the factor falls from 1 towards 1/15 as |e| grows.
            const __m128 e2 = _mm_mul_ps (e, e);
            const __m128 saturation = _mm_div_ps (_mm_add_ps (e2, _mm_set1_ps (50.0f)),
                                                  _mm_add_ps (_mm_mul_ps (_mm_set1_ps (15.0f), e2), _mm_set1_ps (50.0f)));
            const __m128 x = _mm_mul_ps (saturation, _mm_sub_ps (x0, _mm_mul_ps (y4, c.k)));

            // The four trapezoidal one-pole stages.
            const __m128 y1 = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (x, c.g), s1), c.t);
            __m128 n1 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (x, y1), c.twoG), s1);
            const __m128 y2 = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (y1, c.g), s2), c.t);
            __m128 n2 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y1, y2), c.twoG), s2);
            const __m128 y3 = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (y2, c.g), s3), c.t);
            __m128 n3 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y2, y3), c.twoG), s3);
            __m128 n4 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y3, y4), c.twoG), s4);

            // Mode mix.
            __m128 out = _mm_mul_ps (_mm_load_ps (f.mixInput), x);
            out = _mm_sub_ps (out, _mm_mul_ps (_mm_load_ps (f.mixStage1), y1));
            out = _mm_add_ps (out, _mm_mul_ps (_mm_load_ps (f.mixStage2), y2));
            out = _mm_sub_ps (out, _mm_mul_ps (_mm_load_ps (f.mixStage3), y3));
            out = _mm_add_ps (out, _mm_mul_ps (_mm_load_ps (f.mixStage4), y4));

            // A lane whose state or output is no longer finite starts again from silence
            // (x - x is 0 only for finite x; a sum of finite values that overflows counts as broken).
            const __m128 sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (n1, n2), _mm_add_ps (n3, n4)), _mm_add_ps (nextP, out));
            const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (sum, sum), zero);
            s1 = _mm_and_ps (finite, n1);
            s2 = _mm_and_ps (finite, n2);
            s3 = _mm_and_ps (finite, n3);
            s4 = _mm_and_ps (finite, n4);
            p = _mm_and_ps (finite, nextP);
            out = _mm_and_ps (finite, out);

            _mm_store_ps (f.output, out);
            _mm_store_ps (io, out);
        }
    };

    template <int count>
    static inline __attribute__ ((always_inline)) void runInterleaved (MultiModeFilter* const* filters, Steps* const* steps) noexcept
    {
        Coefficients c[count];
        State s[count];
        for (int v = 0; v < count; ++v)
        {
            c[v].set (steps[v]->gA, steps[v]->gB, steps[v]->kA, steps[v]->kB);
            s[v].load (*filters[v]);
        }
        for (int step = 0; step < 4; ++step)
            for (int v = 0; v < count; ++v)
                s[v].step (*filters[v], c[v], steps[v]->lanes[step]);
        for (int v = 0; v < count; ++v)
            s[v].save (*filters[v]);
    }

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
