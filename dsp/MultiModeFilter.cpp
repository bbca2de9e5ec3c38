/*
 * Runs a four-stage resonant filter with a feedback path for many voices at once; each filter has
 * four lanes, lanes 0-1 using tuning and mode A and lanes 2-3 tuning and mode B. A mode only picks
 * five weights that mix the input and the four stage outputs. The processing functions take arrays
 * of filters and their Steps, filter the four steps of four lanes in place in each Steps' lanes,
 * keep the stage states in the filter and copy the last step to its output. computeTuningsQuads
 * turns cutoff and resonance into g and k. The AVX and AVX-512 forms are compiled only for those
 * instruction sets, and hasAvx and hasAvx512 report whether they may run.
 */
#include "MultiModeFilter.h"

#include <atomic>
#include <immintrin.h>
#include "QuadLanes.h"

namespace
{
// Mix of ladder input x and stage outputs y1..y4 per mode:
// output = input x - stage1 y1 + stage2 y2 - stage3 y3 + stage4 y4.
struct ModeMix
{
    // Weights are stored positive; the processing subtracts the stage1 and stage3 terms, which
    // gives the sign pattern above.
    float input, stage1, stage2, stage3, stage4;
};

// Indexed by the mode number given to setMode, so the row order is the mode numbering. For HP 2P,
// with y_n = H^n x the mix is x - 2y1 + y2 = x(1 - 2H + H^2) = (1 - H)^2 x.
constexpr ModeMix modeMixes[MultiModeFilter::numModes] = {
    { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f },   // LP 4P
    { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f },   // LP 3P (inverted)
    { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },   // LP 2P
    { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f },   // LP 1P (inverted)
    { 1.0f, 2.0f, 1.0f, 0.0f, 0.0f },   // HP 2P: (1 - H)^2
    { 1.0f, 3.0f, 3.0f, 1.0f, 0.0f },   // HP 3P: (1 - H)^3
    { 0.0f, 0.0f, 1.0f, 2.0f, 1.0f },   // BP 4P: H^2 (1 - H)^2
    { 1.0f, 2.0f, 2.0f, 0.0f, 0.0f },   // Notch 2P: (1 - H)^2 + H^2, zero at the cutoff
    { 1.0f, 3.0f, 6.0f, 4.0f, 0.0f },   // All Pass: (1 + (1 - 2H)^3) / 2, dry plus a three-pole all-pass
};

// Weights for any mode outside 0..numModes-1: the stages still run, but every lane of that half
// outputs 0.
constexpr ModeMix silentMix { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

// _mm_store_ps needs p aligned to 16 bytes, so every array stored through this must be.
inline void store (float* p, __m128 v) noexcept { _mm_store_ps (p, v); }
} // namespace

// output is not touched by clear(), so it is zeroed here. Both halves then get the four-pole
// low-pass weights.
MultiModeFilter::MultiModeFilter() noexcept
{
    for (int i = 0; i < 4; ++i)
        output[i] = 0.0f;
    clear();
    setModeA (lowPass4);
    setModeB (lowPass4);
}

// Resets only the filter memory (stage states and previous input); modes, mix weights and output
// are kept.
void MultiModeFilter::clear() noexcept
{
    const __m128 zero = _mm_setzero_ps();
    store (stage1, zero);
    store (stage2, zero);
    store (stage3, zero);
    store (stage4, zero);
    store (previousInput, zero);
}

void MultiModeFilter::setModeA (int mode) noexcept { setMode (modeA, mode, 0); }
void MultiModeFilter::setModeB (int mode) noexcept { setMode (modeB, mode, 2); }

// lane0 is 0 for mode A and 2 for mode B, and two lanes are written from there. When the mode
// equals the stored one nothing is rewritten.
void MultiModeFilter::setMode (int& current, int mode, int lane0) noexcept
{
    if (mode == current)
        return;

    current = mode;
    // An out-of-range mode is still stored as current, so setting it again returns early and keeps
    // the silent weights.
    const ModeMix& mix = (mode >= 0 && mode < numModes) ? modeMixes[mode] : silentMix;
    for (int lane = lane0; lane < lane0 + 2; ++lane)
    {
        mixInput[lane] = mix.input;
        mixStage1[lane] = mix.stage1;
        mixStage2[lane] = mix.stage2;
        mixStage3[lane] = mix.stage3;
        mixStage4[lane] = mix.stage4;
    }
}

bool MultiModeFilter::hasAvx() noexcept
{
    return fastmath::cpuHasAvx();
}

namespace
{
// A single independent flag, so relaxed ordering is enough; it defaults to allowing AVX-512.
std::atomic<bool> avx512Wanted { true };
}

bool MultiModeFilter::hasAvx512() noexcept
{
    // The CPU is queried once, on the first call; a function-local static is initialised
    // thread-safely by the language.
    static const bool supported = __builtin_cpu_supports ("avx512f");
    return supported && avx512Wanted.load (std::memory_order_relaxed);
}

// Can only switch AVX-512 off or back on; hasAvx512 still needs the CPU to support it.
void MultiModeFilter::useAvx512 (bool wanted) noexcept { avx512Wanted.store (wanted, std::memory_order_relaxed); }

//==============================================================================
// The eight-lane form: lanes 0-3 are one filter's four lanes, lanes 4-7 the next filter's. Only
// this part is compiled for AVX; it runs only where the CPU has it.
#define VESK_AVX __attribute__ ((target ("avx")))

namespace
{
// low fills lanes 0-3 and high lanes 4-7, i.e. the first and second filter of a pair.
VESK_AVX inline __m256 pairOf (__m128 low, __m128 high) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
}

// Both pointers need 16-byte alignment for _mm_load_ps.
VESK_AVX inline __m256 pairOf (const float* low, const float* high) noexcept
{
    return pairOf (_mm_load_ps (low), _mm_load_ps (high));
}

// Inverse of pairOf: lanes 0-3 to low, lanes 4-7 to high, aligned stores.
VESK_AVX inline void storePair (float* low, float* high, __m256 v) noexcept
{
    _mm_store_ps (low, _mm256_castps256_ps128 (v));
    _mm_store_ps (high, _mm256_extractf128_ps (v, 1));
}

// Per-lane coefficients that stay fixed over the four steps of one call, so they are formed once
// per pair.
struct PairCoefficients
{
    __m256 g, k, t, at, a2t, a3t, a4, inputGain, denominator, twoG;
};

// s1..s4 are the four stage states and p is the previous scaled input, which the next step uses in
// e.
struct PairState
{
    __m256 s1, s2, s3, s4, p;
};
} // namespace

