#include "PresetTreeWalk.h"

#include "NaturalOrder.h"
#include "Utf8Bytes.h"
#include "VisitedFolders.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <memory>

namespace
{
// A sub-folder entry that leads to a folder entered another way: dropped when the walk ends.
constexpr int leftOut = -2;

// The bytes the folder's path takes in front of its entries' names, separator included.
size_t prefixBytes (const juce::File& folder)
{
    return Utf8Bytes::toBytes (juce::File::addTrailingSeparator (folder.getFullPathName())).size();
}

// Whether the entry opens by its listed path: the system opens no path of PATH_MAX bytes or more,
// though the walk reads every folder relative to the one above it. Counted in the name's own bytes.
bool opensByPath (const PresetFolderListing::Entry& entry, size_t prefix)
{
    return prefix + Utf8Bytes::toBytes (entry.name).size() < PATH_MAX;
}

void keepOpenable (juce::Array<PresetFolderListing::Entry>& entries, size_t prefix)
{
    // A name takes at most NAME_MAX bytes: only near the limit is a name measured.
    if (prefix + NAME_MAX < PATH_MAX
        || std::all_of (entries.begin(), entries.end(), [prefix] (const auto& entry) { return opensByPath (entry, prefix); }))
        return;

    juce::Array<PresetFolderListing::Entry> openable;

    for (const auto& entry : entries)
        if (opensByPath (entry, prefix))
            openable.add (entry);

    entries.swapWith (openable);
}

std::uint64_t keyOf (const juce::Array<PresetFolderListing::Entry>& folders)
{
    // FNV-1a over each name's bytes, its kind and a separator no name holds.
    std::uint64_t key = 0xcbf29ce484222325ULL;
    const auto mix = [&key] (unsigned char byte) { key = (key ^ byte) * 0x100000001b3ULL; };

    for (const auto& entry : folders)
    {
        for (auto* byte = entry.name.toRawUTF8(); *byte != 0; ++byte)
            mix ((unsigned char) *byte);

        mix (entry.isLink ? 1 : 2);
        mix (0);
    }

    return key;
}

// What the listing read of the folder: identity, presets, sub-folders, none of them read yet.
void fill (PresetTreeWalk::Folder& folder, const PresetFolderListing& listing)
{
    const auto prefix = prefixBytes (folder.folder);
    folder.identity.exists = listing.getIdentity (folder.identity.device, folder.identity.inode, folder.identity.modifiedNs);
    folder.presetFiles = listing.getPresetFiles();
    folder.folders = listing.getFolders();
    keepOpenable (folder.presetFiles, prefix);
    keepOpenable (folder.folders, prefix);
    folder.subFolderKey = keyOf (folder.folders);
    folder.walked.assign ((size_t) folder.folders.size(), PresetTreeWalk::notRead);
}
} // namespace

PresetTreeWalk::Folder PresetTreeWalk::readOne (const juce::File& folderToRead, PresetFolderListing::FileOrder fileOrder)
{
    Folder folder;
    folder.folder = folderToRead;
    folder.name = folderToRead.getFileName();
    fill (folder, PresetFolderListing (folderToRead, nullptr, {}, fileOrder));
    return folder;
}

PresetTreeWalk::PresetTreeWalk (const juce::File& topFolder, int maxFolders, PresetFolderListing::FileOrder fileOrder)
    : top (topFolder), startNs (FolderLookups::nowNs())
{
    struct Pending
    {
        int parent, entry; // a folder read, and the index of the sub-folder in its folders
    };

    VisitedFolders visits;
    std::deque<Pending> byName, byLink;
    std::vector<std::unique_ptr<PresetFolderListing>> kept; // per folder read: its listing while its handle is kept
    std::vector<int> waiting;                         // per folder read: sub-folders queued and not yet read
    int keptCount = 0;

    const auto add = [&] (std::unique_ptr<PresetFolderListing> listing, Folder folder)
    {
        const int index = (int) folders.size();
        fill (folder, *listing);

        for (int i = 0; i < folder.folders.size(); ++i)
            (folder.folders.getReference (i).isLink ? byLink : byName).push_back ({ index, i });

        const bool keep = ! folder.folders.isEmpty() && listing->isOpen() && keptCount < maxKeptHandles;
        keptCount += keep ? 1 : 0;
        kept.push_back (keep ? std::move (listing) : nullptr);
        waiting.push_back (folder.folders.size());
        folders.push_back (std::move (folder));
    };

    Folder first;
    first.folder = top;
    first.name = top.getFileName();
    add (std::make_unique<PresetFolderListing> (top, nullptr, juce::String(), fileOrder, &visits), std::move (first));

    for (int read = 0; read < maxFolders && ! (byName.empty() && byLink.empty());)
    {
        // Every folder reached by real names before any link: a link to one of them is then known
        // to lead back into the tree.
        auto& queue = byName.empty() ? byLink : byName;
        const auto next = queue.front();
        queue.pop_front();

        const auto entry = folders[(size_t) next.parent].folders.getReference (next.entry);
        auto listing = std::make_unique<PresetFolderListing> (entry.getFile(), kept[(size_t) next.parent].get(), entry.name,
                                                              fileOrder, &visits);

        if (--waiting[(size_t) next.parent] == 0 && kept[(size_t) next.parent] != nullptr)
        {
            kept[(size_t) next.parent].reset();
            --keptCount;
        }

        // Opened but not read: on a pseudo file system (shown, empty), or entered before.
        dev_t device = 0;
        ino_t inode = 0;
        long long modifiedNs = 0;

        if (! listing->isListed() && listing->getIdentity (device, inode, modifiedNs) && ! visits.enter (device, inode))
        {
            folders[(size_t) next.parent].walked[(size_t) next.entry] = leftOut;
            continue;
        }

        ++read;
        folders[(size_t) next.parent].walked[(size_t) next.entry] = (int) folders.size();

        Folder folder;
        folder.folder = entry.getFile();
        folder.name = entry.name;
        folder.parent = next.parent;
        folder.depth = folders[(size_t) next.parent].depth + 1;
        add (std::move (listing), std::move (folder));
    }

    for (auto& folder : folders)
    {
        for (int i = folder.folders.size(); --i >= 0;)
        {
            if (folder.walked[(size_t) i] == leftOut)
            {
                folder.folders.remove (i);
                folder.walked.erase (folder.walked.begin() + i);
            }
        }
    }
}

juce::Array<juce::File> PresetTreeWalk::getPresetFiles() const
{
    return allSorted (&Folder::presetFiles);
}

juce::Array<juce::File> PresetTreeWalk::getSubFolders() const
{
    return allSorted (&Folder::folders);
}

juce::Array<juce::File> PresetTreeWalk::allSorted (juce::Array<PresetFolderListing::Entry> Folder::*entries) const
{
    juce::Array<juce::File> files;

    for (const auto& folder : folders)
        for (const auto& entry : folder.*entries)
            files.add (entry.getFile());

    NaturalOrder::sortByPath (files, top);
    return files;
}
