#pragma once

#include <juce_core/juce_core.h>

#include "FolderListing.h"
#include "FolderVisits.h"

#include <sys/types.h>
#include <vector>

// Every preset file under a folder and its sub-folders, in natural full-path order (what
// PresetFiles::findPresetFiles finds), kept from the last walk of the tree so that asking again
// does not walk a large tree again.
//
// When the kept list is still good: a folder's modification time changes whenever a name in it
// is added, removed or renamed, but not when something deeper changes. So the walk notes the
// modification time and identity of the top folder and of every folder it meets, and the list
// is kept only while every one of them reads the same (a folder reached through a link reads
// as the folder it leads to). A folder changed within a second of the walk may have changed
// while it was being read: such a list serves the call that walked and the next call walks
// again (a second of margin, because file times come from a coarse clock). What lies behind a
// link to a file is not watched: callers check a file before they load it.
//
// Every folder is read and checked relative to the folder that holds it (FolderListing), so a
// check costs one look per folder of the tree, however deep. Links are followed, but each real
// folder is entered once (FolderVisits): the first way to it in the walk's order lists its
// files, so no link, nor cycle of links, makes the list longer than the tree's own files.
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
    // A folder the walk read, in the order it read them (each folder before what lies in it).
    struct Stamp
    {
        juce::File folder;
        juce::String name; // within the folder that holds it
        int depth = 0;
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        long long modifiedNs = 0;

        bool sameAs (const Stamp& other) const noexcept;
    };

    void walk (const juce::File& folder);
    void walkFolder (const juce::File& folder, const juce::String& name, const FolderListing* parent, int depth,
                     FolderVisits& visits);

    juce::File walkedFolder;
    juce::Array<juce::File> files;
    std::vector<Stamp> stamps;
    bool walked = false;
    bool settled = false;
};
