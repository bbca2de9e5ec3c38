// What a large presets folder costs where the user waits: a new instance, a step with the preset
// arrows, a click that builds the preset menu, and an open editor that nobody touches.
//
// "factory bank" is the presets folder a fresh user has (the factory bank unpacked: 468 presets,
// the default preset at the top). "hostile" adds 20,000 preset files at its top level, a chain
// of 2,000 nested folders and a link from a sub-folder back to the top. "20000 folders" adds
// 20,000 sub-folders of one preset each instead. "library" adds 40 packs of 30 folders (1,240
// folders) of three presets each, a large user's library. "slow share" adds 10 packs of 20
// folders (210 folders) of three presets each, as on a network share: each look at a folder
// (opening it, reading its state or its names) waits 2 ms, as a server's answer does. The link
// kinds add two folders of presets, A and B, joined by links written as a user would write them,
// whose text never repeats: "link each way" (A/link -> ../B, B/link -> ../A), "two links each
// way" (two such pairs) and "link to the top" (A/up -> ..). "/proc as special folder" names /proc as the presets folder in the
// settings file, "/ as special folder" the top of the system (whose walk the folder bound ends).
//
// The times are wall-clock milliseconds per operation. The arrows report "lookups_per_click".
// The idle editor reports "cpu_share": the
// process's CPU time (all threads, the file browsers' included) over the wall time, while the
// message loop runs with the editor open and nothing happening; 0.01 is 1 % of one core.
// "peak_rss_mb" is the process's peak resident memory in MB after the runs: run one case per
// process (--benchmark_filter) to compare it between folders.

#include "FolderLookups.h"
#include "ParamIds.h"
#include "PresetComponent.h"
#include "PresetListCache.h"
#include "PresetMenu.h"
#include "SubComponent.h"
#include "TemporaryHome.h"
#include "ToolbarComponent.h"
#include "UserSettings.h"
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
enum class Folder
{
    factoryBank,
    hostile,
    manyFolders,
    linkEachWay,
    twoLinksEachWay,
    linkToTheTop,
    procAsSpecialFolder,
    rootAsSpecialFolder,
    library,
    slowShare,
    repeatedNames
};

// What each look-up at a folder of the slow share waits for.
constexpr int shareLookUpMs = 2;

const char* describe (Folder folder)
{
    switch (folder)
    {
        case Folder::factoryBank: return "factory bank";
        case Folder::hostile:     return "hostile";
        case Folder::manyFolders: return "20000 folders";
        case Folder::linkEachWay: return "link each way";
        case Folder::twoLinksEachWay: return "two links each way";
        case Folder::linkToTheTop: return "link to the top";
        case Folder::procAsSpecialFolder: return "/proc as special folder";
        case Folder::rootAsSpecialFolder: return "/ as special folder";
        case Folder::library: return "library";
        case Folder::slowShare: return "slow share";
        case Folder::repeatedNames: return "500 packs of Init and Lead on the slow share";
    }

    return "";
}

