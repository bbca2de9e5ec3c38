#pragma once

// The instance the fuzz targets feed: one VeskAudioProcessor built once per process, in a
// temporary home folder, and reused for every input. Before each input it is put back into the
// state it had after construction, so that an input's outcome does not depend on the inputs
// run before it (a crash found by the fuzzer then reproduces from its input alone).
//
// Each target is built twice: with VESK_FUZZ_RENDER=1 it renders after every load (what a load
// does to the sound), with VESK_FUZZ_RENDER=0 it reads and loads without rendering, which is
// many times faster and so searches the readers deeper in the same time.

#ifndef VESK_FUZZ_RENDER
#define VESK_FUZZ_RENDER 1
#endif

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <initializer_list>
#include <memory>

class VeskAudioProcessor;

class FuzzHost
{
public:
    // Declared first in a target's function, so that it ends after everything the input made.
    // It then drops the names the input's XML added to JUCE's string pool, which nothing uses any
    // more: the heap holds no more blocks than before the input, and libFuzzer, which runs an
    // input again and looks for leaks whenever it leaves more blocks than it found, does so only
    // for inputs that really leak.
    struct InputScope
    {
        InputScope() = default;
        InputScope (const InputScope&) = delete;
        InputScope& operator= (const InputScope&) = delete;
        ~InputScope() { juce::StringPool::getGlobalPool().garbageCollect(); }
    };

    // The host of this process, built on first use. Never destroyed: the fuzzer ends the process
    // with exit(), and everything stays reachable until then.
    static FuzzHost& get();

    VeskAudioProcessor& processor() noexcept { return *instance; }

    // A scratch folder inside the temporary home, for files the targets write.
    const juce::File& getScratchFolder() const noexcept { return scratch; }

    // Puts the instance back to its state after construction: MIDI map emptied, every parameter,
    // the engine children and the tuning loaded from the state it had then, and the engine reset.
    void restoreBaseline();

    // For targets that do not render: loads the element when it is a program element (the rest
    // change nothing a load could go wrong on), after putting the instance back to its state
    // after construction when an earlier input loaded something. Cheaper than restoreBaseline.
    void loadProgram (const juce::XmlElement* element);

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
    std::unique_ptr<juce::XmlElement> baselineState;
    bool loadedSinceBaseline = false;
    juce::AudioBuffer<float> buffer { 2, blockSize };
};
