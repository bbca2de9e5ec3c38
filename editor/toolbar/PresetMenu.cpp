#include "PresetMenu.h"

#include "ColourDialog.h"
#include "CurrentPresetFinder.h"
#include "EditorSizing.h"
#include "PresetFiles.h"
#include "PresetFolderListing.h"
#include "PresetListCache.h"
#include "PresetTreeWalk.h"
#include "Utf8Bytes.h"
#include "VeskAudioProcessor.h"
#include "VeskColourComponent.h"
#include "VeskFileBrowserComponent.h"

#ifndef VESK_FACTORY_EXPORT_FILE
 #define VESK_FACTORY_EXPORT_FILE ""
#endif

PresetMenu::PresetMenu (VeskAudioProcessor* processorToUse, EditorSizing* editorToUse,
                        juce::Component* ownerToUse, VeskColourComponent* colourComponentToUse)
    : processor (processorToUse),
      editor (editorToUse),
      owner (ownerToUse),
      colourComponent (colourComponentToUse),
      exportFile (getDefaultExportFile())
{
    // The stored value names the last tuning file itself: the browser opens in its folder with
    // it selected (or in the presets folder when it is gone).
    const juce::File lastTuning (processor->settings.getTuningDirectory());

    tuningFilter = std::make_unique<juce::WildcardFileFilter> ("*.tun", juce::String(), "Tune File");
    tuningBrowser = std::make_unique<VeskFileBrowserComponent> (VeskFileBrowserComponent::openFlags, lastTuning,
                                                                tuningFilter.get(), owner, processor,
                                                                VeskFileBrowserComponent::tuningKind);
    colourDialog = std::make_unique<ColourDialog> (processor, owner, colourComponent);
}

PresetMenu::~PresetMenu()
{
    // The browser before its filter, which its scanning thread reads.
    colourDialog.reset();
    tuningBrowser.reset();
    tuningFilter.reset();
}

