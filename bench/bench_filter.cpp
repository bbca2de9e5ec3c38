// Cost of one voice's filter path per output sample: two up-samplings, four steps of both
// stereo filters, one down-sampling, and the tuning computation.

#include "HalfBandResampler.h"
#include "MultiModeFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>
#include <xmmintrin.h>

namespace
{
// Sets the flush-to-zero and denormals-are-zero bits of the SSE control word for the object's
// lifetime, so tiny filter states cost no more than ordinary floats.
struct FlushDenormals
{
    // The previous control word is kept and restored in the destructor, so later benchmarks in the
    // same process run in the mode they started in.
    FlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr (saved); }
    unsigned int saved;
};

void BM_VoiceFilterPath (benchmark::State& state)
{
    FlushDenormals flush;
    HalfBandResampler up1, up2, down;
    MultiModeFilter filter;
    filter.setModeA (MultiModeFilter::lowPass4);
    filter.setModeB (MultiModeFilter::bandPass4);
    float phase = 0.0f;
    float cutoff = 60.0f;
    for (auto _ : state)
    {
        // The phase steps 0.01 and wraps past 1, making x a sawtooth in [-1, 1] that repeats every
        // 100 iterations (phase 0.5 gives x = 0).
        phase += 0.01f;
        if (phase > 1.0f)
            phase -= 1.0f;
        const float x = 2.0f * phase - 1.0f;
        // The cutoff climbs 0.001 per sample from 60 and falls back to 40 once past 140, so the
        // tunings are computed for a changing value every sample.
        cutoff = cutoff > 140.0f ? 40.0f : cutoff + 0.001f;
        const auto t = MultiModeFilter::computeTunings (cutoff, cutoff + 12.0f, 0.7f, 0.3f, 0.0f, 1.0f / 44100.0f);

        float aLeft[4], aRight[4], bLeft[4], bRight[4], outLeft[4], outRight[4];
        // Each up-sampler turns one stereo input into four stereo samples; the second gets a
        // half-level copy of x.
        up1.upsample (x, -x, aLeft, aRight);
        up2.upsample (0.5f * x, 0.5f * x, bLeft, bRight);
        for (int j = 0; j < 4; ++j)
        {
            // Both filters step once per up-sampled pair, and their outputs are summed before the
            // four samples are folded back to one.
            filter.process4 (aLeft[j], aRight[j], bLeft[j], bRight[j], t.gA, t.gB, t.kA, t.kB);
            outLeft[j] = aLeft[j] + bLeft[j];
            outRight[j] = aRight[j] + bRight[j];
        }
        float left, right;
        down.downsample (outLeft, outRight, left, right);
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
    }
}
BENCHMARK (BM_VoiceFilterPath);
} // namespace

namespace
{
void BM_FilterStep (benchmark::State& state)
{
    FlushDenormals flush;
    MultiModeFilter filter;
    const float g = 0.2f, k = 3.0f;
    float x = 0.5f;
    for (auto _ : state)
    {
        // Flipping the sign each iteration keeps the input from settling to a constant.
        x = -x;
        float a = x, b = x, c = x, d = x;
        filter.process4 (a, b, c, d, g, g, k, k);
        benchmark::DoNotOptimize (a);
        benchmark::DoNotOptimize (d);
    }
}
BENCHMARK (BM_FilterStep);

void BM_ResampleUpAndDown (benchmark::State& state)
{
    FlushDenormals flush;
    HalfBandResampler resampler;
    float x = 0.5f;
    for (auto _ : state)
    {
        x = -x;
        float left[4], right[4], outLeft, outRight;
        resampler.upsample (x, x, left, right);
        resampler.downsample (left, right, outLeft, outRight);
        benchmark::DoNotOptimize (outLeft);
        benchmark::DoNotOptimize (outRight);
    }
}
BENCHMARK (BM_ResampleUpAndDown);
} // namespace

namespace
{
// The four filter steps of one output sample for every voice at once, as the voice manager runs
// them (interleaved; two voices to a vector where the CPU has AVX). Argument: number of voices.
void BM_FilterStepsOfVoices (benchmark::State& state)
{
    FlushDenormals flush;
    const int count = (int) state.range (0);
    // Pointers are taken after both vectors are sized and neither grows afterwards, so they stay
    // valid for processSteps.
    std::vector<MultiModeFilter> filters ((size_t) count);
    std::vector<MultiModeFilter::Steps> steps ((size_t) count);
    std::vector<MultiModeFilter*> filterPointers;
    std::vector<MultiModeFilter::Steps*> stepPointers;
    for (int v = 0; v < count; ++v)
    {
        filterPointers.push_back (&filters[(size_t) v]);
        stepPointers.push_back (&steps[(size_t) v]);
        // Each voice gets its own cutoff, 50 + 5 per voice: voice 0 gets 50, voice 11 gets 105.
        const auto t = MultiModeFilter::computeTunings (50.0f + 5.0f * (float) v, 90.0f, 0.6f, 0.2f, 0.0f, 1.0f / 44100.0f);
        steps[(size_t) v].gA = t.gA;
        steps[(size_t) v].gB = t.gB;
        steps[(size_t) v].kA = t.kA;
        steps[(size_t) v].kB = t.kB;
    }
    float x = 0.5f;
    for (auto _ : state)
    {
        x = -x;
        for (auto& s : steps)
            for (auto& lanes : s.lanes)
                for (auto& lane : lanes)
                    lane = x;
        MultiModeFilter::processSteps (filterPointers.data(), stepPointers.data(), count);
        benchmark::DoNotOptimize (steps[0].lanes[3][0]);
    }
    // The counter is multiplied by the iterations and divided by the time, giving voice samples
    // per second: 12 per iteration with 12 voices.
    state.counters["voice_samples"] = benchmark::Counter ((double) count, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (BM_FilterStepsOfVoices)->Arg (1)->Arg (12);
} // namespace
