// Cost of one host block through the whole instrument: processBlock of 512 samples at 44.1 kHz on
// the real processor, from the idle instance to a full chord of unison voices through every
// effect. "x_realtime" is how many seconds of audio one second of this thread renders (above 1
// keeps up with the host; its inverse is the share of one core the instrument takes). Google
// Benchmark prints it as a rate ("/s"), since it is the audio time per block over the time taken.

#include "ParamIds.h"
#include "TemporaryHome.h"
#include "VeskAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

enum class Scene
{
    idle,
    oneNote,
    unisonChord,
    unisonChordAllEffects
};

void set (juce::AudioProcessor& p, const juce::String& id, float normalised)
{
    for (auto* parameter : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withId->getParameterID() == id)
                parameter->setValueNotifyingHost (normalised);
}

void renderBlock (benchmark::State& state, Scene scene)
{
    static TemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI juce;

    std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
    auto& p = *instance;
    p.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);

    if (scene == Scene::unisonChord || scene == Scene::unisonChordAllEffects)
    {
        set (p, ParamIds::numberOfVoices, 1.0f);        // 12 voices
        set (p, ParamIds::osc1NumberOfVoices, 1.0f);    // 7 unison voices
    }
    if (scene == Scene::unisonChordAllEffects)
    {
        const std::pair<juce::String, float> effects[] = {
            { ParamIds::eqOn, 1.0f },      { ParamIds::eqAmount, 0.8f },    { ParamIds::chorusOne, 1.0f },
            { ParamIds::chorusTwo, 1.0f }, { ParamIds::delayOn, 1.0f },     { ParamIds::delayFeedback, 0.6f },
            { ParamIds::reverbOn, 1.0f },  { ParamIds::reverbDryWet, 0.6f },
        };
        for (const auto& [id, value] : effects)
            set (p, id, value);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    const int keys = scene == Scene::idle ? 0 : (scene == Scene::oneNote ? 1 : 12);
    for (int k = 0; k < keys; ++k)
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + 2 * k, (juce::uint8) 100), 0);

    // Past the attacks and the smoothers' start, so every block measured is a steady one.
    for (int i = 0; i < 40; ++i)
        p.processBlock (buffer, midi);

    for (auto _ : state)
    {
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["x_realtime"] = benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
    p.releaseResources();
}

[[maybe_unused]] const bool registered = []
{
    benchmark::RegisterBenchmark ("idle", renderBlock, Scene::idle);
    benchmark::RegisterBenchmark ("one note", renderBlock, Scene::oneNote);
    benchmark::RegisterBenchmark ("12-note chord, 7 unison voices each", renderBlock, Scene::unisonChord);
    benchmark::RegisterBenchmark ("12-note chord with all effects on (EQ, both choruses, delay, reverb)", renderBlock,
                                  Scene::unisonChordAllEffects);
    return true;
}();
} // namespace
