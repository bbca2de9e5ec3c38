// What a first start costs where the user (or a host scanning its plug-ins) waits: an instance made
// as a host makes it (createPluginFilter) in a home with no settings and no presets, which unpacks
// the factory bank into its presets folder. Each wait for the disk (every fsync: one per program
// and per folder, made a few at once) is made longer by the case's milliseconds, as on a hard disk
// (30) or a slow one (300); 0 is the machine's own disk.
//
// The second argument is the megabytes another program has written into the same file system
// just before, not yet on the disk: a first start waits for its own files only, however much
// else waits to be written.
//
// The times are wall-clock milliseconds per first start; "syncs" counts the waits for the disk of
// one, and "programs" the programs it wrote.
//
// Beside it, what every later instance's start spends on the finished bank (startOverAFinishedBank,
// microseconds per unpack): it looks at the default preset only, never at the bank, whatever else
// the presets folder holds; "filesOpened" and "readKB" count the files it opened and what it read
// of them (FileReader; the folder it lists is opened besides), "bankReads" the times it took the
// bank's text (none), "programs" what it wrote (none). With usersDefaultAndLargeFiles 1, the user's
// own text lies in place of the default preset and 64 files of 60 MB beside it.

#include "DiskSync.h"
#include "FactoryBank.h"
#include "FactoryPresetUnpack.h"
#include "FileReader.h"
#include "TemporaryHome.h"
#include "VeskAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// Writes megabytes into a new file in the folder and leaves them for the system to write out.
void leaveUnwrittenData (const juce::File& folder, int megabytes)
{
    const std::vector<char> block (1 << 20, 'x');
    juce::FileOutputStream out (folder.getChildFile ("other-program.data"));

    for (int i = 0; i < megabytes; ++i)
        out.write (block.data(), block.size());
}

void firstStart (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    DiskSync::setExtraDelayForBench ((int) state.range (0));
    int syncs = 0, programs = 0;

    for (auto _ : state)
    {
        std::optional<TemporaryHome> home;
        home.emplace();
        leaveUnwrittenData (home->getHome(), (int) state.range (1));
        const auto syncsBefore = DiskSync::getNumSyncs();

        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (elapsed);

        syncs = DiskSync::getNumSyncs() - syncsBefore;
        programs = static_cast<VeskAudioProcessor&> (*instance).settings.getNumUnpackedPrograms();
        instance.reset();
        home.reset();
    }

    DiskSync::setExtraDelayForBench (0);
    state.counters["syncs"] = syncs;
    state.counters["programs"] = programs;
}
BENCHMARK (firstStart)
    ->ArgNames ({ "fsyncMs", "otherMB" })
    ->Args ({ 0, 0 })
    ->Args ({ 30, 0 })
    ->Args ({ 300, 0 })
    ->Args ({ 0, 1024 })
    ->Args ({ 30, 1024 })
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);

void startOverAFinishedBank (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    long long readBytes = 0, opened = 0;
    int programs = 0, bankReads = 0;

    // The first start unpacks the bank.
    std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
    const juce::File presets (static_cast<VeskAudioProcessor&> (*first).settings.getPresetsDirectory());
    first.reset();

    // The user's own text in place of the default preset, and 64 files of 60 MB (no programs)
    // beside it.
    if (state.range (0) != 0)
    {
        presets.getChildFile ("default.veskkel").replaceWithText ("my notes");
        for (int i = 0; i < 64; ++i)
        {
            const auto large = presets.getChildFile ("large " + juce::String (i) + ".veskkel");
            if (! large.create() || ::truncate (large.getFullPathName().toRawUTF8(), 60 << 20) != 0)
                state.SkipWithError ("the large files could not be made");
        }
    }

    for (auto _ : state)
    {
        const auto openedBefore = FileReader::getNumOpened();
        const auto readBefore = FileReader::getNumBytesRead();
        const auto start = std::chrono::steady_clock::now();
        programs = FactoryPresetUnpack::unpack (presets, [&bankReads] { ++bankReads; return FactoryBank::getXml(); });
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        opened = FileReader::getNumOpened() - openedBefore;
        readBytes = FileReader::getNumBytesRead() - readBefore;
    }

    state.counters["filesOpened"] = (double) opened;
    state.counters["readKB"] = (double) readBytes / 1024.0;
    state.counters["programs"] = programs;
    state.counters["bankReads"] = bankReads;
}
BENCHMARK (startOverAFinishedBank)->ArgName ("usersDefaultAndLargeFiles")->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (200);
} // namespace
