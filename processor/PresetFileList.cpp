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

// FNV-1a over the bytes, continued from the hash of what precedes them.
uint64_t continueHash (uint64_t hash, const char* bytes) noexcept
{
    for (; *bytes != 0; ++bytes)
        hash = (hash ^ (uint8_t) *bytes) * 0x100000001b3ULL;

    return hash;
}

constexpr uint64_t emptyHash = 0xcbf29ce484222325ULL;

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

    const auto topPath = folder.getFullPathName();
    const auto topHash = continueHash (emptyHash, topPath.toRawUTF8());
    EnteredFolders entered { { topHash, topPath } };
    walkFolder (folder, topHash, folder.getFileName(), nullptr, 0, entered);
    FolderListing::sortByPath (files, folder);

    settled = true;

    for (const auto& stamp : stamps)
        if (stamp.exists && stamp.modifiedNs >= startNs - settleMarginNs)
            settled = false;

    walked = true;
}

void PresetFileList::walkFolder (const juce::File& folder, uint64_t pathHash, const juce::String& name,
                                 const FolderListing* parent, int depth, EnteredFolders& entered)
{
    // The folder's time is read when it is opened, before its names are read.
    // The files of the whole tree are sorted once at the end.
    const FolderListing listing (folder, parent, name, FolderListing::FileOrder::asListed);
    Stamp stamp;
    stamp.folder = folder;
    stamp.name = name;
    stamp.depth = depth;
    stamp.exists = listing.getIdentity (stamp.device, stamp.inode, stamp.modifiedNs);
    stamps.push_back (stamp);

    for (const auto& file : listing.getPresetFiles())
        files.add (file.getFile());

    // Links are followed, but never into a folder already entered, so a cycle ends.
    // (The same rule as JUCE's walk: a link is skipped when the folder it names, as it reads,
    // is one entered before under that path.)
    for (const auto& sub : listing.getFolders())
    {
        const auto subFolder = sub.getFile();

        if (sub.isLink)
        {
            const auto target = subFolder.getLinkedTarget().getFullPathName();

            if (entered.count ({ continueHash (emptyHash, target.toRawUTF8()), target }) != 0)
                continue;
        }

        // The entry's path is the folder's path, a separator and the name.
        const auto subHash = continueHash (continueHash (pathHash, folder.getFullPathName() == "/" ? "" : "/"),
                                           sub.name.toRawUTF8());
        entered.insert ({ subHash, subFolder.getFullPathName() });
        walkFolder (subFolder, subHash, sub.name, &listing, depth + 1, entered);
    }
}
