// Editor widgets against other threads: the display reads the preset name while a state load
// on the host's thread renames the preset, and the look-and-feel instance is made once however
// many threads ask for it first.

#include <gtest/gtest.h>

#include "ScopedTempHome.h"
#include "VeskAudioProcessor.h"
#include "VeskDisplay.h"
#include "VeskLookAndFeel.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// The plugin's factory, the entry point a host calls; the test owns its result as a
// VeskAudioProcessor through a static cast.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
TEST (WidgetThreads, DisplayTicksWhileTheHostLoadsStatesAndPresets)
{
    // Declared first, so the temporary home exists before the processor is made and is removed
    // only after the processor is destroyed.
    ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<VeskAudioProcessor> processor (static_cast<VeskAudioProcessor*> (createPluginFilter()));

    // Two host states and a preset file, each naming the preset differently.
    std::vector<juce::MemoryBlock> states;
    // Each pass stores a state with its own preset and tuning file names, so every load below
    // changes what the display can show.
    for (const auto* name : { "Alpha Pad", "Beta Lead" })
    {
        processor->setPresetName (name);
        processor->setTuningFileName (juce::String (name) + ".tun");
        states.emplace_back();
        processor->getStateInformation (states.back());
    }
    const auto presetFile = home.getHome().getChildFile ("Gamma Bass.veskkel");
    ASSERT_TRUE (processor->savePreset (presetFile));

    VeskDisplay display (processor.get());
    const juce::StringArray names { "Alpha Pad", "Beta Lead", "Gamma Bass" };

    // Set by the host thread after its last load; the display loop below runs until it reads true.
    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        // Sixty loads in a repeating cycle: i % 3 of 0 and 1 restore states 0 and 1 ("Alpha Pad",
        // "Beta Lead"), and 2 loads the preset file, which names the preset "Gamma Bass".
        for (int i = 0; i < 60; ++i)
        {
            if (i % 3 == 2)
                processor->loadPreset (presetFile);
            else
                processor->setStateInformation (states[(size_t) i % 3].getData(), (int) states[(size_t) i % 3].getSize());
        }
        // A final load of state 1 fixes the name the last tick must show, whichever step the cycle
        // ended on.
        processor->setStateInformation (states[1].getData(), (int) states[1].getSize());
        done = true;
    });

    int ticks = 0;
    while (! done.load())
    {
        display.displayParameterValue ("pan", 0.25f);
        display.timerCallback();
        // Every tick must show one of the three whole names while the host thread is renaming,
        // never an empty or unlisted string.
        EXPECT_TRUE (names.contains (display.getShownPresetName())) << display.getShownPresetName();
        EXPECT_EQ (display.getNameLine(), "Pan:");
        // What the toolbar reads on the same thread.
        juce::ignoreUnused (processor->getPresetPath(), processor->getTuningFileName());
        ++ticks;
    }
    host.join();

    display.timerCallback();
    // After join no load is running, so one more tick must pick up state 1's name.
    EXPECT_EQ (display.getShownPresetName(), "Beta Lead");
    // Requires the display loop to have run at least once.
    EXPECT_GT (ticks, 0);
}

TEST (WidgetThreads, FirstCallsFromSeveralThreadsMakeOneInstance)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Desktop::getInstance();

    constexpr int numThreads = 4;
    std::vector<VeskLookAndFeel*> seen (numThreads, nullptr);
    // A countdown barrier: each thread decrements and then spins until all four have, so their
    // first getInstance calls come as close together as possible.
    std::atomic<int> waiting { numThreads };
    std::vector<std::thread> threads;
    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back ([&, i]
        {
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            seen[(size_t) i] = VeskLookAndFeel::getInstance();
        });
    for (auto& t : threads)
        t.join();

    // All four pointers must be the same non-null object, and getShared must return that object
    // too.
    ASSERT_NE (seen[0], nullptr);
    for (auto* instance : seen)
        EXPECT_EQ (instance, seen[0]);
    EXPECT_EQ (VeskLookAndFeel::getShared(), seen[0]);
}
} // namespace
