#include "UnisonOscillator.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>

/** Lane `lane` of the bank with the members the shared event code expects of an oscillator. */
struct UnisonOscillator::Lane
{
    float& phase;
    float& pulseValue;
    float& triangleDirection;
    bool& pulseHigh;
    float& pulseWidth;
    const float startPhase;
    const float increment;
    bool wrapped;            // nothing reads it in a bank
    const BlepTables& tables;
    float* const ringColumn; // the lane's first float in the ring
    const int ringIndex;
    const int ringMask;

    void addBlep (float t, float amplitude) noexcept
    {
        blep::addCorrection (tables, tables.stepTable.data(), t, amplitude, true, ringColumn, ringIndex, ringMask,
                             lanes);
    }

    void addBlamp (float t, float amplitude) noexcept
    {
        blep::addCorrection (tables, tables.rampTable.data(), t, amplitude, false, ringColumn, ringIndex, ringMask,
                             lanes);
    }
};

UnisonOscillator::UnisonOscillator (BlepTables& tablesToUse)
    : detuneWeights { -0.110023133f, 0.107452422f, -0.0628843904f, 0.0621653795f, -0.0195235591f, 0.0199122094f },
      tables (&tablesToUse)
{
    // Ring slots as a single oscillator keeps them: the smallest power of two above the kernel's
    // 2 x zeroCrossings samples, within BlepOscillator::ringSize.
    int slots = 1;
    while (slots < BlepOscillator::ringSize && slots <= 2 * tablesToUse.zeroCrossings)
        slots *= 2;
    ringMask = slots - 1;
    delayLength = tablesToUse.zeroCrossings;

    // One allocation for both, with room to start the ring on a 32-byte boundary (a slot is one
    // eight-lane vector).
    storage.assign ((size_t) (lanes * (slots + delayLength) + 8), 0.0f);
    const auto address = reinterpret_cast<std::uintptr_t> (storage.data());
    ring = storage.data() + ((32 - address % 32) % 32) / sizeof (float);
    delayLine = ring + lanes * slots;

    for (int i = 0; i < lanes; ++i)
        pulseWidth[i] = 0.5f;

    stereo = -1.0f;
    mix = -1.0f;
    setVoiceCount (maxVoices, 0.0f);
    // Spread and mix were still unset: start with only oscillator 0 audible.
    stereo = 0.0f;
    mix = 0.0f;
    updateGains();
    useAvx (true);
}

void UnisonOscillator::useAvx (bool wanted) noexcept
{
    renderTable = wanted && fastmath::cpuHasAvx() ? wideRenderers : renderers;
}

void UnisonOscillator::changeVoiceCount (int count, float phaseAtStart) noexcept
{
    voiceCount = count;
    phaseOffset = phaseAtStart;
    activeBits = (1 << count) - 1;
    for (int i = 0; i < lanes; ++i)
    {
        const uint32_t bits = i < count ? 0xffffffffu : 0u;
        activeLanes[i] = fastmath::bitsToFloat (bits);
    }

    startPhase[0] = phaseAtStart < 1.0f ? phaseAtStart : 1.0f;
    detuneFactor[0] = 0.0f;
    for (int i = 1; i < count; ++i)
    {
        const float spread = (float) i / (float) count;
        startPhase[i] = spread < 1.0f ? spread : 1.0f;
        detuneFactor[i] = detuneWeights[(size_t) (i - 1)];
    }
    // The lanes share the ring's slot index and the delay position, so all restart together; the
    // silent ones are restarted again when they become active.
    reset();

    updateGains();
}

void UnisonOscillator::updateGains() noexcept
{
    const int n = voiceCount;
    const float s = stereo;
    const float m = mix;

    if (n < 2)
    {
        gainLeft[0] = gainRight[0] = 1.0f;
        return;
    }

    const float centre = (1.0f - m) * 0.75f + 0.25f;
    gainLeft[0] = gainRight[0] = centre;

    const float count = (float) n;
    const bool spread = (n % 2) == 1; // an even count has no stereo spread
    for (int i = 1; i < n; ++i)
    {
        if (spread)
        {
            const float toLeft = (1.0f - s) * m / count;
            const float toRight = (1.0f + s) * m / count;
            const bool odd = (i % 2) == 1;
            gainLeft[i] = odd ? toLeft : toRight;
            gainRight[i] = odd ? toRight : toLeft;
        }
        else
        {
            gainLeft[i] = gainRight[i] = m / count;
        }
    }
}

