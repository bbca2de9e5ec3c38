#include "BrowserFolderReader.h"

#include <atomic>
#include <chrono>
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

    // What the read gave, under the lock.
    std::mutex lock;
    juce::Array<BrowserFolderListing::Entry> entries;
    int version = 0;
    bool complete = false;
    FolderLookups::Identity identity;
    bool settled = false;

    void publish (juce::Array<BrowserFolderListing::Entry> newEntries, bool isComplete)
    {
        const std::lock_guard<std::mutex> guard (lock);
        entries = std::move (newEntries);
        ++version;
        complete = isComplete;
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
            publish (contents.getEntries(), false);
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
// The reader threads of the process. A thread that ended is joined when the next one starts;
// those still running when the program ends (or the plug-in is unloaded, whose code they run)
// are joined then: each was abandoned by then and ends after its current look-up.
class ReaderThreads
{
public:
    ~ReaderThreads()
    {
        for (auto& running : threads)
            running.second.join();
    }

    template <typename Job>
    void start (const std::shared_ptr<Job>& job)
    {
        reap();

        if (refuseThreads.load())
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));

        std::thread thread ([job]
        {
            job->run (true);
            job->finished = true;
        });

        const std::lock_guard<std::mutex> guard (lock);
        threads.emplace_back (std::static_pointer_cast<void> (job), std::move (thread));
        finishedFlags.push_back (&job->finished);
    }

    void reap()
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (size_t i = threads.size(); i-- > 0;)
        {
            if (finishedFlags[i]->load())
            {
                threads[i].second.join();
                threads.erase (threads.begin() + (std::ptrdiff_t) i);
                finishedFlags.erase (finishedFlags.begin() + (std::ptrdiff_t) i);
            }
        }
    }

    int running()
    {
        const std::lock_guard<std::mutex> guard (lock);
        int count = 0;

        for (const auto* flag : finishedFlags)
            count += flag->load() ? 0 : 1;

        return count;
    }

private:
    std::mutex lock;
    std::vector<std::pair<std::shared_ptr<void>, std::thread>> threads; // each with its job, kept alive
    std::vector<const std::atomic<bool>*> finishedFlags;                // the jobs' finished flags
};

ReaderThreads& readerThreads()
{
    static ReaderThreads threads;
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
    reading = false;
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
    reading = true;

    try
    {
        readerThreads().start (job);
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

int BrowserFolderReader::threadsRunning()
{
    return readerThreads().running();
}

void BrowserFolderReader::refuseThreadsForTest (bool refuse) noexcept
{
    refuseThreads = refuse;
}
