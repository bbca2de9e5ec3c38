#pragma once

// An effect's surroundings for its benchmarks: a parameter set on the bare test processor, a
// block of stereo noise, flush-to-zero as on the audio thread, and a block run the way the
// processor runs the effects (one call per sample).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>
#include <xmmintrin.h>

#include "ParamRegistry.h"
#include "TestProcessor.h"

struct EffectBenchRig
{
    static constexpr int blockSize = 512;

    EffectBenchRig()
    {
        _mm_setcsr (_mm_getcsr() | 0x8040);
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        for (auto& v : inL)
            v = dist (rng);
        for (auto& v : inR)
            v = dist (rng);
    }

    /** Sets a parameter to a normalised value, notifying the host. */
    void set (const juce::String& id, float value) { registry.getParameter (id)->setValueNotifyingHost (value); }

    /** One block of the noise through the effect, sample by sample. */
    template <typename Effect>
    void runBlock (Effect& effect)
    {
        for (size_t i = 0; i < inL.size(); ++i)
        {
            float l = inL[i], r = inR[i];
            effect.process (l, r);
            outL[i] = l;
            outR[i] = r;
        }
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
        benchmark::ClobberMemory();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TestProcessor processor;
    ParamRegistry registry { processor };
    std::vector<float> inL = std::vector<float> (blockSize), inR = std::vector<float> (blockSize);
    std::vector<float> outL = std::vector<float> (blockSize), outR = std::vector<float> (blockSize);
};
