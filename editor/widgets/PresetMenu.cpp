/*
 * Builds the plug-in's settings popup menu and carries out the item the user picks. buildMenu
 * numbers each preset file found under the presets folder from firstPresetId upward, in menu
 * order, and keeps an id-to-path map. handleResult later turns the returned id into an action, and
 * preset ids go through that map, so a result must come from the latest buildMenu. The tuning
 * browser and the colour dialog are made once in the constructor and are only shown from here.
 * Size changes go through the editor when there is one, and otherwise straight into the settings.
 */
#include "PresetMenu.h"

#include "ColourDialog.h"
#include "PresetFiles.h"
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"
#include "VeskColourComponent.h"
#include "VeskFileBrowserComponent.h"

#ifndef VESK_FACTORY_EXPORT_FILE
 #define VESK_FACTORY_EXPORT_FILE ""
#endif

namespace
{
// Grouped by the full path of the folder each entry lies in; the order within a folder stays.
std::map<juce::String, juce::Array<juce::File>> byFolder (const juce::Array<juce::File>& entries)
{
    std::map<juce::String, juce::Array<juce::File>> groups;

    for (const auto& entry : entries)
        groups[entry.getParentDirectory().getFullPathName()].add (entry);

    return groups;
}
} // namespace

PresetMenu::PresetMenu (VeskAudioProcessor* processorToUse, VeskAudioProcessorEditor* editorToUse,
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

    // The browser is given only a raw pointer to this filter, so the filter has to outlive it (see
    // the destructor).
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
    // The macro is a path fixed at build time; an empty or relative one yields juce::File(), the
    // empty file.
    const juce::String path (VESK_FACTORY_EXPORT_FILE);
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

//==============================================================================
juce::PopupMenu PresetMenu::buildMenu()
{
    // Reset on each build: ids restart at firstPresetId and the paths of an earlier menu are
    // dropped, so an id from an older menu may now map to another file or to none.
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
    // One item per tenth: id firstCableAlphaId + 3 reads "30 %", and an item is ticked only when
    // it equals the stored cableAlpha exactly.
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

    // One walk of the whole tree; it follows symbolic links but never around a cycle, so the
    // sub-menus below are finite whatever links the folder holds.
    const juce::File presetsFolder (processor->settings.getPresetsDirectory());
    filesByFolder = byFolder (PresetFiles::findPresetFiles (presetsFolder, true));
    foldersByFolder = byFolder (PresetFiles::findPresetFolders (presetsFolder, true));

    addPresetFolder (menu, presetsFolder.getFullPathName());

    // Emptied so the file lists are not held while the menu is open; only presetPaths survives for
    // handleResult.
    filesByFolder.clear();
    foldersByFolder.clear();
    return menu;
}

void PresetMenu::addPresetFolder (juce::PopupMenu& menu, const juce::String& folderPath)
{
    if (folderPath.isEmpty())
        return;

    const juce::File folder (juce::File::addTrailingSeparator (folderPath));

    // Counts every folder visited, the root included; past maxFolders a folder adds nothing, so
    // its sub-menu stays empty and deeper levels are not walked.
    if (folderCount++ > maxFolders)
        return;

    // This key has to match byFolder's keys, the parents' full path names; a File's full path does
    // not keep the trailing separator added above.
    const auto key = folder.getFullPathName();

    if (const auto files = filesByFolder.find (key); files != filesByFolder.end())
    {
        for (const auto& file : files->second)
        {
            // Ids grow across the whole tree in depth-first order, so each one is unique within
            // one menu.
            const int id = firstPresetId + presetItemCount++;
            const auto path = file.getFullPathName();
            // Ticked only on an exact path match; with no preset loaded, nothing is ticked.
            menu.addItem (id, file.getFileNameWithoutExtension(), true, currentPath.isNotEmpty() && currentPath == path);
            presetPaths[id] = path;
        }
    }

    if (const auto folders = foldersByFolder.find (key); folders != foldersByFolder.end())
    {
        for (const auto& subFolder : folders->second)
        {
            juce::PopupMenu subMenu;
            addPresetFolder (subMenu, subFolder.getFullPathName());

            // JUCE disables a sub-menu without items.
            const bool ticked = currentPath.isNotEmpty() && currentPath.startsWith (subFolder.getFullPathName());
            // A folder is ticked when the current preset lies anywhere below it, so the whole
            // chain of sub-menus leading to that preset shows a tick.
            menu.addSubMenu (subFolder.getFileName(), std::move (subMenu), true, nullptr, ticked, 0);
        }
    }
}

juce::String PresetMenu::getPresetPathForId (int id) const
{
    const auto found = presetPaths.find (id);
    // An unknown id gives an empty string, which loadPresetItem treats as nothing to load.
    return found != presetPaths.end() ? found->second : juce::String();
}

//==============================================================================
void PresetMenu::handleResult (int result)
{
    auto& settings = processor->settings;

    // The branches are tested from top to bottom, so the open-ended preset test at the end only
    // sees ids that no fixed item claimed.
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
        setEditorSize ({ VeskAudioProcessorEditor::editorWidth, VeskAudioProcessorEditor::editorHeight });
    else if (result == compatibilityModeId)
        processor->setLegacyMode (! processor->isLegacyMode());
    else if (result == exportFactoryPresetsId)
        settings.exportFactoryPresets (exportFile);
    else if (result >= firstPresetId)
        loadPresetItem (result);

    // Runs after every result, including one that no branch matched, so the colour component is
    // refreshed whatever was chosen.
    if (colourComponent != nullptr)
        colourComponent->colourChanged();
}

juce::Point<int> PresetMenu::reducedEditorSize (float shownScale)
{
    // The scale is already within the editor's limits; three quarters of it may not be.
    const double scale = juce::jmax ((double) UserSettings::minScale, (double) shownScale * 0.75);
    // Example: a shown scale of 1.0 gives 0.75, so the size is 0.75 of editorWidth and
    // editorHeight truncated to int, unless minScale or the minimum sizes are larger.
    return { juce::jmax (VeskAudioProcessorEditor::minEditorWidth, (int) (scale * VeskAudioProcessorEditor::editorWidth)),
             juce::jmax (VeskAudioProcessorEditor::minEditorHeight, (int) (scale * VeskAudioProcessorEditor::editorHeight)) };
}

// Without an editor, the scale is the ratio of the widths: restoring gives exactly 1.0, and a
// reduced width gives about three quarters, a little under after the int truncation.
void PresetMenu::setEditorSize (juce::Point<int> size)
{
    // The editor remembers the size as the user's choice even where the host refuses it.
    if (editor != nullptr)
        editor->chooseSize (size);
    else
        processor->settings.setScale ((float) size.x / (float) VeskAudioProcessorEditor::editorWidth);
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
