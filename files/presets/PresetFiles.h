#pragma once

#include <juce_core/juce_core.h>

// What counts as a preset file and where preset files are found. File systems on Linux are
// case-sensitive and so are JUCE's wildcards there, while preset names were always matched
// without regard to case ("Bass.VESKKEL" is a preset): every search goes through here so that the
// processor, the factory-bank unpack and the editor's browsers agree.
class PresetFiles
{
public:
    // ".veskkel", the dotted preset extension.
    static juce::String dottedExtension();

    // "default.veskkel": the file the processor loads when an instance starts.
    static juce::String defaultPresetFileName();

    // The name ends with ".veskkel" in any case.
    static bool hasPresetExtension (const juce::String& fileName);

    // The file's name, in UTF-8 bytes, is longer than the file system of its folder takes
    // (255 bytes on the usual ones), so no file of that name can be made there.
    static bool isNameTooLong (const juce::File& file);

    // An existing regular file whose name has the preset extension (links count as what they
    // lead to): not a folder, and not a pipe or a device either, which would block the thread
    // that opens them for reading.
    static bool isPresetFile (const juce::File& file);

    // Beyond this many folders below the presets folder, a walk of the tree (the preset menu, the
    // arrows' list, the searches below) reads no further folders. Far more than a library of
    // packs holds (forty packs of thirty folders are 1,240), so the bound only cuts a folder that
    // is no library, such as the top of the system, whose walk (some 100,000 names) it keeps
    // well within a second.
    static constexpr int maxWalkedFolders = 10000;

    // Preset files directly in the folder, or in it and its sub-folders as every reader of the
    // presets tree walks them (PresetTreeWalk): each real folder under its own path, a link to
    // a folder followed only when it leads out of the tree (its presets then under the link's
    // path), each real folder entered once, none on a pseudo file system, at most
    // maxWalkedFolders folders below the top. Only regular files, so nothing listed blocks when
    // loaded, and only files that open by their listed path. Hidden files count. Sorted by full
    // path in natural, case-insensitive order, so the result does not depend on the order the
    // file system lists.
    static juce::Array<juce::File> findPresetFiles (const juce::File& folder, bool recursive);

    // The folders inside the folder, directly or at any depth, found and sorted the same way:
    // the sub-menus the preset menu shows (hidden folders count; a link to a folder the walk
    // reaches otherwise is left out when recursive).
    static juce::Array<juce::File> findPresetFolders (const juce::File& folder, bool recursive);

    // Whether at least one preset file lies directly in the folder; stops at the first one.
    static bool hasTopLevelPresetFile (const juce::File& folder);

    // The names of the preset files directly in the folder (Utf8Bytes keeps the bytes of a name
    // that is not UTF-8), in the order the folder lists them; none is looked into.
    static juce::StringArray getTopLevelPresetNames (const juce::File& folder);

    // The default preset under the folder: a file named "default.veskkel" in any case, searched
    // recursively. When there are several, the one nearest the top wins, then the first in
    // natural path order. File() when there is none. The top level is read first and the tree
    // is walked only when no default preset lies there, so that with one at the top the cost
    // does not grow with what else the folder holds. The tree is walked as findPresetFiles
    // walks it (the same folders within the bound, the same paths).
    static juce::File findDefaultPreset (const juce::File& folder);

    // Opens the folder in the desktop's file manager ("xdg-open FOLDER"). The path is passed as
    // one argument to the program, never through a shell, because it may come from the settings
    // file. Returns false when the folder does not exist or the program could not be started;
    // does not wait for the file manager.
    static bool showInFileManager (const juce::File& folder);
};
