#include "Voice.h"

#include <xmmintrin.h>
#include "ParamListener.h"
#include "VoiceStages.h"

// Between the fronts and the filters: each voice's four sources through their levels, pans and
// the drive, then routed. Four voices to a vector, one voice to a lane; a lane does the
// arithmetic of a single voice, in the same order, so one voice alone runs the same code.

namespace
{
using Frame = Voice::Frame;
using voicestages::panLeft;
using voicestages::panRight;

/** The level of a source from its volume target: 4 x volume, not below 0 (NaN: 0), times the
    polarity. maxps gives its second operand for NaN and for two zeros, as `nonNegative` does. */
inline __m128 level (__m128 volume, __m128 polarity) noexcept
{
    return _mm_mul_ps (_mm_max_ps (_mm_mul_ps (_mm_set1_ps (4.0f), volume), _mm_setzero_ps()), polarity);
}

/** Where a source goes: filter 1, filter 2 (only in parallel routing) or, when neither, past both. */
struct Route
{
    bool toFilter1, toFilter2, bypass;

    Route (bool filter1, bool filter2, bool parallel) noexcept
        : toFilter1 (filter1), toFilter2 (filter2 && parallel), bypass (! toFilter1 && ! toFilter2)
    {
    }
};

/** The settings of the mix, read once for all voices of the sample. */
struct MixSettings
{
    __m128 subPolarity, osc1Polarity, osc2Polarity, drive;
    bool parallel;
    Route sub, osc1, osc2, noise;   // in routing order

    explicit MixSettings (const ParamListener& p) noexcept
        : subPolarity (_mm_set1_ps (p.subOscInv)),
          osc1Polarity (_mm_set1_ps (p.osc1Inv)),
          osc2Polarity (_mm_set1_ps (p.osc2Inv)),
          drive (_mm_set1_ps (p.filterDrive)),
          parallel (p.filterRouting),
          sub (p.filter1Osc3, p.filter2Osc3, parallel),
          osc1 (p.filter1Osc1, p.filter2Osc1, parallel),
          osc2 (p.filter1Osc2, p.filter2Osc2, parallel),
          noise (p.filter1Noise, p.filter2Noise, parallel)
    {
    }
};

/** Four voices' mix inputs, lane j of in[i] being input i of voice j. */
inline void loadLanes (const float* const rows[4], __m128 in[Frame::numMixInputs]) noexcept
{
    for (int i = 0; i < Frame::numMixInputs; i += 4)
    {
        __m128 a = _mm_load_ps (rows[0] + i), b = _mm_load_ps (rows[1] + i);
        __m128 c = _mm_load_ps (rows[2] + i), d = _mm_load_ps (rows[3] + i);
        _MM_TRANSPOSE4_PS (a, b, c, d);
        in[i] = a;
        in[i + 1] = b;
        in[i + 2] = c;
        in[i + 3] = d;
    }
}

/** The sources' left and right, in routing order (sub, oscillator 1, oscillator 2, noise),
    through their levels and pans and the drive. */
inline void levelAndPan (const __m128 in[Frame::numMixInputs], const MixSettings& m, __m128 source[8]) noexcept
{
    // The products in the order a single voice used to form them.
    const __m128 subLevel = _mm_mul_ps (in[Frame::subOut], level (in[Frame::subVolume], m.subPolarity));
    const __m128 level1 = level (in[Frame::osc1Volume], m.osc1Polarity);
    const __m128 level2 = level (in[Frame::osc2Volume], m.osc2Polarity);
    source[0] = _mm_mul_ps (subLevel, panLeft (in[Frame::subPan]));
    source[1] = _mm_mul_ps (subLevel, panRight (in[Frame::subPan]));
    source[2] = _mm_mul_ps (in[Frame::osc1Left], _mm_mul_ps (level1, panLeft (in[Frame::osc1Pan])));
    source[3] = _mm_mul_ps (in[Frame::osc1Right], _mm_mul_ps (level1, panRight (in[Frame::osc1Pan])));
    source[4] = _mm_mul_ps (in[Frame::osc2Left], _mm_mul_ps (level2, panLeft (in[Frame::osc2Pan])));
    source[5] = _mm_mul_ps (in[Frame::osc2Right], _mm_mul_ps (level2, panRight (in[Frame::osc2Pan])));
    source[6] = _mm_mul_ps (in[Frame::noiseOut], panLeft (in[Frame::noisePan]));
    source[7] = _mm_mul_ps (in[Frame::noiseOut], panRight (in[Frame::noisePan]));

    // 19. Drive.
    for (int i = 0; i < 8; ++i)
        source[i] = _mm_mul_ps (source[i], m.drive);
}

/** 20. Routing, the sources summed in their order. */
inline void route (const __m128 source[8], const MixSettings& m, __m128 out[Frame::numRouted]) noexcept
{
    for (int i = 0; i < Frame::numRouted; ++i)
        out[i] = _mm_setzero_ps();
    const Route* const routes[4] = { &m.sub, &m.osc1, &m.osc2, &m.noise };
    for (int i = 0; i < 4; ++i)
    {
        const Route& r = *routes[i];
        const __m128 l = source[2 * i], rr = source[2 * i + 1];
        if (r.toFilter1)
        {
            out[Frame::in1Left] = _mm_add_ps (out[Frame::in1Left], l);
            out[Frame::in1Right] = _mm_add_ps (out[Frame::in1Right], rr);
        }
        if (r.toFilter2)
        {
            out[Frame::in2Left] = _mm_add_ps (out[Frame::in2Left], l);
            out[Frame::in2Right] = _mm_add_ps (out[Frame::in2Right], rr);
        }
        if (r.bypass)
        {
            out[Frame::bypassLeft] = _mm_add_ps (out[Frame::bypassLeft], l);
            out[Frame::bypassRight] = _mm_add_ps (out[Frame::bypassRight], rr);
        }
    }
}

/** The routed sums back to one row per voice, for the first here voices of the four. */
inline void storeRows (const __m128 out[Frame::numRouted], Voice* const* voices, int here) noexcept
{
    for (int i = 0; i < Frame::numRouted; i += 4)
    {
        __m128 a = out[i], b = out[i + 1], c = out[i + 2], d = out[i + 3];
        _MM_TRANSPOSE4_PS (a, b, c, d);
        const __m128 rowsOut[4] = { a, b, c, d };
        for (int j = 0; j < here; ++j)
            _mm_store_ps (voices[j]->frame.routed + i, rowsOut[j]);
    }
}
} // namespace

void Voice::mixSources (Voice* const* voices, int count) noexcept
{
    if (count <= 0)
        return;

    const MixSettings settings (*voices[0]->params);
    alignas (16) static const float silence[Frame::numMixInputs] {};
    for (int first = 0; first < count; first += 4)
    {
        Voice* const* const four = voices + first;
        const int here = count - first < 4 ? count - first : 4;
        const float* rows[4];
        for (int j = 0; j < 4; ++j)
            rows[j] = j < here ? four[j]->frame.mixInputs : silence;

        __m128 in[Frame::numMixInputs], source[8], out[Frame::numRouted];
        loadLanes (rows, in);
        levelAndPan (in, settings, source);
        route (source, settings, out);
        storeRows (out, four, here);
        for (int j = 0; j < here; ++j)
            four[j]->frame.parallel = settings.parallel;
    }
}
