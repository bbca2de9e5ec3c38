#include "SettingsFileLock.h"

#include "Utf8Bytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

SettingsFileLock::SettingsFileLock (const juce::File& lockFile)
{
    // Read-only is enough for flock, so a lock file someone made read-only still serves; only a
    // regular file is used, and a link is not followed.
    fd = ::open (Utf8Bytes::pathOf (lockFile).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    struct stat info {};
    if (fd < 0 || ::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return;

    if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        state = State::held;
    else if (errno == EWOULDBLOCK || errno == EINTR)
        state = State::busy;
}

SettingsFileLock::~SettingsFileLock()
{
    if (fd >= 0)
        ::close (fd);
}
