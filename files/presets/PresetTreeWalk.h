#pragma once

#include <juce_core/juce_core.h>

#include "FolderLookups.h"
#include "PresetFolderListing.h"

#include <cstdint>
#include <sys/types.h>
#include <vector>

// One walk of the presets tree, the one every reader of the tree goes through (the preset menu,
// the arrows' list, the searches of PresetFiles), so that all of them show the same presets under
// the same paths.
//
// Every real folder of the tree shows its presets under its own path. A link to a folder is
// followed only to a folder that the walk does not reach by real names (a link out of the tree:
// another drive, a shared bank); its presets then show under the link's path. A link to a folder
// reached otherwise (a favourites link to a folder of the tree, a link back up, any cycle) is left
// out, and each real folder is entered once (VisitedFolders), so no link makes the walk longer than
// the folders it shows.
//
// Order, and so which folders fall within the bound: first the folders reached by real names,
// level by level (breadth-first), each level in the order of the folders that hold them, then by
// name; then the links met, in that order, each followed by its own real folders level by level
// before the next link. The top and at most maxFolders folders below it are read; a folder
// beyond that is shown but not read (notRead). Nothing on a pseudo file system is read.
//
// Only what can be opened by its listed path is kept: a path of PATH_MAX bytes or more is left
// out, with everything under such a folder. A name that is not UTF-8 is kept (PresetFolderListing).
//
// The walk keeps its own queues (no recursion, whatever the depth) and opens each folder relative
// to the one that holds it while that one's handle is kept, so that a deep chain costs no more
// per folder than a shallow one; no more than a few dozen handles are kept at once.
class PresetTreeWalk
{
public:
    // Marks in Folder::walked: an entry that was not read (beyond the bound).
    static constexpr int notRead = -1;

    // Folder handles kept open at once (by the walk, and by a check of what it read): well within
    // what a host may open, and enough for every level of a deep chain to open its folder
    // relative to the one that holds it.
    static constexpr int maxKeptHandles = 32;

    struct Folder
    {
        juce::File folder;
        juce::String name; // its entry's name in the folder that holds it
        int parent = -1;   // the index of the folder that holds it; -1 for the top
        int depth = 0;     // 0 for the top

        // Whether it could be opened, and then its device, inode and modification time (read
        // before its names).
        FolderLookups::Identity identity;

        // The names and kinds of the sub-folders it listed, before the walk left any out: the
        // same key for the same names.
        std::uint64_t subFolderKey = 0;

        // Its preset files (sorted when the walk sorts them) and the sub-folders it shows, sorted;
        // for each of those the index of the folder read for it, or notRead.
        juce::Array<PresetFolderListing::Entry> presetFiles, folders;
        std::vector<int> walked;
    };

    // Walks the tree under top; with maxFolders 0 only the top is read.
    PresetTreeWalk (const juce::File& top, int maxFolders, PresetFolderListing::FileOrder fileOrder);

    // One folder read alone by its path, as the walk reads each folder: its sub-folders as
    // listed (none left out, none read).
    static Folder readOne (const juce::File& folder, PresetFolderListing::FileOrder fileOrder);

    // The top folder.
    const juce::File& getTop() const noexcept { return top; }

    // When the walk started, by the clock file times are stamped with (ns since 1970): a folder
    // whose time is near it may have changed while it was read.
    long long getStartNs() const noexcept { return startNs; }

    // The folders read, in the walk's order: the top first, every folder after the one that holds it.
    const std::vector<Folder>& getFolders() const noexcept { return folders; }

    // Every preset file the walk lists, in natural, case-insensitive full-path order.
    juce::Array<juce::File> getPresetFiles() const;

    // Every sub-folder shown (read or not), in the same order.
    juce::Array<juce::File> getSubFolders() const;

private:
    // The entries of that kind of every folder read, as files sorted by path.
    juce::Array<juce::File> allSorted (juce::Array<PresetFolderListing::Entry> Folder::*entries) const;

    juce::File top;
    long long startNs = 0;
    std::vector<Folder> folders;
};
