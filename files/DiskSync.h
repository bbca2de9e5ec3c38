#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// Flushes files and folders to the disk: every fsync the program makes goes through here, so that
// a bench can give the disk a hard disk's latency (setExtraDelayForBench) without a real one.
class DiskSync
{
public:
    // fsync of an open file, repeated when interrupted: 0, or the errno of the failure.
    static int syncDescriptor (int descriptor);

    // Flushes the folder itself (names added, removed or renamed in it). Best effort: some file
    // systems do not flush folders, and what the folder holds is on the disk either way.
    static void syncFolder (const juce::File& folder);

    // Flushes everything written to the file system that holds the folder (syncfs): one wait for
    // many files instead of one per file. 0, or the errno of the failure.
    static int syncFileSystem (const juce::File& folder);

    // Milliseconds every later sync waits first, as a slow disk would; 0 (none) unless a bench
    // sets it. Any thread.
    static void setExtraDelayForBench (int milliseconds) noexcept;

    // How many syncs of any kind the process has asked for so far, failed ones too: what a slow
    // disk makes a caller wait for. Any thread.
    static int getNumSyncs() noexcept;

private:
    // Counts a sync and waits the extra delay, if any.
    static void beginSync() noexcept;

    static std::atomic<int> extraDelayMs;
    static std::atomic<int> numSyncs;
};
