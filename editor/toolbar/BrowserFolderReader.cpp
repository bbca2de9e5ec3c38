#include "BrowserFolderReader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace
{
std::atomic<bool> refuseThreads { false };
} // namespace

struct BrowserFolderReader::Job
{
    // Given before the thread starts, only read after.
    juce::File folder;
    BrowserFolderListing::Accept accept;
    bool includeHidden = false;
    bool onlyIfChanged = false;
    FolderLookups::Identity known;
    bool knownSettled = false;

    std::atomic<bool> cancelled { false };
    std::atomic<bool> finished { false };
    std::atomic<bool> namesRead { false }; // names given: the folder's names were read

    // What the read gave, under the lock.
    std::mutex lock;
    juce::Array<BrowserFolderListing::Entry> entries;
    int version = 0;
    bool complete = false;
    FolderLookups::Identity identity;
    bool settled = false;
    std::shared_ptr<const BrowserFolderListing::Names> names; // every name the folder gave, once read

    void publish (juce::Array<BrowserFolderListing::Entry> newEntries, bool isComplete,
                  std::shared_ptr<const BrowserFolderListing::Names> namesOfTheFolder = nullptr)
    {
        const std::lock_guard<std::mutex> guard (lock);
        entries = std::move (newEntries);
        ++version;
        complete = isComplete;

        if (namesOfTheFolder != nullptr)
        {
            names = std::move (namesOfTheFolder);
            namesRead = true;
        }
    }

    // lookAtEntries false: the names only (the rows without kind, size and date, as on a thread
    // refused), and the folder counts as changed at the next check.
    void run (bool lookAtEntries)
    {
        BrowserFolderListing contents (folder, accept, includeHidden);
        const bool opened = contents.open();
        const auto readIdentity = contents.getIdentity();
        const bool settledNow = lookAtEntries && readIdentity.exists
                                && readIdentity.modifiedNs < FolderLookups::nowNs() - 2000000000LL;

        {
            const std::lock_guard<std::mutex> guard (lock);
            identity = readIdentity;
            settled = settledNow;

            if (onlyIfChanged && opened && knownSettled && readIdentity == known)
            {
                complete = true;
                return;
            }
        }

        if (! opened || ! contents.readNames (cancelled))
        {
            if (! cancelled.load())
                publish ({}, true);
            return;
        }

        if (lookAtEntries)
        {
            publish (contents.getEntries(), false, std::make_shared<const BrowserFolderListing::Names> (contents.getNames()));
            auto published = std::chrono::steady_clock::now();

            while (! cancelled.load (std::memory_order_relaxed) && contents.lookAtNext())
            {
                if (std::chrono::steady_clock::now() - published >= std::chrono::milliseconds (100))
                {
                    publish (contents.getEntries(), false);
                    published = std::chrono::steady_clock::now();
                }
            }

            if (cancelled.load())
                return;
        }

        publish (contents.getEntries(), true);
    }
};

namespace
{
// What the reader threads tell of their ends; kept by each thread, so that one left running when
// the program ends still has it.
struct ThreadEnds
{
    std::mutex lock;
    std::condition_variable ended;
};

// A thread left running past the program's end, or past the unloading of the plug-in whose code
// it runs, must find that code still there when its look-up returns: the shared object this code
// is in is kept loaded until the process ends, from the first thread on (the program itself
// always is). False when it cannot be kept.
bool keepThisCodeLoaded()
{
    static std::atomic<bool> kept { false };

    if (kept.load())
        return true;

    Dl_info info;
    link_map* code = nullptr;

    if (::dladdr1 (reinterpret_cast<void*> (&keepThisCodeLoaded), &info, reinterpret_cast<void**> (&code), RTLD_DL_LINKMAP) == 0
        || code == nullptr)
        return false;

    // The program's own map has no name; a shared object's is the name it was loaded by.
    if (code->l_name != nullptr && code->l_name[0] != 0
        && ::dlopen (code->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) == nullptr)
        return false;

    kept = true;
    return true;
}

// The reader threads of the process. A thread that ended is joined when the next one starts.
// When the program ends, those still running are waited for at most a second (an abandoned one
// ends after its current look-up) and the rest left to the end of the process: a look-up on a
// share whose server is gone may never return. (The plug-in's code being kept loaded, its
// unloading never ends them: that is left to the process's end too.)
template <typename Job>
class ReaderThreads
{
public:
    ~ReaderThreads()
    {
        std::unique_lock<std::mutex> guard (ends->lock);
        ends->ended.wait_for (guard, std::chrono::seconds (1), [this] { return runningLocked() == 0; });
        guard.unlock();

        for (auto& running : threads)
        {
            if (running.job->finished.load())
                running.thread.join();
            else
                running.thread.detach();
        }
    }

    void start (const std::shared_ptr<Job>& job)
    {
        reap();

        if (refuseThreads.load() || ! keepThisCodeLoaded())
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));

        std::thread thread ([job, threadEnds = ends]
        {
            job->run (true);
            {
                const std::lock_guard<std::mutex> guard (threadEnds->lock);
                job->finished = true;
            }
            threadEnds->ended.notify_all();
        });

