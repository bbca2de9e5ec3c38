// Per-sample cost of the delay and the chorus, run the way the processor runs them: one call
// per sample over a block of 512 samples at 44.1 kHz.

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <random>
#include <vector>
#include <xmmintrin.h>

#include "ChorusEngine.h"
#include "DelayEngine.h"
#include "ParamRegistry.h"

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

constexpr int blockSize = 512;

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

    template <typename Engine>
    void runBlock (Engine& engine)
    {
        for (size_t i = 0; i < inL.size(); ++i)
        {
            float l = inL[i], r = inR[i];
            engine.process (l, r);
            outL[i] = l;
            outR[i] = r;
        }
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
        benchmark::ClobberMemory();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    BenchProcessor processor;
    ParamRegistry registry { processor };
    std::vector<float> inL = std::vector<float> (blockSize), inR = std::vector<float> (blockSize);
    std::vector<float> outL = std::vector<float> (blockSize), outR = std::vector<float> (blockSize);
};

// The delay switched on, half wet, with feedback: every sample runs both lines.
void delayBlock (benchmark::State& state)
{
    Setup s;
    DelayEngine delay (s.registry);
    delay.setSampleRate (44100.0f);
    s.set (ParamIds::delayOn, 1.0f);
    s.set (ParamIds::delayDryWet, 0.7f);
    s.set (ParamIds::delayFeedback, 0.4f);
    s.set (ParamIds::delayTime, 0.3f);
    for (auto _ : state)
        s.runBlock (delay);
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (delayBlock);

// Chorus I alone, and both choruses: two or four line steps per sample.
void chorusBlock (benchmark::State& state)
{
    Setup s;
    ChorusEngine chorus (s.registry);
    chorus.setSampleRate (44100.0f);
    s.set (ParamIds::chorusDryWet, 0.5f);
    s.set (ParamIds::chorusOne, 1.0f);
    s.set (ParamIds::chorusTwo, state.range (0) == 2 ? 1.0f : 0.0f);
    for (auto _ : state)
        s.runBlock (chorus);
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (chorusBlock)->Arg (1)->Arg (2)->ArgName ("choruses");

// Both choruses off: the cost of passing the signal through untouched.
void chorusOffBlock (benchmark::State& state)
{
    Setup s;
    ChorusEngine chorus (s.registry);
    chorus.setSampleRate (44100.0f);
    for (auto _ : state)
        s.runBlock (chorus);
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (chorusOffBlock);

// The sample-rate hand-over on the audio thread: both delay buffers emptied for the new rate.
void delaySampleRateChange (benchmark::State& state)
{
    Setup s;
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