// A temporary home whose presets folder holds the factory bank (unpacked by a first instance)
// and, for the larger folders, what is generated into it. The files are made a little more than a
// second before the measurements start, so that the folders are settled as they would be on a
// user's disk.
class PresetsHome
{
public:
    explicit PresetsHome (Folder folder)
    {
        std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
        presets = juce::File (static_cast<VeskAudioProcessor&> (*first).settings.getPresetsDirectory());
        first.reset();

        const juce::String preset ("<VESK-Sola presetName=\"x\"/>");

        if (folder == Folder::hostile)
        {
            for (int i = 0; i < 20000; ++i)
                presets.getChildFile ("Generated " + juce::String (i) + ".veskkel").replaceWithText (preset);

            // One-letter names: 2,000 levels stay within the longest path the system takes.
            auto deep = presets;
            for (int level = 0; level < 2000; ++level)
                deep = deep.getChildFile ("n");
            deep.createDirectory();
            deep.getChildFile ("z.veskkel").replaceWithText (preset);

            presets.createSymbolicLink (presets.getChildFile ("Bass/loop"), true);
        }
        else if (folder == Folder::manyFolders)
        {
            for (int i = 0; i < 20000; ++i)
                presets.getChildFile ("Folder " + juce::String (i) + "/p.veskkel").create();
        }
        else if (folder == Folder::repeatedNames)
        {
            for (int pack = 1; pack <= 500; ++pack)
                for (const auto* name : { "Init", "Lead" })
                {
                    const auto file = presets.getChildFile ("Pack " + juce::String (pack) + "/" + name + ".veskkel");
                    file.create();
                    file.replaceWithText (preset);
                }
        }
        else if (folder == Folder::procAsSpecialFolder)
        {
            nameSpecialFolder ("/proc");
        }
        else if (folder == Folder::library || folder == Folder::slowShare)
        {
            const int packs = folder == Folder::library ? 40 : 10, categories = folder == Folder::library ? 30 : 20;

            for (int pack = 1; pack <= packs; ++pack)
                for (int category = 1; category <= categories; ++category)
                    for (const auto* name : { "Bass", "Lead", "Pad" })
                    {
                        const auto file = presets.getChildFile ("Pack " + juce::String (pack) + "/Cat " + juce::String (category) + "/" + name + ".veskkel");
                        file.create();
                        file.replaceWithText (preset);
                    }
        }
        else if (folder != Folder::factoryBank)
        {
            for (const auto* name : { "A/a1.veskkel", "A/a2.veskkel", "B/b1.veskkel", "B/b2.veskkel" })
            {
                presets.getChildFile (name).getParentDirectory().createDirectory();
                presets.getChildFile (name).replaceWithText (preset);
            }

            const auto link = [this] (const char* at, const char* target)
            { ::symlink (target, presets.getChildFile (at).getFullPathName().toRawUTF8()); };

            if (folder == Folder::linkToTheTop)
                link ("A/up", "..");
            else
            {
                link ("A/link", "../B");
                link ("B/link", "../A");

                if (folder == Folder::twoLinksEachWay)
                {
                    link ("A/link2", "../B");
                    link ("B/link2", "../A");
                }
            }
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1100));
    }

    // Names the folder as the presets folder in the settings file.
    static void nameSpecialFolder (const char* path)
    {
        juce::XmlElement doc ("PROPERTIES");
        auto* value = doc.createNewChildElement ("VALUE");
        value->setAttribute ("name", ParamIds::specialPresetsDirectory);
        value->setAttribute ("val", path);
        doc.writeTo (UserSettings::getDefaultSettingsFile());
    }

    TemporaryHome home;
    juce::File presets;
};

void reportPeakMemory (benchmark::State& state)
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = (double) usage.ru_maxrss / 1024.0;
}

double elapsedMs (std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - since).count();
}

// Constructing an instance, which looks for the default preset and loads it.
void newInstance (benchmark::State& state)
{
    const auto folder = (Folder) state.range (0);
    const juce::ScopedJuceInitialiser_GUI gui;
    const PresetsHome home (folder);
    state.SetLabel (describe (folder));

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
        state.SetIterationTime (elapsedMs (start) / 1000.0);
        benchmark::DoNotOptimize (instance.get());
    }

    reportPeakMemory (state);
}
BENCHMARK (newInstance)->Arg ((int) Folder::factoryBank)->Arg ((int) Folder::hostile)
    ->Arg ((int) Folder::procAsSpecialFolder)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);

// Gives every look-up at a folder the slow share's latency while it lives, for that folder.
struct ShareLatency
{
    explicit ShareLatency (Folder folder)
    {
        FolderLookups::setExtraDelayForBench (folder == Folder::slowShare || folder == Folder::repeatedNames ? shareLookUpMs : 0);
    }
    ~ShareLatency() { FolderLookups::setExtraDelayForBench (0); }
};

// An instance with its editor open; the editor is not on the screen (none is needed).
struct OpenEditor
{
    explicit OpenEditor (Folder folder) : home (folder)
    {
        instance.reset (createPluginFilter());

        // Named only once the instance stands: a new instance unpacks the factory bank into a
        // presets folder without presets, and this one is the machine's own top folder.
        if (folder == Folder::rootAsSpecialFolder)
            PresetsHome::nameSpecialFolder ("/");

        editor.reset (dynamic_cast<VeskAudioProcessorEditor*> (instance->createEditorIfNeeded()));
    }

    ~OpenEditor()
    {
        editor.reset();
        instance.reset();
    }

