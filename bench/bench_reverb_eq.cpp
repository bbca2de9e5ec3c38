// Per-sample cost of the reverb and the EQ, run the way the processor runs them: one call per
// sample over a block.

#include <benchmark/benchmark.h>

#include "EffectBenchRig.h"
#include "EqEngine.h"
#include "ReverbEngine.h"

namespace
{
void BM_Reverb (benchmark::State& state)
{
    EffectBenchRig s;
    s.set (ParamIds::reverbOn, 1.0f);
    s.set (ParamIds::reverbDryWet, 0.5f);
    s.set (ParamIds::reverbSize, 0.9f);
    ReverbEngine engine (s.registry);
    engine.setSampleRate ((float) state.range (0));
    engine.pushAllParameters();
    for (auto _ : state)
        s.runBlock (engine);
    state.SetItemsProcessed (state.iterations() * (int64_t) s.inL.size());
}
BENCHMARK (BM_Reverb)->Arg (44100)->Arg (192000);

void BM_EqOn (benchmark::State& state)
{
    EffectBenchRig s;
    s.set (ParamIds::eqOn, 1.0f);
    s.set (ParamIds::eqAmount, 0.8f);
    EqEngine engine (s.registry);
    engine.setSampleRate (44100.0f);
    for (auto _ : state)
        s.runBlock (engine);
    state.SetItemsProcessed (state.iterations() * (int64_t) s.inL.size());
}
BENCHMARK (BM_EqOn);

// A parameter moving every block: the coefficients are recomputed once per block.
void BM_EqOnAutomated (benchmark::State& state)
{
    EffectBenchRig s;
    s.set (ParamIds::eqOn, 1.0f);
    EqEngine engine (s.registry);
    engine.setSampleRate (44100.0f);
    float freq = 0.0f;
    for (auto _ : state)
    {
        freq = freq < 1.0f ? freq + 0.01f : 0.0f;
        engine.parameterChanged (ParamIds::eqFreq, freq);
        s.runBlock (engine);
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) s.inL.size());
}
BENCHMARK (BM_EqOnAutomated);

void BM_EqOff (benchmark::State& state)
{
    EffectBenchRig s;
    EqEngine engine (s.registry);
    engine.setSampleRate (44100.0f);
    for (auto _ : state)
        s.runBlock (engine);
    state.SetItemsProcessed (state.iterations() * (int64_t) s.inL.size());
}
BENCHMARK (BM_EqOff);
} // namespace
