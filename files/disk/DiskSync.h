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

    // Flushes the folder itself (names added, removed or renamed in it). True once they are on the
    // disk, and where the file system flushes no folders (fsync fails with EINVAL or EROFS, as
    // fsync(2) says of a file that cannot be flushed, or with ENOTSUP or ENOSYS, the answers of
    // network and FUSE file systems that do not do it): what the folder holds is on the disk there
    // as soon as it will ever be. False when the folder could not be opened or its flush failed
    // (EIO, ENOSPC, ...): its names may not last.
    static bool syncFolder (const juce::File& folder);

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

    // The steps that make a file last, in the order they must happen: the file's flush, its
    // rename over the target (and where the file system refuses a rename to a free name only, the
    // second name made in its place), the flush of the target's folder.
    enum class Step
    {
        flushFile,
        rename,
        link,
        flushFolder
    };

    // Tests: a function called before each step of a file committed by
    // AtomicFileWriter::commitFinished and before every folder flush, with the target's path (the
    // folder's, for a folder flush). An errno it returns makes the step fail with it (a rename to a
    // free name then goes on as where the file system answered so: to a second name after EINVAL, and
    // to a plain rename after a link refused with EPERM);
    // 0 lets it go ahead. The calls are made one at a time, whatever thread makes the step, so that
    // the order they come in is the order of the steps. nullptr for none. Any thread.
    using StepHook = std::function<int (Step step, const juce::File& path)>;
    static void setStepHookForTest (StepHook hook);

    // Calls the test's hook, if any, before a step: 0, or the errno the step is to fail with.
    static int beforeStep (Step step, const juce::File& path);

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
    static std::atomic<bool> stepHooked;
    static std::atomic<int> extraDelayMs;
    static std::atomic<int> numSyncs;
};
