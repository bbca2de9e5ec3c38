/*
 * Saves the file size limit and the SIGXFSZ action, lowers the soft limit, and restores both on
 * destruction only if the limit was set.
 */
#include "ScopedFileSizeLimit.h"

ScopedFileSizeLimit::ScopedFileSizeLimit (rlim_t limitBytes)
{
    if (::getrlimit (RLIMIT_FSIZE, &saved) != 0)
        return;

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);

    // The signal is ignored before the limit drops, so no write in between can end the process.
    if (::sigaction (SIGXFSZ, &ignore, &savedAction) != 0)
        return;

    struct rlimit limit = saved;
    limit.rlim_cur = limitBytes;
    active = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;

    if (! active)
        ::sigaction (SIGXFSZ, &savedAction, nullptr);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    if (! active)
        return;

    ::setrlimit (RLIMIT_FSIZE, &saved);
    ::sigaction (SIGXFSZ, &savedAction, nullptr);
}
