#include "MultiModeFilter.h"

namespace
{
// Mix of ladder input x and stage outputs y1..y4 per mode:
// output = input x - stage1 y1 + stage2 y2 - stage3 y3 + stage4 y4.
struct ModeMix
{
    float input, stage1, stage2, stage3, stage4;
};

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

constexpr ModeMix silentMix { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

inline __m128 load (const float* p) noexcept { return _mm_load_ps (p); }
inline void store (float* p, __m128 v) noexcept { _mm_store_ps (p, v); }
} // namespace

MultiModeFilter::MultiModeFilter() noexcept
{
    for (int i = 0; i < 4; ++i)
        output[i] = 0.0f;
    clear();
    setModeA (lowPass4);
    setModeB (lowPass4);
}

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

void MultiModeFilter::setMode (int& current, int mode, int lane0) noexcept
{
    if (mode == current)
        return;

    current = mode;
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

void MultiModeFilter::process4 (float& aLeft, float& aRight, float& bLeft, float& bRight,
                                float gA, float gB, float kA, float kB) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 two = _mm_set1_ps (2.0f);

    // max first, so a NaN tuning or resonance becomes 0.
    __m128 g = _mm_max_ps (_mm_setr_ps (gA, gA, gB, gB), zero);
    g = _mm_min_ps (g, _mm_set1_ps (maxTuning));
    __m128 k = _mm_max_ps (_mm_setr_ps (kA, kA, kB, kB), zero);
    k = _mm_min_ps (k, _mm_set1_ps (maxResonance));

    const __m128 in = _mm_setr_ps (aLeft, aRight, bLeft, bRight);

    __m128 s1 = load (stage1);
    __m128 s2 = load (stage2);
    __m128 s3 = load (stage3);
    __m128 s4 = load (stage4);

    // 1. Input gain grows with the resonance (4/11 per unit) to make up for the passband loss.
    const __m128 x0 = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.36363637f), k), one), in);

    // 2. Level estimate for the saturation: input averaged over two steps minus the feedback
    //    of the last fourth-stage state (with a small offset that makes it asymmetric).
    const __m128 e = _mm_sub_ps (_mm_mul_ps (_mm_add_ps (load (previousInput), x0), _mm_set1_ps (0.5f)),
                                 _mm_mul_ps (_mm_add_ps (_mm_set1_ps (0.05f), s4), k));
    __m128 p = x0;

    // 3. One-pole coefficients.
    const __m128 t = _mm_div_ps (one, _mm_add_ps (one, g));
    const __m128 a = _mm_mul_ps (g, t);
    const __m128 a2 = _mm_mul_ps (a, a);
    const __m128 a3 = _mm_mul_ps (a2, a);
    const __m128 a4 = _mm_mul_ps (a2, a2);

    // 4. Zero-delay feedback: solve the loop for the fourth stage's output.
    const __m128 numerator = _mm_add_ps (
        _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (a, t), s3), _mm_mul_ps (t, s4)),
                    _mm_add_ps (_mm_mul_ps (_mm_mul_ps (a2, t), s2), _mm_mul_ps (_mm_mul_ps (a3, t), s1))),
        _mm_mul_ps (a4, x0));
    const __m128 y4 = _mm_div_ps (numerator, _mm_add_ps (_mm_mul_ps (a4, k), one));

    // 5. Ladder input, softly saturated: the factor falls from 1 towards 1/15 as |e| grows.
    const __m128 e2 = _mm_mul_ps (e, e);
    const __m128 saturation = _mm_div_ps (_mm_add_ps (e2, _mm_set1_ps (50.0f)),
                                          _mm_add_ps (_mm_mul_ps (_mm_set1_ps (15.0f), e2), _mm_set1_ps (50.0f)));
    const __m128 x = _mm_mul_ps (saturation, _mm_sub_ps (x0, _mm_mul_ps (y4, k)));

    // 6. The four trapezoidal one-pole stages.
    const __m128 twoG = _mm_mul_ps (two, g);
    const __m128 y1 = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (x, g), s1), t);
    s1 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (x, y1), twoG), s1);
    const __m128 y2 = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (y1, g), s2), t);
    s2 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y1, y2), twoG), s2);
    const __m128 y3 = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (y2, g), s3), t);
    s3 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y2, y3), twoG), s3);
    s4 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y3, y4), twoG), s4);

    // 7. Mode mix.
    __m128 out = _mm_mul_ps (load (mixInput), x);
    out = _mm_sub_ps (out, _mm_mul_ps (load (mixStage1), y1));
    out = _mm_add_ps (out, _mm_mul_ps (load (mixStage2), y2));
    out = _mm_sub_ps (out, _mm_mul_ps (load (mixStage3), y3));
    out = _mm_add_ps (out, _mm_mul_ps (load (mixStage4), y4));

    // A lane whose state or output is no longer finite starts again from silence
    // (x - x is 0 only for finite x; a sum of finite values that overflows counts as broken).
    const __m128 sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (s1, s2), _mm_add_ps (s3, s4)), _mm_add_ps (p, out));
    const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (sum, sum), zero);
    s1 = _mm_and_ps (finite, s1);
    s2 = _mm_and_ps (finite, s2);
    s3 = _mm_and_ps (finite, s3);
    s4 = _mm_and_ps (finite, s4);
    p = _mm_and_ps (finite, p);
    out = _mm_and_ps (finite, out);

    store (stage1, s1);
    store (stage2, s2);
    store (stage3, s3);
    store (stage4, s4);
    store (previousInput, p);
    store (output, out);

    aLeft = output[0];
    aRight = output[1];
    bLeft = output[2];
    bRight = output[3];
}
