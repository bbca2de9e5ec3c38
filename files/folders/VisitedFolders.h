#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>
#include <unordered_set>

// The folders one walk of a tree has entered, each known by its device and inode: a folder is
// entered once whatever the way to it (its own path, a link, a link whose ".." the system reads
// only after following it, a second mount of the same file system), so links that form a cycle,
// however they are written, end the walk there, and every real folder is read at most once.
class VisitedFolders
{
public:
    // Notes the folder as entered; false when it was entered before.
    bool enter (dev_t device, ino_t inode);

    // How many folders were entered.
    size_t size() const noexcept { return entered.size(); }

private:
    struct Identity
    {
        dev_t device;
        ino_t inode;

        bool operator== (const Identity& other) const noexcept { return device == other.device && inode == other.inode; }
    };

    struct IdentityHash
    {
        size_t operator() (const Identity& id) const noexcept
        {
            return std::hash<ino_t>() (id.inode) ^ (std::hash<dev_t>() (id.device) * 0x9e3779b97f4a7c15ULL);
        }
    };

    std::unordered_set<Identity, IdentityHash> entered;
};
