#include "PresetMenu.h"

#include "ColourDialog.h"
#include "FolderListing.h"
#include "PresetFiles.h"
#include "VeskAudioProcessor.h"
#include "EditorSizing.h"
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
    folderCount = 0;
    presetPaths.clear();
    currentPath = processor->getPresetPath();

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

    // The tree is read folder by folder as the menu grows, so reading stops at the folder bound
    // however many folders lie below.
    const juce::File presetsFolder (processor->settings.getPresetsDirectory());
    enteredFolders = {};

    addPresetFolder (menu, presetsFolder.getFullPathName());

    enteredFolders = {};
    return menu;
}

void PresetMenu::addPresetFolder (juce::PopupMenu& menu, const juce::String& folderPath)
{
    if (folderPath.isEmpty())
        return;

    const juce::File folder (juce::File::addTrailingSeparator (folderPath));
    addPresetFolder (menu, folder.getFullPathName(), {}, nullptr);
}

void PresetMenu::addPresetFolder (juce::PopupMenu& menu, const juce::String& folderPath, const juce::String& name,
                                  const FolderListing* parent)
{
    if (folderCount++ > maxFolders)
        return;

    // Symbolic links are followed, but a folder already entered (one that holds the link, or one
    // met before, whatever the way to it) is not entered again, so the sub-menus are finite
    // whatever links the folder holds and each preset shows once. Such a folder still shows, as
    // an empty sub-menu. Read relative to the folder that holds it: the cost per folder does not
    // grow with depth.
    const FolderListing listing (juce::File (folderPath), parent, name, FolderListing::FileOrder::sorted,
                                 &enteredFolders);

    for (const auto& file : listing.getPresetFiles())
    {
        const int id = firstPresetId + presetItemCount++;
        menu.addItem (id, file.getNameWithoutExtension(), true, currentPath.isNotEmpty() && currentPath == file.path);
        presetPaths[id] = file.path;
    }

    for (const auto& subFolder : listing.getFolders())
    {
        juce::PopupMenu subMenu;
        addPresetFolder (subMenu, subFolder.path, subFolder.name, &listing);

        // JUCE disables a sub-menu without items.
        const bool ticked = currentPath.isNotEmpty() && currentPath.startsWith (subFolder.path);
        menu.addSubMenu (subFolder.name, std::move (subMenu), true, nullptr, ticked, 0);
    }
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

    // An id of an older menu, or a file deleted while the menu was open: loading would reset the
    // sound to its defaults, so nothing happens.
    if (path.isEmpty() || ! PresetFiles::isPresetFile (juce::File (path)))
        return;

    processor->loadPreset (juce::File (path));
}
