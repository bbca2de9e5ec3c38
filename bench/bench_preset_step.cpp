// What one click on the next arrow costs when the files after the current preset hold no program:
// 40 files with the preset extension, 30 MB each, of XML of another kind (what a click must read
// and parse before it knows), then a preset. "one click" is the time of the first click from the
// preset before them; "clicks to the preset" counts the clicks that reach the preset after them,
// "all clicks" their total time.
//
// The times are wall-clock milliseconds.

#include "PresetComponent.h"
#include "SubComponent.h"
#include "TemporaryHome.h"
#include "ToolbarComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int brokenCount = 40;
constexpr int brokenMegabytes = 30;

double elapsedMs (std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - since).count();
}

void clickPastFilesThatHoldNoProgram (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const TemporaryHome home;
    std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
    auto& vesk = static_cast<VeskAudioProcessor&> (*instance);
    const auto folder = juce::File (vesk.settings.getPresetsDirectory()).getChildFile ("Broken");
    folder.createDirectory();

    const auto start = folder.getChildFile ("a start.veskkel");
    const auto end = folder.getChildFile ("z end.veskkel");
    vesk.savePreset (end);
    vesk.savePreset (start);

    // One file written, the others hard links to it: the same bytes to read under each name
    // without a gigabyte on the disk.
    const auto first = folder.getChildFile ("m 00.veskkel");
    {
        juce::FileOutputStream out (first);
        out.writeText ("<Other>", false, false, nullptr);
        const juce::String line = juce::String::repeatedString ("no program here ", 64) + "\n";
        for (juce::int64 written = 0; written < (juce::int64) brokenMegabytes * 1024 * 1024; written += line.length())
            out.writeText (line, false, false, nullptr);
        out.writeText ("</Other>", false, false, nullptr);
    }

    for (int i = 1; i < brokenCount; ++i)
        ::link (first.getFullPathName().toRawUTF8(),
                folder.getChildFile ("m " + juce::String (i).paddedLeft ('0', 2) + ".veskkel").getFullPathName().toRawUTF8());

    // Settled folders, as on a user's disk.
    std::this_thread::sleep_for (std::chrono::milliseconds (1100));
    std::unique_ptr<VeskAudioProcessorEditor> editor (dynamic_cast<VeskAudioProcessorEditor*> (instance->createEditorIfNeeded()));
    auto& box = editor->getMainPanel()->getToolbar()->getPresetBox();

    int clicks = 0;
    double allMs = 0.0;

    for (auto _ : state)
    {
        vesk.loadPreset (start);
        clicks = 0;
        allMs = 0.0;

        while (vesk.getPresetPath() == start.getFullPathName() && clicks <= brokenCount)
        {
            const auto clicked = std::chrono::steady_clock::now();
            box.stepPreset (+1);
            const double ms = elapsedMs (clicked);

            if (clicks++ == 0)
                state.SetIterationTime (ms / 1000.0);

            allMs += ms;
        }
    }

    if (vesk.getPresetPath() != end.getFullPathName())
        state.SkipWithError ("the preset after the files was not reached");

    state.counters["clicks to the preset"] = clicks;
    state.counters["all clicks ms"] = allMs;
    editor.reset();
}
BENCHMARK (clickPastFilesThatHoldNoProgram)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
