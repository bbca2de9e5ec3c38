// Per-sample cost of the modulation matrix: twelve voices each write their sources and apply
// the matrix once per sample, with a given number of cables patched.

#include <benchmark/benchmark.h>

#include "ModMatrix.h"
#include "ParamListener.h"
#include "ParamRegistry.h"
#include "TestProcessor.h"

namespace
{
void twelveVoicesPerSample (benchmark::State& state)
{
    TestProcessor processor;
    ParamRegistry registry (processor);
    ParamListener params (registry);
    ModMatrix matrix (params);

    const int cables = (int) state.range (0);
    for (int i = 0; i < cables; ++i)
    {
        const int source = (i * 7) % ModMatrix::numSources, target = (i * 5) % ModMatrix::numTargets;
        matrix.addConnection (source, target);
        matrix.setConnectionIntensity (source, target, 0.8f);
    }

    float phase = 0.0f;
    for (auto _ : state)
    {
        for (int v = 0; v < ModMatrix::numVoices; ++v)
        {
            phase = phase > 1.0f ? -1.0f : phase + 0.001f;
            matrix.currentVoice = v;
            for (int s = 0; s < 13; ++s)
                matrix.sourceValues[s] = phase;
            matrix.applyForVoice();
        }
        benchmark::DoNotOptimize (matrix.values);
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (twelveVoicesPerSample)->ArgName ("cables")->Arg (0)->Arg (4)->Arg (16)->Arg (64);
} // namespace
