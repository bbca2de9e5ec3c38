#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <functional>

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

    // Starts writing an open file's data to the disk and returns at once (sync_file_range), so
    // that many files go to the disk together and each one's later fsync mostly finds its data
    // written. Not a wait, and no promise: only an fsync makes a file last.
    static void startWriting (int descriptor) noexcept;

    // Runs sync once for each index below count, on up to maxTogether threads at once (the
    // calling one among them), and returns when every one has run: a disk takes flushes made at
    // once together (a journal commits them in one), so many files cost a few waits rather than
    // one each. Where the system refuses a thread, fewer run at once, the calling thread alone at
    // worst. An exception leaves only the sync that threw, which the caller counts as failed.
    static void syncTogether (size_t count, const std::function<void (size_t index)>& sync);

    // Flushes at once at most: a first start's 134 are made in 19 rounds.
    static constexpr size_t maxTogether = 8;

    // Makes every later thread start in syncTogether fail as a system out of threads would
    // (std::system_error); false unless a test sets it. Any thread.
    static void refuseThreadsForTest (bool refuse) noexcept;

    // Milliseconds every later sync waits first, as a slow disk would; 0 (none) unless a bench
    // sets it. Any thread.
    static void setExtraDelayForBench (int milliseconds) noexcept;

    // How many syncs of any kind the process has asked for so far, failed ones too: what a slow
    // disk makes a caller wait for. Any thread.
    static int getNumSyncs() noexcept;

private:
    // Counts a sync and waits the extra delay, if any.
    static void beginSync() noexcept;

    static std::atomic<bool> threadsRefused;
    static std::atomic<int> extraDelayMs;
    static std::atomic<int> numSyncs;
};
