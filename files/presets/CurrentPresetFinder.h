#pragma once

#include <juce_core/juce_core.h>

#include "FolderLookups.h"

#include <vector>

// Finds the current preset among the preset files a walk of the presets tree lists, so that the
// arrows step on from it and the menu ticks it wherever it was loaded from. The files are offered
// one by one, in any order; the one found is, in this order of preference:
// - the listed file of the preset's path;
// - a listed file of the same name in the same real folder (the same device and inode): a preset
//   loaded through a link into the tree, or through another path to the presets folder, which the
//   walk lists under the folder's own path;
// - when no path is known (a host restored a state, which holds the preset's name only), a listed
//   file whose name without the extension is the preset's name.
// Among several of the same preference the first in natural, case-insensitive path order wins,
// the order of the arrows' list, so that the menu and the arrows agree.
//
// The folders a listed file may lie in are offered too, with their identities as the walk read
// them, so that no folder of the list is looked at again: finding the preset costs no look-up
// when its own path is listed, and one look at the preset's folder otherwise, however many
// listed files share its name (on a network share each look waits for the server).
class CurrentPresetFinder
{
public:
    // The processor's preset path and name.
    CurrentPresetFinder (const juce::String& presetPath, const juce::String& presetName);

    // A folder the walk read, as it read it.
    void offerFolder (const juce::File& folder, const FolderLookups::Identity& identity);

    void offer (const juce::File& listed);

    // The listed file that stands for the current preset; File() when none does. Call once all
    // files and folders were offered.
    const juce::File& getFound();

private:
    enum Match
    {
        none,
        byName,
        byFolder,
        byPath
    };

    // Takes the file when it is preferred to the one found so far.
    void consider (const juce::File& listed, Match match);

    struct OfferedFolder
    {
        juce::File folder;
        dev_t device;
        ino_t inode;
    };

    juce::String path, name, fileName;

    // The folders offered, and the listed files of the preset's file name off its path: matched
    // against the preset's folder once, when the preset's own path was not listed.
    std::vector<OfferedFolder> folders;
    juce::Array<juce::File> sameName;
    bool sameNameMatched = false;

    juce::File found;
    Match foundBy = none;
};
