#include "Voice.h"

#include <xmmintrin.h>
#include "FastMath.h"
#include "HalfBandResampler.h"
#include "MultiModeFilter.h"
#include "ParamListener.h"

// The filters run at four times the sample rate: each voice's filter inputs are up-sampled before
// them and their outputs down-sampled after them. One voice at a time in four SSE lanes, or four
// voices to an AVX-512 vector (each in its own 128-bit lane, with the same arithmetic) where the
// CPU has it and the voices share their routing.

namespace
{
/** How many of the first count voices run their resamplers four to a vector: whole fours that
    share the first voice's routing, and only where the CPU has AVX-512. */
inline int voicesInQuads (Voice* const* voices, int count) noexcept
{
    if (count < 4 || ! MultiModeFilter::hasAvx512())
        return 0;
    const bool parallel = voices[0]->frame.parallel;
    int n = 0;
    while (n < count && voices[n]->frame.parallel == parallel)
        ++n;
    return n - n % 4;
}

/** quads fours of voices through run<count>, three fours (twelve voices) at a time. */
template <void (*three) (Voice* const*) noexcept, void (*two) (Voice* const*) noexcept, void (*one) (Voice* const*) noexcept>
inline void inThrees (Voice* const* v, int quads) noexcept
{
    for (; quads >= 3; quads -= 3, v += 12)
        three (v);
    if (quads == 2)
        two (v);
    else if (quads == 1)
        one (v);
}

/** The weights of filter 1 (lanes 0-1) and filter 2 (lanes 2-3) in parallel routing. */
inline __m128 balanceWeights (float balance) noexcept
{
    const float w1 = fastmath::minOf (1.0f, 2.0f * (1.0f - balance));
    const float w2 = fastmath::minOf (1.0f, 2.0f * balance);
    return _mm_setr_ps (w1, w1, w2, w2);
}
} // namespace

//==============================================================================
// Up-sampling

void Voice::upsampleInputs (Voice* const* voices, int count) noexcept
{
    const int inQuads = voicesInQuads (voices, count);
    if (inQuads > 0)
        upsampleQuads (voices, inQuads / 4);
    for (int done = inQuads; done < count; ++done)
        voices[done]->upsample();
}

void Voice::upsample() noexcept
{
    // Up-sampled inputs for the four steps: filter 1 in lanes 0-1, filter 2 in lanes 2-3 (its own
    // input in parallel routing, filter 1's outputs of the previous sample in serial routing).
    auto& steps = filterSteps;
    __m128 up1[2];
    resampler1->upsamplePairs (frame.routed[Frame::in1Left], frame.routed[Frame::in1Right], up1[0], up1[1]);
    __m128 second[4];   // lanes 0-1: what filter 2 takes in each step
    if (frame.parallel)
    {
        __m128 up2[2];
        resampler2->upsamplePairs (frame.routed[Frame::in2Left], frame.routed[Frame::in2Right], up2[0], up2[1]);
        for (int half = 0; half < 2; ++half)
        {
            second[2 * half] = up2[half];
            second[2 * half + 1] = _mm_movehl_ps (up2[half], up2[half]);
        }
    }
    else
    {
        for (int i = 0; i < 4; ++i)
            second[i] = _mm_load_ps (serialInput[i]);
    }
    for (int half = 0; half < 2; ++half)
    {
        _mm_store_ps (steps.lanes[2 * half], _mm_movelh_ps (up1[half], second[2 * half]));
        _mm_store_ps (steps.lanes[2 * half + 1], _mm_shuffle_ps (up1[half], second[2 * half + 1], _MM_SHUFFLE (1, 0, 3, 2)));
    }
}

VESK_AVX512_BEGIN
template <int count>
VESK_AVX512 inline void Voice::upsampleQuads (Voice* const* v) noexcept
{
    using namespace quadlanes;
    constexpr int n = 4 * count;
    HalfBandResampler* first[n];
    HalfBandResampler* second[n];
    for (int j = 0; j < n; ++j)
    {
        first[j] = v[j]->resampler1.get();
        second[j] = v[j]->resampler2.get();
    }
    // Lanes 0-3 of each voice's row: filter 1's input left and right, filter 2's left and right.
    __m512 routed[count], up1[count][2];
    for (int q = 0; q < count; ++q)
        routed[q] = load (v[4 * q]->frame.routed, v[4 * q + 1]->frame.routed, v[4 * q + 2]->frame.routed,
                          v[4 * q + 3]->frame.routed);
    __m512 early[count], late[count];
    HalfBandResampler::upsampleQuads<count> (first, routed, early, late);
    for (int q = 0; q < count; ++q)
    {
        up1[q][0] = early[q];
        up1[q][1] = late[q];
    }

    __m512 lanes[count][4];
    if (v[0]->frame.parallel)
    {
        __m512 in2[count];
        for (int q = 0; q < count; ++q)
            in2[q] = _mm512_shuffle_ps (routed[q], routed[q], _MM_SHUFFLE (3, 2, 3, 2));
        HalfBandResampler::upsampleQuads<count> (second, in2, early, late);
        for (int q = 0; q < count; ++q)
        {
            const __m512 up2[2] = { early[q], late[q] };
            for (int half = 0; half < 2; ++half)
            {
                lanes[q][2 * half] = _mm512_shuffle_ps (up1[q][half], up2[half], _MM_SHUFFLE (1, 0, 1, 0));
                lanes[q][2 * half + 1] = _mm512_shuffle_ps (up1[q][half], up2[half], _MM_SHUFFLE (3, 2, 3, 2));
            }
        }
    }
    else
    {
        for (int q = 0; q < count; ++q)
        {
            Voice* const* w = v + 4 * q;
            for (int half = 0; half < 2; ++half)
            {
                const int i = 2 * half;
                const __m512 a = load (w[0]->serialInput[i], w[1]->serialInput[i], w[2]->serialInput[i], w[3]->serialInput[i]);
                const __m512 b = load (w[0]->serialInput[i + 1], w[1]->serialInput[i + 1], w[2]->serialInput[i + 1],
                                       w[3]->serialInput[i + 1]);
                lanes[q][i] = _mm512_shuffle_ps (up1[q][half], a, _MM_SHUFFLE (1, 0, 1, 0));
                lanes[q][i + 1] = _mm512_shuffle_ps (up1[q][half], b, _MM_SHUFFLE (1, 0, 3, 2));
            }
        }
    }
    for (int q = 0; q < count; ++q)
    {
        Voice* const* w = v + 4 * q;
        for (int i = 0; i < 4; ++i)
            store (w[0]->filterSteps.lanes[i], w[1]->filterSteps.lanes[i], w[2]->filterSteps.lanes[i],
                   w[3]->filterSteps.lanes[i], lanes[q][i]);
    }
}
VESK_AVX512_END

