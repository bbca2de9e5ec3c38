#pragma once

#include "FileIdentity.h"
#include "SettingsValues.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// The files of changes that closing instances could not write, beside one settings file: each
// left whole, in the settings file's format, under a name of its own; found and taken in by the
// next write of any process (under the settings file's lock); removed once the settings file holds
// their changes. A writer that took some in and closes without writing them leaves one file that
// holds them with its own changes, and removes the ones it took in: however many sessions end
// without writing, the files stay as few as the sessions that closed at once (a session killed
// adds none and removes none).
//
// Used by one thread at a time: the one that makes its instance's tries, then the closing one.
class LeftChangeFiles
{
public:
    explicit LeftChangeFiles (const juce::File& settingsFile);

    // The files beside the settings file now.
    juce::Array<juce::File> find() const;

    // Hands the changes of each of these files to `take`, once per version of a file: one taken
    // in before and not changed since is not read again. One that could not be read stays for a
    // later writer. The files read now or before.
    juce::Array<juce::File> takeIn (const juce::Array<juce::File>& files, const std::function<void (const SettingsValues&)>& take);

    // The settings file holds every change taken in: the files go.
    void removeTakenIn();

    // Writes these changes (which hold those taken in that are still the latest) into a new file,
    // then removes the files taken in; false when it could not be written, and they stay.
    bool leave (const SettingsValues& changes);

    // A new file for the changes a closing instance could not write: beside the settings file, its
    // name, a dot, 16 hexadecimal digits drawn at random and ".unwritten".
    static juce::File makeFile (const juce::File& settingsFile);

    // Whether a name in the settings file's folder is one makeFile makes.
    static bool isLeftChangesName (const juce::File& settingsFile, const juce::String& name);

private:
    struct TakenIn
    {
        juce::File file;
        FileIdentity identity;
    };

    const juce::File settingsFile;
    std::vector<TakenIn> takenIn;

    JUCE_DECLARE_NON_COPYABLE (LeftChangeFiles)
};
