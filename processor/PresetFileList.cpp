#include "PresetFileList.h"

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

    // Each folder is opened relative to the one that holds it, as the walk read it, so that a
    // deep chain of folders costs no more per folder than a shallow one.
    std::vector<int> handles; // along the path to the folder looked at; -1 where none opened
    bool same = true;

    for (const auto& stamp : stamps)
    {
        while ((int) handles.size() > stamp.depth)
        {
            if (handles.back() >= 0)
                ::close (handles.back());
            handles.pop_back();
        }

        constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        int handle = -1;

        if (! handles.empty() && handles.back() >= 0)
            handle = ::openat (handles.back(), stamp.name.toRawUTF8(), flags);

        if (handle < 0)
            handle = ::open (stamp.folder.getFullPathName().toRawUTF8(), flags);

        Stamp now;
        struct stat info;

        if (handle >= 0 && ::fstat (handle, &info) == 0)
        {
            now.exists = true;
            now.device = info.st_dev;
            now.inode = info.st_ino;
            now.modifiedNs = (long long) info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
        }

        handles.push_back (handle);

        if (! now.sameAs (stamp))
        {
            same = false;
            break;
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

    walkedFolder = folder;
    files.clearQuick();
    stamps.clear();

    FolderVisits visits;
    walkFolder (folder, folder.getFileName(), nullptr, 0, visits);
    FolderListing::sortByPath (files, folder);

    settled = true;

    for (const auto& stamp : stamps)
        if (stamp.exists && stamp.modifiedNs >= startNs - settleMarginNs)
            settled = false;

    walked = true;
}

void PresetFileList::walkFolder (const juce::File& folder, const juce::String& name, const FolderListing* parent,
                                 int depth, FolderVisits& visits)
{
    // The folder's time is read when it is opened, before its names are read.
    // The files of the whole tree are sorted once at the end.
    const FolderListing listing (folder, parent, name, FolderListing::FileOrder::asListed, &visits);

    // A folder entered before is watched where it was entered (and the link that leads here by the
    // folder that holds the link).
    if (! listing.isListed() && listing.isOpen())
        return;

    Stamp stamp;
    stamp.folder = folder;
    stamp.name = name;
    stamp.depth = depth;
    stamp.exists = listing.getIdentity (stamp.device, stamp.inode, stamp.modifiedNs);
    stamps.push_back (stamp);

    for (const auto& file : listing.getPresetFiles())
        files.add (file.getFile());

    for (const auto& sub : listing.getFolders())
        walkFolder (sub.getFile(), sub.name, &listing, depth + 1, visits);
}