// Processes filters two at a time and returns how many it did, always even; an odd last filter is
// left untouched. For count 13: first group 6 pairs (12 filters), then 1 remains, so it returns
// 12.
VESK_AVX int MultiModeFilter::processPairsAvx (MultiModeFilter* const* filters, Steps* const* steps, int count) noexcept
{
    // A step's chain (state, division, four stages) is far longer than the time the vector
    // units need for one pair's arithmetic, so every pair of the sample runs in one group: the
    // independent chains of up to six pairs fill each other's waiting time.
    constexpr int pairsPerGroup = 6;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps (1.0f);

    int done = 0;
    while (count - done >= 2)
    {
        // Takes as many pairs as remain, up to six; the arrays below are sized for six and only
        // the first pairs entries are used.
        const int pairs = (count - done) / 2 < pairsPerGroup ? (count - done) / 2 : pairsPerGroup;
        PairCoefficients c[pairsPerGroup];
        PairState s[pairsPerGroup];
        __m256 mix[pairsPerGroup][5];

        for (int q = 0; q < pairs; ++q)
        {
            MultiModeFilter& fa = *filters[done + 2 * q];
            MultiModeFilter& fb = *filters[done + 2 * q + 1];
            const Steps& sa = *steps[done + 2 * q];
            const Steps& sb = *steps[done + 2 * q + 1];

            auto& k = c[q];
            // Clamps g to 0..maxTuning; _mm256_max_ps returns its second operand when the first is
            // NaN, so a NaN g becomes 0. The lanes are A, A, B, B for each filter.
            k.g = _mm256_min_ps (_mm256_max_ps (_mm256_setr_ps (sa.gA, sa.gA, sa.gB, sa.gB, sb.gA, sb.gA, sb.gB, sb.gB), zero),
                                 _mm256_set1_ps (maxTuning));
            k.k = _mm256_min_ps (_mm256_max_ps (_mm256_setr_ps (sa.kA, sa.kA, sa.kB, sa.kB, sb.kA, sb.kA, sb.kB, sb.kB), zero),
                                 _mm256_set1_ps (maxResonance));
            // The input is scaled up in proportion to the resonance k.
            k.inputGain = _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (0.36363637f), k.k), one);
            // t = 1/(1+g) and a = g*t; the products of a and t let y4 be solved directly below.
            // For g = 1: t = 0.5, a = 0.5, a4 = 0.0625, and with k = 4 the denominator is 1.25.
            k.t = _mm256_div_ps (one, _mm256_add_ps (one, k.g));
            const __m256 a = _mm256_mul_ps (k.g, k.t);
            const __m256 a2 = _mm256_mul_ps (a, a);
            const __m256 a3 = _mm256_mul_ps (a2, a);
            k.a4 = _mm256_mul_ps (a2, a2);
            k.at = _mm256_mul_ps (a, k.t);
            k.a2t = _mm256_mul_ps (a2, k.t);
            k.a3t = _mm256_mul_ps (a3, k.t);
            k.denominator = _mm256_add_ps (_mm256_mul_ps (k.a4, k.k), one);
            k.twoG = _mm256_mul_ps (_mm256_set1_ps (2.0f), k.g);

            s[q] = { pairOf (fa.stage1, fb.stage1), pairOf (fa.stage2, fb.stage2), pairOf (fa.stage3, fb.stage3),
                     pairOf (fa.stage4, fb.stage4), pairOf (fa.previousInput, fb.previousInput) };
            mix[q][0] = pairOf (fa.mixInput, fb.mixInput);
            mix[q][1] = pairOf (fa.mixStage1, fb.mixStage1);
            mix[q][2] = pairOf (fa.mixStage2, fb.mixStage2);
            mix[q][3] = pairOf (fa.mixStage3, fb.mixStage3);
            mix[q][4] = pairOf (fa.mixStage4, fb.mixStage4);
        }

        // Step is the outer loop so each step of every pair runs before the next step of any pair,
        // interleaving the independent chains.
        for (int step = 0; step < 4; ++step)
            for (int q = 0; q < pairs; ++q)
            {
                const auto& k = c[q];
                auto& st = s[q];
                // Each lanes[step] holds the four lanes' input and receives their output, so the
                // input of a step is gone once it has run.
                float* const ioA = steps[done + 2 * q]->lanes[step];
                float* const ioB = steps[done + 2 * q + 1]->lanes[step];

                // The same arithmetic, in the same order, as `State::step`.
                const __m256 x0 = _mm256_mul_ps (k.inputGain, pairOf (ioA, ioB));
                // e combines the mean of the previous and current scaled input with the k-weighted
                // fourth state; it only drives the saturation factor.
                const __m256 e = _mm256_sub_ps (_mm256_mul_ps (_mm256_add_ps (st.p, x0), _mm256_set1_ps (0.5f)),
                                                _mm256_mul_ps (_mm256_add_ps (_mm256_set1_ps (0.05f), st.s4), k.k));
                const __m256 numerator = _mm256_add_ps (
                    _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (k.at, st.s3), _mm256_mul_ps (k.t, st.s4)),
                                   _mm256_add_ps (_mm256_mul_ps (k.a2t, st.s2), _mm256_mul_ps (k.a3t, st.s1))),
                    _mm256_mul_ps (k.a4, x0));
                // The fourth stage's output is predicted from the states and input before any
                // stage runs, so the feedback x0 - k*y4 is known in the same step; y4 keeps this
                // value, only y1..y3 are computed through the chain.
                const __m256 y4 = _mm256_div_ps (numerator, k.denominator);
                const __m256 e2 = _mm256_mul_ps (e, e);
                // At e = 0 the factor is 1, at e = 1 it is 51/65 (about 0.78), and for large e it
                // tends to 1/15, so strong feedback is damped.
                const __m256 saturation = _mm256_div_ps (_mm256_add_ps (e2, _mm256_set1_ps (50.0f)),
                                                         _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (15.0f), e2),
                                                                        _mm256_set1_ps (50.0f)));
                const __m256 x = _mm256_mul_ps (saturation, _mm256_sub_ps (x0, _mm256_mul_ps (y4, k.k)));

                // Each stage computes y = (in*g + s)*t and then its new state n = 2g*(in - y) + s,
                // with y1 feeding y2 and so on.
                const __m256 y1 = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (x, k.g), st.s1), k.t);
                const __m256 n1 = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (x, y1), k.twoG), st.s1);
                const __m256 y2 = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (y1, k.g), st.s2), k.t);
                const __m256 n2 = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (y1, y2), k.twoG), st.s2);
                const __m256 y3 = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (y2, k.g), st.s3), k.t);
                const __m256 n3 = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (y2, y3), k.twoG), st.s3);
                // The fourth state uses the predicted y4 rather than a stage-chain value.
                const __m256 n4 = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (y3, y4), k.twoG), st.s4);

                // Subtraction of the stage1 and stage3 terms gives the alternating signs in the
                // ModeMix comment.
                __m256 out = _mm256_mul_ps (mix[q][0], x);
                out = _mm256_sub_ps (out, _mm256_mul_ps (mix[q][1], y1));
                out = _mm256_add_ps (out, _mm256_mul_ps (mix[q][2], y2));
                out = _mm256_sub_ps (out, _mm256_mul_ps (mix[q][3], y3));
                out = _mm256_add_ps (out, _mm256_mul_ps (mix[q][4], y4));

                // sum - sum is 0 only when sum is finite; any infinite or NaN value in the new
                // states, input or output makes it NaN, and the ordered comparison then clears
                // that lane's mask.
                const __m256 sum = _mm256_add_ps (_mm256_add_ps (_mm256_add_ps (n1, n2), _mm256_add_ps (n3, n4)),
                                                  _mm256_add_ps (x0, out));
                const __m256 finite = _mm256_cmp_ps (_mm256_sub_ps (sum, sum), zero, _CMP_EQ_OQ);
                // A lane with a non-finite value restarts from zero states and outputs 0 for this
                // step; other lanes are unaffected.
                st.s1 = _mm256_and_ps (finite, n1);
                st.s2 = _mm256_and_ps (finite, n2);
                st.s3 = _mm256_and_ps (finite, n3);
                st.s4 = _mm256_and_ps (finite, n4);
                st.p = _mm256_and_ps (finite, x0);
                out = _mm256_and_ps (finite, out);
                storePair (ioA, ioB, out);
            }

        // Writes the carried states back after all four steps, so the filters' own arrays are
        // touched once per call.
        for (int q = 0; q < pairs; ++q)
        {
            MultiModeFilter& fa = *filters[done + 2 * q];
            MultiModeFilter& fb = *filters[done + 2 * q + 1];
            const auto& st = s[q];
            storePair (fa.stage1, fb.stage1, st.s1);
            storePair (fa.stage2, fb.stage2, st.s2);
            storePair (fa.stage3, fb.stage3, st.s3);
            storePair (fa.stage4, fb.stage4, st.s4);
            storePair (fa.previousInput, fb.previousInput, st.p);
            // The filter's output is the result of the last step.
            _mm_store_ps (fa.output, _mm_load_ps (steps[done + 2 * q]->lanes[3]));
            _mm_store_ps (fb.output, _mm_load_ps (steps[done + 2 * q + 1]->lanes[3]));
        }
        done += 2 * pairs;
    }
    return done;
}

