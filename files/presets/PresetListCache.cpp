#include "PresetListCache.h"

#include "CurrentPresetFinder.h"
#include "NaturalOrder.h"
#include "PresetFiles.h"
#include "PresetTreeWalk.h"
#include "Utf8Bytes.h"

#include <unistd.h>

namespace
{
// File systems stamp times from a clock that may lag the one read here by a tick, and a
// network file system from another machine's clock.
constexpr long long settleMarginNs = 1000000000LL;

// Whether a folder read from that moment on was last changed well before it.
bool isSettled (const FolderLookups::Identity& identity, long long readStartNs)
{
    return ! identity.exists || identity.modifiedNs < readStartNs - settleMarginNs;
}

// The folder's state, looked up by its path.
FolderLookups::Identity lookAt (const juce::File& folder)
{
    const int handle = FolderLookups::open (-1, {}, folder);
    const auto identity = FolderLookups::identify (handle);

    if (handle >= 0)
        ::close (handle);

    return identity;
}
} // namespace

const juce::Array<juce::File>& PresetListCache::get (const juce::File& folder)
{
    if (! isCurrent (folder))
        walk (folder);

    return files;
}

const juce::Array<juce::File>& PresetListCache::getForStep (const juce::File& folder, const juce::String& currentPath)
{
    if (! walked || folder != walkedFolder)
    {
        walk (folder);
        return files;
    }

    const int current = findHoldingStamp (currentPath);
    const int checked[] = { 0, current > 0 ? current : -1 };

    for (const int index : checked)
    {
        if (index < 0)
            continue;

        const auto& stamp = stamps[(size_t) index];

        if ((! stamp.settled || lookAt (stamp.folder) != stamp.identity) && ! reread ((size_t) index))
        {
            walk (folder);
            break;
        }
    }

    return files;
}

void PresetListCache::offerFoldersTo (CurrentPresetFinder& finder) const
{
    for (const auto& stamp : stamps)
        finder.offerFolder (stamp.folder, stamp.identity);
}

void PresetListCache::forget()
{
    walked = false;
}

bool PresetListCache::isCurrent (const juce::File& folder) const
{
    if (! walked || folder != walkedFolder)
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
        int parentHandle = -1;

        if (stamp.parent >= 0)
            parentHandle = handles[(size_t) stamp.parent];

        const int handle = FolderLookups::open (parentHandle, stamp.name, stamp.folder);

        if (stamp.parent >= 0 && parentHandle >= 0 && stamps[(size_t) stamp.parent].lastChild == (int) i)
        {
            ::close (parentHandle);
            handles[(size_t) stamp.parent] = -1;
            --keptCount;
        }

        same = stamp.settled && FolderLookups::identify (handle) == stamp.identity;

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

void PresetListCache::walk (const juce::File& folder)
{
    // The folder's times are read when it is opened, before its names are read; the files of the
    // whole tree are sorted once at the end.
    take (PresetTreeWalk (folder, PresetFiles::maxWalkedFolders, PresetFolderListing::FileOrder::asListed));
}

void PresetListCache::take (const PresetTreeWalk& tree)
{
    walkedFolder = tree.getTop();
    files = tree.getPresetFiles();
    stamps.clear();
    stamps.reserve (tree.getFolders().size());

    for (const auto& read : tree.getFolders())
    {
        Stamp stamp;
        stamp.folder = read.folder;
        stamp.name = read.name;
        stamp.parent = read.parent;
        stamp.identity = read.identity;
        stamp.settled = isSettled (read.identity, tree.getStartNs());
        stamp.subFolderKey = read.subFolderKey;

        if (read.parent >= 0)
            stamps[(size_t) read.parent].lastChild = (int) stamps.size();

        stamps.push_back (stamp);
    }

    walked = true;
}

int PresetListCache::findHoldingStamp (const juce::String& filePath) const
{
    const auto top = juce::File::addTrailingSeparator (walkedFolder.getFullPathName());

    if (! filePath.startsWith (top))
        return -1;

    // The folders that hold it, nearest first, down to the top, which holds every file below it.
    for (auto folder = juce::File::createFileWithoutCheckingPath (filePath).getParentDirectory();
         folder.getFullPathName().length() >= top.length();)
    {
        for (size_t i = 1; i < stamps.size(); ++i)
            if (stamps[i].folder.getFullPathName() == folder.getFullPathName())
                return (int) i;

        const auto parent = folder.getParentDirectory();

        if (parent == folder)
            break;

        folder = parent;
    }

    return 0;
}

bool PresetListCache::reread (size_t index)
{
    auto& stamp = stamps[index];
    const auto startNs = FolderLookups::nowNs();
    const auto fresh = PresetTreeWalk::readOne (stamp.folder, PresetFolderListing::FileOrder::asListed);

    if (! fresh.identity.exists || fresh.identity.device != stamp.identity.device
        || fresh.identity.inode != stamp.identity.inode || fresh.subFolderKey != stamp.subFolderKey)
        return false;

    // The folder's own presets: their paths are its path, a separator and a name.
    const auto prefix = juce::File::addTrailingSeparator (stamp.folder.getFullPathName());
    const auto isInFolder = [&prefix] (const juce::File& file)
    {
        const auto& path = file.getFullPathName();
        return path.startsWith (prefix) && path.indexOfChar (prefix.length(), '/') < 0;
    };

    juce::StringArray before, after;

    for (const auto& file : files)
        if (isInFolder (file))
            before.add (file.getFullPathName());

    for (const auto& entry : fresh.presetFiles)
        after.add (entry.path);

    before.sort (false);
    after.sort (false);

    if (before != after)
    {
        files.removeIf (isInFolder);

        for (const auto& entry : fresh.presetFiles)
            files.add (entry.getFile());

        NaturalOrder::sortByPath (files, walkedFolder);
    }

    stamp.identity = fresh.identity;
    stamp.settled = isSettled (fresh.identity, startNs);
    return true;
}
