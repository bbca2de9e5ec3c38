#pragma once

#include <juce_core/juce_core.h>

#include "BrowserFolderListing.h"

#include <memory>

// Reads the file browser's folder (BrowserFolderListing) on a thread of its own, so that the window's
// thread never waits for a look-up: on a network share a folder of 2,000 presets takes seconds
// to look at. The rows come in pieces: every row in its place once the names are read, then
// their kinds, sizes and dates at most every 100 ms, each piece the whole sorted list so far.
//
// What the thread meets:
// - refused: a process out of threads cannot start one (std::system_error), and none starts
//   where its code cannot be kept loaded (below). The names are then read on the calling thread
//   (a few look-ups), without the look at each entry; the next read tries a thread again.
// - slow: the thread reads at the share's pace; the caller takes what arrived when it likes.
// - abandoned: a newer read, abandon() or the reader's end leave the read to end on its own
//   (after the look-up it waits for) without waiting for it; nothing it reads is taken, but by a
//   later read of the folder that waits for it (below).
// - stuck: a look-up on a share whose server is gone may never return. A read of a folder that
//   an abandoned read still waits on starts its thread only once that one ended, so however often
//   the browser opens there, one thread waits on the folder. Meanwhile it lists the names that
//   one read, through its own filter, with the entries it looked at: a folder one of whose
//   entries never answers (a share's mount point) is listed each time, one that never answers
//   itself shows no rows. When the program ends the threads still running are waited for at most
//   a second, then left to the process's end; the shared object whose code they run (the
//   plug-in) stays loaded from the first thread on, so that neither its unloading waits for them
//   nor they return into code that is gone.
// - raced: the folder's identity (FolderLookups::identify) is read before its names; a folder
//   changed while it was read, or within two seconds before, counts as changed at the next
//   readIfChanged (file times come in steps).
//
// Owned and called on one thread (the message thread).
class BrowserFolderReader
{
public:
    BrowserFolderReader() = default;
    ~BrowserFolderReader();

    // Starts reading the folder, in place of the read in progress.
    void read (const juce::File& folder, BrowserFolderListing::Accept acceptFile, bool includeHidden);

    // The folder last read, read again only when it changed since (it is looked at on the
    // thread); nothing while a read is in progress or after abandon().
    void readIfChanged();

    // Abandons the read in progress; nothing more is taken from it.
    void abandon();

    // Whether the read started last has more to give.
    bool isReading() const;

    // The rows read since the last call, when there are new ones; never waits for the thread
    // (none while it hands a piece over).
    bool take (juce::Array<BrowserFolderListing::Entry>& entries);

    // Reader threads that have not ended yet, in this process. Any thread.
    static int threadsRunning();

    // Tests: every later thread start fails as in a process out of threads.
    static void refuseThreadsForTest (bool refuse) noexcept;

private:
    struct Job;

    void start (bool onlyIfChanged);
    void launch();
    // The rows of the lender's names, when it gave more since the last call.
    bool borrow (juce::Array<BrowserFolderListing::Entry>& entries);

    std::shared_ptr<Job> job;
    juce::File folder;
    BrowserFolderListing::Accept accept;
    bool includeHidden = false;
    bool reading = false;
    bool waiting = false; // the job's thread not started: an abandoned read of the folder goes on
    std::shared_ptr<Job> lender; // while waiting: that abandoned read, whose names are listed
    int versionBorrowed = 0;     // the lender's piece last listed
    int versionTaken = 0;
    FolderLookups::Identity identity; // of the last complete read; not existing: read again
    bool identitySettled = false;     // unchanged for two seconds before it was read

    JUCE_DECLARE_NON_COPYABLE (BrowserFolderReader)
};
