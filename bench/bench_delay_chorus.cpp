// Per-sample cost of the delay and the chorus, run the way the processor runs them: one call
// per sample over a block of 512 samples at 44.1 kHz.

#include <benchmark/benchmark.h>

#include "ChorusEngine.h"
#include "DelayEngine.h"
#include "EffectBenchRig.h"

namespace
{
// The delay switched on, half wet, with feedback: every sample runs both lines.
void delayBlock (benchmark::State& state)
{
    EffectBenchRig s;
    DelayEngine delay (s.registry);
    delay.setSampleRate (44100.0f);
    s.set (ParamIds::delayOn, 1.0f);
    s.set (ParamIds::delayDryWet, 0.7f);
    s.set (ParamIds::delayFeedback, 0.4f);
    s.set (ParamIds::delayTime, 0.3f);
    for (auto _ : state)
        s.runBlock (delay);
    state.SetItemsProcessed (state.iterations() * EffectBenchRig::blockSize);
}
BENCHMARK (delayBlock);

// Chorus I alone, and both choruses: two or four line steps per sample.
void chorusBlock (benchmark::State& state)
{
    EffectBenchRig s;
    ChorusEngine chorus (s.registry);
    chorus.setSampleRate (44100.0f);
    s.set (ParamIds::chorusDryWet, 0.5f);
    s.set (ParamIds::chorusOne, 1.0f);
    s.set (ParamIds::chorusTwo, state.range (0) == 2 ? 1.0f : 0.0f);
    for (auto _ : state)
        s.runBlock (chorus);
    state.SetItemsProcessed (state.iterations() * EffectBenchRig::blockSize);
}
BENCHMARK (chorusBlock)->Arg (1)->Arg (2)->ArgName ("choruses");

// Both choruses off: the cost of passing the signal through untouched.
void chorusOffBlock (benchmark::State& state)
{
    EffectBenchRig s;
    ChorusEngine chorus (s.registry);
    chorus.setSampleRate (44100.0f);
    for (auto _ : state)
        s.runBlock (chorus);
    state.SetItemsProcessed (state.iterations() * EffectBenchRig::blockSize);
}
BENCHMARK (chorusOffBlock);

// The sample-rate hand-over on the audio thread: both delay buffers emptied for the new rate.
void delaySampleRateChange (benchmark::State& state)
{
    EffectBenchRig s;
    DelayEngine delay (s.registry);
    bool high = false;
    for (auto _ : state)
    {
        delay.setSampleRate (high ? 96000.0f : 48000.0f);
        high = ! high;
    }
}
BENCHMARK (delaySampleRateChange);
} // namespace
