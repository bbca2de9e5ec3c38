#pragma once

// The instance the fuzz targets feed: one VeskAudioProcessor built once per process, in a
// temporary home folder, and reused for every input. Before each input it is put back into the
// state it had after construction, so that an input's outcome does not depend on the inputs
// run before it (a crash found by the fuzzer then reproduces from its input alone).

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <initializer_list>
#include <memory>

class VeskAudioProcessor;

class FuzzHost
{
public:
    // The host of this process, built on first use. Never destroyed: the fuzzer ends the process
    // with exit(), and everything stays reachable until then.
    static FuzzHost& get();

    VeskAudioProcessor& processor() noexcept { return *instance; }

    // A scratch folder inside the temporary home, for files the targets write.
    const juce::File& getScratchFolder() const noexcept { return scratch; }

    // Puts the instance back to its state after construction: MIDI map emptied, every parameter,
    // the engine children and the tuning loaded from the state it had then, and the engine reset.
    void restoreBaseline();

    // Renders two short blocks, the first with a note on for each key and the second with their
    // note offs, and aborts when any output sample is not finite: a reader that lets a NaN or an
    // infinity into the engine or the effects shows up here even when it does not crash.
    void renderAndCheck (std::initializer_list<int> keys = { 60 });

    static constexpr int blockSize = 64;
    static constexpr double sampleRate = 44100.0;

private:
    FuzzHost();

    void renderBlock (const juce::MidiBuffer& events, const char* what);

    juce::File home, scratch, baselinePreset;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    std::unique_ptr<VeskAudioProcessor> instance;
    juce::AudioBuffer<float> buffer { 2, blockSize };
};
