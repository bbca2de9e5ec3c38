#pragma once

#include <atomic>

// A share whose server is gone, for the folder look-ups (FolderLookups): while it lives, every
// look-up made off the message thread waits until letGo(), however long. The message thread's own
// look-ups go on, so that a test can go on. What the held threads read stays valid to the end of
// the process, for a thread still held then.
class StuckShare
{
public:
    // Every look-up held; or, given n, only each thread's n-th look-up (from 1) counted while one
    // of these lives: one entry whose look never answers (a share's mount point), which every
    // read of its folder on a thread of its own looks at in the same place.
    explicit StuckShare (int onlyLookUp = 0);
    ~StuckShare();

    // Every look-up held goes on, and every later one does not wait.
    static void letGo() noexcept;

    // Look-ups held now.
    static int held() noexcept { return holding.load(); }

    // The thread last held (its id as the system gives it, gettid), 0 for none yet.
    static int lastThreadHeld() noexcept { return lastThread.load(); }

    // What FolderLookups calls first in each look-up; given to a copy of FolderLookups in another
    // shared object too.
    static void hold();

private:
    static std::atomic<bool> stuck;
    static std::atomic<int> only, holding, lastThread;

    StuckShare (const StuckShare&) = delete;
    StuckShare& operator= (const StuckShare&) = delete;
};
