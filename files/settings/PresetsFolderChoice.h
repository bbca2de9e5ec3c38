#pragma once

#include <juce_core/juce_core.h>

// Where the presets folder is, by three rules in order: the folder "Vesk-Kel/presets" beside the
// plug-in when it exists; else the folder the settings file names when it is an absolute path of
// an existing, writable folder; else "Vesk-Kel/presets" beside the settings file, created when
// missing.
class PresetsFolderChoice
{
public:
    // The folder an installer puts the plug-in in: for a VST3 the folder that holds the bundle
    // (Name.vst3/Contents/<arch>/Name.so), else the folder of the binary itself.
    static juce::File getPluginFolder (const juce::File& pluginBinary);

    // An absolute path (as JUCE on Linux counts it) of an existing folder that we may write to,
    // not on a pseudo file system (/proc, /sys and the like hold no presets, only endless trees).
    static bool isUsableSpecialFolder (const juce::String& path);

    // The three rules; creates the last one when it is the one chosen.
    static juce::File choose (const juce::File& pluginBinary, const juce::String& specialFolder, const juce::File& settingsFile);
};