void UnisonOscillator::reset() noexcept
{
    std::fill (ring, ring + lanes * (ringMask + 1), 0.0f);
    std::fill (delayLine, delayLine + lanes * delayLength, 0.0f);
    ringIndex = 0;
    delayPosition = 0;

    for (int i = 0; i < lanes; ++i)
    {
        phase[i] = startPhase[i];
        pulseHigh[i] = phase[i] >= pulseWidth[i];
        pulseValue[i] = pulseHigh[i] ? -1.0f : 1.0f;
        triangleDirection[i] = phase[i] >= 0.5f ? -1.0f : 1.0f;
        updateWidthEdge (i);
    }
}

void UnisonOscillator::runEvents (int events, float width, float syncAt) noexcept
{
    for (; events != 0; events &= events - 1)
    {
        const int i = __builtin_ctz ((unsigned) events);
        Lane o { phase[i], pulseValue[i], triangleDirection[i], pulseHigh[i], pulseWidth[i], startPhase[i],
                 increment[i], false, *tables, ring + i, ringIndex, ringMask };
        const float inc = increment[i];
        switch (waveform)
        {
            case 1: blep::sawEvents (o, inc, syncAt); break;
            case 2:
                blep::pulseEvents (o, inc, width, syncAt);
                updateWidthEdge (i);
                break;
            default: blep::triangleEvents (o, inc, syncAt); break;
        }
    }
}

//==============================================================================
template <int wave, int count>
__m128 UnisonOscillator::render (float inc, float left, float right, float syncAt, float width, float detune) noexcept
{
    if constexpr (count == 1)
    {
        const float out = single<wave> (inc, syncAt, width, detune);
        return _mm_setr_ps (left + out * gainLeft[0], right + out * gainRight[0], 0.0f, 0.0f);
    }
    else
    {
        constexpr int vectors = vectorsFor (count);
        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 maxInc = _mm_set1_ps (BlepOscillator::maxIncrement);
        const __m128 voiceInc = _mm_set1_ps (inc);
        const __m128 voiceDetune = _mm_set1_ps (detune);

        // Increments and phases as a single oscillator takes them: inc x detuneMultiplier, then
        // safeIncrement (a NaN or negative increment gives 0, -0 stays, above the maximum gives it).
        __m128 ph[vectors], xs[vectors];
        int events = 0;
        for (int v = 0; v < vectors; ++v)
        {
            __m128 m = _mm_add_ps (_mm_mul_ps (voiceDetune, _mm_load_ps (detuneFactor + 4 * v)), one);
            m = _mm_and_ps (m, _mm_cmpgt_ps (m, zero));
            __m128 x = _mm_mul_ps (voiceInc, m);
            x = _mm_and_ps (_mm_min_ps (maxInc, x), _mm_cmpge_ps (x, zero));
            if (v == vectors - 1)
                x = _mm_and_ps (x, _mm_load_ps (activeLanes + 4 * v)); // silent lanes stand still
            xs[v] = x;
            ph[v] = _mm_add_ps (_mm_load_ps (phase + 4 * v), x);
            _mm_store_ps (phase + 4 * v, ph[v]);

            __m128 due;
            if constexpr (wave == 2)
                due = _mm_or_ps (_mm_cmpge_ps (ph[v], one), _mm_cmpge_ps (ph[v], _mm_load_ps (widthEdge + 4 * v)));
            else if constexpr (wave == 3)
            {
                // The next corner: the peak while rising, else the wrap.
                const __m128 rising = _mm_cmpgt_ps (_mm_load_ps (triangleDirection + 4 * v), zero);
                due = _mm_cmpge_ps (ph[v], _mm_sub_ps (one, _mm_and_ps (rising, half)));
            }
            else
                due = _mm_cmpge_ps (ph[v], one);
            events |= _mm_movemask_ps (due) << (4 * v);
        }
        constexpr int active = (1 << count) - 1;

        if constexpr (wave == 4)
        {
            // The sine needs no corrections: its value at the advanced phase, then the wrap.
            __m128 out[vectors];
            const __m128 twoPi = _mm_set1_ps (6.2831855f);
            for (int v = 0; v < vectors; ++v)
            {
                const __m128 x = _mm_mul_ps (twoPi, ph[v]);
                const __m128 k = _mm_cvtepi32_ps (_mm_cvttps_epi32 (_mm_mul_ps (x, _mm_set1_ps (0.15915494f))));
                const __m128 h = _mm_or_ps (half, _mm_and_ps (_mm_cmplt_ps (x, zero), _mm_set1_ps (-0.0f)));
                out[v] = vfastersin (_mm_sub_ps (_mm_mul_ps (_mm_add_ps (h, k), twoPi), x));
            }
            wrapSines (events & active);
            return sum<count> (out, left, right);
        }
        else
        {
            if (syncAt >= 0.0f)
                events = active; // a sync restarts every oscillator
            events &= active;
            if (events == 0)
                return finish<wave, count> (ph, left, right);
            for (int v = 0; v < vectors; ++v)
                _mm_store_ps (increment + 4 * v, xs[v]);
            return renderEvents<wave, count> (inc, left, right, syncAt, width, events);
        }
    }
}

