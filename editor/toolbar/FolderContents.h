#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// One folder as the file browser lists it, read in one pass and sorted once: its folders and the
// files the browser accepts, hidden names (starting with a dot) left out unless asked for, names
// that are not UTF-8 kept as Utf8Bytes keeps them (FolderReader), in the order of JUCE's own
// directory list (natural, without regard to case, folders among the files).
//
// Each entry holds what a row shows, read as JUCE reads it: through links, to the second; an
// entry that cannot be looked at (a dangling link) is a file of no size from 1970.
class FolderContents
{
public:
    struct Entry
    {
        juce::String name;
        bool isDirectory = false;
        juce::int64 size = 0; // bytes
        juce::Time modified;
    };

    // The entries of folder; acceptFile decides on each file (never on a folder). Empty when the
    // folder cannot be read.
    static juce::Array<Entry> read (const juce::File& folder, const std::function<bool (const juce::File&)>& acceptFile,
                                    bool includeHidden);
};
