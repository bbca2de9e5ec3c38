#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

// An audio thread for the tests that run the editor against it: renders stereo blocks of the
// processor until stop is set, each with the MIDI that fillMidi (buffer, block number) adds to an
// empty buffer, and counts the blocks rendered.
template <typename FillMidi>
std::thread startAudioThread (juce::AudioProcessor& processor, int blockSize, std::atomic<bool>& stop,
                              std::atomic<int>& blocks, FillMidi fillMidi)
{
    return std::thread ([&processor, blockSize, &stop, &blocks, fillMidi]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int n = 0; ! stop.load(); ++n)
        {
            buffer.clear();
            midi.clear();
            fillMidi (midi, n);
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });
}
