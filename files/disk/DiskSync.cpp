/*
 * Every flush passes through syncDescriptor, which counts it and first waits any bench delay;
 * syncFolder builds on it. A test may set a step hook that beforeStep consults to fail a named
 * step with an errno, and may make helper threads fail to start. syncTogether spreads a batch of
 * syncs over helper threads and the calling thread.
 */
#include "DiskSync.h"

#include "Utf8Bytes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#include <unistd.h>

std::atomic<bool> DiskSync::threadsRefused { false };
std::atomic<bool> DiskSync::stepHooked { false };
std::atomic<int> DiskSync::extraDelayMs { 0 };
std::atomic<int> DiskSync::numSyncs { 0 };

int DiskSync::syncDescriptor (int descriptor)
{
    beginSync();

    // Repeated while a signal interrupts it; the result is 0 or the errno of the last try.
    int synced;
    do
        synced = ::fsync (descriptor);
    while (synced != 0 && errno == EINTR);

    return synced == 0 ? 0 : errno;
}

bool DiskSync::syncFolder (const juce::File& folder)
{
    const int descriptor = ::open (Utf8Bytes::pathOf (folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
        return false;

    const int injected = beforeStep (Step::flushFolder, folder);
    const int error = injected != 0 ? injected : syncDescriptor (descriptor);
    ::close (descriptor);

    // True also for errors a file system gives when it does not flush folders, so only other
    // failures say false.
    return error == 0 || error == EINVAL || error == EROFS || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

void DiskSync::startWriting (int descriptor) noexcept
{
    // Best effort: what is not started here is written by the file's fsync.
    [[maybe_unused]] const int started = ::sync_file_range (descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void DiskSync::syncTogether (size_t count, const std::function<void (size_t)>& sync)
{
    std::atomic<size_t> next { 0 };

    const auto work = [&]
    {
        // Each index goes to exactly one thread through fetch_add; an exception from one sync is
        // swallowed so the remaining indices still run.
        for (auto index = next.fetch_add (1); index < count; index = next.fetch_add (1))
        {
            try
            {
                sync (index);
            }
            catch (...)
            {
            }
        }
    };

    std::vector<std::thread> helpers;

    try
    {
        // One helper fewer than the workers wanted, since the calling thread is the last one: a
        // count of 1 or 0 gives no helpers.
        const auto wanted = std::min (count, maxTogether) - (count > 0 ? 1 : 0);
        helpers.reserve (wanted);

        while (helpers.size() < wanted)
        {
            // The test switch looks like a failed thread start, so the same catch handles both.
            if (threadsRefused.load())
                throw std::system_error (EAGAIN, std::generic_category(), "thread refused");

            helpers.emplace_back (work);
        }
    }
    catch (const std::exception&)
    {
        // The threads made so far and the calling one share the work.
    }

    // The caller works too, then joins every helper, so every sync has ended on return.
    work();

    for (auto& helper : helpers)
        helper.join();
}

void DiskSync::refuseThreadsForTest (bool refuse) noexcept
{
    threadsRefused.store (refuse);
}

namespace
{
// The test's step hook, and the lock that makes its calls one at a time.
std::mutex stepHookLock;
DiskSync::StepHook stepHook;
} // namespace

void DiskSync::setStepHookForTest (StepHook hook)
{
    const std::lock_guard<std::mutex> guard (stepHookLock);
    stepHook = std::move (hook);
    // Mirrors whether a hook is set, so beforeStep can skip the lock.
    stepHooked.store (stepHook != nullptr);
}

int DiskSync::beforeStep (Step step, const juce::File& path)
{
    // Without a hook no lock is taken; with one, the lock keeps the hook from being replaced
    // during its call.
    if (! stepHooked.load())
        return 0;

    const std::lock_guard<std::mutex> guard (stepHookLock);
    return stepHook != nullptr ? stepHook (step, path) : 0;
}

void DiskSync::setExtraDelayForBench (int milliseconds) noexcept
{
    extraDelayMs.store (juce::jmax (0, milliseconds), std::memory_order_relaxed);
}

int DiskSync::getNumSyncs() noexcept
{
    return numSyncs.load (std::memory_order_relaxed);
}

void DiskSync::beginSync() noexcept
{
    numSyncs.fetch_add (1, std::memory_order_relaxed);

    // A negative delay was stored as 0, so only a positive one sleeps.
    if (const int ms = extraDelayMs.load (std::memory_order_relaxed); ms > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}
