// What a settings setter costs the window's thread: the steps of a drag of the editor's corner
// (setScale) or of the colour dialog's sliders (three colour setters each), on a disk whose every fsync takes
// "fsync_ms" longer (DiskSync's bench delay: 30 ms is a hard disk, 0 the disk as it is), with the
// settings file's lock free or held by another holder for the whole drag ("lock_held").
//
// The time per operation is the mean wall-clock milliseconds of one setter call; "max_setter_ms"
// is the longest single call of all runs. "written_ms" is how long after the drag's last step
// (and the lock's release) the writer thread had every change in the file.

#include "DiskSync.h"
#include "TemporaryHome.h"
#include "UserSettings.h"

#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Holds the settings file's lock through a descriptor of its own, as another process would.
class HeldLock
{
public:
    explicit HeldLock (const juce::File& lockFile)
        : fd (::open (lockFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644))
    {
        if (fd < 0 || ::flock (fd, LOCK_EX) != 0)
            fd = -1;
    }
    ~HeldLock() { release(); }

    bool isHeld() const noexcept { return fd >= 0; }

    void release()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

private:
    int fd = -1;
};

void settingsChange (benchmark::State& state)
{
    const auto fsyncMs = (int) state.range (0);
    const auto lockHeld = state.range (1) != 0;
    const auto colours = state.range (2) != 0;
    constexpr int dragSteps = 30;

    TemporaryHome home;
    DiskSync::setExtraDelayForBench (fsyncMs);
    UserSettings settings (nullptr, {});
    settings.waitUntilWritten (60 * 1000);

    double slowest = 0.0, total = 0.0, written = 0.0;
    int calls = 0, step = 0;

    for (auto _ : state)
    {
        HeldLock lock (UserSettings::getLockFile (settings.getSettingsFile()));
        if (lockHeld && ! lock.isHeld())
        {
            state.SkipWithError ("the lock could not be taken");
            break;
        }
        if (! lockHeld)
            lock.release();

        double iterationTotal = 0.0;
        int iterationCalls = 0;
        const auto measure = [&] (const std::function<void()>& call)
        {
            const auto start = Clock::now();
            call();
            const auto took = millisecondsSince (start);
            slowest = juce::jmax (slowest, took);
            total += took;
            iterationTotal += took;
            ++calls;
            ++iterationCalls;
        };

        for (int i = 0; i < dragSteps; ++i, ++step)
        {
            const auto colour = juce::Colour ((juce::uint32) (0xff000000 + step));
            const std::function<void()> setters[] = {
                [&] { settings.setBackgroundColour (colour); },
                [&] { settings.setTextColour (colour); },
                [&] { settings.setBorderColour (colour); },
            };

            if (colours)
                for (const auto& call : setters)
                    measure (call);
            else
                measure ([&] { settings.setScale (0.5f + 0.001f * (float) (step % 1000)); });
        }

        lock.release();
        const auto start = Clock::now();
        if (! settings.waitUntilWritten (60 * 1000))
            state.SkipWithError ("the changes were not written");
        written += millisecondsSince (start);
        state.SetIterationTime (iterationTotal / iterationCalls / 1000.0);
    }

    DiskSync::setExtraDelayForBench (0);
    state.counters["max_setter_ms"] = slowest;
    state.counters["mean_setter_ms"] = total / juce::jmax (calls, 1);
    state.counters["written_ms"] = written / juce::jmax ((int) state.iterations(), 1);
}
} // namespace

BENCHMARK (settingsChange)
    ->ArgNames ({ "fsync_ms", "lock_held", "colours" })
    ->Args ({ 0, 0, 0 })->Args ({ 30, 0, 0 })->Args ({ 30, 1, 0 })->Args ({ 30, 0, 1 })->Args ({ 30, 1, 1 })
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