        const std::lock_guard<std::mutex> guard (ends->lock);
        threads.push_back ({ job, std::move (thread) });
    }

    void reap()
    {
        const std::lock_guard<std::mutex> guard (ends->lock);

        for (size_t i = threads.size(); i-- > 0;)
        {
            if (threads[i].job->finished.load())
            {
                threads[i].thread.join();
                threads.erase (threads.begin() + (std::ptrdiff_t) i);
            }
        }
    }

    // An abandoned read of the folder that still waits for a look-up, the last started of those
    // that read the folder's names, else the last started; nullptr for none.
    std::shared_ptr<Job> abandonedRead (const juce::File& folder)
    {
        const std::lock_guard<std::mutex> guard (ends->lock);
        std::shared_ptr<Job> found;

        for (const auto& running : threads)
            if (running.job->cancelled.load() && ! running.job->finished.load() && running.job->folder == folder
                && (found == nullptr || running.job->namesRead.load() || ! found->namesRead.load()))
                found = running.job;

        return found;
    }

    int running()
    {
        const std::lock_guard<std::mutex> guard (ends->lock);
        return runningLocked();
    }

private:
    struct Running
    {
        std::shared_ptr<Job> job;
        std::thread thread;
    };

    int runningLocked() const
    {
        int count = 0;

        for (const auto& running : threads)
            count += running.job->finished.load() ? 0 : 1;

        return count;
    }

    std::shared_ptr<ThreadEnds> ends = std::make_shared<ThreadEnds>();
    std::vector<Running> threads; // under ends->lock
};

template <typename Job>
ReaderThreads<Job>& readerThreads()
{
    static ReaderThreads<Job> threads;
    return threads;
}
} // namespace

BrowserFolderReader::~BrowserFolderReader()
{
    abandon();
}

void BrowserFolderReader::read (const juce::File& folderToRead, BrowserFolderListing::Accept acceptFile, bool hidden)
{
    folder = folderToRead;
    accept = std::move (acceptFile);
    includeHidden = hidden;
    identity = {};
    identitySettled = false;
    start (false);
}

void BrowserFolderReader::readIfChanged()
{
    if (reading || folder == juce::File())
        return;

    start (true);
}

void BrowserFolderReader::abandon()
{
    if (job != nullptr)
        job->cancelled = true;

    job.reset();
    lender.reset();
    reading = false;
    waiting = false;
    folder = juce::File();
}

bool BrowserFolderReader::isReading() const
{
    return reading;
}

void BrowserFolderReader::start (bool onlyIfChanged)
{
    if (job != nullptr)
        job->cancelled = true;

    job = std::make_shared<Job>();
    job->folder = folder;
    job->accept = accept;
    job->includeHidden = includeHidden;
    job->onlyIfChanged = onlyIfChanged;
    job->known = identity;
    job->knownSettled = identitySettled;
    versionTaken = 0;
    lender.reset();
    reading = true;
    launch();
}

void BrowserFolderReader::launch()
{
    // On a share that does not answer, a thread started beside one still waiting on the folder
    // would only wait too: this read starts once that one ended (take() looks again), and lists
    // meanwhile what that one read. A look at whether the folder changed lists nothing meanwhile:
    // the rows shown are those of a whole read.
    auto earlier = readerThreads<Job>().abandonedRead (folder);
    waiting = earlier != nullptr;

    if (waiting)
    {
        if (earlier != lender && ! job->onlyIfChanged)
        {
            lender = std::move (earlier);
            versionBorrowed = 0;
        }
        return;
    }

    lender.reset();

    try
    {
        readerThreads<Job>().start (job);
    }
    catch (const std::system_error&)
    {
        job->run (false);
    }
}

bool BrowserFolderReader::take (juce::Array<BrowserFolderListing::Entry>& entries)
{
    if (job == nullptr)
        return false;

    if (waiting)
        launch();

    if (waiting)
        return lender != nullptr && borrow (entries);

    // The thread holds the lock only to hand a piece over, but it may lose its core meanwhile:
    // the window's thread never waits for it, and takes the piece at its next turn.
    const std::unique_lock<std::mutex> guard (job->lock, std::try_to_lock);

    if (! guard.owns_lock())
        return false;

    if (job->complete && reading)
    {
        reading = false;
        identity = job->identity;
        identitySettled = job->settled;
    }

    if (job->version == versionTaken)
        return false;

    versionTaken = job->version;
    entries = job->entries;
    return true;
}

bool BrowserFolderReader::borrow (juce::Array<BrowserFolderListing::Entry>& entries)
{
    std::shared_ptr<const BrowserFolderListing::Names> names;
    juce::Array<BrowserFolderListing::Entry> rows;

    {
        // As in take(): the thread, still handing a piece over, is never waited for.
        const std::unique_lock<std::mutex> guard (lender->lock, std::try_to_lock);

        if (! guard.owns_lock() || lender->names == nullptr || lender->version == versionBorrowed)
            return false;

        versionBorrowed = lender->version;
        names = lender->names;
        rows = lender->entries;
    }

    // Its names made into this read's rows: they may be filtered otherwise, or hidden ones shown.
    BrowserFolderListing listing (folder, accept, includeHidden);
    listing.listNamesRead (*names, rows);
    entries = listing.getEntries();
    return true;
}

int BrowserFolderReader::threadsRunning()
{
    return readerThreads<Job>().running();
}

void BrowserFolderReader::refuseThreadsForTest (bool refuse) noexcept
{
    refuseThreads = refuse;
}
