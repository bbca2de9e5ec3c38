#include "FileReader.h"

#include "Utf8Bytes.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Keeps the errno of a failure that leaves the file unread.
void setFailure (FileReader::Contents& contents, int error)
{
    const auto missing = error == ENOENT || error == ENOTDIR;
    contents.status = missing ? FileReader::Status::missing : FileReader::Status::unreadable;
    contents.error = missing ? 0 : error;
}

// What every read so far opened and read (getNumOpened, getNumBytesRead).
std::atomic<long long> numOpened { 0 }, numBytesRead { 0 };

// The path whose reads fail, and the errno they fail with (failReadsForTests).
struct FailingReads
{
    std::mutex lock;
    std::string path;
    int error = 0;
};

FailingReads& failingReads()
{
    static FailingReads failing;
    return failing;
}

int injectedReadError (const std::string& path)
{
    auto& failing = failingReads();
    const std::lock_guard<std::mutex> guard (failing.lock);
    return failing.error != 0 && failing.path == path ? failing.error : 0;
}

// Closes the descriptor on every way out.
struct Descriptor
{
    explicit Descriptor (int d) noexcept : fd (d) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    const int fd;
};
} // namespace

bool FileReader::Contents::failedForNow() const noexcept
{
    if (status != Status::unreadable)
        return false;

    switch (error)
    {
        case EMFILE: case ENFILE: case ENOMEM: case ENOBUFS: case EIO: case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINTR: case EBUSY: case ETIMEDOUT: case ESTALE:
            return true;
        default:
            return false;
    }
}

long long FileReader::getNumOpened() noexcept
{
    return numOpened.load (std::memory_order_relaxed);
}

long long FileReader::getNumBytesRead() noexcept
{
    return numBytesRead.load (std::memory_order_relaxed);
}

void FileReader::failReadsForTests (const juce::File& file, int error)
{
    auto& failing = failingReads();
    const std::lock_guard<std::mutex> guard (failing.lock);
    failing.path = Utf8Bytes::pathOf (file);
    failing.error = error;
}

FileReader::Contents FileReader::read (const juce::File& file, juce::int64 maxBytes)
{
    Contents contents;
    if (file == juce::File())
        return contents;

    const auto pathBytes = Utf8Bytes::pathOf (file);
    const auto* path = pathBytes.c_str();

    struct stat info {};
    // Takes what stat or fstat (result) said; false when the read ends there.
    const auto tookRegularFile = [&contents, &info] (int result)
    {
        if (result != 0)
        {
            setFailure (contents, errno);
            return false;
        }
        contents.identity = FileIdentity::of (info);
        if (! contents.identity.isRegularFile())
        {
            contents.status = Status::notRegular;
            return false;
        }
        return true;
    };
    // Looked at before it is opened: opening a device may do something of its own (a tape
    // rewinds, a modem line hangs up). Its own stat, not FileIdentity::of, for the errno that
    // tells a missing file from an unreadable one.
    if (! tookRegularFile (::stat (path, &info)))
        return contents;

    // Without O_NONBLOCK, opening a FIFO put in the file's place meanwhile would wait for a
    // writer; what was opened is checked again.
    const Descriptor in (::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (in.fd < 0)
    {
        setFailure (contents, errno);
        return contents;
    }
    numOpened.fetch_add (1, std::memory_order_relaxed);
    if (! tookRegularFile (::fstat (in.fd, &info)))
        return contents;

    const auto limit = (size_t) juce::jmax ((juce::int64) 0, maxBytes);
    if ((juce::uint64) info.st_size > (juce::uint64) limit)
    {
        contents.status = Status::tooLarge;
        return contents;
    }

    const int injected = injectedReadError (pathBytes);

    // Room for the reported size and one byte more, so that the end is found without growing;
    // a file that turns out longer grows the block up to one byte past the limit.
    auto capacity = juce::jlimit ((size_t) 1, limit + 1, (size_t) info.st_size + 1);
    size_t used = 0;
    contents.bytes.setSize (capacity);

    for (;;)
    {
        if (used == capacity)
        {
            if (capacity > limit)
            {
                contents.bytes.reset();
                contents.status = Status::tooLarge;
                return contents;
            }
            capacity = juce::jmin (limit + 1, juce::jmax (capacity * 2, (size_t) 4096));
            contents.bytes.setSize (capacity);
        }

        auto n = (ssize_t) -1;

        if (injected != 0)
            errno = injected;
        else
            n = ::read (in.fd, static_cast<char*> (contents.bytes.getData()) + used, capacity - used);

        if (n > 0)
        {
            used += (size_t) n;
            numBytesRead.fetch_add (n, std::memory_order_relaxed);
        }
        else if (n == 0)
            break;
        // A regular file that would block (some files under /proc) or fails is not read.
        else if (errno != EINTR)
        {
            contents.bytes.reset();
            setFailure (contents, errno);
            return contents;
        }
    }

    contents.bytes.setSize (used);
    contents.status = Status::read;
    return contents;
}
