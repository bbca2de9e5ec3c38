#include "SettingsFileLock.h"

#include "Utf8Bytes.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

SettingsFileLock::SettingsFileLock (const juce::File& lockFile, int timeoutMs)
{
    // Read-only is enough for flock, so a lock file someone made read-only still serves; only a
    // regular file is used, and a link is not followed.
    fd = ::open (Utf8Bytes::pathOf (lockFile).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    struct stat info {};
    if (fd < 0 || ::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));

    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            state = State::held;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            state = State::busy;
            return;
        }
        juce::Thread::sleep (2);
    }
}

SettingsFileLock::~SettingsFileLock()
{
    if (fd >= 0)
        ::close (fd);
}