template <int wave, int count>
__m128 UnisonOscillator::renderEvents (float, float left, float right, float syncAt, float width, int events) noexcept
{
    // (The unused first parameter keeps the others in the registers render has them in.)
    runEvents (events, width, syncAt);
    __m128 ph[vectorsFor (count)];
    for (int v = 0; v < vectorsFor (count); ++v)
        ph[v] = _mm_load_ps (phase + 4 * v);
    return finish<wave, count> (ph, left, right);
}

template <int wave, int count>
inline __m128 UnisonOscillator::finish (const __m128* ph, float left, float right) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 half = _mm_set1_ps (0.5f);

    // The naive values into the delay, the delayed ones out; then the ring's slot of this
    // sample is cleared and the next one read, as in BlepOscillator::finishSample.
    const Rows rows = nextRows();

    __m128 out[vectorsFor (count)];
    for (int v = 0; v < vectorsFor (count); ++v)
    {
        __m128 naive;
        if constexpr (wave == 1)
            naive = _mm_sub_ps (ph[v], half);
        else if constexpr (wave == 2)
            naive = _mm_mul_ps (_mm_load_ps (pulseValue + 4 * v), half);
        else
        {
            const __m128 rising = _mm_cmpgt_ps (_mm_load_ps (triangleDirection + 4 * v), zero);
            naive = _mm_or_ps (_mm_and_ps (rising, ph[v]),
                               _mm_andnot_ps (rising, _mm_sub_ps (_mm_set1_ps (1.0f), ph[v])));
        }
        _mm_store_ps (rows.in + 4 * v, naive);
        _mm_store_ps (rows.slot + 4 * v, zero);
        const __m128 delayed = _mm_load_ps (rows.delayed + 4 * v);
        const __m128 ringValue = _mm_load_ps (rows.next + 4 * v);
        if constexpr (wave == 1)
            out[v] = _mm_add_ps (delayed, ringValue);
        else if constexpr (wave == 2)
            out[v] = _mm_sub_ps (ringValue, delayed);
        else
            out[v] = _mm_sub_ps (_mm_mul_ps (_mm_add_ps (delayed, ringValue), _mm_set1_ps (2.0f)), half);
    }
    return sum<count> (out, left, right);
}

template <int count>
inline __m128 UnisonOscillator::sum (const __m128* out, float left, float right) noexcept
{
    // Products side by side; the sums take them one oscillator after the other (oscillator 0
    // first), as the oscillators were once added in turn. Left and right go in lanes 0 and 1.
    __m128 sums = _mm_setr_ps (left, right, 0.0f, 0.0f);
    for (int v = 0; v < vectorsFor (count); ++v)
    {
        const __m128 toLeft = _mm_mul_ps (out[v], _mm_load_ps (gainLeft + 4 * v));
        const __m128 toRight = _mm_mul_ps (out[v], _mm_load_ps (gainRight + 4 * v));
        const __m128 low = _mm_unpacklo_ps (toLeft, toRight);   // l0 r0 l1 r1
        const __m128 high = _mm_unpackhi_ps (toLeft, toRight);  // l2 r2 l3 r3
        const int first = 4 * v;
        sums = _mm_add_ps (sums, low);
        if (first + 1 < count)
            sums = _mm_add_ps (sums, _mm_movehl_ps (low, low));
        if (first + 2 < count)
            sums = _mm_add_ps (sums, high);
        if (first + 3 < count)
            sums = _mm_add_ps (sums, _mm_movehl_ps (high, high));
    }
    return sums;
}