namespace
{
/** `MultiModeFilter::computeTuningLanes` in eight lanes, step for step, for count vectors at
    once: their chains of divisions are independent, and side by side the CPU overlaps them. */
template <int count>
VESK_AVX inline void computeTuningLanes8 (const __m256* cutoffs, const __m256* resonances, const __m256* drift,
                                          const __m256* inverseRate, __m256* g, __m256* k) noexcept
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps (1.0f);

    __m256 n[count];
    for (int i = 0; i < count; ++i)
    {
        // Cutoff is a note number: 440*2^((c-69)/12), so c = 69 gives 440 Hz and c = 81 gives 880
        // Hz. The exponent is clamped before the power is taken.
        __m256 exponent = _mm256_div_ps (_mm256_sub_ps (cutoffs[i], _mm256_set1_ps (69.0f)), _mm256_set1_ps (12.0f));
        exponent = _mm256_max_ps (exponent, _mm256_set1_ps (-126.0f));
        n[i] = _mm256_min_ps (exponent, _mm256_set1_ps (MultiModeFilter::maxCutoffExponent));
    }
    for (int i = 0; i < count; ++i)
        n[i] = _mm256_mul_ps (_mm256_set1_ps (440.0f), vfastpow2 (n[i]));
    for (int i = 0; i < count; ++i)
    {
        // Frequency is scaled by 0.25, the per-voice drift and the inverse sample rate, then
        // clamped to 0..maxNormalisedCutoff. For 440 Hz, drift 1 and 44100 Hz: about 0.002494, and
        // g = tan(0.002494*pi/8) is about 0.00098.
        n[i] = _mm256_mul_ps (n[i], _mm256_set1_ps (0.25f));
        n[i] = _mm256_mul_ps (n[i], drift[i]);
        n[i] = _mm256_mul_ps (n[i], inverseRate[i]);
        n[i] = _mm256_max_ps (n[i], zero);
        n[i] = _mm256_min_ps (n[i], _mm256_set1_ps (MultiModeFilter::maxNormalisedCutoff));
    }
    for (int i = 0; i < count; ++i)
        g[i] = vfastertan (_mm256_mul_ps (n[i], _mm256_set1_ps (3.14159265f / 8.0f)));
    for (int i = 0; i < count; ++i)
    {
        // Resonance above 1 is capped, k shrinks as the normalised cutoff n rises, and a negative
        // result becomes 0.
        const __m256 amount = _mm256_min_ps (one, resonances[i]);
        k[i] = _mm256_mul_ps (_mm256_mul_ps (_mm256_sub_ps (one, _mm256_mul_ps (_mm256_set1_ps (0.18f), n[i])),
                                             _mm256_set1_ps (MultiModeFilter::maxResonance)),
                              amount);
        k[i] = _mm256_max_ps (k[i], zero);
    }
}

