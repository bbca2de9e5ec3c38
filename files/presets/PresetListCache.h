#pragma once

#include <juce_core/juce_core.h>

#include "FolderLookups.h"

#include <cstdint>
#include <vector>

class CurrentPresetFinder;
class PresetTreeWalk;

// Every preset file under a folder and its sub-folders, in natural full-path order (what
// PresetFiles::findPresetFiles finds), kept from the last walk of the tree so that asking again
// does not walk a large tree again.
//
// When the kept list is still good: a folder's modification time changes whenever a name in it
// is added, removed or renamed, but not when something deeper changes. So the walk notes the
// modification time and identity of the top folder and of every folder it reads (a folder
// reached through a link reads as the folder it leads to). A folder beyond the folder bound
// lists nothing, and whatever brings one within the bound (a folder added, removed or renamed)
// changes a folder read. A folder changed within a second of its read may have changed while it
// was being read: it counts as changed until it is read again later (a second of margin, because
// file times come from a coarse clock). What lies behind a link to a file is not watched: callers
// check a file before they load it.
//
// Two checks, since on a network share every look at a folder waits for the server:
// - the full check (get, isCurrent) looks at every folder read, one look-up each, relative to the
//   folder that holds it, however deep, and walks the tree again on any change;
// - the check for a step of the arrows (getForStep) looks only at the top and at the folder of
//   the current preset (a preset the user just saved lies there), a fixed cost whatever the tree.
//   A folder of those two that changed is read again alone and its presets replaced in the list;
//   only when its sub-folders changed is the tree walked again. A change in any other folder
//   shows after the next walk: the preset menu walks the whole tree whenever it opens, and hands
//   its walk to the list (take).
//
// The tree is walked as every reader of it walks it (PresetTreeWalk: real folders under their
// own names, links only out of the tree, within the folder bound, no recursion).
//
// Not thread-safe: one thread (the message thread) uses an object.
class PresetListCache
{
public:
    // The preset files under the folder: the kept list when it was made for this folder and no
    // folder of the tree changed since (the full check); otherwise the tree is walked again first.
    const juce::Array<juce::File>& get (const juce::File& folder);

    // The preset files under the folder for a step from the current preset (its full path, or
    // empty): the kept list after the check of the top and of the current preset's folder (the
    // nearest folder read that holds it); the tree is walked only when the list was made for
    // another folder or a sub-folder of those two was added, removed or renamed.
    const juce::Array<juce::File>& getForStep (const juce::File& folder, const juce::String& currentPath);

    // Offers the finder each folder of the kept list with its identity as last read, so that it
    // looks at none of them again.
    void offerFoldersTo (CurrentPresetFinder& finder) const;

    // Keeps a walk of the whole tree made for another reader (the preset menu) as the list's own,
    // which spares the next call its walk or its full check.
    void take (const PresetTreeWalk& tree);

    // Forgets the kept list: the next get walks the tree.
    void forget();

    // Whether get would hand out the kept list without walking.
    bool isCurrent (const juce::File& folder) const;

private:
    // A folder the walk read, in the order it read them (each folder after the one that holds it).
    struct Stamp
    {
        juce::File folder;
        juce::String name; // within the folder that holds it
        int parent = -1;    // the index of the stamp of the folder that holds it
        int lastChild = -1; // the index of the last stamp of a folder it holds
        FolderLookups::Identity identity;
        bool settled = false; // read more than the margin after its last change
        std::uint64_t subFolderKey = 0;
    };

    void walk (const juce::File& folder);

    // The index of the stamp of the nearest folder read that holds the file; -1 for none.
    int findHoldingStamp (const juce::String& filePath) const;

    // Reads the stamp's folder again alone and takes over its presets; false when its
    // sub-folders or its identity changed, which only a new walk can follow.
    bool reread (size_t index);

    juce::File walkedFolder;
    juce::Array<juce::File> files;
    std::vector<Stamp> stamps;
    bool walked = false;
};