//==============================================================================
// The eight-lane form: the same steps lane by lane as `render` above, each in one AVX vector
// instead of two SSE ones. Only this part is compiled for AVX (not FMA: fused products would
// round differently); it runs only where the CPU has it.
#define VESK_AVX __attribute__ ((target ("avx")))


template <int count>
VESK_AVX inline __m128 UnisonOscillator::sumWide (__m256 out, float left, float right) noexcept
{
    // As in `render`: products side by side, sums in oscillator order in lanes 0 and 1.
    const __m256 toLeft = _mm256_mul_ps (out, _mm256_load_ps (gainLeft));
    const __m256 toRight = _mm256_mul_ps (out, _mm256_load_ps (gainRight));
    const __m256 low = _mm256_unpacklo_ps (toLeft, toRight);  // l0 r0 l1 r1 | l4 r4 l5 r5
    const __m256 high = _mm256_unpackhi_ps (toLeft, toRight); // l2 r2 l3 r3 | l6 r6 l7 r7
    const __m128 low0 = _mm256_castps256_ps128 (low);
    const __m128 high0 = _mm256_castps256_ps128 (high);
    const __m128 low1 = _mm256_extractf128_ps (low, 1);
    __m128 sums = _mm_add_ps (_mm_setr_ps (left, right, 0.0f, 0.0f), low0);
    sums = _mm_add_ps (sums, _mm_movehl_ps (low0, low0));
    sums = _mm_add_ps (sums, high0);
    sums = _mm_add_ps (sums, _mm_movehl_ps (high0, high0));
    sums = _mm_add_ps (sums, low1);
    if constexpr (count > 5)
        sums = _mm_add_ps (sums, _mm_movehl_ps (low1, low1));
    if constexpr (count > 6)
        sums = _mm_add_ps (sums, _mm256_extractf128_ps (high, 1));
    return sums;
}

template <int wave, int count>
VESK_AVX inline __m128 UnisonOscillator::finishWide (__m256 ph, float left, float right) noexcept
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 half = _mm256_set1_ps (0.5f);

    const Rows rows = nextRows();

    __m256 naive;
    if constexpr (wave == 1)
        naive = _mm256_sub_ps (ph, half);
    else if constexpr (wave == 2)
        naive = _mm256_mul_ps (_mm256_load_ps (pulseValue), half);
    else
    {
        const __m256 rising = _mm256_cmp_ps (_mm256_load_ps (triangleDirection), zero, _CMP_GT_OQ);
        naive = _mm256_or_ps (_mm256_and_ps (rising, ph),
                              _mm256_andnot_ps (rising, _mm256_sub_ps (_mm256_set1_ps (1.0f), ph)));
    }
    _mm256_store_ps (rows.in, naive);
    _mm256_store_ps (rows.slot, zero);
    const __m256 delayed = _mm256_load_ps (rows.delayed);
    const __m256 ringValue = _mm256_load_ps (rows.next);
    __m256 out;
    if constexpr (wave == 1)
        out = _mm256_add_ps (delayed, ringValue);
    else if constexpr (wave == 2)
        out = _mm256_sub_ps (ringValue, delayed);
    else
        out = _mm256_sub_ps (_mm256_mul_ps (_mm256_add_ps (delayed, ringValue), _mm256_set1_ps (2.0f)), half);
    return sumWide<count> (out, left, right);
}

template <int wave, int count>
VESK_AVX __m128 UnisonOscillator::renderWideEvents (float, float left, float right, float syncAt, float width,
                                                    int events) noexcept
{
    // (The unused first parameter keeps the others in the registers renderWide has them in.)
    runEvents (events, width, syncAt);
    return finishWide<wave, count> (_mm256_load_ps (phase), left, right);
}