// Packs 4*count voices into count vectors, two lanes per voice (A then B), computes g and k, and
// unpacks them. Voice v goes to vector v/4, lanes 2*(v%4) and one above; voice 5 uses vector 1,
// lanes 2 and 3.
template <int count>
VESK_AVX inline void computeTuningsOfQuads (const MultiModeFilter::TuningInputs* in, MultiModeFilter::Tunings* out) noexcept
{
    // alignas (32) is needed by the aligned _mm256_load_ps and _mm256_store_ps below.
    alignas (32) float cutoffs[count][8], resonances[count][8], drift[count][8], rates[count][8];
    for (int v = 0; v < 4 * count; ++v)
    {
        const int q = v / 4, lane = 2 * (v % 4);
        // A voice's noise value shifts both of its cutoffs by the same factor; noiseValue 0.5
        // gives 1.001.
        const float d = 1.0f + 0.002f * in[v].noiseValue;
        cutoffs[q][lane] = in[v].cutoffA;
        cutoffs[q][lane + 1] = in[v].cutoffB;
        resonances[q][lane] = in[v].resonanceA;
        resonances[q][lane + 1] = in[v].resonanceB;
        drift[q][lane] = drift[q][lane + 1] = d;
        rates[q][lane] = rates[q][lane + 1] = in[v].inverseSampleRate;
    }
    __m256 c[count], r[count], d[count], ir[count], g[count], k[count];
    for (int q = 0; q < count; ++q)
    {
        c[q] = _mm256_load_ps (cutoffs[q]);
        r[q] = _mm256_load_ps (resonances[q]);
        d[q] = _mm256_load_ps (drift[q]);
        ir[q] = _mm256_load_ps (rates[q]);
    }
    computeTuningLanes8<count> (c, r, d, ir, g, k);
    alignas (32) float gs[count][8], ks[count][8];
    for (int q = 0; q < count; ++q)
    {
        _mm256_store_ps (gs[q], g[q]);
        _mm256_store_ps (ks[q], k[q]);
    }
    for (int v = 0; v < 4 * count; ++v)
    {
        const int q = v / 4, lane = 2 * (v % 4);
        // Filled in the field order of Tunings: the A and B g values, then the A and B k values.
        out[v] = { gs[q][lane], gs[q][lane + 1], ks[q][lane], ks[q][lane + 1] };
    }
}
} // namespace

