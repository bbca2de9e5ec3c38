#pragma once

#include <sys/resource.h>

#include <csignal>

// A disk that fills after a number of bytes, without mounting one: while the object lives, no
// file of this process (or of a child it starts) can grow past the limit. A write across it is cut
// short by the kernel and the next fails with EFBIG, as on a file system that has only that much
// room; SIGXFSZ, which would end the process instead, is ignored meanwhile. Both are restored
// afterwards.
class ScopedFileSizeLimit
{
public:
    // limitBytes: the largest size, in bytes, any file may reach.
    explicit ScopedFileSizeLimit (rlim_t limitBytes);
    ~ScopedFileSizeLimit();

    // False when the limit could not be set (the case should then be skipped).
    bool isActive() const noexcept { return active; }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

private:
    struct rlimit saved {};
    struct sigaction savedAction {};
    bool active = false;
};