template <int wave, int count>
VESK_AVX __m128 UnisonOscillator::renderWide (float inc, float left, float right, float syncAt, float width,
                                              float detune) noexcept
{
    static_assert (count > 4 && count <= maxVoices, "eight lanes pay only above four oscillators");
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 half = _mm256_set1_ps (0.5f);

    __m256 m = _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (detune), _mm256_load_ps (detuneFactor)), one);
    m = _mm256_and_ps (m, _mm256_cmp_ps (m, zero, _CMP_GT_OQ));
    __m256 x = _mm256_mul_ps (_mm256_set1_ps (inc), m);
    x = _mm256_and_ps (_mm256_min_ps (_mm256_set1_ps (BlepOscillator::maxIncrement), x),
                       _mm256_cmp_ps (x, zero, _CMP_GE_OQ));
    x = _mm256_and_ps (x, _mm256_load_ps (activeLanes));
    const __m256 ph = _mm256_add_ps (_mm256_load_ps (phase), x);
    _mm256_store_ps (phase, ph);

    __m256 due;
    if constexpr (wave == 2)
        due = _mm256_or_ps (_mm256_cmp_ps (ph, one, _CMP_GE_OQ),
                            _mm256_cmp_ps (ph, _mm256_load_ps (widthEdge), _CMP_GE_OQ));
    else if constexpr (wave == 3)
    {
        const __m256 rising = _mm256_cmp_ps (_mm256_load_ps (triangleDirection), zero, _CMP_GT_OQ);
        due = _mm256_cmp_ps (ph, _mm256_sub_ps (one, _mm256_and_ps (rising, half)), _CMP_GE_OQ);
    }
    else
        due = _mm256_cmp_ps (ph, one, _CMP_GE_OQ);
    constexpr int active = (1 << count) - 1;
    int events = _mm256_movemask_ps (due) & active;

    if constexpr (wave == 4)
    {
        const __m256 twoPi = _mm256_set1_ps (6.2831855f);
        const __m256 a = _mm256_mul_ps (twoPi, ph);
        const __m256 k = _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (_mm256_mul_ps (a, _mm256_set1_ps (0.15915494f))));
        const __m256 h = _mm256_or_ps (half, _mm256_and_ps (_mm256_cmp_ps (a, zero, _CMP_LT_OQ),
                                                            _mm256_set1_ps (-0.0f)));
        const __m256 out = vfastersin (_mm256_sub_ps (_mm256_mul_ps (_mm256_add_ps (h, k), twoPi), a));
        wrapSines (events);
        return sumWide<count> (out, left, right);
    }
    else
    {
        if (syncAt >= 0.0f)
            events = active; // a sync restarts every oscillator
        if (events == 0)
            return finishWide<wave, count> (ph, left, right);
        _mm256_store_ps (increment, x);
        return renderWideEvents<wave, count> (inc, left, right, syncAt, width, events);
    }
}

#undef VESK_AVX

// The table of one waveform's renderers for counts 1..7; `large` renders five to seven.
#define VESK_UNISON_RENDERERS(wave, large)                                                                       \
    &UnisonOscillator::render<wave, 1>, &UnisonOscillator::render<wave, 2>, &UnisonOscillator::render<wave, 3>, \
        &UnisonOscillator::render<wave, 4>, &UnisonOscillator::large<wave, 5>,                                  \
        &UnisonOscillator::large<wave, 6>, &UnisonOscillator::large<wave, 7>
#define VESK_UNISON_TABLE(large)                                                                 \
    {                                                                                            \
        VESK_UNISON_RENDERERS (1, large), VESK_UNISON_RENDERERS (2, large),                      \
            VESK_UNISON_RENDERERS (3, large), VESK_UNISON_RENDERERS (4, large)                   \
    }

const UnisonOscillator::Renderer UnisonOscillator::renderers[4 * maxVoices] = VESK_UNISON_TABLE (render);
const UnisonOscillator::Renderer UnisonOscillator::wideRenderers[4 * maxVoices] = VESK_UNISON_TABLE (renderWide);

#undef VESK_UNISON_TABLE
#undef VESK_UNISON_RENDERERS
