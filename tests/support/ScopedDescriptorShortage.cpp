/*
 * Lowers the soft descriptor limit when it sits above shortLimit, then opens /dev/null until open
 * fails and keeps each descriptor, so release can close them and restore the saved limit.
 */
#include "ScopedDescriptorShortage.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Far above what a test process holds, far below the container's usual limit.
constexpr rlim_t shortLimit = 1024;
} // namespace

ScopedDescriptorShortage::ScopedDescriptorShortage()
{
    if (::getrlimit (RLIMIT_NOFILE, &saved) == 0 && saved.rlim_cur > shortLimit)
    {
        auto lowered = saved;
        lowered.rlim_cur = shortLimit;
        limitLowered = ::setrlimit (RLIMIT_NOFILE, &lowered) == 0;
    }

    taken.reserve ((size_t) shortLimit);

    for (int fd; (fd = ::open ("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back (fd);

    // Any failure other than EMFILE leaves it not in force; the descriptors taken so far stay held
    // until release.
    inForce = errno == EMFILE;
}

void ScopedDescriptorShortage::release()
{
    for (const auto fd : taken)
        ::close (fd);

    taken.clear();

    if (limitLowered)
        ::setrlimit (RLIMIT_NOFILE, &saved);

    limitLowered = inForce = false;
}
