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
    do
        synced = ::fsync (descriptor);
    while (synced != 0 && errno == EINTR);

    return synced == 0 ? 0 : errno;
}

void DiskSync::syncFolder (const juce::File& folder)
{
    const int descriptor = ::open (Utf8Bytes::pathOf (folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor >= 0)
    {
        syncDescriptor (descriptor);
        ::close (descriptor);
    }
}

void DiskSync::startWriting (int descriptor) noexcept
{
    // Best effort: what is not started here is written by the wait.
    [[maybe_unused]] const int started = ::sync_file_range (descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::vector<bool> DiskSync::waitForData (const std::vector<std::string>& paths)
{
    std::vector<bool> written;
    written.reserve (paths.size());

    if (paths.empty())
        return written;

    // The writes were started together, so the first file's wait is the whole batch's.
    beginSync();

    for (const auto& path : paths)
    {
        // For writing, which the file's mode allows as it allowed its making; one open at a time.
        const int descriptor = ::open (path.c_str(), O_WRONLY | O_CLOEXEC);
        int result = -1;

        if (descriptor >= 0)
        {
            do
                result = ::sync_file_range (descriptor, 0, 0,
                                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            while (result != 0 && errno == EINTR);

            result = ::close (descriptor) == 0 ? result : -1;
        }

        written.push_back (result == 0);
    }

    return written;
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

    if (const int ms = extraDelayMs.load (std::memory_order_relaxed); ms > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}
