#pragma once

#include <sys/resource.h>
#include <vector>

// Uses up the process's file descriptors for the lifetime of the object, as a host with many
// plug-ins and samples open does: the soft limit is lowered and every descriptor left below it is
// taken by /dev/null, so that opening any file fails with EMFILE. Frees them and restores the
// limit on destruction (or on release()). Nothing that opens a file (a GoogleTest failure
// message included) should run while it lives.
class ScopedDescriptorShortage
{
public:
    ScopedDescriptorShortage();
    ~ScopedDescriptorShortage() { release(); }

    // Whether opening a file now fails with EMFILE.
    bool isInForce() const noexcept { return inForce; }

    void release();

private:
    rlimit saved {};
    bool limitLowered = false, inForce = false;
    std::vector<int> taken;

    ScopedDescriptorShortage (const ScopedDescriptorShortage&) = delete;
    ScopedDescriptorShortage& operator= (const ScopedDescriptorShortage&) = delete;
};
