#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>
#include <vector>

// Flushes files and folders to the disk: every fsync the program makes, and every wait for written
// data, goes through here, so that a bench can give the disk a hard disk's latency
// (setExtraDelayForBench) without a real one.
class DiskSync
{
public:
    // fsync of an open file, repeated when interrupted: 0, or the errno of the failure.
    static int syncDescriptor (int descriptor);

    // Flushes the folder itself (names added, removed or renamed in it). Best effort: some file
    // systems do not flush folders, and what the folder holds is on the disk either way.
    static void syncFolder (const juce::File& folder);

    // Starts writing an open file's data to the disk and returns at once (sync_file_range), so
    // that many files go to the disk together and are waited for once (waitForData). Not a wait.
    static void startWriting (int descriptor) noexcept;

    // Waits until the data of these files (byte paths) is on the disk: one wait for all of them,
    // however many, and for nothing other programs left to be written (syncfs would wait for
    // all of that). Their metadata (size, where the data lies) is not flushed: on a journalling
    // file system it goes with the next flush of any folder. For each file, true once its data
    // is written; false when it could not be opened or a write failed.
    static std::vector<bool> waitForData (const std::vector<std::string>& paths);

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
