#pragma once

#include <juce_core/juce_core.h>

// A folder named by a path that may carry bytes that are not UTF-8 (Utf8Bytes), looked at
// (FileIdentity) and made by the path's own bytes: juce::File's isDirectory and createDirectory
// re-encode such a path and look at, or make, another one.
class FolderPath
{
public:
    // Makes the folder and each folder that holds it that is missing, as
    // juce::File::createDirectory does; true when the path names a folder afterwards.
    static bool create (const juce::File& folder);

    // The path itself when it names a folder, else the nearest folder that holds it (the root at
    // worst): where a name not made yet would go.
    static juce::File nearestExisting (const juce::File& path);
};
