#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "PresetFiles.h"
#include "VeskAudioProcessor.h"

#include <functional>
#include <map>
#include <memory>

class ColourDialog;
class PresetListCache;
class EditorSizing;
class VeskColourComponent;
class VeskFileBrowserComponent;

// The options menu of the preset box: MIDI mapping, microtuning, cable transparency, interface
// colours, presets folder, editor size, compatibility mode and the factory export, then the
// presets folder as a tree of sub-menus. The menu is built afresh for every showing; its answer
// comes back through handleResult. Owns the tuning browser and the colour dialog that two of its
// items open over the toolbar overlay.
//
// Message thread only.
class PresetMenu
{
public:
    enum ItemIds
    {
        keepMidiMappingId = 1,
        loadTuningId = 2,
        resetTuningId = 3,
        showPresetsFolderId = 4,
        restoreSizeId = 5,
        exportFactoryPresetsId = 6,
        changeColoursId = 7,
        reduceSizeId = 8,
        compatibilityModeId = 9,
        firstCableAlphaId = 10, // 0 %, then one id per 10 % up to 100 % at 20
        lastCableAlphaId = 20,
        firstPresetId = 100
    };

    // Beyond this many folders below the presets folder, further folders show as sub-menus that
    // say they were not read (notReadText), not as empty ones.
    static constexpr int maxFolders = PresetFiles::maxWalkedFolders;

    // The disabled item a folder beyond the bound shows.
    static juce::String notReadText();

    PresetMenu (VeskAudioProcessor* processor, EditorSizing* editor, juce::Component* owner,
                VeskColourComponent* colourComponent);
    ~PresetMenu();

    juce::PopupMenu buildMenu();

    // Adds the preset files of the folder, then one sub-menu per sub-folder (each filled the
    // same way before the next), as PresetTreeWalk reads the tree: every real folder under its
    // own name, a link only where it leads out of the tree (a link to a folder the menu shows
    // anyway is left out), a folder beyond the bound as a sub-menu that says so. The current
    // preset (found as CurrentPresetFinder finds it) and the sub-menus that hold it are ticked.
    // The walk goes to the kept list, when there is one.
    void addPresetFolder (juce::PopupMenu& menu, const juce::String& folderPath);

    // The arrows' list of presets, which takes each walk of the menu (the full look at the tree),
    // or nullptr. It must outlive the menu.
    void setKeptList (PresetListCache* list) noexcept { keptList = list; }

    // The preset file of a preset item of the last built menu; empty for any other id.
    juce::String getPresetPathForId (int id) const;

    // Carries out the chosen item (0: dismissed, nothing chosen), then has the main panel apply
    // the user colours again.
    void handleResult (int result);

    // Told the file of a chosen preset item that did not load, and why (it holds no program, or
    // could not be read at all).
    std::function<void (const juce::File&, VeskAudioProcessor::PresetLoad)> onPresetNotLoaded;

    // The cable opacity an item id from firstCableAlphaId to lastCableAlphaId stands for.
    static float cableAlphaForId (int id) noexcept { return (float) ((id - firstCableAlphaId) / 10.0); }

    // The editor size one "Reduce plug-in size" step gives from the scale the user sees (the
    // stored one, or less where the display holds the editor smaller): three quarters of it,
    // never below the editor's smallest size.
    static juce::Point<int> reducedEditorSize (float shownScale);

    // Where the developer export writes the bank; the build chooses it.
    static juce::File getDefaultExportFile();
    void setExportFile (const juce::File& file) { exportFile = file; }

    VeskFileBrowserComponent& getTuningBrowser() noexcept { return *tuningBrowser; }
    ColourDialog& getColourDialog() noexcept { return *colourDialog; }

private:
    void setEditorSize (juce::Point<int> size);
    void loadPresetItem (int id);

    int presetItemCount = 0;
    std::map<int, juce::String> presetPaths;
    VeskAudioProcessor* processor;
    EditorSizing* editor;
    juce::Component* owner;
    std::unique_ptr<juce::WildcardFileFilter> tuningFilter;
    std::unique_ptr<VeskFileBrowserComponent> tuningBrowser;
    std::unique_ptr<ColourDialog> colourDialog;
    VeskColourComponent* colourComponent;
    juce::File exportFile;
    PresetListCache* keptList = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PresetMenu)
};
