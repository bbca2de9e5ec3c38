#pragma once

#include "FileIdentity.h"
#include "SettingsValues.h"

#include <juce_core/juce_core.h>

// Puts a settings document in the settings file's place, whole or not at all. A settings file that
// is a symbolic link is written where the link leads (the link stays), with the mode that file
// has; a link to a file not made yet makes it, when its folder exists. A file we may not replace,
// or a link that leads nowhere, is refused. A file that is not a settings document of ours is
// first moved aside under a name of its own. Every path is looked at and moved by its own bytes:
// a link's target may name bytes that are not UTF-8.
class SettingsFileSave
{
public:
    enum class Result { written, refused, failed };

    // Writes the values; setAsideFirst when the file there now is not ours. written: what the new
    // file is, when written.
    static Result save (const juce::File& settingsFile, const SettingsValues& values, bool setAsideFirst, FileIdentity& written);

    // Where a settings file that is not our document goes before ours is written: beside it,
    // "Vesk-Kel-unread.xml" (a number added when that names anything); File() when no number up
    // to maxSetAsideNumber is free.
    static juce::File getSetAsideFile (const juce::File& settingsFile);

    // The file a path leads to through any symbolic links (the path itself when it is no link),
    // or File() when they lead round in a circle or into a folder that does not exist. A link to
    // a file not made yet (a folder of dotfiles set up before the first run) leads to that file
    // when its folder exists, so that the file is made there.
    static juce::File followLinks (const juce::File& file);

    static constexpr int maxSetAsideNumber = 1000;
};