    PresetComponent& presetBox() { return editor->getMainPanel()->getToolbar()->getPresetBox(); }
    VeskAudioProcessor& vesk() { return static_cast<VeskAudioProcessor&> (*instance); }

    juce::ScopedJuceInitialiser_GUI gui;
    PresetsHome home;
    std::unique_ptr<juce::AudioProcessor> instance;
    std::unique_ptr<VeskAudioProcessorEditor> editor;
};

// A click on the next arrow, then one on the previous arrow, each loading the preset it reaches.
// "first click" is the first click of an editor, which walks the tree; "later clicks" reuse the
// list of presets the first one made, after checking the top and the current preset's folder. A
// folder changed within the second before its read is read again (it may have changed while it
// was read): the later clicks come after a pause, as a musician's do, so that they measure the
// kept list and not a folder the bench itself just wrote. "lookups_per_click" counts the looks
// at folders per measured click.
void arrowStep (benchmark::State& state)
{
    const auto folder = (Folder) state.range (0);
    const bool first = state.range (1) != 0;
    OpenEditor open (folder);
    const ShareLatency latency (folder);
    state.SetLabel (std::string (describe (folder)) + (first ? ", first click" : ", later clicks"));
    int direction = +1;

    if (! first)
    {
        for (int click = 0; click < 2; ++click)
        {
            juce::Thread::sleep (1100);
            open.presetBox().stepPreset (direction);
            direction = -direction;
        }
    }

    const auto lookUpsBefore = FolderLookups::count();

    for (auto _ : state)
    {
        if (first)
        {
            state.PauseTiming();
            open.editor.reset();
            open.editor.reset (dynamic_cast<VeskAudioProcessorEditor*> (open.instance->createEditorIfNeeded()));
            state.ResumeTiming();
        }

        const auto start = std::chrono::steady_clock::now();
        open.presetBox().stepPreset (direction);
        state.SetIterationTime (elapsedMs (start) / 1000.0);
        direction = -direction;
    }

    // The top of the system holds no presets within the folder bound: the clicks only walk and check.
    if (open.vesk().getPresetPath().isEmpty() && folder != Folder::rootAsSpecialFolder)
        state.SkipWithError ("no preset was loaded");

    state.counters["lookups_per_click"] = (double) (FolderLookups::count() - lookUpsBefore) / (double) state.iterations();
    reportPeakMemory (state);
}
BENCHMARK (arrowStep)->Args ({ (int) Folder::factoryBank, 0 })->Args ({ (int) Folder::factoryBank, 1 })
    ->Args ({ (int) Folder::hostile, 1 })->Args ({ (int) Folder::hostile, 0 })
    ->Args ({ (int) Folder::linkEachWay, 1 })->Args ({ (int) Folder::twoLinksEachWay, 1 })
    ->Args ({ (int) Folder::linkToTheTop, 1 })->Args ({ (int) Folder::rootAsSpecialFolder, 1 })
    ->Args ({ (int) Folder::rootAsSpecialFolder, 0 })->Args ({ (int) Folder::library, 1 })->Args ({ (int) Folder::library, 0 })
    ->Args ({ (int) Folder::slowShare, 1 })->Args ({ (int) Folder::slowShare, 0 })
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);

// A click on the next arrow from "Pack 500/Init", in a tree where every one of 500 packs holds an
// "Init" and a "Lead", on the slow share, after the first click's walk: what finding the current
// preset among files of the same name costs. "lookups_per_click" counts the looks at folders.
void arrowStepAmongRepeatedNames (benchmark::State& state)
{
    OpenEditor open (Folder::repeatedNames);
    state.SetLabel (describe (Folder::repeatedNames));
    const auto from = open.home.presets.getChildFile ("Pack 500/Init.veskkel");
    open.presetBox().listPresetFiles();

    const ShareLatency latency (Folder::repeatedNames);
    long long lookUps = 0;

    for (auto _ : state)
    {
        open.vesk().loadPreset (from);
        const auto before = FolderLookups::count();
        const auto start = std::chrono::steady_clock::now();
        open.presetBox().stepPreset (+1);
        state.SetIterationTime (elapsedMs (start) / 1000.0);
        lookUps += FolderLookups::count() - before;
    }

    if (open.vesk().getPresetPath() != from.getSiblingFile ("Lead.veskkel").getFullPathName())
        state.SkipWithError (("the click did not reach the next preset: " + open.vesk().getPresetPath()).toRawUTF8());

    state.counters["lookups_per_click"] = (double) lookUps / (double) state.iterations();
}
BENCHMARK (arrowStepAmongRepeatedNames)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);

