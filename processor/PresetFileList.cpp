#include "PresetFileList.h"

#include "PresetFiles.h"
#include "PresetTreeWalk.h"
#include "Utf8Bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace
{
long long nowNs()
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    return (long long) now.tv_sec * 1000000000LL + now.tv_nsec;
}

// File systems stamp times from a clock that may lag the one read here by a tick, and a
// network file system from another machine's clock.
constexpr long long settleMarginNs = 1000000000LL;
} // namespace

bool PresetFileList::Stamp::sameAs (const Stamp& other) const noexcept
{
    return exists == other.exists && device == other.device && inode == other.inode && modifiedNs == other.modifiedNs;
}

const juce::Array<juce::File>& PresetFileList::get (const juce::File& folder)
{
    if (! isCurrent (folder))
        walk (folder);

    return files;
}

void PresetFileList::forget()
{
    walked = false;
}

bool PresetFileList::isCurrent (const juce::File& folder) const
{
    if (! walked || ! settled || folder != walkedFolder)
        return false;

    // Each folder is opened relative to the one that holds it while that one's handle is kept,
    // as the walk read it, so that a deep chain of folders costs no more per folder than a
    // shallow one.
    std::vector<int> handles (stamps.size(), -1);
    int keptCount = 0;
    bool same = true;

    for (size_t i = 0; i < stamps.size() && same; ++i)
    {
        const auto& stamp = stamps[i];
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        int handle = -1;

        if (stamp.parent >= 0 && handles[(size_t) stamp.parent] >= 0)
        {
            auto& parentHandle = handles[(size_t) stamp.parent];
            handle = ::openat (parentHandle, Utf8Bytes::toBytes (stamp.name).c_str(), flags);

            if (stamps[(size_t) stamp.parent].lastChild == (int) i)
            {
                ::close (parentHandle);
                parentHandle = -1;
                --keptCount;
            }
        }

        if (handle < 0)
            handle = ::open (Utf8Bytes::pathOf (stamp.folder).c_str(), flags);

        Stamp now;
        struct stat info;

        if (handle >= 0 && ::fstat (handle, &info) == 0)
        {
            now.exists = true;
            now.device = info.st_dev;
            now.inode = info.st_ino;
            now.modifiedNs = (long long) info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
        }

        same = now.sameAs (stamp);

        if (handle >= 0 && stamp.lastChild > (int) i && keptCount < PresetTreeWalk::maxKeptHandles)
        {
            handles[i] = handle;
            ++keptCount;
        }
        else if (handle >= 0)
        {
            ::close (handle);
        }
    }

    for (const int handle : handles)
        if (handle >= 0)
            ::close (handle);

    return same;
}

void PresetFileList::walk (const juce::File& folder)
{
    const auto startNs = nowNs();

    // The folder's times are read when it is opened, before its names are read; the files of the
    // whole tree are sorted once at the end.
    const PresetTreeWalk tree (folder, PresetFiles::maxWalkedFolders, FolderListing::FileOrder::asListed);

    walkedFolder = folder;
    files = tree.getPresetFiles();
    stamps.clear();
    stamps.reserve (tree.getFolders().size());

    for (const auto& read : tree.getFolders())
    {
        Stamp stamp;
        stamp.folder = read.folder;
        stamp.name = read.name;
        stamp.parent = read.parent;
        stamp.exists = read.exists;
        stamp.device = read.device;
        stamp.inode = read.inode;
        stamp.modifiedNs = read.modifiedNs;

        if (read.parent >= 0)
            stamps[(size_t) read.parent].lastChild = (int) stamps.size();

        stamps.push_back (stamp);
    }

    settled = true;

    for (const auto& stamp : stamps)
        if (stamp.exists && stamp.modifiedNs >= startNs - settleMarginNs)
            settled = false;

    walked = true;
}
