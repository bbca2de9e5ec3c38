// What the LOAD browser costs when the user enters a folder: from the moment the folder is entered
// (as a double-click on its row or a path typed in the path box does it) until every row shows.
// The folder holds 200, 2,000 or 20,000 presets. After the listing, with the browser open in the
// large folder and nothing happening, the message loop runs for two seconds: "cpu_share" is the
// process's CPU time (all threads) over that wall time (0.01 is 1 % of one core), "threads" the
// number of the process's threads then.

#include "TemporaryHome.h"
#include "VeskAudioProcessor.h"
#include "VeskFileBrowserComponent.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <time.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
double elapsedSeconds (std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - since).count();
}

double processCpuSeconds()
{
    timespec t {};
    ::clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// The rows the browser's list shows.
int shownRows (VeskFileBrowserComponent& browser)
{
    return browser.getFileList().getModel()->getNumRows();
}

int processThreads()
{
    const std::filesystem::path tasks ("/proc/self/task");
    return (int) std::distance (std::filesystem::directory_iterator (tasks), std::filesystem::directory_iterator());
}

// Ends the message loop once the time is up.
struct LoopStopper : juce::Timer
{
    void timerCallback() override
    {
        stopTimer();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }
};

void enterFolder (benchmark::State& state)
{
    const int presets = (int) state.range (0);
    const juce::ScopedJuceInitialiser_GUI gui;
    const TemporaryHome home;
    std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
    auto& vesk = static_cast<VeskAudioProcessor&> (*instance);

    const juce::File presetsFolder (vesk.settings.getPresetsDirectory());
    const auto folder = presetsFolder.getChildFile ("Many");
    const juce::String preset ("<VESK-Sola presetName=\"x\"/>");
    folder.createDirectory();
    for (int i = 0; i < presets; ++i)
        folder.getChildFile ("Preset " + juce::String (i) + ".veskkel").replaceWithText (preset);

    // The LOAD browser as the toolbar makes it, over a panel-sized owner, shown in the presets
    // folder.
    juce::Component panel;
    panel.setSize (1136, 896);
    const juce::WildcardFileFilter filter ("*.veskkel", {}, "Vesk-Kel Presets");
    VeskFileBrowserComponent browser (VeskFileBrowserComponent::openFlags, presetsFolder, &filter, &panel, &vesk,
                                      VeskFileBrowserComponent::presetKind);
    browser.showInOwner();
    state.SetLabel (juce::String (presets).toStdString() + " presets");

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        browser.setRoot (folder);

        while (shownRows (browser) != presets)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        state.SetIterationTime (elapsedSeconds (start));

        state.PauseTiming();
        browser.setRoot (presetsFolder);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        state.ResumeTiming();
    }

    // The browser stays in the large folder; the loop then runs with nothing to do.
    browser.setRoot (folder);
    while (shownRows (browser) != presets)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    LoopStopper stopper;
    stopper.startTimer (2000);
    juce::MessageManager::getInstance()->runDispatchLoop();
    state.counters["cpu_share"] = (processCpuSeconds() - cpuStart) / elapsedSeconds (start);
    state.counters["threads"] = processThreads();
}
BENCHMARK (enterFolder)->Arg (200)->Arg (2000)->Arg (20000)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