juce::File PresetMenu::getDefaultExportFile()
{
    const juce::String path (VESK_FACTORY_EXPORT_FILE);
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

//==============================================================================
juce::PopupMenu PresetMenu::buildMenu()
{
    presetItemCount = 0;
    presetPaths.clear();

    juce::PopupMenu menu;
    menu.addItem (keepMidiMappingId, "Keep MIDI Mapping", true, processor->keepMidiMapping.load());

    juce::PopupMenu tuning;
    tuning.addItem (loadTuningId, "Load *.tun file...");
    tuning.addItem (resetTuningId, "Reset tuning");
    menu.addSubMenu ("Microtuning", tuning);

    juce::PopupMenu cables;
    for (int id = firstCableAlphaId; id <= lastCableAlphaId; ++id)
        cables.addItem (id, juce::String ((id - firstCableAlphaId) * 10) + " %", true,
                        processor->settings.cableAlpha == cableAlphaForId (id));
    menu.addSubMenu ("Cable Transparency", cables);

    menu.addSeparator();
    menu.addItem (changeColoursId, "Change UI Colors...");
    menu.addItem (showPresetsFolderId, "Show Presets Folder...");
    menu.addItem (reduceSizeId, "Reduce plug-in size");
    menu.addItem (restoreSizeId, "Restore original plug-in size");
    menu.addItem (compatibilityModeId, "Compatibility mode (< v1.3.6)", true, processor->isLegacyMode());
    menu.addItem (exportFactoryPresetsId, "Export Factory presets (DEV)...");
    menu.addSeparator();

    // The walk stops at the folder bound however many folders lie below.
    addPresetFolder (menu, processor->settings.getPresetsDirectory());
    return menu;
}

void PresetMenu::addPresetFolder (juce::PopupMenu& menu, const juce::String& folderPath)
{
    if (folderPath.isEmpty())
        return;

    const PresetTreeWalk tree (juce::File (juce::File::addTrailingSeparator (folderPath)), maxFolders,
                               PresetFolderListing::FileOrder::sorted);
    const auto& folders = tree.getFolders();

    if (keptList != nullptr)
        keptList->take (tree);

    // The current preset as the arrows find it; it and the folders that hold it are ticked, so a
    // folder is ticked by whole path components.
    CurrentPresetFinder finder (processor->getPresetPath(), processor->getPresetName());

    for (const auto& folder : folders)
    {
        finder.offerFolder (folder.folder, folder.identity);

        for (const auto& file : folder.presetFiles)
            finder.offer (file.getFile());
    }

    const auto currentPath = finder.getFound().getFullPathName();
    std::vector<bool> holdsCurrent (folders.size(), false);

    for (size_t index = 0; index < folders.size() && currentPath.isNotEmpty(); ++index)
    {
        for (const auto& file : folders[index].presetFiles)
        {
            if (file.path == currentPath)
            {
                for (int up = (int) index; up >= 0; up = folders[(size_t) up].parent)
                    holdsCurrent[(size_t) up] = true;

                break;
            }
        }
    }

    // The ids run through the tree as the menu shows it: each folder's presets, then its
    // sub-folders, each whole before the next. An explicit stack: a chain of folders is as deep
    // as the bound lets it be.
    std::vector<int> firstIds (folders.size(), 0);
    std::vector<int> toNumber { 0 };

    while (! toNumber.empty())
    {
        const auto index = (size_t) toNumber.back();
        toNumber.pop_back();
        firstIds[index] = firstPresetId + presetItemCount;
        presetItemCount += folders[index].presetFiles.size();

        for (auto it = folders[index].walked.rbegin(); it != folders[index].walked.rend(); ++it)
            if (*it != PresetTreeWalk::notRead)
                toNumber.push_back (*it);
    }

    // Built from the deepest folders up: every folder comes after the one that holds it.
    std::vector<juce::PopupMenu> menus (folders.size());

    for (size_t index = folders.size(); index-- > 0;)
    {
        const auto& folder = folders[index];
        auto& built = index == 0 ? menu : menus[index];
        int id = firstIds[index];

        for (const auto& file : folder.presetFiles)
        {
            built.addItem (id, Utf8Bytes::shown (file.getNameWithoutExtension()), true, currentPath.isNotEmpty() && currentPath == file.path);
            presetPaths[id++] = file.path;
        }

        for (int i = 0; i < folder.folders.size(); ++i)
        {
            const auto& sub = folder.folders.getReference (i);
            const int walked = folder.walked[(size_t) i];
            juce::PopupMenu subMenu;

            if (walked != PresetTreeWalk::notRead)
                subMenu = std::move (menus[(size_t) walked]);
            else
                subMenu.addSectionHeader (notReadText());

            // JUCE disables a sub-menu without items: an empty folder.
            const bool ticked = walked != PresetTreeWalk::notRead && holdsCurrent[(size_t) walked];
            built.addSubMenu (Utf8Bytes::shown (sub.name), std::move (subMenu), true, nullptr, ticked, 0);
        }
    }
}

juce::String PresetMenu::notReadText()
{
    // The bound with its thousands set apart.
    auto bound = juce::String (maxFolders);

    for (int at = bound.length() - 3; at > 0; at -= 3)
        bound = bound.substring (0, at) + "," + bound.substring (at);

    return "Not read: over " + bound + " folders below the presets folder";
}

juce::String PresetMenu::getPresetPathForId (int id) const
{
    const auto found = presetPaths.find (id);
    return found != presetPaths.end() ? found->second : juce::String();
}

//==============================================================================
void PresetMenu::handleResult (int result)
{
    auto& settings = processor->settings;

    if (result == keepMidiMappingId)
        processor->keepMidiMapping.store (! processor->keepMidiMapping.load());
    else if (result == loadTuningId)
        tuningBrowser->showInOwner();
    else if (result == resetTuningId)
        processor->resetTuning();
    else if (result >= firstCableAlphaId && result <= lastCableAlphaId)
        settings.setCableAlpha (cableAlphaForId (result));
    else if (result == changeColoursId)
        colourDialog->showInOwner();
    else if (result == showPresetsFolderId)
        PresetFiles::showInFileManager (juce::File (settings.getPresetsDirectory()));
    else if (result == reduceSizeId)
        setEditorSize (reducedEditorSize (editor != nullptr ? editor->getShownScale() : settings.getScale()));
    else if (result == restoreSizeId)
        setEditorSize ({ EditorSizing::editorWidth, EditorSizing::editorHeight });
    else if (result == compatibilityModeId)
        processor->setLegacyMode (! processor->isLegacyMode());
    else if (result == exportFactoryPresetsId)
        settings.exportFactoryPresets (exportFile);
    else if (result >= firstPresetId)
        loadPresetItem (result);

    if (colourComponent != nullptr)
        colourComponent->colourChanged();
}

juce::Point<int> PresetMenu::reducedEditorSize (float shownScale)
{
    // The scale is already within the editor's limits; three quarters of it may not be.
    const double scale = juce::jmax ((double) UserSettings::minScale, (double) shownScale * 0.75);
    return { juce::jmax (EditorSizing::minEditorWidth, (int) (scale * EditorSizing::editorWidth)),
             juce::jmax (EditorSizing::minEditorHeight, (int) (scale * EditorSizing::editorHeight)) };
}

void PresetMenu::setEditorSize (juce::Point<int> size)
{
    // The editor remembers the size as the user's choice even where the host refuses it.
    if (editor != nullptr)
        editor->chooseSize (size);
    else
        processor->settings.setScale ((float) size.x / (float) EditorSizing::editorWidth);
}

void PresetMenu::loadPresetItem (int id)
{
    const auto path = getPresetPathForId (id);

    // An id of no preset item of the last menu.
    if (path.isEmpty())
        return;

    // A file deleted while the menu was open, or one that holds no program, loads nothing; one
    // that is no regular file any more is not even opened, as it could block.
    const juce::File file (path);

    const auto load = PresetFiles::isPresetFile (file) ? processor->loadPreset (file)
                                                       : VeskAudioProcessor::PresetLoad { VeskAudioProcessor::PresetLoad::noProgram };

    if (! load && onPresetNotLoaded != nullptr)
        onPresetNotLoaded (file, load);
}
