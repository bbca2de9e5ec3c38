#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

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
// Costs one look at the preset's folder when made, and one at the folder of each listed file of
// the preset's file name that is not on the preset's path.
class CurrentPresetFinder
{
public:
    // The processor's preset path and name.
    CurrentPresetFinder (const juce::String& presetPath, const juce::String& presetName);

    void offer (const juce::File& listed);

    // The listed file that stands for the current preset; File() when none does.
    const juce::File& getFound() const noexcept { return found; }

private:
    enum Match
    {
        none,
        byName,
        byFolder,
        byPath
    };

    Match matchOf (const juce::File& listed) const;

    juce::String path, name, fileName;
    bool folderKnown = false;
    dev_t device = 0;
    ino_t inode = 0;

    juce::File found;
    Match foundBy = none;
};
