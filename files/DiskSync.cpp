/*
 * Flushes written data to disk for a descriptor, a folder or a folder's whole file system. Each
 * sync first passes through beginSync, which counts it and sleeps for any extra delay set for a
 * bench.
 */
#include "DiskSync.h"

#include "Utf8Bytes.h"

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

std::atomic<int> DiskSync::extraDelayMs { 0 };
std::atomic<int> DiskSync::numSyncs { 0 };

int DiskSync::syncDescriptor (int descriptor)
{
    beginSync();

    int synced;
    // fsync is retried while a signal interrupts it (EINTR); any other failure returns its errno,
    // success returns 0.
    do
        synced = ::fsync (descriptor);
    while (synced != 0 && errno == EINTR);

    return synced == 0 ? 0 : errno;
}

void DiskSync::syncFolder (const juce::File& folder)
{
    const int descriptor = ::open (Utf8Bytes::pathOf (folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    // A folder that cannot be opened is skipped silently, and the sync's error is dropped.
    if (descriptor >= 0)
    {
        syncDescriptor (descriptor);
        ::close (descriptor);
    }
}

int DiskSync::syncFileSystem (const juce::File& folder)
{
    const int descriptor = ::open (Utf8Bytes::pathOf (folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
        return errno;

    beginSync();
    const int synced = ::syncfs (descriptor);
    const int error = synced == 0 ? 0 : errno;
    ::close (descriptor);
    return error;
}

void DiskSync::setExtraDelayForBench (int milliseconds) noexcept
{
    // A negative delay is stored as 0, which turns the sleep off.
    extraDelayMs.store (juce::jmax (0, milliseconds), std::memory_order_relaxed);
}

int DiskSync::getNumSyncs() noexcept
{
    return numSyncs.load (std::memory_order_relaxed);
}

void DiskSync::beginSync() noexcept
{
    numSyncs.fetch_add (1, std::memory_order_relaxed);

    // The sleep runs on the calling thread, before the sync itself.
    if (const int ms = extraDelayMs.load (std::memory_order_relaxed); ms > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}
