// What the LOAD browser costs when the user enters a folder: from the moment the folder is entered
// (as a double-click on its row or a path typed in the path box does it) until every row shows
// with its size and date (the folder's read ended). The folder holds 200, 2,000 or 20,000 presets.
// After the listing, with the browser open in the large folder and nothing happening, the message
// loop runs for two seconds: "cpu_share" is the process's CPU time (all threads) over that wall
// time (0.01 is 1 % of one core), "threads" the number of the process's threads then.
//
// slowShare: the same browser on a folder of 2,000 presets whose every look-up waits 2 ms, as on
// a network share (FolderLookups' delay): the browser opens in it, goes up, enters it again, and
// the application comes back to the front, with the folder unchanged and then changed. "hold_ms"
// is the longest the window's thread was held at once: the longest of those calls and of each
// turn of the message loop while the rows came (wall time, a 1 ms turn included; on a busy
// machine it holds the time the thread waited for a core), "hold_cpu_ms" the most CPU time the
// thread spent in one of them (in a virtual machine, with the time its core was taken away),
// "call_ms" the longest of the calls alone; "rows_ms" the time from entering the folder until
// every row shows (names), "read_s" until the read ended (sizes and dates);
// "window_lookups" the look-ups the window's thread made itself in all of it.

#include "FolderLookups.h"
#include "TemporaryHome.h"
#include "VeskAudioProcessor.h"
#include "VeskFileBrowserComponent.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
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

const juce::String preset ("<VESK-Sola presetName=\"x\"/>");

// An instance in a home of its own, and a folder of its presets folder holding presets
// "Preset 0" and on.
struct Rig
{
    Rig (const char* folderName, int presets) : folder (presetsFolder.getChildFile (folderName))
    {
        folder.createDirectory();
        for (int i = 0; i < presets; ++i)
            folder.getChildFile ("Preset " + juce::String (i) + ".veskkel").replaceWithText (preset);
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    const TemporaryHome home;
    std::unique_ptr<juce::AudioProcessor> instance { createPluginFilter() };
    VeskAudioProcessor& vesk = static_cast<VeskAudioProcessor&> (*instance);
    const juce::File presetsFolder { vesk.settings.getPresetsDirectory() };
    const juce::File folder;
};

void enterFolder (benchmark::State& state)
{
    const int presets = (int) state.range (0);
    Rig rig ("Many", presets);
    auto& vesk = rig.vesk;
    const auto& presetsFolder = rig.presetsFolder;
    const auto& folder = rig.folder;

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

        while (shownRows (browser) != presets || browser.getFileList().isReading())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        state.SetIterationTime (elapsedSeconds (start));

        state.PauseTiming();
        browser.setRoot (presetsFolder);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        state.ResumeTiming();
    }

    // The browser stays in the large folder; the loop then runs with nothing to do.
    browser.setRoot (folder);
    while (shownRows (browser) != presets || browser.getFileList().isReading())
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

double threadCpuMs()
{
    timespec t {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e3 + (double) t.tv_nsec * 1e-6;
}

// The longest of what the window's thread did at once: each call measured, and each turn of the
// message loop while a read goes on; in wall time (which holds the time other processes had the
// core meanwhile) and in the thread's own CPU time.
struct HoldMeter
{
    double longestMs = 0.0, longestCpuMs = 0.0, longestCallMs = 0.0;

    template <typename Function>
    void measure (Function&& f, bool isCall = true)
    {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        f();
        const double ms = elapsedSeconds (start) * 1000.0;
        longestCpuMs = std::max (longestCpuMs, threadCpuMs() - cpuStart);
        longestMs = std::max (longestMs, ms);
        longestCallMs = isCall ? std::max (longestCallMs, ms) : longestCallMs;
    }

    void turn()
    {
        measure ([] { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); }, false);
    }

    // Runs the message loop until the list has read its folder; turns of 1 ms each.
    void untilRead (VeskFileBrowserComponent& browser)
    {
        while (browser.getFileList().isReading())
            turn();
    }
};

void slowShare (benchmark::State& state)
{
    constexpr int presets = 2000;
    Rig rig ("Share", presets);
    auto& vesk = rig.vesk;
    const auto& folder = rig.folder;
    const auto anotherPreset = folder.getChildFile ("Another.veskkel");

    juce::Component panel;
    panel.setSize (1136, 896);
    const juce::WildcardFileFilter filter ("*.veskkel", {}, "Vesk-Kel Presets");
    state.SetLabel ("2000 presets, 2 ms per look-up");
    HoldMeter meter;
    double rowsMs = 0.0, readSeconds = 0.0;
    long long windowLookUps = 0;

    for (auto _ : state)
    {
        VeskFileBrowserComponent browser (VeskFileBrowserComponent::openFlags, folder, &filter, &panel, &vesk,
                                          VeskFileBrowserComponent::presetKind);
        // The folder unchanged for an hour, as a share's folder mostly is.
        anotherPreset.deleteFile();
        const timespec hourBack { (time_t) (juce::Time::currentTimeMillis() / 1000 - 3600), 0 };
        const timespec times[2] = { hourBack, hourBack };
        ::utimensat (AT_FDCWD, folder.getFullPathName().toRawUTF8(), times, 0);
        FolderLookups::setExtraDelayForBench (2);
        const auto lookUpsBefore = FolderLookups::countOnThisThread();

        meter.measure ([&] { browser.showInOwner(); });
        meter.untilRead (browser);
        meter.measure ([&] { browser.getBrowser().goUp(); });
        meter.untilRead (browser);

        const auto entered = std::chrono::steady_clock::now();
        meter.measure ([&] { browser.setRoot (folder); });
        while (shownRows (browser) != presets)
            meter.turn();
        rowsMs += elapsedSeconds (entered) * 1000.0;
        meter.untilRead (browser);
        readSeconds += elapsedSeconds (entered);

        for (const bool changed : { false, true })
        {
            if (changed)
                anotherPreset.replaceWithText (preset);
            meter.measure ([&] { browser.cameToFront(); });
            meter.untilRead (browser);
        }

        windowLookUps += FolderLookups::countOnThisThread() - lookUpsBefore;
        FolderLookups::setExtraDelayForBench (0);
        browser.close();
    }

    const auto iterations = (double) state.iterations();
    state.counters["hold_ms"] = meter.longestMs;
    state.counters["hold_cpu_ms"] = meter.longestCpuMs;
    state.counters["call_ms"] = meter.longestCallMs;
    state.counters["rows_ms"] = rowsMs / iterations;
    state.counters["read_s"] = readSeconds / iterations;
    state.counters["window_lookups"] = (double) windowLookUps / iterations;
}
BENCHMARK (slowShare)->Unit (benchmark::kMillisecond)->Iterations (2);
} // namespace
