/*
 * Picks the presets folder from the plug-in binary's place, then a folder named in the settings,
 * then the settings file's own folder, trying them in that order.
 */
#include "PresetsFolderChoice.h"

#include "PresetFolderListing.h"
#include "UserSettings.h"

juce::File PresetsFolderChoice::getPluginFolder (const juce::File& pluginBinary)
{
    // When no binary is known, choose skips the rule for the folder beside the plug-in.
    if (pluginBinary == juce::File())
        return {};

    const auto binaryFolder = pluginBinary.getParentDirectory();
    const auto contents = binaryFolder.getParentDirectory();
    const auto bundle = contents.getParentDirectory();

    // For example, /usr/lib/vst3/Name.vst3/Contents/x86_64-linux/Name.so gives /usr/lib/vst3,
    // while /opt/x/Name.so gives /opt/x.
    if (contents.getFileName() == "Contents" && bundle.hasFileExtension ("vst3"))
        return bundle.getParentDirectory();

    return binaryFolder;
}

bool PresetsFolderChoice::isUsableSpecialFolder (const juce::String& path)
{
    // An empty or relative path is refused before anything on disk is looked at.
    if (! juce::File::isAbsolutePath (path))
        return false;

    const juce::File folder (path);
    return folder.isDirectory() && folder.hasWriteAccess() && ! PresetFolderListing::isOnPseudoFileSystem (folder);
}

juce::File PresetsFolderChoice::choose (const juce::File& pluginBinary, const juce::String& specialFolder, const juce::File& settingsFile)
{
    // Beside the plug-in: only ever made by an installer or the user, never created here.
    const auto pluginFolder = getPluginFolder (pluginBinary);

    if (pluginFolder != juce::File())
    {
        const auto beside = pluginFolder.getChildFile (UserSettings::applicationName).getChildFile (UserSettings::presetsFolderName);

        if (beside.isDirectory())
            return beside;
    }

    if (isUsableSpecialFolder (specialFolder))
        return juce::File (specialFolder);

    const auto fallback = settingsFile.getParentDirectory().getChildFile (UserSettings::applicationName).getChildFile (UserSettings::presetsFolderName);
    fallback.createDirectory();
    return fallback;
}