// quads counts groups of four voices. Runs of three quads (12 voices) go first, then a rest of two
// or one; quads = 5 is one run of three and then two, and zero or less does nothing. AVX code, so
// only where hasAvx reports true.
VESK_AVX void MultiModeFilter::computeTuningsQuads (const TuningInputs* in, Tunings* out, int quads) noexcept
{
    for (; quads >= 3; quads -= 3, in += 12, out += 12)
        computeTuningsOfQuads<3> (in, out);
    if (quads == 2)
        computeTuningsOfQuads<2> (in, out);
    else if (quads == 1)
        computeTuningsOfQuads<1> (in, out);
}

#undef VESK_AVX

//==============================================================================
// The sixteen-lane form: four filters' four lanes each. With twelve voices the steps run as
// three chains of half the instructions instead of six, and the chains are still long enough
// to keep the vector units busy. Only this part is compiled for AVX-512F; it runs only where
// the CPU has it. No fused multiply-add: the build keeps floating-point contraction off.

VESK_AVX512_BEGIN

namespace
{
// For each of the four Steps, the member a fills two lanes and b the next two, giving A, A, B, B
// per filter across sixteen lanes.
VESK_AVX512 inline __m512 quadLanes (const MultiModeFilter::Steps* const* s, float MultiModeFilter::Steps::*a,
                                     float MultiModeFilter::Steps::*b) noexcept
{
    return _mm512_setr_ps (s[0]->*a, s[0]->*a, s[0]->*b, s[0]->*b, s[1]->*a, s[1]->*a, s[1]->*b, s[1]->*b,
                           s[2]->*a, s[2]->*a, s[2]->*b, s[2]->*b, s[3]->*a, s[3]->*a, s[3]->*b, s[3]->*b);
}

// Same coefficients as the pair form, over four filters.
struct QuadCoefficients
{
    __m512 g, k, t, at, a2t, a3t, a4, inputGain, denominator, twoG;
};

// Same state as the pair form, over four filters.
struct QuadState
{
    __m512 s1, s2, s3, s4, p;
};

/** The four steps of up to three quads of filters, outputs written to the steps' lanes. With
    `resetNonFinite` every step sets each lane whose state left the finite numbers to silence;
    without, the states go on unchecked and the result tells whether every lane stayed finite. */
template <bool resetNonFinite>
VESK_AVX512 inline bool runQuadSteps (const QuadCoefficients* c, QuadState* s, const __m512 (*mix)[5],
                                      const __m512 (*inputs)[3], MultiModeFilter::Steps* const* steps, int quads) noexcept
{
    // One bit per lane; the unchecked run clears a bit when that lane goes non-finite at any step
    // of any quad.
    const __m512 zero = _mm512_setzero_ps();
    __mmask16 allFinite = 0xffff;
    for (int step = 0; step < 4; ++step)
        for (int q = 0; q < quads; ++q)
        {
            const auto& k = c[q];
            auto& st = s[q];
            // The four Steps of quad q, whose lanes[step] receive this step's outputs.
            MultiModeFilter::Steps* const* io = steps + 4 * q;

            // The same arithmetic, in the same order, as `State::step`.
            const __m512 x0 = _mm512_mul_ps (k.inputGain, inputs[step][q]);
            const __m512 e = _mm512_sub_ps (_mm512_mul_ps (_mm512_add_ps (st.p, x0), _mm512_set1_ps (0.5f)),
                                            _mm512_mul_ps (_mm512_add_ps (_mm512_set1_ps (0.05f), st.s4), k.k));
            const __m512 numerator = _mm512_add_ps (
                _mm512_add_ps (_mm512_add_ps (_mm512_mul_ps (k.at, st.s3), _mm512_mul_ps (k.t, st.s4)),
                               _mm512_add_ps (_mm512_mul_ps (k.a2t, st.s2), _mm512_mul_ps (k.a3t, st.s1))),
                _mm512_mul_ps (k.a4, x0));
            const __m512 y4 = _mm512_div_ps (numerator, k.denominator);
            const __m512 e2 = _mm512_mul_ps (e, e);
            const __m512 saturation = _mm512_div_ps (_mm512_add_ps (e2, _mm512_set1_ps (50.0f)),
                                                     _mm512_add_ps (_mm512_mul_ps (_mm512_set1_ps (15.0f), e2),
                                                                    _mm512_set1_ps (50.0f)));
            const __m512 x = _mm512_mul_ps (saturation, _mm512_sub_ps (x0, _mm512_mul_ps (y4, k.k)));

            const __m512 y1 = _mm512_mul_ps (_mm512_add_ps (_mm512_mul_ps (x, k.g), st.s1), k.t);
            const __m512 n1 = _mm512_add_ps (_mm512_mul_ps (_mm512_sub_ps (x, y1), k.twoG), st.s1);
            const __m512 y2 = _mm512_mul_ps (_mm512_add_ps (_mm512_mul_ps (y1, k.g), st.s2), k.t);
            const __m512 n2 = _mm512_add_ps (_mm512_mul_ps (_mm512_sub_ps (y1, y2), k.twoG), st.s2);
            const __m512 y3 = _mm512_mul_ps (_mm512_add_ps (_mm512_mul_ps (y2, k.g), st.s3), k.t);
            const __m512 n3 = _mm512_add_ps (_mm512_mul_ps (_mm512_sub_ps (y2, y3), k.twoG), st.s3);
            const __m512 n4 = _mm512_add_ps (_mm512_mul_ps (_mm512_sub_ps (y3, y4), k.twoG), st.s4);

            __m512 out = _mm512_mul_ps (mix[q][0], x);
            out = _mm512_sub_ps (out, _mm512_mul_ps (mix[q][1], y1));
            out = _mm512_add_ps (out, _mm512_mul_ps (mix[q][2], y2));
            out = _mm512_sub_ps (out, _mm512_mul_ps (mix[q][3], y3));
            out = _mm512_add_ps (out, _mm512_mul_ps (mix[q][4], y4));

            const __m512 sum = _mm512_add_ps (_mm512_add_ps (_mm512_add_ps (n1, n2), _mm512_add_ps (n3, n4)),
                                              _mm512_add_ps (x0, out));
            // Same test as the pair form, as a 16-bit mask, one bit per lane.
            const __mmask16 finite = _mm512_cmp_ps_mask (_mm512_sub_ps (sum, sum), zero, _CMP_EQ_OQ);
            if constexpr (resetNonFinite)
            {
                // maskz_mov zeroes the lanes whose bit is clear, resetting their state and output
                // to silence.
                st.s1 = _mm512_maskz_mov_ps (finite, n1);
                st.s2 = _mm512_maskz_mov_ps (finite, n2);
                st.s3 = _mm512_maskz_mov_ps (finite, n3);
                st.s4 = _mm512_maskz_mov_ps (finite, n4);
                st.p = _mm512_maskz_mov_ps (finite, x0);
                out = _mm512_maskz_mov_ps (finite, out);
            }
            else
            {
                allFinite &= finite;
                // Unchecked, a non-finite state carries into the next steps; the caller then
                // reruns the whole call with checks.
                st = { n1, n2, n3, n4, x0 };
            }
            quadlanes::store (io[0]->lanes[step], io[1]->lanes[step], io[2]->lanes[step], io[3]->lanes[step], out);
        }
    // With resetNonFinite the mask is never cleared, so this is always true and the caller ignores
    // it.
    return allFinite == 0xffff;
}

} // namespace

