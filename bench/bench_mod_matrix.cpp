// Per-sample cost of the modulation matrix: twelve voices each write their sources and apply
// the matrix once per sample, with a given number of cables patched.

#include <benchmark/benchmark.h>

#include "ModMatrix.h"
#include "ParamListener.h"
#include "ParamRegistry.h"

namespace
{
struct NullProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "bench"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

void twelveVoicesPerSample (benchmark::State& state)
{
    NullProcessor processor;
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