// The walk of the whole tree that a list of presets starts from (what the first arrow click of
// an instance waits for).
void presetListWalk (benchmark::State& state)
{
    const auto folder = (Folder) state.range (0);
    const juce::ScopedJuceInitialiser_GUI gui;
    const PresetsHome home (folder);
    const ShareLatency latency (folder);
    const auto top = folder == Folder::rootAsSpecialFolder ? juce::File ("/") : home.presets;
    state.SetLabel (describe (folder));
    PresetListCache list;

    for (auto _ : state)
    {
        list.forget();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (list.get (top).size());
        state.SetIterationTime (elapsedMs (start) / 1000.0);
    }
}
BENCHMARK (presetListWalk)->Arg ((int) Folder::factoryBank)->Arg ((int) Folder::hostile)->Arg ((int) Folder::library)
    ->Arg ((int) Folder::slowShare)->Arg ((int) Folder::rootAsSpecialFolder)->Arg ((int) Folder::linkEachWay)->Arg ((int) Folder::twoLinksEachWay)->Arg ((int) Folder::linkToTheTop)
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);

// A click on the preset box: the menu with the presets folder as its tree, built (not shown).
void presetMenu (benchmark::State& state)
{
    const auto folder = (Folder) state.range (0);
    OpenEditor open (folder);
    const ShareLatency latency (folder);
    state.SetLabel (describe (folder));

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        auto menu = open.presetBox().getPresetMenu().buildMenu();
        state.SetIterationTime (elapsedMs (start) / 1000.0);
        benchmark::DoNotOptimize (menu.getNumItems());
    }

    reportPeakMemory (state);
}
BENCHMARK (presetMenu)->Arg ((int) Folder::factoryBank)->Arg ((int) Folder::hostile)->Arg ((int) Folder::manyFolders)
    ->Arg ((int) Folder::linkEachWay)->Arg ((int) Folder::twoLinksEachWay)->Arg ((int) Folder::linkToTheTop)
    ->Arg ((int) Folder::rootAsSpecialFolder)->Arg ((int) Folder::library)->Arg ((int) Folder::slowShare)
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

double processCpuSeconds()
{
    timespec t {};
    ::clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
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

// Runs the message loop for twenty seconds per iteration and reports the process's CPU time over
// the wall time as "cpu_share".
void runIdleLoop (benchmark::State& state)
{
    double cpu = 0.0, wall = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        LoopStopper stopper;
        stopper.startTimer (20000);
        juce::MessageManager::getInstance()->runDispatchLoop();
        cpu += processCpuSeconds() - cpuStart;
        wall += elapsedMs (start) / 1000.0;
        state.SetIterationTime (elapsedMs (start) / 1000.0);
    }

    state.counters["cpu_share"] = cpu / wall;
}

// The editor open and its message loop running, nothing clicked, for twenty seconds from the
// moment the editor was made. The loop is the application's own, which waits for events; a
// loop that polls (runDispatchLoopUntil) would cost a few per cent of a core by itself.
void idleEditor (benchmark::State& state)
{
    const auto folder = (Folder) state.range (0);
    OpenEditor open (folder);
    state.SetLabel (describe (folder));

    runIdleLoop (state);
}
BENCHMARK (idleEditor)->Arg ((int) Folder::factoryBank)->Arg ((int) Folder::hostile)
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);

// What the idle editor cannot go below: the same loop with no editor and one timer that ticks
// every 10 ms (the preset box's rate) and does nothing. Each tick wakes JUCE's timer thread,
// posts a message and wakes the message loop, whatever the callback does.
void idleTimerAlone (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;

    struct Empty : juce::Timer
    {
        void timerCallback() override {}
    } ticking;
    ticking.startTimer ((int) state.range (0));

    runIdleLoop (state);
}
BENCHMARK (idleTimerAlone)->Arg (10)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