// Processes filters four at a time, up to twelve per group, and returns how many it did, always a
// multiple of four. For count 13 it does 12; for count 7 it does 4, leaving the rest untouched.
VESK_AVX512 int MultiModeFilter::processQuadsAvx512 (MultiModeFilter* const* filters, Steps* const* steps, int count) noexcept
{
    constexpr int quadsPerGroup = 3;
    const __m512 zero = _mm512_setzero_ps();
    const __m512 one = _mm512_set1_ps (1.0f);

    int done = 0;
    while (count - done >= 4)
    {
        // As many quads as remain, up to three; only the first quads entries of the arrays are
        // used.
        const int quads = (count - done) / 4 < quadsPerGroup ? (count - done) / 4 : quadsPerGroup;
        QuadCoefficients c[quadsPerGroup];
        QuadState s[quadsPerGroup];
        __m512 mix[quadsPerGroup][5];

        for (int q = 0; q < quads; ++q)
        {
            MultiModeFilter* const* f = filters + done + 4 * q;
            const Steps* const* st = steps + done + 4 * q;

            auto& k = c[q];
            // Same clamping as the pair form, so a NaN g or k becomes 0.
            k.g = _mm512_min_ps (_mm512_max_ps (quadLanes (st, &Steps::gA, &Steps::gB), zero), _mm512_set1_ps (maxTuning));
            k.k = _mm512_min_ps (_mm512_max_ps (quadLanes (st, &Steps::kA, &Steps::kB), zero), _mm512_set1_ps (maxResonance));
            k.inputGain = _mm512_add_ps (_mm512_mul_ps (_mm512_set1_ps (0.36363637f), k.k), one);
            k.t = _mm512_div_ps (one, _mm512_add_ps (one, k.g));
            const __m512 a = _mm512_mul_ps (k.g, k.t);
            const __m512 a2 = _mm512_mul_ps (a, a);
            const __m512 a3 = _mm512_mul_ps (a2, a);
            k.a4 = _mm512_mul_ps (a2, a2);
            k.at = _mm512_mul_ps (a, k.t);
            k.a2t = _mm512_mul_ps (a2, k.t);
            k.a3t = _mm512_mul_ps (a3, k.t);
            k.denominator = _mm512_add_ps (_mm512_mul_ps (k.a4, k.k), one);
            k.twoG = _mm512_mul_ps (_mm512_set1_ps (2.0f), k.g);

            // Each filter's four-lane state arrays are gathered into one sixteen-lane vector per
            // state.
            s[q] = { quadlanes::load (f, &MultiModeFilter::stage1), quadlanes::load (f, &MultiModeFilter::stage2),
                     quadlanes::load (f, &MultiModeFilter::stage3), quadlanes::load (f, &MultiModeFilter::stage4),
                     quadlanes::load (f, &MultiModeFilter::previousInput) };
            mix[q][0] = quadlanes::load (f, &MultiModeFilter::mixInput);
            mix[q][1] = quadlanes::load (f, &MultiModeFilter::mixStage1);
            mix[q][2] = quadlanes::load (f, &MultiModeFilter::mixStage2);
            mix[q][3] = quadlanes::load (f, &MultiModeFilter::mixStage3);
            mix[q][4] = quadlanes::load (f, &MultiModeFilter::mixStage4);
        }

        // The inputs of every step, kept for a second run (below).
        __m512 inputs[4][quadsPerGroup];
        // The first run overwrites each lanes[step] with output, so a rerun without this copy
        // would filter the outputs instead of the inputs.
        for (int step = 0; step < 4; ++step)
            for (int q = 0; q < quads; ++q)
            {
                Steps* const* io = steps + done + 4 * q;
                inputs[step][q] = quadlanes::load (io[0]->lanes[step], io[1]->lanes[step], io[2]->lanes[step],
                                                   io[3]->lanes[step]);
            }

        // A lane whose state leaves the finite numbers starts again from silence. Testing that
        // before each next step would put the test on the chain from step to step, so the steps
        // first run as if every lane stays finite, which is what the test would find; only when a
        // lane did not are they run again from the start, testing each step.
        QuadState initial[quadsPerGroup];
        // Snapshot of the states at the start, restored before a rerun so both runs start alike.
        for (int q = 0; q < quads; ++q)
            initial[q] = s[q];
        // Up to the first non-finite value both runs do the same arithmetic, so the checked rerun
        // gives what checking every step would have given; its outputs overwrite the first run's
        // in every lane.
        if (! runQuadSteps<false> (c, s, mix, inputs, steps + done, quads))
        {
            for (int q = 0; q < quads; ++q)
                s[q] = initial[q];
            runQuadSteps<true> (c, s, mix, inputs, steps + done, quads);
        }

        // States are written back only after the run that is kept.
        for (int q = 0; q < quads; ++q)
        {
            MultiModeFilter* const* f = filters + done + 4 * q;
            const auto& st = s[q];
            quadlanes::store (f, &MultiModeFilter::stage1, st.s1);
            quadlanes::store (f, &MultiModeFilter::stage2, st.s2);
            quadlanes::store (f, &MultiModeFilter::stage3, st.s3);
            quadlanes::store (f, &MultiModeFilter::stage4, st.s4);
            quadlanes::store (f, &MultiModeFilter::previousInput, st.p);
            // Each filter's output is its last step's four lanes.
            for (int v = 0; v < 4; ++v)
                _mm_store_ps (f[v]->output, _mm_load_ps (steps[done + 4 * q + v]->lanes[3]));
        }
        done += 4 * quads;
    }
    return done;
}

VESK_AVX512_END