void Voice::upsampleQuads (Voice* const* v, int quads) noexcept
{
    inThrees<&upsampleQuads<3>, &upsampleQuads<2>, &upsampleQuads<1>> (v, quads);
}

//==============================================================================
// Down-sampling

void Voice::finishFilters (Voice* const* voices, int count) noexcept
{
    const int inQuads = voicesInQuads (voices, count);
    if (inQuads > 0)
        downsampleQuads (voices, inQuads / 4);
    for (int done = inQuads; done < count; ++done)
        voices[done]->downsample();
}

void Voice::downsample() noexcept
{
    const auto& steps = filterSteps;
    __m128 out[4];   // lanes 0-1: left and right of each step's output
    HalfBandResampler* down = resampler1.get();
    if (frame.parallel)
    {
        const __m128 weights = balanceWeights (params->filterBalance);
        for (int i = 0; i < 4; ++i)
        {
            const __m128 weighted = _mm_mul_ps (_mm_load_ps (steps.lanes[i]), weights);
            out[i] = _mm_add_ps (weighted, _mm_movehl_ps (weighted, weighted));
        }
        down = resampler3.get();
    }
    else
    {
        // Filter 2 ran on filter 1's output of the previous sample.
        for (int i = 0; i < 4; ++i)
        {
            const __m128 lanes = _mm_load_ps (steps.lanes[i]);
            out[i] = _mm_movehl_ps (lanes, lanes);
            _mm_store_ps (serialInput[i], lanes);
        }
    }
    alignas (16) float h[4];
    _mm_store_ps (h, down->downsamplePairs (out));
    frame.filteredLeft = h[0];
    frame.filteredRight = h[1];
}

VESK_AVX512_BEGIN
template <int count>
VESK_AVX512 inline void Voice::downsampleQuads (Voice* const* v) noexcept
{
    using namespace quadlanes;
    constexpr int n = 4 * count;
    const bool parallel = v[0]->frame.parallel;
    HalfBandResampler* down[n];
    for (int j = 0; j < n; ++j)
        down[j] = parallel ? v[j]->resampler3.get() : v[j]->resampler1.get();

    __m512 out[count][4];   // lanes 0-1 of each voice's row: left and right of each step's output
    const __m512 weights = _mm512_broadcast_f32x4 (balanceWeights (v[0]->params->filterBalance));
    for (int q = 0; q < count; ++q)
    {
        Voice* const* w = v + 4 * q;
        for (int i = 0; i < 4; ++i)
        {
            const __m512 lanes = load (w[0]->filterSteps.lanes[i], w[1]->filterSteps.lanes[i], w[2]->filterSteps.lanes[i],
                                       w[3]->filterSteps.lanes[i]);
            if (parallel)
            {
                const __m512 weighted = _mm512_mul_ps (lanes, weights);
                out[q][i] = _mm512_add_ps (weighted, _mm512_shuffle_ps (weighted, weighted, _MM_SHUFFLE (3, 2, 3, 2)));
            }
            else
            {
                out[q][i] = _mm512_shuffle_ps (lanes, lanes, _MM_SHUFFLE (3, 2, 3, 2));
                store (w[0]->serialInput[i], w[1]->serialInput[i], w[2]->serialInput[i], w[3]->serialInput[i], lanes);
            }
        }
    }
    __m512 h[count];
    HalfBandResampler::downsampleQuads<count> (down, out, h);
    for (int q = 0; q < count; ++q)
    {
        alignas (64) float values[16];
        _mm512_store_ps (values, h[q]);
        for (int j = 0; j < 4; ++j)
        {
            v[4 * q + j]->frame.filteredLeft = values[4 * j];
            v[4 * q + j]->frame.filteredRight = values[4 * j + 1];
        }
    }
}
VESK_AVX512_END

void Voice::downsampleQuads (Voice* const* v, int quads) noexcept
{
    inThrees<&downsampleQuads<3>, &downsampleQuads<2>, &downsampleQuads<1>> (v, quads);
}
