// Per-sample cost of the reverb and the EQ, run the way the processor runs them: one call per
// sample over a block.

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <random>
#include <vector>
#include <xmmintrin.h>

#include "EqEngine.h"
#include "ParamRegistry.h"
#include "ReverbEngine.h"

namespace
{
class BenchProcessor : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "bench"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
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

struct Setup
{
    Setup()
    {
        _mm_setcsr (_mm_getcsr() | 0x8040);
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        for (auto& v : inL)
            v = dist (rng);
        for (auto& v : inR)
            v = dist (rng);
    }

    void set (const juce::String& id, float value) { registry.getParameter (id)->setValueNotifyingHost (value); }

    juce::ScopedJuceInitialiser_GUI juce;
    BenchProcessor processor;
    ParamRegistry registry { processor };
    std::vector<float> inL = std::vector<float> (512), inR = std::vector<float> (512);
    std::vector<float> outL = std::vector<float> (512), outR = std::vector<float> (512);
};

template <typename Engine>
void runBlock (Engine& engine, Setup& s)
{
    for (size_t i = 0; i < s.inL.size(); ++i)
    {
        float l = s.inL[i], r = s.inR[i];
        engine.process (l, r);
        s.outL[i] = l;
        s.outR[i] = r;
    }
    benchmark::DoNotOptimize (s.outL.data());
    benchmark::DoNotOptimize (s.outR.data());
}

void BM_Reverb (benchmark::State& state)
{
    Setup s;
    s.set (ParamIds::reverbOn, 1.0f);
    s.set (ParamIds::reverbDryWet, 0.5f);
    s.set (ParamIds::reverbSize, 0.9f);
    ReverbEngine engine (s.registry);
    engine.setSampleRate ((float) state.range (0));
    engine.pushAllParameters();
    for (auto _ : state)
        runBlock (engine, s);
    state.SetItemsProcessed (state.iterations() * (int64_t) s.inL.size());
}
BENCHMARK (BM_Reverb)->Arg (44100)->Arg (192000);

void BM_EqOn (benchmark::State& state)
{
    Setup s;
    s.set (ParamIds::eqOn, 1.0f);
    s.set (ParamIds::eqAmount, 0.8f);
    EqEngine engine (s.registry);
    engine.setSampleRate (44100.0f);
    for (auto _ : state)
        runBlock (engine, s);
    state.SetItemsProcessed (state.iterations() * (int64_t) s.inL.size());
}
BENCHMARK (BM_EqOn);

// A parameter moving every block: the coefficients are recomputed once per block.
void BM_EqOnAutomated (benchmark::State& state)
{
    Setup s;
    s.set (ParamIds::eqOn, 1.0f);
    EqEngine engine (s.registry);
    engine.setSampleRate (44100.0f);
    float freq = 0.0f;
    for (auto _ : state)
    {
        freq = freq < 1.0f ? freq + 0.01f : 0.0f;
        engine.parameterChanged (ParamIds::eqFreq, freq);
        runBlock (engine, s);
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) s.inL.size());
}
BENCHMARK (BM_EqOnAutomated);

void BM_EqOff (benchmark::State& state)
{
    Setup s;
    EqEngine engine (s.registry);
    engine.setSampleRate (44100.0f);
    for (auto _ : state)
        runBlock (engine, s);
    state.SetItemsProcessed (state.iterations() * (int64_t) s.inL.size());
}
BENCHMARK (BM_EqOff);
} // namespace
