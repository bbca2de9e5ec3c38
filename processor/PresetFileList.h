#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>
#include <vector>

// Every preset file under a folder and its sub-folders, in natural full-path order (what
// PresetFiles::findPresetFiles finds), kept from the last walk of the tree so that asking again
// does not walk a large tree again.
//
// When the kept list is still good: a folder's modification time changes whenever a name in it
// is added, removed or renamed, but not when something deeper changes. So the walk notes the
// modification time and identity of the top folder and of every folder it reads, and the list
// is kept only while every one of them reads the same (a folder reached through a link reads
// as the folder it leads to). A folder beyond the folder bound lists nothing, and whatever
// brings one within the bound (a folder added, removed or renamed) changes a folder read. A folder changed within a second of the walk may have changed
// while it was being read: such a list serves the call that walked and the next call walks
// again (a second of margin, because file times come from a coarse clock). What lies behind a
// link to a file is not watched: callers check a file before they load it.
//
// The tree is walked as every reader of it walks it (PresetTreeWalk: real folders under their
// own names, links only out of the tree, within the folder bound, no recursion), and each folder
// is checked relative to the one that holds it, so a check costs one look per folder read,
// however deep, and never more than the bound.
//
// Not thread-safe: one thread (the message thread) uses an object.
class PresetFileList
{
public:
    // The preset files under the folder: the kept list when it was made for this folder and no
    // folder of the tree changed since; otherwise the tree is walked again first.
    const juce::Array<juce::File>& get (const juce::File& folder);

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
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        long long modifiedNs = 0;

        bool sameAs (const Stamp& other) const noexcept;
    };

    void walk (const juce::File& folder);

    juce::File walkedFolder;
    juce::Array<juce::File> files;
    std::vector<Stamp> stamps;
    bool walked = false;
    bool settled = false;
};
