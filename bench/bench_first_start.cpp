// What a first start costs where the user (or a host scanning its plug-ins) waits: an instance made
// as a host makes it (createPluginFilter) in a home with no settings and no presets, which unpacks
// the factory bank into its presets folder. Each wait for the disk (every fsync and syncfs) is
// made longer by the case's milliseconds, as on a hard disk (30) or a slow one (300); 0 is the
// machine's own disk.
//
// The times are wall-clock milliseconds per first start; "syncs" counts the waits for the disk of
// one, and "programs" the programs it wrote.

#include "DiskSync.h"
#include "TemporaryHome.h"
#include "VeskAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>
#include <optional>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
void firstStart (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    DiskSync::setExtraDelayForBench ((int) state.range (0));
    int syncs = 0, programs = 0;

    for (auto _ : state)
    {
        std::optional<TemporaryHome> home;
        home.emplace();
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
BENCHMARK (firstStart)->Arg (0)->Arg (30)->Arg (300)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
