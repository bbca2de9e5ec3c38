/*
 * Performs each folder look-up through POSIX calls with names as raw bytes, and routes every one
 * through lookUp first. lookUp raises the process count and the calling thread's count by one,
 * runs a test hook if set, then sleeps for any bench delay, so counts and delays match the
 * look-ups actually made. Identities are built from FileIdentity fields into structs that compare
 * device, inode and modification time.
 */
#include "FolderLookups.h"

#include "FileIdentity.h"
#include "Utf8Bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>

std::atomic<int> FolderLookups::extraDelayMs { 0 };
std::atomic<long long> FolderLookups::made { 0 };
std::atomic<FolderLookups::Hook> FolderLookups::hook { nullptr };

namespace
{
// thread_local, so each thread counts only its own look-ups.
thread_local long long madeOnThisThread = 0;
}

int FolderLookups::open (int parentHandle, const juce::String& name, const juce::File& folder)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int handle = -1;

    if (parentHandle >= 0 && name.isNotEmpty())
    {
        lookUp();
        handle = ::openat (parentHandle, Utf8Bytes::toBytes (name).c_str(), flags);
    }

    // Reached when openat failed or was not tried: the path is tried next, so one open may count
    // two look-ups.
    if (handle < 0)
    {
        lookUp();
        handle = ::open (Utf8Bytes::pathOf (folder).c_str(), flags);
    }

    return handle;
}

namespace
{
FolderLookups::Identity identityOf (const FileIdentity& file)
{
    FolderLookups::Identity identity;
    identity.exists = true;
    identity.device = (dev_t) file.device;
    identity.inode = (ino_t) file.inode;
    // Seconds and nanoseconds joined into one count, e.g. 3 s and 500 ns give 3000000500.
    identity.modifiedNs = (long long) file.modifiedSeconds * 1000000000LL + file.modifiedNanoseconds;
    return identity;
}
} // namespace

FolderLookups::Identity FolderLookups::identify (int handle)
{
    struct stat info;

    // A negative handle returns before lookUp, so it is not counted.
    if (handle < 0)
        return {};

    lookUp();
    return ::fstat (handle, &info) == 0 ? identityOf (FileIdentity::of (info)) : Identity();
}

FolderLookups::Identity FolderLookups::identify (const juce::File& folder)
{
    if (folder == juce::File())
        return {};

    lookUp();
    const auto file = FileIdentity::of (folder);
    // A path that names anything but a folder reads as not existing.
    return file.isFolder() ? identityOf (file) : Identity();
}

bool FolderLookups::lookAt (int folderHandle, const juce::String& name, struct stat& info)
{
    lookUp();
    // The look-up is counted even when folderHandle is negative, as lookUp runs before the check.
    return folderHandle >= 0 && ::fstatat (folderHandle, Utf8Bytes::toBytes (name).c_str(), &info, 0) == 0;
}

long long FolderLookups::countOnThisThread() noexcept
{
    return madeOnThisThread;
}

void FolderLookups::lookUp() noexcept
{
    made.fetch_add (1, std::memory_order_relaxed);
    ++madeOnThisThread;

    // The hook is loaded once into a local, so a concurrent setHookForTest cannot clear it between
    // the test and the call.
    if (const auto held = hook.load(); held != nullptr)
        held();

    if (const int ms = extraDelayMs.load (std::memory_order_relaxed); ms > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

void FolderLookups::setExtraDelayForBench (int milliseconds) noexcept
{
    // A negative value is clamped to 0, which means no delay.
    extraDelayMs.store (juce::jmax (0, milliseconds), std::memory_order_relaxed);
}

void FolderLookups::setHookForTest (Hook newHook) noexcept
{
    hook = newHook;
}

bool FolderLookups::readNames (int handle, const std::function<void (const FolderEntries&)>& each,
                               const std::atomic<bool>* cancelled)
{
    if (handle < 0)
        return false;

    // The whole listing counts as one look-up, however many entries it has.
    lookUp();
    return FolderEntries::forEach (handle, each, cancelled);
}

long long FolderLookups::nowNs() noexcept
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    return (long long) now.tv_sec * 1000000000LL + now.tv_nsec;
}
