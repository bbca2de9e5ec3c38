#pragma once

#include <juce_core/juce_core.h>

#include "FolderEntries.h"

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

// Every look the presets walk and its checks make at a folder goes through here: opening it, reading
// its state, reading its names, asking its file system's type. On a network share each of these
// waits for the server, so a walk or a check costs what it looks up; a bench gives each look-up a
// share's latency (setExtraDelayForBench) without a real share, tests count them and hold them
// (setHookForTest).
class FolderLookups
{
public:
    // What a folder reads as: whether it could be opened, then its device, inode and modification
    // time (ns since 1970).
    struct Identity
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        long long modifiedNs = 0;

        bool operator== (const Identity& other) const noexcept
        {
            return exists == other.exists && device == other.device && inode == other.inode && modifiedNs == other.modifiedNs;
        }
        bool operator!= (const Identity& other) const noexcept { return ! operator== (other); }
    };

    // Opens the folder for reading: relative to parentHandle by name when both are given (a
    // deep folder costs no more than a shallow one), else by its path. -1 when it cannot be opened.
    static int open (int parentHandle, const juce::String& name, const juce::File& folder);

    // The state of an open folder; not existing when it cannot be read.
    static Identity identify (int handle);

    // The state of the folder at the path, links followed, without opening it (one look-up); not
    // existing when the path names no folder.
    static Identity identify (const juce::File& folder);

    // One look-up that the caller makes itself (reading a folder's names, its file system's type).
    static void lookUp() noexcept;

    // Looks at the entry of that name (Utf8Bytes keeps its bytes) in an open folder, through links;
    // false when it cannot be looked at (a dangling link, gone).
    static bool lookAt (int folderHandle, const juce::String& name, struct stat& info);

    // Reads the names of an open folder (one look-up), each entry as FolderEntries::forEach gives it.
    static bool readNames (int handle, const std::function<void (const FolderEntries&)>& each,
                           const std::atomic<bool>* cancelled = nullptr);

    // Now, by the clock file systems stamp modification times with (ns since 1970): a folder whose
    // time lies near the moment it was read may have changed while it was read.
    static long long nowNs() noexcept;

    // Look-ups made so far, in this process. Any thread.
    static long long count() noexcept { return made.load (std::memory_order_relaxed); }

    // Look-ups made so far by the calling thread.
    static long long countOnThisThread() noexcept;

    // Milliseconds every later look-up waits first, as on a network share; 0 (none) unless a bench
    // sets it. Any thread.
    static void setExtraDelayForBench (int milliseconds) noexcept;

    // Tests: a function every later look-up calls first, on the thread that looks up, as a share
    // that does not answer holds it until it returns; nullptr for none. Any thread.
    using Hook = void (*)();
    static void setHookForTest (Hook hook) noexcept;

private:
    static std::atomic<int> extraDelayMs;
    static std::atomic<Hook> hook;
    static std::atomic<long long> made;
};
